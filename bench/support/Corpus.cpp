/*
 * Builds benchmark inputs from the files of a corpus folder, each as an Input whose name tells its
 * origin and its size in MB. corpusDir finds the folder once per call, from an environment
 * variable or by searching upward from the source tree, and readCorpus reads one file of it. The
 * builders then size that file by repeating it, cutting it at a blank line, or repeating its CSV
 * data rows under the header; target sizes pass through sized first, and repeated keeps one copy
 * when quick holds. An absent corpus or unreadable file yields empty bytes, which
 * skippedWithoutCorpus turns into a printed skip.
 */
#include "support/Corpus.h"

#include "support/Suite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>

namespace bench {

QString corpusDir()
{
    const QString asked = qEnvironmentVariable("QUORRIX_BENCH_CORPUS");
    // A set variable wins outright: if its path does not exist the answer is empty, with no
    // fallback to the search below.
    if (!asked.isEmpty())
        return QFileInfo::exists(asked) ? asked : QString();
    QDir dir(QStringLiteral(QUORRIX_SOURCE_DIR));
    // Checks the source directory and then each ancestor for shared/bench-corpus; cdUp fails at
    // the root, which ends the search empty.
    do {
        const QString candidate = dir.filePath(QStringLiteral("shared/bench-corpus"));
        if (QFileInfo(candidate).isDir())
            return candidate;
    } while (dir.cdUp());
    return {};
}

// Decimal megabytes with one digit: 22,500,000 bytes gives "22.5 MB".
QString megabytes(qint64 bytes) { return QStringLiteral("%1 MB").arg(bytes / 1e6, 0, 'f', 1); }

static QByteArray readCorpus(const QString& relativePath)
{
    const QString dir = corpusDir();
    if (dir.isEmpty())
        return {};
    QFile f(QDir(dir).filePath(relativePath));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

static QString fileName(const QString& relativePath) { return QFileInfo(relativePath).fileName(); }

Input corpusFile(const QString& relativePath)
{
    Input in{fileName(relativePath), readCorpus(relativePath)};
    in.name += QStringLiteral(" (%1)").arg(megabytes(in.bytes.size()));
    return in;
}

Input repeated(const QString& relativePath, int copies)
{
    const QByteArray one = readCorpus(relativePath);
    if (quick())
        copies = 1;
    Input in{QStringLiteral("%1 x%2").arg(fileName(relativePath)).arg(copies), one.repeated(copies)};
    in.name += QStringLiteral(" (%1)").arg(megabytes(in.bytes.size()));
    return in;
}

Input repeatedTo(const QString& relativePath, qint64 targetBytes)
{
    targetBytes = sized(targetBytes);
    const qint64 size = QFileInfo(QDir(corpusDir()).filePath(relativePath)).size();
    // Ceiling division, so the result reaches the target: 10,000,000 over a 3,000,000-byte file
    // gives 4 copies, 12 MB. A missing file has size 0 and gets one copy.
    return repeated(relativePath, size > 0 ? int((targetBytes + size - 1) / size) : 1);
}

Input prefix(const QString& relativePath, qint64 targetBytes)
{
    targetBytes = sized(targetBytes);
    QByteArray bytes = readCorpus(relativePath);
    // Finds the last blank line starting at or before targetBytes; the truncation keeps both
    // newlines. With none found, or only at offset 0, the whole file is kept.
    const qsizetype cut = bytes.lastIndexOf("\n\n", targetBytes);
    if (cut > 0)
        bytes.truncate(cut + 2);
    Input in{QStringLiteral("%1, its first %2 (to a blank line)").arg(fileName(relativePath), megabytes(bytes.size())), bytes};
    return in;
}

Input csvRowsRepeatedTo(const QString& relativePath, qint64 targetBytes)
{
    targetBytes = sized(targetBytes);
    const QByteArray all = readCorpus(relativePath);
    // Without any newline indexOf gives -1, so headerEnd is 0 and the whole file counts as rows.
    const qsizetype headerEnd = all.indexOf('\n') + 1;
    QByteArray rows = all.mid(headerEnd);
    // The newline keeps the last row of one copy from joining the first row of the next.
    if (!rows.isEmpty() && !rows.endsWith('\n'))
        rows += '\n';
    // Ceiling of the bytes left after the header over the rows' size, at least 1: a 1,000,000
    // target, 100-byte header and 9,900 bytes of rows give 101 copies, exactly 1,000,000 bytes.
    const int copies = rows.isEmpty() ? 1 : int(std::max<qint64>(1, (targetBytes - headerEnd + rows.size() - 1) / rows.size()));
    Input in{QStringLiteral("%1, data rows x%2 under its header").arg(fileName(relativePath)).arg(copies),
             all.left(headerEnd) + rows.repeated(copies)};
    in.name += QStringLiteral(" (%1)").arg(megabytes(in.bytes.size()));
    return in;
}

Input generated(const QString& what, QByteArray bytes)
{
    Input in{QStringLiteral("generated %1 (%2)").arg(what, megabytes(bytes.size())), std::move(bytes)};
    return in;
}

bool skippedWithoutCorpus(const QByteArray& made, const QString& caseName)
{
    // Empty bytes mean the corpus was absent or unreadable, and the case is reported skipped.
    if (!made.isEmpty())
        return false;
    std::printf("(no corpus found: set QUORRIX_BENCH_CORPUS; %s skipped)\n\n", qPrintable(caseName));
    std::fflush(stdout);
    return true;
}

} // namespace bench
