/*
 * Pins how Mermaid source text is split into token classes, one class per UTF-16 unit, and how the
 * highlighter turns those classes into coloured runs. Each data row is checked three ways: through
 * tokens(), through the pattern path matchTokens(), and through the fast scanTokens(), which may
 * decline a text by returning no value. A randomised comparison then holds the scanner to the
 * patterns wherever it gives an answer. The highlighter checks cover run positions, the dark
 * palette and the window kept around a very long line.
 */
#include "support/QuorrixTestMain.h"
#include "kit/CodeTextBuffer.h"
#include "tools/mermaid/MermaidSyntaxHighlighter.h"
#include "tools/mermaid/MermaidSyntaxTokens.h"

#include <QRandomGenerator>

using namespace MermaidSyntaxTokens;

namespace {
// One letter per unit: . plain, p punctuation, l label, a arrow, k keyword, t diagram type, c comment.
QString letters(const Classification& classes)
{
    // Each letter's position in this string is the class number it stands for, so 0 prints as '.'
    // and 6 as 'c'; reordering the string changes every expected string below.
    static const char names[] = ".plaktc";
    QString out;
    for (std::uint8_t raw : classes)
        out += QChar(names[raw]);
    return out;
}
} // namespace

class MermaidSyntaxTokensTest : public QObject {
    Q_OBJECT
private slots:
    void tables()
    {
        // The table sizes are pinned, so adding or dropping a word shows up here.
        QCOMPARE(keywords().size(), 29);
        QCOMPARE(diagramTypes().size(), 26);
        // The longer name must come ahead of its prefix; the "stateDiagram-v2" row below expects
        // all fifteen of its units classed as type.
        QVERIFY(diagramTypes().indexOf("stateDiagram-v2") < diagramTypes().indexOf("stateDiagram"));
    }

    void classes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("scanned"); // the scanner decides it alone
        QTest::newRow("plain arrow") << "A --> B" << "..aaa.." << true;
        // Traced: A is plain, '[' is punctuation, "Start" is five label units, ']' is punctuation
        // and "-->" is arrow; then B is plain, '{' is punctuation, "ok?" is three label units and
        // '}' is punctuation, giving seventeen letters for seventeen units.
        QTest::newRow("node shapes") << "A[Start]-->B{ok?}" << ".plllllpaaa.plllp" << true;
        QTest::newRow("first shape") << "A[Start]" << ".plllllp" << true;
        QTest::newRow("two link texts") << "A -->|yes| B -->|no| C" << "..aaaplllplllaaapllp.." << true;
        // Inside a label, an arrow keeps its own class rather than label, and the next row shows
        // the same for the keyword "end".
        QTest::newRow("arrow in a label") << "A[a-->b]" << ".plaaalp" << true;
        QTest::newRow("keyword in a label") << "A[end]" << ".pkkkp" << true;
        // A comment takes the rest of its line, keywords and arrows included, but it stops at the
        // line break, as the next row's "\nB" shows.
        QTest::newRow("comment line") << "%% end -->" << "cccccccccc" << true;
        QTest::newRow("comment after code") << "A %% x\nB" << "..cccc.." << true;
        QTest::newRow("classDef one keyword") << "classDef x" << "kkkkkkkk.." << true;
        // Only the lower-case "over" is a keyword here; "Note" stays plain.
        QTest::newRow("Note is no keyword") << "Note over" << ".....kkkk" << true;
        QTest::newRow("stateDiagram-v2") << "stateDiagram-v2" << "ttttttttttttttt" << true;
        // Only the name itself is typed: "flowchart" takes nine units and "-abc" stays plain.
        QTest::newRow("flowchart-more") << "flowchart-abc" << "ttttttttt...." << true;
        // The two spaces of indent are classed with "graph" as seven type units, and in the next
        // row the blank lines at the very start are too; " TD" stays plain.
        QTest::newRow("type on a later line, indented") << "x\n  graph TD" << "..ttttttt..." << true;
        QTest::newRow("type after blank first lines") << "\n\npie" << "ttttt" << true;
        // A diagram name is typed only when it begins its line.
        QTest::newRow("type not mid-line") << "a pie" << "....." << true;
        QTest::newRow("string") << "A[\"a b\"]" << ".plllllp" << true;
        // The backslash keeps the inner quote inside the string, so all six units are label and
        // the string ends before " end".
        QTest::newRow("escaped quote in string") << "\"a\\\"b\" end" << "llllll.kkk" << true;
        // A string with no closing quote on its line is not a string at all, even when a backslash
        // precedes the line feed, so every unit stays plain.
        QTest::newRow("unterminated string") << "\"ab" << "..." << true;
        QTest::newRow("backslash before line feed") << "\"a\\\nb\"" << "......" << true;
        QTest::newRow("thick and dotted arrows") << "a==>b-.->c" << ".aaa.aaaa." << true;
        QTest::newRow("sequence arrows") << "C->>S" << ".aaa." << true;
        QTest::newRow("cross and circle ends") << "a--xb--oc" << ".aaa.aaa." << true;
        QTest::newRow("three equals") << "a===b" << ".aaa." << true;
        QTest::newRow("bidirectional") << "a<-->b" << ".aaaa." << true;
        // The accented letter joins the word on either side, so neither "end" is a keyword, and
        // the scanner declines this text.
        QTest::newRow("keyword after accented letter") << QString::fromUtf8("\xC3\xA9nd end\xC3\xA9") << "........" << false;
        // A no-break space separates words, so the "end" after it is a keyword.
        QTest::newRow("keyword after no-break space") << QString(QChar(0xA0)) + "end" << ".kkk" << true;
        // CR LF counts as one line break, so "graph" begins a line.
        QTest::newRow("CR LF lines") << "x\r\ngraph" << "...ttttt" << true;
        QTest::newRow("empty") << "" << "" << true;
    }
    void classes()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QFETCH(bool, scanned);
        // All three entry points must agree, and a row marked as scanned also requires scanTokens
        // to give a value.
        QCOMPARE(letters(tokens(text)), expected);
        QCOMPARE(letters(matchTokens(text)), expected);
        const std::optional<Classification> scan = scanTokens(text);
        QCOMPARE(scan.has_value(), scanned);
        if (scan)
            QCOMPARE(letters(*scan), expected);
    }

    // The scanner and the pattern path agree wherever the scanner decides.
    void scannerMatchesPatterns()
    {
        // The pieces mix Mermaid syntax with the units most likely to split the scanner from the
        // patterns: Unicode line and space separators, a lone surrogate, a four-byte emoji and
        // letters outside ASCII.
        static const QStringList pieces{
            "[", "]", "{", "}", "(", ")", "<", ">", "|", "\"", "\\", "-", "=", ".", "x", "o", "%", "%%",
            "\n", "\r", "\r\n", " ", "\t", "end", "class", "classDef", "subgraph", "flowchart", "graph",
            "stateDiagram-v2", "stateDiagram", "pie", "a", "Z", "_", "1", "-->", "==>", "-.-", "<--", "--x",
            QString(QChar(0xE9)), QString(QChar(0xA0)), QString(QChar(0x85)), QString(QChar(0x2028)),
            QString(QChar(0x0B)), QString(QChar(0x0C)), QString(QChar(0x3000)), QString(QChar(0xD800)),
            QString::fromUtf8("\xF0\x9F\x98\x80"), "C4Context", "note", "Note"};
        // A fixed seed makes every run build the same 6000 texts, so a failure can be reproduced.
        QRandomGenerator random(20261209);
        int compared = 0;
        for (int round = 0; round < 6000; ++round) {
            QString text;
            // The upper end of bounded is exclusive, so each text joins 1 to 23 pieces.
            const int count = int(random.bounded(1, 24));
            for (int i = 0; i < count; ++i)
                text += pieces[int(random.bounded(qsizetype(pieces.size())))];
            const std::optional<Classification> scan = scanTokens(text);
            const Classification match = matchTokens(text);
            if (!scan)
                continue;
            ++compared;
            // The failing text is printed percent-encoded, so line breaks and invisible units show
            // in the message.
            if (*scan != match)
                QFAIL(qPrintable(QStringLiteral("differ on %1: scan %2, patterns %3")
                                     .arg(QString::fromLatin1(text.toUtf8().toPercentEncoding()), letters(*scan),
                                          letters(match))));
        }
        // More than half the rounds must reach the comparison, so a scanner that declined most
        // texts cannot pass unnoticed.
        QVERIFY2(compared > 3000, qPrintable(QString::number(compared)));
    }

    void highlighterRuns()
    {
        MermaidSyntaxHighlighter highlighter;
        // The second line starts at 13. The 'A' at 15 stays plain and gets no run, so the four
        // runs are '[' at 16, "x" at 17, ']' at 18 and "-->" from 20 to 23.
        const CodeTextBuffer buffer(QStringLiteral("flowchart TD\n  A[x] --> B\n"));
        QList<CodeTextRun> runs;
        highlighter.runs(buffer, 13, 20, runs);
        // The second line alone: punctuation, label, punctuation, arrow.
        QCOMPARE(runs.size(), 4);
        QCOMPARE(runs[0].from, 16);
        QCOMPARE(runs[0].foreground, MermaidSyntaxHighlighter::colour(Token::punctuation)->resolved(false));
        QCOMPARE(runs[3].from, 20);
        QCOMPARE(runs[3].to, 23);
        runs.clear();
        highlighter.setDark(true);
        highlighter.runs(buffer, 0, 5, runs);
        QCOMPARE(runs.size(), 1);
        QVERIFY(runs[0].bold);
        // The diagram type's run covers all nine units of "flowchart", though only the first five
        // units were asked for; in the dark palette it is bold.
        QCOMPARE(runs[0].to, 9);
        QCOMPARE(runs[0].foreground, QColor(0xFB, 0x92, 0x3C));
    }

    void longLineIsWindowed()
    {
        MermaidSyntaxHighlighter highlighter;
        // Two hundred thousand copies of a six-unit piece make one line of 1,200,000 units with no
        // break.
        QString line = QStringLiteral("A-->B ").repeated(200000);
        const CodeTextBuffer buffer(line);
        QList<CodeTextRun> runs;
        highlighter.runs(buffer, 600000, 600060, runs);
        QVERIFY(!runs.isEmpty());
        // Every run must lie within 2048 units of the asked span, so the highlighter classes a
        // window around it instead of the whole line.
        for (const CodeTextRun& run : runs)
            QVERIFY(run.from >= 600000 - 2048 && run.to <= 600060 + 2048);
    }
};

QUORRIX_TEST_MAIN(MermaidSyntaxTokensTest)
#include "MermaidSyntaxTokensTest.moc"
