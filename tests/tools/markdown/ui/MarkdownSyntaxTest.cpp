/*
 * Tests the Markdown highlighting at three levels: masking of code spans, the single-line
 * patterns, and the styles a highlighter keeps for a buffer and hands to a view as runs. Helpers
 * turn both the packed per-unit styles and the drawn runs into one letter per UTF-16 unit, so each
 * check is a string comparison. Tests of the highlighter call styleLines for a range before asking
 * for runs. After each buffer.replace they call applyEdit with the edit's position, inserted
 * length and change in length. The last test checks that this incremental path ends up where
 * styling each line from scratch does.
 */
#include "support/QuorrixTestMain.h"
#include "tools/markdown/MarkdownSyntaxPatterns.h"
#include "tools/markdown/ui/MarkdownSyntaxHighlighter.h"

#include "kit/CodeTextBuffer.h"

#include <QRandomGenerator>
#include <QtTest/QtTest>

using namespace MarkdownSyntaxPatterns;
using Colour = MarkdownSyntaxHighlighter::Colour;
using Font = MarkdownSyntaxHighlighter::Font;

// One letter per unit: . plain, s secondary, t tertiary, a accent, L link; in a heading's font
// capitals, and # for plain.
static QChar letter(Colour colour, bool heading)
{
    // Link has no capital form, so a link unit reads L inside or outside a heading; the trailing ?
    // answers a colour value that none of the cases names.
    switch (colour) {
    case Colour::label: return heading ? u'#' : u'.';
    case Colour::secondary: return heading ? u'S' : u's';
    case Colour::tertiary: return heading ? u'T' : u't';
    case Colour::accent: return heading ? u'A' : u'a';
    case Colour::link: return u'L';
    }
    return u'?';
}

// The styles of a line as the highlighter works them out.
static QString sketch(const QByteArray& packed)
{
    QString out;
    // Each byte holds colour times three plus font, so byte 7 reads as Colour(2) with Font(1);
    // only the heading font gives a capital, and every other font gives lower case.
    for (const char b : packed)
        out += letter(Colour(uchar(b) / 3), Font(uchar(b) % 3) == Font::heading);
    return out;
}

// What a view draws over [from, to) from the runs the highlighter gives it: the colour each
// unit is drawn in (none for plain text) and whether in the heading's bold; ? for a colour
// that is none of the styles'.
static QString drawn(const MarkdownSyntaxHighlighter& highlighter, const CodeTextBuffer& buffer, qsizetype from,
                     qsizetype to)
{
    // Units no run covers stay '.', the same letter a run without foreground or bold gets, so
    // plain text reads alike whether it has no run or a colourless one.
    QString out(to - from, u'.');
    QList<CodeTextRun> runs;
    highlighter.runs(buffer, from, to, runs);
    for (const CodeTextRun& run : std::as_const(runs)) {
        // Colours are compared with highlighter.colour at call time, so after setDark a run must
        // match the dark palette to get its letter.
        QChar shown = run.foreground.isValid() ? u'?' : letter(Colour::label, run.bold);
        for (const Colour colour : {Colour::secondary, Colour::tertiary, Colour::accent, Colour::link}) {
            if (run.foreground.isValid() && run.foreground == highlighter.colour(colour))
                shown = letter(colour, run.bold);
        }
        // A run may start before from or end past to; only the overlap is written, so a run [2,7)
        // asked for over [5,20) fills out[0] and out[1].
        for (qsizetype i = std::max(from, run.from); i < std::min(to, run.to); ++i)
            out[i - from] = shown;
    }
    return out;
}

static QString drawnLine(const MarkdownSyntaxHighlighter& highlighter, const CodeTextBuffer& buffer, qsizetype line)
{
    // lineEnd is the position of the line's line feed, so the result leaves that out and has
    // lineLength units.
    return drawn(highlighter, buffer, buffer.lineStart(line), buffer.lineEnd(line));
}

class MarkdownSyntaxTest : public QObject {
    Q_OBJECT
private slots:
    // Inside a matched span asterisks and underscores become backticks and letters stay; text
    // outside spans, unmatched runs and anything across a line feed is kept as is.
    void masking_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("one-backtick span") << "`a*b*c`" << "`a`b`c`";
        QTest::newRow("underscores too") << "x `a_b` y_" << "x `a`b` y_";
        QTest::newRow("two-backtick span") << "``a*b``" << "``a`b``";
        // A two-backtick opener closes only on a run of two, so the lone closing backtick leaves
        // the text unchanged.
        QTest::newRow("run lengths differ") << "``a*b`" << "``a*b`";
        QTest::newRow("escaped opener, no later opener") << "\\`a*b`" << "\\`a*b`";
        // The backslash does not stop the closing backtick; it sits inside the span and is kept.
        QTest::newRow("escaped closer still closes") << "`a*b\\`" << "`a`b\\`";
        QTest::newRow("spans never cross a line feed") << "x `*\n`" << "x `*\n`";
        // The unmatched double run is passed over, and the single-backtick span after it is still
        // masked.
        QTest::newRow("text after an unmatched run") << "`` x `a*b`" << "`` x `a`b`";
        QTest::newRow("empty") << "" << "";
    }
    void masking()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        const QString masked = maskingCodeSpans(text);
        QCOMPARE(masked, expected);
        // Keeping the length lets a position found in the masked text index the same unit of the
        // original.
        QCOMPARE(masked.size(), text.size());
    }

    void maskingReturnsInputWhenNothingChanges()
    {
        const QString plain = QStringLiteral("a*b*c");
        // Comparing constData checks that the very same shared buffer comes back, not just equal
        // text, both with no span at all and with only an unmatched run.
        QCOMPARE(maskingCodeSpans(plain).constData(), plain.constData());
        const QString literal = QStringLiteral("``a*b`");
        QCOMPARE(maskingCodeSpans(literal).constData(), literal.constData());
    }

    void patterns_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("matches");
        // Emphasis needs a non-blank just inside each delimiter and no word character just
        // outside, the accented letter counting as one; doubled delimiters belong to strong
        // instead.
        QTest::newRow("emphasis star") << "emphasisAsterisk" << "*word*" << true;
        QTest::newRow("emphasis star inside word") << "emphasisAsterisk" << "a*word*b" << false;
        QTest::newRow("emphasis star blank inside") << "emphasisAsterisk" << "* word*" << false;
        QTest::newRow("emphasis star blank before close") << "emphasisAsterisk" << "*word *" << false;
        QTest::newRow("emphasis underscore") << "emphasisUnderscore" << "_word_" << true;
        QTest::newRow("double underscores") << "emphasisUnderscore" << "__word__" << false;
        QTest::newRow("strong") << "strong" << "**bold**" << true;
        QTest::newRow("strong inner stars not emphasis") << "emphasisAsterisk" << "**bold**" << false;
        QTest::newRow("heading") << "heading" << "## Title" << true;
        QTest::newRow("hash then letter") << "heading" << "#Title" << false;
        // More than six hashes is no heading.
        QTest::newRow("seven hashes") << "heading" << "####### x" << false;
        QTest::newRow("heading never takes the next line") << "heading" << "#\nTitle" << false;
        QTest::newRow("lone hash and blanks then a line") << "heading" << "#  \nTitle" << true;
        QTest::newRow("list indented hyphen") << "listMarker" << "  - item" << true;
        QTest::newRow("list number stop") << "listMarker" << "12. item" << true;
        QTest::newRow("list number paren") << "listMarker" << "3) item" << true;
        // A marker with nothing after it still counts, while one followed straight by a letter
        // does not.
        QTest::newRow("list hyphen alone") << "listMarker" << "-" << true;
        QTest::newRow("hyphen then letter") << "listMarker" << "-item" << false;
        QTest::newRow("quote") << "blockquote" << "> q" << true;
        QTest::newRow("code") << "inlineCode" << "`x`" << true;
        QTest::newRow("unicode word before star") << "emphasisAsterisk" << "\u00e9*word*" << false;
    }
    void patterns()
    {
        QFETCH(QString, pattern);
        QFETCH(QString, text);
        QFETCH(bool, matches);
        // Maps each row's pattern name to the expression the namespace returns by reference, so
        // one data table serves every pattern.
        const QHash<QString, const QRegularExpression*> byName = {
            {"heading", &heading()},       {"blockquote", &blockquote()},
            {"listMarker", &listMarker()}, {"strong", &strong()},
            {"emphasisAsterisk", &emphasisAsterisk()}, {"emphasisUnderscore", &emphasisUnderscore()},
            {"inlineCode", &inlineCode()}};
        const QRegularExpressionMatch match = byName.value(pattern)->match(text);
        if (pattern == "heading" && matches && text.contains('\n')) {
            // The blanks after the lone "#" are a heading title of their own; the next line stays out.
            QVERIFY(match.hasMatch());
            // For "#  \nTitle" the line feed is at index 3, so a match ending there or before has
            // not taken Title.
            QVERIFY(match.capturedEnd(0) <= text.indexOf('\n'));
            return;
        }
        QCOMPARE(match.hasMatch(), matches);
    }

    void lineStyles_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("expected");
        // Hashes are secondary, the space after them plain and the title accent in the heading
        // font; delimiters are tertiary or secondary while the text between them stays plain.
        QTest::newRow("heading") << "## Title" << "ss.AAAAA";
        QTest::newRow("strong") << "**bold**" << "tt....tt";
        QTest::newRow("blank stars") << "a * b * c" << ".........";
        QTest::newRow("snake case") << "snake_case_name" << "...............";
        QTest::newRow("code span with stars") << "`a*b*c`" << "tLLLLLt";
        // The first star's partner lies inside the code span, which is masked first, so the star
        // stays plain.
        QTest::newRow("star before span stays plain") << "*a `b* c`" << "...tLLLLt";
        QTest::newRow("indented list") << "  - item" << "..s.....";
        // The number and its parenthesis are all secondary; only the space after them is plain.
        QTest::newRow("numbered list") << "12) item" << "sss.....";
        QTest::newRow("quote") << "> quote" << "tt.....";
        QTest::newRow("quote marker alone") << ">" << "t";
        QTest::newRow("emphasis") << "an _em_ word" << "...t..t.....";
        // The unpaired surrogate is one unit, and the emphasis around it still forms: four letters
        // for four units.
        QTest::newRow("lone surrogate is harmless") << QString("*a") + QChar(0xD800) + "*" << "t..t";
    }
    void lineStyles()
    {
        QFETCH(QString, line);
        QFETCH(QString, expected);
        // packedStyles works on one line's text alone, so its sketch is the reference the
        // buffer-based tests compare against.
        QCOMPARE(sketch(MarkdownSyntaxHighlighter::packedStyles(line)), expected);
    }

    void highlighterColoursTheText()
    {
        MarkdownSyntaxHighlighter highlighter;
        // Units 0 to 6 are "# Title", 7 a line feed, 8 to 12 "plain", 13 a line feed and 14 to 19
        // the code line.
        const CodeTextBuffer buffer(u"# Title\nplain\n`code`");
        // True here because none of these lines had been styled before.
        QVERIFY(highlighter.styleLines(buffer, 0, buffer.length()));
        QList<CodeTextRun> runs;
        highlighter.runs(buffer, 0, buffer.length(), runs);
        bool boldTitle = false;
        for (const CodeTextRun& run : runs) {
            // Every run must end by 7 or start at 14, so none touches the plain line.
            QVERIFY2(run.to <= 7 || run.from >= 14, "the plain line has no runs");
            if (run.from == 2 && run.to == 7)
                boldTitle = run.bold && run.foreground == highlighter.colour(Colour::accent);
        }
        QVERIFY(boldTitle);
        QCOMPARE(drawn(highlighter, buffer, 14, 20), QString("tLLLLt"));

        // Dark colours apply to what is there, at the next paint (a highlighter starts light).
        const QColor light = highlighter.colour(Colour::accent);
        highlighter.setDark(true);
        QVERIFY(highlighter.colour(Colour::accent) != light);
        runs.clear();
        highlighter.runs(buffer, 2, 7, runs);
        QVERIFY(!runs.isEmpty());
        QCOMPARE(runs.first().foreground, highlighter.colour(Colour::accent));
    }

    void onlyWhatIsAskedForIsStyled()
    {
        MarkdownSyntaxHighlighter highlighter;
        QString text;
        // Every line is "line **N** here", whose strong markers sketch as t.
        for (int i = 0; i < 2000; ++i)
            text += QStringLiteral("line **%1** here\n").arg(i);
        const CodeTextBuffer buffer(text);
        const qsizetype line100 = buffer.lineStart(100);
        QVERIFY(highlighter.styleLines(buffer, line100, line100 + 5));
        // Line 100 is drawn in its styles, its neighbours plain: nothing styled them.
        const auto styled = [&](qsizetype line) { return sketch(MarkdownSyntaxHighlighter::packedStyles(buffer.lineText(line))); };
        QCOMPARE(drawnLine(highlighter, buffer, 100), styled(100));
        QVERIFY(styled(100).contains(u't'));
        QCOMPARE(drawnLine(highlighter, buffer, 99), QString(buffer.lineLength(99), u'.'));
        QCOMPARE(drawnLine(highlighter, buffer, 101), QString(buffer.lineLength(101), u'.'));
        // Styled, the neighbours would show tertiary markers, so their plain drawing proves they
        // were skipped rather than empty of styles.
        QVERIFY(styled(99).contains(u't') && styled(101).contains(u't'));
        // Asking again styles nothing new.
        QVERIFY(!highlighter.styleLines(buffer, line100, line100 + 5));
    }

    void editRestylesOnlyTheEditedParagraph()
    {
        MarkdownSyntaxHighlighter highlighter;
        QString text;
        for (int i = 0; i < 200; ++i)
            text += QStringLiteral("line **%1** here\n").arg(i);
        CodeTextBuffer buffer(text);
        QVERIFY(highlighter.styleLines(buffer, 0, buffer.length()));
        const qsizetype at = buffer.lineStart(100);
        const auto drawnAt = [&](qsizetype position) { return drawn(highlighter, buffer, position, position + 1); };
        // Unit 5 of "line **100** here" is the first star of the strong marker.
        QCOMPARE(drawnAt(at + 5), QString("t"));
        buffer.replace(at, 0, u"# ");
        // Arguments are the edit's position, inserted length and change in length: two units in,
        // none out.
        highlighter.applyEdit(buffer, at, 2, 2);
        QVERIFY(buffer.lineText(100).startsWith("# line"));
        // The new hash is secondary and, past the space, "line" is now accent in the heading font.
        QCOMPARE(drawnAt(at), QString("s"));
        QCOMPARE(drawnAt(at + 2), QString("A"));
        // The neighbours keep their own styles, moved with the edit (no heading bleeds into them).
        const QString next = sketch(MarkdownSyntaxHighlighter::packedStyles(buffer.lineText(101)));
        QVERIFY(next.contains(u't'));
        QCOMPARE(drawnLine(highlighter, buffer, 101), next);
        QCOMPARE(drawnAt(at - 1 - 4 - 2), QString("t"));
        // Joining two lines restyles the joined one.
        const qsizetype lf = buffer.lineEnd(100);
        buffer.replace(lf, 1, u"");
        // Nothing inserted and one unit removed gives inserted length 0 and change -1.
        highlighter.applyEdit(buffer, lf, 0, -1);
        QCOMPARE(drawnAt(lf + 1), QString("A"));
    }

    void stylesAgreeWithTheWholeText_data()
    {
        QTest::addColumn<int>("seed");
        // A fixed seed makes each row build the same text and make the same edits every run.
        for (int seed = 1; seed <= 6; ++seed)
            QTest::newRow(qPrintable(QStringLiteral("seed %1").arg(seed))) << seed;
    }
    // Random edits against the plain model: styles of every line computed from scratch.
    void stylesAgreeWithTheWholeText()
    {
        QFETCH(int, seed);
        QRandomGenerator random{quint32(seed)};
        // Markup fragments and line feeds, so random text and edits keep making and breaking
        // headings, spans, lists and lines.
        const QStringList pieces = {"# ", "**", "*", "_", "`", "\n", "> ", "- ", "1. ", "word", " ", "x"};
        QString text;
        for (int i = 0; i < 200; ++i)
            text += pieces[random.bounded(int(pieces.size()))];
        CodeTextBuffer buffer(text);
        MarkdownSyntaxHighlighter highlighter;
        highlighter.styleLines(buffer, 0, buffer.length());
        for (int step = 0; step < 300; ++step) {
            // at may equal the length, so appending at the end is tried too.
            const qsizetype at = random.bounded(int(buffer.length() + 1));
            // Up to two units are removed, clamped so a removal never runs past the end.
            const qsizetype removed = std::min<qsizetype>(buffer.length() - at, random.bounded(3));
            // One edit in three inserts nothing; an inserted line feed splits a line.
            const QString inserted = random.bounded(3) == 0 ? QString() : pieces[random.bounded(int(pieces.size()))];
            buffer.replace(at, removed, inserted);
            // Each edit is reported right after replace, so the highlighter always sees a buffer
            // that already holds it.
            highlighter.applyEdit(buffer, at, inserted.size(), inserted.size() - removed);
        }
        // After the edits everything is styled once more, and then each line must draw exactly
        // what packedStyles gives for its text alone.
        highlighter.styleLines(buffer, 0, buffer.length());
        for (qsizetype line = 0; line < buffer.lineCount(); ++line) {
            const QString expected = sketch(MarkdownSyntaxHighlighter::packedStyles(buffer.lineText(line)));
            // On failure the message gives the line index, its text, what was drawn and what was
            // expected.
            QVERIFY2(drawnLine(highlighter, buffer, line) == expected,
                     qPrintable(QStringLiteral("line %1: %2 drawn %3, not %4")
                                    .arg(line)
                                    .arg(buffer.lineText(line), drawnLine(highlighter, buffer, line), expected)));
        }
    }
};

QUORRIX_TEST_MAIN(MarkdownSyntaxTest)
#include "MarkdownSyntaxTest.moc"
