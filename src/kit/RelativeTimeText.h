#pragma once

#include <QByteArray>
#include <QString>
#include <QTimeZone>

// How far a moment lies from now, in the user's language: "in 5 seconds", "3 days ago", "in 2
// weeks", "1 year ago". The unit is the largest of which one whole step fits between now and the
// moment: years, months, weeks and days are steps on the calendar of `zone` (a month is 28 to 31
// days, a year 365 or 366, a day 23 to 25 hours across a clock change); hours, minutes and seconds
// are time elapsed. The count is whole, towards zero, so a moment less than a second away reads
// "in 0 seconds". Every tool that says how far a moment is says it with this.
namespace RelativeTimeText {

// The farthest moment from 1970, either way, that the calendar steps reach (about 250,000 years).
inline constexpr qint64 reachSeconds = 8'000'000'000'000;

// The name ICU is given for the user's locale (QLocale's default). Qt names the C and POSIX
// locales "C", which ICU does not know and answers with the root locale's plurals ("1 minutes").
QByteArray icuLocaleName();

// The moment is `seconds` since 1970 (rounded down) and `nanoseconds` (0 to 999,999,999) past
// them; now is in milliseconds. Empty beyond reachSeconds.
QString phrase(qint64 seconds, qint64 nanoseconds, qint64 nowMilliseconds, const QTimeZone& zone);

} // namespace RelativeTimeText
