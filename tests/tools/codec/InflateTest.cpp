/*
 * Tests the Inflate unpacker on gzip and zlib streams that are built here by hand: each header,
 * deflate body, checksum and length trailer is assembled separately, so any single field can be
 * damaged. Data-driven slots pair a stream with an expected outcome and compare through describe,
 * which reduces a result to "ok:" plus a hex prefix, "damaged" or "tooLarge". Other slots cover
 * format detection, multi-member gzip, the exact size cap from Codec::unpackLimit, decompression
 * bombs, preset dictionaries, cancellation and random round trips. The helpers keep no state, so
 * rows can be built in any order.
 */
#include "support/Deflated.h"
#include "support/QuorrixTestMain.h"
#include "tools/codec/Codec.h"
#include "tools/codec/Inflate.h"

#include <QRandomGenerator>

#include <zlib.h>

// Registers the optional format with the meta-type system so it can be a QTest data column and be
// read back with QFETCH.
Q_DECLARE_METATYPE(std::optional<Inflate::Format>)

namespace {

// Writes v least significant byte first, which is how the gzip trailer stores its CRC and length;
// 0x12345678 becomes the bytes 78 56 34 12.
void appendLE32(QByteArray& out, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        out.append(char((v >> (8 * i)) & 0xFF));
}

// Writes v most significant byte first, which is the order of the zlib Adler-32 trailer;
// 0x12345678 becomes 12 34 56 78.
void appendBE32(QByteArray& out, quint32 v)
{
    for (int i = 3; i >= 0; --i)
        out.append(char((v >> (8 * i)) & 0xFF));
}

quint32 crc32Of(const QByteArray& data)
{
    // The inner call with no buffer returns zlib's starting CRC value, and the outer call extends
    // it over the whole of data.
    return quint32(crc32_z(crc32_z(0, nullptr, 0), reinterpret_cast<const Bytef*>(data.constData()), size_t(data.size())));
}

quint32 adler32Of(const QByteArray& data)
{
    // Uses the same pattern for Adler-32: the empty call gives the starting value, then data is
    // folded in.
    return quint32(adler32_z(adler32_z(0, nullptr, 0), reinterpret_cast<const Bytef*>(data.constData()), size_t(data.size())));
}

QByteArray gzipHeader(quint8 flags = 0)
{
    // Builds a 10-byte gzip header: the magic bytes, method 8 (deflate), the flag byte, four zero
    // bytes of modification time, then the extra-flags and OS bytes. Callers append whatever
    // optional fields the flags announce.
    return QByteArray::fromHex("1f8b08") + char(flags) + QByteArray::fromHex("00000000") + QByteArray::fromHex("0003");
}

// Builds a whole single-member gzip stream: the given header, the deflate body at the given level
// (0 stores the data, which the three-member row relies on), then CRC-32 and byte count, both
// little-endian. A header whose flags promise fields it lacks gives a malformed stream on purpose.
QByteArray gzipOf(const QByteArray& data, const QByteArray& header = gzipHeader(), int level = 6)
{
    QByteArray out = header + deflated(data, -15, level);
    appendLE32(out, crc32Of(data));
    appendLE32(out, quint32(data.size()));
    return out;
}

QByteArray gzipOfZeros(qint64 count)
{
    // Works like gzipOf but for count zero bytes, with deflatedZeros making the body, so streams
    // that unpack to tens of megabytes are made without ever building the plain data.
    QByteArray out = gzipHeader() + deflatedZeros(count, -15);
    // The CRC of the zeros, computed piecewise.
    uLong crc = crc32_z(0, nullptr, 0);
    // Reuses one 1 MiB block of zeros for every step, and the last step takes only what is left:
    // for 2.5 MiB the CRC runs over 1, 1 and 0.5 MiB.
    const QByteArray chunk(1 << 20, '\0');
    for (qint64 left = count; left > 0; left -= chunk.size())
        crc = crc32_z(crc, reinterpret_cast<const Bytef*>(chunk.constData()), size_t(std::min<qint64>(left, chunk.size())));
    appendLE32(out, quint32(crc));
    // The gzip length field is the count cut to 32 bits; every count used here is far below 2^32,
    // so the field is exact.
    appendLE32(out, quint32(count));
    return out;
}

// The default header's two bytes, read big-endian, are a multiple of 31 (0x789c = 30876 = 31 ×
// 996), as zlib requires; callers may pass another header.
QByteArray zlibOf(const QByteArray& data, const QByteArray& header = QByteArray::fromHex("789c"))
{
    QByteArray out = header + deflated(data, -15);
    // zlib places the Adler-32 of the uncompressed data after the body, big-endian.
    appendBE32(out, adler32Of(data));
    return out;
}

QString describe(const Inflate::Result& r)
{
    // Only the first 64 bytes go into the text, so long outputs are compared by prefix and
    // failures print briefly; an empty success reads just "ok:".
    if (r.ok())
        return QStringLiteral("ok:") + QString::fromLatin1(r.bytes.left(64).toHex());
    // A result that is not ok is taken to hold a failure, and any failure other than damaged is
    // reported as tooLarge.
    return *r.failure == Inflate::Failure::damaged ? QStringLiteral("damaged") : QStringLiteral("tooLarge");
}

// At 59 bytes this sample fits whole within describe's 64-byte prefix, so a successful unpack
// compares every byte.
const QByteArray kJSON = R"({"tool":"Encode / Decode","steps":["base64","gzip","json"]})";

} // namespace

class InflateTest : public QObject {
    Q_OBJECT
private slots:
    // Each row pairs leading bytes with what detectFormat should report. For zlib, the two bytes
    // read big-endian must divide by 31: 0x7801 = 30721 = 31 × 991, while 0x789d is one past
    // 0x789c.
    void detectFormat_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<std::optional<Inflate::Format>>("expected");
        using F = std::optional<Inflate::Format>;
        // Only the two magic bytes are given, so detection must look no further than them.
        QTest::newRow("gzip magic") << QByteArray::fromHex("1f8b") << F(Inflate::Format::gzip);
        QTest::newRow("1f without 8b") << QByteArray::fromHex("1f8c") << F();
        QTest::newRow("zlib default") << QByteArray::fromHex("789c") << F(Inflate::Format::zlib);
        QTest::newRow("zlib fastest") << QByteArray::fromHex("7801") << F(Inflate::Format::zlib);
        QTest::newRow("zlib best") << QByteArray::fromHex("78da") << F(Inflate::Format::zlib);
        QTest::newRow("zlib small window") << QByteArray::fromHex("5885") << F(Inflate::Format::zlib);
        QTest::newRow("not a multiple of 31") << QByteArray::fromHex("789d") << F();
        QTest::newRow("method 9") << QByteArray::fromHex("799c") << F();
        QTest::newRow("window exponent 15") << QByteArray::fromHex("f89c") << F();
        // 0x78bb passes the divisor check (30907 = 31 × 997) but has the preset-dictionary bit
        // set, so detection refuses it.
        QTest::newRow("preset dictionary") << QByteArray::fromHex("78bb") << F();
        // Fewer than two bytes can never be detected as either format.
        QTest::newRow("single byte") << QByteArray::fromHex("78") << F();
        QTest::newRow("empty") << QByteArray() << F();
    }
    void detectFormat()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(std::optional<Inflate::Format>, expected);
        // std::optional compares equal only when both are empty or both hold the same format.
        QCOMPARE(Inflate::detectFormat(bytes), expected);
    }

    void gzip_data()
    {
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<QString>("expected");
        // Builds the expected success text for kJSON the same way describe does.
        const QString json = QStringLiteral("ok:") + QString::fromLatin1(kJSON.left(64).toHex());
        const QByteArray plain = gzipOf(kJSON);
        QTest::newRow("plain member") << plain << json;
        // Holds a 10-byte header, two bytes of body that unpack to nothing, and an 8-byte zero
        // trailer, since the CRC and length of no bytes are both 0; left(20) drops the two extra
        // bytes in the hex.
        QTest::newRow("empty stream (20 bytes)") << QByteArray::fromHex("1f8b0800000000000003030000000000000000000000") .left(20)
                                                  << QStringLiteral("ok:");
        // Flag 0x08 announces a file name, which must sit zero-terminated between the header and
        // the body.
        const QByteArray named = gzipOf(kJSON, gzipHeader(0x08) + "file.json" + '\0');
        QTest::newRow("file name") << named << json;
        // The header plus name is already 19 bytes, so leftJustified with truncation off leaves it
        // unchanged, and the name never reaches a terminating zero.
        QTest::newRow("cut inside the name") << (gzipHeader(0x08) + "file.json").leftJustified(18, 'x', false)
                                             << QStringLiteral("damaged");
        // Flags 0x1E announce an extra field, a name, a comment and a header CRC. The extra field
        // is a little-endian length of 4 followed by four bytes, and the last two bytes fill the
        // header-CRC slot; success is expected, so that slot is not checked against the header.
        QByteArray allFlags = gzipHeader(0x1E) + QByteArray::fromHex("0400") + "abcd" + "name" + '\0' + "comment" + '\0'
            + QByteArray::fromHex("beef");
        QTest::newRow("extra, name, comment and header CRC") << gzipOf(kJSON, allFlags) << json;
        // Bit 0x01 and the high bits 0xE0 announce no fields, so the stream must unpack as if the
        // flags were zero.
        QTest::newRow("text flag and reserved bits ignored") << gzipOf(kJSON, gzipHeader(0xE1)) << json;
        // The extra field claims 0xffff bytes, far more than the stream holds.
        QTest::newRow("extra field past the end") << gzipOf(kJSON, gzipHeader(0x04) + QByteArray::fromHex("ffff"))
                                                  << QStringLiteral("damaged");
        // The name ends at the first zero right after the extra field, leaving only seven zero
        // bytes where the body and the 8-byte trailer belong.
        QTest::newRow("name flag with nothing after the extra")
            << (gzipHeader(0x0C) + QByteArray::fromHex("0600") + "abcdef" + QByteArray(8, '\0')) << QStringLiteral("damaged");
        // The comment flag is set, but no zero byte ends the comment before the stream does.
        QTest::newRow("unterminated comment") << (gzipHeader(0x10) + QByteArray(20, 'c')) << QStringLiteral("damaged");
        // The header-CRC flag uses two of the seven bytes, leaving too few for a body and trailer.
        QTest::newRow("header runs into the trailer") << (gzipHeader(0x02) + QByteArray(7, '\0')) << QStringLiteral("damaged");
        QByteArray badCRC = plain;
        // size - 8 is the first byte of the CRC, and size - 4 below is the first byte of the
        // length field.
        badCRC[badCRC.size() - 8] = char(badCRC[badCRC.size() - 8] ^ 1);
        QTest::newRow("wrong CRC") << badCRC << QStringLiteral("damaged");
        QByteArray badLength = plain;
        badLength[badLength.size() - 4] = char(badLength[badLength.size() - 4] + 1);
        QTest::newRow("wrong length") << badLength << QStringLiteral("damaged");
        QTest::newRow("last byte cut off") << plain.chopped(1) << QStringLiteral("damaged");
        QTest::newRow("cut in the body") << plain.left(plain.size() / 2) << QStringLiteral("damaged");
        // 17 bytes is one short of a 10-byte header plus an 8-byte trailer, the smallest possible
        // member.
        QTest::newRow("short of 18 bytes") << plain.left(17) << QStringLiteral("damaged");
        QByteArray badMethod = plain;
        // Byte 2 is the compression method, and only 8 (deflate) is accepted.
        badMethod[2] = 7;
        QTest::newRow("method not deflate") << badMethod << QStringLiteral("damaged");
        // Nonzero bytes after the trailer count as damage, unlike the zero padding that the
        // members test accepts.
        QTest::newRow("trailing bytes") << plain + QByteArray(8, '\x01') << QStringLiteral("damaged");
        QTest::newRow("garbage body") << (gzipHeader() + QByteArray(30, '\xff')) << QStringLiteral("damaged");
    }
    void gzip()
    {
        QFETCH(QByteArray, stream);
        QFETCH(QString, expected);
        QCOMPARE(describe(Inflate::unpackGzip(stream, Codec::unpackLimit)), expected);
    }

    void gzipMembers_data()
    {
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<QByteArray>("expected"); // empty with `failure` set when it must fail
        QTest::addColumn<QString>("failure");
        const QByteArray first = gzipOf(kJSON);
        const QByteArray second = gzipOf("second member\n", gzipHeader(0x08) + "b.txt" + '\0');
        // Joined members unpack to their outputs concatenated in order, whatever header fields
        // each member carries.
        QTest::newRow("two members") << first + second << kJSON + "second member\n" << QString();
        QTest::newRow("two identical members") << first + first << kJSON + kJSON << QString();
        QTest::newRow("an empty member between")
            << first + gzipOf(QByteArray()) + first << kJSON + kJSON << QString();
        QTest::newRow("three members, one stored uncompressed")
            << first + gzipOf(kJSON, gzipHeader(), 0) + second
            << kJSON + kJSON + "second member\n" << QString();
        QByteArray badSecondCRC = first + second;
        // A bad CRC in the last member must fail the whole stream, not return the first member
        // alone.
        badSecondCRC[badSecondCRC.size() - 8] = char(badSecondCRC[badSecondCRC.size() - 8] ^ 1);
        QTest::newRow("second member's CRC wrong") << badSecondCRC << QByteArray() << QStringLiteral("damaged");
        QByteArray badFirstLength = first + second;
        // first.size() - 4 is the first length byte of the first member inside the joined stream.
        badFirstLength[first.size() - 4] = char(badFirstLength[first.size() - 4] + 1);
        QTest::newRow("first member's length wrong") << badFirstLength << QByteArray() << QStringLiteral("damaged");
        QTest::newRow("second member cut short") << first + second.chopped(3) << QByteArray() << QStringLiteral("damaged");
        // The second member's first 18 bytes are its 16-byte header and two body bytes, so that
        // member is incomplete.
        QTest::newRow("second member's header only") << first + second.left(18) << QByteArray() << QStringLiteral("damaged");
        QTest::newRow("garbage after a member") << first + QByteArray(24, 'x') << QByteArray() << QStringLiteral("damaged");
        // Padding of zeros alone to the end is read past; any other byte after a member is damage.
        for (const int zeros : {1, 8, 512}) {
            // Zero padding after the last member is read past and adds nothing to the output.
            QTest::addRow("%d zero bytes after a member", zeros) << first + QByteArray(zeros, '\0') << kJSON << QString();
            QTest::addRow("%d zero bytes after two members", zeros)
                << first + second + QByteArray(zeros, '\0') << kJSON + "second member\n" << QString();
            QTest::addRow("%d zero bytes, then a nonzero byte", zeros)
                << first + QByteArray(zeros, '\0') + '\x01' << QByteArray() << QStringLiteral("damaged");
            // Zeros are accepted only at the very end; here another member follows them, so this
            // is damage.
            QTest::addRow("%d zero bytes between members", zeros)
                << first + QByteArray(zeros, '\0') + second << QByteArray() << QStringLiteral("damaged");
        }
        QTest::newRow("one nonzero byte after a member") << first + '\x01' << QByteArray() << QStringLiteral("damaged");
        QTest::newRow("a nonzero byte, then zeros") << first + '\x80' + QByteArray(511, '\0') << QByteArray()
                                                    << QStringLiteral("damaged");
        // Trailing zeros do not hide a member that was cut short.
        QTest::newRow("zero bytes after a member cut short") << first.left(first.size() / 2) + QByteArray(512, '\0') << QByteArray()
                                                       << QStringLiteral("damaged");
        // Each member alone fits under the cap, but together they make limit + 1 bytes, so the cap
        // must count across members.
        QTest::newRow("members past the cap together")
            << gzipOfZeros(Codec::unpackLimit / 2 + 1) + gzipOfZeros(Codec::unpackLimit / 2) << QByteArray()
            << QStringLiteral("tooLarge");
    }
    void gzipMembers()
    {
        QFETCH(QByteArray, stream);
        QFETCH(QByteArray, expected);
        QFETCH(QString, failure);
        const Inflate::Result result = Inflate::unpackGzip(stream, Codec::unpackLimit);
        // Failure rows check only the outcome; the others must succeed, with the whole output
        // compared byte for byte rather than by describe's prefix.
        if (!failure.isEmpty()) {
            QCOMPARE(describe(result), failure);
            return;
        }
        QVERIFY(result.ok());
        QCOMPARE(result.bytes, expected);
    }

    void membersFillTheCapExactly()
    {
        const qint64 limit = Codec::unpackLimit;
        // Two halves of 33554432 make exactly limit bytes, and reaching the cap exactly across
        // members must still succeed.
        const Inflate::Result whole = Inflate::unpackGzip(gzipOfZeros(limit / 2) + gzipOfZeros(limit / 2), limit);
        QVERIFY(whole.ok());
        QCOMPARE(whole.bytes.size(), limit);
        // Counting zero bytes proves every output byte is zero, not just that the size is right.
        QCOMPARE(whole.bytes.count('\0'), limit);
    }

    void zlib_data()
    {
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<QString>("expected");
        const QString json = QStringLiteral("ok:") + QString::fromLatin1(kJSON.left(64).toHex());
        const QByteArray plain = zlibOf(kJSON);
        QTest::newRow("plain") << plain << json;
        QByteArray badAdler = plain;
        // The last byte of the stream is the low byte of the big-endian Adler-32.
        badAdler[badAdler.size() - 1] = char(badAdler[badAdler.size() - 1] ^ 0x40);
        QTest::newRow("wrong Adler-32") << badAdler << QStringLiteral("damaged");
        QTest::newRow("cut short") << plain.chopped(3) << QStringLiteral("damaged");
        // Four bytes are below the six that a 2-byte header plus a 4-byte trailer need.
        QTest::newRow("under six bytes") << QByteArray::fromHex("789c0300") << QStringLiteral("damaged");
        // This stream must end as damaged rather than leave the unpacker looping; its bytes are
        // used as given.
        QTest::newRow("known looping stream") << QByteArray::fromHex("081D050700F8FF081D040700F8FF00000000")
                                              << QStringLiteral("damaged");
        QTest::newRow("trailing bytes") << plain + "xyz" << QStringLiteral("damaged");
    }
    void zlib()
    {
        QFETCH(QByteArray, stream);
        QFETCH(QString, expected);
        QCOMPARE(describe(Inflate::unpackZlib(stream, Codec::unpackLimit)), expected);
    }

    void capIsExact()
    {
        const qint64 limit = Codec::unpackLimit;
        // Pins the cap at 32 MiB (1 << 25), so the bounds below test the number the codec really
        // uses.
        QCOMPARE(limit, 33554432);
        // Exactly limit bytes succeed, and limit + 1 is the first size refused.
        const Inflate::Result atCap = Inflate::unpackGzip(gzipOfZeros(limit), limit);
        QVERIFY(atCap.ok());
        QCOMPARE(atCap.bytes.size(), limit);
        const Inflate::Result overByOne = Inflate::unpackGzip(gzipOfZeros(limit + 1), limit);
        QCOMPARE(overByOne.failure, std::optional(Inflate::Failure::tooLarge));
        // A size well past the cap is reported as tooLarge too.
        QCOMPARE(describe(Inflate::unpackGzip(gzipOfZeros(40000000), limit)), QStringLiteral("tooLarge"));
    }

    void bombsStopAtTheCap()
    {
        // 256 MB of zeros packs to about 250 KB; unpacking stops as soon as it passes the cap.
        const QByteArray raw = deflatedZeros(qint64(256) << 20, -15);
        // Both trailers are zeros, so the checksums would not match; tooLarge is still expected,
        // so the cap must trip before any trailer is checked.
        QByteArray zlibBomb = QByteArray::fromHex("78da") + raw;
        appendBE32(zlibBomb, 0);
        QCOMPARE(describe(Inflate::unpackZlib(zlibBomb, Codec::unpackLimit)), QStringLiteral("tooLarge"));
        QByteArray gzipBomb = gzipHeader() + raw + QByteArray(8, '\0');
        QCOMPARE(describe(Inflate::unpackGzip(gzipBomb, Codec::unpackLimit)), QStringLiteral("tooLarge"));
    }

    void presetDictionaryIsNotUnpacked()
    {
        // A zlib stream with FDICT set is not taken for zlib at all; its body alone needs no dictionary,
        // so hand the raw inflater a stream that does.
        z_stream s{};
        // Setting a preset dictionary makes zlib write the dictionary flag and id into the header,
        // giving a stream whose body needs that dictionary.
        deflateInit(&s, 9);
        const QByteArray dictionary = "hello world hello world";
        deflateSetDictionary(&s, reinterpret_cast<const Bytef*>(dictionary.constData()), uInt(dictionary.size()));
        QByteArray data = "hello world";
        // 256 bytes is ample for eleven input bytes, and total_out then gives the true length.
        QByteArray out(256, Qt::Uninitialized);
        s.next_in = reinterpret_cast<Bytef*>(data.data());
        s.avail_in = uInt(data.size());
        s.next_out = reinterpret_cast<Bytef*>(out.data());
        s.avail_out = uInt(out.size());
        deflate(&s, Z_FINISH);
        out.truncate(qsizetype(s.total_out));
        deflateEnd(&s);
        QCOMPARE(Inflate::detectFormat(out), std::nullopt);
        // Fed straight to the zlib unpacker, skipping detection, the stream must fail as damaged
        // because no dictionary is supplied.
        QCOMPARE(describe(Inflate::unpackZlib(out, Codec::unpackLimit)), QStringLiteral("damaged"));
        // Through the codec: the bytes are shown as they are, with no compression.
        const auto result = Codec::decodedOutput(out, true, false);
        QVERIFY(result.ok());
        QCOMPARE(result.output->compression, std::nullopt);
    }

    void cancelStopsEarly()
    {
        // The flag is set before the call, so the unpack must stop and fail; the second call, with
        // no flag, shows the stream itself is good.
        std::atomic_bool cancelled{true};
        const QByteArray stream = gzipOf(QByteArray(1 << 20, 'a'));
        QVERIFY(!Inflate::unpackGzip(stream, Codec::unpackLimit, &cancelled).ok());
        QVERIFY(Inflate::unpackGzip(stream, Codec::unpackLimit).ok());
    }

    void randomRoundTrip()
    {
        // A fixed seed makes every run produce the same sixty inputs.
        QRandomGenerator random(1952);
        for (int round = 0; round < 60; ++round) {
            // Sizes run from 0 to 299999 bytes, so an empty input can occur.
            QByteArray data(random.bounded(0, 300000), Qt::Uninitialized);
            // An alphabet of 1 to 255 values ranges the data from one repeated byte, which
            // compresses heavily, to nearly random bytes.
            const int alphabet = random.bounded(1, 256);
            for (auto& b : data)
                b = char(random.bounded(alphabet));
            const auto g = Inflate::unpackGzip(gzipOf(data), Codec::unpackLimit);
            QVERIFY(g.ok());
            QCOMPARE(g.bytes, data);
            const auto z = Inflate::unpackZlib(zlibOf(data), Codec::unpackLimit);
            QVERIFY(z.ok());
            QCOMPARE(z.bytes, data);
        }
    }
};

QUORRIX_TEST_MAIN(InflateTest)
#include "InflateTest.moc"
