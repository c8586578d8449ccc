#include "kit/ui/CodeTextRowReconciler.h"

#include "support/QuorrixTestMain.h"

#include <algorithm>
#include <vector>

// Old rows of ten units in pieces of three rows, up to a frontier at 120, edited at every position
// around the piece starts; the rows found again either flow as before after the edit, and meet the
// first old piece past it, or come out one unit later throughout, and meet none before the end
// of the old rows.
class CodeTextRowReconcilerTest : public QObject {
    Q_OBJECT
private slots:
    void meetsTheOldRows_data();
    void meetsTheOldRows();
};

namespace {
constexpr qsizetype kRow = 10;
constexpr qsizetype kPiece = 3 * kRow;
constexpr qsizetype kFrontier = 4 * kPiece;
} // namespace

void CodeTextRowReconcilerTest::meetsTheOldRows_data()
{
    QTest::addColumn<qsizetype>("position");
    QTest::addColumn<qsizetype>("removed");
    QTest::addColumn<qsizetype>("added");
    QTest::addColumn<bool>("sameFlow");
    QTest::addColumn<qsizetype>("meetsAt"); // the new start of the row where they meet
    QTest::addColumn<qsizetype>("keptFrom"); // the new start of the first piece taken back; -1: none
    struct Edit {
        qsizetype removed, added;
    };
    for (qsizetype boundary = kPiece; boundary < kFrontier; boundary += kPiece) {
        for (qsizetype position = boundary - 2; position <= boundary + 2; ++position) {
            for (const Edit edit : {Edit{0, 1}, Edit{1, 0}, Edit{0, 12}, Edit{3, 0}, Edit{2, 31}}) {
                const qsizetype delta = edit.added - edit.removed;
                // The first old piece that starts after the removed text.
                const qsizetype next = (position + edit.removed) / kPiece * kPiece + kPiece;
                const qsizetype kept = next < kFrontier ? next + delta : -1;
                const QByteArray name = QByteArray::number(position) + " -" + QByteArray::number(edit.removed) + " +"
                    + QByteArray::number(edit.added);
                QTest::newRow(name + " same") << position << edit.removed << edit.added << true
                                              << (kept >= 0 ? kept : kFrontier + delta) << kept;
                // Rows one unit later never start where an old piece does: the first past the old
                // frontier ends the search.
                QTest::newRow(name + " later") << position << edit.removed << edit.added << false
                                               << kFrontier + delta + 1 << qsizetype(-1);
            }
        }
    }
}

void CodeTextRowReconcilerTest::meetsTheOldRows()
{
    QFETCH(qsizetype, position);
    QFETCH(qsizetype, removed);
    QFETCH(qsizetype, added);
    QFETCH(bool, sameFlow);
    QFETCH(qsizetype, meetsAt);
    QFETCH(qsizetype, keptFrom);
    const qsizetype delta = added - removed;
    const qsizetype holder = position / kPiece * kPiece;
    std::vector<qsizetype> oldStarts;
    for (qsizetype start = holder + kPiece; start < kFrontier; start += kPiece)
        oldStarts.push_back(start);
    const qsizetype from = std::max<qsizetype>(0, position / kRow * kRow - kRow);

    CodeTextRowReconciler sync;
    QVERIFY(!sync.active());
    const size_t first = sync.begin(2, from, position, removed, added, kFrontier, false, oldStarts);
    QVERIFY(sync.covers(2));
    QVERIFY(!sync.covers(1));
    QCOMPARE(sync.from(), from);
    QCOMPARE(sync.limit(), kFrontier + delta);
    // Pieces reached by the removed text are shaped again; the rest wait in their new places.
    QCOMPARE(sync.keptStarts().size(), oldStarts.size() - first);
    for (size_t i = 0; i < sync.keptStarts().size(); ++i) {
        QVERIFY(oldStarts[first + i] > position + removed);
        QCOMPARE(sync.keptStarts()[i], oldStarts[first + i] + delta);
    }

    // The rows found again: those before the edit as they were, then the old ones moved by the
    // edit (one unit further when the flow changed), on past the old frontier.
    std::vector<qsizetype> rows;
    for (qsizetype r = from; r <= position; r += kRow)
        rows.push_back(r);
    for (qsizetype r = position / kRow * kRow + kRow; r <= kFrontier + 3 * kRow; r += kRow)
        if (r > position + removed)
            rows.push_back(r + delta + (sameFlow ? 0 : 1));
    const auto meeting = sync.meet(rows);
    QVERIFY(meeting);
    QCOMPARE(rows[meeting->row], meetsAt);
    QCOMPARE(meeting->kept >= 0 ? sync.keptStarts()[size_t(meeting->kept)] : qsizetype(-1), keptFrom);
    // Every row before the meeting is shaped anew: none of them meets.
    for (size_t i = 1; i < meeting->row; ++i)
        QVERIFY(!sync.meetAt(rows[i]));

    sync.end();
    QVERIFY(!sync.active());
    QVERIFY(sync.keptStarts().empty());
}

QUORRIX_TEST_MAIN(CodeTextRowReconcilerTest)
#include "CodeTextRowReconcilerTest.moc"
