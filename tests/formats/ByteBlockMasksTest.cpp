/*
 * Checks the vector routines of ByteBlockMasks against their plain forms on 64-byte blocks.
 * stopsPlain and numbersPlain give the expected results. The AVX2 routines are compared for each
 * of three delimiters when they are built in and the processor reports AVX2. numbersSse2 is
 * compared on each 16-byte quarter when SSE2 is built in.
 */
#include "formats/ByteBlockMasks.h"
#include "support/QuorrixTestMain.h"

// The vector masks against their plain twins, with each byte they mark (or one that differs from
// it in a bit) at every place of a block, alone and among the others.

class ByteBlockMasksTest : public QObject {
    Q_OBJECT
private slots:
    void masksMatchTheirPlainTwins_data()
    {
        QTest::addColumn<int>("byte");
        // Each row's byte is named by its hex value.
        for (const int byte : std::initializer_list<int>{'"', '\r', '\n', ',', ';', '\t', '0', '9', '.', '+', '-', '/', ':', 0x00, 0x80, 0xAC, 0xB0, 0xFF})
            QTest::addRow("0x%02X", byte) << byte;
    }
    void masksMatchTheirPlainTwins()
    {
        QFETCH(int, byte);
        // Thirteen bytes read at (i * 7) % 13, which reaches each of them because 7 and 13 share
        // no factor.
        const QByteArray mixed = QByteArrayLiteral("\"a,1\r\n-.9;+\tz");
        for (const bool amongOthers : {false, true}) {
            for (int at = 0; at < 64; ++at) {
                QByteArray block(64, 'x');
                if (amongOthers) {
                    for (int i = 0; i < 64; ++i)
                        block[i] = mixed[(i * 7) % mixed.size()];
                }
                // The row's byte goes at every one of the 64 places in turn, over plain 'x' filler
                // and over the mixed bytes.
                block[at] = char(byte);
                const uchar* const p = reinterpret_cast<const uchar*>(block.constData());
                for (const uchar delimiter : {uchar(','), uchar(';'), uchar('\t')}) {
                    ByteBlockMasks::Numbers plainNumbers;
                    const ByteBlockMasks::Stops plain = ByteBlockMasks::stopsPlain(p, delimiter, &plainNumbers);
#if defined(QUORRIX_AVX2_LOOPS)
                    if (CpuFeatures::hasAvx2()) {
                        ByteBlockMasks::Numbers numbers;
                        const ByteBlockMasks::Stops stops = ByteBlockMasks::stopsAvx2<true>(p, delimiter, &numbers);
                        QCOMPARE(stops.quoted, plain.quoted);
                        QCOMPARE(stops.plain, plain.plain);
                        // The call without a Numbers pointer must give the same plain mask.
                        QCOMPARE(ByteBlockMasks::stopsAvx2(p, delimiter).plain, plain.plain);
                        // Numbers from stopsAvx2 and from numbersAvx2 must both match the plain
                        // ones.
                        for (const auto& n : {numbers, ByteBlockMasks::numbersAvx2(p)}) {
                            QCOMPARE(n.lineFeeds, plainNumbers.lineFeeds);
                            QCOMPARE(n.digits, plainNumbers.digits);
                            QCOMPARE(n.points, plainNumbers.points);
                            QCOMPARE(n.signs, plainNumbers.signs);
                        }
                    }
#endif
                }
#if defined(__SSE2__)
                // numbersSse2 reads 16 bytes, so it runs at offsets 0, 16, 32 and 48 against
                // numbersPlain on the same 16.
                for (int from = 0; from <= 48; from += 16) {
                    const ByteBlockMasks::Numbers n = ByteBlockMasks::numbersSse2(block.constData() + from);
                    const ByteBlockMasks::Numbers plain = ByteBlockMasks::numbersPlain(p + from, 16);
                    QCOMPARE(n.lineFeeds, plain.lineFeeds);
                    QCOMPARE(n.digits, plain.digits);
                    QCOMPARE(n.points, plain.points);
                    QCOMPARE(n.signs, plain.signs);
                }
#endif
            }
        }
    }
};

QUORRIX_TEST_MAIN(ByteBlockMasksTest)
#include "ByteBlockMasksTest.moc"
