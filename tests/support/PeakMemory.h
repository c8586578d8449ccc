#pragma once
// What an operation adds to the process's resident memory at its peak, read from the kernel:
// everything the process touches counts (heap, thread stacks, what the allocator keeps), as it
// does against the memory a machine has.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtGlobal>

#include <optional>

#include <malloc.h>

namespace PeakMemory {

// What the process adds for any large work, whatever the file's size: the workers' stacks and
// their allocator arenas, the widgets' caches (measured: about 60 MB beside a tool's work on
// files of 12 and 32 MB, from the growth between them).
inline constexpr qint64 fixedAllowance = qint64(64) << 20;

// A "Key:   1234 kB" line of /proc/self/status, in bytes; -1 when it is missing.
inline qint64 statusField(const char* key)
{
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (!line.startsWith(key))
            continue;
        bool ok = false;
        const qint64 kilobytes = line.mid(qstrlen(key)).trimmed().split(' ').value(0).toLongLong(&ok);
        return ok ? kilobytes * 1024 : -1;
    }
    return -1;
}

// Skips a test whose figures are peaks: under the address sanitizer there are none to take.
#if defined(__SANITIZE_ADDRESS__)
#define QUORRIX_SKIP_PEAKS() QSKIP("the sanitizer's shadow and quarantine are not the program's memory")
#else
#define QUORRIX_SKIP_PEAKS() (void)0
#endif

// Starts a measurement: gives freed memory back first, so that the operation cannot hide its
// peak in pages the process already holds; answers false where the kernel keeps no peak to reset.
inline bool start(qint64& base)
{
#if defined(__SANITIZE_ADDRESS__)
    return false; // the sanitizer's shadow and quarantine are not the program's
#else
    // Buffers of a large file are beyond the allocator's mapping threshold, so each goes back to
    // the system when freed; a small test file's would stay in the arenas, counted again by the
    // next worker. A fixed low threshold makes a few megabytes behave like a gigabyte.
    mallopt(M_MMAP_THRESHOLD, 256 << 10);
    malloc_trim(0);
    QFile reset(QStringLiteral("/proc/self/clear_refs"));
    if (!reset.open(QIODevice::WriteOnly) || reset.write("5") != 1)
        return false;
    reset.close();
    base = statusField("VmRSS:");
    return base >= 0 && statusField("VmHWM:") >= 0;
#endif
}

// The most the process held since start() beyond what it held then.
inline qint64 peakSince(qint64 base)
{
    return statusField("VmHWM:") - base;
}

// What a tool's work added at its peak, for a file of `fileBytes`.
struct Measured {
    qint64 fileBytes = 0;
    qint64 peak = 0;

    double perFileByte() const { return double(peak) / double(fileBytes); }
    // Within `factor` bytes a file byte, beside the fixed allowance.
    bool within(double factor) const { return peak <= fixedAllowance + qint64(factor * double(fileBytes)); }
    QString said() const { return QStringLiteral("%1 bytes per file byte at the peak").arg(perFileByte()); }
};

// Runs `work` on a small file first (what a first run in a process sets up is not the file's),
// then measures it on one of `megabytes` (QUORRIX_PEAK_MB, when set, to measure at other sizes);
// nothing where the kernel keeps no peak.
template <class Document, class Work>
std::optional<Measured> measure(const Document& document, const Work& work, int megabytes = 12)
{
    work(document(qint64(1) << 16));
    bool set = false;
    const int wanted = qEnvironmentVariableIntValue("QUORRIX_PEAK_MB", &set);
    const QByteArray bytes = document(qint64(set ? wanted : megabytes) << 20);
    qint64 base = 0;
    if (!start(base))
        return std::nullopt;
    work(bytes);
    const Measured measured{bytes.size(), peakSince(base)};
    qInfo("peak %.2f bytes per file byte", measured.perFileByte());
    return measured;
}

} // namespace PeakMemory
