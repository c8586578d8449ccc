/*
 * Writes the locale-dependent texts through ICU's C API. localDateTimeText formats the moment with
 * a full date and a long time in the user's locale. It is pinned to a zone that icuZoneFor picks
 * so that ICU's offset equals the one offsetAt gives, and the calendar is forced to pure Gregorian
 * before formatting. Any ICU failure falls back to the ISO 8601 text for the same offset, while
 * relativeText and icuLocaleName pass straight through to RelativeTimeText.
 */
#include "tools/timestamp/TimestampLocale.h"

#include "tools/timestamp/Timestamp.h"

#include "kit/RelativeTimeText.h"

#include <QDateTime>

#include <unicode/udat.h>
#include <unicode/ucal.h>

#include <cmath>
#include <memory>

namespace Timestamp {

static QString fromUChars(const UChar* chars, int32_t n)
{
    // UChar and QChar both hold one UTF-16 code unit, so the buffer is reinterpreted as it stands;
    // n counts code units.
    return QString(reinterpret_cast<const QChar*>(chars), n);
}

// ICU's own zone of that name, when its offset at the moment agrees with the system's; a
// fixed "GMT±hh:mm" zone otherwise, so the offset shown is always the system's.
static QString icuZoneFor(const QTimeZone& zone, qint64 seconds, int offset)
{
    const QString id = QString::fromUtf8(zone.id());
    UErrorCode status = U_ZERO_ERROR;
    UCalendar* calendar = ucal_open(reinterpret_cast<const UChar*>(id.utf16()), int32_t(id.size()), "en",
                                    UCAL_GREGORIAN, &status);
    bool agrees = false;
    if (U_SUCCESS(status)) {
        ucal_setMillis(calendar, UDate(seconds) * 1000.0, &status);
        const int32_t raw = ucal_get(calendar, UCAL_ZONE_OFFSET, &status);
        const int32_t dst = ucal_get(calendar, UCAL_DST_OFFSET, &status);
        UChar canonical[128];
        UErrorCode idStatus = U_ZERO_ERROR;
        const int32_t n = ucal_getTimeZoneID(calendar, canonical, 128, &idStatus);
        // ICU falls back to "Etc/Unknown" for a name it does not know.
        const bool known = U_SUCCESS(idStatus) && fromUChars(canonical, n) != QStringLiteral("Etc/Unknown");
        // ZONE_OFFSET and DST_OFFSET are milliseconds, so their sum over 1000 must equal the
        // system offset in seconds, e.g. 3,600,000 + 3,600,000 gives 7200 for +02:00. A failure in
        // setMillis or either get leaves status failed, and the fixed GMT name is used.
        agrees = U_SUCCESS(status) && known && (raw + dst) / 1000 == offset;
    }
    if (calendar)
        ucal_close(calendar);
    if (agrees)
        return id;
    if (offset == 0)
        return QStringLiteral("GMT");
    // E.g. offset -16200 gives "GMT-04:30": 16200 / 3600 is 4 hours and 16200 % 3600 / 60 is 30
    // minutes.
    const int a = std::abs(offset);
    QString text = QStringLiteral("GMT%1%2:%3")
                       .arg(QChar(offset < 0 ? u'-' : u'+'))
                       .arg(a / 3600, 2, 10, QLatin1Char('0'))
                       .arg((a % 3600) / 60, 2, 10, QLatin1Char('0'));
    return text;
}

QByteArray icuLocaleName() { return RelativeTimeText::icuLocaleName(); }

QString localDateTimeText(qint64 seconds, qint64 nanoseconds, const QTimeZone& zone)
{
    const int offset = offsetAt(zone, seconds);
    const QString zoneId = icuZoneFor(zone, seconds, offset);
    const QByteArray locale = icuLocaleName();
    UErrorCode status = U_ZERO_ERROR;
    UDateFormat* format = udat_open(UDAT_FULL, UDAT_LONG, locale.constData(),
                                    reinterpret_cast<const UChar*>(zoneId.utf16()), int32_t(zoneId.size()),
                                    nullptr, 0, &status);
    if (U_FAILURE(status)) {
        if (format)
            udat_close(format);
        return iso8601Text(seconds, nanoseconds, offset);
    }
    // ICU's default calendar switches to Julian before 1582; the rest of the tool is Gregorian.
    UCalendar* calendar = const_cast<UCalendar*>(udat_getCalendar(format));
    // -1e300 ms puts the Julian switch before any supported moment, so years down to 1 stay
    // proleptic Gregorian.
    ucal_setGregorianChange(calendar, -1e300, &status);
    // A failed change is ignored; the text is still formatted, only without it.
    status = U_ZERO_ERROR;
    UChar buffer[256];
    // Nanoseconds are cut to whole milliseconds, e.g. 999,999,999 adds 999 ms, so the text never
    // rounds into the next second.
    const UDate date = UDate(seconds) * 1000.0 + double(nanoseconds / 1000000);
    const int32_t n = udat_format(format, date, buffer, 256, nullptr, &status);
    udat_close(format);
    // A length above 256 means the text did not fit the buffer, which falls back like an error.
    if (U_FAILURE(status) || n <= 0 || n > 256)
        return iso8601Text(seconds, nanoseconds, offset);
    return fromUChars(buffer, n);
}

QString relativeText(qint64 seconds, qint64 nanoseconds, qint64 nowMilliseconds, const QTimeZone& zone)
{
    return RelativeTimeText::phrase(seconds, nanoseconds, nowMilliseconds, zone);
}

}  // namespace Timestamp
