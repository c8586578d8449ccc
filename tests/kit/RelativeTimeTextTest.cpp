#include "kit/RelativeTimeText.h"

#include "support/QuorrixTestMain.h"

#include <QDateTime>
#include <QLocale>
#include <QRandomGenerator>
#include <QTimeZone>
#include <QtTest>

#include <optional>

namespace {

constexpr qint64 dayMs = 86'400'000;
constexpr qint64 msNs = 1'000'000;

enum class Unit { year, month, day };

// The reference: the zone's offsets as pieces between its transitions, a wall time solved on
// each piece. Shown twice: now's offset, else the earlier; skipped: read with the offset of the
// piece that ended before it, which moves it on by the skip.
qint64 resolve(const QTimeZone& zone, const QDateTime& wall, qint64 nowOffsetMs)
{
    const qint64 local = QDateTime(wall.date(), wall.time(), QTimeZone::utc()).toMSecsSinceEpoch();
    const QDateTime from = QDateTime::fromMSecsSinceEpoch(local - 3 * dayMs, QTimeZone::utc());
    struct Piece {
        qint64 start, end, offset;
    };
    std::vector<Piece> pieces{{std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max(),
                               qint64(zone.offsetFromUtc(from)) * 1000}};
    for (const QTimeZone::OffsetData& t :
         zone.transitions(from, QDateTime::fromMSecsSinceEpoch(local + 3 * dayMs, QTimeZone::utc()))) {
        pieces.back().end = t.atUtc.toMSecsSinceEpoch();
        pieces.push_back({pieces.back().end, std::numeric_limits<qint64>::max(), qint64(t.offsetFromUtc) * 1000});
    }
    std::vector<qint64> solutions;
    std::optional<qint64> preferred;
    for (const Piece& p : pieces) {
        const qint64 u = local - p.offset;
        if (u >= p.start && u < p.end) {
            solutions.push_back(u);
            if (p.offset == nowOffsetMs)
                preferred = u;
        }
    }
    if (preferred)
        return *preferred;
    if (!solutions.empty())
        return *std::min_element(solutions.begin(), solutions.end());
    qint64 skippedWith = pieces.front().offset;
    for (const Piece& p : pieces)
        if (p.end != std::numeric_limits<qint64>::max() && p.end + p.offset <= local)
            skippedWith = p.offset;
    return local - skippedWith;
}

qint64 offsetAt(const QTimeZone& zone, qint64 ms)
{
    return qint64(zone.offsetFromUtc(QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc()))) * 1000;
}

// `n` steps of `unit` on the wall clock from the instant `nowMs`.
qint64 step(const QTimeZone& zone, qint64 nowMs, Unit unit, int n)
{
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(nowMs, zone);
    const QDate date = unit == Unit::year ? now.date().addYears(n)
                     : unit == Unit::month ? now.date().addMonths(n)
                                           : now.date().addDays(n);
    return resolve(zone, QDateTime(date, now.time(), QTimeZone::utc()), offsetAt(zone, nowMs));
}

QString words(qint64 count, const char* unit, bool ahead)
{
    const QString named = QStringLiteral("%1 %2%3").arg(count).arg(QLatin1String(unit)).arg(count == 1 ? "" : "s");
    return ahead ? QStringLiteral("in ") + named : named + QStringLiteral(" ago");
}

// The phrase for a moment `momentNs` from now: the largest unit of which a whole step fits, the
// steps counted one by one.
QString expectedPhrase(const QTimeZone& zone, qint64 nowMs, qint64 momentNs)
{
    const qint64 deltaNs = momentNs - nowMs * msNs;
    const bool ahead = deltaNs >= 0;
    const auto count = [&](Unit unit) {
        int n = 0;
        while (n < 1000) {
            const qint64 at = step(zone, nowMs, unit, ahead ? n + 1 : -(n + 1)) * msNs;
            if (ahead ? at > momentNs : at < momentNs)
                break;
            ++n;
        }
        return n;
    };
    if (const int years = count(Unit::year))
        return words(years, "year", ahead);
    if (const int months = count(Unit::month))
        return words(months, "month", ahead);
    if (const int days = count(Unit::day))
        return days >= 7 ? words(days / 7, "week", ahead) : words(days, "day", ahead);
    const qint64 elapsed = (ahead ? deltaNs : -deltaNs) / 1'000'000'000;
    if (elapsed >= 3600)
        return words(elapsed / 3600, "hour", ahead);
    if (elapsed >= 60)
        return words(elapsed / 60, "minute", ahead);
    return words(elapsed, "second", elapsed == 0 || ahead);
}

QString phraseAt(const QTimeZone& zone, qint64 nowMs, qint64 momentNs)
{
    const qint64 seconds = momentNs / 1'000'000'000 - (momentNs % 1'000'000'000 < 0 ? 1 : 0);
    return RelativeTimeText::phrase(seconds, momentNs - seconds * 1'000'000'000, nowMs, zone);
}

} // namespace

class RelativeTimeTextTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    // London's clocks change on 28 March and 31 October 2038, changes the zone's rule works out:
    // noon to noon is 23 hours, then 25, and 1 ns past either is a day.
    void aDayOverLondonsChangesIn2038_data()
    {
        QTest::addColumn<QDate>("from");
        QTest::addColumn<int>("hours");
        QTest::addColumn<QString>("shortOfIt");
        QTest::newRow("forward") << QDate(2038, 3, 27) << 23 << QStringLiteral("in 22 hours");
        QTest::newRow("back") << QDate(2038, 10, 30) << 25 << QStringLiteral("in 24 hours");
    }

    void aDayOverLondonsChangesIn2038()
    {
        QFETCH(QDate, from);
        QFETCH(int, hours);
        QFETCH(QString, shortOfIt);
        const QTimeZone london("Europe/London");
        const qint64 change = QDateTime(QDate(2038, 3, 28), QTime(1, 0), QTimeZone::utc()).toMSecsSinceEpoch();
        QCOMPARE(offsetAt(london, change - 1), 0);
        QCOMPARE(offsetAt(london, change), 3600'000);
        const qint64 now = QDateTime(from, QTime(12, 0), london).toMSecsSinceEpoch();
        QCOMPARE(phraseAt(london, now, (now + hours * 3600'000) * msNs + 1), QStringLiteral("in 1 day"));
        QCOMPARE(phraseAt(london, now, (now + hours * 3600'000) * msNs), QStringLiteral("in 1 day"));
        QCOMPARE(phraseAt(london, now, (now + hours * 3600'000) * msNs - 1), shortOfIt);
        const qint64 then = now + hours * 3600'000;
        QCOMPARE(phraseAt(london, then, now * msNs), QStringLiteral("1 day ago"));
        QCOMPARE(phraseAt(london, then, now * msNs + 1), QStringLiteral("%1 ago").arg(shortOfIt.mid(3)));
    }

    // Steps that land next to a clock change (in a skipped hour, on a time shown twice, on
    // Samoa's skipped day, Lord Howe's half hour) in random zones of the system's data, moments
    // on both sides of them, against the reference.
    void stepsNextToClockChanges_data()
    {
        QTest::addColumn<quint32>("seed");
        for (quint32 seed : {1u, 2u, 63u})
            QTest::addRow("seed %u", seed) << seed;
    }

    void stepsNextToClockChanges()
    {
        QFETCH(quint32, seed);
        QRandomGenerator random(seed);
        const QList<QByteArray> all = QTimeZone::availableTimeZoneIds();
        QVERIFY(all.size() > 300);
        const QList<QByteArray> named{"Europe/London", "Australia/Lord_Howe", "Pacific/Apia", "America/New_York",
                                      "Europe/Berlin", "America/Santiago", "Asia/Tehran"};
        QStringList wrong;
        const int cases = 600;
        for (int i = 0; i < cases; ++i) {
            const QTimeZone zone(random.bounded(3) == 0 ? named.at(random.bounded(int(named.size())))
                                                        : all.at(random.bounded(int(all.size()))));
            QVERIFY(zone.isValid());
            // A change of the zone's clock in a random year, or London's of 2038.
            const int year = zone.id() == "Europe/London" && random.bounded(2) ? 2038 : 1970 + int(random.bounded(130));
            const QTimeZone::OffsetData change =
                zone.nextTransition(QDateTime(QDate(year, 1 + int(random.bounded(12)), 1), QTime(0, 0), QTimeZone::utc()));
            // A wall time up to two hours either side of where the clock changed: in the skipped
            // or repeated stretch, or next to it.
            const qint64 changedAt = change.atUtc.isValid()
                ? change.atUtc.toMSecsSinceEpoch() + offsetAt(zone, change.atUtc.toMSecsSinceEpoch() - 1)
                : QDateTime(QDate(year, 6, 1), QTime(0, 0), QTimeZone::utc()).toMSecsSinceEpoch();
            const QDateTime wall = QDateTime::fromMSecsSinceEpoch(
                changedAt + qint64(random.bounded(4 * 3600)) * 1000 - 2 * 3600'000, QTimeZone::utc());
            // Now, so many calendar steps before (or after) a wall time next to that change.
            const Unit unit = Unit(random.bounded(3));
            const int n = unit == Unit::day ? 1 + int(random.bounded(10)) : 1 + int(random.bounded(3));
            const bool ahead = random.bounded(2);
            const QDateTime nowWall(unit == Unit::year ? wall.date().addYears(ahead ? -n : n)
                                    : unit == Unit::month ? wall.date().addMonths(ahead ? -n : n)
                                                          : wall.date().addDays(ahead ? -n : n),
                                    wall.time(), QTimeZone::utc());
            const qint64 nowMs = resolve(zone, nowWall, offsetAt(zone, changedAt));
            const qint64 landed = step(zone, nowMs, unit, ahead ? n : -n);
            static constexpr qint64 nudges[] = {0, 1, -1, msNs, -msNs, 1'000'000'000, -1'000'000'000};
            const qint64 nudge = random.bounded(4) == 0 ? (qint64(random.bounded(7200)) - 3600) * 1'000'000'000
                                                        : nudges[random.bounded(int(std::size(nudges)))];
            const qint64 momentNs = landed * msNs + nudge;
            const QString expected = expectedPhrase(zone, nowMs, momentNs);
            const QString said = phraseAt(zone, nowMs, momentNs);
            if (said != expected)
                wrong << QStringLiteral("%1 now %2 moment %3 ns: \"%4\", expected \"%5\"")
                             .arg(QString::fromLatin1(zone.id()))
                             .arg(nowMs)
                             .arg(momentNs)
                             .arg(said, expected);
        }
        QVERIFY2(wrong.isEmpty(), qPrintable(QStringLiteral("%1 of %2 wrong (seed %3), first: %4")
                                                 .arg(wrong.size())
                                                 .arg(cases)
                                                 .arg(seed)
                                                 .arg(wrong.mid(0, 5).join(QStringLiteral("; ")))));
    }
};

QUORRIX_TEST_MAIN(RelativeTimeTextTest)
#include "RelativeTimeTextTest.moc"
