// The benchmarks' bookkeeping: targets met and missed, the median of interleaved rounds, which
// time a ratio compares, the one line every comparison prints, and sides misused stopped where
// they are misused.
#include "support/QuorrixTestMain.h"

#include "support/Shapes.h"
#include "support/Sides.h"
#include "support/CaseFilter.h"
#include "support/Targets.h"

#include <QJsonDocument>
#include <QTemporaryFile>
#include <QtTest/QtTest>

#include <QRandomGenerator>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <functional>
#include <string>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace bench;

namespace {

// Runs `body` in a forked child: whether it ended by abort().
bool aborts(const std::function<void()>& body)
{
    // The child gets a copy of the process, so an abort in `body` ends only the child.
    const pid_t pid = fork();
    if (pid == 0) {
        // Core dumps are turned off so that expected aborts leave no core files.
        const rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        // The test library's crash handler would print a stack trace for an abort expected here.
        std::signal(SIGABRT, SIG_DFL);
        body();
        // _exit skips atexit handlers and static destructors in the copied process; a `body` that
        // returns ends the child with status 0.
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // Only death by SIGABRT counts; a normal exit, another signal or a failed waitpid (status left
    // 0) gives false.
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT;
}

// What `body` wrote to standard output.
QString printed(const std::function<void()>& body)
{
    QTemporaryFile file;
    if (!file.open())
        return {};
    // Flushed first so output buffered before the call does not land in the file.
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    // File descriptor 1 now points at the temporary file; the original is kept in `saved` to put
    // back.
    dup2(file.handle(), STDOUT_FILENO);
    body();
    // Flushed again before restoring, so everything `body` wrote through stdio reaches the file.
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    file.seek(0);
    return QString::fromUtf8(file.readAll());
}

Spread spread(double median, double min, double max, int runs = 5)
{
    // A spread whose runs default to 5; ratioLine passes 0 runs for a peer that never reported.
    Spread s;
    s.median = median;
    s.min = min;
    s.max = max;
    s.runs = runs;
    return s;
}

Sample sample(double wallMs, double cpuMs, bool allCores)
{
    // Marked ok, as a successful run would be.
    Sample s;
    s.ok = true;
    s.wallMs = wallMs;
    s.cpuMs = cpuMs;
    s.allCores = allCores;
    return s;
}

// The cases a filter picks, by a plain model of it: the names holding `text`, letters compared
// without case (ASCII, as the generated names are).
QStringList picked(const QStringList& names, const QString& text)
{
    const auto lower = [](const QString& s) {
        std::string out = s.toStdString();
        // Each byte goes through unsigned char, since std::tolower is undefined on negative char
        // values.
        for (char& c : out)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        return out;
    };
    QStringList out;
    for (const QString& name : names)
        if (lower(name).find(lower(text)) != std::string::npos)
            out << name;
    return out;
}

// Runs cases named `names` through a filter of `arguments`: the names of the cases it ran, what
// it printed, and the exit status it ends with (that of the targets, 0, when it does not end it).
struct SuiteRun {
    QStringList ran;
    QString printed;
    int status = -1;
};
SuiteRun runSuite(const QStringList& names, const QStringList& arguments)
{
    SuiteRun out;
    out.printed = printed([&] {
        // "bench-test" stands in argv[0], so `arguments` are read as the options.
        CaseFilter filter(QStringList{QStringLiteral("bench-test")} + arguments);
        std::vector<Case> cases;
        for (const QString& name : names)
            cases.push_back({name, [&out, name] { out.ran << name; }});
        filter.run(cases);
        // Set to 0 first: if endsHere does not set a status, 0 remains.
        out.status = 0;
        filter.endsHere(out.status);
    });
    return out;
}

} // namespace

Q_DECLARE_METATYPE(bench::JSONShape)

class BenchSuiteTest : public QObject {
    Q_OBJECT

private slots:
    void targets_data()
    {
        QTest::addColumn<QList<int>>("missesPerTarget");
        QTest::addColumn<int>("exitStatus");
        // With no targets declared the suite ends with 0; any missed target gives 1, however many
        // misses.
        QTest::newRow("none declared") << QList<int>{} << 0;
        QTest::newRow("all met") << QList<int>{0, 0, 0} << 0;
        QTest::newRow("one missed once") << QList<int>{0, 1, 0} << 1;
        QTest::newRow("last missed twice") << QList<int>{0, 0, 2} << 1;
    }
    void targets()
    {
        QFETCH(QList<int>, missesPerTarget);
        QFETCH(int, exitStatus);
        Targets t;
        QList<Targets::Id> ids;
        for (int i = 0; i < missesPerTarget.size(); ++i)
            ids << t.declare(QStringLiteral("target %1").arg(i), QStringLiteral("none slower"));
        for (int i = 0; i < missesPerTarget.size(); ++i)
            for (int m = 0; m < missesPerTarget[i]; ++m)
                t.miss(ids[i], QStringLiteral("case %1").arg(m));
        for (int i = 0; i < missesPerTarget.size(); ++i)
            QCOMPARE(t.met(ids[i]), missesPerTarget[i] == 0);
        QCOMPARE(t.finish(), exitStatus);
    }

    void interleavedMedians()
    {
        // Ours on one core and all, a peer: each run's times drawn from its own list.
        const QList<double> oursCpu{9, 1, 5, 7, 3}, oursAllWall{4, 2, 8, 6, 10}, peerCpu{20, 10, 30, 50, 40};
        QString order;
        int calls[3] = {};
        Sides sides;
        const Sides::Id one = sides.add(QStringLiteral("ours, 1 core"), [&] {
            order += u'o';
            const double cpu = oursCpu[calls[0]++];
            return sample(cpu + 100, cpu, false); // the wall time is not what one core compares
        });
        const Sides::Id all = sides.add(QStringLiteral("ours, all cores"), [&] {
            order += u'a';
            const double wall = oursAllWall[calls[1]++];
            return sample(wall, wall * 8, true); // nor the workers' summed CPU time on all
        });
        const Sides::Id peer = sides.add(QStringLiteral("peer"), [&] {
            order += u'p';
            const double cpu = peerCpu[calls[2]++];
            return sample(cpu + 100, cpu, false);
        });
        const Sides::Results r = sides.run(5);
        // Each of the five rounds calls every side once, in the order they were added.
        QCOMPARE(order, QStringLiteral("oapoapoapoapoap"));
        // One core is judged by CPU time: the sorted list 1 3 5 7 9 has median 5, not the wall
        // time of 105.
        QCOMPARE(r[one].figureMs(), 5.0);
        // All cores are judged by wall time: 2 4 6 8 10 gives 6, not the summed CPU time of 48.
        QCOMPARE(r[all].figureMs(), 6.0);
        QCOMPARE(r[peer].figureMs(), 30.0);
        // The peer's median of 30 over ours: 30/5 = 6 and 30/6 = 5.
        QCOMPARE(speedup(r[one], r[peer]), 6.0);
        QCOMPARE(speedup(r[all], r[peer]), 5.0);
        // The range printed beside each figure is that figure's own.
        QCOMPARE(std::pair(r[one].figure().min, r[one].figure().max), std::pair(1.0, 9.0));
        QCOMPARE(std::pair(r[all].figure().min, r[all].figure().max), std::pair(2.0, 10.0));
        QVERIFY(printed([&] { printRatio(r[one], r[peer]); }).contains(QStringLiteral("peer/ours 6.00x")));
    }

    void ratioLine_data()
    {
        QTest::addColumn<double>("oursMedian");
        QTest::addColumn<int>("peerRuns");
        QTest::addColumn<double>("factor");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QStringList>("shown");
        // The peer's figures stay 30 (10-50) over its runs.
        QTest::newRow("ours faster") << 5.0 << 5 << 1.0 << "ms"
                                     << QStringList{"ours  ", "5.00 ms (1.00-9.00)", "30.00 ms (10.00-50.00)", "peer/ours 6.00x"};
        // 30/60 gives 0.50x.
        QTest::newRow("ours slower") << 60.0 << 5 << 1.0 << "ms" << QStringList{"60.00 ms (1.00-9.00)", "peer/ours 0.50x"};
        QTest::newRow("per item") << 5.0 << 5 << 0.5 << "us"
                                  << QStringList{"2.50 us (0.50-4.50)", "15.00 us (5.00-25.00)", "peer/ours 6.00x"};
        QTest::newRow("no unit") << 5.0 << 5 << 1.0 << "" << QStringList{"5.00 (1.00-9.00)", "30.00 (10.00-50.00)"};
        // With no peer runs, or a median of 0 on our side, no ratio is printed, only "n/a".
        QTest::newRow("peer never reported it") << 5.0 << 0 << 1.0 << "ms" << QStringList{"5.00 ms (1.00-9.00)", "peer/ours n/a"};
        QTest::newRow("ours took no time") << 0.0 << 5 << 1.0 << "ms" << QStringList{"peer/ours n/a"};
    }
    void ratioLine()
    {
        QFETCH(double, oursMedian);
        QFETCH(int, peerRuns);
        QFETCH(double, factor);
        QFETCH(QString, unit);
        QFETCH(QStringList, shown);
        const QString line = printed([&] {
            printRatio(QStringLiteral("ours"), spread(oursMedian, 1, 9).scaled(factor), QStringLiteral("the peer"),
                       spread(30, 10, 50, peerRuns).scaled(factor), unit);
        });
        // The whole comparison goes out as one line.
        QCOMPARE(line.count(u'\n'), 1);
        for (const QString& part : shown)
            QVERIFY2(line.contains(part), qPrintable(line));
    }

    void jsonShapes_data()
    {
        QTest::addColumn<JSONShape>("shape");
        QTest::addColumn<qint64>("bytes");
        for (const JSONShape shape : allJSONShapes())
            for (const qint64 bytes : {qint64(1), qint64(1000), qint64(200000)})
                QTest::addRow("%s, %lld bytes", qPrintable(jsonShapeName(shape)), (long long)bytes) << shape << bytes;
    }
    void jsonShapes()
    {
        // Well-formed whatever the size asked for, at least that size, the same for the same seed.
        QFETCH(JSONShape, shape);
        QFETCH(qint64, bytes);
        const QByteArray json = jsonShaped(shape, bytes, 3);
        QJsonParseError error{};
        QJsonDocument::fromJson(json, &error);
        QCOMPARE(error.error, QJsonParseError::NoError);
        QVERIFY(json.size() >= bytes);
        // A second call with the same seed, 3, must give byte-for-byte the same document.
        QCOMPARE(jsonShaped(shape, bytes, 3), json);
    }

    void caseFilter_data()
    {
        QTest::addColumn<QString>("only");
        QTest::addColumn<QStringList>("ran");
        QTest::addColumn<int>("status");
        const QStringList none;
        QTest::newRow("no filter") << QString() << QStringList{"canada.json, validate", "Twitter.json, minify", "JSON of numbers, 1 KB, validate"} << 0;
        QTest::newRow("a file") << "twitter" << QStringList{"Twitter.json, minify"} << 0;
        QTest::newRow("an operation") << "VALIDATE" << QStringList{"canada.json, validate", "JSON of numbers, 1 KB, validate"} << 0;
        // "json, v" fits only "canada.json, validate"; the other names hold "json, m" and "json
        // of".
        QTest::newRow("across words") << "json, v" << QStringList{"canada.json, validate"} << 0;
        QTest::newRow("whole name") << "JSON of numbers, 1 KB, validate" << QStringList{"JSON of numbers, 1 KB, validate"} << 0;
        // When nothing matches, the suite ends with status 2 and prints why.
        QTest::newRow("no case") << "yaml" << none << 2;
    }
    void caseFilter()
    {
        QFETCH(QString, only);
        QFETCH(QStringList, ran);
        QFETCH(int, status);
        const QStringList names{"canada.json, validate", "Twitter.json, minify", "JSON of numbers, 1 KB, validate"};
        // A null `only` passes no --only at all.
        const SuiteRun run = runSuite(names, only.isNull() ? QStringList{} : QStringList{"--only", only});
        QCOMPARE(run.ran, ran);
        QCOMPARE(run.status, status);
        QCOMPARE(run.printed.contains(QStringLiteral("No case's name contains \"%1\"").arg(only)), status == 2);
    }

    void caseFilterGenerated()
    {
        // Names and filters drawn from a few letters in either case, so that most filters pick some
        // cases and leave others; the suite runs exactly the cases the plain model picks.
        const quint32 seed = QRandomGenerator::global()->generate();
        QRandomGenerator rng(seed);
        // The space, comma and digit let filters span the words of a name.
        const QString letters = QStringLiteral("abAB ,1");
        const auto word = [&](int longest) {
            QString w;
            for (int n = rng.bounded(longest + 1); n > 0; --n)
                w += letters[rng.bounded(int(letters.size()))];
            return w;
        };
        for (int round = 0; round < 200; ++round) {
            QStringList names;
            for (int n = rng.bounded(1, 8); n > 0; --n)
                names << QStringLiteral("case %1 ").arg(names.size()) + word(6);
            QString only = word(3);
            // Half the rounds take a piece of an existing name, so the filter matches at least
            // that one.
            if (rng.bounded(2) && !names.isEmpty()) { // a piece of a name, its case changed at random
                const QString& name = names[rng.bounded(int(names.size()))];
                // `from` lies in [0, size) and `length` in [1, size - from], so the piece is never
                // empty and stays inside the name.
                const int from = rng.bounded(int(name.size())), length = rng.bounded(1, int(name.size()) - from + 1);
                only.clear();
                for (const QChar c : name.mid(from, length))
                    only += rng.bounded(2) ? c.toUpper() : c.toLower();
            }
            // An empty filter passes no --only, and every name is expected to run.
            const QStringList arguments = only.isEmpty() ? QStringList{} : QStringList{"--only", only};
            const QStringList expected = only.isEmpty() ? names : picked(names, only);
            const SuiteRun run = runSuite(names, arguments);
            // Status 2 exactly when nothing is picked, otherwise 0.
            QVERIFY2(run.ran == expected && run.status == (expected.isEmpty() ? 2 : 0),
                     qPrintable(QStringLiteral("seed %1, round %2: --only \"%3\" over \"%4\" ran \"%5\", status %6")
                                    .arg(seed).arg(round).arg(only, names.join(u'|'), run.ran.join(u'|')).arg(run.status)));
        }
    }

    void caseList()
    {
        // Names listed, one a line, and nothing run; with --only, the names it would run.
        const QStringList names{"canada.json, validate", "Twitter.json, minify", "JSON of numbers, 1 KB, validate"};
        for (const QString& only : {QString(), QStringLiteral("json, ")}) {
            QStringList arguments{"--list"};
            if (!only.isEmpty())
                arguments << "--only" << only;
            const SuiteRun run = runSuite(names, arguments);
            QVERIFY(run.ran.isEmpty());
            QCOMPARE(run.status, 0);
            QStringList listed;
            // Listed names are the lines indented by two spaces; other printed lines are skipped.
            for (const QString& line : run.printed.split(u'\n'))
                if (line.startsWith(QStringLiteral("  ")))
                    listed << line.mid(2);
            // "json, " fits the first two names but not "JSON of numbers".
            QCOMPARE(listed, only.isEmpty() ? names : picked(names, only));
        }
    }

    void misusedSides_data()
    {
        QTest::addColumn<int>("misuse");
        QTest::addColumn<bool>("stopped");
        QTest::newRow("used right") << 0 << false;
        QTest::newRow("a name declared twice") << 1 << true;
        QTest::newRow("a side without a name") << 2 << true;
        QTest::newRow("another comparison's handle") << 3 << true;
        QTest::newRow("a side left out of the case") << 4 << true;
        QTest::newRow("a target never declared") << 5 << true;
    }
    void misusedSides()
    {
        QFETCH(int, misuse);
        QFETCH(bool, stopped);
        const auto ok = [] { return sample(1, 1, false); };
        // Each misuse runs in a forked child; only the correct use must get to the end without an
        // abort.
        QCOMPARE(aborts([&] {
                     Sides sides, others;
                     const Sides::Id a = sides.add(QStringLiteral("a"), ok);
                     const Sides::Id b = sides.add(QStringLiteral("b"), ok);
                     const Sides::Id foreign = others.add(QStringLiteral("a"), ok);
                     // The predicate is false for misuse 4, which leaves b out of the run while
                     // r[b] is still read.
                     sides.onlyWhen(b, [misuse] { return misuse != 4; });
                     if (misuse == 1)
                         sides.add(QStringLiteral("a"), ok);
                     if (misuse == 2)
                         sides.add(QString(), ok);
                     const Sides::Results r = sides.run(1);
                     (void)r[misuse == 3 ? foreign : a];
                     (void)r[b];
                     if (misuse == 5)
                         Targets().miss(Targets::Id{}, QStringLiteral("x"));
                 }),
                 stopped);
    }
};

QUORRIX_TEST_MAIN(BenchSuiteTest)
#include "BenchSuiteTest.moc"
