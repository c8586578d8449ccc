/*
 * Checks LineFeedScan::forEach against plainScan on UTF-16 texts built from a unit and a repeated
 * filler. Each data row gives the unit, the filler and the longest length tried. The test compares
 * both the line feed offsets and whether the whole text was read.
 */
#include "formats/LineFeedScan.h"
#include "support/QuorrixTestMain.h"

#include <vector>

// The scan against a unit-at-a-time twin, with a unit it stops at (or passes) at every place of
// texts past two of the widest steps, and among line feeds dense enough to fill the room the
// steps gather into. The "_narrow" run covers the steps of processors without AVX2.

namespace {

// Result of one scan. whole is true only when the text was read to its end; feeds holds the offset
// of each line feed met before any stop. The defaulted == compares both.
struct Scan {
    bool whole = false;
    std::vector<qsizetype> feeds;
    bool operator==(const Scan&) const = default;
};

// On a unit that isOdd flags, a high surrogate followed by a low one is passed as a pair (the ++i
// plus the loop's step skip both). Any other such unit returns at once with whole false, keeping
// the feeds found so far.
Scan plainScan(QStringView text)
{
    Scan scan;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        if (u == u'\n') {
            scan.feeds.push_back(i);
        } else if (LineFeedScan::isOdd(u)) {
            if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
                ++i;
                continue;
            }
            return scan;
        }
    }
    scan.whole = true;
    return scan;
}

} // namespace

class LineFeedScanTest : public QObject {
    Q_OBJECT
private slots:
    void scanMatchesItsPlainTwin_data()
    {
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QString>("filler");
        QTest::addColumn<int>("longest");
        const QString sparse = QStringLiteral("ab\ncd");
        const QString dense = QStringLiteral("\n");
        const std::pair<const char*, QString> units[] = {
            {"LF", QStringLiteral("\n")},
            {"CR", QStringLiteral("\r")},
            {"U+0000", QString(QChar(0))},
            {"U+0001", QString(QChar(1))},
            {"lone high surrogate", QString(QChar(0xD83D))},
            {"lone low surrogate", QString(QChar(0xDE00))},
            {"surrogate pair", QStringLiteral("\U0001F600")},
            {"U+0A0D", QString(QChar(0x0A0D))},
        };
        for (const auto& [name, unit] : units) {
            QTest::addRow("%s among text", name) << unit << sparse << 140;
            // Rows among line feeds run to 330 units, rows among text to 140.
            QTest::addRow("%s among line feeds", name) << unit << dense << 330;
        }
    }
    void scanMatchesItsPlainTwin()
    {
        QFETCH(QString, unit);
        QFETCH(QString, filler);
        QFETCH(int, longest);
        QString fill;
        while (fill.size() < longest)
            fill += filler;
        for (int length = 0; length <= longest; ++length) {
            // Past length 150, only every seventh position of the unit is tried.
            for (int at = 0; at <= length; at += length > 150 ? 7 : 1) {
                // With filler "ab\ncd" and at 4, the text is "ab\nc", then the unit, then length -
                // 4 units of the same fill.
                const QString text = fill.left(at) + unit + fill.left(length - at);
                const char16_t* const base = reinterpret_cast<const char16_t*>(text.utf16());
                Scan scan;
                // forEach's return value becomes whole, and each line feed pointer it reports is
                // turned into an offset from base.
                scan.whole = LineFeedScan::forEach(base, base + text.size(), [&](const char16_t* lf) { scan.feeds.push_back(lf - base); });
                QVERIFY2(scan == plainScan(text), qPrintable(QStringLiteral("length %1, at %2").arg(length).arg(at)));
            }
        }
    }
};

QUORRIX_TEST_MAIN(LineFeedScanTest)
#include "LineFeedScanTest.moc"
