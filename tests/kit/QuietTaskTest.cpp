/*
 * Exercises three pieces of code. The first is a runner that does work on worker threads and
 * applies each result on the event loop only while its run is still the newest and has not been
 * cancelled. The second is a file opener built on that runner, which reads files to text, refuses
 * files that would not fit in memory, and reports refusals as sentences. The third is a set of
 * memory-budget helpers that word those refusals and read control-group limits. Every test moves
 * time forward only by turning the event loop, and uses semaphores to hold workers at fixed
 * points, so superseding, cancelling and deleting happen in a known order. Files are written into
 * one temporary folder shared by the whole test object.
 */
#include "kit/FileOpener.h"
#include "kit/MemoryBudget.h"
#include "kit/QuietTask.h"
#include "kit/TextTurns.h"
#include "formats/JSONParser.h"
#include "formats/RunParts.h"
#include "support/CappedAddressSpace.h"
#include "support/QuorrixTestMain.h"
#include "support/WrittenFile.h"

#include <QDeadlineTimer>
#include <QRandomGenerator>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThreadPool>

#include <deque>
#include <limits>
#include <memory>
#include <stdexcept>

// Background work driven by event-loop turns: a quiet time of 0 and explicit waits for the
// worker, never the wall clock.
class QuietTaskTest : public QObject {
    Q_OBJECT

    // Turns the event loop until `done` holds; the bound only stops a broken test, and is long
    // because a loaded machine may start a pool thread late.
    template <class Predicate>
    static bool turnUntil(Predicate done)
    {
        // The loop checks the predicate before the timer, and the predicate's own value is
        // returned at the end, so a condition that becomes true on the last turn still passes.
        const QDeadlineTimer bound(60000);
        while (!done() && !bound.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            // Yielding between turns lets a worker thread that shares the core reach the point the
            // predicate waits for.
            QThread::yieldCurrentThread();
        }
        return done();
    }

    // This folder lives as long as the test object, so files written by earlier tests and rows
    // stay in it until the run ends.
    QTemporaryDir m_dir;

    // Returns an empty URL if the file cannot be created. The QFile closes when it goes out of
    // scope at the return, so the bytes are on disk before the caller hands the URL to a worker.
    QUrl write(const QString& name, const QByteArray& bytes)
    {
        QFile file(m_dir.filePath(name));
        if (!file.open(QIODevice::WriteOnly))
            return {};
        file.write(bytes);
        return QUrl::fromLocalFile(file.fileName());
    }

private slots:
    void scheduledWorkWaitsForTheEventLoop()
    {
        // A quiet time of 0 still defers the start: the work only begins once the event loop
        // turns, as the checks on isPending show.
        QuietTask task(0);
        QList<int> applied;
        task.schedule<int>([](const std::atomic_bool&) { return 7; }, [&](int value) { applied.append(value); });
        QVERIFY(task.isPending());
        QVERIFY(applied.isEmpty());
        // The result is applied on the event loop, so it appears only after turns, not inside
        // schedule.
        QVERIFY(turnUntil([&] { return !applied.isEmpty(); }));
        QCOMPARE(applied, QList<int>{7});
        QVERIFY(!task.isPending());
        QVERIFY(!task.isRunning());
    }

    void onlyTheNewestRunApplies()
    {
        QuietTask task(0);
        QList<int> applied;
        // This semaphore keeps the first run blocked on its worker until the second run has
        // replaced it.
        QSemaphore release;
        // The first run is held on its worker until the second has been scheduled.
        task.runNow<int>(
            [&](const std::atomic_bool&) {
                release.acquire();
                return 1;
            },
            [&](int value) { applied.append(value); });
        task.runNow<int>([](const std::atomic_bool&) { return 2; }, [&](int value) { applied.append(value); });
        release.release();
        // Waiting for isRunning to clear ensures the first run has returned. The extra
        // processEvents delivers anything it queued, so the comparison proves that value 1 was
        // dropped rather than still in flight.
        QVERIFY(turnUntil([&] { return !task.isRunning(); }));
        QCoreApplication::processEvents();
        QCOMPARE(applied, QList<int>{2});
    }

    void cancelRaisesTheFlagOfRunningWork()
    {
        QuietTask task(0);
        // This is atomic because the worker writes it and the GUI thread reads it after the worker
        // ends.
        std::atomic_bool sawCancel = false;
        QSemaphore started;
        bool applied = false;
        task.runNow<int>(
            [&](const std::atomic_bool& cancelled) {
                // Releasing here lets cancel arrive only once the work is running, so this test
                // covers the flag of live work and not the dropping of pending work.
                started.release();
                while (!cancelled)
                    QThread::yieldCurrentThread();
                sawCancel = true;
                return 0;
            },
            [&](int) { applied = true; });
        started.acquire();
        task.cancel();
        QVERIFY(turnUntil([&] { return !task.isRunning(); }));
        QVERIFY(sawCancel);
        // The work returned normally after seeing the flag, yet its result is still not applied
        // because the run was cancelled.
        QVERIFY(!applied);
    }

    void pendingWorkDroppedByCancelNeverStarts()
    {
        QuietTask task(0);
        std::atomic_int started = 0;
        task.schedule<int>(
            [&](const std::atomic_bool&) {
                ++started;
                return 0;
            },
            [](int) {});
        task.cancel();
        // Fifty turns give a wrongly started worker time to bump the counter, which must stay at
        // 0.
        for (int i = 0; i < 50; ++i)
            QCoreApplication::processEvents();
        QCOMPARE(started.load(), 0);
        QVERIFY(!task.isPending());
    }

    void partialResultsArriveInOrderBeforeTheResult()
    {
        QuietTask task(0);
        QStringList events;
        task.runNow<int, int>(
            [](const std::atomic_bool&, const std::function<void(int)>& publish) {
                publish(1);
                publish(2);
                return 3;
            },
            [&](int partial) { events.append(QStringLiteral("partial %1").arg(partial)); },
            [&](int result) { events.append(QStringLiteral("result %1").arg(result)); });
        QVERIFY(turnUntil([&] { return events.size() == 3; }));
        QCOMPARE(events, QStringList({"partial 1", "partial 2", "result 3"}));
    }

    void partialResultsOfASupersededRunAreDropped()
    {
        QuietTask task(0);
        QStringList events;
        QSemaphore published, release;
        task.runNow<int, int>(
            [&](const std::atomic_bool&, const std::function<void(int)>& publish) {
                publish(1);
                // Signalling after the publish ensures partial 1 has been sent before the new run
                // is started.
                published.release();
                release.acquire();
                return 1;
            },
            [&](int partial) { events.append(QStringLiteral("old partial %1").arg(partial)); },
            [&](int) { events.append(QStringLiteral("old result")); });
        published.acquire();
        // The old run's partial is queued but not yet applied when the new run supersedes it.
        task.runNow<int>([](const std::atomic_bool&) { return 2; },
                         [&](int result) { events.append(QStringLiteral("new result %1").arg(result)); });
        release.release();
        QVERIFY(turnUntil([&] { return !task.isRunning(); }));
        QCoreApplication::processEvents();
        // Even the partial queued before the new run was started is dropped along with the old
        // run's result.
        QCOMPARE(events, QStringList({"new result 2"}));
    }

    void detachedWorkAppliesWhileItsContextLives()
    {
        QList<int> applied;
        // A plain QObject serves as the lifetime context, and it is deleted by hand further down.
        auto* context = new QObject;
        // Detached work takes no cancel flag and is tied only to the context's life.
        QuietTask::detached<int>(context, [] { return 5; }, [&](int value) { applied.append(value); });
        QVERIFY(turnUntil([&] { return !applied.isEmpty(); }));
        QCOMPARE(applied, QList<int>{5});

        // Work that throws is heard of through its failure handler instead.
        std::optional<QuietTask::Failure> failure;
        QuietTask::detached<int>(
            context, []() -> int { throw std::bad_alloc(); }, [&](int value) { applied.append(value); },
            [&](QuietTask::Failure f) { failure = f; });
        QVERIFY(turnUntil([&] { return failure.has_value(); }));
        QCOMPARE(*failure, QuietTask::Failure::outOfMemory);
        // A throwing detached run reaches only the failure handler; the list still holds the
        // earlier 5.
        QCOMPARE(applied, QList<int>{5});

        // Shared, so a worker the pool starts late never waits on a semaphore this test has left.
        auto release = std::make_shared<QSemaphore>();
        // The worker releases this semaphore after it has produced its value, so the test knows a
        // result exists to be delivered or dropped.
        auto ran = std::make_shared<QSemaphore>();
        bool late = false;
        QuietTask::detached<int>(
            context,
            [release, ran] {
                release->acquire();
                ran->release();
                return 6;
            },
            [&](int) { late = true; });
        // The context is deleted while the worker is still held, so the result is produced only
        // after its context has gone.
        delete context;
        release->release();
        // After the worker has returned 6, two hundred turns give any queued apply the chance to
        // run, and late must stay false.
        ran->acquire();
        for (int i = 0; i < 200; ++i) {
            QCoreApplication::processEvents();
            QThread::yieldCurrentThread();
        }
        QVERIFY(!late);
    }

    // Qt's painter waits on its global pool: ours must neither fill it nor depend on its room.
    void workRunsWhileQtsPoolIsFull()
    {
        // One blocking task per global thread leaves the global pool no free thread while the runs
        // below execute.
        QThreadPool* global = QThreadPool::globalInstance();
        auto hold = std::make_shared<QSemaphore>();
        const int threads = global->maxThreadCount();
        for (int i = 0; i < threads; ++i)
            global->start([hold] { hold->acquire(); });
        QuietTask task(0);
        QList<int> applied;
        task.runNow<int>([](const std::atomic_bool&) {
            std::atomic<int> parts{0};
            // Counting 64 parts shows that the split work finished without a free global thread.
            runParts(64, [&](qsizetype) { ++parts; });
            return parts.load();
        }, [&](int value) { applied.append(value); });
        // The task itself is the context here, so this detached result is applied only while the
        // task lives.
        QuietTask::detached<int>(&task, [] { return 1; }, [&](int value) { applied.append(value); });
        // The result is kept in a variable and the global pool is released and drained before any
        // check. A failing QVERIFY returns early, and without this order it would leave the global
        // threads blocked.
        const bool ran = turnUntil([&] { return applied.size() == 2; });
        hold->release(threads);
        global->waitForDone();
        QVERIFY(ran);
        // Sets are compared because the two runs may finish in either order.
        QCOMPARE(QSet<int>(applied.cbegin(), applied.cend()), QSet<int>({64, 1}));
    }

    void openerPublishesTheFileText_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        // UTF-8 bytes decode to the accented character.
        QTest::newRow("utf-8") << QByteArray("caf\xc3\xa9") << QStringLiteral("caf\u00e9");
        // A leading UTF-8 byte-order mark is not part of the text.
        QTest::newRow("byte-order mark dropped") << QByteArray("\xef\xbb\xbf{}") << QStringLiteral("{}");
        // The literal is split so that the b is not read as part of the \xff escape. The invalid
        // byte becomes U+FFFD.
        QTest::newRow("ill-formed bytes replaced") << QByteArray("a\xff" "b") << QStringLiteral("a\ufffdb");
        // An empty file opens as an empty text and not as a failure.
        QTest::newRow("empty file") << QByteArray() << QString();
    }
    void openerPublishesTheFileText()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        FileOpener opener;
        std::optional<QString> opened;
        QString failure;
        opener.open(write(QStringLiteral("file.txt"), bytes), [&](QString t) { opened = t; },
                    [&](QString s) { failure = s; });
        // The opener reports that it is opening as soon as open returns, before any turn.
        QVERIFY(opener.isOpening());
        QVERIFY(turnUntil([&] { return opened.has_value() || !failure.isEmpty(); }));
        QCOMPARE(failure, QString());
        QCOMPARE(*opened, text);
        QVERIFY(!opener.isOpening());
    }

    void openerNewestOpenWins()
    {
        FileOpener opener;
        QStringList opened;
        const QUrl first = write(QStringLiteral("first.txt"), "first");
        const QUrl second = write(QStringLiteral("second.txt"), "second");
        opener.open(first, [&](QString t) { opened.append(t); }, [](QString) {});
        opener.open(second, [&](QString t) { opened.append(t); }, [](QString) {});
        // The wait is for the first result. The fifty extra turns would let a late result from the
        // first file show up as a second entry.
        QVERIFY(turnUntil([&] { return !opened.isEmpty(); }));
        for (int i = 0; i < 50; ++i)
            QCoreApplication::processEvents();
        QCOMPARE(opened, QStringList{"second"});
    }

    void openerFailureLeavesTheDocument_data()
    {
        QTest::addColumn<QString>("what");
        QTest::newRow("missing file") << QStringLiteral("missing");
        QTest::newRow("folder") << QStringLiteral("folder");
        QTest::newRow("not a file URL") << QStringLiteral("web");
    }
    void openerFailureLeavesTheDocument()
    {
        QFETCH(QString, what);
        QUrl url;
        // The three rows fail in different ways: a path that does not exist, a folder, and a URL
        // that is not a local file.
        if (what == "missing")
            url = QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("nothing-here.md")));
        else if (what == "folder")
            url = QUrl::fromLocalFile(m_dir.path());
        else
            url = QUrl(QStringLiteral("https://quorrix.example/a.md"));
        FileOpener opener;
        bool applied = false;
        QString failure;
        opener.open(url, [&](QString) { applied = true; }, [&](QString s) { failure = s; });
        QVERIFY(turnUntil([&] { return !failure.isEmpty(); }));
        QVERIFY(!applied);
        // Each kind of failure gives the same sentence frame, with the name in curly quotes and
        // the closing statement that the document is unchanged.
        QVERIFY(failure.startsWith(QStringLiteral("Could not read \u201C")));
        QVERIFY(failure.endsWith(QStringLiteral("\u201D. The document was left as it was.")));
    }

    // Opens in a text's line of changes (a plain queue stands for the view's): each waits for the
    // changes asked before it and holds those asked after it until the file is in or refused,
    // so the log reads in the order things were asked, and the line is always let go.
    void opensTakeTheirTurns()
    {
        // The fixed seed makes the random mix repeatable, and it is printed when the final wait
        // fails.
        const quint32 seed = 6301;
        QRandomGenerator random(seed);
        // These are changes handed over by the turns object and not yet started. Only one runs at
        // a time, and waiting is true while it does.
        std::deque<TextTurns::Change> held;
        bool waiting = false;
        std::function<void()> next;
        TextTurns turns;
        // The taker queues each change and then tries to start queued ones at once. It may
        // therefore run inside setTaker's caller, inTurn or open.
        turns.setTaker([&](TextTurns::Change change) {
            held.push_back(std::move(change));
            next();
        });
        // Each change is called with a finish callback, which it invokes with its own end action
        // once done. Finish checks that a change really was running, clears waiting, runs the end
        // action and starts the next held change.
        next = [&] {
            while (!waiting && !held.empty()) {
                TextTurns::Change change = std::move(held.front());
                held.pop_front();
                waiting = true;
                change([&](const std::function<void()>& end) {
                    QVERIFY(waiting);
                    waiting = false;
                    end();
                    next();
                });
            }
        };
        auto opener = std::make_unique<FileOpener>();
        opener->setTurns(&turns);
        QStringList log, expected;
        // Each step is an edit with chance 4 in 10, an open of an existing file with chance 4 in
        // 10, or an open of a missing file with chance 2 in 10.
        for (int i = 0; i < 120; ++i) {
            const quint32 r = random.bounded(10u);
            const QString name = QStringLiteral("file%1.txt").arg(i);
            if (r < 4) {
                // The edit is queued as a change in the line, so it logs only when its turn comes.
                turns.inTurn([&log, i] { log << QStringLiteral("edit %1").arg(i); });
                expected << QStringLiteral("edit %1").arg(i);
            } else {
                // A file that is there, or one that is not.
                const QUrl url = r < 8 ? write(name, name.toUtf8()) : QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("missing") + name));
                opener->open(url, [&log](QString text) { log << QStringLiteral("open ") + text; },
                             [&log, name](QString) { log << QStringLiteral("refused ") + name; });
                // The expected log is built in the order things were asked. It only matches if
                // every open kept its place in the line until its file was in or refused.
                expected << (r < 8 ? QStringLiteral("open ") : QStringLiteral("refused ")) + name;
            }
            // Now and then the line is let run dry, else everything waits behind the first read.
            if (random.bounded(4u) == 0)
                QVERIFY(turnUntil([&] { return !waiting && held.empty(); }));
        }
        // The seed is the message shown if the line never runs dry.
        QVERIFY2(turnUntil([&] { return !waiting && held.empty(); }), qPrintable(QString::number(seed)));
        QCOMPARE(log, expected);
        // An opener that goes while its file is read lets the line go too.
        opener->open(write(QStringLiteral("last.txt"), "last"), [&log](QString) { log << QStringLiteral("late"); },
                     [](QString) {});
        turns.inTurn([&log] { log << QStringLiteral("after"); });
        QVERIFY(waiting);
        // Destroying the opener mid-read ends its change. The queued edit then runs at once
        // through next, and the late open never logs.
        opener.reset();
        QVERIFY(!waiting);
        QCOMPARE(log.last(), QStringLiteral("after"));
    }

    void anEditDuringTheReadWinsAndSaysSo()
    {
        FileOpener opener;
        bool applied = false;
        QString failure;
        const QUrl url = write(QStringLiteral("notes.md"), "# From the file");
        // Typing in the same turn as the open.
        opener.open(url, [&](QString) { applied = true; }, [&](QString s) { failure = s; });
        // The edit comes before any turn, and the failure is reported inside markEdited itself,
        // without waiting for the read.
        opener.markEdited();
        QCOMPARE(failure, QStringLiteral("\u201Cnotes.md\u201D was not opened: the document was edited while the file "
                                         "was being read."));
        // These turns let the read finish; its text is still never applied.
        for (int i = 0; i < 200; ++i) {
            QCoreApplication::processEvents();
            QThread::yieldCurrentThread();
        }
        QVERIFY(!applied);
        QVERIFY(!opener.isOpening());
    }

    void aThrowingRunEndsAndSaysSo_data()
    {
        QTest::addColumn<bool>("outOfMemory");
        QTest::addColumn<bool>("superseded");
        QTest::newRow("allocation fails") << true << false;
        QTest::newRow("another exception") << false << false;
        QTest::newRow("superseded run fails unheard") << true << true;
    }
    void aThrowingRunEndsAndSaysSo()
    {
        QFETCH(bool, outOfMemory);
        QFETCH(bool, superseded);
        QuietTask task(0);
        QList<QuietTask::Failure> failures;
        QList<int> applied;
        task.setFailureHandler([&](QuietTask::Failure failure) { failures << failure; });
        QSemaphore release;
        task.runNow<int>(
            [&release, outOfMemory](const std::atomic_bool&) -> int {
                release.acquire();
                if (outOfMemory)
                    throw std::bad_alloc();
                throw std::runtime_error("broken");
            },
            [&](int value) { applied << value; });
        if (superseded)
            task.runNow<int>([](const std::atomic_bool&) { return 2; }, [&](int value) { applied << value; });
        release.release();
        QVERIFY(turnUntil([&] { return !task.isRunning(); }));
        QCoreApplication::processEvents();
        // A superseded run that throws is not reported; only the newer run's value is applied.
        if (superseded) {
            QCOMPARE(applied, QList<int>{2});
            QVERIFY(failures.isEmpty());
            return;
        }
        QVERIFY(applied.isEmpty());
        // A bad_alloc maps to outOfMemory; any other exception maps to unexpected.
        const auto expected = outOfMemory ? QuietTask::Failure::outOfMemory : QuietTask::Failure::unexpected;
        QCOMPARE(failures, QList<QuietTask::Failure>{expected});
        // The task is usable again.
        task.runNow<int>([](const std::atomic_bool&) { return 3; }, [&](int value) { applied << value; });
        QVERIFY(turnUntil([&] { return !applied.isEmpty(); }));
        QCOMPARE(applied, QList<int>{3});
    }

    void refusalSaysWhatWouldNotFit_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<double>("perByte");
        QTest::addColumn<qint64>("available");
        QTest::addColumn<QString>("sentence"); // empty: it fits
        // The check is 1000 bytes times 4 against 4000 available, and need equal to room fits.
        QTest::newRow("fits exactly") << qint64(1000) << 4.0 << qint64(4000) << QString();
        // Here 4000 B needed and 3999 B available both print as 3 KB, which shows that kilobytes
        // are whole units of 1024, cut down.
        QTest::newRow("one byte short") << qint64(1000) << 4.0 << qint64(3999)
                                        << QStringLiteral("\u201Cfile.md\u201D was not opened: at 1000 B it would need "
                                                          "about 3 KB of memory, and only 3 KB is available.");
        // Here 3 GB is 3072.0 MB, and times 8 it needs 24576.0 MB, against 2048.0 MB. Megabytes
        // print with one decimal.
        QTest::newRow("three gigabytes") << (qint64(3) << 30) << 8.0 << (qint64(2) << 30)
                                         << QStringLiteral("\u201Cfile.md\u201D was not opened: at 3072.0 MB it would "
                                                           "need about 24576.0 MB of memory, and only 2048.0 MB is "
                                                           "available.");
        // A zero-byte file needs nothing, so it fits even with no memory at all.
        QTest::newRow("empty file, no memory") << qint64(0) << 8.0 << qint64(0) << QString();
        // The largest qint64 stands for memory that is not known, and it never refuses.
        QTest::newRow("nothing known of the memory")
            << (qint64(3) << 30) << 8.0 << std::numeric_limits<qint64>::max() << QString();
    }
    void refusalSaysWhatWouldNotFit()
    {
        QFETCH(qint64, size);
        QFETCH(double, perByte);
        QFETCH(qint64, available);
        QFETCH(QString, sentence);
        QCOMPARE(MemoryBudget::refusal(QStringLiteral("file.md"), size, perByte, available).value_or(QString()), sentence);
    }

    void openerRefusesWhatWouldNotFit_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("refusal"); // the sentence up to the memory available; empty: opened
        // A hole on disk far beyond any machine's memory: a read would take hours, a refusal nothing.
        QTest::newRow("four terabytes") << (qint64(4) << 40)
                                        << QStringLiteral("\u201Cfile.md\u201D was not opened: at 4194304.0 MB it would "
                                                          "need about 33554432.0 MB of memory, and only ");
        QTest::newRow("empty file") << qint64(0) << QString();
    }
    void openerRefusesWhatWouldNotFit()
    {
        QFETCH(qint64, size);
        QFETCH(QString, refusal);
        // The file takes its size on disk without that many bytes being written, so the
        // four-terabyte row costs nothing to set up.
        const QUrl url = writeSparseFile(m_dir, QStringLiteral("file.md"), size);
        FileOpener opener;
        // Eight bytes of memory are assumed per file byte, as in the refusal rows.
        opener.setMemoryPerFileByte(8);
        std::optional<qsizetype> opened;
        QString failure;
        opener.open(url, [&](QString text) { opened = text.size(); }, [&](QString s) { failure = s; });
        QVERIFY(turnUntil([&] { return !opener.isOpening(); }));
        QCoreApplication::processEvents();
        QCOMPARE(opened.has_value(), refusal.isEmpty());
        if (opened) {
            // The opened text has as many characters as the file has bytes, which is 0 for the
            // empty row.
            QCOMPARE(*opened, size);
            QCOMPARE(failure, QString());
        } else {
            QVERIFY2(failure.startsWith(refusal) && failure.endsWith(QStringLiteral(" is available.")), qPrintable(failure));
        }
        // A refusal is said until the next open, whatever is typed meanwhile.
        QCOMPARE(opener.sentenceStands(), !refusal.isEmpty());
    }

    void controlGroupLimitsAreRead_data()
    {
        QTest::addColumn<QByteArray>("groups"); // /proc/self/cgroup
        QTest::addColumn<QStringList>("files"); // path under the mount, then its text
        QTest::addColumn<qint64>("room");
        const qint64 none = std::numeric_limits<qint64>::max();
        // Version 2 gives a room of limit minus use: 1000 - 400 = 600.
        QTest::newRow("version 2") << QByteArray("0::/user/app\n")
                                   << QStringList{"/user/app/memory.max", "1000", "/user/app/memory.current", "400"}
                                   << qint64(600);
        // A memory.max of max means no limit, which is reported as the largest qint64.
        QTest::newRow("version 2, no limit") << QByteArray("0::/user/app\n")
                                             << QStringList{"/user/app/memory.max", "max\n", "/user/app/memory.current", "400"}
                                             << none;
        // Only the memory line counts. Its group path is looked up under the memory mount, giving
        // 5000 - 1500 = 3500.
        QTest::newRow("version 1") << QByteArray("9:pids:/\n4:memory:/box/a\n0::/\n")
                                   << QStringList{"/memory/box/a/memory.limit_in_bytes", "5000\n",
                                                  "/memory/box/a/memory.usage_in_bytes", "1500\n"}
                                   << qint64(3500);
        // The group's own folder is absent, so the files at the mount root are read. Use above the
        // limit gives a room of 0 and not a negative one.
        QTest::newRow("version 1, the group mounted at the root")
            << QByteArray("4:memory:/box/a\n")
            << QStringList{"/memory/memory.limit_in_bytes", "5000", "/memory/memory.usage_in_bytes", "7000"} << qint64(0);
        // The memory controller shares its line with cpu, and the limit written there is read as
        // no limit.
        QTest::newRow("version 1, controllers shared, no limit")
            << QByteArray("3:cpu,memory:/\n")
            << QStringList{"/memory/memory.limit_in_bytes", "9223372036854771712", "/memory/memory.usage_in_bytes", "10"}
            << none;
        // When both versions give a limit, the smaller room is returned: 3000 against 5000.
        QTest::newRow("both, the tighter wins")
            << QByteArray("4:memory:/\n0::/\n")
            << QStringList{"/memory/memory.limit_in_bytes", "5000", "/memory/memory.usage_in_bytes", "0",
                           "/memory.max", "3000", "/memory.current", "0"}
            << qint64(3000);
        QTest::newRow("no groups") << QByteArray() << QStringList{} << none;
    }
    void controlGroupLimitsAreRead()
    {
        QFETCH(QByteArray, groups);
        QFETCH(QStringList, files);
        QFETCH(qint64, room);
        QTemporaryDir root;
        // The list holds pairs of a path and its text. Each path is placed under the temporary
        // root, which stands for the file system root, with its parent folders made first.
        for (qsizetype i = 0; i + 1 < files.size(); i += 2) {
            QVERIFY(QDir(root.path()).mkpath(QFileInfo(root.path() + files[i]).path()));
            QFile file(root.path() + files[i]);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(files[i + 1].toUtf8());
        }
        QCOMPARE(MemoryBudget::controlGroupRoom(groups, root.path()), room);
    }

    void openerSaysWhenPreparingRunsOutOfMemory()
    {
        FileOpener opener;
        QString failure;
        bool applied = false;
        // The prepare step runs on the read text off the GUI thread. A bad_alloc thrown there
        // becomes the memory sentence, and nothing is applied.
        opener.open<int>(
            write(QStringLiteral("big.json"), "[1]"),
            [](QString, const std::atomic_bool&) -> int { throw std::bad_alloc(); }, [&](int) { applied = true; },
            [&](QString s) { failure = s; });
        QVERIFY(turnUntil([&] { return !failure.isEmpty(); }));
        QVERIFY(!applied);
        QVERIFY(!opener.isOpening());
        QCOMPARE(failure, QStringLiteral("\u201Cbig.json\u201D was not opened: there was not enough memory to read it. "
                                         "The document was left as it was."));
    }

    void aReadDroppedForAnEditStaysSaidUntilTheNextOpen()
    {
        FileOpener opener;
        QStringList failures;
        const QUrl url = write(QStringLiteral("notes.md"), "x");
        opener.open(url, [](QString) {}, [&](QString s) { failures << s; });
        // A second edit during the same dropped read reports nothing more; the count stays at one.
        opener.markEdited();
        opener.markEdited();
        QVERIFY(opener.sentenceStands());
        QCOMPARE(failures.size(), 1);
        bool applied = false;
        // A new open clears the standing sentence at once and then succeeds with the same file.
        opener.open(url, [&](QString) { applied = true; }, [&](QString s) { failures << s; });
        QVERIFY(!opener.sentenceStands());
        QVERIFY(turnUntil([&] { return applied; }));
        QCOMPARE(failures.size(), 1);
    }

    void anEditAfterTheOpenChangesNothing()
    {
        FileOpener opener;
        QString failure;
        bool applied = false;
        opener.open(write(QStringLiteral("done.md"), "x"), [&](QString) { applied = true; },
                    [&](QString s) { failure = s; });
        QVERIFY(turnUntil([&] { return applied; }));
        // Once the text has been applied, an edit is no longer a conflict, and no failure is
        // reported.
        opener.markEdited();
        QCOMPARE(failure, QString());
    }

    void openerPreparesOffTheGuiThread()
    {
        FileOpener opener;
        std::optional<int> length;
        QThread* preparedOn = nullptr;
        opener.open<int>(
            write(QStringLiteral("sized.txt"), "12345"),
            [&](QString text, const std::atomic_bool&) {
                // The thread is recorded so the test can show that prepare ran away from the
                // application's thread.
                preparedOn = QThread::currentThread();
                return int(text.size());
            },
            [&](int n) { length = n; }, [](QString) {});
        QVERIFY(turnUntil([&] { return length.has_value(); }));
        QCOMPARE(*length, 5);
        QVERIFY(preparedOn != QCoreApplication::instance()->thread());
    }

    // With too little address space left, a large text checked in parts runs out of memory in
    // its parts: the task says so with its sentence, and the program goes on. The cap is set in
    // a child process (this test run again), where it touches nothing else.
    void aCappedAddressSpaceEndsInTheSentence()
    {
        // With one worker, the parse is not split into parts, so the case under test cannot arise.
        if (WorkPool::workers() < 2)
            QSKIP("this machine lets the process run on one core only, so nothing is split");
        QUORRIX_RUN_CAPPED();
        // 96 MB of short lines, whose check in parts needs several times that.
        const QByteArray line = "1,\n";
        // The text is built before the cap, so its own allocation is not what fails.
        QByteArray text = "[\n" + line.repeated(32 << 20) + "1\n]";
        // The pool's threads begin before the cap, which then leaves room for little else.
        CappedAddressSpace::startEveryPoolThread();
        // A cap of 256 MB leaves too little room for the parse in parts.
        QVERIFY(CappedAddressSpace::cap(qint64(256) << 20));

        QuietTask task(0);
        std::optional<QuietTask::Failure> failure;
        bool applied = false;
        task.setFailureHandler([&](QuietTask::Failure f) { failure = f; });
        // The parse is given the run's cancel flag, and it yields true only when it found no
        // error.
        task.runNow<bool>([&text](const std::atomic_bool& cancelled) {
            return !JSONParser::parse(text, nullptr, false, &cancelled).error.has_value();
        }, [&](bool) { applied = true; });
        // The wait is for either ending, so a parse that fits fails the checks below instead of
        // timing out.
        QVERIFY(turnUntil([&] { return failure || applied; }));
        QVERIFY(!applied);
        QCOMPARE(*failure, QuietTask::Failure::outOfMemory);
        // This is the sentence shown to the user for an outOfMemory failure.
        QCOMPARE(QuietTask::failureSentence(*failure),
                 QStringLiteral("There was not enough memory to finish this, so nothing was changed."));
    }
};

// The macro supplies the program's main for this test object.
QUORRIX_TEST_MAIN(QuietTaskTest)
#include "QuietTaskTest.moc"
