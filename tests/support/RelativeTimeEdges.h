#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QtTest/QTest>

// Moments on both sides of each unit's edge, for every tool that says how far a moment lies from
// now: they must all say the same. Columns: the system's zone, now and the moment (ISO 8601 with
// milliseconds, read by isoMilliseconds()), and the phrase in US English.
inline void addRelativeTimeEdges()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QString>("now");
    QTest::addColumn<QString>("moment");
    QTest::addColumn<QString>("expected");
    struct Edge {
        const char* name;
        const char* moment;
        const char* expected;
        const char* now = "2026-09-26T12:00:00.001Z"; // 1.001 - 0.001 is not 1 in floating point
        const char* zone = "UTC";
    };
    const Edge edges[] = {
        {"1 s ahead", "2026-09-26T12:00:01.001Z", "in 1 second"},
        {"1 s back", "2026-09-26T11:59:59.001Z", "1 second ago"},
        {"1 ms short of 1 s ahead", "2026-09-26T12:00:01.000Z", "in 0 seconds"},
        {"1 ms short of 1 s back", "2026-09-26T11:59:59.002Z", "in 0 seconds"},
        {"59 s ahead", "2026-09-26T12:00:59.001Z", "in 59 seconds"},
        {"60 s ahead", "2026-09-26T12:01:00.001Z", "in 1 minute"},
        {"59 s back", "2026-09-26T11:59:01.001Z", "59 seconds ago"},
        {"60 s back", "2026-09-26T11:59:00.001Z", "1 minute ago"},
        {"44 min ahead", "2026-09-26T12:44:00.001Z", "in 44 minutes"},
        {"45 min ahead", "2026-09-26T12:45:00.001Z", "in 45 minutes"},
        {"44 min back", "2026-09-26T11:16:00.001Z", "44 minutes ago"},
        {"45 min back", "2026-09-26T11:15:00.001Z", "45 minutes ago"},
        {"1 ms short of a day", "2026-09-27T12:00:00.000Z", "in 23 hours"},
        {"1 day ahead", "2026-09-27T12:00:00.001Z", "in 1 day"},
        {"6 days back", "2026-09-20T12:00:00.000Z", "6 days ago"},
        {"7 days back", "2026-09-19T12:00:00.001Z", "1 week ago"},
        // September has 30 days and August 31: 30 days are a month ahead, not yet one back.
        {"30 days ahead", "2026-10-26T12:00:00.001Z", "in 1 month"},
        {"30 days back", "2026-08-27T12:00:00.001Z", "4 weeks ago"},
        {"31 days back", "2026-08-26T12:00:00.001Z", "1 month ago"},
        {"359 days back", "2025-10-02T12:00:00.001Z", "11 months ago"},
        {"360 days back", "2025-10-01T12:00:00.001Z", "11 months ago"},
        {"364 days back", "2025-09-27T12:00:00.001Z", "11 months ago"},
        {"365 days back", "2025-09-26T12:00:00.001Z", "1 year ago"},
        {"366 days back", "2025-09-25T12:00:00.001Z", "1 year ago"},
        {"360 days ahead", "2027-09-21T12:00:00.001Z", "in 11 months"},
        {"364 days ahead", "2027-09-25T12:00:00.001Z", "in 11 months"},
        {"365 days ahead", "2027-09-26T12:00:00.001Z", "in 1 year"},
        {"365 days ahead over 29 February", "2029-01-14T12:00:00.000Z", "in 11 months", "2028-01-15T12:00:00.000Z"},
        {"366 days ahead over 29 February", "2029-01-15T12:00:00.000Z", "in 1 year", "2028-01-15T12:00:00.000Z"},
        {"from 31 January to 28 February", "2026-02-28T12:00:00.000Z", "in 1 month", "2026-01-31T12:00:00.000Z"},
        {"from 31 January, 1 ms short", "2026-02-28T11:59:59.999Z", "in 3 weeks", "2026-01-31T12:00:00.000Z"},
        {"from 31 March back to 28 February", "2026-02-28T12:00:00.000Z", "1 month ago", "2026-03-31T12:00:00.000Z"},
        {"from 31 March, 1 ms short", "2026-02-28T12:00:00.001Z", "4 weeks ago", "2026-03-31T12:00:00.000Z"},
        {"from 31 December to 31 January", "2027-01-31T12:00:00.000Z", "in 1 month", "2026-12-31T12:00:00.000Z"},
        // The night the clocks go forward in Berlin: noon to noon is a day of 23 hours.
        {"a short day is a day", "2026-03-29T10:00:00.000Z", "in 1 day", "2026-03-28T11:00:00.000Z",
         "Europe/Berlin"},
        {"a short day, 1 s short", "2026-03-29T09:59:59.000Z", "in 22 hours", "2026-03-28T11:00:00.000Z",
         "Europe/Berlin"},
    };
    for (const Edge& edge : edges)
        QTest::newRow(edge.name) << QByteArray(edge.zone) << QString::fromLatin1(edge.now)
                                 << QString::fromLatin1(edge.moment) << QString::fromLatin1(edge.expected);
}

inline qint64 isoMilliseconds(const QString& text)
{
    return QDateTime::fromString(text, Qt::ISODateWithMs).toMSecsSinceEpoch();
}
