#include "kit/RelativeTimeText.h"

#include <QDateTime>
#include <QLocale>

#include <unicode/ureldatefmt.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

namespace RelativeTimeText {

namespace {

constexpr qint64 nanosecondsPerSecond = 1'000'000'000;
constexpr qint64 nanosecondsPerMillisecond = 1'000'000;

qint64 floorDiv(qint64 a, qint64 b) { return a / b - ((a % b != 0 && (a < 0) != (b < 0)) ? 1 : 0); }

constexpr qint64 millisecondsPerDay = 86'400'000;
constexpr qint64 julianDayOf1970 = 2'440'588;

// The zone's offset from UTC at an instant, in milliseconds.
qint64 offsetAt(const QTimeZone& zone, qint64 ms)
{
    return qint64(zone.offsetFromUtc(QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc()))) * 1000;
}

// What the zone's clock shows: a date and the milliseconds into it.
struct WallClock {
    QDate date;
    qint64 msOfDay = 0;
};

WallClock wallClockAt(qint64 ms, qint64 offset)
{
    const qint64 local = ms + offset;
    const qint64 days = floorDiv(local, millisecondsPerDay);
    return {QDate::fromJulianDay(days + julianDayOf1970), local - days * millisecondsPerDay};
}

// The instant at which the zone's clock shows `wall`. The calendar steps are taken on the clock
// and resolved here, not by QDateTime's own arithmetic, which in Qt 6.4 gives some times next to
// a clock change (those the tz rule works out, such as London's in 2038) the offset of the other
// side. A time shown twice is the one with `preferredOffset` (now's) when that is one of them,
// else the earlier; a time the clock skipped is moved on by the length of the skip.
std::optional<qint64> instantOf(const WallClock& wall, const QTimeZone& zone, qint64 preferredOffset)
{
    if (!wall.date.isValid())
        return std::nullopt;
    const qint64 local = (wall.date.toJulianDay() - julianDayOf1970) * millisecondsPerDay + wall.msOfDay;
    const auto fits = [&](qint64 offset) { return offsetAt(zone, local - offset) == offset; };
    // Offsets lie within a day of UTC: those two days either side are the ones around a change.
    const qint64 before = offsetAt(zone, local - 2 * millisecondsPerDay);
    const qint64 after = offsetAt(zone, local + 2 * millisecondsPerDay);
    for (qint64 offset : {preferredOffset, before, after})
        if (fits(offset))
            return local - offset;
    return local - before;
}

// Whole calendar steps from now towards the moment: years, else months, else days (weeks from
// seven on); a count of 0 when not one day fits. A step counts only once the moment lies on or
// beyond it, so a month from 31 January ends on 28 February and the same time last year is one
// year ago.
std::pair<URelativeDateTimeUnit, qint64> calendarDistance(qint64 momentMs, qint64 nowMs, bool ahead,
                                                          const QTimeZone& zone)
{
    const qint64 nowOffset = offsetAt(zone, nowMs);
    const WallClock now = wallClockAt(nowMs, nowOffset);
    const QDate from = now.date, to = wallClockAt(momentMs, offsetAt(zone, momentMs)).date;
    const qint64 sign = ahead ? 1 : -1;
    const auto reached = [&](const QDate& date) {
        const std::optional<qint64> step = instantOf({date, now.msOfDay}, zone, nowOffset);
        return step && (ahead ? *step <= momentMs : *step >= momentMs);
    };
    // A count guessed from the dates alone is at most one off (the time of day, or the year
    // without a number between 1 BC and AD 1); the steps themselves settle it.
    const auto settle = [&](qint64 guess, const auto& step) {
        qint64 n = std::max<qint64>(guess, 0);
        while (n > 0 && !reached(step(sign * n)))
            --n;
        while (reached(step(sign * (n + 1))))
            ++n;
        return n;
    };
    const qint64 yearGap = qint64(to.year()) - from.year();
    const qint64 years = settle(std::abs(yearGap), [&](qint64 n) { return from.addYears(int(n)); });
    if (years > 0)
        return {UDAT_REL_UNIT_YEAR, years};
    const qint64 months = settle(std::abs(yearGap * 12 + to.month() - from.month()),
                                 [&](qint64 n) { return from.addMonths(int(n)); });
    if (months > 0)
        return {UDAT_REL_UNIT_MONTH, months};
    const qint64 days = settle(std::abs(from.daysTo(to)), [&](qint64 n) { return from.addDays(n); });
    if (days >= 7)
        return {UDAT_REL_UNIT_WEEK, days / 7};
    return {UDAT_REL_UNIT_DAY, days};
}

using Formatter = std::unique_ptr<URelativeDateTimeFormatter, decltype(&ureldatefmt_close)>;

// One formatter per thread, made again only when the locale changes: the JWT pane asks every
// second for each of its rows.
URelativeDateTimeFormatter* formatterFor(const QByteArray& locale)
{
    thread_local QByteArray madeFor;
    thread_local Formatter formatter(nullptr, ureldatefmt_close);
    if (formatter && madeFor == locale)
        return formatter.get();
    UErrorCode status = U_ZERO_ERROR;
    Formatter made(ureldatefmt_open(locale.constData(), nullptr, UDAT_STYLE_LONG, UDISPCTX_CAPITALIZATION_NONE, &status),
                   ureldatefmt_close);
    if (U_FAILURE(status))
        return nullptr;
    formatter = std::move(made);
    madeFor = locale;
    return formatter.get();
}

} // namespace

QByteArray icuLocaleName()
{
    const QString name = QLocale().name();
    if (name == u"C" || name == u"POSIX")
        return QByteArrayLiteral("en_US_POSIX");
    return name.toUtf8();
}

QString phrase(qint64 seconds, qint64 nanoseconds, qint64 nowMilliseconds, const QTimeZone& zone)
{
    if (seconds < -reachSeconds || seconds > reachSeconds || nanoseconds < 0 || nanoseconds >= nanosecondsPerSecond)
        return {};
    // The distance in whole seconds and nanoseconds, exactly: one second ahead is never 0.9999.
    const qint64 nowSeconds = floorDiv(nowMilliseconds, 1000);
    qint64 deltaSeconds = seconds - nowSeconds;
    qint64 deltaNanoseconds = nanoseconds - (nowMilliseconds - nowSeconds * 1000) * nanosecondsPerMillisecond;
    if (deltaNanoseconds < 0) {
        deltaNanoseconds += nanosecondsPerSecond;
        --deltaSeconds;
    }
    const bool ahead = deltaSeconds >= 0;
    const qint64 elapsed = ahead ? deltaSeconds : -deltaSeconds - (deltaNanoseconds > 0 ? 1 : 0);
    // Rounded towards now, so that a calendar step counts only once the moment truly lies beyond it.
    const qint64 momentMs = seconds * 1000 + (nanoseconds + (ahead ? 0 : nanosecondsPerMillisecond - 1))
                                                 / nanosecondsPerMillisecond;
    auto [unit, count] = calendarDistance(momentMs, nowMilliseconds, ahead, zone.isValid() ? zone : QTimeZone::utc());
    if (count == 0) {
        // Less than a calendar day: time elapsed.
        if (elapsed >= 3600) {
            unit = UDAT_REL_UNIT_HOUR;
            count = elapsed / 3600;
        } else if (elapsed >= 60) {
            unit = UDAT_REL_UNIT_MINUTE;
            count = elapsed / 60;
        } else {
            unit = UDAT_REL_UNIT_SECOND;
            count = elapsed;
        }
    }
    URelativeDateTimeFormatter* formatter = formatterFor(icuLocaleName());
    if (!formatter)
        return {};
    // Numeric always: "in 0 seconds" and "in 1 day" rather than "now" and "tomorrow". Zero counts
    // as ahead; a negative zero would read "0 seconds ago".
    const double offset = count == 0 ? 0.0 : ahead ? double(count) : -double(count);
    UChar buffer[256];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t n = ureldatefmt_formatNumeric(formatter, offset, unit, buffer, 256, &status);
    if (U_FAILURE(status) || n <= 0 || n > 256)
        return {};
    return QString(reinterpret_cast<const QChar*>(buffer), n);
}

} // namespace RelativeTimeText
