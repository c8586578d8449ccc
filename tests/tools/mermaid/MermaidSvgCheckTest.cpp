/*
 * Tests MermaidSvgCheck::offence against fixed cases, against the library's own drawings kept as
 * fixtures, against the page's copy of the allow list in bridge.js, and against random drawings
 * from MermaidRandomDrawing. Files are read from under QUORRIX_SOURCE_DIR, so that variable has to
 * point at the source tree. A result with no value means the text kept the rule, and a value is
 * the reason it was refused, which is printed when a case fails.
 */
#include "support/QuorrixTestMain.h"
#include "tools/mermaid/MermaidRandomDrawing.h"
#include "tools/mermaid/MermaidSvgCheck.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QXmlStreamReader>

namespace {

QString fixture(const QString& name)
{
    QFile file(qEnvironmentVariable("QUORRIX_SOURCE_DIR") + QStringLiteral("/tests/tools/mermaid/fixtures/") + name);
    // Returns an empty string when the file cannot be opened, which rule_data then catches with
    // its check for <svg.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// An SVG document around `body`.
QString svg(const QString& body)
{
    // Declares both namespaces on the root, as the library's drawings do; the no namespace row
    // shows that a bare svg is refused.
    return QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\">")
        + body + QStringLiteral("</svg>");
}


} // namespace

class MermaidSvgCheckTest : public QObject {
    Q_OBJECT
private slots:
    void rule_data()
    {
        // Each row pairs a text with whether the check should keep it. The first rows are drawings
        // of the library's kind, and each of the rest adds one way to fetch, run or break the
        // document.
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("kept");
        // Drawn by the page from the starter templates and a linked flowchart.
        for (const char* name : {"pie.svg", "gantt.svg", "linked-flowchart.svg"}) {
            const QString text = fixture(QString::fromLatin1(name));
            QVERIFY2(text.contains(QStringLiteral("<svg")), name);
            QTest::newRow(name) << text << true;
        }
        // References to parts of the drawing are kept in style and marker attributes, with any
        // spacing or quoting.
        QTest::newRow("marker of its own") << svg(QStringLiteral(
            "<defs><marker id=\"m\"/></defs><path style=\"stroke: url('#m')\" marker-start=\"url( #m)\"/>")) << true;
        QTest::newRow("parts named with white space and quotes")
            << svg(QStringLiteral("<path clip-path=\"url( '#g')\" filter=\"url(\t&quot;#f&quot; )\" style=\"stroke: url( #s )\"/>"))
            << true;
        QTest::newRow("web link") << svg(QStringLiteral("<a xlink:href=\"https://example.com/\"><text>x</text></a>")) << true;
        QTest::newRow("text naming a url") << svg(QStringLiteral("<text>url(http://example.com) @import</text>")) << true;

        QTest::newRow("web image") << svg(QStringLiteral("<image href=\"http://127.0.0.1:8080/x.png\"/>")) << false;
        QTest::newRow("local file image") << svg(QStringLiteral("<image xlink:href=\"file:///etc/passwd\"/>")) << false;
        QTest::newRow("data image") << svg(QStringLiteral("<image href=\"data:image/png;base64,AAAA\"/>")) << false;
        QTest::newRow("web use") << svg(QStringLiteral("<use href=\"https://example.com/s.svg#a\"/>")) << false;
        // An internal href on use is refused, even though url(#...) in a property is kept.
        QTest::newRow("use of a part") << svg(QStringLiteral("<use xlink:href=\"#b\"/>")) << false;
        QTest::newRow("source set") << svg(QStringLiteral("<g srcset=\"https://e.com/a.png 2x\"/>")) << false;
        QTest::newRow("poster") << svg(QStringLiteral("<rect poster=\"https://e.com/a.png\"/>")) << false;
        QTest::newRow("background attribute") << svg(QStringLiteral("<g background=\"https://e.com/a.png\"/>")) << false;
        QTest::newRow("meta refresh") << svg(QStringLiteral(
            "<foreignObject><div xmlns=\"http://www.w3.org/1999/xhtml\"><meta http-equiv=\"refresh\""
            " content=\"0;url=https://e.com/\"/></div></foreignObject>")) << false;
        QTest::newRow("set of an href") << svg(QStringLiteral(
            "<a xlink:href=\"#x\"><set attributeName=\"href\" to=\"javascript:alert(1)\"/><text>x</text></a>")) << false;
        QTest::newRow("animation of an href") << svg(QStringLiteral(
            "<a><animate attributeName=\"xlink:href\" values=\"https://e.com/\"/><text>x</text></a>")) << false;
        // Pieces split by an element, a comment, CDATA sections or escapes must be refused, even
        // though no single piece spells url(.
        QTest::newRow("style sheet split by an element")
            << svg(QStringLiteral("<style>.a{fill:u<g>x</g>rl(//e.com/a)}</style>")) << false;
        QTest::newRow("comment inside url") << svg(QStringLiteral("<style>.a{fill:u/**/rl(//e.com/a)}</style>")) << false;
        QTest::newRow("expression") << svg(QStringLiteral("<rect style=\"width: expression(alert(1))\"/>")) << false;
        QTest::newRow("url in a selector") << svg(QStringLiteral("<style>.a:not(url(//e.com)){fill:red}</style>")) << false;
        QTest::newRow("script link") << svg(QStringLiteral("<a href=\"javascript:alert(1)\"><text>x</text></a>")) << false;
        QTest::newRow("style sheet url") << svg(QStringLiteral("<style>.a{fill:url(http://example.com/a)}</style>")) << false;
        QTest::newRow("style sheet in CDATA")
            << svg(QStringLiteral("<style><![CDATA[.a{fill:u]]><![CDATA[rl(//example.com/a)}]]></style>")) << false;
        QTest::newRow("escaped url") << svg(QStringLiteral("<style>.a{fill:\\75 rl(//example.com/a)}</style>")) << false;
        QTest::newRow("escaped line break") << svg(QStringLiteral("<style>.a{fill:ur\\\nl(//e.com/c)}</style>")) << false;
        QTest::newRow("import") << svg(QStringLiteral("<style>@IMPORT 'https://example.com/x.css';</style>")) << false;
        QTest::newRow("image set") << svg(QStringLiteral("<style>.a{background:-webkit-image-set('a.png' 1x)}</style>"))
                                   << false;
        QTest::newRow("style attribute") << svg(QStringLiteral("<rect style=\"fill: url(https://e.com/p)\"/>")) << false;
        QTest::newRow("presentation attribute") << svg(QStringLiteral("<rect fill=\"url('x.svg#p')\"/>")) << false;
        QTest::newRow("character reference") << svg(QStringLiteral("<rect fill=\"&#x75;rl(//e.com/p)\"/>")) << false;
        QTest::newRow("script") << svg(QStringLiteral("<script>fetch('//e.com')</script>")) << false;
        QTest::newRow("event attribute") << svg(QStringLiteral("<rect onload=\"fetch('//e.com')\"/>")) << false;
        QTest::newRow("page inside") << svg(QStringLiteral(
            "<foreignObject><div xmlns=\"http://www.w3.org/1999/xhtml\"><img src=\"https://e.com/i.png\"/></div></foreignObject>"))
                                     << false;
        // A DOCTYPE with an external entity, and a style sheet instruction before the root, are
        // both refused.
        QTest::newRow("entity from a file")
            << QStringLiteral("<!DOCTYPE svg [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>") + svg(QStringLiteral("<text>&x;</text>"))
            << false;
        QTest::newRow("style sheet instruction")
            << QStringLiteral("<?xml-stylesheet href=\"https://e.com/s.css\"?>") + svg(QString()) << false;
        QTest::newRow("html outside foreignObject")
            << svg(QStringLiteral("<div xmlns=\"http://www.w3.org/1999/xhtml\">x</div>")) << false;
        // Broken or bare input is refused too, the empty string included.
        QTest::newRow("not well-formed") << svg(QStringLiteral("<g>")) << false;
        QTest::newRow("no namespace") << QStringLiteral("<svg><rect/></svg>") << false;
        QTest::newRow("empty") << QString() << false;
    }

    // The page's rule, kept by everything it draws and broken by anything made up to fetch.
    void rule()
    {
        QFETCH(QString, text);
        QFETCH(bool, kept);
        const std::optional<QString> offence = MermaidSvgCheck::offence(text);
        // Passes when there is a reason exactly for the rows not kept; the reason, or kept, is the
        // failure message.
        QVERIFY2(offence.has_value() != kept, qPrintable(offence.value_or(QStringLiteral("kept"))));
    }
    // Every drawing the library made of the starter templates and of a diagram of every kind
    // keeps the rule, and everything the list allows is in one of them: the list is the library's.
    void listIsWhatTheLibraryDraws()
    {
        const QDir drawn(qEnvironmentVariable("QUORRIX_SOURCE_DIR") + QStringLiteral("/tests/tools/mermaid/fixtures/drawn"));
        // Every .svg file in fixtures/drawn, in name order so failures read the same on each run.
        const QFileInfoList files = drawn.entryInfoList({QStringLiteral("*.svg")}, QDir::Files, QDir::Name);
        // Requires at least 40 files, so an emptied or moved directory fails here instead of
        // passing with nothing checked.
        QVERIFY(files.size() >= 40);
        QString all;
        for (const QFileInfo& info : files) {
            QFile file(info.filePath());
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QString text = QString::fromUtf8(file.readAll());
            const std::optional<QString> offence = MermaidSvgCheck::offence(text);
            QVERIFY2(!offence, qPrintable(info.fileName() + QStringLiteral(": ") + offence.value_or(QString())));
            // The drawings are joined so that each allowed name needs to appear in only one of
            // them.
            all += text;
        }
        const MermaidSvgCheck::AllowList& list = MermaidSvgCheck::allowed();
        const auto seen = [&all](const QString& pattern) {
            return all.contains(QRegularExpression(pattern));
        };
        // An element counts as seen when its start tag is followed by white space, > or /, so g is
        // not matched by <gantt.
        for (const QString& element : list.svgElements + list.htmlElements)
            QVERIFY2(seen(QStringLiteral("<%1[\\s>/]").arg(element)), qPrintable(element));
        for (QString attribute : list.attributes) {
            // A family such as x-* matches any tail of lowercase letters and hyphens.
            attribute.replace(u'*', QStringLiteral("[a-z-]+"));
            QVERIFY2(seen(QStringLiteral("\\s%1=\"").arg(attribute)), qPrintable(attribute));
        }
        for (const QString& property : list.properties)
            QVERIFY2(seen(QStringLiteral("[\\s;{\"]%1\\s*:")
                              .arg(QRegularExpression::escape(property).replace(QStringLiteral("\\*"), QStringLiteral("[a-z-]+")))),
                     qPrintable(property));
        for (const QString& function : list.functions)
            QVERIFY2(seen(QStringLiteral("[\\s:,(\"]%1\\(").arg(function)), qPrintable(function));
        // An at-rule counts when it is followed by white space.
        for (const QString& rule : list.atRules)
            QVERIFY2(seen(QStringLiteral("@%1\\s").arg(rule)), qPrintable(rule));
    }

    // The page's copy keeps what the check allows: one list, written twice.
    void pageKeepsTheSameList()
    {
        QFile file(qEnvironmentVariable("QUORRIX_SOURCE_DIR") + QStringLiteral("/resources/mermaid/bridge.js"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString script = QString::fromUtf8(file.readAll());
        const QRegularExpressionMatch block
            = QRegularExpression(QStringLiteral("var ALLOWED = \\{([^}]*)\\};")).match(script);
        QVERIFY(block.hasMatch());
        const auto pageList = [&block](const QString& key) {
            const QRegularExpressionMatch array
                = QRegularExpression(QStringLiteral("\\b%1: \\[([^\\]]*)\\]").arg(key)).match(block.captured(1));
            QStringList names;
            for (const auto& name : QRegularExpression(QStringLiteral("\"([^\"]*)\"")).globalMatch(array.captured(1)))
                names << name.captured(1);
            return names;
        };
        const MermaidSvgCheck::AllowList& list = MermaidSvgCheck::allowed();
        // QStringList comparison includes order, so both copies must list their names in the same
        // order.
        QCOMPARE(pageList(QStringLiteral("svgElements")), list.svgElements);
        QCOMPARE(pageList(QStringLiteral("htmlElements")), list.htmlElements);
        QCOMPARE(pageList(QStringLiteral("attributes")), list.attributes);
        QCOMPARE(pageList(QStringLiteral("properties")), list.properties);
        QCOMPARE(pageList(QStringLiteral("functions")), list.functions);
        QCOMPARE(pageList(QStringLiteral("atRules")), list.atRules);
    }

    void randomDrawings_data()
    {
        QTest::addColumn<quint32>("seed");
        QTest::addColumn<int>("foreign");
        const char* names[] = {"nothing foreign", "element", "attribute", "style property", "CSS function", "address",
                               "escape or comment"};
        // Relies on escape being the last enum value and on names following the enum order. Four
        // seeds for each of the seven kinds, with the kind mixed in: element (1) with seed 2 gives
        // 2*7919+1 = 15839.
        for (int foreign = 0; foreign <= int(MermaidRandomDrawing::Foreign::escape); ++foreign)
            for (quint32 seed = 1; seed <= 4; ++seed)
                QTest::addRow("%s, seed %u", names[foreign], seed) << seed * 7919 + quint32(foreign) << foreign;
    }

    // Made only of what the library writes, a drawing passes; with one thing more, anywhere, it
    // is refused.
    void randomDrawings()
    {
        QFETCH(quint32, seed);
        QFETCH(int, foreign);
        MermaidRandomDrawing maker(seed);
        // 300 drawings per row from one maker, each round continuing the same random sequence.
        for (int round = 0; round < 300; ++round) {
            QString what;
            const QString text = maker.make(MermaidRandomDrawing::Foreign(foreign), what);
            const std::optional<QString> offence = MermaidSvgCheck::offence(text);
            // Kind 0 (none) must be kept and every other kind refused. The message gives the seed,
            // the round, what was planted, the check's reason and the whole drawing for replay.
            if (offence.has_value() != (foreign != 0))
                QFAIL(qPrintable(QStringLiteral("seed %1, round %2, %3: %4\n%5")
                                     .arg(seed).arg(round).arg(what, offence.value_or(QStringLiteral("kept")), text)));
        }
    }
};

QUORRIX_TEST_MAIN(MermaidSvgCheckTest)
#include "MermaidSvgCheckTest.moc"
