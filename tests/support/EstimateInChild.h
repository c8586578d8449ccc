#pragma once

// Tests of a tool's memory estimates: each case (a generated document and a piece of work on
// it) runs in a fresh child process, this test run again with the case in QUORRIX_MEMORY_CASE,
// where the peak is measured (PeakMemory) and printed beside the tool's estimate. Random cases
// draw from one seed a run, QUORRIX_SEED to repeat one.

#include <QCoreApplication>
#include <QProcess>
#include <QRandomGenerator>
#include <QtTest/QTest>

#include <cstdio>
#include <optional>

namespace EstimateInChild {

inline quint32 seed()
{
    static const quint32 value = qEnvironmentVariableIsSet("QUORRIX_SEED") ? quint32(qEnvironmentVariableIntValue("QUORRIX_SEED"))
                                                                         : QRandomGenerator::global()->generate();
    return value;
}

// A data table's rows, one a generated shape, its index in the column "shape".
template <size_t N>
void addShapeRows(const char* const (&names)[N])
{
    QTest::addColumn<int>("shape");
    for (size_t shape = 0; shape < N; ++shape)
        QTest::newRow(names[shape]) << int(shape);
}

// In the child: the case to measure, as the parent gave it (fields split at spaces); empty
// in a run of the tests themselves.
inline QList<QByteArray> givenCase()
{
    return qEnvironmentVariableIsSet("QUORRIX_MEMORY_CASE") ? qgetenv("QUORRIX_MEMORY_CASE").split(' ') : QList<QByteArray>();
}

// In the child: what it measured, for the parent.
inline void report(qint64 estimate, qint64 peak)
{
    printf("ESTIMATE %lld PEAK %lld\n", static_cast<long long>(estimate), static_cast<long long>(peak));
    fflush(stdout);
}

struct Measured {
    double estimate = 0;
    double peak = 0;
    // Within `factor` of the peak either way, or just never short of it, beside what a process's
    // resident measure moves by whatever the work (the pool threads' arenas, a window's buffers).
    bool neverShort(double factor) const { return peak <= factor * estimate + kFloor; }
    bool within(double factor) const { return neverShort(factor) && estimate <= factor * peak + kFloor; }
    static constexpr double kFloor = 2 << 20;
};

// In the parent: runs the test function `function` in a child for `caseText`; nothing (with
// the child's output in `output`) when the child failed.
inline std::optional<Measured> measure(const char* function, const QString& caseText, QByteArray* output)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QUORRIX_MEMORY_CASE"), caseText);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(function)});
    const bool finished = child.waitForFinished(120000);
    *output = child.readAll();
    const qsizetype at = output->indexOf("ESTIMATE ");
    if (!finished || child.exitCode() != 0 || at < 0)
        return std::nullopt;
    const QList<QByteArray> fields = output->mid(at).split('\n').value(0).split(' ');
    return Measured{fields.value(1).toDouble(), fields.value(3).toDouble()};
}

} // namespace EstimateInChild
