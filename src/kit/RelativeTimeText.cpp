#include "kit/RelativeTimeText.h"

#include <QDateTime>
#include <QLocale>

#include <unicode/ureldatefmt.h>

#include <algorithm>
#include <memory>
#include <utility>

namespace RelativeTimeText {

namespace {

constexpr qint64 nanosecondsPerSecond = 1'000'000'000;
constexpr qint64 nanosecondsPerMillisecond = 1'000'000;

qint64 floorDiv(qint64 a, qint64 b) { return a / b - ((a % b != 0 && (a < 0) != (b < 0)) ? 1 : 0); }

// Whole calendar steps from now towards the moment: years, else months, else days (weeks from
// seven on); a count of 0 when not one day fits. A step counts only once the moment lies on or
// beyond it, so a month from 31 January ends on 28 February and the same time last year is one
// year ago.
std::pair<URelativeDateTimeUnit, qint64> calendarDistance(qint64 momentMs, qint64 nowMs, bool ahead,
                                                          const QTimeZone& zone)
{
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(nowMs, zone);
    const QDateTime moment = QDateTime::fromMSecsSinceEpoch(momentMs, zone);
    const qint64 sign = ahead ? 1 : -1;
    const auto reached = [&](const QDateTime& step) {
        return step.isValid() && (ahead ? step <= moment : step >= moment);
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
    const QDate from = now.date(), to = moment.date();
    const qint64 yearGap = qint64(to.year()) - from.year();
    const qint64 years = settle(std::abs(yearGap), [&](qint64 n) { return now.addYears(int(n)); });
    if (years > 0)
        return {UDAT_REL_UNIT_YEAR, years};
    const qint64 months = settle(std::abs(yearGap * 12 + to.month() - from.month()),
                                 [&](qint64 n) { return now.addMonths(int(n)); });
    if (months > 0)
        return {UDAT_REL_UNIT_MONTH, months};
    const qint64 days = settle(std::abs(from.daysTo(to)), [&](qint64 n) { return now.addDays(n); });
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
