#include "kit/CodeTextColumns.h"
#include "support/QuorrixTestMain.h"

#include <QRandomGenerator>
#include <QTest>

#include <vector>

// The columns of a run of units: measure() steps over printable ASCII 16 units at a time with a
// vector test, and must count as its plain twin does wherever a unit that is not printable ASCII
// stands, and whatever the length around the 16-unit steps.
class CodeTextColumnsTest : public QObject {
    Q_OBJECT
private slots:
    void knownColumns_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("columns");
        QTest::newRow("empty") << QString() << qint64(0);
        QTest::newRow("ASCII past 16") << QString(40, u'x') << qint64(40);
        QTest::newRow("tab after 17") << QString(17, u'x') + u'\t' << qint64((17 / CodeTextColumns::tabWidth + 1) * CodeTextColumns::tabWidth);
        QTest::newRow("Latin-1 letter inside a run") << QString(20, u'a') + u'\u00E9' + QString(20, u'b') << qint64(41);
        QTest::newRow("wide letters") << QString(18, u'a') + QStringLiteral(u"\u4E2D\u6587") << qint64(22);
        QTest::newRow("combining mark") << QString(16, u'a') + QStringLiteral(u"e\u0301") << qint64(17);
    }
    void knownColumns()
    {
        QFETCH(QString, text);
        QFETCH(qint64, columns);
        const auto* p = reinterpret_cast<const char16_t*>(text.constData());
        QCOMPARE(CodeTextColumns::measure(p, text.size(), 0), columns);
        QCOMPARE(CodeTextColumns::measurePlain(p, text.size(), 0), columns);
    }

    void vectorTestMatchesItsTwin()
    {
        // Units either side of printable ASCII's bounds, and the kinds measure() tells apart.
        const char16_t wide[] = {0x1F, 0x20, 0x7E, 0x7F, 0x80, 0xE9, 0xFF, u'\t', u'\n', 0x301, 0x4E00, 0xD83D, 0xDE00, 0xFFFF};
        const unsigned char narrow[] = {0x00, 0x1F, 0x20, 0x7E, 0x7F, 0x80, 0xA0, 0xE9, 0xFF, '\t', '\n'};
        QRandomGenerator rng(31);
        for (int length = 0; length <= 70; ++length) {
            for (int at = 0; at <= length; ++at) {
                std::vector<char16_t> units(size_t(length) + 1);
                std::vector<unsigned char> bytes(size_t(length) + 1);
                for (int k = 0; k < length; ++k) {
                    units[size_t(k)] = char16_t(0x20 + rng.bounded(0x5F));
                    bytes[size_t(k)] = static_cast<unsigned char>(0x20 + rng.bounded(0x5F));
                }
                if (at < length) {
                    units[size_t(at)] = wide[rng.bounded(int(std::size(wide)))];
                    bytes[size_t(at)] = narrow[rng.bounded(int(std::size(narrow)))];
                    // Now and then a second one further on.
                    if (rng.bounded(3) == 0) {
                        const int second = at + int(rng.bounded(length - at));
                        units[size_t(second)] = wide[rng.bounded(int(std::size(wide)))];
                        bytes[size_t(second)] = narrow[rng.bounded(int(std::size(narrow)))];
                    }
                }
                const qint64 start = rng.bounded(9);
                bool tab = false, tabPlain = false;
                QCOMPARE(CodeTextColumns::measure(units.data(), length, start, &tab),
                         CodeTextColumns::measurePlain(units.data(), length, start, &tabPlain));
                QCOMPARE(tab, tabPlain);
                QCOMPARE(CodeTextColumns::measure(bytes.data(), length, start, &tab),
                         CodeTextColumns::measurePlain(bytes.data(), length, start, &tabPlain));
                QCOMPARE(tab, tabPlain);
            }
        }
    }
};

QUORRIX_TEST_MAIN(CodeTextColumnsTest)
#include "CodeTextColumnsTest.moc"
