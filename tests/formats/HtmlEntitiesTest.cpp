/*
 * Checks Encodings' HTML escaping and unescaping against fixed cases, and checks its length
 * predictors against the real outputs. Unescaping is also compared with modelUnescape, a
 * deliberately plain reference built from modelReferenceText and the windows1252 table, over
 * thousands of random texts. The model states the rules the fixed cases pin down. Named references
 * are at most six letters and need a semicolon. Numeric references are decimal or hexadecimal with
 * the semicolon right after the digits. Unrepresentable values become U+FFFD. Nothing produced by
 * a replacement is scanned again.
 */
#include "support/QuorrixTestMain.h"
#include "formats/Encodings.h"

#include <QHash>
#include <QRandomGenerator>

namespace {

// What numeric references from 0x80 to 0x9F stand for: Windows-1252's characters, the five
// it leaves unmapped themselves.
const char16_t windows1252[32] = {0x20AC, 0x81, 0x201A, 0x192, 0x201E, 0x2026, 0x2020, 0x2021, 0x2C6, 0x2030, 0x160,
                                  0x2039, 0x152, 0x8D, 0x17D, 0x8F, 0x90, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                                  0x2013, 0x2014, 0x2DC, 0x2122, 0x161, 0x203A, 0x153, 0x9D, 0x17E, 0x178};

// The text a numeric reference's value stands for: U+FFFD for zero, a surrogate or a value past
// Unicode.
QString modelReferenceText(quint32 value)
{
    // Zero, anything past U+10FFFF and the surrogate block D800–DFFF cannot stand as one
    // character, so each gives U+FFFD. The saturated 0xFFFFFFFF from modelUnescape also lands
    // here.
    if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return QString(QChar(0xFFFD));
    // The 0x80–0x9F range is looked up by offset from 0x80: a value of 0x92 reads entry 0x12.
    if (value >= 0x80 && value <= 0x9F)
        return QString(QChar(windows1252[value - 0x80]));
    // Every other value is a scalar. fromUcs4 gives one UTF-16 unit below U+10000 and a surrogate
    // pair above it, so 0x1F600 yields two units.
    const char32_t scalar = value;
    return QString::fromUcs4(&scalar, 1);
}

// The unescaper written as plainly as the rules read, to check the fast one against.
QString modelUnescape(const QString& text)
{
    // Built once, on first use, as a function-local static. It holds the same 39 names as
    // namedTable_data, each mapping to a single UTF-16 unit.
    static const QHash<QString, QString> named = [] {
        QHash<QString, QString> map;
        const std::pair<const char*, char16_t> table[] = {
            {"amp", 0x26}, {"lt", 0x3C}, {"gt", 0x3E}, {"quot", 0x22}, {"apos", 0x27}, {"nbsp", 0xA0}, {"copy", 0xA9},
            {"reg", 0xAE}, {"trade", 0x2122}, {"hellip", 0x2026}, {"mdash", 0x2014}, {"ndash", 0x2013},
            {"lsquo", 0x2018}, {"rsquo", 0x2019}, {"ldquo", 0x201C}, {"rdquo", 0x201D}, {"laquo", 0xAB},
            {"raquo", 0xBB}, {"euro", 0x20AC}, {"pound", 0xA3}, {"yen", 0xA5}, {"cent", 0xA2}, {"sect", 0xA7},
            {"para", 0xB6}, {"middot", 0xB7}, {"bull", 0x2022}, {"deg", 0xB0}, {"plusmn", 0xB1}, {"times", 0xD7},
            {"divide", 0xF7}, {"frac12", 0xBD}, {"frac14", 0xBC}, {"frac34", 0xBE}, {"micro", 0xB5},
            {"larr", 0x2190}, {"rarr", 0x2192}, {"uarr", 0x2191}, {"darr", 0x2193}, {"harr", 0x2194}};
        for (const auto& [name, scalar] : table)
            map.insert(QString::fromLatin1(name), QString(QChar(scalar)));
        return map;
    }();
    // cursor marks the start of text not yet copied to out, and search is where the next ampersand
    // is sought. The two differ after a failed reference: that ampersand stays in the uncopied
    // span while scanning moves past it.
    QString out;
    qsizetype cursor = 0, search = 0;
    for (;;) {
        const qsizetype amp = text.indexOf(u'&', search);
        if (amp < 0)
            break;
        // Offsets stored in reference count from just after the ampersand. A trailing ampersand
        // leaves rest empty, so neither branch matches.
        const QString rest = text.mid(amp + 1);
        std::optional<std::pair<QString, qsizetype>> reference;
        if (rest.startsWith(u'#')) {
            qsizetype i = 1;
            int radix = 10;
            // Either case of x selects hexadecimal. For input that is only "&#", mid(1, 1) is
            // empty, so the decimal path runs and finds no digits.
            if (rest.mid(1, 1).toLower() == u"x") {
                radix = 16;
                ++i;
            }
            const qsizetype start = i;
            const QString digits = radix == 16 ? QStringLiteral("0123456789abcdefABCDEF") : QStringLiteral("0123456789");
            // Digits are consumed greedily in the chosen radix. In "&#65a;" the decimal scan stops
            // at the a, and the semicolon test below then fails.
            while (i < rest.size() && digits.contains(rest[i]))
                ++i;
            // At least one digit is required, followed immediately by a semicolon. So "&#;",
            // "&#x;", "&#65 " and a trailing "&#65" all stay as written.
            if (i < rest.size() && i > start && rest[i] == u';') {
                bool ok = false;
                // toULongLong fails past 64 bits, as with forty decimal digits. Such values, and
                // any value over 32 bits, saturate to 0xFFFFFFFF, which modelReferenceText maps to
                // U+FFFD. Forty hex digits that are mostly leading zeros still parse, giving 0x41.
                const quint64 wide = rest.mid(start, i - start).toULongLong(&ok, radix);
                const quint32 value = !ok || wide > 0xFFFFFFFFull ? 0xFFFFFFFFu : quint32(wide);
                // i + 1 is the consumed length after the ampersand: the hash, the optional x, the
                // digits and the semicolon.
                reference = std::pair(modelReferenceText(value), i + 1);
            }
        } else {
            // Only seven characters after the ampersand are searched. "&frac34;" finds its
            // semicolon at offset 6, while the one in "&abcdefg;" sits at offset 7 and is never
            // seen.
            const qsizetype semicolon = rest.left(7).indexOf(u';');
            // semicolon > 0 rejects "&;". The lookup is exact and case-sensitive, so "&AMP;" and
            // "&ampere;" are left alone.
            if (semicolon > 0 && named.contains(rest.left(semicolon)))
                reference = std::pair(named.value(rest.left(semicolon)), semicolon + 1);
        }
        if (reference) {
            // Copies the untouched stretch before the ampersand, then the replacement text.
            out += text.mid(cursor, amp - cursor) + reference->first;
            // Both positions jump past the whole reference, so its replacement is never rescanned:
            // "&amp;lt;" gives "&lt;", not "<".
            cursor = search = amp + 1 + reference->second;
        } else {
            // Only search advances, so the bare ampersand is copied later as part of the plain
            // stretch.
            search = amp + 1;
        }
    }
    // Whatever follows the last replaced reference is appended unchanged; with no references at
    // all this is the whole input.
    return out + text.mid(cursor);
}

} // namespace

class HtmlEntitiesTest : public QObject {
    Q_OBJECT
private slots:
    void escape_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        // Less-than, greater-than, ampersand and both quote marks are escaped, the single quote as
        // the numeric form &#39;.
        QTest::newRow("markup") << "<a href='x'>Tom & Jerry</a>" << "&lt;a href=&#39;x&#39;&gt;Tom &amp; Jerry&lt;/a&gt;";
        QTest::newRow("double quote") << "\"" << "&quot;";
        // Characters beyond ASCII, including four-byte ones, pass through escaping unchanged.
        QTest::newRow("non-ascii unchanged") << QString::fromUtf8("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80")
                                             << QString::fromUtf8("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
        QTest::newRow("control characters unchanged") << QString::fromUtf8("\x01\t\n") << QString::fromUtf8("\x01\t\n");
        QTest::newRow("empty") << "" << "";
    }
    void escape()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(Encodings::htmlEscape(input), expected);
    }

    void namedTable_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<uint>("scalar");
        const std::pair<const char*, uint> table[] = {
            {"amp", 0x26}, {"lt", 0x3C}, {"gt", 0x3E}, {"quot", 0x22}, {"apos", 0x27}, {"nbsp", 0xA0},
            {"copy", 0xA9}, {"reg", 0xAE}, {"trade", 0x2122}, {"hellip", 0x2026}, {"mdash", 0x2014},
            {"ndash", 0x2013}, {"lsquo", 0x2018}, {"rsquo", 0x2019}, {"ldquo", 0x201C}, {"rdquo", 0x201D},
            {"laquo", 0xAB}, {"raquo", 0xBB}, {"euro", 0x20AC}, {"pound", 0xA3}, {"yen", 0xA5},
            {"cent", 0xA2}, {"sect", 0xA7}, {"para", 0xB6}, {"middot", 0xB7}, {"bull", 0x2022},
            {"deg", 0xB0}, {"plusmn", 0xB1}, {"times", 0xD7}, {"divide", 0xF7}, {"frac12", 0xBD},
            {"frac14", 0xBC}, {"frac34", 0xBE}, {"micro", 0xB5}, {"larr", 0x2190}, {"rarr", 0x2192},
            {"uarr", 0x2191}, {"darr", 0x2193}, {"harr", 0x2194},
        };
        // Pins the list at 39 entries, so a dropped or duplicated row fails here instead of
        // silently shrinking coverage.
        QCOMPARE(int(std::size(table)), 39);
        for (const auto& [name, scalar] : table)
            QTest::newRow(name) << QString::fromLatin1(name) << scalar;
    }
    void namedTable()
    {
        QFETCH(QString, name);
        QFETCH(uint, scalar);
        // The char16_t cast loses nothing, because every scalar in the table is below 0x10000.
        const QString expected = QStringLiteral("x") + QChar(char16_t(scalar)) + QStringLiteral("y");
        QCOMPARE(Encodings::htmlUnescape(QStringLiteral("x&") + name + QStringLiteral(";y")), expected);
        // Names are case-sensitive.
        const QString upper = QStringLiteral("&") + name.toUpper() + u';';
        // The upper-case check runs only when upper-casing changed the reference; when it does,
        // the upper-case spelling must come back unchanged.
        if (upper != QStringLiteral("&") + name + u';')
            QCOMPARE(Encodings::htmlUnescape(upper), upper);
    }

    void unescape_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        const QString fffd = QString(QChar(0xFFFD));
        // "&amp;amp;" is decoded once, to "&amp;", because replaced text is not scanned again.
        QTest::newRow("worked example") << "&lt;b&gt; &amp;amp; &hellip;" << QString::fromUtf8("<b> &amp; \xE2\x80\xA6");
        QTest::newRow("copy") << "&copy;" << QString(QChar(0xA9));
        QTest::newRow("AMP stays") << "&AMP;" << "&AMP;";
        QTest::newRow("Amp stays") << "&Amp;" << "&Amp;";
        QTest::newRow("unknown stays") << "&unknown;" << "&unknown;";
        QTest::newRow("no semicolon stays") << "&amp" << "&amp";
        QTest::newRow("ampere stays") << "&ampere;" << "&ampere;";
        QTest::newRow("six-letter name") << "&frac34;" << QString(QChar(0xBE));
        QTest::newRow("seven letters never looked up") << "&abcdefg;" << "&abcdefg;";
        QTest::newRow("empty name") << "&;" << "&;";
        QTest::newRow("decimal") << "&#65;" << "A";
        QTest::newRow("hex lower x") << "&#x41;" << "A";
        QTest::newRow("hex upper X") << "&#X41;" << "A";
        QTest::newRow("leading zeros") << "&#0065;" << "A";
        QTest::newRow("astral") << "&#x1F600;" << QString::fromUtf8("\xF0\x9F\x98\x80");
        QTest::newRow("unterminated at end") << "&#65" << "&#65";
        QTest::newRow("followed by blank") << "&#65 " << "&#65 ";
        QTest::newRow("letter after digits") << "&#65a;" << "&#65a;";
        QTest::newRow("no digits") << "&#;" << "&#;";
        QTest::newRow("no hex digits") << "&#x;" << "&#x;";
        QTest::newRow("bad hex digit") << "&#xG;" << "&#xG;";
        QTest::newRow("hash at end") << "&#" << "&#";
        QTest::newRow("x at end") << "&#x" << "&#x";
        QTest::newRow("zero") << "&#0;" << fffd;
        QTest::newRow("surrogate") << "&#xD800;" << fffd;
        QTest::newRow("last surrogate") << "&#57343;" << fffd;
        QTest::newRow("beyond U+10FFFF") << "&#x110000;" << fffd;
        QTest::newRow("last scalar") << "&#x10FFFF;" << QString::fromUcs4(U"\U0010FFFF", 1);
        // Eleven decimal digits fit in 64 bits but not in 32, so the value saturates and becomes
        // U+FFFD.
        QTest::newRow("saturated decimal") << "&#99999999999;" << fffd;
        QTest::newRow("forty digits") << "&#1234567890123456789012345678901234567890;" << fffd;
        QTest::newRow("forty hex digits") << "&#x0000000000000000000000000000000000000041;" << "A";
        // The saturation value itself is past U+10FFFF, so it gives U+FFFD like any overflow.
        QTest::newRow("4294967295") << "&#4294967295;" << fffd;
        QTest::newRow("windows-1252 0x80") << "&#128;" << QString(QChar(0x20AC));
        QTest::newRow("windows-1252 0x92") << "&#x92;" << QString(QChar(0x2019));
        QTest::newRow("windows-1252 0x85") << "&#x85;" << QString(QChar(0x2026));
        QTest::newRow("windows-1252 0x99") << "&#x99;" << QString(QChar(0x2122));
        QTest::newRow("windows-1252 0x9F") << "&#x9F;" << QString(QChar(0x178));
        // Entries of the 0x80–0x9F table that have no mapping yield the code point itself.
        QTest::newRow("unmapped 0x81") << "&#x81;" << QString(QChar(0x81));
        QTest::newRow("unmapped 0x8D") << "&#141;" << QString(QChar(0x8D));
        QTest::newRow("0xA0 is itself") << "&#160;" << QString(QChar(0xA0));
        QTest::newRow("0x7F is itself") << "&#127;" << QString(QChar(0x7F));
        QTest::newRow("bare ampersand") << "a & b" << "a & b";
        // The first ampersand starts no reference, so it is kept and scanning resumes at the
        // second one.
        QTest::newRow("double ampersand") << "&&amp;" << "&&";
        QTest::newRow("not rescanned") << "&amp;lt;" << "&lt;";
        QTest::newRow("adjacent references") << "&lt;&gt;&#33;" << "<>!";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("trailing ampersand") << "x&" << "x&";
    }
    void unescape()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(Encodings::htmlUnescape(input), expected);
    }

    void againstPlainModel()
    {
        // A fixed seed makes a failing round repeatable. Each text joins 0 to 11 pieces chosen so
        // that their joins form complete, partial, overlong and malformed references.
        QRandomGenerator random(6102);
        const char* pieces[] = {"&", "#", "x", "X", ";", "amp", "lt", "frac34", "abcdefg", "1", "0", "65", "9f",
                                "128", "D800", "1F600", "99999999999", "a", " ", "\xC3\xA9", "&&", "&#", "&#x"};
        for (int round = 0; round < 3000; ++round) {
            QString text;
            for (int i = random.bounded(12); i > 0; --i)
                text += QString::fromUtf8(pieces[random.bounded(int(std::size(pieces)))]);
            // The fast unescaper must match the model exactly, unit for unit.
            QCOMPARE(Encodings::htmlUnescape(text), modelUnescape(text));
        }
    }

    // The lengths told before encoding are those of the encoded texts, whatever the text holds.
    void encodedLengthsToldBefore()
    {
        // A fixed seed again. Texts of up to 39 units mix characters that escaping or
        // percent-encoding changes with non-ASCII units and surrogate halves, which may or may not
        // end up paired.
        QRandomGenerator random(1312);
        const char16_t units[] = {u'a', u'Z', u'0', u'-', u'.', u'_', u'~', u' ', u'&', u'<', u'>', u'"', u'\'',
                                  u'%', u'+', u'/', u'\n', u'\xE9', u'\x65E5', u'\xD83D', u'\xDE00'};
        for (int round = 0; round < 2000; ++round) {
            QString text;
            for (int i = random.bounded(40); i > 0; --i)
                text += QChar(units[random.bounded(int(std::size(units)))]);
            const QByteArray utf8 = text.toUtf8();
            // The escaped size must be the input's UTF-16 size plus the count htmlEscapeAdded
            // predicts from the UTF-8 bytes.
            QCOMPARE(Encodings::htmlEscape(text).size(), text.size() + Encodings::htmlEscapeAdded(utf8));
            // Percent-encoded lengths are checked for both values of the plus flag.
            for (const bool plus : {false, true})
                QCOMPARE(Encodings::percentEncode(text, plus).size(), Encodings::percentEncodedLength(utf8, plus));
        }
    }

    void windows1252Range()
    {
        // Every value from 0x80 to 0x9F maps to one character; the five unmapped ones to themselves.
        for (int i = 0; i < 32; ++i) {
            const QString expected(QChar(windows1252[i]));
            // Each value is tried in decimal and in lower-case hexadecimal; for i = 2 that is
            // "&#130;" and "&#x82;".
            QCOMPARE(Encodings::htmlUnescape(QStringLiteral("&#%1;").arg(0x80 + i)), expected);
            QCOMPARE(Encodings::htmlUnescape(QStringLiteral("&#x%1;").arg(0x80 + i, 0, 16)), expected);
        }
    }
};

// Generates main for this class. The moc include that follows supplies the Q_OBJECT code for a
// class declared in a .cpp file.
QUORRIX_TEST_MAIN(HtmlEntitiesTest)
#include "HtmlEntitiesTest.moc"
