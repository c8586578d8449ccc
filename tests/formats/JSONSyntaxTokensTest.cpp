/*
 * Tests JSONSyntaxTokens: the per-unit token kinds from tokens, patternTokens and scannedTokens,
 * the store of long-line tokens as edits shift it, the Coverage bookkeeping of which line ranges
 * to colour, and the IndexSet underneath it. scannedTokens is a fast scan that may decline a text,
 * and wherever it accepts one it must agree exactly with patternTokens. TextLines gives Coverage
 * line bounds over a plain QString, and kinds and ranges render the results as strings for
 * comparison.
 */
#include "support/QuorrixTestMain.h"
#include "formats/JSONSyntaxTokens.h"

#include <QRandomGenerator>

using namespace JSONSyntaxTokens;

namespace {
// One letter per unit: . plain, p punctuation, n number, w keyword, s string, k key.
QString kinds(const TokenArray& tokens)
{
    // A token's integer value indexes this string, so the letter order must follow the Token
    // enumerators.
    static const char letters[] = ".pnwsk";
    QString out;
    for (Token t : tokens)
        out += QChar(letters[int(t)]);
    return out;
}
QString ranges(const QList<TextRange>& list)
{
    QStringList parts;
    for (const TextRange& r : list)
        parts << QStringLiteral("%1+%2").arg(r.location).arg(r.length);
    return parts.join(u' ');
}

// The lines of a plain string, for the coverage (the highlighter gives it the view's buffer).
struct TextLines {
    const QString& text;

    qsizetype size() const { return text.size(); }
    QChar at(qsizetype position) const { return text.at(position); }
    // The line start is one past the last line feed before the position, or 0 when there is none.
    qsizetype lineStart(qsizetype position) const
    {
        if (position <= 0)
            return 0;
        const qsizetype lf = text.lastIndexOf(u'\n', position - 1);
        return lf < 0 ? 0 : lf + 1;
    }
    // A position just after a line feed (and past from) ends the line there; otherwise the line
    // ends after the next line feed, or at the text end. In "ab\ncd\n", lineEnd(0, 1) gives 3.
    qsizetype lineEnd(qsizetype from, qsizetype position) const
    {
        if (position > from && position <= text.size() && text.at(position - 1) == u'\n')
            return position;
        const qsizetype lf = text.indexOf(u'\n', position);
        return lf < 0 ? text.size() : lf + 1;
    }
    // Splits the span at line feeds, each piece keeping its line feed and the last one clipped at
    // the span end, and returns the pieces longer than longLineLimit.
    QList<TextRange> longLines(TextRange span) const
    {
        QList<TextRange> out;
        for (qsizetype start = span.location; start < span.end();) {
            const qsizetype lf = text.indexOf(u'\n', start);
            const qsizetype next = lf < 0 || lf >= span.end() ? span.end() : lf + 1;
            if (next - start > longLineLimit)
                out.append({start, next - start});
            start = next;
        }
        return out;
    }
};
} // namespace

class JSONSyntaxTokensTest : public QObject {
    Q_OBJECT
private slots:
    void kinds_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("scanned"); // the fast scan accepts it
        // The key includes its quotes, and the blank after the colon stays plain.
        QTest::newRow("member") << "{\"a\": 1}" << "pkkkp.np" << true;
        QTest::newRow("no keyword in truex") << "truex xtrue" << "..........." << true;
        QTest::newRow("keyword in brackets") << "[true]" << "pwwwwp" << true;
        QTest::newRow("lone minus") << "-" << "." << true;
        QTest::newRow("exponent") << "1e5" << "nnn" << true;
        // An exponent with no digits spoils the fraction, so only the 1 stays a number.
        QTest::newRow("fraction given back") << "1.5e" << "n..." << true;
        QTest::newRow("integer given back") << "123abc" << "nn...." << true;
        QTest::newRow("exponent digit given back") << "1e55x" << "nnn.." << true;
        QTest::newRow("no number") << "1e5x" << "...." << true;
        QTest::newRow("number after a quote") << "\"a\"12" << "sss.n" << true;
        QTest::newRow("key with blanks and tab") << "{\"k\" \t: 1}" << "pkkk..p.np" << true;
        // A line feed before the colon leaves a plain string, while blanks and a tab still make a
        // key.
        QTest::newRow("line feed before colon") << "{\"k\"\n: 1}" << "psss.p.np" << true;
        QTest::newRow("string beats its content") << "[\"1,true\"]" << "pssssssssp" << true;
        // The fast scan declines these rows, but tokens and patternTokens must still give the
        // expected kinds.
        QTest::newRow("backslash outside strings") << "\\ 1" << "..n" << false;
        QTest::newRow("control unit outside") << QString("1") + QChar(1) + "2" << "n.n" << false;
        QTest::newRow("non-ASCII outside") << QString::fromUtf8("\xC3\xA9 null") << "..wwww" << false;
        // The unclosed quote and its letters stay plain, while the comma, the 1 and the bracket
        // still get their kinds.
        QTest::newRow("unterminated string runs on") << "[\"ab, 1\n]" << "p...p.n.p" << false;
        // A closed string may span line feeds.
        QTest::newRow("string across line feeds") << "\"a\nb\" 1" << "sssss.n" << true;
        QTest::newRow("escaped quote") << "\"a\\\"b\":1" << "kkkkkkpn" << true;
        QTest::newRow("backslash before non-ASCII") << QString::fromUtf8("\"\\\xC3\xA9\" 1") << "ssss.n" << false;
        QTest::newRow("lone surrogate in a string") << QString("[\"") + QChar(0xD800) + "\"]" << "psssp" << true;
        QTest::newRow("empty") << "" << "" << true;
    }
    void kinds()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QFETCH(bool, scanned);
        // All three tokenizers must give the expected kinds, and the fast scan must accept a text
        // exactly when the row says it does.
        QCOMPARE(::kinds(tokens(text)), expected);
        QCOMPARE(::kinds(patternTokens(text)), expected);
        const auto fast = scannedTokens(text);
        QCOMPARE(fast.has_value(), scanned);
        if (fast)
            QCOMPARE(::kinds(*fast), expected);
    }

    void rangeIsRespected()
    {
        const QString text = QStringLiteral("xx{\"a\":true}yy");
        // Only the range {2, 10} is tokenized, so the result has ten letters and the outer x and y
        // are skipped.
        QCOMPARE(::kinds(tokens(text, {2, 10})), QStringLiteral("pkkkpwwwwp"));
    }

    // Wherever the scanner accepts a text, it must give exactly what the patterns give.
    void scannerAgreesWithPatterns_data()
    {
        QTest::addColumn<QString>("alphabet");
        QTest::newRow("json") << QStringLiteral("{}[],:\"\" \n\t01239-+.eEtruefalsn\\ax_");
        QTest::newRow("numbers") << QStringLiteral("0123456789-+.eEx_\" ,");
        QTest::newRow("strings and keys") << QStringLiteral("\"\"\"\\:: \t\nab\r,{}");
        QTest::newRow("words") << QStringLiteral("truefalsnul_1 [],\"");
    }
    void scannerAgreesWithPatterns()
    {
        QFETCH(QString, alphabet);
        // A fixed seed draws texts of 1 to 39 units, and one text in eight gets an é inserted at a
        // random place.
        QRandomGenerator rng(20261208);
        int accepted = 0;
        for (int round = 0; round < 4000; ++round) {
            const int length = rng.bounded(1, 40);
            QString text;
            for (int i = 0; i < length; ++i)
                text += alphabet.at(rng.bounded(int(alphabet.size())));
            if (rng.bounded(8) == 0)
                text.insert(rng.bounded(int(text.size()) + 1), QChar(0xE9));
            const auto fast = scannedTokens(text);
            if (!fast)
                continue;
            ++accepted;
            const TokenArray slow = patternTokens(text);
            if (*fast != slow)
                QFAIL(qPrintable(QStringLiteral("text %1: scan %2, patterns %3")
                                     .arg(QString::fromLatin1(text.toUtf8().toPercentEncoding()), ::kinds(*fast), ::kinds(slow))));
        }
        // At least 300 accepted texts are required, so the agreement check is not met vacuously.
        QVERIFY2(accepted > 300, qPrintable(QString::number(accepted)));
    }

    // An edit after a stored line moves nothing; one before it moves the line; one inside drops it.
    void longLineStore()
    {
        LongLines lines;
        // 3000 spaces plus nine units give one 3009-unit line.
        const QString text = QString(3000, u' ') + "{\"a\":12}\n";
        const TextRange line{0, text.size()};
        lines.insert(line, tokens(text, line));
        // An edit at 3014, past the line's end, leaves the stored line untouched.
        lines.shift({text.size() + 5, 3}, 3);
        QCOMPARE(lines.lines.size(), size_t(1));
        QCOMPARE(lines.lines[0].range, line);
        lines.insert({5000, 10}, TokenArray(10, Token::plain));
        // An edit at 4000 lies before the second line, so that line moves from 5000 to 5002.
        lines.shift({4000, 2}, 2);
        QCOMPARE(lines.lines[1].range.location, qsizetype(5002));
        // A deletion at 10 falls inside the first line, so the first line is dropped and one line
        // remains.
        lines.shift({10, 0}, -1);
        QCOMPARE(lines.lines.size(), size_t(1));
        // Removing a range that overlaps the line at 5002 empties the store.
        lines.removeLines({5002, 1});
        QVERIFY(lines.lines.empty());
    }

    void coverage_data()
    {
        QTest::addColumn<bool>("longLine");
        QTest::addColumn<QString>("expected");
        QTest::newRow("short span is coloured whole") << false << "0+4";
        QTest::newRow("large span yields only its long lines") << true << "2+3001";
    }
    void coverage()
    {
        QFETCH(bool, longLine);
        QFETCH(QString, expected);
        Coverage c;
        QString text = longLine ? QString("a\n") + QString(3000, u'x') + u'\n' + QString(100, u'\n') : QString("ab\ncd\n");
        const TextLines lines{text};
        // Typing one character at the start of the text.
        QCOMPARE(ranges(c.invalidate({0, longLine ? text.size() : 1}, longLine ? text.size() : 1, lines)),
                 longLine ? expected : QStringLiteral("0+3"));
        if (!longLine) {
            c = Coverage();
            QCOMPARE(ranges(c.invalidate({1, 1}, 1, lines)), expected.isEmpty() ? QString() : QStringLiteral("0+3"));
            // Claiming 4+1 widens to its line, 3+3; claiming 0+6 afterwards returns nothing
            // because both lines are already tinted, and only 6+2 is missing.
            QCOMPARE(ranges(c.claim({4, 1}, lines)), QStringLiteral("3+3"));
            QCOMPARE(ranges(c.claim({0, 6}, lines)), QString());
            QCOMPARE(ranges(c.tinted.missing({0, 8})), QStringLiteral("6+2"));
            QVERIFY(c.tinted.containsRange({0, 6}));
            // Deleting "b": everything after moves back, the edited line is coloured again.
            text.remove(1, 1);
            // Deleting "b" shrinks the first line to "a\n", 0+2, and moves the tinted set back by
            // one, so the untinted part starts at 5.
            QCOMPARE(ranges(c.invalidate({1, 0}, -1, lines)), QStringLiteral("0+2"));
            QCOMPARE(ranges(c.tinted.missing({0, 8})), QStringLiteral("5+3"));
            QVERIFY(c.tinted.containsRange({0, 5}));
        }
    }

    void claimingWidensToLines()
    {
        Coverage c;
        const QString text = QStringLiteral("one\ntwo\nthree\nfour");
        const TextLines lines{text};
        // 5+1 widens to "two\n" at 4+4; the whole-text claim then returns only the untinted 0+4
        // and "three\nfour" at 8+10.
        QCOMPARE(ranges(c.claim({5, 1}, lines)), QStringLiteral("4+4"));
        QCOMPARE(ranges(c.claim({0, text.size()}, lines)), QStringLiteral("0+4 8+10"));
        QCOMPARE(ranges(c.claim({0, text.size()}, lines)), QString());
    }

    // The set is read through what the coverage asks of it: the parts missing from a range and
    // whether one stretch holds a range (which only a coalesced set answers for joined inserts).
    void indexSet()
    {
        IndexSet s;
        s.insert({10, 5});
        s.insert({20, 5});
        // Inserting 15+5 joins 10..15 and 20..25 into one stretch from 10 to 25, so that stretch
        // holds 10+15.
        s.insert({15, 5});
        QCOMPARE(ranges(s.missing({0, 30})), QStringLiteral("0+10 25+5"));
        QVERIFY(s.containsRange({10, 15}));
        // Removing 12+2 splits the stretch into 10+2 and 14+11.
        s.remove({12, 2});
        QCOMPARE(ranges(s.missing({0, 30})), QStringLiteral("0+10 12+2 25+5"));
        QVERIFY(s.containsRange({10, 2}));
        QVERIFY(s.containsRange({14, 11}));
        // Shifting by 3 from 14 moves 14+11 to 17+11 and widens the gap to 12+5.
        s.shift(14, 3);
        QCOMPARE(ranges(s.missing({0, 30})), QStringLiteral("0+10 12+5 28+2"));
        QVERIFY(s.containsRange({10, 2}));
        QVERIFY(s.containsRange({17, 11}));
        QVERIFY(s.containsRange({11, 1}));
        QVERIFY(!s.containsRange({12, 1}));
        QVERIFY(s.containsRange({18, 5}));
        // 13 positions in all.
        qsizetype missing = 0;
        for (const TextRange& r : s.missing({0, 30}))
            missing += r.length;
        // 13 = 2 + 11 tinted positions.
        QCOMPARE(30 - missing, qsizetype(13));
    }
};

QUORRIX_TEST_MAIN(JSONSyntaxTokensTest)
#include "JSONSyntaxTokensTest.moc"
