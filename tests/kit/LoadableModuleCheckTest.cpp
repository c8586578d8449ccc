/*
 * Tests LoadableModuleCheck::check, which gives a library path one of the verdicts missing,
 * unreadable, damaged or whole. The libraries the loader has mapped into this test must all come
 * out whole. Absent paths, special files and a locked copy cover the missing and unreadable
 * verdicts. Copies cut short or with one header field overwritten are then judged both by check()
 * and by Reference, an independent reading of the ELF64 headers, and the two verdicts must agree.
 * Random choices come from fixed seeds, and each failure message names the change, the source
 * library, the seed and the round.
 */
#include "kit/LoadableModuleCheck.h"

#include "support/QuorrixTestMain.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <link.h>
#include <sys/stat.h>

// Lets Verdict be compared with QCOMPARE and printed in failure messages.
Q_DECLARE_METATYPE(LoadableModuleCheck::Verdict)

namespace {

using Verdict = LoadableModuleCheck::Verdict;

// The shared objects this test program has loaded, by the loader's own list: real libraries of
// every size, each of which the check must pass whole.
QStringList loadedLibraries()
{
    // dl_iterate_phdr calls the lambda once for each loaded object, and returning 0 keeps it
    // going. Only absolute names of regular files are kept, which leaves out the entry with an
    // empty name. Canonical paths make a library reached through a symlink and through its real
    // name collapse into one, which removeDuplicates() then drops.
    QStringList paths;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* into) {
            const QString path = QFile::decodeName(info->dlpi_name);
            if (path.startsWith(u'/') && QFileInfo(path).isFile())
                static_cast<QStringList*>(into)->append(QFileInfo(path).canonicalFilePath());
            return 0;
        },
        &paths);
    paths.removeDuplicates();
    return paths;
}

// The reference: ELF64 little-endian headers read by their byte offsets. Whole when the header
// names this machine's kind of library and every range the tables name lies within the bytes.
// Bytes past the end read as missing.
struct Reference {
    QByteArray bytes;
    qint64 size; // the file's length; `bytes` may hold only its start

    template <class T>
    std::optional<quint64> at(quint64 offset) const
    {
        // A read is refused when it passes the file's length or the bytes held, so after a cut
        // that only shrinks `size`, fields past the cut read as missing.
        if (offset + sizeof(T) > quint64(size) || offset + sizeof(T) > quint64(bytes.size()))
            return std::nullopt;
        return qFromLittleEndian<T>(bytes.constData() + offset);
    }
    bool inside(quint64 offset, quint64 length) const
    {
        // Written as `length <= size - offset` rather than `offset + length <= size`, so a huge
        // length cannot wrap the sum round to a small number and pass.
        return offset <= quint64(size) && length <= quint64(size) - offset;
    }

    Verdict verdict(const Reference& whole) const
    {
        // A file shorter than 64 bytes cannot hold the header at all.
        if (size < 64)
            return Verdict::damaged;
        // The identity (magic, class, byte order, versions, type, machine, sizes) is the whole
        // file's, byte for byte.
        for (auto [from, to] : {std::pair{0, 7}, std::pair{16, 24}, std::pair{52, 56}, std::pair{58, 60}})
            if (bytes.mid(from, to - from) != whole.bytes.mid(from, to - from))
                return Verdict::damaged;
        // The size is at least 64 here, so each of these header fields is present.
        const quint64 phoff = *at<quint64>(32), shoff = *at<quint64>(40);
        quint64 phnum = *at<quint16>(56), shnum = *at<quint16>(60);
        // With a section table, extended numbering applies: a section count of 0 means the count
        // is in section 0's size field, and a program header count of 0xffff means the count is in
        // section 0's info field.
        if (shoff != 0) {
            const auto firstSize = at<quint64>(shoff + 32);
            const auto firstInfo = at<quint32>(shoff + 44);
            if (!firstSize || !firstInfo)
                return Verdict::damaged;
            if (shnum == 0)
                shnum = *firstSize;
            if (phnum == 0xffff)
                phnum = *firstInfo;
            // The count is bounded by size / 64 before it is multiplied, so `shnum * 64` cannot
            // overflow.
            if (shnum > quint64(size) / 64 || !inside(shoff, shnum * 64))
                return Verdict::damaged;
            for (quint64 i = 0; i < shnum; ++i) {
                const quint64 entry = shoff + i * 64;
                const quint64 type = *at<quint32>(entry + 4);
                // Section types 0 and 8 take no bytes in the file, so only other sections must
                // have their offset (at +24) and size (at +32) inside it.
                if (type != 0 && type != 8 && !inside(*at<quint64>(entry + 24), *at<quint64>(entry + 32)))
                    return Verdict::damaged;
            }
        } else if (shnum != 0 || phnum == 0xffff) {
            // Without a section table, a section count or the 0xffff marker has no entry to point
            // to.
            return Verdict::damaged;
        }
        // At least one program header is needed, and the same bound before multiplying keeps
        // `phnum * 56` from overflowing.
        if (phnum == 0 || phnum > quint64(size) / 56 || !inside(phoff, phnum * 56))
            return Verdict::damaged;
        bool loads = false;
        for (quint64 i = 0; i < phnum; ++i) {
            const quint64 entry = phoff + i * 56;
            // Each segment's file offset (at +8) and file size (at +32) must lie inside the file.
            if (!inside(*at<quint64>(entry + 8), *at<quint64>(entry + 32)))
                return Verdict::damaged;
            // Type 1 marks a loadable segment; without one the file is damaged.
            loads = loads || *at<quint32>(entry) == 1;
        }
        return loads ? Verdict::whole : Verdict::damaged;
    }
};

// An empty array when the file cannot be opened.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class LoadableModuleCheckTest : public QObject {
    Q_OBJECT
private slots:
    void loadedLibrariesAreWhole()
    {
        const QStringList libraries = loadedLibraries();
        // Besides passing whole, the list must hold at least three libraries.
        QVERIFY(libraries.size() >= 3);
        for (const QString& path : libraries)
            QVERIFY2(LoadableModuleCheck::check(path) == Verdict::whole, qPrintable(path));
    }

    // An empty path, an absent file and a dangling link are missing. A FIFO, a directory and
    // /dev/null exist but are not regular files and are unreadable. An empty regular file is
    // damaged.
    void notFilesAreTold()
    {
        QTemporaryDir dir;
        const QString fifo = dir.filePath(QStringLiteral("fifo.so"));
        QCOMPARE(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder.so")));
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("gone.so")), dir.filePath(QStringLiteral("dangling.so"))));
        QFile empty(dir.filePath(QStringLiteral("empty.so")));
        QVERIFY(empty.open(QIODevice::WriteOnly));
        empty.close();
        QCOMPARE(LoadableModuleCheck::check(QString()), Verdict::missing);
        QCOMPARE(LoadableModuleCheck::check(dir.filePath(QStringLiteral("gone.so"))), Verdict::missing);
        QCOMPARE(LoadableModuleCheck::check(dir.filePath(QStringLiteral("dangling.so"))), Verdict::missing);
        QCOMPARE(LoadableModuleCheck::check(fifo), Verdict::unreadable);
        QCOMPARE(LoadableModuleCheck::check(dir.filePath(QStringLiteral("folder.so"))), Verdict::unreadable);
        QCOMPARE(LoadableModuleCheck::check(QStringLiteral("/dev/null")), Verdict::unreadable);
        QCOMPARE(LoadableModuleCheck::check(empty.fileName()), Verdict::damaged);
        // Permissions do not stop root from reading, so the locked copy is only tried for other
        // users.
        if (geteuid() != 0) {
            QVERIFY(QFile::copy(loadedLibraries().constFirst(), dir.filePath(QStringLiteral("closed.so"))));
            // An empty set of flags takes away every permission, so the copy exists but cannot be
            // opened.
            QVERIFY(QFile::setPermissions(dir.filePath(QStringLiteral("closed.so")), {}));
            QCOMPARE(LoadableModuleCheck::check(dir.filePath(QStringLiteral("closed.so"))), Verdict::unreadable);
        }
    }

    // Copies of real libraries, cut at random lengths or with a random header field set to a
    // random value, against the reference reading of their headers.
    void cutOrChangedCopiesAgreeWithTheReference_data()
    {
        QTest::addColumn<quint32>("seed");
        // Fixed seeds, so every run repeats the same cuts and changes.
        for (quint32 seed : {1u, 2u, 3u, 0x5eed63u})
            QTest::addRow("seed %u", seed) << seed;
    }

    void cutOrChangedCopiesAgreeWithTheReference()
    {
        QFETCH(quint32, seed);
        QRandomGenerator random(seed);
        QStringList libraries = loadedLibraries();
        // The smaller ones: the copies stay cheap.
        libraries.removeIf([](const QString& path) { return QFileInfo(path).size() > (4 << 20); });
        QVERIFY(!libraries.isEmpty());
        const QString source = libraries.at(random.bounded(int(libraries.size())));
        const Reference whole{readAll(source), QFileInfo(source).size()};
        // The reference must itself accept the untouched file.
        QCOMPARE(whole.verdict(whole), Verdict::whole);
        QTemporaryDir dir;
        const QString copy = dir.filePath(QStringLiteral("copy.so"));
        int damaged = 0;
        for (int round = 0; round < 60; ++round) {
            // Each round starts from a fresh copy, so changes never add up across rounds.
            QFile::remove(copy);
            QVERIFY(QFile::copy(source, copy));
            QFile file(copy);
            QVERIFY(file.open(QIODevice::ReadWrite));
            // The reference copy gets the same cut or overwrite as the file, so both describe the
            // same bytes.
            Reference changed = whole;
            QString what;
            if (random.bounded(2) == 0) {
                // A cut: anywhere, in the header, or just before or after a range's end.
                const qint64 size = whole.size;
                // One time in three the cut is within the first 256 bytes; otherwise it is equally
                // often anywhere in the file or within the last 4096 bytes.
                const qint64 cut = random.bounded(3) == 0 ? qint64(random.bounded(256))
                                 : random.bounded(2) == 0 ? qint64(random.bounded(quint64(size)))
                                                          : size - qint64(random.bounded(4096)) - 1;
                // A library shorter than 4097 bytes can make the last kind of cut negative; it is
                // raised to 0.
                changed.size = std::max<qint64>(cut, 0);
                QVERIFY(file.resize(changed.size));
                what = QStringLiteral("cut at %1").arg(changed.size);
            } else {
                // A field of the header, of a program header or of a section header.
                const quint64 phoff = *whole.at<quint64>(32), shoff = *whole.at<quint64>(40);
                const quint64 phnum = *whole.at<quint16>(56), shnum = *whole.at<quint16>(60);
                struct Field {
                    quint64 offset;
                    int width;
                };
                Field field{};
                switch (random.bounded(3)) {
                case 0: {
                    // Byte offsets of header fields with their widths: magic bytes, class, byte
                    // order, versions, type, machine, table offsets, entry sizes and counts.
                    static constexpr Field header[] = {{0, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {16, 2}, {18, 2},
                                                       {20, 4}, {32, 8}, {40, 8}, {52, 2}, {54, 2}, {56, 2},
                                                       {58, 2}, {60, 2}};
                    field = header[random.bounded(int(std::size(header)))];
                    break;
                }
                case 1:
                    // A program header's file offset (+8) or file size (+32).
                    field = {phoff + 56 * random.bounded(phnum) + (random.bounded(2) ? 8 : 32), 8};
                    break;
                default:
                    // A section header's offset (+24) or size (+32).
                    field = {shoff + 64 * random.bounded(shnum) + (random.bounded(2) ? 24 : 32), 8};
                    break;
                }
                quint64 value = 0;
                // A random 64-bit value, a small one, one within 63 bytes of the file size, or
                // 0xffff, the marker for an extended count.
                switch (random.bounded(4)) {
                case 0: value = random.generate64(); break;
                case 1: value = random.bounded(16); break;
                case 2: value = quint64(whole.size) - random.bounded(64) + random.bounded(64); break;
                default: value = 0xffff;
                }
                // Cut to the field's width, so the file and the reference hold the same truncated
                // value.
                if (field.width < 8)
                    value &= (quint64(1) << (8 * field.width)) - 1;
                char bytes[8];
                // Written little-endian, then copied into both the reference bytes and the file at
                // the same offset.
                qToLittleEndian(value, bytes);
                changed.bytes.replace(qsizetype(field.offset), field.width, bytes, field.width);
                QVERIFY(file.seek(qint64(field.offset)));
                QCOMPARE(file.write(bytes, field.width), qint64(field.width));
                what = QStringLiteral("%1 bytes at %2 set to %3").arg(field.width).arg(field.offset).arg(value);
            }
            file.close();
            // The reference reading of the changed bytes decides what check() must answer.
            const Verdict expected = changed.verdict(whole);
            damaged += expected == Verdict::damaged;
            QVERIFY2(LoadableModuleCheck::check(copy) == expected,
                     qPrintable(QStringLiteral("%1 of %2 (seed %3, round %4): expected %5")
                                    .arg(what, source)
                                    .arg(seed)
                                    .arg(round)
                                    .arg(int(expected))));
        }
        // Most of what is cut or changed is refused, not every case: the generator reaches both.
        QVERIFY(damaged > 0 && damaged < 60);
    }
};

QUORRIX_TEST_MAIN(LoadableModuleCheckTest)
#include "LoadableModuleCheckTest.moc"
