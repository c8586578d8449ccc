/*
 * Checks the Base64 and strict UTF-8 conversions of Encodings, Utf8Decoder and the Codec tool
 * against references kept here. modelEncode, modelDecode and modelUtf8 work one character at a
 * time, and referenceText uses the platform's QStringDecoder. Short texts come from encoding
 * random bytes and then inserting blanks, swapped alphabet characters and faults. Large ones are
 * laid out by layOut from a clean body, with inserts at the places cutPlaces and actualCuts give.
 * Each decode is tried on the QString and on its UTF-8 from Codec::utf8Of, and both must equal the
 * model's result, whether that is a value or a failure.
 */
#include "support/QuorrixTestMain.h"
#include "formats/BulkCodec.h"
#include "formats/Utf8Decoder.h"
#include "formats/Encodings.h"
#include "tools/codec/Codec.h"

#include <QMap>
#include <QRandomGenerator>
#include <QStringDecoder>

#include <atomic>
#include <optional>

// The Base64 and UTF-8 conversions against plain models that read one character at a time:
// random short texts full of blanks, other-alphabet characters and padding, and texts of
// several megabytes, which are done in parts side by side, with blanks, marks and faults placed
// right where those parts may begin.

namespace {

// Strict UTF-8 as UTF-16, a leading byte-order mark kept, as the Codec tool reads decoded text.
std::optional<QString> strictUtf8(QByteArrayView bytes, const std::atomic_bool* cancelled = nullptr)
{
    // Ill-formed input gives no value rather than replacement characters, and a cancel flag that
    // is already set also gives no value, as cancelledRunsGiveNothing checks.
    return Utf8Decoder::decode(bytes, {Utf8Decoder::IllFormed::fail, Utf8Decoder::ByteOrderMark::keep, cancelled});
}

// A character's index in either string is its six-bit value. The two strings differ only in their
// last two characters, and modelDecode looks values up in kStandard after reading '-' and '_' as
// '+' and '/'.
constexpr char kStandard[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kUrlSafe[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Each byte is shifted into bits, and a character is emitted for every six bits held, which leaves
// 0, 2 or 4 bits for a final zero-filled character. The quint32 may lose high bits, but only the
// low held bits, at most 13, are ever read. For "M" (0x4D): after eight bits, (bits >> 2) & 63 =
// 19 gives 'T'. Two bits remain, (bits << 4) & 63 = 16 gives 'Q', and padding makes "TQ==".
QString modelEncode(const QByteArray& bytes, bool urlSafe)
{
    const char* alphabet = urlSafe ? kUrlSafe : kStandard;
    QString out;
    quint32 bits = 0;
    int held = 0;
    for (char c : bytes) {
        bits = bits << 8 | static_cast<unsigned char>(c);
        held += 8;
        while (held >= 6) {
            held -= 6;
            out += QLatin1Char(alphabet[(bits >> held) & 63]);
        }
    }
    if (held > 0)
        out += QLatin1Char(alphabet[(bits << (6 - held)) & 63]);
    // Only the standard alphabet is padded with '=' up to a multiple of four; url-safe output
    // stays unpadded.
    while (!urlSafe && out.size() % 4)
        out += QLatin1Char('=');
    return out;
}

// UTF-8 one code point at a time; a lone surrogate is U+FFFD.
QByteArray modelUtf8(QStringView text)
{
    QByteArray out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        // A high surrogate followed by a low one makes one code point; any other surrogate,
        // including a low one met first, is replaced.
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            c = QChar::surrogateToUcs4(char16_t(c), text[++i].unicode());
        else if (QChar::isSurrogate(c))
            c = 0xFFFD;
        // Code points are split over one to four bytes by range. For U+20AC, 0xE0 | 2, 0x80 | 2
        // and 0x80 | 0x2C give E2 82 AC.
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | c >> 6);
            out += char(0x80 | (c & 63));
        } else if (c < 0x10000) {
            out += char(0xE0 | c >> 12);
            out += char(0x80 | ((c >> 6) & 63));
            out += char(0x80 | (c & 63));
        } else {
            out += char(0xF0 | c >> 18);
            out += char(0x80 | ((c >> 12) & 63));
            out += char(0x80 | ((c >> 6) & 63));
            out += char(0x80 | (c & 63));
        }
    }
    return out;
}

// Nonspacing, spacing combining and enclosing marks count, and so does U+200D; modelDecode drops
// these only straight after a blank.
bool isMark(char32_t c)
{
    const auto category = QChar::category(c);
    return category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining
        || category == QChar::Mark_Enclosing || c == 0x200D;
}

// The rules as they read: drop the blanks (a blank with the marks after it), read "-" and "_" as
// "+" and "/", refuse one character over a multiple of four, pad, then decode strictly.
std::optional<QByteArray> modelDecode(QStringView text)
{
    // Surrogate pairs are combined first, so an emoji is one code point outside the alphabet. A
    // lone surrogate keeps its own value and is refused like any other non-ASCII character.
    QList<char32_t> kept;
    bool afterBlank = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            c = QChar::surrogateToUcs4(char16_t(c), text[++i].unicode());
        if (Encodings::isWhiteSpace(c) || (afterBlank && isMark(c))) {
            afterBlank = true;
            continue;
        }
        afterBlank = false;
        kept.append(c == '-' ? U'+' : c == '_' ? U'/' : c);
    }
    // This is counted after blanks are dropped. n bytes encode to 4k, 4k + 2 or 4k + 3 characters,
    // so one over a multiple of four never comes from data, while "AB" is padded to "AB==" and
    // read.
    if (kept.size() % 4 == 1)
        return std::nullopt;
    while (kept.size() % 4)
        kept.append(U'=');
    QByteArray out;
    // Each group of four gives 3 - pads bytes. For "TQ" padded to "TQ==": T = 19 and Q = 16 make
    // group 19 << 18 | 16 << 12, pads is 2, and the one byte group >> 16 = 77 is 'M'. Bits below
    // the last whole byte are dropped without a check.
    for (qsizetype q = 0; q < kept.size(); q += 4) {
        const bool last = q + 4 == kept.size();
        quint32 group = 0;
        int pads = 0;
        for (int j = 0; j < 4; ++j) {
            const char32_t c = kept[q + j];
            group <<= 6;
            if (c == '=') {
                // An '=' before the last group fails, and a data character after '=' in the last
                // group fails through the pads test below.
                if (!last)
                    return std::nullopt;
                ++pads;
                continue;
            }
            // The c < 128 test keeps strchr to ASCII. c == 0 is refused separately because strchr
            // would find the string's terminator.
            const char* at = c < 128 ? strchr(kStandard, int(c)) : nullptr;
            if (!at || c == 0 || pads)
                return std::nullopt;
            group |= quint32(at - kStandard);
        }
        // Three or four '=' in one group leave at most six data bits, which is less than a byte.
        if (pads > 2)
            return std::nullopt;
        for (int j = 0; j < 3 - pads; ++j)
            out += char(group >> (16 - 8 * j));
    }
    return out;
}

// Strict UTF-8 as the platform's decoder reads it.
std::optional<QString> referenceText(const QByteArray& bytes)
{
    // With Stateless, an incomplete sequence at the end counts as an error. ConvertInitialBom
    // keeps a leading byte-order mark as U+FEFF, matching strictUtf8's keep.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// Each byte is uniform over 0 to 255 from the seeded generator, so a row's data repeats from run
// to run.
QByteArray randomBytes(QRandomGenerator& random, qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (auto& b : bytes)
        b = static_cast<char>(random.bounded(256));
    return bytes;
}

// Every place where a text of n units may be cut into parts, for every number of parts.
QList<qsizetype> cutPlaces(qsizetype n)
{
    QList<qsizetype> places;
    for (qsizetype parts = 2; parts <= 64; ++parts) {
        for (qsizetype k = 1; k < parts; ++k)
            places.append(n / parts * k);
    }
    std::sort(places.begin(), places.end());
    places.erase(std::unique(places.begin(), places.end()), places.end());
    return places;
}

// The places where a text of n units is cut on this machine.
QList<qsizetype> actualCuts(qsizetype n)
{
    // partCount depends on this machine. With one part the list is empty, which markAfterDataAtCut
    // covers with a fallback place.
    QList<qsizetype> places;
    const int parts = BulkCodec::partCount(n);
    for (qsizetype k = 1; k < parts; ++k)
        places.append(n / parts * k);
    return places;
}

// A text of n units: the inserts at their places, the body's characters everywhere else.
QString layOut(qsizetype n, const QMap<qsizetype, QString>& inserts, QStringView body)
{
    // Keys are places in the output. Before each insert the gap is filled from the body, which is
    // read in order and never skipped, so the body characters used are always a prefix of it. An
    // insert whose key an earlier insert already passed goes in straight after it, and keys at or
    // past n are ignored. For n = 10, body "ABCDEFGHIJ" and one space at key 3, the result is "ABC
    // DEFGHI".
    QString out;
    out.reserve(n);
    qsizetype from = 0;
    for (auto it = inserts.begin(); it != inserts.end() && it.key() < n; ++it) {
        const qsizetype fill = it.key() - out.size();
        if (fill > 0) {
            out += body.sliced(from, fill);
            from += fill;
        }
        out += it.value();
    }
    if (out.size() < n)
        out += body.sliced(from, n - out.size());
    out.truncate(n);
    return out;
}

// Each value names what insertsFor in decodeLarge puts into the large text, and largeDecode_data
// pairs it with the expected outcome. none and oneLeftOver add nothing; oneLeftOver differs only
// in the length fix.
enum class Hazard {
    none,
    spaceAtCuts,
    lineBreakEndingAtCuts,
    blankAndMarkAcrossCuts,
    noBreakSpaceAtCuts,
    ideographicSpaceAtCuts,
    shortLines,
    markAfterDataAtCut,
    strayAtFirstCut,
    strayAtLastCut,
    strayAtEnd,
    paddingAtCut,
    emojiAcrossCut,
    blanksThenMarkAtEnd,
    oneLeftOver,
};

// 4,500,000 random bytes encode to 6,000,000 characters, more than layOut can take from the body
// for a text of kLarge units.
constexpr qsizetype kLarge = 4'500'000;

// One large text with the hazard at its places, against the model.
void decodeLarge(Hazard hazard, bool valid, int shift, const QByteArray& bytes, const QString& body)
{
    // Returns the inserts for a text of n units together with taken, the number of body characters
    // layOut will use. taken is n minus the units the inserts take, with an emoji counting as two.
    auto insertsFor = [&](qsizetype n) {
        const QList<qsizetype> cuts = cutPlaces(n);
        QMap<qsizetype, QString> inserts;
        // The shift's spaces at place 16 come before every cut and reduce the body characters
        // before each cut by shift, so their count modulo four changes.
        if (shift)
            inserts[16] = QString(shift, QLatin1Char(' '));
        switch (hazard) {
        case Hazard::none:
        case Hazard::oneLeftOver:
            break;
        case Hazard::spaceAtCuts:
            for (qsizetype c : cuts)
                inserts[c] = QStringLiteral(" ");
            break;
        case Hazard::lineBreakEndingAtCuts:
            for (qsizetype c : cuts)
                inserts[c - 2] = QStringLiteral("\r\n");
            break;
        case Hazard::blankAndMarkAcrossCuts:
            // Only where the text is cut: a mark anywhere before would make the parts before
            // it more than plain Base64.
            for (qsizetype c : actualCuts(n))
                inserts[c - 1] = QStringLiteral(" \u0301");
            break;
        case Hazard::noBreakSpaceAtCuts:
            for (qsizetype c : cuts)
                inserts[c] = QStringLiteral("\u00A0");
            break;
        case Hazard::ideographicSpaceAtCuts:
            // One unit before the cut, so the cut falls right after the space.
            for (qsizetype c : cuts)
                inserts[c - 1] = QStringLiteral("\u3000");
            break;
        case Hazard::shortLines:
            // A line feed at 70, 141 and so on leaves 70 data characters per line.
            for (qsizetype at = 70; at < n; at += 71)
                inserts[at] = QStringLiteral("\n");
            break;
        case Hazard::markAfterDataAtCut:
            // The mark follows a data character, at the middle cut this machine uses, or at n / 2
            // when there is none, so the model refuses it.
            inserts[actualCuts(n).value(actualCuts(n).size() / 2, n / 2)] = QStringLiteral("\u0301");
            break;
        case Hazard::strayAtFirstCut:
            // The first place is n / 64, the smallest in the list.
            inserts[cuts.first()] = QStringLiteral("!");
            break;
        case Hazard::strayAtLastCut:
            inserts[cuts.last()] = QStringLiteral(".");
            break;
        case Hazard::strayAtEnd:
            inserts[n - 1] = QStringLiteral("*");
            break;
        case Hazard::paddingAtCut:
            // The "==" ends at a cut a third of the way into the list, far from the last group, so
            // it is refused.
            inserts[cuts[cuts.size() / 3] - 2] = QStringLiteral("==");
            break;
        case Hazard::emojiAcrossCut:
            // The emoji's high surrogate falls just before the cut and its low surrogate on it.
            inserts[cuts[cuts.size() / 4] - 1] = QStringLiteral("\U0001F600");
            break;
        case Hazard::blanksThenMarkAtEnd:
            for (qsizetype c : cuts)
                inserts[c] = QStringLiteral("\n");
            // The final unit is a mark whose previous unit is a body character, not a blank, so
            // the model refuses it.
            inserts[n - 1] = QStringLiteral("\u20DD");
            break;
        }
        qsizetype taken = n;
        for (const QString& insert : inserts)
            taken -= insert.size();
        return std::pair(inserts, taken);
    };
    // Blanks near the end make the body's characters a whole number of groups (or, for the row
    // that wants it, one over) without moving the cuts.
    const qsizetype n = kLarge;
    auto [inserts, taken] = insertsFor(n);
    // fix is the number of body characters to trade for line feeds so that taken becomes a
    // multiple of four, or one over for oneLeftOver. With taken = 4,499,990 it is 2. For
    // oneLeftOver with no inserts, taken = 4,500,000 gives 4,499,999 % 4 = 3, and 4,499,997 is one
    // over a multiple of four.
    const qsizetype fix = ((taken - (hazard == Hazard::oneLeftOver ? 1 : 0)) % 4 + 4) % 4;
    if (fix) {
        // n - 8 lies after the largest cut place, n / 64 * 63, and before the one-unit inserts at
        // n - 1.
        inserts[n - 8] = QString(fix, QLatin1Char('\n'));
        taken -= fix;
    }
    const QString text = layOut(n, inserts, body);
    QCOMPARE(text.size(), n);

    const auto expected = modelDecode(text);
    // The model must agree with the row's flag, so a hazard that did not come out as intended
    // fails here first.
    QCOMPARE(expected.has_value(), valid);
    const auto actual = Encodings::base64URLDecode(text);
    QCOMPARE(actual.has_value(), expected.has_value());
    // The same text as the UTF-8 the Codec tool holds, cut into parts at other places.
    const QByteArray utf8 = Codec::utf8Of(text);
    QVERIFY(Encodings::base64URLDecode(QByteArrayView(utf8)) == actual);
    if (actual) {
        QCOMPARE(actual->size(), expected->size());
        QVERIFY(*actual == *expected);
        // taken is a multiple of four here, so the body prefix holds no padding and decodes to
        // taken / 4 * 3 of the original bytes; taken = 4,499,988 gives 3,374,991.
        QVERIFY(*actual == bytes.left(taken / 4 * 3));
    } else {
        // On failure, the Codec tool with empty options must report exactly this message.
        const auto result = Codec::transform(utf8, Codec::Scheme::base64, Codec::Direction::decode, {});
        QVERIFY(!result.ok());
        QCOMPARE(result.failure->message(),
                 QStringLiteral("This is not Base64. It has a character outside the alphabet, or a length no Base64 text can have."));
    }
}

} // namespace

class Base64LargeTest : public QObject {
    Q_OBJECT
private slots:
    // Each row fixes the generator's seed, the alphabet, whether '=' is kept, and the most changes
    // per round; rows with 0 change nothing.
    void shortTextsAgainstModel_data()
    {
        QTest::addColumn<int>("seed");
        QTest::addColumn<bool>("urlSafe");
        QTest::addColumn<bool>("padded");
        QTest::addColumn<int>("mutations");
        QTest::newRow("standard, padded, untouched") << 1 << false << true << 0;
        QTest::newRow("url-safe, unpadded, untouched") << 2 << true << false << 0;
        QTest::newRow("standard, padded, a few changes") << 3 << false << true << 2;
        QTest::newRow("url-safe, padded, a few changes") << 4 << true << true << 2;
        QTest::newRow("standard, unpadded, many changes") << 5 << false << false << 8;
        QTest::newRow("url-safe, unpadded, many changes") << 6 << true << false << 8;
    }
    void shortTextsAgainstModel()
    {
        QFETCH(int, seed);
        QFETCH(bool, urlSafe);
        QFETCH(bool, padded);
        QFETCH(int, mutations);
        QRandomGenerator random{quint32(seed)};
        // Changes that keep the text's meaning, then ones that may break it.
        const QStringList blanks = {" ", "\n", "\r\n", "\t", "\v", "\f", QStringLiteral("\u00A0"), QStringLiteral("\u2028"),
                                    QStringLiteral("\u3000"), QStringLiteral("\u1680"), QStringLiteral(" \u0301"),
                                    QStringLiteral("\u2003\u20DD\u0301")};
        // A fault is only a change that may break the text. An "=" at the end of an unpadded text,
        // or an "A" that completes a group, can still decode, so these rounds are held to the
        // model alone and not to the original bytes.
        const QStringList faults = {"=", "==", "!", ".", QString(QChar(0)), QStringLiteral("\u00E9"), QStringLiteral("\uFF21"),
                                    QStringLiteral("\u0301"), QStringLiteral("\U0001F600"), QString(QChar(0xD800)), "A", "AB"};
        int valid = 0;
        for (int round = 0; round < 3000; ++round) {
            const QByteArray bytes = randomBytes(random, random.bounded(0, 200));
            QString text = modelEncode(bytes, urlSafe);
            if (!padded)
                text.remove(QLatin1Char('='));
            // Up to mutations changes are drawn anew each round: half are blanks, a quarter
            // alphabet swaps and a quarter faults.
            const int changes = mutations ? random.bounded(mutations + 1) : 0;
            bool meaningKept = true;
            for (int c = 0; c < changes; ++c) {
                const qsizetype at = random.bounded(text.size() + 1);
                switch (random.bounded(4)) {
                case 0:
                case 1:
                    text.insert(at, blanks[random.bounded(blanks.size())]);
                    break;
                case 2:
                    // The other alphabet's character for the same value.
                    for (qsizetype i = at; i < text.size(); ++i) {
                        const QChar swapped = text[i] == u'+' ? u'-' : text[i] == u'-' ? u'+'
                            : text[i] == u'/' ? u'_' : text[i] == u'_' ? u'/' : QChar();
                        if (!swapped.isNull()) {
                            text[i] = swapped;
                            break;
                        }
                    }
                    break;
                default:
                    text.insert(at, faults[random.bounded(faults.size())]);
                    meaningKept = false;
                    break;
                }
            }
            const auto expected = modelDecode(text);
            const auto actual = Encodings::base64URLDecode(text);
            // Comparing the optionals checks failure and the decoded bytes at once.
            QVERIFY2(actual == expected, qPrintable(QStringLiteral("round %1: \"%2\"").arg(round).arg(text)));
            // As UTF-8 (a lone surrogate as U+FFFD, outside the alphabet as well).
            QVERIFY2(Encodings::base64URLDecode(QByteArrayView(Codec::utf8Of(text))) == expected,
                     qPrintable(QStringLiteral("round %1 as UTF-8: \"%2\"").arg(round).arg(text)));
            if (meaningKept) {
                QVERIFY2(actual && *actual == bytes, qPrintable(text));
                ++valid;
            }
        }
        // The exact-bytes check must have run in at least one round in ten.
        QVERIFY(valid > 300);
    }

    // One character at every place of texts up to past three 32-character wide steps: the
    // alphabets' own, blanks, padding, and units whose low byte is in the alphabet.
    void everyCharacterAtEveryPlaceOfTheWideSteps_data()
    {
        QTest::addColumn<QString>("unit");
        QTest::newRow("space") << QStringLiteral(" ");
        QTest::newRow("line feed") << QStringLiteral("\n");
        QTest::newRow("no-break space") << QStringLiteral("\u00A0");
        QTest::newRow("padding") << QStringLiteral("=");
        QTest::newRow("url-safe minus") << QStringLiteral("-");
        QTest::newRow("url-safe underscore") << QStringLiteral("_");
        QTest::newRow("standard plus") << QStringLiteral("+");
        QTest::newRow("outside the alphabet") << QStringLiteral("!");
        QTest::newRow("U+0000") << QString(QChar(0));
        QTest::newRow("U+00E9") << QStringLiteral("\u00E9");
        QTest::newRow("U+0141, low byte A") << QStringLiteral("\u0141");
        QTest::newRow("U+FF21, low byte !") << QStringLiteral("\uFF21");
        QTest::newRow("U+8041") << QString(QChar(0x8041));
        QTest::newRow("emoji") << QStringLiteral("\U0001F600");
    }
    void everyCharacterAtEveryPlaceOfTheWideSteps()
    {
        QFETCH(QString, unit);
        QRandomGenerator random(31);
        // Bodies of 0 to 27 groups carry no padding, since groups * 3 bytes encode without it. The
        // unit goes in at every place, and a second text keeps only the body up to that place, so
        // it can also end mid-group.
        for (int groups = 0; groups <= 27; ++groups) {
            const QString body = modelEncode(randomBytes(random, groups * 3), false);
            for (qsizetype at = 0; at <= body.size(); ++at) {
                for (const QString& text : {body.first(at) + unit + body.sliced(at), body.first(at) + unit}) {
                    const auto expected = modelDecode(text);
                    QVERIFY2(Encodings::base64URLDecode(text) == expected, qPrintable(text));
                    QVERIFY2(Encodings::base64URLDecode(QByteArrayView(Codec::utf8Of(text))) == expected, qPrintable(text));
                }
            }
        }
    }

    void encodeAgainstModel()
    {
        QRandomGenerator random(77);
        // Only the first spread entries are drawn from, so some rounds are plain ASCII. A high
        // surrogate followed by a low one forms a pair; every other surrogate becomes U+FFFD in
        // modelUtf8.
        const char16_t palette[] = {u'a', u'Z', u'+', u'\n', u'\u00E9', u'\u07FF', u'\u0800', u'\u20AC', u'\uFFFD',
                                    u'\uFEFF', 0xD83D, 0xDE00, 0xDBFF, 0xDFFF, 0xD800};
        for (int round = 0; round < 3000; ++round) {
            QString text(random.bounded(0, 200), Qt::Uninitialized);
            const int spread = 1 + random.bounded(int(std::size(palette)));
            for (auto& c : text)
                c = QChar(palette[random.bounded(spread)]);
            const QByteArray utf8 = modelUtf8(text);
            for (bool urlSafe : {false, true}) {
                QCOMPARE(Codec::utf8Of(text), utf8);
                // Both alphabets are checked against the model on the same UTF-8.
                QCOMPARE(QString::fromLatin1(Encodings::base64Encode(utf8, urlSafe)), modelEncode(utf8, urlSafe));
            }
        }
    }

    void utf8AgainstPlatform()
    {
        // Fragments that make well-formed and ill-formed UTF-8 when strung together.
        const QList<QByteArray> fragments = {
            "a", "z~", "\xC3\xA9", "\xDF\xBF", "\xE0\xA0\x80", "\xE2\x82\xAC", "\xED\x9F\xBF", "\xEF\xBF\xBF",
            "\xEF\xBB\xBF", "\xF0\x90\x80\x80", "\xF4\x8F\xBF\xBF", "\x80", "\xBF", "\xC0\x80", "\xC1\xBF", "\xC2",
            "\xE0\x80\x80", "\xE0\x9F\xBF", "\xED\xA0\x80", "\xED\xBF\xBF", "\xF0\x8F\xBF\xBF", "\xF4\x90\x80\x80",
            "\xF5\x80\x80\x80", "\xFF", "\xE2\x82", "\xF0\x9F\x98",
        };
        QRandomGenerator random(3629);
        int wellFormed = 0;
        for (int round = 0; round < 5000; ++round) {
            QByteArray bytes;
            const int count = random.bounded(0, 24);
            // Mostly well-formed inserts, so that faults stand alone in longer texts.
            const int reach = round % 3 == 0 ? int(fragments.size()) : 11;
            for (int i = 0; i < count; ++i)
                bytes += fragments[random.bounded(reach)];
            const auto expected = referenceText(bytes);
            // The result, or its absence, must match the platform's decoder, byte-order mark
            // included.
            QCOMPARE(strictUtf8(bytes), expected);
            wellFormed += expected.has_value();
        }
        // At least one text in five must be well-formed, so text equality is checked often and not
        // only failure.
        QVERIFY(wellFormed > 1000);
    }

    void largeDecode_data()
    {
        QTest::addColumn<Hazard>("hazard");
        QTest::addColumn<bool>("urlSafe");
        QTest::addColumn<bool>("valid");
        // With 4, the text is tried four times, with 0 to 3 more blanks near its start, so that a
        // cut falls after every count of alphabet characters modulo four.
        QTest::addColumn<int>("shifts");
        QTest::newRow("clean, standard alphabet") << Hazard::none << false << true << 1;
        QTest::newRow("clean, url-safe alphabet") << Hazard::none << true << true << 1;
        QTest::newRow("a space at every cut") << Hazard::spaceAtCuts << false << true << 4;
        QTest::newRow("a line break ending at every cut") << Hazard::lineBreakEndingAtCuts << true << true << 4;
        QTest::newRow("a blank before and a combining mark after every cut") << Hazard::blankAndMarkAcrossCuts << false << true << 4;
        QTest::newRow("a no-break space at every cut") << Hazard::noBreakSpaceAtCuts << false << true << 1;
        QTest::newRow("an ideographic space at every cut") << Hazard::ideographicSpaceAtCuts << true << true << 1;
        QTest::newRow("lines of seventy characters") << Hazard::shortLines << false << true << 1;
        QTest::newRow("a combining mark after data at a cut") << Hazard::markAfterDataAtCut << false << false << 4;
        QTest::newRow("a stray character at the first cut") << Hazard::strayAtFirstCut << false << false << 1;
        QTest::newRow("a stray character at the last cut") << Hazard::strayAtLastCut << true << false << 1;
        QTest::newRow("a stray character at the very end") << Hazard::strayAtEnd << false << false << 1;
        QTest::newRow("padding at a cut in the middle") << Hazard::paddingAtCut << false << false << 1;
        QTest::newRow("an emoji across a cut") << Hazard::emojiAcrossCut << false << false << 1;
        QTest::newRow("blanks at every cut, a lone mark at the end") << Hazard::blanksThenMarkAtEnd << false << false << 1;
        QTest::newRow("one character left over") << Hazard::oneLeftOver << true << false << 1;
    }
    void largeDecode()
    {
        QFETCH(Hazard, hazard);
        QFETCH(bool, urlSafe);
        QFETCH(bool, valid);
        QFETCH(int, shifts);
        // The seed comes from the hazard and the alphabet, so each row has its own bytes, repeated
        // from run to run.
        QRandomGenerator random{quint32(hazard) * 31 + quint32(urlSafe)};
        const QByteArray bytes = randomBytes(random, kLarge);
        const QString body = modelEncode(bytes, urlSafe);
        // A QCOMPARE inside decodeLarge returns only from decodeLarge, so this loop itself stops
        // further shifts once one has failed.
        for (int shift = 0; shift < shifts && !QTest::currentTestFailed(); ++shift)
            decodeLarge(hazard, valid, shift, bytes, body);
    }

    void largeEncode_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("ascii only") << 0;
        QTest::newRow("one-, two- and three-byte characters") << 1;
        QTest::newRow("surrogate pairs across every cut") << 2;
        QTest::newRow("lone surrogates at every cut") << 3;
        QTest::newRow("four-byte characters everywhere") << 4;
    }
    void largeEncode()
    {
        QFETCH(int, kind);
        QRandomGenerator random{quint32(900 + kind)};
        const char16_t mixed[] = {u'a', u'b', u' ', u'\n', u'\u00E9', u'\u0416', u'\u20AC', u'\u4E2D'};
        QString text(kLarge + kind, Qt::Uninitialized);
        for (qsizetype i = 0; i < text.size(); ++i) {
            // Kind 4 puts a pair at about half the places, only where both units fit. 0x10000 plus
            // a value below 0x100000 reaches every supplementary code point.
            if (kind == 4 && i + 1 < text.size() && random.bounded(2)) {
                const char32_t c = 0x10000 + random.bounded(0x100000);
                text[i] = QChar::highSurrogate(c);
                text[++i] = QChar::lowSurrogate(c);
                continue;
            }
            // Kind 0 draws only the first four entries, all ASCII.
            text[i] = QChar(kind == 0 ? mixed[random.bounded(4)] : mixed[random.bounded(int(std::size(mixed)))]);
        }
        for (qsizetype c : cutPlaces(text.size())) {
            // At every cut place, kind 2 writes a surrogate pair across the cut and kind 3 a lone
            // surrogate on it. That surrogate is low after an 'x' at odd places and high before an
            // ordinary character at even ones.
            if (kind == 2) {
                text[c - 1] = QChar(0xD83D);
                text[c] = QChar(0xDE00);
            } else if (kind == 3) {
                text[c - 1] = QChar(u'x');
                text[c] = QChar(c % 2 ? 0xDC00 : 0xD800);
            }
        }
        const QByteArray utf8 = modelUtf8(text);
        QVERIFY(Codec::utf8Of(text) == utf8);
        for (bool urlSafe : {false, true}) {
            const QByteArray encoded = Encodings::base64Encode(utf8, urlSafe);
            QVERIFY(QString::fromLatin1(encoded) == modelEncode(utf8, urlSafe));
            // Decoding the encoded bytes back must give the UTF-8 unchanged, for both alphabets.
            const auto back = Encodings::base64URLDecode(QByteArrayView(encoded));
            QVERIFY(back && *back == utf8);
        }
        const auto output = Codec::transform(utf8, Codec::Scheme::base64, Codec::Direction::encode, {});
        // With empty options the tool reports the padded length: 10 bytes give (10 + 2) / 3 * 4 =
        // 16.
        QCOMPARE(output.output->byteCount, (utf8.size() + 2) / 3 * 4);
    }

    void largeUtf8_data()
    {
        QTest::addColumn<QByteArray>("atCuts");
        // shift places the sequence's first byte relative to the cut, so a negative shift makes it
        // straddle the cut.
        QTest::addColumn<int>("shift");
        QTest::addColumn<bool>("valid");
        QTest::newRow("two-byte sequences across every cut") << QByteArray("\xC3\xA9") << -1 << true;
        QTest::newRow("three-byte sequences across every cut") << QByteArray("\xE2\x82\xAC") << -2 << true;
        QTest::newRow("four-byte sequences one in before every cut") << QByteArray("\xF0\x9F\x98\x80") << -1 << true;
        QTest::newRow("four-byte sequences three in before every cut") << QByteArray("\xF0\x9F\x98\x80") << -3 << true;
        QTest::newRow("a stray continuation byte at every cut") << QByteArray("\x80") << 0 << false;
        QTest::newRow("a sequence cut short at every cut") << QByteArray("\xE2\x82") << -2 << false;
        QTest::newRow("an encoded surrogate across every cut") << QByteArray("\xED\xA0\x80") << -1 << false;
        QTest::newRow("five continuation bytes across every cut") << QByteArray("\xF0\x9F\x98\x80\x80\x80") << -3 << false;
        QTest::newRow("an overlong form across every cut") << QByteArray("\xE0\x80\x80") << -1 << false;
    }
    void largeUtf8()
    {
        QFETCH(QByteArray, atCuts);
        QFETCH(int, shift);
        QFETCH(bool, valid);
        QRandomGenerator random(1234);
        // Every fill piece is well-formed on its own, so the text stays well-formed until the cut
        // sequences go in.
        const QList<QByteArray> fill = {"a", "b", " ", "\n", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"};
        // A byte-order mark first, kept.
        QByteArray bytes("\xEF\xBB\xBF");
        // The last piece may take the size up to three bytes past kLarge.
        while (bytes.size() < kLarge)
            bytes += fill[random.bounded(fill.size())];
        // Around every cut the characters give way to plain letters, then the sequence goes in at
        // its place, so that the rest stays well-formed.
        for (qsizetype c : cutPlaces(bytes.size())) {
            // from walks back from c - 8 and to walks forward from c + 8 past continuation bytes,
            // so the range replaced by 'z' starts and ends on whole characters. The same length
            // goes back, so the other cut places stay where they were. The sequence, at most six
            // bytes starting no earlier than c - 3, lands inside the 'z's.
            qsizetype from = c - 8;
            while ((static_cast<unsigned char>(bytes[from]) & 0xC0) == 0x80)
                --from;
            qsizetype to = c + 8;
            while ((static_cast<unsigned char>(bytes[to]) & 0xC0) == 0x80)
                ++to;
            bytes.replace(from, to - from, QByteArray(to - from, 'z'));
            bytes.replace(c + shift, atCuts.size(), atCuts);
        }
        const auto expected = referenceText(bytes);
        QCOMPARE(expected.has_value(), valid);
        const auto actual = strictUtf8(bytes);
        QCOMPARE(actual.has_value(), valid);
        if (actual) {
            QVERIFY(*actual == *expected);
            // The leading mark must come out as U+FEFF rather than be dropped.
            QCOMPARE(actual->front(), QChar(0xFEFF));
        }
    }

    void cancelledRunsGiveNothing()
    {
        // A flag that is already set must make each conversion return no value, even on valid
        // input of kLarge bytes, and a cleared flag must let the same calls finish.
        std::atomic_bool cancelled{true};
        const QString text = modelEncode(QByteArray(kLarge, 'q'), false);
        QVERIFY(!Encodings::base64URLDecode(text, &cancelled).has_value());
        QVERIFY(!Encodings::base64URLDecode(QByteArrayView(text.toLatin1()), &cancelled).has_value());
        QVERIFY(!strictUtf8(QByteArray(kLarge, 'q'), &cancelled).has_value());
        std::atomic_bool running{false};
        QVERIFY(Encodings::base64URLDecode(text, &running).has_value());
        QVERIFY(Encodings::base64URLDecode(QByteArrayView(text.toLatin1()), &running).has_value());
    }
};

QUORRIX_TEST_MAIN(Base64LargeTest)
#include "Base64LargeTest.moc"
