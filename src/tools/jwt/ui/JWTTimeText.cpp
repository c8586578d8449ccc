#include "tools/jwt/ui/JWTTimeText.h"

#include "kit/RelativeTimeText.h"

#include <QDateTime>
#include <QTimeZone>

#include <unicode/udat.h>
#include <unicode/ustring.h>

#include <cmath>
#include <memory>

namespace JWTTimeText {

namespace {

// ICU's calendars reach about ±2.9e5 years; beyond that the seconds are shown as they are.
constexpr double reachSeconds = 8.0e12;

QString plainSeconds(double seconds) { return QString::number(seconds, 'g', 15) + QStringLiteral(" s"); }

// The system's offset at that moment (ICU's own zone data may be older than the system's).
QString offsetZone(double seconds)
{
    const QTimeZone zone = QTimeZone::systemTimeZone();
    const QDateTime moment = QDateTime::fromSecsSinceEpoch(qint64(std::floor(seconds)), QTimeZone::utc());
    const int offset = moment.isValid() ? zone.offsetFromUtc(moment) : zone.standardTimeOffset(QDateTime::currentDateTimeUtc());
    const int minutes = std::abs(offset) / 60;
    // The sign goes in as a character: arg() of a char16_t writes its number, and ICU reads an
    // unknown zone as GMT.
    return QStringLiteral("GMT%1%2:%3")
        .arg(QChar(offset < 0 ? u'-' : u'+'))
        .arg(minutes / 60, 2, 10, QLatin1Char('0'))
        .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

QString date(double seconds)
{
    if (!std::isfinite(seconds) || std::abs(seconds) > reachSeconds)
        return plainSeconds(seconds);
    const QString zone = offsetZone(seconds);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UDateFormat, decltype(&udat_close)> format(
        udat_open(UDAT_MEDIUM, UDAT_MEDIUM, nullptr, reinterpret_cast<const UChar*>(zone.utf16()),
                  int32_t(zone.size()), nullptr, 0, &status),
        udat_close);
    if (U_FAILURE(status) || !format)
        return plainSeconds(seconds);
    UChar buffer[128];
    const int32_t length = udat_format(format.get(), seconds * 1000.0, buffer, 128, nullptr, &status);
    if (U_FAILURE(status) || length <= 0 || length > 128)
        return plainSeconds(seconds);
    return QString(reinterpret_cast<const QChar*>(buffer), length);
}

QString iso8601(double seconds)
{
    // Qt::UTC rather than the UTC zone object, whose ISO form ends in "+00:00" rather than "Z".
    const QDateTime moment = std::isfinite(seconds) && std::abs(seconds) <= reachSeconds
                                 ? QDateTime::fromSecsSinceEpoch(qint64(std::floor(seconds)), Qt::UTC)
                                 : QDateTime();
    if (!moment.isValid() || moment.date().year() < 0 || moment.date().year() > 9999)
        return plainSeconds(seconds);
    return moment.toString(Qt::ISODate);
}

QString relative(double seconds, qint64 nowMilliseconds)
{
    if (!std::isfinite(seconds) || std::abs(seconds) > double(RelativeTimeText::reachSeconds))
        return QString();
    // Whole seconds and whole microseconds past them, so that the distance is counted exactly from
    // here on: a double near 2e9 is a few tenths of a microsecond off the decimal it was written as.
    double whole = std::floor(seconds);
    qint64 microseconds = qint64(std::llround((seconds - whole) * 1e6));
    if (microseconds >= 1'000'000) {
        whole += 1;
        microseconds = 0;
    }
    return RelativeTimeText::phrase(qint64(whole), microseconds * 1000, nowMilliseconds, QTimeZone::systemTimeZone());
}

} // namespace JWTTimeText
