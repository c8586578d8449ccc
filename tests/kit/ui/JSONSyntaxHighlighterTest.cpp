/*
 * Checks that JSONSyntaxHighlighter, after edits, still draws every line it reports as tinted
 * exactly as that line would be coloured on its own. records builds a document several 4,096-unit
 * pieces long. firstWrongLine paints the highlighter's runs into one colour per unit and compares
 * each tinted line with JSONSyntaxTokens run on that line alone. edit keeps buffer and highlighter
 * in step. The fixed cases aim at the line feed where two kept pieces meet; the random case makes
 * 300 seeded edits, mostly near piece ends. Both run in a mode tinted on demand through
 * ensureTinted and in a mode tinted whole through applyEdit.
 */
#include "kit/CodeTextBuffer.h"
#include "kit/ui/JSONSyntaxHighlighter.h"

#include <QRandomGenerator>
#include <QTest>

#include <algorithm>

// The highlighter after edits, against the kinds each line has on its own: a unit the highlighter
// counts as coloured is drawn in its line's colour, whatever the edits did to the pieces it keeps.
class JSONSyntaxHighlighterTest : public QObject {
    Q_OBJECT
private slots:
    void editsKeepColouredLinesColoured_data();
    void editsKeepColouredLinesColoured();
    void randomEditsKeepColouredLinesColoured_data();
    void randomEditsKeepColouredLinesColoured();
};

namespace {

// Formatted records: about 60 units a line, so a 4,096-unit piece ends inside the document.
QString records(int count)
{
    // The closing "0" gives the last record's trailing comma a following element, so the array
    // stays valid JSON.
    QString text = QStringLiteral("[\n");
    for (int i = 0; i < count; ++i)
        text += QStringLiteral("  {\"id\": %1, \"name\": \"item %1\", \"on\": true, \"n\": null},\n").arg(i);
    return text + QStringLiteral("  0\n]\n");
}

// Every line the highlighter counts as coloured, compared unit by unit with its own kinds.
QString firstWrongLine(const JSONSyntaxHighlighter& highlighter, const CodeTextBuffer& buffer)
{
    QList<CodeTextRun> runs;
    highlighter.runs(buffer, 0, buffer.length(), runs);
    // Units no run covers keep a default, invalid QColor, so they cannot match any kind's colour.
    QList<QColor> drawn(buffer.length());
    for (const CodeTextRun& run : std::as_const(runs))
        for (qsizetype i = std::max<qsizetype>(0, run.from); i < std::min(buffer.length(), run.to); ++i)
            drawn[i] = run.foreground;
    for (qsizetype line = 0; line < buffer.lineCount(); ++line) {
        const qsizetype start = buffer.lineStart(line);
        const qsizetype length = buffer.lineLength(line);
        // Empty lines and lines the highlighter has not tinted are skipped, so on-demand mode is
        // only judged where it claims colour.
        if (length == 0 || !highlighter.isTinted({start, length}))
            continue;
        // Adding a line feed tokenises the line as a complete line, with kinds indexed unit by
        // unit.
        const JSONSyntaxTokens::TokenArray kinds = JSONSyntaxTokens::tokens(buffer.lineText(line) + u'\n');
        for (qsizetype i = 0; i < length; ++i) {
            if (drawn[start + i] != JSONSyntaxHighlighter::colour(kinds[size_t(i)], false))
                return QStringLiteral("line %1 at %2: \"%3\"").arg(line).arg(i).arg(buffer.lineText(line));
        }
    }
    // An empty string means every tinted line matched.
    return QString();
}

void edit(JSONSyntaxHighlighter& highlighter, CodeTextBuffer& buffer, qsizetype at, qsizetype removed,
          const QString& inserted)
{
    buffer.replace(at, removed, inserted);
    // The highlighter gets the inserted range and the net length change. For example, deleting 12
    // units with nothing inserted passes {at, 0} and -12.
    highlighter.applyEdit(buffer, {at, inserted.size()}, inserted.size() - removed);
}

} // namespace

void JSONSyntaxHighlighterTest::editsKeepColouredLinesColoured_data()
{
    QTest::addColumn<bool>("largeDocument");
    QTest::addColumn<qsizetype>("offset"); // from the line feed that ends the first kept piece
    QTest::addColumn<qsizetype>("removed");
    QTest::addColumn<QString>("inserted");
    for (const bool large : {true, false}) {
        const char* mode = large ? "coloured as shown" : "coloured whole";
        QTest::addRow("%s: that line feed deleted, joining the next piece's first line", mode)
            << large << qsizetype(0) << qsizetype(1) << QString();
        QTest::addRow("%s: a line feed typed at the next piece's start", mode)
            << large << qsizetype(1) << qsizetype(0) << QStringLiteral("\n");
        QTest::addRow("%s: text typed at the next piece's start", mode)
            << large << qsizetype(1) << qsizetype(0) << QStringLiteral("\"k\": ");
        // Starts 5 units before the line feed and removes 12, taking the feed and the next piece's
        // first 6 units.
        QTest::addRow("%s: a deletion across the two pieces", mode)
            << large << qsizetype(-5) << qsizetype(12) << QString();
        QTest::addRow("%s: a quotation mark typed before the line feed", mode)
            << large << qsizetype(0) << qsizetype(0) << QStringLiteral("\"");
    }
}

void JSONSyntaxHighlighterTest::editsKeepColouredLinesColoured()
{
    QFETCH(bool, largeDocument);
    QFETCH(qsizetype, offset);
    QFETCH(qsizetype, removed);
    QFETCH(QString, inserted);
    CodeTextBuffer buffer(records(300));
    JSONSyntaxHighlighter highlighter(largeDocument);
    // Seeds the highlighter: the large mode must tint the whole document on demand, and the whole
    // mode treats the document as one insertion of its full length.
    if (largeDocument)
        QVERIFY(highlighter.ensureTinted({0, buffer.length()}, buffer));
    else
        highlighter.applyEdit(buffer, {0, buffer.length()}, buffer.length());
    // The highlighter keeps kinds in pieces of 4,096 units ended at a line feed.
    const qsizetype pieceEnd = buffer.lineStart(buffer.lineAt(4096) + 1) - 1;
    QCOMPARE(buffer.at(pieceEnd), QChar(u'\n'));
    // Baseline before any edit, so a later failure is caused by the edit.
    QCOMPARE(firstWrongLine(highlighter, buffer), QString());
    edit(highlighter, buffer, pieceEnd + offset, removed, inserted);
    // The edited spot must still be tinted, or the check after the edit could skip it.
    QVERIFY(highlighter.isTinted({pieceEnd + offset, 1}));
    QCOMPARE(firstWrongLine(highlighter, buffer), QString());
}

void JSONSyntaxHighlighterTest::randomEditsKeepColouredLinesColoured_data()
{
    QTest::addColumn<bool>("largeDocument");
    QTest::addColumn<quint32>("seed");
    QTest::newRow("coloured as shown") << true << 5u;
    QTest::newRow("coloured as shown, another run") << true << 77u;
    QTest::newRow("coloured whole") << false << 11u;
}

void JSONSyntaxHighlighterTest::randomEditsKeepColouredLinesColoured()
{
    QFETCH(bool, largeDocument);
    QFETCH(quint32, seed);
    // A fixed seed makes each row repeat the same edits.
    QRandomGenerator random(seed);
    // Insertions include a lone quotation mark and unclosed brackets, which change how the rest of
    // the text tokenises.
    const QString pieces[] = {QStringLiteral("\n"), QStringLiteral("\"k\": "), QStringLiteral("12, "),
                              QStringLiteral("\""), QStringLiteral("{\n\"s\": [\n"), QStringLiteral("null")};
    CodeTextBuffer buffer(records(400));
    JSONSyntaxHighlighter highlighter(largeDocument);
    if (!largeDocument)
        highlighter.applyEdit(buffer, {0, buffer.length()}, buffer.length());
    for (int step = 0; step < 300; ++step) {
        if (largeDocument && step % 3 == 0) {
            // Scrolling brings a window of lines into view.
            const qsizetype from = random.bounded(int(buffer.length()));
            highlighter.ensureTinted({from, std::min<qsizetype>(3000, buffer.length() - from)}, buffer);
        }
        // Most edits near a piece's end, where the pieces meet.
        const qsizetype near = 4096 * (1 + random.bounded(3)) + random.bounded(-80, 80);
        // Three times in four the edit lands near a piece end, otherwise anywhere; the result is
        // clamped to [0, length].
        const qsizetype at = std::clamp<qsizetype>(random.bounded(4) ? near : random.bounded(int(buffer.length())), 0,
                                                   buffer.length());
        // Removes 0 to 3 units, never past the end.
        const qsizetype removed = std::min<qsizetype>(random.bounded(4), buffer.length() - at);
        // Two times in three a piece is inserted; otherwise the edit only deletes.
        edit(highlighter, buffer, at, removed, random.bounded(3) ? pieces[random.bounded(int(std::size(pieces)))] : QString());
        const QString wrong = firstWrongLine(highlighter, buffer);
        // The failure message names the step, so the run can be replayed with the same seed.
        if (!wrong.isEmpty())
            QFAIL(qPrintable(QStringLiteral("step %1: %2").arg(step).arg(wrong)));
    }
}

QTEST_MAIN(JSONSyntaxHighlighterTest)
#include "JSONSyntaxHighlighterTest.moc"
