#pragma once

// Tests of what the program does when memory runs out: the test function runs again in a child
// process whose address space is capped a little above what it has mapped, so that allocations
// fail there and touch nothing of the test run itself. The sanitizer build reserves more address
// space than any cap leaves: such tests skip there (see QUORRIX_SKIP_UNDER_SANITIZER).

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QtTest/QTest>

#include <sys/resource.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define QUORRIX_SKIP_UNDER_SANITIZER() QSKIP("the sanitizer reserves more address space than any cap leaves")
#else
#define QUORRIX_SKIP_UNDER_SANITIZER() (void)0
#endif

namespace CappedAddressSpace {

// Whether this process is the child that runs under the cap.
inline bool inChild()
{
    return qEnvironmentVariableIsSet("QUORRIX_CAPPED_CHILD");
}

// Runs the current test function in a child; answers whether it passed, with its output in
// `output` (to show when it did not: an abort shows there too).
inline bool runChild(QByteArray* output)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QUORRIX_CAPPED_CHILD"), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(QTest::currentTestFunction())});
    const bool finished = child.waitForFinished(300000);
    *output = child.readAll();
    return finished && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
}

// In the child: leaves `headroom` bytes of address space above what is mapped now.
inline bool cap(qint64 headroom)
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return false;
    const qint64 mapped = statm.readAll().split(' ').value(0).toLongLong() * sysconf(_SC_PAGESIZE);
    rlimit limit{};
    if (mapped <= 0 || getrlimit(RLIMIT_AS, &limit) != 0)
        return false;
    limit.rlim_cur = rlim_t(mapped + headroom);
    return setrlimit(RLIMIT_AS, &limit) == 0;
}

} // namespace CappedAddressSpace

// In a test function: runs it again under a cap and checks that the child passed; returns from
// the parent's run. Code after it runs in the child.
#define QUORRIX_RUN_CAPPED()                                                                       \
    do {                                                                                           \
        QUORRIX_SKIP_UNDER_SANITIZER();                                                            \
        if (!CappedAddressSpace::inChild()) {                                                      \
            QByteArray childOutput;                                                                \
            QVERIFY2(CappedAddressSpace::runChild(&childOutput), childOutput.constData());         \
            return;                                                                                \
        }                                                                                          \
    } while (false)
