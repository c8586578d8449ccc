// Reading moments and writing every row the tool shows, beside ICU's own parsing and formatting
// called directly, GNU date (one process over a file) and Python's datetime with zoneinfo; the
// zone catalogue beside ICU's zone list; a zone-search keystroke; the view's first showing and its
// zone picker. Every run is a child process of its own; the view's children make their
// application after the fork.
#include "tools/timestamp/Timestamp.h"
#include "tools/timestamp/TimestampToolViewModel.h"
#include "tools/timestamp/TimestampZones.h"
#include "tools/timestamp/ui/TimestampToolView.h"
#include "tools/timestamp/ui/TimestampZonePicker.h"
#include "support/Machine.h"
#include "support/Series.h"
#include "support/Suite.h"
#include "support/Targets.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QRandomGenerator>
#include <QSettings>
#include <QTemporaryDir>

#include <unicode/calendar.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/uvernum.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <memory>
#include <vector>

using namespace Timestamp;
using namespace bench;

namespace {

// The zone every side works in: ours through zone(), ICU through createTimeZone, GNU date through
// TZ; the Python script names the same zone in its own text.
const char* const zoneName = "Europe/Paris";

// Built on the first call and shared by every parse in this process; the warm-up in main calls it
// before any fork, so children inherit it already built.
const QTimeZone& zone()
{
    static const QTimeZone z(zoneName);
    return z;
}

// The seed is the same on every call, so a kind at a given count gets the same inputs in every
// run, and its 1,000-input batch is the first 1,000 of its 10,000-input batch. The milliseconds
// kind draws once more per input, so its instants differ from the other kinds'.
QStringList makeInputs(const QString& kind, int count)
{
    QRandomGenerator random(42);
    QStringList out;
    out.reserve(count);
    for (int i = 0; i < count; ++i) {
        const qint64 s = random.bounded(-2000000000LL, 4000000000LL);
        // Floor division for instants before the epoch: s = -1 gives (-1 - 86399) / 86400 = -1,
        // the day before, where truncation would give day 0.
        const qint64 day = (s >= 0 ? s : s - 86399) / 86400;
        const CivilDate c = civilFromDays(day);
        const QString date = QStringLiteral("%1-%2-%3").arg(c.year, 4, 10, QLatin1Char('0'))
                                 .arg(c.month, 2, 10, QLatin1Char('0')).arg(c.day, 2, 10, QLatin1Char('0'));
        // With the floored day, s - day * 86400 is always in 0..86399, the seconds into that UTC
        // day; s = -1 gives 86399.
        const QString clock = clockText(s - day * 86400);
        // The date and clock are s in UTC, but the iso8601 and rfc2822 forms add a fixed offset
        // and the local form adds none, so the instants read back differ from s; only the two
        // number kinds give s itself.
        if (kind == u"seconds")
            out << QString::number(s);
        else if (kind == u"milliseconds")
            out << QString::number(s * 1000 + random.bounded(1000));
        else if (kind == u"iso8601")
            out << date + u'T' + clock + QStringLiteral("+05:30");
        else if (kind == u"iso8601 local")
            out << date + u'T' + clock;
        else
            out << rfc2822Stem(s) + QStringLiteral(" +0200");
    }
    return out;
}

// Ours: parse and build every row, per input; the number of inputs read.
qint64 ours(const QStringList& inputs)
{
    // Only inputs that parse are counted. sink adds the lengths of a few rows, so every row list
    // built is read, and -1 says nothing was built at all.
    qint64 parsed = 0;
    qsizetype sink = 0;
    for (const QString& text : inputs) {
        const ParseResult r = parse(text, UnitChoice::automatic, zone());
        if (const auto* p = std::get_if<Parsed>(&r)) {
            const RowLists lists = rows(p->instant.seconds, p->instant.nanoseconds, zone());
            sink += lists.dates[1].value.size() + lists.calendar[2].value.size() + lists.unixTime[3].value.size();
            ++parsed;
        }
    }
    return sink > 0 ? parsed : -1;
}

// ICU called directly: the text parsed by a SimpleDateFormat of the input's form (numbers by
// from_chars: ICU reads no epoch numbers), then the same rows formatted: Unix numbers, ISO 8601 in
// UTC and in the zone, RFC 2822 and HTTP stems, weekday, day of year, ISO week.
qint64 icuPeer(const QString& kind, const std::vector<std::string>& inputs)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale posix("en_US_POSIX");
    std::unique_ptr<icu::TimeZone> paris(icu::TimeZone::createTimeZone(zoneName));
    std::unique_ptr<icu::TimeZone> utcZone(icu::TimeZone::createTimeZone("UTC"));
    // Each formatter reads and writes en_US_POSIX names (English weekdays and months) in the zone
    // it is given. All of them share one status, checked once after the last.
    auto formatter = [&](const char* pattern, const icu::TimeZone& tz) {
        auto f = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString(pattern), posix, status);
        f->setTimeZone(tz);
        return f;
    };
    // seconds and milliseconds fall to the last pattern too, but never use the reader: they are
    // read by from_chars below.
    const char* readPattern = kind == u"rfc2822" ? "EEE, dd MMM yyyy HH:mm:ss Z"
        : kind == u"iso8601"                     ? "yyyy-MM-dd'T'HH:mm:ssXXX"
                                                 : "yyyy-MM-dd'T'HH:mm:ss";
    auto reader = formatter(readPattern, *paris);
    auto isoUtc = formatter("yyyy-MM-dd'T'HH:mm:ss.SSSXXX", *utcZone);
    auto isoLocal = formatter("yyyy-MM-dd'T'HH:mm:ss.SSSXXX", *paris);
    auto stem = formatter("EEE, dd MMM yyyy HH:mm:ss", *utcZone);
    // Weekday name, day of year, week-year and week number; YYYY and ww follow the week rules of
    // the calendar set on it below.
    auto facts = formatter("EEEE D YYYY-'W'ww", *paris);
    // ISO weeks: Monday first, the first week the one with four days of the new year.
    std::unique_ptr<icu::Calendar> isoCalendar(icu::Calendar::createInstance(paris->clone(), posix, status));
    isoCalendar->setFirstDayOfWeek(UCAL_MONDAY);
    isoCalendar->setMinimalDaysInFirstWeek(4);
    facts->setCalendar(*isoCalendar);
    // Any failure while building the formatters or the calendar gives -1, the same answer as a
    // side that read nothing.
    if (U_FAILURE(status))
        return -1;
    const bool number = kind == u"seconds" || kind == u"milliseconds";
    qint64 parsed = 0;
    qsizetype sink = 0;
    for (const std::string& text : inputs) {
        UDate when = 0;
        if (number) {
            long long n = 0;
            if (std::from_chars(text.data(), text.data() + text.size(), n).ec != std::errc())
                continue;
            // UDate is in epoch milliseconds: seconds are multiplied by 1000 and milliseconds
            // taken as they are.
            when = kind == u"seconds" ? double(n) * 1000 : double(n);
        } else {
            UErrorCode s = U_ZERO_ERROR;
            when = reader->parse(icu::UnicodeString::fromUTF8(text), s);
            if (U_FAILURE(s))
                continue;
        }
        // The four Unix numbers, in seconds, milliseconds, microseconds and nanoseconds, are all
        // scaled from this whole millisecond count.
        const long long ms = (long long)when;
        const std::string numbers[] = {std::to_string(ms / 1000), std::to_string(ms), std::to_string(ms * 1000),
                                       std::to_string(ms * 1000000)};
        icu::UnicodeString a, b, c, d;
        isoUtc->format(when, a);
        isoLocal->format(when, b);
        stem->format(when, c);
        // The RFC 2822 and HTTP forms share the UTC stem and differ only in their suffix.
        const icu::UnicodeString rfc = c + " +0000";
        const icu::UnicodeString http = c + " GMT";
        facts->format(when, d);
        sink += a.length() + b.length() + rfc.length() + http.length() + d.length() + qsizetype(numbers[3].size());
        ++parsed;
    }
    return sink > 0 ? parsed : -1;
}

// Does in Python what icuPeer does: each line is read by its kind, and the same rows are built
// into a tuple that is then dropped. It receives only the first word of the kind, so "iso8601
// local" arrives as iso8601, and its times, which carry no offset, are given the zone. The [:-1]
// drops the empty piece after the file's final newline.
const char* const pythonScript = R"(
import sys, email.utils
from datetime import datetime, timezone
from zoneinfo import ZoneInfo
kind, path = sys.argv[1], sys.argv[2]
z = ZoneInfo("Europe/Paris")
for l in open(path).read().split("\n")[:-1]:
    if kind == "seconds": d = datetime.fromtimestamp(int(l), timezone.utc)
    elif kind == "milliseconds": d = datetime.fromtimestamp(int(l) / 1000, timezone.utc)
    elif kind == "rfc2822": d = email.utils.parsedate_to_datetime(l)
    else:
        d = datetime.fromisoformat(l)
        if d.tzinfo is None: d = d.replace(tzinfo=z)
    loc = d.astimezone(z)
    s = (d.isoformat(), loc.isoformat(), email.utils.format_datetime(d.astimezone(timezone.utc)), loc.isocalendar(), loc.strftime("%A %j"), d.timestamp())
)";

// Ends the text with a newline, which the script's [:-1] relies on. A file that fails to open
// still yields its path, and the peer reading it then finds no lines.
QString writeLines(const QTemporaryDir& dir, const QString& name, const QStringList& lines)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(lines.join(u'\n').toUtf8() + '\n');
    return path;
}

// Taken by value, so the caller's order is kept. An even size averages the middle two: {4, 1, 3,
// 2} sorts to {1, 2, 3, 4} and gives 2.5. An empty list gives -1.
double medianOf(std::vector<double> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Median, then minimum and maximum: {3, 1, 2} with one decimal prints "2.0 ms (1.0-3.0)".
QString spread(const std::vector<double>& v, int decimals = 1)
{
    if (v.empty())
        return QStringLiteral("n/a");
    const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
    return QStringLiteral("%1 ms (%2-%3)").arg(medianOf(v), 0, 'f', decimals).arg(*lo, 0, 'f', decimals).arg(*hi, 0, 'f', decimals);
}

// What the children report beside their Samples.
struct Catalogue {
    // -1 until a child has written it; the parent reads these fields after each successful child.
    double catalogueMs = -1;
    double candidatesMs = -1;
    qint64 zones = 0;
    qint64 candidates = 0;
};

constexpr int queryCount = 9;
// Typed in this order in every child, from the empty query up; found[q] keeps the match count of
// each.
const char* const queries[queryCount] = {"", "n", "ne", "new", "new y", "são", "germany", "ist", "zzz"};

struct Search {
    double firstMs[queryCount] = {};
    double againMs[queryCount] = {}; // median of 15 more
    qint64 found[queryCount] = {};
};

struct ViewRun {
    double firstShowMs = -1;
    double rowsMs = -1;   // median of 20 readings
    double pickerMs = -1; // median of 4 searches
};

// Runs inside a forked child, so it builds its own QApplication: the parent never makes one. It
// seeds three zones in a settings file of its own, then times the first showing, 20 readings and 4
// picker searches, and writes them into the report. It returns 1 as its output count.
qint64 runView(const QString& settingsPath, ViewRun& report)
{
    int argc = 1;
    char name[] = "bench-timestamp";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    QSettings settings(settingsPath, QSettings::IniFormat);
    // Written before the model is made from these settings, so the view opens with these three
    // zones.
    settings.setValue(TimestampToolViewModel::zonesKey, QStringList{"Asia/Kolkata", "America/New_York", "Europe/Paris"});
    // No quiet time: the figures are the work a reading takes, not the wait before it.
    TimestampToolViewModel model(settings, nullptr, 0);
    QElapsedTimer t;
    t.start();
    TimestampToolView view(&model);
    view.resize(1100, 900);
    view.show();
    // Spins a local event loop until the next parseApplied, so each timing ends only once the
    // model has applied the reading.
    auto waitForParse = [&model] {
        QEventLoop loop;
        QObject::connect(&model, &TimestampToolViewModel::parseApplied, &loop, &QEventLoop::quit);
        loop.exec();
    };
    waitForParse();
    (void)view.grab();
    // The grab above forces a paint, so this figure covers the rows drawn on screen, not only
    // computed.
    report.firstShowMs = t.nsecsElapsed() / 1e6;
    std::vector<double> rowsMs;
    for (int i = 0; i < 20; ++i) {
        t.start();
        // Odd rounds give an ISO text and even rounds a number that changes each time, so every
        // reading differs from the one before it.
        model.replaceInput(i % 2 ? QStringLiteral("2026-09-26T12:00:00Z") : QString::number(1790380800 + i));
        waitForParse();
        (void)view.grab();
        rowsMs.push_back(t.nsecsElapsed() / 1e6);
    }
    std::vector<double> pickerMs;
    for (const char* query : {"", "n", "new", "tokyo"}) {
        // A fresh picker for each query, kept as a plain widget and not deleted on close; setText
        // starts the search and grab paints its list.
        TimestampZonePicker picker(&model, 1790380800);
        picker.setAttribute(Qt::WA_DeleteOnClose, false);
        picker.setWindowFlags(Qt::Widget);
        picker.show();
        t.start();
        picker.searchField()->setText(QString::fromUtf8(query));
        (void)picker.grab();
        pickerMs.push_back(t.nsecsElapsed() / 1e6);
    }
    report.rowsMs = medianOf(rowsMs);
    report.pickerMs = medianOf(pickerMs);
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    (void)argc;
    (void)argv;
    // No application object here: the view's runs make theirs after the fork.
    prepareHeadless();
    Suite suite("bench-timestamp");
    Targets& targets = suite.targets;
    QTemporaryDir dir;
    // Prefers /usr/bin/python3 when it exists, else whatever python3 the search path finds.
    const QString python = QFileInfo::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                                                 : QStringLiteral("python3");

    if (suite.wants(QStringLiteral("zone catalogue"))) {
        // The catalogue first, in fresh children, as the first search meets it.
        Catalogue& catalogue = sharedWithChildren<Catalogue>();
        std::vector<double> catalogueMs, candidatesMs;
        // Makes a side for one core count. Each run forks a child that loads the zone tables and
        // then the search candidates, writing both times into the shared Catalogue. The parent
        // appends them only when the sample succeeded, so the two lists mix both core counts.
        auto catalogueSide = [&](Cores cores) {
            return [&, cores] {
                            const Sample s = runForked(cores, [&] {
                                QElapsedTimer t;
                                t.start();
                                catalogue.zones = loadZoneCountries().size();
                                catalogue.catalogueMs = t.nsecsElapsed() / 1e6;
                                t.start();
                                catalogue.candidates = TimestampToolViewModel::zoneCandidates().size();
                                catalogue.candidatesMs = t.nsecsElapsed() / 1e6;
                                // The candidate count is the child's output.
                                return catalogue.candidates;
                            });
                            if (s.ok) {
                                catalogueMs.push_back(catalogue.catalogueMs);
                                candidatesMs.push_back(catalogue.candidatesMs);
                            }
                            return s;
                        };
        };
        std::printf("== Zone catalogue\n"
                    "ours = loadZoneCountries (the system's zone tables) then zoneCandidates (the names a search\n"
                    "  goes through); peer = ICU %s's zone list: every identifier with its region and canonical\n"
                    "  identifier. What differs: ICU's list comes from its own data and names links too.\n\n",
                    U_ICU_VERSION);
        Sides catalogueSides;
        const Sides::Id catalogueOne = catalogueSides.add(QStringLiteral("ours, 1 core"), catalogueSide(Cores::one));
        const Sides::Id catalogueAll = catalogueSides.add(QStringLiteral("ours, all cores"), catalogueSide(Cores::all));
        // Walks every zone identifier and looks up its region and canonical identifier. status is
        // reset after each one, so a failed lookup does not stop the walk.
        const Sides::Id icuList = catalogueSides.add(QStringLiteral("ICU zone list"), [] {
                  return runForked(Cores::one, [] {
                      UErrorCode status = U_ZERO_ERROR;
                      std::unique_ptr<icu::StringEnumeration> ids(icu::TimeZone::createEnumeration(status));
                      qint64 n = 0;
                      while (const icu::UnicodeString* id = ids->snext(status)) {
                          char region[8];
                          icu::UnicodeString canonical;
                          icu::TimeZone::getRegion(*id, region, sizeof region, status);
                          icu::TimeZone::getCanonicalID(*id, canonical, status);
                          status = U_ZERO_ERROR;
                          ++n;
                      }
                      return n;
                  });
              });
        const Sides::Results cat = suite.measure(QStringLiteral("catalogue"), 0, catalogueSides);
        // The ICU side returns its identifier count, which is printed here through outBytes().
        std::printf("  %lld zones, %lld search candidates; ICU lists %lld\n", (long long)catalogue.zones, (long long)catalogue.candidates,
                    (long long)cat[icuList].outBytes());
        for (const Sides::Id ours : {catalogueOne, catalogueAll})
            printRatio(cat[ours], cat[icuList]);
        std::printf("  (both sides, alternately) tables read %s, candidates %s\n", qPrintable(spread(catalogueMs, 2)),
                    qPrintable(spread(candidatesMs, 2)));
        // An empty list would give a median of -1, hence the guard: no successful run, no target
        // met.
        targets.check(QStringLiteral("search candidates ready within 50 ms"), !candidatesMs.empty() && medianOf(candidatesMs) < 50,
                      QStringLiteral("%1 ms median").arg(medianOf(candidatesMs), 0, 'f', 2));
    }

    std::printf("\n== Parse and every row\n"
                "ours = Timestamp::parse then Timestamp::rows (12 rows) per input, zone %s.\n"
                "ICU = the same in ICU %s called directly: SimpleDateFormat parse of the input's form (numbers\n"
                "  by from_chars), then the rows formatted (ISO 8601 UTC and local, RFC 2822, HTTP date,\n"
                "  weekday, day of year, ISO week; Unix numbers by to_string).\n"
                "GNU date = one process over the file (date -f FILE '+%%s %%FT%%T%%:z %%a %%j %%G-W%%V', TZ=%s),\n"
                "  start-up included; it refuses the local times that fall in a gap of the zone and goes on.\n"
                "Python = one process: fromisoformat / fromtimestamp / parsedate_to_datetime with zoneinfo, then\n"
                "  isoformat, format_datetime, isocalendar, strftime; start-up included.\n"
                "Peers on one core; the two programs only on 10,000 inputs, where their start-up weighs less. 10,000\n"
                "inputs (100,000 before) keep the runs short enough to repeat them interleaved with four peers.\n\n",
                zoneName, U_ICU_VERSION, zoneName);
    // The sides, declared once; each runs on the batch in hand. The two programs run only on the
    // larger batch, where their start-up weighs less.
    struct Batch {
        QString kind;
        int count = 0;
        QStringList inputs;
        std::vector<std::string> utf8;
        QString dateFile, pyFile;
    };
    // Every side reads the batch through this pointer when it runs; it is pointed at each case's
    // local Batch just before that case is measured.
    const Batch* batch = nullptr;
    const QString script = dir.filePath(QStringLiteral("peer.py"));
    if (QFile f(script); f.open(QIODevice::WriteOnly))
        f.write(pythonScript);
    constexpr int programsFrom = 10000;
    Sides sides;
    const Sides::Id one = sides.add(QStringLiteral("ours, 1 core"), [&] { return runForked(Cores::one, [&] { return ours(batch->inputs); }); });
    const Sides::Id all = sides.add(QStringLiteral("ours, all cores"), [&] { return runForked(Cores::all, [&] { return ours(batch->inputs); }); });
    const Sides::Id icu = sides.add(QStringLiteral("ICU"), [&] { return runForked(Cores::one, [&] { return icuPeer(batch->kind, batch->utf8); }); });
    // date answers 1 when a line was invalid (a local time in a gap of the zone) and goes on with
    // the rest: only above 1 is a failure.
    const Sides::Id gnuDate = sides.add(QStringLiteral("GNU date"), [&] {
        // sh receives the zone, the file and the format as $1 to $3 ("sh" fills $0), so no path is
        // spliced into the script text. stderr is dropped, and the exit test turns date's status 1
        // into success.
        return runProcess(Cores::one, {"sh", "-c", "TZ=$1 date -f \"$2\" \"$3\" 2>/dev/null; [ $? -le 1 ]", "sh", zoneName, batch->dateFile,
                                       "+%s %FT%T%:z %a %j %G-W%V"});
    });
    const Sides::Id py = sides.add(QStringLiteral("Python"), [&] {
        // section() keeps the first word: "iso8601 local" is passed as iso8601.
        return runProcess(Cores::one, {python, script, batch->kind.section(u' ', 0, 0), batch->pyFile});
    });
    // Both programs run only on the 10,000-input batch; on 1,000 inputs their start-up would
    // outweigh the work.
    for (const Sides::Id program : {gnuDate, py})
        sides.onlyWhen(program, [&] { return batch->count >= programsFrom; });
    double slowestOurs = 0;
    QString slowestWhat;
    for (const QString kind : {"seconds", "milliseconds", "iso8601", "iso8601 local", "rfc2822"}) {
        // Stays empty for a size the filter skipped, which the growth line below checks.
        Sides::Results bySize[2];
        const int counts[2] = {1000, programsFrom};
        bool warmed = false;
        for (int k = 0; k < 2; ++k) {
            const QString name = QStringLiteral("%1, %2 inputs").arg(kind).arg(counts[k]);
            if (!suite.wants(name))
                continue;
            Batch b;
            b.kind = kind;
            b.count = counts[k];
            b.inputs = makeInputs(kind, b.count);
            for (const QString& s : b.inputs)
                b.utf8.push_back(s.toStdString());
            // Zone data warmed here, before the forks, for both sides alike: each run is then a
            // user's n-th reading, not the process's first.
            if (!std::exchange(warmed, true) && (ours(b.inputs) < 0 || icuPeer(kind, b.utf8) < 0))
                std::printf("  (%s: a side read nothing)\n", qPrintable(kind));
            const bool numbers = kind == u"seconds" || kind == u"milliseconds";
            QStringList dateLines = b.inputs;
            // "@" makes date read epoch seconds. Milliseconds longer than 11 characters get a
            // decimal point: 1790380800123 becomes @1790380800.123. Seconds, at most 11 characters
            // with the sign, stay whole.
            if (numbers)
                for (QString& l : dateLines)
                    l = u'@' + (l.size() > 11 ? l.left(l.size() - 3) + u'.' + l.right(3) : l);
            b.dateFile = writeLines(dir, QStringLiteral("date-%1").arg(k), dateLines);
            b.pyFile = writeLines(dir, QStringLiteral("py-%1").arg(k), b.inputs);
            batch = &b;
            const Sides::Results s = suite.measure(name, 0, sides);
            std::printf("  us per input:\n");
            // Turns a whole-batch median in ms into us per input: for 10,000 inputs 1000 / 10,000
            // = 0.1, so 25 ms becomes 2.5 us.
            const double perInputOf = 1000.0 / b.count;
            for (const Sides::Id ours : {one, all})
                printRatio(s[ours].name, s[ours].figure().scaled(perInputOf), s[icu].name, s[icu].figure().scaled(perInputOf), QStringLiteral("us"));
            // The two programs are compared with ours on one core, as they run on one core
            // themselves.
            for (const Sides::Id program : {gnuDate, py})
                if (s.has(program))
                    printRatio(s[one].name, s[one].figure().scaled(perInputOf), s[program].name, s[program].figure().scaled(perInputOf),
                               QStringLiteral("us"));
            // A failed one-core run counts as 1e9 us, so it becomes the slowest and the target is
            // missed.
            const double perInput = s[one].ok() ? s[one].medianMs() * perInputOf : 1e9;
            if (perInput > slowestOurs) {
                slowestOurs = perInput;
                slowestWhat = name;
            }
            bySize[k] = s;
        }
        if (!bySize[0].empty() && !bySize[1].empty())
            std::printf("%s: growth per input, %d over %d: ours 1 core %.2f, all cores %.2f, ICU %.2f\n\n", qPrintable(kind), counts[1], counts[0],
                        growth(bySize[0][one], counts[0], bySize[1][one], counts[1]), growth(bySize[0][all], counts[0], bySize[1][all], counts[1]),
                        growth(bySize[0][icu], counts[0], bySize[1][icu], counts[1]));
    }
    // Checked only when at least one batch ran; slowestWhat names the case with the largest
    // per-input time.
    if (!slowestWhat.isEmpty())
            targets.check(QStringLiteral("parse and every row under 20 us per input"), slowestOurs < 20,
                      QStringLiteral("slowest %1 us (%2), 1 core").arg(slowestOurs, 0, 'f', 2).arg(slowestWhat));

    if (suite.wants(QStringLiteral("zone search, every query"))) {
        // A keystroke in the zone search: the catalogue is loaded here, before the children fork, so
        // that each run times the searches alone, typed in turn as a user would.
        const QStringList& candidates = TimestampToolViewModel::zoneCandidates();
        (void)abbreviationDictionary();
        (void)zoneCountries();
        // UTC and GMT are passed as excluded names to every search, the same in every run.
        const QSet<QString> excluded{QStringLiteral("UTC"), QStringLiteral("GMT")};
        Search& search = sharedWithChildren<Search>();
        std::vector<double> firstQuery[queryCount], againQuery[queryCount];
        // Each child types every query in order, 16 times each. The first time and the median of
        // the other 15 go into the shared Search, and the parent appends them only for a
        // successful sample.
        auto searchSide = [&](Cores cores) {
            return [&, cores] {
                            const Sample s = runForked(cores, [&] {
                                for (int q = 0; q < queryCount; ++q) {
                                    std::vector<double> times;
                                    for (int i = 0; i < 16; ++i) {
                                        QElapsedTimer t;
                                        t.start();
                                        search.found[q] = TimestampToolViewModel::searchZones(QString::fromUtf8(queries[q]), excluded, candidates,
                                                                                              abbreviationDictionary(), zoneCountries(), countryNames)
                                                              .size();
                                        times.push_back(t.nsecsElapsed() / 1e6);
                                    }
                                    search.firstMs[q] = times.front();
                                    // The median of 15 readings is the eighth once sorted.
                                    search.againMs[q] = medianOf(std::vector<double>(times.begin() + 1, times.end()));
                                }
                                return qint64(queryCount);
                            });
                            if (s.ok)
                                for (int q = 0; q < queryCount; ++q) {
                                    firstQuery[q].push_back(search.firstMs[q]);
                                    againQuery[q].push_back(search.againMs[q]);
                                }
                            return s;
                        };
        };
        std::printf("\n== Zone search, one keystroke over %lld candidates: in a fresh child each query in turn, 16 times;\n"
                    "first = its first time, again = the median of the other 15 (the catalogue loaded before the fork).\n"
                    "no peer: the match runs over the tool's own names, abbreviations and countries.\n\n",
                    (long long)candidates.size());
        Sides searchSides;
        searchSides.add(QStringLiteral("ours, 1 core"), searchSide(Cores::one));
        searchSides.add(QStringLiteral("ours, all cores"), searchSide(Cores::all));
        // The results are not kept: the per-query lists filled by the sides carry the figures
        // printed below.
        suite.measure(QStringLiteral("all %1 queries").arg(queryCount), 0, searchSides);
        double slowestQuery = 0;
        for (int q = 0; q < queryCount; ++q) {
            std::printf("  %-10s again %s, first %s, %lld zones\n", qPrintable(QStringLiteral("\"%1\"").arg(QString::fromUtf8(queries[q]))),
                        qPrintable(spread(againQuery[q], 3)), qPrintable(spread(firstQuery[q], 3)), (long long)search.found[q]);
            // The target is judged on the slowest query's median of repeated searches, not on the
            // first search.
            slowestQuery = std::max(slowestQuery, medianOf(againQuery[q]));
        }
        targets.check(QStringLiteral("zone search keystroke under 2 ms"), slowestQuery < 2,
                      QStringLiteral("slowest query again %1 ms median, both sides").arg(slowestQuery, 0, 'f', 3));
    }

    if (suite.wants(QStringLiteral("view: first showing, rows, picker"))) {
        // The view: its first showing, a reading's rows on screen, and the picker's list painted.
        ViewRun& view = sharedWithChildren<ViewRun>();
        std::vector<double> firstShow[2], rowsMs[2], pickerMs[2];
        auto viewSide = [&](Cores cores, int i) {
            return [&, cores, i] {
                            // Reset before each fork, so a failed child cannot leave the previous
                            // child's figures behind.
                            view = ViewRun{};
                            // One settings file per core count: bench-0.ini for one core,
                            // bench-1.ini for all cores.
                            const Sample s = runForked(cores, [&] { return runView(dir.filePath(QStringLiteral("bench-%1.ini").arg(i)), view); });
                            if (s.ok) {
                                firstShow[i].push_back(view.firstShowMs);
                                rowsMs[i].push_back(view.rowsMs);
                                pickerMs[i].push_back(view.pickerMs);
                            }
                            return s;
                        };
        };
        std::printf("\n== View (offscreen), quiet time 0: run = the whole child (application, view, 20 readings, 4 picker\n"
                    "searches); first showing = the view made and shown with its first rows painted.\n"
                    "no peer: no other program shows these rows.\n\n");
        Sides viewSides;
        const Sides::Id viewIds[2] = {viewSides.add(QStringLiteral("view, 1 core"), viewSide(Cores::one, 0)),
                                      viewSides.add(QStringLiteral("view, all cores"), viewSide(Cores::all, 1))};
        const Sides::Results views = suite.measure(QStringLiteral("view"), 0, viewSides);
        for (int i : {0, 1})
            std::printf("  %s: first showing %s; a new reading's rows on screen %s; picker list searched and painted %s\n",
                        i ? "all cores" : "1 core   ", qPrintable(spread(firstShow[i])), qPrintable(spread(rowsMs[i])),
                        qPrintable(spread(pickerMs[i])));
        for (int i : {0, 1}) {
            const QString where = i ? QStringLiteral("all cores") : QStringLiteral("1 core");
            // A target is met only when its side's runs succeeded and the median is under the
            // limit, so an empty list's -1 cannot pass.
            targets.check(QStringLiteral("view's first showing within 100 ms, %1").arg(where),
                          views[viewIds[i]].ok() && medianOf(firstShow[i]) < 100, QStringLiteral("%1 ms median").arg(medianOf(firstShow[i]), 0, 'f', 1));
            targets.check(QStringLiteral("picker list searched and painted within 16 ms, %1").arg(where),
                          views[viewIds[i]].ok() && medianOf(pickerMs[i]) < 16, QStringLiteral("%1 ms median").arg(medianOf(pickerMs[i]), 0, 'f', 1));
        }
    }
    // The filter's status under --list or an unmatched --only; otherwise 0 when every target was
    // met, else 1.
    return suite.finish();
}
