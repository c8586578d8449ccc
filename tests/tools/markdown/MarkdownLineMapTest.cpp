/*
 * Tests MarkdownLineMap, which reads blocks from rows of four numbers, builds anchors from the
 * blocks with a line count and a height, and maps lines to heights and back along straight lines
 * between those anchors. The rows cases check which rows give a block and which keep its end. The
 * build cases list the anchors each input should give and compare the map, at every whole line,
 * with a local straight-line reference. The lookups cases use one fixed map to check both
 * directions and clamping past either end.
 */
#include "tools/markdown/MarkdownLineMap.h"

#include <QtTest>

#include <cmath>
#include <limits>

using Row = QList<double>;
using Anchors = QList<MarkdownLineMap::Anchor>;

Q_DECLARE_METATYPE(MarkdownLineMap::Anchor)

namespace {

// Every block built here has an end, so build cases never depend on how rows are read.
MarkdownLineMap::Block block(qint64 line, double top, qint64 endLine, double bottom)
{
    return MarkdownLineMap::Block{line, top, MarkdownLineMap::Block::End{endLine, bottom}};
}

// The height of `line` on the straight lines through `anchors`, level before the first and past
// the last.
double alongAnchors(const Anchors& anchors, double line)
{
    // At or before the first anchor the height stays level, e.g. line -1 with a first anchor (0,0)
    // gives 0.
    if (line <= anchors.first().line)
        return anchors.first().y;
    for (qsizetype i = 0; i + 1 < anchors.size(); ++i) {
        const MarkdownLineMap::Anchor& a = anchors[i];
        const MarkdownLineMap::Anchor& b = anchors[i + 1];
        if (line < b.line)
            return a.y + (b.y - a.y) * ((line - a.line) / (b.line - a.line));
    }
    return anchors.last().y;
}

} // namespace

class MarkdownLineMapTest : public QObject {
    Q_OBJECT
private slots:
    void rows_data();
    void rows();
    void build_data();
    void build();
    void lookups_data();
    void lookups();
};

void MarkdownLineMapTest::rows_data()
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    QTest::addColumn<Row>("row");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<bool>("hasEnd");

    // Four finite numbers with a whole, non-negative line and values up to 1e9 give a block; the
    // last three rows keep the block but drop an end that is not past the line, sits above the top
    // or is fractional.
    QTest::newRow("good") << Row{2, 10, 4, 30} << true << true;
    QTest::newRow("three numbers") << Row{2, 10, 4} << false << false;
    QTest::newRow("five numbers") << Row{2, 10, 4, 30, 1} << false << false;
    QTest::newRow("infinite") << Row{2, inf, 4, 30} << false << false;
    QTest::newRow("nan") << Row{2, 10, nan, 30} << false << false;
    QTest::newRow("beyond 1e9") << Row{2, 10, 4, 1e9 + 1} << false << false;
    QTest::newRow("exactly 1e9") << Row{2, 10, 4, 1e9} << true << true;
    QTest::newRow("fractional line") << Row{2.5, 10, 4, 30} << false << false;
    QTest::newRow("negative line") << Row{-1, 10, 4, 30} << false << false;
    QTest::newRow("end equals line") << Row{2, 10, 2, 30} << true << false;
    QTest::newRow("bottom above top") << Row{2, 10, 4, 5} << true << false;
    QTest::newRow("fractional end") << Row{2, 10, 3.5, 30} << true << false;
}

void MarkdownLineMapTest::rows()
{
    QFETCH(Row, row);
    QFETCH(bool, valid);
    QFETCH(bool, hasEnd);
    const std::optional<MarkdownLineMap::Block> b = MarkdownLineMap::Block::fromRow(row);
    QCOMPARE(b.has_value(), valid);
    if (b) {
        QCOMPARE(b->line, qint64(row[0]));
        QCOMPARE(b->top, row[1]);
        QCOMPARE(b->end.has_value(), hasEnd);
        if (hasEnd) {
            QCOMPARE(b->end->line, qint64(row[2]));
            QCOMPARE(b->end->bottom, row[3]);
        }
    }
}

void MarkdownLineMapTest::build_data()
{
    using Blocks = QList<MarkdownLineMap::Block>;
    QTest::addColumn<Blocks>("blocks");
    QTest::addColumn<qint64>("lineCount");
    QTest::addColumn<double>("height");
    QTest::addColumn<Anchors>("anchors");

    // With no blocks the anchors are (0,0) and (lineCount, height); the next two rows show a line
    // count of zero or below taken as 1.
    QTest::newRow("no blocks") << Blocks{} << qint64(10) << 500.0 << Anchors{{0, 0}, {10, 500}};
    QTest::newRow("line count zero") << Blocks{} << qint64(0) << 50.0 << Anchors{{0, 0}, {1, 50}};
    QTest::newRow("line count negative") << Blocks{} << qint64(-4) << 50.0 << Anchors{{0, 0}, {1, 50}};
    QTest::newRow("two blocks")
        << Blocks{block(0, 10, 2, 40), block(3, 60, 5, 90)} << qint64(6) << 120.0
        << Anchors{{0, 0}, {2, 40}, {3, 60}, {5, 90}, {6, 120}};
    // Two starts on one line keep the smaller top (30); two ends on one line keep the larger
    // bottom (60).
    QTest::newRow("same start smaller top")
        << Blocks{block(2, 50, 3, 60), block(2, 30, 3, 55)} << qint64(4) << 100.0 << Anchors{{0, 0}, {2, 30}, {3, 60}, {4, 100}};
    QTest::newRow("same end larger bottom")
        << Blocks{block(1, 10, 3, 60), block(2, 20, 3, 80)} << qint64(4) << 100.0
        << Anchors{{0, 0}, {1, 10}, {2, 20}, {3, 80}, {4, 100}};
    QTest::newRow("start wins over end")
        << Blocks{block(1, 10, 2, 50), block(2, 40, 3, 70)} << qint64(3) << 90.0 << Anchors{{0, 0}, {1, 10}, {2, 40}, {3, 90}};
    QTest::newRow("line zero gives only its end") << Blocks{block(0, 25, 1, 40)} << qint64(2) << 80.0 << Anchors{{0, 0}, {1, 40}, {2, 80}};
    QTest::newRow("never backwards")
        << Blocks{block(1, 100, 2, 120), block(2, 50, 3, 60)} << qint64(3) << 30.0
        << Anchors{{0, 0}, {1, 100}, {2, 100}, {3, 100}};
    // A block starting past the line count is dropped; one ending past it keeps only its start.
    QTest::newRow("block beyond line count ignored")
        << Blocks{block(5, 10, 6, 20), block(1, 10, 9, 400)} << qint64(3) << 90.0 << Anchors{{0, 0}, {1, 10}, {3, 90}};
    // An end landing on the line count replaces the height there, 200 over 90.
    QTest::newRow("end at document end larger than height")
        << Blocks{block(1, 10, 3, 200)} << qint64(3) << 90.0 << Anchors{{0, 0}, {1, 10}, {3, 200}};
}

void MarkdownLineMapTest::build()
{
    using Blocks = QList<MarkdownLineMap::Block>;
    QFETCH(Blocks, blocks);
    QFETCH(qint64, lineCount);
    QFETCH(double, height);
    QFETCH(Anchors, anchors);
    const MarkdownLineMap map(blocks, lineCount, height);
    // Anchors stand on whole lines, so the heights of the whole lines, from one before the first
    // to one past the last, are all that the map answers between and beyond them.
    for (double line = -1; line <= anchors.last().line + 1; ++line) {
        // Exact equality, so the map must give the same arithmetic result as the reference, not
        // just a close one.
        QVERIFY2(map.yForLine(line) == alongAnchors(anchors, line),
                 qPrintable(QStringLiteral("line %1: %2, not %3").arg(line).arg(map.yForLine(line)).arg(alongAnchors(anchors, line))));
    }
}

void MarkdownLineMapTest::lookups_data()
{
    QTest::addColumn<double>("line");
    QTest::addColumn<double>("y");
    QTest::addColumn<double>("lineBack");
    // Anchors (0,0) (2,40) (3,60) (5,90) (6,120).
    QTest::newRow("negative line") << -3.0 << 0.0 << 0.0;
    QTest::newRow("start") << 0.0 << 0.0 << 0.0;
    QTest::newRow("halfway") << 1.0 << 20.0 << 1.0;
    QTest::newRow("on anchor") << 3.0 << 60.0 << 3.0;
    QTest::newRow("fraction") << 4.0 << 75.0 << 4.0;
    QTest::newRow("past the end") << 9.0 << 120.0 << 6.0;
}

void MarkdownLineMapTest::lookups()
{
    QFETCH(double, line);
    QFETCH(double, y);
    QFETCH(double, lineBack);
    const MarkdownLineMap map({block(0, 10, 2, 40), block(3, 60, 5, 90)}, 6, 120);
    QCOMPARE(map.yForLine(line), y);
    // Each row's height maps back to its line, e.g. 75 lies between (3,60) and (5,90): 3 + 2 * (15
    // / 30) = 4.
    QCOMPARE(map.lineForY(y), lineBack);
    QCOMPARE(map.lineForY(500), 6.0);
    QCOMPARE(map.lineForY(-5), 0.0);
    // Anchors sharing a height answer the last of their lines.
    const MarkdownLineMap flat({block(1, 0, 2, 0)}, 3, 0);
    QCOMPARE(flat.lineForY(0), 3.0);
    // A stretch where the height does not change must still give a finite height between its
    // lines.
    QVERIFY(std::isfinite(flat.yForLine(1.5)));
}

QTEST_GUILESS_MAIN(MarkdownLineMapTest)
#include "MarkdownLineMapTest.moc"
