/*
 * Estimates how much memory the process may still take, and words the refusals shown when a file
 * or a piece of work would need more. The estimate is the least of three figures: the system's
 * MemAvailable, the room left under the address-space limit, and the room left under any
 * control-group memory limit. A figure that cannot be read counts as `kUnknown`, which `std::min`
 * passes over, and when all three are unknown no refusal is ever made. Tests can pin the estimate
 * with `setAvailableForTests`.
 */
#include "kit/MemoryBudget.h"

#include "kit/ByteSizeLabel.h"

#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <limits>

#include <sys/resource.h>

namespace {

// Doubles as "no limit", so any measured figure beats it in `std::min`.
constexpr qint64 kUnknown = std::numeric_limits<qint64>::max();
// -1: measured.
std::atomic<qint64> g_availableForTests{-1};

// A "Key:   1234 kB" line of a /proc status file, in bytes.
qint64 kilobyteField(const QByteArray& text, QByteArrayView key)
{
    // Takes the first occurrence of the key anywhere in the text.
    const qsizetype at = text.indexOf(key);
    if (at < 0)
        return kUnknown;
    qsizetype p = at + key.size();
    while (p < text.size() && (text[p] == ' ' || text[p] == '\t'))
        ++p;
    qsizetype end = p;
    // Only digits are taken, so the " kB" suffix ends the number; "MemAvailable:   2048 kB" gives
    // 2048 × 1024 = 2097152 bytes.
    while (end < text.size() && text[end] >= '0' && text[end] <= '9')
        ++end;
    bool ok = false;
    const qint64 kilobytes = text.mid(p, end - p).toLongLong(&ok);
    return ok ? kilobytes * 1024 : kUnknown;
}

QByteArray readSmallFile(const QString& path)
{
    QFile file(path);
    // /proc and /sys files report no size; read what there is.
    return file.open(QIODevice::ReadOnly) ? file.read(1 << 16) : QByteArray();
}

qint64 number(const QByteArray& text)
{
    bool ok = false;
    // Trimming drops the trailing newline; a word such as "max" fails to parse and yields
    // `kUnknown`.
    const qint64 value = text.trimmed().toLongLong(&ok);
    return ok ? value : kUnknown;
}

qint64 systemAvailable()
{
    return kilobyteField(readSmallFile(QStringLiteral("/proc/meminfo")), "MemAvailable:");
}

qint64 addressSpaceRoom()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return kUnknown;
    const qint64 used = kilobyteField(readSmallFile(QStringLiteral("/proc/self/status")), "VmSize:");
    if (used == kUnknown)
        return kUnknown;
    // `rlim_cur` is in bytes and `VmSize` has already been converted from kB; usage above the
    // limit gives 0 rather than a negative room.
    return std::max<qint64>(0, qint64(limit.rlim_cur) - used);
}

// The room under a limit, read from a group's files; a limit of "max", or one beyond any
// machine's memory (version 1 says "none" that way), is none.
qint64 roomUnder(const QString& limitFile, const QString& usageFile)
{
    const qint64 limit = number(readSmallFile(limitFile));
    if (limit == kUnknown || limit >= (qint64(1) << 60))
        return kUnknown;
    const qint64 usage = number(readSmallFile(usageFile));
    // When usage cannot be read, the whole limit counts as room.
    return usage == kUnknown ? limit : std::max<qint64>(0, limit - usage);
}

} // namespace

// The process's control groups are lines "id:controllers:path" of /proc/self/cgroup: version 2
// has the line "0::path"; version 1 has a line naming the "memory" controller, its files
// under root/memory.
qint64 MemoryBudget::controlGroupRoom(const QByteArray& groups, const QString& root)
{
    qint64 room = kUnknown;
    for (const QByteArray& line : groups.split('\n')) {
        const QList<QByteArray> fields = line.split(':');
        if (fields.size() < 3)
            continue;
        // The path is everything after the second colon, so colons inside it survive;
        // "0::/user.slice" skips 1 + 0 + 2 = 3 bytes and leaves "/user.slice".
        const QString path = QString::fromUtf8(line.mid(fields[0].size() + fields[1].size() + 2)).trimmed();
        if (fields[0] == "0" && fields[1].isEmpty()) {
            const QString dir = root + path;
            room = std::min(room, roomUnder(dir + QStringLiteral("/memory.max"), dir + QStringLiteral("/memory.current")));
        } else if (fields[1].split(',').contains("memory")) {
            QString dir = root + QStringLiteral("/memory") + path;
            // Inside a container the group's own files are often mounted at the root.
            if (!QFileInfo::exists(dir + QStringLiteral("/memory.limit_in_bytes")))
                dir = root + QStringLiteral("/memory");
            room = std::min(room, roomUnder(dir + QStringLiteral("/memory.limit_in_bytes"),
                                            dir + QStringLiteral("/memory.usage_in_bytes")));
        }
    }
    return room;
}

void MemoryBudget::setAvailableForTests(std::optional<qint64> bytes)
{
    // An empty optional stores -1, which goes back to measuring; any negative value does the same.
    g_availableForTests = bytes.value_or(-1);
}

qint64 MemoryBudget::availableBytes()
{
    if (const qint64 forTests = g_availableForTests; forTests >= 0)
        return forTests;
    return std::min({systemAvailable(), addressSpaceRoom(),
                     controlGroupRoom(readSmallFile(QStringLiteral("/proc/self/cgroup")), QStringLiteral("/sys/fs/cgroup"))});
}

std::optional<QString> MemoryBudget::refusal(const QString& fileName, qint64 fileBytes, double bytesPerFileByte,
                                             qint64 available)
{
    // Computed in double so a large file times the factor cannot overflow; 100 MB at 4 per byte
    // needs 400 MB.
    const double needed = double(fileBytes) * bytesPerFileByte;
    // Products at or beyond `kUnknown` are clamped to it instead of being cast out of range.
    return refusalOfNeed(fileName, fileBytes, needed >= double(kUnknown) ? kUnknown : qint64(needed), available);
}

std::optional<QString> MemoryBudget::refusalOfNeed(const QString& fileName, qint64 fileBytes, qint64 neededBytes,
                                                   qint64 available)
{
    // An unknown budget never refuses, and a need exactly equal to what is available is allowed.
    if (available == kUnknown || neededBytes <= available)
        return std::nullopt;
    return QStringLiteral("\u201C%1\u201D was not opened: at %2 it would need about %3 of memory, and only %4 is available.")
        .arg(fileName, byteSizeLabel(fileBytes), byteSizeLabel(neededBytes), byteSizeLabel(available));
}

std::optional<QString> MemoryBudget::refusalOfWork(qint64 neededBytes)
{
    // The budget is measured afresh on each call.
    const qint64 available = availableBytes();
    if (available == kUnknown || neededBytes <= available)
        return std::nullopt;
    return QStringLiteral("There is not enough memory for this document: it would need about %1, and only %2 is "
                          "available. Nothing was changed.")
        .arg(byteSizeLabel(neededBytes), byteSizeLabel(available));
}

std::optional<QString> MemoryBudget::refusalToOpen(const QUrl& fileUrl, double bytesPerFileByte)
{
    if (!fileUrl.isLocalFile())
        return std::nullopt;
    const QFileInfo info(fileUrl.toLocalFile());
    // Missing files and folders are not refused here; the reader reports them itself.
    if (!info.isFile())
        return std::nullopt;
    return refusal(info.fileName(), info.size(), bytesPerFileByte, availableBytes());
}
