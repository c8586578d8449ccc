/*
 * Tests MarkdownIncrementalRender, which builds each rendering from the previous rendering plus
 * the new text, and requires the result to equal a full renderMarkdownHTML of the same text. Fuzz
 * draws documents from a list of line kinds and edits them at random, using fixed seeds so that
 * every run repeats the same cases. applied replays a rendering's Change on the old HTML the way
 * the preview page does. readBlocks and shown put the blocks split from the HTML and the blocks
 * the converter recorded into one text form, so the two can be compared line by line.
 */
#include "tools/markdown/MarkdownBodyBlocks.h"
#include "tools/markdown/MarkdownHTML.h"
#include "tools/markdown/MarkdownIncrementalRender.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QtTest/QtTest>

namespace {

// Documents drawn line by line from `kinds`, edited at random places with pieces of Markdown;
// every rendering made from the one before must equal the whole document's.
struct Fuzz {
    // Seeded by each test, so a failure repeats the same documents and edits.
    QRandomGenerator random;
    QStringList kinds;

    // Picks a kind with equal chances; an empty kind gives a blank line.
    QString line() { return kinds.at(random.bounded(int(kinds.size()))); }

    // Draws 1 to 59 lines, each ended by LF. One time in three the last LF is dropped, so
    // documents both with and without a final break occur.
    QString document()
    {
        QString text;
        const int lines = random.bounded(1, 60);
        for (int i = 0; i < lines; ++i)
            text += line() + u'\n';
        if (random.bounded(3) == 0)
            text.chop(1);
        return text;
    }

    // Makes one edit at a position from 0 to the size, inclusive: insert a piece, insert a whole
    // line, remove 1 to 11 units, or replace up to 5 units with a piece.
    QString edited(QString text)
    {
        // Pieces that open or close blocks, so that edits often move where blocks split.
        static const QStringList pieces = {
            QStringLiteral("\n"), QStringLiteral("\n\n"), QStringLiteral("x"), QStringLiteral("# "),
            QStringLiteral("- "), QStringLiteral("1. "), QStringLiteral("> "), QStringLiteral("```\n"),
            QStringLiteral("|"), QStringLiteral("*"), QStringLiteral("  "), QStringLiteral("---\n"),
            QStringLiteral("`"), QStringLiteral("\t"),
        };
        // bounded excludes its upper value, so size + 1 lets an edit land at the very end.
        const qsizetype at = random.bounded(int(text.size() + 1));
        switch (random.bounded(4)) {
        case 0:
            text.insert(at, pieces.at(random.bounded(int(pieces.size()))));
            break;
        case 1:
            text.insert(at, line() + u'\n');
            break;
        case 2:
            text.remove(at, random.bounded(1, 12));
            break;
        default:
            text.replace(at, random.bounded(0, 6), pieces.at(random.bounded(int(pieces.size()))));
            break;
        }
        return text;
    }
};

// The old HTML with a change applied the way the page applies it: the blocks before and after
// stay, the line values of those after move.
QString applied(const MarkdownIncrementalRender::Change& change)
{
    // When the old HTML does not split into beforeCount blocks, the marker returned instead can
    // never equal a real rendering, so the test fails.
    const std::optional<MarkdownBodyBlocks> from = MarkdownBodyBlocks::split(change.before);
    if (!from || from->count() != change.beforeCount)
        return QStringLiteral("(old HTML of another block count)");
    const MarkdownBodyBlocks::Patch& patch = change.patch;
    QString out;
    // Blocks before patch.start are copied unchanged, then patch.html takes the place of the
    // removeCount blocks after them.
    for (qsizetype k = 0; k < patch.start; ++k)
        out += from->block(k);
    out += patch.html;
    // Matches a data-line or data-end value with its leading space; group 2 holds the digits.
    static const QRegularExpression value(QStringLiteral(" (data-(?:line|end)=\")(\\d+)\""));
    // Each block after the removed ones is copied with its line values moved by lineShift; for
    // example, data-line="12" with a lineShift of -2 becomes 10.
    for (qsizetype k = patch.start + patch.removeCount; k < from->count(); ++k) {
        // Inside tags only: text never holds "<", but it may hold what looks like an attribute.
        const QString block = from->block(k).toString();
        qsizetype at = 0;
        while (at < block.size()) {
            const qsizetype open = block.indexOf(u'<', at);
            const qsizetype close = open < 0 ? -1 : block.indexOf(u'>', open);
            // With no complete tag left, the rest of the block is text and is copied unchanged.
            if (close < 0) {
                out += block.mid(at);
                break;
            }
            out += block.mid(at, open - at);
            QString tag = block.mid(open, close + 1 - open);
            QString shifted;
            qsizetype copied = 0;
            for (auto it = value.globalMatch(tag); it.hasNext();) {
                const QRegularExpressionMatch m = it.next();
                // Copies the tag up to the digits, then the shifted number. copied then moves past
                // the digits, so the closing quote comes from the next copy.
                shifted += tag.mid(copied, m.capturedStart(2) - copied) + QString::number(m.captured(2).toLongLong() + patch.lineShift);
                copied = m.capturedEnd(2);
            }
            out += shifted + tag.mid(copied);
            at = close + 1;
        }
    }
    return out;
}

// The top-level blocks read back from the HTML: each one's start, the tag that opens it and the
// line values of that tag (for a list or a table, the first line value inside it; no data-end).
QString readBlocks(const QString& html)
{
    // An empty document renders to empty HTML and reads back as empty, which matches shown of no
    // blocks.
    if (html.isEmpty())
        return QString();
    const std::optional<MarkdownBodyBlocks> split = MarkdownBodyBlocks::split(html);
    if (!split)
        return QStringLiteral("(not split)");
    // Captures the opening tag's name and its attributes.
    static const QRegularExpression open(QStringLiteral("^<([a-z0-9]+)([^>]*)>"));
    static const QRegularExpression line(QStringLiteral(" data-line=\"(\\d+)\""));
    static const QRegularExpression end(QStringLiteral(" data-end=\"(\\d+)\""));
    // These tag names read as closed; any other name, such as ul, ol or table, reads as open, in
    // the same form shown uses for Block::closed.
    static const QStringList closed = {"p", "h1", "h2", "h3", "h4", "h5", "h6", "hr", "pre", "blockquote"};
    QStringList out;
    for (qsizetype k = 0; k < split->count(); ++k) {
        const QString block = split->block(k).toString();
        const QRegularExpressionMatch tag = open.match(block);
        const QString attributes = tag.captured(2);
        // Uses the opening tag's data-line when it has one, and otherwise the first data-line
        // inside the block, such as that of the first li or tr.
        const QRegularExpressionMatch lineValue = line.match(attributes).hasMatch() ? line.match(attributes) : line.match(block);
        const QRegularExpressionMatch endValue = end.match(attributes);
        // Start and end are offsets in UTF-16 units from the start of html, taken as pointer
        // differences, so each block view must point into html's own buffer.
        out << QStringLiteral("%1-%2 %3 %4 %5").arg(split->block(k).data() - html.constData())
                   .arg(split->block(k).data() - html.constData() + block.size())
                   .arg(lineValue.captured(1), endValue.hasMatch() ? endValue.captured(1) : QStringLiteral("-1"),
                        closed.contains(tag.captured(1)) ? QStringLiteral("closed") : QStringLiteral("open"));
    }
    return out.join(u'\n');
}

// Writes the recorded Blocks in the same one-line-per-block form as readBlocks.
QString shown(const MarkdownHTML::Blocks& blocks)
{
    QStringList out;
    for (const MarkdownHTML::Block& block : blocks)
        out << QStringLiteral("%1-%2 %3 %4 %5").arg(block.htmlStart).arg(block.htmlEnd).arg(block.line).arg(block.end)
                   .arg(block.closed ? QStringLiteral("closed") : QStringLiteral("open"));
    return out.join(u'\n');
}

// Where two renderings part, with some of each around it.
QString firstDifference(const QString& made, const QString& whole)
{
    qsizetype at = 0;
    while (at < made.size() && at < whole.size() && made[at] == whole[at])
        ++at;
    return QStringLiteral("at %1: made \"%2\", whole \"%3\"").arg(at).arg(made.mid(std::max<qsizetype>(0, at - 40), 80), whole.mid(std::max<qsizetype>(0, at - 40), 80));
}

} // namespace

class MarkdownIncrementalRenderTest : public QObject {
    Q_OBJECT
private slots:
    // Each row pairs a set of line kinds with a seed. The prose kinds include two empty strings so
    // that blank lines come up often, and reuses is true only for the prose row.
    void equalsTheWholeRendering_data()
    {
        QTest::addColumn<QStringList>("kinds");
        QTest::addColumn<quint32>("seed");
        QTest::addColumn<bool>("reuses"); // blocks are kept in most edits of such documents
        const QStringList prose = {QString(), QString(), QStringLiteral("Some *text* here"), QStringLiteral("and `code` too"),
                                   QStringLiteral("# Title"), QStringLiteral("## Part"), QStringLiteral("---")};
        QTest::newRow("paragraphs and headings") << prose << 1u << true;
        QTest::newRow("lists") << (prose + QStringList{QStringLiteral("- item"), QStringLiteral("  - nested"),
                                                       QStringLiteral("1. first"), QStringLiteral("2) second"),
                                                       QStringLiteral("- [ ] task"), QStringLiteral("   continued"),
                                                       QStringLiteral("* star"), QStringLiteral("    deep")})
                               << 2u << false;
        QTest::newRow("quotes and fences") << (prose + QStringList{QStringLiteral("> quoted"), QStringLiteral("> > deeper"),
                                                                   QStringLiteral("```"), QStringLiteral("```js"),
                                                                   QStringLiteral("~~~"), QStringLiteral("    indented")})
                                           << 3u << false;
        QTest::newRow("tables") << (prose + QStringList{QStringLiteral("| a | b |"), QStringLiteral("|---|:-:|"),
                                                        QStringLiteral("| 1 | 2 |"), QStringLiteral("a | b"),
                                                        QStringLiteral("--- | ---")})
                                << 4u << false;
        QTest::newRow("everything, odd characters") << (prose + QStringList{QStringLiteral("- item"), QStringLiteral("> q"),
                                                                           QStringLiteral("```"), QStringLiteral("| a |"),
                                                                           QStringLiteral("|---|"), QStringLiteral("\U0001F600 <b>&amp;"),
                                                                           QStringLiteral("data-line=\"3\" x"),
                                                                           QStringLiteral("  # spaced")})
                                                    << 5u << false;
    }
    // Runs 150 documents with 12 chained edits each, 1800 edits per row. After each edit the
    // rendering must equal a full render, and when it reports a change, replaying that change on
    // the previous HTML must give the same HTML.
    void equalsTheWholeRendering()
    {
        QFETCH(QStringList, kinds);
        QFETCH(quint32, seed);
        QFETCH(bool, reuses);
        Fuzz fuzz{QRandomGenerator(seed), kinds};
        int reused = 0;
        int edits = 0;
        for (int document = 0; document < 150; ++document) {
            QString text = fuzz.document();
            MarkdownIncrementalRender rendering(text);
            for (int edit = 0; edit < 12; ++edit) {
                const QString before = text;
                text = fuzz.edited(text);
                // next builds on the previous rendering, and assigning the result back chains the
                // edits together.
                rendering = rendering.next(text);
                ++edits;
                // A rendering that kept blocks says what it changed.
                reused += rendering.change() ? 1 : 0;
                if (rendering.change() && applied(*rendering.change()) != rendering.html())
                    QFAIL(qPrintable(QStringLiteral("its change does not make it from\n%1\ninto\n%2").arg(before, text)));
                if (rendering.html() != renderMarkdownHTML(text))
                    QFAIL(qPrintable(QStringLiteral("differs after an edit of\n%1\ninto\n%2\n%3")
                                         .arg(before, text, firstDifference(rendering.html(), renderMarkdownHTML(text)))));
            }
        }
        // For the prose row, more than half of all edits must have kept blocks.
        if (reuses)
            QVERIFY2(reused * 2 > edits, qPrintable(QStringLiteral("%1 of %2").arg(reused).arg(edits)));
    }

    // The blocks the converter tells of as it writes them are those its HTML shows, whole or in
    // parts side by side, for the golden documents and documents edited at random.
    void recordsTheBlocksItWrites_data()
    {
        QTest::addColumn<QStringList>("texts");
        const QDir dir(qEnvironmentVariable("QUORRIX_SOURCE_DIR") + "/tests/tools/markdown/golden");
        const QStringList names = dir.entryList({"*.md"}, QDir::Files, QDir::Name);
        QVERIFY2(!names.isEmpty(), qPrintable("no golden files in " + dir.path()));
        // Each golden file becomes a row holding one text.
        for (const QString& name : names) {
            QFile file(dir.filePath(name));
            QVERIFY(file.open(QIODevice::ReadOnly));
            QTest::newRow(qPrintable(name)) << QStringList{QString::fromUtf8(file.readAll())};
        }
        const QStringList kinds = {QString(), QString(), QStringLiteral("Some *text*"), QStringLiteral("# Title"),
                                   QStringLiteral("---"), QStringLiteral("- item"), QStringLiteral("  - nested"),
                                   QStringLiteral("1. first"), QStringLiteral("> quoted"), QStringLiteral("> > deeper"),
                                   QStringLiteral("```"), QStringLiteral("| a | b |"), QStringLiteral("|---|---|"),
                                   QStringLiteral("\U0001F600 <b>&amp;"), QStringLiteral("a\rb"), QStringLiteral("c\r")};
        // Each seed adds a row of 480 texts, from 80 documents edited 6 times each; the lone-CR
        // kinds move the line numbers.
        for (quint32 seed = 1; seed <= 3; ++seed) {
            Fuzz fuzz{QRandomGenerator(seed), kinds};
            QStringList texts;
            for (int document = 0; document < 80; ++document) {
                QString text = fuzz.document();
                for (int edit = 0; edit < 6; ++edit)
                    texts << (text = fuzz.edited(text));
            }
            QTest::newRow(qPrintable(QStringLiteral("edited, seed %1").arg(seed))) << texts;
        }
    }
    void recordsTheBlocksItWrites()
    {
        QFETCH(QStringList, texts);
        // For each text: the Blocks recorded during a full render must match what reads back from
        // the HTML, and the recorded line-value starts must equal those of the split, or be empty
        // when the HTML does not split. Rendering in parts must then give the same HTML, blocks
        // and starts.
        for (const QString& text : texts) {
            MarkdownHTML::Blocks whole;
            MarkdownHTML::LineValueStarts values;
            const QString html = renderMarkdownHTML(text, nullptr, &whole, &values);
            const QString read = readBlocks(html);
            if (shown(whole) != read)
                QFAIL(qPrintable(QStringLiteral("%1\nrecorded:\n%2\nread:\n%3").arg(text, shown(whole), read)));
            const std::optional<MarkdownBodyBlocks> split = MarkdownBodyBlocks::split(html);
            QCOMPARE(values, split ? split->lineValueStarts() : MarkdownHTML::LineValueStarts());
            MarkdownHTML::Blocks parts;
            MarkdownHTML::LineValueStarts partValues;
            QCOMPARE(renderMarkdownHTMLInParts(text, 16, 3, nullptr, &parts, &partValues), html);
            QCOMPARE(shown(parts), read);
            QCOMPARE(partValues, values);
        }
    }

    // The blocks a rendering hands on, written whole or kept and shifted through edits, are those
    // its HTML splits into, and so are the patches between two renderings: the preview page gets
    // the same calls from either.
    void handsOnTheBlocksItsHTMLSplitsInto_data()
    {
        QTest::addColumn<QString>("start"); // the document edited; empty: documents drawn at random
        QTest::addColumn<quint32>("seed");
        const QDir dir(qEnvironmentVariable("QUORRIX_SOURCE_DIR") + "/tests/tools/markdown/golden");
        const QStringList names = dir.entryList({"*.md"}, QDir::Files, QDir::Name);
        QVERIFY2(!names.isEmpty(), qPrintable("no golden files in " + dir.path()));
        // Golden rows take seeds from 10 upward, apart from the seeds 1 to 3 used by the drawn
        // rows.
        quint32 seed = 10;
        for (const QString& name : names) {
            QFile file(dir.filePath(name));
            QVERIFY(file.open(QIODevice::ReadOnly));
            QTest::newRow(qPrintable(name)) << QString::fromUtf8(file.readAll()) << seed++;
        }
        for (quint32 random = 1; random <= 3; ++random)
            QTest::newRow(qPrintable(QStringLiteral("drawn, seed %1").arg(random))) << QString() << random;
    }
    void handsOnTheBlocksItsHTMLSplitsInto()
    {
        QFETCH(QString, start);
        QFETCH(quint32, seed);
        Fuzz fuzz{QRandomGenerator(seed), {QString(), QString(), QStringLiteral("Some *text* here"), QStringLiteral("# Title"),
                                           QStringLiteral("---"), QStringLiteral("- item"), QStringLiteral("  - nested"),
                                           QStringLiteral("- [x] done"), QStringLiteral("1. first"), QStringLiteral("> quoted"),
                                           QStringLiteral("> > deeper"), QStringLiteral("> - listed"), QStringLiteral("```"),
                                           QStringLiteral("| a | b |"), QStringLiteral("|---|---|"),
                                           QStringLiteral("\U0001F600 <b>&amp;"), QStringLiteral("data-line=\"3\" x"),
                                           QStringLiteral("a\rb")}};
        // Splits a rendering's HTML afresh, giving null when it does not split.
        const auto split = [](const MarkdownIncrementalRender& rendering) {
            const std::optional<MarkdownBodyBlocks> blocks = MarkdownBodyBlocks::split(rendering.html());
            return blocks ? std::make_shared<const MarkdownBodyBlocks>(*blocks) : nullptr;
        };
        // Two values count as the same when both exist and hold equal blocks, or when both are
        // null.
        const auto same = [](const std::shared_ptr<const MarkdownBodyBlocks>& a, const std::shared_ptr<const MarkdownBodyBlocks>& b) {
            return a && b ? *a == *b : a == b;
        };
        // Drawn rows use 60 random documents. Golden rows start 20 times from the same file, and
        // the edits differ each time because the generator keeps advancing.
        for (int document = 0; document < (start.isEmpty() ? 60 : 20); ++document) {
            QString text = start.isEmpty() ? fuzz.document() : start;
            MarkdownIncrementalRender rendering(text);
            std::shared_ptr<const MarkdownBodyBlocks> read = split(rendering);
            QVERIFY2(same(rendering.blocks(), read), qPrintable(text));
            for (int edit = 0; edit < 12; ++edit) {
                const QString before = text;
                text = fuzz.edited(text);
                const MarkdownIncrementalRender next = rendering.next(text);
                const std::shared_ptr<const MarkdownBodyBlocks> nextRead = split(next);
                if (!same(next.blocks(), nextRead))
                    QFAIL(qPrintable(QStringLiteral("blocks differ after an edit of\n%1\ninto\n%2").arg(before, text)));
                // Only when both HTMLs split: the patch between the handed-on blocks must equal
                // the patch between the freshly split blocks.
                if (read && nextRead
                    && MarkdownBodyBlocks::patch(*rendering.blocks(), *next.blocks()) != MarkdownBodyBlocks::patch(*read, *nextRead))
                    QFAIL(qPrintable(QStringLiteral("patches differ after an edit of\n%1\ninto\n%2").arg(before, text)));
                rendering = next;
                read = nextRead;
            }
        }
    }

    // Typing in a long document keeps the blocks before and after the paragraph typed in.
    void keepsTheBlocksAroundAnEdit()
    {
        QString text;
        // 2000 one-line paragraphs, each followed by a blank line.
        for (int i = 0; i < 2000; ++i)
            text += QStringLiteral("Paragraph %1 with *some* words\n\n").arg(i);
        MarkdownIncrementalRender rendering(text);
        // "Paragraph 1000" is 14 units long, so edits land just after the number, before the
        // space.
        const qsizetype middle = text.indexOf(QStringLiteral("Paragraph 1000 ")) + 14;
        // The three edits build on one another at the same offset: a letter, then a split into two
        // paragraphs, then an extra blank line. Each must report a change and match a full render.
        for (const QString& typed : {QStringLiteral("x"), QStringLiteral("\n"), QStringLiteral("\n\n")}) {
            text.insert(middle, typed);
            rendering = rendering.next(text);
            QVERIFY(rendering.change());
            QVERIFY2(rendering.html() == renderMarkdownHTML(text),
                     qPrintable(firstDifference(rendering.html(), renderMarkdownHTML(text))));
        }
    }
};

QTEST_GUILESS_MAIN(MarkdownIncrementalRenderTest)
#include "MarkdownIncrementalRenderTest.moc"
