/*
 * Tests Utf8Decoder's strict decode, its replacing decode and isWellFormed, against fixed cases
 * and against referenceDecoding, a character-at-a-time decoder kept here. Strict decoding must
 * give no value exactly when the reference emits U+FFFD anywhere. Replacing decoding must equal
 * the reference output. isWellFormed must agree with whether strict decode succeeds. Inputs are
 * moved across many offsets and lengths, and the random and large ones come from fixed seeds so
 * that a failure repeats. A leading byte-order mark is kept or dropped by option, and a
 * cancellation flag that is already set makes decode return nothing.
 */
#include "support/QuorrixTestMain.h"
#include "formats/Utf8Decoder.h"

#include <QRandomGenerator>

using IllFormed = Utf8Decoder::IllFormed;
using Mark = Utf8Decoder::ByteOrderMark;

namespace {

// The plain decoding the decoder's wide and short steps must agree with: a character at a time,
// each maximal ill-formed subpart one U+FFFD.
QString referenceDecoding(const QByteArray& bytes)
{
    // Follows the standard UTF-8 rules, so its output is what the decoder must give when
    // replacing.
    QString out;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const auto* const end = p + bytes.size();
    while (p < end) {
        const unsigned b = *p;
        int need = 0;
        // `lo` and `hi` bound only the first continuation byte. Once that byte is read they reset
        // to the full continuation range 0x80–0xBF.
        unsigned lo = 0x80, hi = 0xBF;
        char32_t cp = 0;
        if (b < 0x80) {
            out += QChar(char16_t(b));
            ++p;
            continue;
        }
        // 0xC0 and 0xC1 are left out because they could only encode values below 0x80, which are
        // overlong.
        if (b >= 0xC2 && b < 0xE0) {
            need = 1;
            cp = b & 0x1F;
        } else if (b >= 0xE0 && b < 0xF0) {
            need = 2;
            cp = b & 0x0F;
            // After E0 the next byte must be at least A0, which rules out overlong forms. After ED
            // it must be at most 9F, so the surrogates D800–DFFF cannot be encoded.
            lo = b == 0xE0 ? 0xA0 : 0x80;
            hi = b == 0xED ? 0x9F : 0xBF;
        } else if (b >= 0xF0 && b < 0xF5) {
            need = 3;
            cp = b & 0x07;
            // After F0 the next byte must be at least 90 (no overlong form). After F4 it must be
            // at most 8F (nothing above U+10FFFF).
            lo = b == 0xF0 ? 0x90 : 0x80;
            hi = b == 0xF4 ? 0x8F : 0xBF;
        } else {
            out += QChar(0xFFFD);
            ++p;
            continue;
        }
        int k = 1;
        for (; k <= need; ++k) {
            // `end - p <= k` means p[k] would lie past the end. The loop stops at the first
            // missing or out-of-range byte.
            if (end - p <= k || p[k] < lo || p[k] > hi)
                break;
            cp = cp << 6 | (p[k] & 0x3F);
            lo = 0x80;
            hi = 0xBF;
        }
        // On a break, the lead byte plus the valid continuations before the break become one
        // U+FFFD, and the byte that broke it is read again as a new start. For example, F0 9F 98
        // 'x' breaks at k = 3, so three bytes go to one U+FFFD and then 'x' decodes. ED A0 80
        // breaks at k = 1, giving three replacements.
        if (k <= need) {
            out += QChar(0xFFFD);
            p += k;
            continue;
        }
        const char32_t one[] = {cp};
        // fromUcs4 writes a code point above U+FFFF as a surrogate pair.
        out += QString::fromUcs4(one, 1);
        p += need + 1;
    }
    return out;
}

} // namespace

class Utf8DecoderTest : public QObject {
    Q_OBJECT
private slots:
    void decodes_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("replace");
        QTest::addColumn<bool>("dropMark");
        QTest::addColumn<bool>("decoded");
        QTest::addColumn<QString>("expected");

        // Only a mark at the very start is dropped. A second mark, or one after other text, stays
        // as U+FEFF.
        const QString bom(QChar(0xFEFF));
        QTest::newRow("ASCII") << QByteArray("plain text") << false << false << true << QStringLiteral("plain text");
        QTest::newRow("empty") << QByteArray() << false << false << true << QString();
        QTest::newRow("two, three and four bytes") << QByteArray("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80") << false << false
                                                   << true << QStringLiteral(u"é€😀");
        QTest::newRow("mark kept") << QByteArray("\xEF\xBB\xBFx") << false << false << true << bom + QStringLiteral("x");
        QTest::newRow("mark dropped") << QByteArray("\xEF\xBB\xBFx") << false << true << true << QStringLiteral("x");
        QTest::newRow("only one mark dropped") << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF") << false << true << true << bom;
        QTest::newRow("mark in the middle stays") << QByteArray("a\xEF\xBB\xBF") << false << true << true << QStringLiteral("a") + bom;
        // With the fail option, any ill-formed input makes decode return no value, so `expected`
        // goes unread in these rows.
        QTest::newRow("overlong fails") << QByteArray("\xC0\xAF") << false << false << false << QString();
        QTest::newRow("encoded surrogate fails") << QByteArray("\xED\xA0\x80") << false << false << false << QString();
        QTest::newRow("beyond U+10FFFF fails") << QByteArray("\xF4\x90\x80\x80") << false << false << false << QString();
        QTest::newRow("cut short fails") << QByteArray("ab\xE2\x82") << false << false << false << QString();
        QTest::newRow("cut short replaced once") << QByteArray("ab\xE2\x82") << true << false << true
                                                 << QStringLiteral(u"ab\uFFFD");
        QTest::newRow("each bad lead byte replaced") << QByteArray("\xC0\xAFx") << true << false << true
                                                     << QStringLiteral(u"\uFFFD\uFFFDx");
        QTest::newRow("encoded surrogate replaced byte by byte") << QByteArray("\xED\xA0\x80") << true << false << true
                                                                 << QStringLiteral(u"\uFFFD\uFFFD\uFFFD");
        QTest::newRow("four-byte form cut short by ASCII replaced once") << QByteArray("\xF0\x9F\x98x\xC3\xA9") << true
                                                                         << false << true << QStringLiteral(u"\uFFFDx\u00E9");
        QTest::newRow("replaced text drops a mark when asked") << QByteArray("\xEF\xBB\xBF\xFF") << true << true << true
                                                               << QStringLiteral(u"\uFFFD");
    }
    void decodes()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, replace);
        QFETCH(bool, dropMark);
        QFETCH(bool, decoded);
        QFETCH(QString, expected);
        // The fields are set in order: handling of ill-formed input, handling of the mark, and a
        // pointer to a cancellation flag, which is null here.
        const Utf8Decoder::Options options{replace ? IllFormed::replace : IllFormed::fail,
                                           dropMark ? Mark::drop : Mark::keep, nullptr};
        const std::optional<QString> text = Utf8Decoder::decode(bytes, options);
        QCOMPARE(text.has_value(), decoded);
        if (text)
            QCOMPARE(*text, expected);
    }

    // The check that decodes nothing agrees with decoding, wherever a sequence falls against the
    // 32-byte blocks it is read in and against the end.
    void wellFormedCheck_data()
    {
        QTest::addColumn<QByteArray>("sequence");
        QTest::newRow("two bytes") << QByteArray("\xC3\xA9");
        QTest::newRow("three bytes") << QByteArray("\xE2\x82\xAC");
        QTest::newRow("four bytes") << QByteArray("\xF0\x9F\x98\x80");
        QTest::newRow("highest scalar") << QByteArray("\xF4\x8F\xBF\xBF");
        QTest::newRow("lowest three-byte form") << QByteArray("\xE0\xA0\x80");
        QTest::newRow("last before the surrogates") << QByteArray("\xED\x9F\xBF");
        QTest::newRow("first after the surrogates") << QByteArray("\xEE\x80\x80");
        QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF");
        QTest::newRow("stray continuation") << QByteArray("\x80");
        QTest::newRow("two stray continuations") << QByteArray("\xBF\x80");
        QTest::newRow("lead alone") << QByteArray("\xC3");
        QTest::newRow("three-byte form cut short") << QByteArray("\xE2\x82");
        QTest::newRow("four-byte form cut short") << QByteArray("\xF0\x9F\x98");
        QTest::newRow("one continuation too many") << QByteArray("\xC3\xA9\xA9");
        QTest::newRow("overlong two bytes") << QByteArray("\xC1\xBF");
        QTest::newRow("overlong three bytes") << QByteArray("\xE0\x9F\xBF");
        QTest::newRow("overlong four bytes") << QByteArray("\xF0\x8F\xBF\xBF");
        QTest::newRow("encoded surrogate") << QByteArray("\xED\xA0\x80");
        QTest::newRow("beyond U+10FFFF") << QByteArray("\xF4\x90\x80\x80");
        QTest::newRow("lead F5") << QByteArray("\xF5\x80\x80\x80");
        QTest::newRow("byte FE") << QByteArray("\xFE");
        QTest::newRow("byte FF") << QByteArray("\xFF");
        QTest::newRow("five-byte form") << QByteArray("\xF8\x88\x80\x80\x80");
    }
    void wellFormedCheck()
    {
        QFETCH(QByteArray, sequence);
        // The expected answer is strict decoding of the sequence alone. ASCII padding cannot
        // change it.
        const bool wellFormed = Utf8Decoder::decode(sequence).has_value();
        // Offsets 0 to 69 move the sequence across more than two 32-byte block edges. `after`
        // values of 31 to 33 move the input's end around a block edge as well.
        for (int before = 0; before < 70; ++before) {
            for (int after : {0, 1, 2, 3, 31, 32, 33}) {
                const QByteArray bytes = QByteArray(before, 'a') + sequence + QByteArray(after, 'b');
                QVERIFY2(Utf8Decoder::isWellFormed(bytes) == wellFormed, qPrintable(QStringLiteral("%1 before, %2 after").arg(before).arg(after)));
                // After a multi-byte character instead of ASCII.
                const QByteArray mixed = QByteArray("\xE2\x82\xAC") + bytes;
                // The three-byte prefix puts a non-ASCII character ahead of the padding and shifts
                // every offset by three.
                QVERIFY(Utf8Decoder::isWellFormed(mixed) == wellFormed);
            }
        }
    }
    void wellFormedCheckOfRandomBytes()
    {
        QRandomGenerator random(3629);
        const char palette[] = {'a', ' ', char(0x80), char(0x9F), char(0xA0), char(0xBF), char(0xC2), char(0xC0),
                                char(0xE0), char(0xE2), char(0xED), char(0xEF), char(0xF0), char(0xF4), char(0xF5), char(0xFF)};
        int wellFormed = 0;
        for (int round = 0; round < 20000; ++round) {
            // Lengths run from 0 to 99. Three bytes in four stay 'a', and the rest come from the
            // first `spread` palette entries, so a small spread gives mostly plain input.
            QByteArray bytes(random.bounded(0, 100), 'a');
            const int spread = 1 + random.bounded(int(std::size(palette)));
            for (auto& b : bytes)
                b = random.bounded(4) ? 'a' : palette[random.bounded(spread)];
            const bool expected = Utf8Decoder::decode(bytes).has_value();
            wellFormed += expected;
            QVERIFY2(Utf8Decoder::isWellFormed(bytes) == expected, bytes.toHex().constData());
        }
        // More than one round in twenty must be well-formed, so the check is exercised on both
        // answers.
        QVERIFY(wellFormed > 1000);
        // Nothing at all is well-formed, a null view too.
        QVERIFY(Utf8Decoder::isWellFormed(QByteArrayView()));
        QVERIFY(Utf8Decoder::isWellFormed(QByteArray()));
    }

    // Large inputs are decoded in parts side by side; the result is the sequential one.
    void largeInputsDecodeAsShortOnes_data()
    {
        QTest::addColumn<bool>("damaged");
        QTest::newRow("well-formed") << false;
        QTest::newRow("one bad byte near the end") << true;
    }
    void largeInputsDecodeAsShortOnes()
    {
        QFETCH(bool, damaged);
        // Each piece carries characters of two, three and four bytes, so every sequence length
        // recurs all through the input.
        const QByteArray piece("ascii \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80 ");
        QByteArray bytes;
        // The input grows in whole pieces to at least 3 MiB. The loop below adds one decoded piece
        // for each of them.
        while (bytes.size() < (qsizetype(3) << 20))
            bytes += piece;
        QString expected;
        for (qsizetype i = 0; i < bytes.size(); i += piece.size())
            expected += QStringLiteral(u"ascii é€😀 ");
        if (damaged) {
            // The input ends with a whole piece, whose last byte is a space. Making that byte FF
            // changes only the last decoded unit, to U+FFFD.
            bytes[bytes.size() - 1] = char(0xFF);
            expected[expected.size() - 1] = QChar(0xFFFD);
        }
        QCOMPARE(Utf8Decoder::decode(bytes).has_value(), !damaged);
        QCOMPARE(Utf8Decoder::decodeReplacing(bytes, Mark::keep), expected);
    }

    // Every kind of character and damage, at every place against the sixteen-byte steps and the
    // end: the decoding is the plain one, and it fails exactly where that one replaces.
    void agreesWithPlainDecoding()
    {
        // The first twelve pieces are well-formed and the rest are damaged. `spread` runs from 2
        // to the list size, so rounds with a spread of 12 or less draw only well-formed pieces.
        const QList<QByteArray> pieces{"a", " ", "\xC2\x80", "\xC3\xA9", "\xDF\xBF", "\xE0\xA0\x80", "\xE2\x82\xAC",
                                       "\xED\x9F\xBF", "\xEE\x80\x80", "\xEF\xBF\xBF", "\xF0\x90\x80\x80",
                                       "\xF4\x8F\xBF\xBF", "\xC0\xAF", "\xC1", "\xC2", "\xE0\x9F\xBF", "\xE2\x82",
                                       "\xED\xA0\x80", "\xF4\x90\x80\x80", "\x80", "\xBF", "\xF5", "\xFF", "\xE2", "\xF0\x9F\x98"};
        QRandomGenerator random(5147);
        int damaged = 0;
        for (int round = 0; round < 4000; ++round) {
            QByteArray bytes(random.bounded(40), 'x');
            const int words = random.bounded(12);
            const int spread = 2 + random.bounded(int(pieces.size()) - 1);
            for (int w = 0; w < words; ++w) {
                for (int k = random.bounded(6); k >= 0; --k)
                    bytes += pieces[random.bounded(spread)];
                bytes += QByteArray(random.bounded(20), 'y');
            }
            const QString expected = referenceDecoding(bytes);
            // Replacing marks every ill-formed subpart with U+FFFD, so a reference output without
            // one is counted as well-formed.
            const bool wellFormed = !expected.contains(QChar(0xFFFD));
            damaged += !wellFormed;
            QCOMPARE(Utf8Decoder::decodeReplacing(bytes, Mark::keep), expected);
            const std::optional<QString> strict = Utf8Decoder::decode(bytes);
            QCOMPARE(strict.has_value(), wellFormed);
            if (strict)
                QCOMPARE(*strict, expected);
        }
        // Both outcomes must be common: between 501 and 3899 of the 4000 rounds must be damaged.
        QVERIFY(damaged > 500 && damaged < 3900);
    }

    void cancelledGivesNothing()
    {
        // The flag is set before the call, so a large input and a short one must both come back
        // empty, whatever the ill-formed setting.
        const std::atomic_bool cancelled{true};
        QVERIFY(!Utf8Decoder::decode(QByteArray(1 << 20, 'q'), {IllFormed::replace, Mark::keep, &cancelled}).has_value());
        QVERIFY(!Utf8Decoder::decode(QByteArray("short"), {IllFormed::fail, Mark::keep, &cancelled}).has_value());
    }
};

QUORRIX_TEST_MAIN(Utf8DecoderTest)
#include "Utf8DecoderTest.moc"
