/*
 * Tests CodeTextBuffer by comparing it with plain QString work. Edits are mirrored on a model
 * string whose line breaks are normalised by TextHelpers, and CodeTextModel::check is the shared
 * comparison of a buffer against the string it should hold. Buffers are built three ways: directly
 * from a string, with narrowedLater (read in place until a Narrowing job is run and applied), and
 * from UTF-8. heapBytesInUse differences measure what each buffer keeps. The background jobs,
 * Narrowing and Replacement, are made from the buffer, then run, then given back to apply, which
 * refuses a job whenever the buffer was edited after the job was made. Column widths, undo
 * merging, long-line queries and the vector unit scans are covered as well.
 */
#include "CodeTextModel.h"
#include "kit/TextHelpers.h"

#include "kit/CodeTextBuffer.h"
#include "kit/CodeTextReplacement.h"
#include "kit/CodeTextLineFeeds.h"
#include "kit/CodeTextUnitScan.h"
#include "kit/CodeTextUndoStack.h"
#include "support/HeapBytes.h"
#include "support/QuorrixTestMain.h"

#include <QRandomGenerator>
#include <QTest>

#include <memory>
#include <optional>

// QtTest runs the slots in declaration order, and each slot ending in _data fills the rows of the
// slot named without it.
class CodeTextBufferTest : public QObject {
    Q_OBJECT
private slots:
    void lineBreaks_data();
    void lineBreaks();
    void columns_data();
    void columns();
    void positionAtColumn_data();
    void positionAtColumn();
    void randomEdits_data();
    void randomEdits();
    void undoMerging_data();
    void undoMerging();
    void memory();
    void readingBorrowedTextCopiesNothing();
    void latin1LinesColumns();
    void largeText_data();
    void largeText();
    void heldText_data();
    void heldText();
    void borrowedSource_data();
    void borrowedSource();
    void narrowedLater_data();
    void narrowedLater();
    void pasteOverEverything();
    void preparedReplacement_data();
    void preparedReplacement();
    void linesLongerThan_data();
    void linesLongerThan();
    void fewLinesInOtherScripts_data();
    void fewLinesInOtherScripts();
    void fromUtf8_data();
    void fromUtf8();
    void unitScans_data();
    void unitScans();
};

// `stored` is the text the buffer keeps: CR LF and a lone CR each become one LF. `lines` is the
// number of LFs plus one, so an empty text has one line.
void CodeTextBufferTest::lineBreaks_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("lines");
    QTest::newRow("empty") << "" << "" << 1;
    QTest::newRow("one letter") << "a" << "a" << 1;
    QTest::newRow("letter LF") << "a\n" << "a\n" << 2;
    QTest::newRow("CR LF is one break") << "a\r\nb" << "a\nb" << 2;
    QTest::newRow("lone CR is a break") << "a\rb" << "a\nb" << 2;
    QTest::newRow("CR CR LF") << "\r\r\n" << "\n\n" << 3;
    QTest::newRow("lone LF") << "\n" << "\n" << 2;
    // U+2028, U+2029 and U+0085 are kept as they are and start no line. Only LF and CR do.
    QTest::newRow("no other unit breaks") << QString::fromUtf16(u"a\u2028b\u2029c\u0085") << QString::fromUtf16(u"a\u2028b\u2029c\u0085") << 1;
    // Line feeds and CRs are looked for many units a step.
    const QString run = QString(100, u'a');
    QTest::newRow("CR LF after a long line") << run + "\r\nb" << run + "\nb" << 2;
    // Forty lines of 100 'a's and an LF put the lone CR past 4000 units into the text. Forty LFs
    // plus the CR give 42 lines.
    QTest::newRow("lone CR far into the text") << (run + u'\n').repeated(40) + "\rc" << (run + u'\n').repeated(40) + "\nc" << 42;
    // Each line is 11 units with its CR LF, so 400000 of them make about 4.4 million units, and
    // every CR LF must still fold to one LF. 400000 breaks give 400001 lines.
    QTest::newRow("CR LF lines read in parts") << QStringLiteral("{\"k\": 1},\r\n").repeated(400'000)
                                               << QStringLiteral("{\"k\": 1},\n").repeated(400'000) << 400'001;
}

void CodeTextBufferTest::lineBreaks()
{
    QFETCH(QString, input);
    QFETCH(QString, stored);
    QFETCH(int, lines);
    // Break normalising and line counting happen when the buffer is built, with no edit involved.
    const CodeTextBuffer buffer(input);
    QCOMPARE(buffer.text(), stored);
    QCOMPARE(buffer.lineCount(), lines);
    CodeTextModel::check(buffer, stored);
}

// `columns` is one line's display width. A tab moves to the next multiple of 4, a wide character
// takes two columns, and a combining mark takes none.
void CodeTextBufferTest::columns_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<qint64>("columns");
    QTest::newRow("ascii") << "abc" << qint64(3);
    QTest::newRow("tab at start") << "\tx" << qint64(5);
    QTest::newRow("tab to next stop") << "ab\tx" << qint64(5);
    // A tab already on a stop still moves a full stop: "abcd" ends at 4, the tab reaches 8, and x
    // makes 9.
    QTest::newRow("tab on a stop") << "abcd\tx" << qint64(9);
    QTest::newRow("wide CJK") << QString::fromUtf16(u"\u4E2D\u6587") << qint64(4);
    QTest::newRow("combining mark") << QString::fromUtf16(u"e\u0301") << qint64(1);
    QTest::newRow("wide emoji pair") << QString::fromUtf16(u"\U0001F600x") << qint64(3);
    QTest::newRow("narrow astral") << QString::fromUtf16(u"\U0001D400") << qint64(1);
    // An unpaired high surrogate counts as one column of its own and is not joined with the 'a'
    // after it.
    QTest::newRow("lone high surrogate") << QString(QChar(0xD800)) + "a" << qint64(2);
    QTest::newRow("tab after wide") << QString::fromUtf16(u"\u4E2D\t") << qint64(4);
    // East Asian widths from the Unicode data: Wide and Fullwidth take two, Ambiguous and
    // Neutral one.
    QTest::newRow("emoji in the dingbats") << QString::fromUtf16(u"\u2705\u274Cx") << qint64(5);
    QTest::newRow("emoji among symbols") << QString::fromUtf16(u"\u231A\u26A1") << qint64(4);
    QTest::newRow("text-style symbols") << QString::fromUtf16(u"\u2603\u2764\u2192") << qint64(3);
    QTest::newRow("replacement character") << QString::fromUtf16(u"a\uFFFDb") << qint64(3);
    QTest::newRow("ideographic space and fullwidth A") << QString::fromUtf16(u"\u3000\uFF21") << qint64(4);
    QTest::newRow("halfwidth katakana") << QString::fromUtf16(u"\uFF76") << qint64(1);
    QTest::newRow("Hangul syllable and jamo") << QString::fromUtf16(u"\uD55C\u1100\u1161") << qint64(4);
    QTest::newRow("regional indicator") << QString::fromUtf16(u"\U0001F1FA") << qint64(1);
    QTest::newRow("astral emoji outside the faces") << QString::fromUtf16(u"\U0001FA70\U0001F7E0") << qint64(4);
    QTest::newRow("astral ideograph") << QString::fromUtf16(u"\U00020000") << qint64(2);
    // U+2764 is one column, as the text-style row shows, and the selector adds none, so the pair
    // stays at one.
    QTest::newRow("emoji with a presentation selector") << QString::fromUtf16(u"\u2764\uFE0F") << qint64(1);
}

void CodeTextBufferTest::columns()
{
    QFETCH(QString, line);
    QFETCH(qint64, columns);
    QCOMPARE(CodeTextBuffer(line).lineColumns(0), columns);
    // The same line long enough to keep checkpoints measures the same per repeat.
    QString longLine;
    // Tabs realign from one repeat to the next, so the long line's width is not a multiple of the
    // short one's. It is compared with the model's count for the whole string instead.
    while (longLine.size() < 9000)
        longLine += line;
    const CodeTextBuffer big(longLine);
    QCOMPARE(big.lineColumns(0), CodeTextModel::columnsOf(longLine));
}

// `position` is the unit index answered for a column. Without `nearest`, a column inside a
// character maps to that character's start. With `nearest`, it goes to whichever edge is closer.
void CodeTextBufferTest::positionAtColumn_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<qint64>("column");
    QTest::addColumn<bool>("nearest");
    QTest::addColumn<qsizetype>("position");
    QTest::newRow("start") << "abc" << qint64(0) << false << qsizetype(0);
    // A column past the line's end is clamped to the line's length, 3.
    QTest::newRow("past end") << "abc" << qint64(9) << false << qsizetype(3);
    QTest::newRow("inside tab") << "a\tb" << qint64(2) << false << qsizetype(1);
    // The tab spans columns 1 to 4. Column 3 is nearer its end, so `nearest` answers the unit
    // after the tab.
    QTest::newRow("inside tab, nearest right") << "a\tb" << qint64(3) << true << qsizetype(2);
    QTest::newRow("second half of wide") << QString::fromUtf16(u"\u4E2Dx") << qint64(1) << false << qsizetype(0);
    QTest::newRow("after wide") << QString::fromUtf16(u"\u4E2Dx") << qint64(2) << false << qsizetype(1);
    // The emoji's pair fills units 0 and 1 and columns 0 and 1, so column 2 answers 2 and never
    // the middle of the pair.
    QTest::newRow("pair kept whole") << QString::fromUtf16(u"\U0001F600x") << qint64(2) << false << qsizetype(2);
    // Column 1 ends the 'e', but the combining mark goes with it, so the answer falls after the
    // mark, at 2.
    QTest::newRow("mark stays with base") << QString::fromUtf16(u"e\u0301x") << qint64(1) << false << qsizetype(2);
}

void CodeTextBufferTest::positionAtColumn()
{
    QFETCH(QString, line);
    QFETCH(qint64, column);
    QFETCH(bool, nearest);
    QFETCH(qsizetype, position);
    QCOMPARE(CodeTextBuffer(line).positionAtColumn(0, column, nearest), position);
}

namespace {

// With `latin1`, only characters a block may keep as Latin-1 bytes.
QString randomPiece(QRandomGenerator& rng, int maxLength, bool latin1 = false)
{
    // LF is listed twice to make it more likely. The trailing "\r\n" adds CR and LF as separate
    // picks, so CR LF pairs arise only by chance.
    static const QString alphabet = QString::fromUtf16(u"abc {}[]\",:\t\n\n\u4E2D\u0301 ") + QStringLiteral("\r\n");
    static const QString latin1Alphabet = QString::fromUtf16(u"abc {}[]\",:\t\n\n\u00E9\u00FF\u0080 \r\n");
    QString out;
    // A piece has from 0 to maxLength picks. An emoji pick adds two units, so a piece can be
    // longer than maxLength.
    const int n = int(rng.bounded(maxLength + 1));
    for (int i = 0; i < n; ++i) {
        // Outside Latin-1 mode, about one pick in twenty is an emoji pair and one in twenty a lone
        // CR. In Latin-1 mode `pick` is not used.
        const int pick = int(rng.bounded(20));
        if (latin1)
            out += latin1Alphabet[rng.bounded(latin1Alphabet.size())];
        else if (pick == 0)
            out += QString::fromUtf16(u"\U0001F600"); // surrogate pair
        else if (pick == 1)
            out += QStringLiteral("\r");
        else
            out += alphabet[rng.bounded(alphabet.size())];
    }
    return out;
}

} // namespace

// `longLine` is the least length of one long line inserted in the middle (0 for none). A tab comes
// before each chunk of that line with a chance of one in `tabEvery`.
void CodeTextBufferTest::randomEdits_data()
{
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<int>("longLine");
    QTest::addColumn<int>("tabEvery");
    // Latin-1 text starts in byte blocks; every `wideEvery`th edit brings a character beyond
    // Latin-1, which widens the blocks it lands in.
    QTest::addColumn<int>("wideEvery");
    QTest::newRow("short lines") << 1u << 0 << 30 << 0;
    QTest::newRow("short lines, other edits") << 2u << 0 << 30 << 0;
    QTest::newRow("long line") << 3u << 12000 << 30 << 0;
    QTest::newRow("longer line") << 4u << 20000 << 30 << 0;
    QTest::newRow("long line, sparse tabs") << 6u << 30000 << 400 << 0;
    QTest::newRow("long line, sparser tabs") << 7u << 30000 << 250 << 0;
    QTest::newRow("many blocks") << 5u << 0 << 30 << 0;
    QTest::newRow("Latin-1 short lines, widened now and then") << 8u << 0 << 30 << 25;
    QTest::newRow("Latin-1 long line, widened now and then") << 9u << 20000 << 30 << 40;
    // With 300 steps, step % 1000 never reaches 999, so no widening edit ever happens.
    QTest::newRow("Latin-1 long line, never widened") << 10u << 30000 << 250 << 1000;
}

void CodeTextBufferTest::randomEdits()
{
    QFETCH(quint32, seed);
    QFETCH(int, longLine);
    QFETCH(int, tabEvery);
    QFETCH(int, wideEvery);
    // Rows that set wideEvery start from text made only of Latin-1 units.
    const bool latin1 = wideEvery > 0;
    QRandomGenerator rng(seed);
    QString model;
    for (int i = 0; i < 400; ++i)
        model += randomPiece(rng, 40, latin1);
    // The long line is built of 8-unit chunks plus one unit beyond ASCII: é in Latin-1 rows and 中
    // otherwise. The line therefore stays within Latin-1 exactly when the rest of the text does.
    if (longLine > 0) {
        const QString wide = latin1 ? QString::fromUtf16(u"\u00E9") : QString::fromUtf16(u"\u4E2D");
        QString line;
        while (line.size() < longLine)
            line += (rng.bounded(tabEvery) == 0 ? QStringLiteral("\t") : QString()) + QStringLiteral("{\"k\":12,") + wide;
        model.insert(model.size() / 2, QLatin1Char('\n') + line + QLatin1Char('\n'));
    }
    model = TextHelpers::normalizedLineBreaks(model);
    CodeTextBuffer buffer(model);
    // A text of Latin-1 units only must start with byte blocks, and any other text must not.
    QCOMPARE(buffer.hasLatin1Blocks(), latin1);
    // A snapshot held over some edits keeps the text it was taken of.
    CodeTextSnapshot held = buffer.snapshot();
    QString heldModel = model;
    for (int step = 0; step < 300; ++step) {
        // `pos` runs over 0 to the size. `len` is at most 8, or at most 3000 on every 17th step,
        // and never reaches past the end.
        qsizetype pos = rng.bounded(model.size() + 1);
        qsizetype len = rng.bounded(std::min<qsizetype>(model.size() - pos, step % 17 == 0 ? 3000 : 8) + 1);
        // A widening step is the last step of each group of wideEvery: with 25, steps 24, 49, 74
        // and so on.
        const bool widening = latin1 && step % wideEvery == wideEvery - 1;
        // Every 23rd step brings a piece of up to 2000 units. The other steps bring pieces of up
        // to 6 picks.
        const QString piece = randomPiece(rng, step % 23 == 0 ? 2000 : 6, latin1 && !widening)
            + (widening ? QString::fromUtf16(u"\u4E2D") : QString());
        buffer.replace(pos, len, piece);
        // The piece is normalised on its own, so a CR at its end stays a break of its own even
        // where an LF follows it in the text. pos and len mean the same in both strings because
        // the model has no CR.
        model.replace(pos, len, TextHelpers::normalizedLineBreaks(piece));
        CodeTextModel::check(buffer, model);
        // Every tenth step reads the text back three ways: part by part through a fresh snapshot,
        // as a 5000-unit slice from a random start, and through the snapshot held since the last
        // round. That older snapshot must still show the text of its time.
        if (step % 10 == 0) {
            const CodeTextSnapshot now = buffer.snapshot();
            QString parts;
            // The callback returns true to go on to the next part.
            now.forEachPart([&parts](QStringView part) {
                parts += part;
                return true;
            });
            QCOMPARE(parts, model);
            const qsizetype from = rng.bounded(model.size() + 1);
            QCOMPARE(now.mid(from, 5000), model.mid(from, 5000));
            QCOMPARE(held.text(), heldModel);
            held = now;
            heldModel = model;
        }
        // The test stops at the first failing step, so the message names the edit that broke the
        // buffer.
        if (QTest::currentTestFailed())
            QFAIL(qPrintable(QStringLiteral("after step %1 (replace %2+%3)").arg(step).arg(pos).arg(len)));
    }
}

// `steps` is the number of undo entries the two recorded edits make: 1 when the second merges into
// the first.
void CodeTextBufferTest::undoMerging_data()
{
    using Kind = CodeTextUndoStack::Kind;
    QTest::addColumn<int>("firstKind");
    QTest::addColumn<int>("secondKind");
    QTest::addColumn<qsizetype>("secondPosition");
    QTest::addColumn<bool>("breakBetween");
    QTest::addColumn<int>("steps");
    QTest::newRow("typing at the caret merges") << int(Kind::Typing) << int(Kind::Typing) << qsizetype(1) << false << 1;
    // Inserting "x" at 0 leaves the insertion end at 1. Typing at 5 does not continue from there,
    // so the edits stay two steps.
    QTest::newRow("typing elsewhere does not") << int(Kind::Typing) << int(Kind::Typing) << qsizetype(5) << false << 2;
    QTest::newRow("a caret move breaks the merge") << int(Kind::Typing) << int(Kind::Typing) << qsizetype(1) << true << 2;
    QTest::newRow("other edits never merge") << int(Kind::Other) << int(Kind::Other) << qsizetype(1) << false << 2;
    // A backward delete right after typing stays a separate step even though it removes the typed
    // unit.
    QTest::newRow("typing then deleting") << int(Kind::Typing) << int(Kind::DeleteBackward) << qsizetype(0) << false << 2;
}

void CodeTextBufferTest::undoMerging()
{
    QFETCH(int, firstKind);
    QFETCH(int, secondKind);
    QFETCH(qsizetype, secondPosition);
    QFETCH(bool, breakBetween);
    QFETCH(int, steps);
    CodeTextUndoStack stack;
    CodeTextUndoStack::Step a;
    a.position = 0;
    a.inserted = QStringLiteral("x");
    a.kind = CodeTextUndoStack::Kind(firstKind);
    stack.record(a);
    // breakMerge stops the next record from merging into the step before it.
    if (breakBetween)
        stack.breakMerge();
    CodeTextUndoStack::Step b;
    b.position = secondPosition;
    // A backward delete records removed text, and the other kinds record inserted text.
    if (CodeTextUndoStack::Kind(secondKind) == CodeTextUndoStack::Kind::DeleteBackward)
        b.removed = QStringLiteral("x");
    else
        b.inserted = QStringLiteral("y");
    b.kind = CodeTextUndoStack::Kind(secondKind);
    stack.record(b);
    int count = 0;
    // takeUndo answers true until no entry is left, so the count is the number of entries.
    while (stack.takeUndo())
        ++count;
    QCOMPARE(count, steps);
    // Undone entries become redoable, and clear drops them as well.
    QVERIFY(stack.canRedo());
    stack.clear();
    QVERIFY(!stack.canRedo());
}

// A text read in place and not narrowed yet (a paste just in) is only read when its lines'
// columns and ends are asked for: its blocks take no copies of their own.
void CodeTextBufferTest::readingBorrowedTextCopiesNothing()
{
    // Each line is 27 units and holds the euro sign, which is beyond Latin-1. Forty thousand
    // repeats make 1080000 units.
    const QString text = QStringLiteral("caf\u00E9 au lait, \u20AC 3\tand more\n").repeated(40000);
    const CodeTextBuffer buffer = CodeTextBuffer::narrowedLater(text);
    // A narrowedLater buffer has no Latin-1 blocks until a Narrowing job is applied.
    QVERIFY(!buffer.hasLatin1Blocks());
    // Measuring starts after the buffer is built, so only what the queries allocate is counted.
    const qint64 start = heapBytesInUse();
    std::vector<qint64> columns(size_t(buffer.lineCount()));
    // The bulk call writes one column count per line into the caller's array.
    buffer.lineColumns(0, buffer.lineCount(), columns.data());
    qint64 widest = 0;
    for (qsizetype line = 0; line < buffer.lineCount(); ++line)
        widest = std::max(widest, buffer.columnOf(buffer.lineEnd(line)));
    QCOMPARE(widest, columns.front());
    // After the caller's array is taken off, what the queries kept must stay under an eighth of a
    // byte per unit, under 135000 bytes for this text.
    const qint64 grown = heapBytesInUse() - start - qint64(columns.size() * sizeof(qint64));
    QVERIFY2(grown < text.size() / 8, qPrintable(QStringLiteral("%1 bytes for a text of %2 units").arg(grown).arg(text.size())));
    QCOMPARE(buffer.text(), text);
}

// Lines of Latin-1 without tabs are not measured: a column a unit. Random lines of it, of
// controls, tabs and characters beyond it, short and long, answer the columns the model counts.
void CodeTextBufferTest::latin1LinesColumns()
{
    // The first seven entries are all at most 0xFF, so rounds that draw only from them keep the
    // text within Latin-1.
    const char16_t odd[] = {0x00, 0x1F, 0x7F, 0x80, 0xAD, 0xE9, 0xFF, u'\t', 0x2FF, 0x300, 0x4E2D, 0xD800};
    QRandomGenerator rng(41);
    for (int round = 0; round < 40; ++round) {
        QString text;
        const int lines = int(rng.bounded(1, 400));
        for (int l = 0; l < lines; ++l) {
            // One line in eight is 4000 to 8999 units long, and the rest are under 90.
            const int length = rng.bounded(8) == 0 ? int(rng.bounded(4000, 9000)) : int(rng.bounded(90));
            for (int k = 0; k < length; ++k)
                text += rng.bounded(20) == 0 ? QChar(odd[rng.bounded(round % 2 ? 7 : int(std::size(odd)))])
                                             : QChar(char16_t(0x20 + rng.bounded(0x5F)));
            text += u'\n';
        }
        // Each text is checked both as built at once and as read in place by narrowedLater.
        for (const CodeTextBuffer& buffer : {CodeTextBuffer(text), CodeTextBuffer::narrowedLater(text)}) {
            CodeTextModel::check(buffer, text);
            // The check reports through QTest instead of returning a result, so the failure flag
            // ends the rounds at the first bad one.
            if (QTest::currentTestFailed())
                return;
        }
    }
}

// What a buffer holds, read from the heap once the text it was built from is gone.
void CodeTextBufferTest::memory()
{
    qint64 start = heapBytesInUse();
    std::optional<CodeTextBuffer> buffer;
    qsizetype units = 0;
    {
        QString text;
        // Each line is 16 units, so 100000 lines make 1.6 million units.
        for (int i = 0; i < 100000; ++i)
            text += QStringLiteral("  \"key\": 12345,\n");
        units = text.size();
        buffer.emplace(text);
    }
    const qint64 bufferHeld = heapBytesInUse() - start;
    // A loose first bound of three bytes a unit plus eight a line: about 4.8 MB plus 800 KB for
    // this text.
    QVERIFY2(bufferHeld < 3 * units + 8 * buffer->lineCount(), qPrintable(QString::number(bufferHeld)));
    start = heapBytesInUse();
    std::optional<CodeTextBuffer> one;
    // One line of 3 million ASCII units, so the line table holds a single entry.
    one.emplace(QString(3'000'000, QLatin1Char('x')));
    const qint64 oneHeld = heapBytesInUse() - start;
    QVERIFY2(oneHeld < 3 * 3'000'000 + 8, qPrintable(QString::number(oneHeld)));
    // Latin-1 text is kept at a byte a unit.
    QVERIFY2(bufferHeld < 3 * units / 2, qPrintable(QString::number(bufferHeld)));
    // The ASCII line must stay under 1.25 bytes a unit, which is 3.75 MB.
    QVERIFY2(oneHeld < 3'000'000 * 5 / 4, qPrintable(QString::number(oneHeld)));
    // Pretty-printed numbers, a line each, read in place: the line starts add little to the bytes.
    start = heapBytesInUse();
    std::optional<CodeTextBuffer> printed;
    qsizetype bytes = 0;
    {
        // Each 7-byte line plus LF repeated 300000 times makes 2.1 MB and 300001 lines. The bound
        // below leaves 210000 bytes over the text, less than a byte per line start.
        const QByteArray numbers = QByteArrayLiteral("    1,\n").repeated(300000);
        bytes = numbers.size();
        printed.emplace(CodeTextBuffer::fromUtf8(numbers));
    }
    const qint64 printedHeld = heapBytesInUse() - start;
    QCOMPARE(printed->lineCount(), 300001);
    QVERIFY2(printedHeld < bytes * 11 / 10, qPrintable(QString::number(printedHeld)));
}


void CodeTextBufferTest::largeText_data()
{
    QTest::addColumn<QString>("given");
    QTest::addColumn<qint64>("widest"); // the most columns of a line; -1: as the lines' own counts say
    // Each line is 25 units, and the 中 takes two columns, so a line measures 25 columns with no LF
    // counted. The text holds 8.25 million units.
    const QString lines = QStringLiteral("  \"key\": [1, \"\u4E2D\", true],\n").repeated(330'000);
    QTest::newRow("short lines, ending with a line feed") << lines << qint64(-1);
    QTest::newRow("short lines, then an unended line") << lines + QStringLiteral("tail") << qint64(-1);
    // The long line ends with the first short one, of 25 columns.
    QTest::newRow("one long line among short ones") << lines + QStringLiteral("x").repeated(5'000'000) + lines
                                                    << qint64(5'000'025);
    // Eight units a repeat, 1.2 million repeats: one line of 9.6 million columns.
    QTest::newRow("one line") << QStringLiteral("{\"a\":1},").repeated(1'200'000) << qint64(9'600'000);
    // A wide character takes two columns.
    QTest::newRow("a few lines, then one line of another script")
        << QStringLiteral("[1,\n").repeated(1000) + QString::fromUtf16(u"\u4E2Dab").repeated(2'000'000) << qint64(8'000'000);
    // The lone CR becomes a break, so the widest line is the 6 million x's, and the y's make a
    // 10-column line.
    QTest::newRow("one line broken by a lone CR near its end")
        << QStringLiteral("x").repeated(6'000'000) + QLatin1Char('\r') + QStringLiteral("y").repeated(10) << qint64(6'000'000);
    // 6000002 x's end at column 6000002. The tab goes to the next multiple of 4, 6000004, and y
    // makes 6000005.
    QTest::newRow("one line with a tab near its end") << QStringLiteral("x").repeated(6'000'002) + QStringLiteral("\ty")
                                                      << qint64(6'000'005);
}

// Text of many megabytes is split in parts and built side by side; lines and columns must
// come out as if it were built in one pass.
void CodeTextBufferTest::largeText()
{
    QFETCH(QString, given);
    CodeTextBuffer buffer(given);
    const QString text = TextHelpers::normalizedLineBreaks(given);
    // The length is the normalised text's length, so for the CR rows it is smaller than the given
    // text's.
    QCOMPARE(buffer.length(), text.size());
    QCOMPARE(buffer.text(), text);
    QCOMPARE(buffer.lineCount(), text.count(QLatin1Char('\n')) + 1);
    qsizetype start = 0;
    qint64 most = 0;
    for (qsizetype line = 0; line < buffer.lineCount(); ++line) {
        qsizetype end = text.indexOf(QLatin1Char('\n'), start);
        if (end < 0)
            end = text.size();
        // Start and length are checked on every 997th line and on every line over 1000 units.
        // Columns are read on every line so that the widest can be found.
        if (line % 997 == 0 || end - start > 1000) {
            QCOMPARE(buffer.lineStart(line), start);
            QCOMPARE(buffer.lineLength(line), end - start);
        }
        const qint64 columns = buffer.lineColumns(line);
        most = std::max(most, columns);
        // `start` steps over the LF. After the last line it passes the end, where the loop bound
        // stops it.
        start = end + 1;
    }
    QCOMPARE(buffer.maxLineColumns(), most);
    QFETCH(qint64, widest);
    if (widest >= 0) {
        QCOMPARE(buffer.maxLineColumns(), widest);
    }
    // The end of the text belongs to the last line, even when the text ends with an LF.
    QCOMPARE(buffer.lineAt(text.size()), buffer.lineCount() - 1);
}

void CodeTextBufferTest::heldText_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<bool>("replaceAll");
    const QString longLine = QStringLiteral("{\"id\":1,\"on\":true},").repeated(80'000); // over a million units
    QString shortLines;
    // 3000 lines, each with its own key number, so no two lines are the same.
    for (int i = 0; i < 3000; ++i)
        shortLines += QStringLiteral("  \"k%1\": [1, 2],\n").arg(i);
    QTest::newRow("one long line") << longLine << false;
    QTest::newRow("short lines") << shortLines << false;
    // `replaceAll` rows load the text by replacing the whole of a small buffer instead of building
    // a new one.
    QTest::newRow("pasted over everything") << shortLines << true;
    QTest::newRow("long line pasted over everything") << longLine << true;
}

// Whoever holds an answer of text() keeps that text while the buffer goes on being edited.
void CodeTextBufferTest::heldText()
{
    QFETCH(QString, start);
    QFETCH(bool, replaceAll);
    CodeTextBuffer buffer(QStringLiteral("[1]"));
    QString model = QStringLiteral("[1]");
    if (replaceAll) {
        buffer.replace(0, buffer.length(), start);
        QCOMPARE(buffer.text(), start);
    } else {
        buffer = CodeTextBuffer(start);
    }
    model = start;
    QList<QString> held;
    QRandomGenerator rng(9);
    for (int step = 0; step < 12; ++step) {
        // Up to two earlier answers of text() stay alive while the next edits are made, and one
        // more is added each round.
        held.append(buffer.text());
        QCOMPARE(held.last(), model);
        const qsizetype pos = rng.bounded(model.size() + 1);
        const QString piece = step % 3 == 0 ? QStringLiteral("\n\"x\"") : QStringLiteral("7");
        // Every fourth step replaces one unit and the others only insert. Every third step inserts
        // a line break, so the line table changes too.
        buffer.replace(pos, step % 4 == 0 ? 1 : 0, piece);
        model.replace(pos, step % 4 == 0 ? 1 : 0, piece);
        QCOMPARE(buffer.text(), model);
        QCOMPARE(buffer.text(), model); // the second answer is the same text
        CodeTextModel::check(buffer, model);
        if (held.size() > 2)
            held.removeFirst();
    }
    QCOMPARE(buffer.length(), model.size());
}

void CodeTextBufferTest::borrowedSource_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("lineBreak");
    QTest::newRow("short lines") << QStringLiteral("  \"key\": [1, 2, \"\u4E2D\"],") << 20000 << QStringLiteral("\n");
    QTest::newRow("short CR LF lines") << QStringLiteral("a\tb c") << 20000 << QStringLiteral("\r\n");
    // 1000 repeats of 7 units with no break make one line of 7000 units.
    QTest::newRow("one long line") << QStringLiteral("{\"k\":1}") << 1000 << QString();
    QTest::newRow("text built in parts") << QStringLiteral("    \"name\": \"item\",") << 600000 << QStringLiteral("\n");
    // 900 repeats of a 7-unit chunk make 6300-unit lines.
    QTest::newRow("long lines, each a block") << QStringLiteral("[1, 2],").repeated(900) << 5 << QStringLiteral("\n");
    // One line of 7 million units with no break.
    QTest::newRow("one line built in parts") << QStringLiteral("{\"k\":1}") << 1000000 << QString();
    // Three lines of 2.1 million units, each ending with an LF.
    QTest::newRow("parts without a line feed") << QStringLiteral("[1, 2],").repeated(300000) << 3 << QStringLiteral("\n");
}

// A buffer built from a string reads it in place: neither the owner's later edits nor the
// owner's and the buffer's ends may change what either holds.
void CodeTextBufferTest::borrowedSource()
{
    QFETCH(QString, line);
    QFETCH(int, count);
    QFETCH(QString, lineBreak);
    QString source;
    for (int i = 0; i < count; ++i)
        source += line + lineBreak;
    const QString expected = TextHelpers::normalizedLineBreaks(source);
    auto buffer = std::make_unique<CodeTextBuffer>(source);
    // Neither change to the source may reach the buffer, which must still answer the text as it
    // was built.
    source.replace(0, 3, QStringLiteral("XYZ"));
    source[source.size() / 2] = u'#';
    QCOMPARE(buffer->text(), expected);
    const qsizetype middle = expected.size() / 2;
    // `piece` and `whole` are answers taken before the source and the buffer go, and they must
    // outlive both.
    const QString piece = buffer->mid(middle, 40);
    const QString whole = buffer->text();
    source = QString();
    // The edit comes after the source is dropped, so the buffer must still hold every part it
    // reads.
    buffer->replace(middle, 1, QStringLiteral("!"));
    QString edited = expected;
    edited.replace(middle, 1, QStringLiteral("!"));
    QCOMPARE(buffer->text(), edited);
    QCOMPARE(buffer->mid(0, expected.size()), edited);
    buffer.reset();
    QCOMPARE(piece, expected.mid(middle, 40));
    QCOMPARE(whole, expected);
}

void CodeTextBufferTest::narrowedLater_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("editedBetween");
    QTest::addColumn<bool>("latin1After");
    // Lines holding é are within Latin-1, so narrowing them gives byte blocks.
    const QString lines = QStringLiteral("  \"caf\u00E9\": [1, 2],\n").repeated(3000);
    const QString longLine = QStringLiteral("{\"k\":1},").repeated(2000);
    QTest::newRow("Latin-1 lines") << lines << false << true;
    QTest::newRow("one long line") << longLine << false << true;
    // The Latin-1 lines around the CJK line still narrow, so the buffer has Latin-1 blocks
    // afterwards.
    QTest::newRow("Latin-1 lines around a CJK line") << lines + QString::fromUtf16(u"\u4E2D\n") + lines << false << true;
    QTest::newRow("all CJK") << QString::fromUtf16(u"\u4E2D\u6587\n").repeated(5000) << false << false;
    // Edited rows do not read latin1After, because the edit makes apply refuse the job.
    QTest::newRow("edited before the copies are applied") << lines << true << false;
    QTest::newRow("long line edited before the copies are applied") << longLine << true << false;
}

// A buffer narrowed later reads its source in place until its Latin-1 copies are applied, and
// answers the same text before and after, holding no more than a buffer narrowed at once; an
// edit in between leaves it as it was, for a later run to narrow. What a buffer holds is read
// from the heap, each built from a copy of the text of its own that it alone keeps.
void CodeTextBufferTest::narrowedLater()
{
    QFETCH(QString, text);
    QFETCH(bool, editedBetween);
    QFETCH(bool, latin1After);
    // The model takes the same one-unit edit the buffer gets between making the job and applying
    // it.
    QString model = text;
    if (editedBetween)
        model.replace(5, 1, QStringLiteral("x"));
    qint64 atOnceHeld = 0;
    {
        const qint64 before = heapBytesInUse();
        std::optional<CodeTextBuffer> atOnce;
        atOnce.emplace(QString(text.constData(), text.size()));
        // Only the difference measured inside the block is kept. The buffer and its copy go at the
        // block's end, before the second measure starts.
        atOnceHeld = heapBytesInUse() - before;
    }
    const qint64 start = heapBytesInUse();
    CodeTextBuffer buffer = CodeTextBuffer::narrowedLater(QString(text.constData(), text.size()));
    QVERIFY(!buffer.hasLatin1Blocks());
    {
        // The job is taken before the edit, so an edit in between makes it stale.
        CodeTextBuffer::Narrowing job = buffer.narrowing();
        if (editedBetween)
            buffer.replace(5, 1, QStringLiteral("x"));
        // run may happen away from the buffer. Only apply touches it again.
        job.run();
        // apply answers whether the copies were taken in, and it must refuse after an edit.
        QCOMPARE(buffer.apply(std::move(job)), !editedBetween);
    }
    if (!editedBetween) {
        QCOMPARE(buffer.hasLatin1Blocks(), latin1After);
        // Copies made later take no more room than those made at once (which, with Latin-1
        // blocks, let go of the source too). The heap counts the bookkeeping as well, which the
        // two ways leave a little different: within 2%.
        const qint64 held = heapBytesInUse() - start;
        // The allowance is atOnceHeld plus 2%, for example 102000 bytes against 100000.
        if (latin1After)
            QVERIFY2(held <= atOnceHeld + atOnceHeld / 50,
                     qPrintable(QStringLiteral("%1 bytes, at once %2").arg(held).arg(atOnceHeld)));
    } else {
        // A later run makes the copies the edit kept out, and the text read in place goes: the
        // buffer comes to hold about a byte a unit, where the source alone took two.
        QObject owner;
        // The owner given to narrowLater lives through the wait below.
        buffer.narrowLater(&owner);
        // QTRY polls, processing events, for up to 20 seconds until the heap falls under 1.5 bytes
        // a unit.
        QTRY_VERIFY2_WITH_TIMEOUT(heapBytesInUse() - start < 3 * text.size() / 2,
                                  qPrintable(QStringLiteral("%1 bytes for %2 units")
                                                 .arg(heapBytesInUse() - start)
                                                 .arg(text.size())),
                                  20000);
    }
    CodeTextModel::check(buffer, model);
    if (QTest::currentTestFailed())
        return;
    // An edit after narrowing puts ÿ and an LF in the middle, so narrowed blocks must take a
    // Latin-1 unit and a new line.
    buffer.replace(model.size() / 2, 3, QStringLiteral("\u00FF\n"));
    model.replace(model.size() / 2, 3, QStringLiteral("\u00FF\n"));
    CodeTextModel::check(buffer, model);
}

// A large paste over the whole text is read in place: the pasted string's later changes don't
// reach it, a narrowing begun before it is refused, and one begun after it applies.
void CodeTextBufferTest::pasteOverEverything()
{
    const QString before = QStringLiteral("  \"caf\u00E9\": [1, 2],\n").repeated(3000);
    CodeTextBuffer buffer = CodeTextBuffer::narrowedLater(before);
    CodeTextBuffer::Narrowing stale = buffer.narrowing();
    // Each repeat is 14 units, so 80000 of them make 1120000 units, above the 1 << 20 the next
    // check asks for.
    QString pasted = QStringLiteral("{\"k\": \"\u00E9t\u00E9\"},\n").repeated(80000);
    QVERIFY(pasted.size() >= (1 << 20));
    QString model = pasted;
    // replace answers the number of units inserted, here the whole paste, which has no CR.
    QCOMPARE(buffer.replace(0, buffer.length(), pasted), pasted.size());
    pasted[3] = u'#';
    stale.run();
    // Running a stale job is allowed. Only apply refuses it, and the buffer keeps the pasted text.
    QVERIFY(!buffer.apply(std::move(stale)));
    CodeTextModel::check(buffer, model);
    CodeTextBuffer::Narrowing fresh = buffer.narrowing();
    fresh.run();
    QVERIFY(buffer.apply(std::move(fresh)));
    // The pasted text is within Latin-1, so the fresh job gives byte blocks.
    QVERIFY(buffer.hasLatin1Blocks());
    pasted = QString();
    // A CJK unit and an LF inserted into narrowed blocks must edit like any other text.
    buffer.replace(model.size() / 2, 3, QStringLiteral("\u4E2D\n"));
    model.replace(model.size() / 2, 3, QStringLiteral("\u4E2D\n"));
    CodeTextModel::check(buffer, model);
}

void CodeTextBufferTest::preparedReplacement_data()
{
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<int>("longLine");
    QTest::addColumn<bool>("latin1");
    // `readInPlace` builds both buffers with narrowedLater instead of the plain constructor.
    QTest::addColumn<bool>("readInPlace");
    QTest::newRow("short lines") << 11u << 0 << false << false;
    QTest::newRow("short Latin-1 lines, read in place") << 12u << 0 << true << true;
    QTest::newRow("a long line among short ones") << 13u << 9000 << false << false;
    QTest::newRow("a long Latin-1 line, read in place") << 14u << 9000 << true << true;
}

// A replacement made off the GUI thread against its plain twin, `replace`, at every position and
// length around the blocks' edges and the long line's ends, with texts that end or do not end
// with a line feed, hold CR, split surrogate pairs, or are long lines themselves.
void CodeTextBufferTest::preparedReplacement()
{
    QFETCH(quint32, seed);
    QFETCH(int, longLine);
    QFETCH(bool, latin1);
    QFETCH(bool, readInPlace);
    QRandomGenerator rng(seed);
    QString base;
    // Random lines are added until the text holds at least 20000 units.
    while (base.size() < 20000)
        base += randomPiece(rng, 40, latin1) + QLatin1Char('\n');
    if (longLine > 0)
        base.insert(base.indexOf(QLatin1Char('\n'), 5000) + 1, QString(longLine, QLatin1Char('q')));
    base = TextHelpers::normalizedLineBreaks(base);
    // The inserts are: nothing, one unit, a break, CR LF with a lone CR, the halves of surrogate
    // pairs at both ends of a break, a line one unit over CodeTextBuffer::longLine, and a long
    // random piece that ends with CR.
    const QString inserts[] = {QString(), QStringLiteral("x"), QStringLiteral("\n"), QStringLiteral("ab\r\ncd\r"),
                               QString(QChar(0xDC00)) + QString::fromUtf16(u"\n\u4E2D") + QChar(0xD83D), QString(CodeTextBuffer::longLine + 1, QLatin1Char('w')),
                               randomPiece(rng, 3000, latin1) + QStringLiteral("\r")};
    std::vector<qsizetype> positions;
    // Positions lie within 12 of each edge: the start, 8192, 16384, the end, and both ends of the
    // q line. indexOf gives -1 when there is no q, and `edge >= 0` drops those edges.
    for (qsizetype edge : {qsizetype(0), qsizetype(8192), qsizetype(16384), base.size(), base.indexOf(QLatin1Char('q')),
                           base.lastIndexOf(QLatin1Char('q'))})
        for (qsizetype p = edge - 12; p <= edge + 12; ++p)
            if (edge >= 0 && p >= 0 && p <= base.size())
                positions.push_back(p);
    int made = 0;
    for (const qsizetype position : positions) {
        // The last length takes everything from the position on: from 0, the whole text.
        for (const qsizetype length : {qsizetype(0), qsizetype(1), qsizetype(2), qsizetype(41), qsizetype(9000), base.size()}) {
            const qsizetype removed = std::min(length, base.size() - position);
            // Each case takes the next insert in turn, so every insert meets many positions and
            // lengths.
            const QString& inserted = inserts[size_t(made) % std::size(inserts)];
            ++made;
            QString model = base;
            model.replace(position, removed, TextHelpers::normalizedLineBreaks(inserted));
            // `twin` takes the plain replace and `fast` the prepared one, and both start from the
            // same base.
            CodeTextBuffer twin = readInPlace ? CodeTextBuffer::narrowedLater(base) : CodeTextBuffer(base);
            CodeTextBuffer fast = readInPlace ? CodeTextBuffer::narrowedLater(base) : CodeTextBuffer(base);
            twin.replace(position, removed, inserted);
            // The order the job needs: prepareReplace on the buffer, run, then apply on the same
            // buffer.
            CodeTextBuffer::Replacement job = fast.prepareReplace(position, removed, inserted);
            job.run();
            // apply answers the units inserted after normalising: "ab\r\ncd\r" becomes "ab\ncd\n",
            // so 6.
            QCOMPARE(fast.apply(job), TextHelpers::normalizedLineBreaks(inserted).size());
            // The job keeps the text it removed, taken from the base before the edit.
            QCOMPARE(job.removed(), base.mid(position, removed));
            // Later edits of the blocks it made still fit.
            for (CodeTextBuffer* b : {&twin, &fast})
                b->replace(position / 2, 1, QStringLiteral("\n\u00E9"));
            model.replace(position / 2, 1, QStringLiteral("\n\u00E9"));
            QCOMPARE(fast.text(), model);
            QCOMPARE(fast.lineCount(), twin.lineCount());
            QCOMPARE(fast.maxLineColumns(), twin.maxLineColumns());
            for (qsizetype line = 0; line < twin.lineCount(); ++line) {
                QCOMPARE(fast.lineStart(line), twin.lineStart(line));
                QCOMPARE(fast.lineColumns(line), twin.lineColumns(line));
            }
            // Every 61st case also runs the full model check. Line starts and columns are compared
            // in every case.
            if (made % 61 == 0)
                CodeTextModel::check(fast, model);
            if (QTest::currentTestFailed())
                QFAIL(qPrintable(QStringLiteral("replacing %1+%2").arg(position).arg(removed)));
        }
    }
    // A replacement prepared before another edit is refused, and changes nothing.
    CodeTextBuffer buffer(base);
    CodeTextBuffer::Replacement stale = buffer.prepareReplace(0, 0, QStringLiteral("x"));
    buffer.replace(0, 0, QStringLiteral("y"));
    stale.run();
    // -1 is apply's answer for a refused replacement, and the text keeps only the "y" edit.
    QCOMPARE(buffer.apply(stale), -1);
    QCOMPARE(buffer.text(), QLatin1Char('y') + base);
}

void CodeTextBufferTest::linesLongerThan_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qsizetype>("units");
    QTest::addColumn<qsizetype>("from");
    QTest::addColumn<qsizetype>("to");
    // Each short line is 15 units with its LF, far under the limit.
    const QString shortLines = QStringLiteral("  \"k\": [1, 2],\n").repeated(2000);
    const QString mid = QString(3000, u'm') + u'\n'; // longer than the limit, shorter than a block
    const QString huge = QStringLiteral("{\"k\":1},").repeated(3000) + u'\n'; // a block of its own
    // `mixed` ends with 2100 e's and no LF, so its last line is past the limit.
    const QString mixed = shortLines + mid + shortLines + huge + shortLines + QString(2100, u'e');
    QTest::newRow("short lines only") << shortLines << qsizetype(2048) << qsizetype(0) << qsizetype(shortLines.size());
    QTest::newRow("long lines among short ones") << mixed << qsizetype(2048) << qsizetype(0) << qsizetype(mixed.size());
    QTest::newRow("a span after the first") << mixed << qsizetype(2048) << qsizetype(shortLines.size() + mid.size())
                                            << qsizetype(mixed.size());
    QTest::newRow("a span cutting the last") << mixed << qsizetype(2048) << qsizetype(0) << qsizetype(mixed.size() - 100);
    QTest::newRow("a span cutting it below the limit") << mixed << qsizetype(2048) << qsizetype(0)
                                                       << qsizetype(mixed.size() - 2100 + 2000);
    // A length counts the LF. 2047 units plus the LF make 2048, which is not over the limit. 2048
    // units make 2049, which is.
    QTest::newRow("lines of exactly the limit") << (QString(2047, u'x') + u'\n').repeated(5) << qsizetype(2048)
                                                << qsizetype(0) << qsizetype(5 * 2048);
    QTest::newRow("one unit past it") << (QString(2048, u'x') + u'\n').repeated(5) << qsizetype(2048) << qsizetype(0)
                                      << qsizetype(5 * 2049);
}

// The buffer's long lines are those a walk through the text finds.
void CodeTextBufferTest::linesLongerThan()
{
    QFETCH(QString, text);
    QFETCH(qsizetype, units);
    QFETCH(qsizetype, from);
    QFETCH(qsizetype, to);
    std::vector<std::pair<qsizetype, qsizetype>> expected;
    for (qsizetype start = 0; start < text.size();) {
        const qsizetype lf = text.indexOf(u'\n', start);
        const qsizetype next = lf < 0 ? text.size() : lf + 1;
        // A line's length includes its LF and is cut short at `to`.
        const qsizetype end = std::min(to, next);
        // Only lines that start inside [from, to) are expected, each as a start and a length.
        if (start >= from && start < to && end - start > units)
            expected.emplace_back(start, end - start);
        start = next;
    }
    const CodeTextBuffer buffer(text);
    QCOMPARE(buffer.linesLongerThan(units, from, to), expected);
}

void CodeTextBufferTest::fewLinesInOtherScripts_data()
{
    QTest::addColumn<bool>("narrowLater");
    QTest::newRow("narrowed at once") << false;
    QTest::newRow("narrowed later") << true;
}

// A text of Latin-1 lines with a line in another script now and then (tweets among their
// metadata) is held mostly as Latin-1, and reads and edits as any other.
void CodeTextBufferTest::fewLinesInOtherScripts()
{
    QFETCH(bool, narrowLater);
    // Each Latin-1 line is 19 units and each line of the other script 25, so 400 groups make
    // 466000 units.
    const QString latin1 = QStringLiteral("    \"caf\u00E9\": 12345,\n").repeated(60);
    const QString other = QString::fromUtf16(u"    \"text\": \"\u6771\u4EAC\u3067\u4F1A\u3044\u307E\u3057\u3087\u3046\",\n");
    // Measuring from before the source exists counts whatever the buffer still keeps of it once
    // the source is cleared.
    const qint64 start = heapBytesInUse();
    QString source = (latin1 + other).repeated(400);
    CodeTextBuffer buffer = narrowLater ? CodeTextBuffer::narrowedLater(source) : CodeTextBuffer(source);
    if (narrowLater) {
        // Applied straight after it is made, the job is never stale, so apply must accept it.
        CodeTextBuffer::Narrowing job = buffer.narrowing();
        job.run();
        QVERIFY(buffer.apply(std::move(job)));
    }
    source = QString();
    // What the buffer holds, the text it was built from being gone. All of it as UTF-16 would
    // take two bytes a unit, and its tables more.
    const qint64 held = heapBytesInUse() - start;
    // The model is built after the measure, so it takes no part in it.
    QString text = (latin1 + other).repeated(400);
    // The bound is 1.7 bytes a unit, 792200 bytes. The text alone as UTF-16 takes 932000.
    QVERIFY2(held < text.size() * 17 / 10, qPrintable(QStringLiteral("%1 bytes for %2 units").arg(held).arg(text.size())));
    CodeTextModel::check(buffer, text);
    if (QTest::currentTestFailed())
        return;
    // Across the end of a Latin-1 run, into the line after it.
    const qsizetype at = latin1.size() - 3;
    // Ten units from three before the end of the first Latin-1 run reach into the first line of
    // the other script, which starts at 1140.
    buffer.replace(at, 10, QString::fromUtf16(u"\u00E9\n\u4E2D"));
    text.replace(at, 10, QString::fromUtf16(u"\u00E9\n\u4E2D"));
    CodeTextModel::check(buffer, text);
}


void CodeTextBufferTest::fromUtf8_data()
{
    QTest::addColumn<QString>("text");
    const QString ascii = QStringLiteral("  \"key\": [1, 2, \"v\"],\n");
    QTest::newRow("empty") << QString();
    QTest::newRow("one line") << QStringLiteral("[1]");
    QTest::newRow("ending with a line feed") << QStringLiteral("[1,\n2]\n");
    QTest::newRow("ASCII lines over many blocks") << ascii.repeated(3000);
    QTest::newRow("tabs") << QStringLiteral("{\n\t\"a\": 1\n}\n").repeated(2000);
    // 600 repeats of 8 units make a 4800-unit line.
    QTest::newRow("a line over 4096 units") << QStringLiteral("{\"k\":1},").repeated(600) + u'\n' + ascii;
    // 2500 repeats of 8 units make 20000 units at the end, with no LF after them.
    QTest::newRow("a line over 16384 units, last") << ascii + QStringLiteral("{\"k\":1},").repeated(2500);
    QTest::newRow("a long line ending the text with a line feed") << QStringLiteral("[1,2],").repeated(1000) + u'\n';
    QTest::newRow("blocks beyond ASCII among ASCII ones")
        << ascii.repeated(1500) + QString::fromUtf16(u"\"caf\u00E9 \u4E2D\U0001F600\",\n").repeated(700) + ascii.repeated(1500);
    QString sparse;
    // Every 90th line, starting with the 46th, goes beyond ASCII.
    for (int i = 0; i < 3000; ++i)
        sparse += i % 90 == 45 ? QString::fromUtf16(u"  \"\u00E9t\u00E9 \u4E2D\",\n") : ascii;
    QTest::newRow("a line beyond ASCII now and then, ending with a line feed") << sparse;
    QTest::newRow("a line beyond ASCII now and then, ending without") << sparse + QStringLiteral("]");
    // A U+FEFF in the middle of the text is text like any other, so the model keeps it.
    QTest::newRow("a line beginning with U+FEFF after a block of ASCII")
        << ascii.repeated(400) + QString::fromUtf16(u"\uFEFF\u00E9\n") + ascii;
    QTest::newRow("a long line beyond ASCII") << QString::fromUtf16(u"\u4E2D\U0001F600,").repeated(3000) + u'\n';
    QTest::newRow("CR LF and lone CR") << QStringLiteral("a\r\nb\rc\n").repeated(100);
    QTest::newRow("ill-formed bytes read as replaced") << QString(QChar(0xFFFD)) + QStringLiteral("x\n");
}

// A buffer read from UTF-8 answers as one built from the same text, holds an ASCII text once,
// and its edits never write the bytes it reads in place.
void CodeTextBufferTest::fromUtf8()
{
    QFETCH(QString, text);
    const QByteArray utf8 = text.toUtf8();
    // Built from a pointer and a size, `original` is a deep copy, so the bytes can be compared
    // after the edits.
    const QByteArray original(utf8.constData(), utf8.size());
    CodeTextBuffer buffer = CodeTextBuffer::fromUtf8(utf8);
    QString model = TextHelpers::normalizedLineBreaks(text);
    CodeTextModel::check(buffer, model);
    if (QTest::currentTestFailed())
        return;
    const bool ascii = std::all_of(utf8.begin(), utf8.end(), [](char c) { return c > 0 && c != '\r'; });
    if (ascii && utf8.size() > 100000) {
        // What a buffer read from its own copy holds once that copy is let go: the bytes it reads
        // in place, and little more.
        const qint64 start = heapBytesInUse();
        std::optional<CodeTextBuffer> alone;
        alone.emplace(CodeTextBuffer::fromUtf8(QByteArray(utf8.constData(), utf8.size())));
        const qint64 held = heapBytesInUse() - start;
        QVERIFY2(held < utf8.size() * 11 / 10, qPrintable(QStringLiteral("%1 bytes for %2").arg(held).arg(utf8.size())));
    }
    CodeTextSnapshot held = buffer.snapshot();
    QRandomGenerator rng(7);
    for (int step = 0; step < 40; ++step) {
        const qsizetype pos = rng.bounded(model.size() + 1);
        const qsizetype len = rng.bounded(std::min<qsizetype>(model.size() - pos, 20) + 1);
        // Even steps insert Latin-1 pieces, and odd steps may bring emoji and CJK.
        const QString piece = randomPiece(rng, 8, step % 2 == 0);
        buffer.replace(pos, len, piece);
        model.replace(pos, len, TextHelpers::normalizedLineBreaks(piece));
        CodeTextModel::check(buffer, model);
        if (QTest::currentTestFailed())
            QFAIL(qPrintable(QStringLiteral("after step %1").arg(step)));
    }
    // The bytes the buffer was read from are the same after all the edits.
    QCOMPARE(utf8, original);
    const QString before = held.text();
    // Replacing the buffer with an empty one must not change what the earlier snapshot reads.
    buffer = CodeTextBuffer();
    QCOMPARE(held.text(), before);
}

void CodeTextBufferTest::unitScans_data()
{
    // Each row plants one unit of a different kind: printable, blank, line break, control, Latin-1
    // beyond ASCII, beyond Latin-1, or a surrogate half.
    QTest::addColumn<char16_t>("planted");
    QTest::newRow("printable") << char16_t(u'b');
    QTest::newRow("space") << char16_t(u' ');
    QTest::newRow("tilde") << char16_t(u'~');
    QTest::newRow("line feed") << char16_t(u'\n');
    QTest::newRow("carriage return") << char16_t(u'\r');
    QTest::newRow("tab") << char16_t(u'\t');
    QTest::newRow("unit separator") << char16_t(0x1F);
    QTest::newRow("delete") << char16_t(0x7F);
    QTest::newRow("e acute") << char16_t(0xE9);
    QTest::newRow("y diaeresis") << char16_t(0xFF);
    QTest::newRow("beyond Latin-1") << char16_t(0x100);
    QTest::newRow("high surrogate") << char16_t(0xD83D);
}

// The vector scans against their plain twins, one unit planted at every position of every length
// around their steps (8, 16 and 64 units).
void CodeTextBufferTest::unitScans()
{
    QFETCH(char16_t, planted);
    for (qsizetype n = 0; n <= 200; ++n) {
        // For n = 0 one pass runs with nothing planted, so the empty input is covered once.
        for (qsizetype at = 0; at < std::max<qsizetype>(n, 1); ++at) {
            std::u16string units(size_t(n), u'a');
            if (n > 0)
                units[size_t(at)] = planted;
            const char16_t* p = units.data();
            // The vector scan and the plain scan must agree field by field, and allLatin1 must
            // agree with the plain scan's latin1 field.
            const CodeTextUnitScan::Kinds fast = CodeTextUnitScan::kinds(p, n);
            const CodeTextUnitScan::Kinds plain = CodeTextUnitScan::kindsPlain(p, n);
            QCOMPARE(fast.latin1, plain.latin1);
            QCOMPARE(fast.plain, plain.plain);
            QCOMPARE(CodeTextUnitScan::allLatin1(p, n), plain.latin1);
            CodeTextLineFeeds feeds(p, n);
            // `lf` is the index of the only LF, or n when there is none.
            const auto lf = qsizetype(std::find(units.begin(), units.end(), u'\n') - units.begin());
            // next(from) answers the first LF at or after `from`, or the length when there is
            // none.
            QCOMPARE(feeds.next(0), lf);
            // With no LF, sawCarriageReturn says whether a CR was met, and only the planted unit
            // can be one.
            if (lf == n)
                QCOMPARE(feeds.sawCarriageReturn(), n > 0 && planted == u'\r');
            else
                QCOMPARE(feeds.next(lf + 1), n);
        }
    }
}

QUORRIX_TEST_MAIN(CodeTextBufferTest)
#include "CodeTextBufferTest.moc"
