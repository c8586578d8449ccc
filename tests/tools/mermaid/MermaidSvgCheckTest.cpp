#include "support/QuorrixTestMain.h"
#include "tools/mermaid/MermaidSvgCheck.h"

#include <QFile>

namespace {

QString fixture(const QString& name)
{
    QFile file(qEnvironmentVariable("QUORRIX_SOURCE_DIR") + QStringLiteral("/tests/tools/mermaid/fixtures/") + name);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// An SVG document around `body`.
QString svg(const QString& body)
{
    return QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\">")
        + body + QStringLiteral("</svg>");
}

} // namespace

class MermaidSvgCheckTest : public QObject {
    Q_OBJECT
private slots:
    void rule_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("kept");
        // Drawn by the page from the starter templates and a linked flowchart.
        for (const char* name : {"pie.svg", "gantt.svg", "linked-flowchart.svg"}) {
            const QString text = fixture(QString::fromLatin1(name));
            QVERIFY2(text.contains(QStringLiteral("<svg")), name);
            QTest::newRow(name) << text << true;
        }
        QTest::newRow("marker of its own") << svg(QStringLiteral(
            "<defs><marker id=\"m\"/></defs><path style=\"marker-end: url('#m')\" marker-start=\"url( #m)\"/>")) << true;
        QTest::newRow("use of a part") << svg(QStringLiteral("<use href=\" #a\"/><use xlink:href=\"#b\"/>")) << true;
        QTest::newRow("web link") << svg(QStringLiteral("<a xlink:href=\"https://example.com/\"><text>x</text></a>")) << true;
        QTest::newRow("text naming a url") << svg(QStringLiteral("<text>url(http://example.com) @import</text>")) << true;

        QTest::newRow("web image") << svg(QStringLiteral("<image href=\"http://127.0.0.1:8080/x.png\"/>")) << false;
        QTest::newRow("local file image") << svg(QStringLiteral("<image xlink:href=\"file:///etc/passwd\"/>")) << false;
        QTest::newRow("data image") << svg(QStringLiteral("<image href=\"data:image/png;base64,AAAA\"/>")) << false;
        QTest::newRow("web use") << svg(QStringLiteral("<use href=\"https://example.com/s.svg#a\"/>")) << false;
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
        QTest::newRow("entity from a file")
            << QStringLiteral("<!DOCTYPE svg [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>") + svg(QStringLiteral("<text>&x;</text>"))
            << false;
        QTest::newRow("style sheet instruction")
            << QStringLiteral("<?xml-stylesheet href=\"https://e.com/s.css\"?>") + svg(QString()) << false;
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
        QVERIFY2(offence.has_value() != kept, qPrintable(offence.value_or(QStringLiteral("kept"))));
    }
};

QUORRIX_TEST_MAIN(MermaidSvgCheckTest)
#include "MermaidSvgCheckTest.moc"
