#include "support/QuorrixTestMain.h"
#include "formats/JSONFormatter.h"
#include "formats/JSONParser.h"
#include "formats/JSONTokenScan.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>

// Numbers, strings and blanks are read many bytes a step; these tests put every byte that
// matters at every position around the steps' bounds and check the reader against a plain one.
// Run once more with the narrow loops (the "_narrow" test), they cover both widths.

using namespace JSONFormatter;

namespace {

// What a number literal reads as, byte by byte as the grammar says: valid to its end, a fault
// (the number's own message), or a valid literal followed by a byte that cannot follow (`at`).
struct NumberVerdict {
    QString fault; // empty when none
    int at = -1;   // where the text stops being the literal, -1 when it is the literal
};

NumberVerdict referenceNumber(const QByteArray& s)
{
    int i = 0;
    const int n = int(s.size());
    auto digit = [&](int k) { return k < n && s[k] >= '0' && s[k] <= '9'; };
    if (n == 0 || (s[0] != '-' && !digit(0)))
        return {QString(), 0};
    if (s[i] == '-')
        ++i;
    if (!digit(i))
        return {QStringLiteral("a minus sign must be followed by a digit."), -1};
    if (s[i] == '0' && digit(i + 1))
        return {QStringLiteral("a number cannot start with a leading zero."), -1};
    while (digit(i))
        ++i;
    if (i < n && s[i] == '.') {
        if (!digit(++i))
            return {QStringLiteral("the decimal point must be followed by a digit."), -1};
        while (digit(i))
            ++i;
    }
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < n && (s[i] == '+' || s[i] == '-'))
            ++i;
        if (!digit(i))
            return {QStringLiteral("the exponent must have at least one digit."), -1};
        while (digit(i))
            ++i;
    }
    return {QString(), i < n ? i : -1};
}

QByteArray digits(int count, int from)
{
    QByteArray d;
    for (int k = 0; k < count; ++k)
        d += char('1' + (from + k) % 9);
    return d;
}

// Where a literal may stand: alone, with room after it for the wide step, and inside containers.
struct Setting {
    QByteArray before, after;
};
const Setting settings[] = {{"", ""}, {"", QByteArray(40, ' ')}, {"[", "]"}, {"{\"k\":", "}" + QByteArray(40, '\n')}};

// A string literal and a run of blanks read a byte at a time: the plain twins of the scans.
JSONTokenScan::StringScan plainString(const char* open, const char* end)
{
    using namespace JSONTokenScan;
    const char* p = open + 1;
    while (p < end && !endsPlainRun(*p))
        ++p;
    if (p < end && *p == '"')
        return StringScan{p, StringFault::none, 0};
    return scanStringRestPlain(open, p, end);
}
const char* plainBlanks(const char* p, const char* end)
{
    while (p < end && JSONTokenScan::isBlankByte(*p))
        ++p;
    return p;
}

} // namespace

class JSONTokenScanTest : public QObject {
    Q_OBJECT
private slots:
    // prefix + digits + marks + digits, of every length up to 96 with the marks at every position.
    void numbersAtEveryLengthAndPosition_data()
    {
        QTest::addColumn<QByteArray>("prefix");
        QTest::addColumn<QByteArray>("marks");
        const char* const prefixes[] = {"", "-", "0", "-0"};
        const char* const marks[] = {".", "e", "E", "+", "-", "e+", "E-", "e-", ".e", "e.", "..", ".5e", ".25E+", "e+-", "-e"};
        for (const char* prefix : prefixes)
            for (const char* mark : marks)
                QTest::addRow("'%s' then '%s'", prefix, mark) << QByteArray(prefix) << QByteArray(mark);
    }
    void numbersAtEveryLengthAndPosition()
    {
        QFETCH(QByteArray, prefix);
        QFETCH(QByteArray, marks);
        QByteArrayList valid;
        for (int length = 1; length <= 96; ++length) {
            const int spare = length - int(prefix.size() + marks.size());
            for (int head = 0; head <= spare; ++head) {
                const QByteArray number = prefix + digits(head, 0) + marks + digits(spare - head, head);
                const NumberVerdict expected = referenceNumber(number);
                if (expected.fault.isEmpty() && expected.at < 0)
                    valid.append(number);
                for (const Setting& setting : settings) {
                    const FormatResult r = minify(setting.before + number + setting.after);
                    const int column = int(setting.before.size()) + 1;
                    if (!expected.fault.isEmpty()) {
                        QVERIFY2(r.error.has_value(), number.constData());
                        QCOMPARE(r.error->message, QStringLiteral("Invalid number at line 1, column %1; ").arg(column)
                                                       + expected.fault);
                    } else if (expected.at >= 0) {
                        QVERIFY2(r.error.has_value(), number.constData());
                        QVERIFY2(!r.error->message.startsWith(QStringLiteral("Invalid number")), number.constData());
                        QCOMPARE(r.error->column, column + expected.at);
                    } else {
                        QVERIFY2(!r.error.has_value(), qPrintable(number + ": " + r.error->message));
                        // The printer may respell a literal, never change its value.
                        const QByteArray printed = r.text.sliced(setting.before.size(),
                                                                 r.text.size() - setting.before.size()
                                                                     - qsizetype(setting.after.trimmed().size()));
                        if (printed != number) {
                            bool ok = false, okPrinted = false;
                            const double value = number.toDouble(&ok);
                            QVERIFY2(ok && value == printed.toDouble(&okPrinted) && okPrinted,
                                     qPrintable(number + " printed as " + printed));
                        }
                    }
                }
            }
        }
        // A large text is checked in parts side by side, by a reader of its own: the valid ones,
        // a line each, in an array past the size that is split.
        if (valid.isEmpty())
            return;
        const QByteArray lines = valid.join(",\n");
        QByteArray large = "[" + lines;
        qsizetype count = valid.size();
        while (large.size() < (qsizetype(5) << 20)) {
            large += ",\n" + lines;
            count += valid.size();
        }
        JSONDocument document;
        const JSONParser::Result checked = JSONParser::parse(large + "\n]", &document, false);
        QVERIFY2(!checked.error.has_value(), qPrintable(checked.error.value_or(FormatError{}).message));
        QCOMPARE(checked.topLevelCount, count);
    }

    // A string of every length to past three wide steps, one byte of each kind at every position;
    // and a run of blanks the same, with a byte that is no blank in it.
    void stringsAndBlanksAtEveryLengthAndPosition_data()
    {
        QTest::addColumn<QByteArray>("unit");
        QTest::addColumn<int>("faultAt"); // -1: valid and printed as it stands; else the column past the opening quote
        QTest::newRow("escape") << QByteArray("\\n") << -1;
        QTest::newRow("unicode escape") << QByteArray("\\u001f") << -1;
        QTest::newRow("space") << QByteArray(" ") << -1;
        QTest::newRow("DEL") << QByteArray("\x7F") << -1;
        QTest::newRow("two-byte letter") << QByteArray("\xC3\xA9") << -1;
        QTest::newRow("four-byte letter") << QByteArray("\xF0\x9F\x98\x80") << -1;
        QTest::newRow("U+0001") << QByteArray("\x01") << 0;
        QTest::newRow("U+001F") << QByteArray("\x1F") << 0;
        QTest::newRow("line feed") << QByteArray("\n") << 0;
        QTest::newRow("quotation mark") << QByteArray("\"") << 1;
        QTest::newRow("bad escape") << QByteArray("\\x") << 0;
    }
    void stringsAndBlanksAtEveryLengthAndPosition()
    {
        QFETCH(QByteArray, unit);
        QFETCH(int, faultAt);
        for (int length = 0; length <= 112; ++length) {
            for (int at = 0; at <= length; ++at) {
                const QByteArray text = '"' + QByteArray(at, 'a') + unit + QByteArray(length - at, 'b') + '"';
                const FormatResult r = minify(text);
                // The same text handed over as UTF-16, whose surrogates are looked at in steps too.
                const FormatResult fromUtf16 = minify(QString::fromUtf8(text));
                QCOMPARE(fromUtf16.text, r.text);
                QVERIFY(fromUtf16.error == r.error);
                if (faultAt < 0) {
                    QCOMPARE(r.text, text);
                } else {
                    QVERIFY2(r.error.has_value(), text.constData());
                    QCOMPARE(r.error->column, at + 2 + faultAt);
                }
                // Blanks, spaces and tabs mixed, with the unit standing in them.
                const QByteArray blanks = QByteArray(at, ' ') + unit + QByteArray(length - at, '\t');
                if (unit != " " && unit != "\n") {
                    const FormatResult b = minify("[" + QByteArray(at, ' ') + QByteArray(length - at, '\t') + "1" + blanks + "]");
                    QVERIFY2(b.error.has_value(), blanks.constData());
                    QCOMPARE(b.error->column, length + 3 + at);
                }
                QCOMPARE(minify("[" + blanks.sliced(0, at) + "1" + QByteArray(length, '\t') + "]").text, QByteArray("[1]"));
            }
        }
    }

    // The scans read their first sixteen bytes apart from the loops after them: one byte of each
    // kind at every position, in texts cut off at every length, reads as the plain twin reads it.
    void scansMatchPlainTwins_data()
    {
        QTest::addColumn<QByteArray>("unit");
        QTest::newRow("quotation mark") << QByteArray("\"");
        QTest::newRow("escape") << QByteArray("\\t\"");
        QTest::newRow("bad escape") << QByteArray("\\q");
        QTest::newRow("U+001F") << QByteArray("\x1F");
        QTest::newRow("NUL") << QByteArray(1, '\0');
        QTest::newRow("letter") << QByteArray("\xC3\xA9\"");
        QTest::newRow("DEL") << QByteArray("\x7F");
        QTest::newRow("line feed") << QByteArray("\n");
        QTest::newRow("space then letter") << QByteArray(" x");
    }
    void scansMatchPlainTwins()
    {
        QFETCH(QByteArray, unit);
        for (int at = 0; at <= 40; ++at) {
            const QByteArray string = '"' + QByteArray(at, 'a') + unit + QByteArray(40, 'b') + '"';
            const QByteArray blanks = QByteArray(at, at % 3 ? ' ' : '\t') + unit + QByteArray(40, '\r');
            for (qsizetype cut = 1; cut <= string.size(); ++cut) {
                const char* open = string.constData();
                const JSONTokenScan::StringScan wide = JSONTokenScan::scanString(open, open + cut);
                const JSONTokenScan::StringScan plain = plainString(open, open + cut);
                QVERIFY2(wide.at == plain.at && wide.fault == plain.fault && wide.flags == plain.flags,
                         qPrintable(QStringLiteral("at %1, cut %2").arg(at).arg(cut)));
            }
            for (qsizetype cut = 0; cut <= blanks.size(); ++cut) {
                const char* begin = blanks.constData();
                QCOMPARE(JSONTokenScan::skipBlanks(begin, begin + cut) - begin, plainBlanks(begin, begin + cut) - begin);
            }
        }
    }

    // Texts full of escapes are read a mask of sixteen bytes at a time: random mixes of escapes,
    // plain bytes and faults, cut at every length, read as the plain twin reads them, and print
    // as the plain printing of their escapes does.
    void escapeRunsMatchPlainTwins_data()
    {
        QTest::addColumn<bool>("withFaults");
        QTest::newRow("valid") << false;
        QTest::newRow("with faults") << true;
    }
    void escapeRunsMatchPlainTwins()
    {
        QFETCH(bool, withFaults);
        const char* const valid[] = {"\\n", "\\\\", "\\\"", "\\/", "\\u00e9", "\\uD83D\\uDE00", "\\uDC00", "a", "bc",
                                     "\xC3\xA9", " ", "\\t\\\\", "defghijklmnopqrst"};
        const char* const faults[] = {"\\x", "\\u12G4", "\x01", "\"", "\\"};
        QRandomGenerator rng(57);
        for (int round = 0; round < 3000; ++round) {
            QByteArray string = "\"";
            const int units = int(rng.bounded(40));
            for (int k = 0; k < units; ++k)
                string += withFaults && rng.bounded(30) == 0 ? faults[rng.bounded(int(std::size(faults)))]
                                                              : valid[rng.bounded(int(std::size(valid)))];
            string += '"';
            if (!withFaults) {
                const FormatResult printed = minify("[" + string + "]");
                QVERIFY(!printed.error.has_value());
                QCOMPARE(QJsonDocument::fromJson(printed.text).array(), QJsonDocument::fromJson("[" + string + "]").array());
                // Every window of the body, whatever follows its closing mark.
                const QByteArray text = string + QByteArray(32, 'x');
                for (qsizetype at = 1; at + 32 <= text.size(); at = at + 1 + (text[at] == '\\')) {
                    const JSONTokenScan::StringStops wide = JSONTokenScan::stringStops(text.constData() + at);
                    const JSONTokenScan::StringStops plain = JSONTokenScan::stringStopsPlain(text.constData() + at);
                    QVERIFY2(wide.stops == plain.stops && wide.length == plain.length,
                             qPrintable(QStringLiteral("%1 at %2").arg(QString::fromLatin1(text.toHex())).arg(at)));
                }
            }
            for (qsizetype cut = 1; cut <= string.size(); ++cut) {
                const char* open = string.constData();
                const JSONTokenScan::StringScan wide = JSONTokenScan::scanString(open, open + cut);
                const JSONTokenScan::StringScan plain = plainString(open, open + cut);
                QVERIFY2(wide.at == plain.at && wide.fault == plain.fault && wide.flags == plain.flags,
                         qPrintable(QStringLiteral("%1, cut %2").arg(QString::fromLatin1(string.toHex())).arg(cut)));
            }
        }
    }

    // Runs of escaped backslashes of every length, then an escape, at every offset from a
    // window's start: which bytes a run escapes carries across the bounds of the masks.
    void backslashRunsAcrossWindows_data()
    {
        QTest::addColumn<QByteArray>("escape");
        QTest::newRow("\\u") << QByteArray("\\u00e9");
        QTest::newRow("\\/") << QByteArray("\\/");
        QTest::newRow("\\\"") << QByteArray("\\\"");
        QTest::newRow("\\n") << QByteArray("\\n");
        QTest::newRow("pair") << QByteArray("\\uD83D\\uDE00");
    }
    void backslashRunsAcrossWindows()
    {
        QFETCH(QByteArray, escape);
        for (int pairs = 0; pairs <= 20; ++pairs) {
            for (int offset = 0; offset <= 40; ++offset) {
                const QByteArray string = '"' + QByteArray(offset, 'a') + QByteArray(2 * pairs, '\\') + escape + QByteArray(40, 'b') + '"';
                const QByteArray text = string + QByteArray(32, 'x');
                const char* open = text.constData();
                const JSONTokenScan::StringScan wide = JSONTokenScan::scanString(open, open + text.size());
                const JSONTokenScan::StringScan plain = plainString(open, open + text.size());
                QVERIFY(wide.at == plain.at && wide.fault == plain.fault && wide.flags == plain.flags);
                QCOMPARE(wide.at - open, string.size() - 1);
                for (qsizetype at = 1; at + 32 <= text.size(); at += 1 + (text[at] == '\\')) {
                    const JSONTokenScan::StringStops w = JSONTokenScan::stringStops(open + at);
                    const JSONTokenScan::StringStops p = JSONTokenScan::stringStopsPlain(open + at);
                    QVERIFY2(w.stops == p.stops && w.length == p.length, qPrintable(QStringLiteral("%1 pairs, offset %2, at %3").arg(pairs).arg(offset).arg(at)));
                }
                const FormatResult printed = minify(string);
                QCOMPARE(QJsonDocument::fromJson("[" + printed.text + "]").array(), QJsonDocument::fromJson("[" + string + "]").array());
            }
        }
    }
};

QUORRIX_TEST_MAIN(JSONTokenScanTest)
#include "JSONTokenScanTest.moc"
