#include "kit/LoadableModuleCheck.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

// The ELF header of the program (or library) this code is linked into, made by the linker: a
// library is loadable only when it is of the same class, byte order and machine.
extern "C" const ElfW(Ehdr) __ehdr_start __attribute__((visibility("hidden")));

namespace {

class ModuleFile {
public:
    explicit ModuleFile(int fd, qint64 size) : m_fd(fd), m_size(size) {}
    ~ModuleFile() { ::close(m_fd); }
    ModuleFile(const ModuleFile&) = delete;
    ModuleFile& operator=(const ModuleFile&) = delete;

    // Whether `count` entries of `entrySize` bytes from `offset` lie inside the file (no overflow).
    bool holds(quint64 offset, quint64 count, quint64 entrySize) const
    {
        const quint64 size = quint64(m_size);
        if (offset > size)
            return false;
        return entrySize == 0 || count <= (size - offset) / entrySize;
    }

    // Reads a whole `T` at `offset`; false when the file does not hold it or the read fails.
    template <class T>
    bool read(quint64 offset, T& into) const
    {
        if (!holds(offset, 1, sizeof(T)))
            return false;
        auto* bytes = reinterpret_cast<char*>(&into);
        size_t done = 0;
        while (done < sizeof(T)) {
            const ssize_t n = ::pread(m_fd, bytes + done, sizeof(T) - done, off_t(offset + done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            done += size_t(n);
        }
        return true;
    }

private:
    int m_fd;
    qint64 m_size;
};

bool isWhole(const ModuleFile& file)
{
    ElfW(Ehdr) header;
    if (!file.read(0, header))
        return false;
    const ElfW(Ehdr)& own = __ehdr_start;
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != own.e_ident[EI_CLASS]
        || header.e_ident[EI_DATA] != own.e_ident[EI_DATA] || header.e_ident[EI_VERSION] != EV_CURRENT
        || header.e_version != EV_CURRENT || header.e_type != ET_DYN || header.e_machine != own.e_machine
        || header.e_ehsize != sizeof(ElfW(Ehdr)))
        return false;

    // The section table, also where its size or the number of program headers overflowed into
    // its first entry.
    quint64 sections = header.e_shnum;
    quint64 segments = header.e_phnum;
    if (header.e_shoff != 0) {
        ElfW(Shdr) first;
        if (header.e_shentsize != sizeof(ElfW(Shdr)) || !file.read(header.e_shoff, first))
            return false;
        if (sections == 0)
            sections = first.sh_size;
        if (segments == PN_XNUM)
            segments = first.sh_info;
        if (!file.holds(header.e_shoff, sections, sizeof(ElfW(Shdr))))
            return false;
        for (quint64 i = 0; i < sections; ++i) {
            ElfW(Shdr) section;
            if (!file.read(header.e_shoff + i * sizeof(ElfW(Shdr)), section))
                return false;
            if (section.sh_type != SHT_NOBITS && section.sh_type != SHT_NULL
                && !file.holds(section.sh_offset, 1, section.sh_size))
                return false;
        }
    } else if (sections != 0 || segments == PN_XNUM) {
        return false;
    }

    if (segments == 0 || header.e_phentsize != sizeof(ElfW(Phdr))
        || !file.holds(header.e_phoff, segments, sizeof(ElfW(Phdr))))
        return false;
    bool loads = false;
    for (quint64 i = 0; i < segments; ++i) {
        ElfW(Phdr) segment;
        if (!file.read(header.e_phoff + i * sizeof(ElfW(Phdr)), segment))
            return false;
        if (!file.holds(segment.p_offset, 1, segment.p_filesz))
            return false;
        loads = loads || segment.p_type == PT_LOAD;
    }
    return loads;
}

} // namespace

LoadableModuleCheck::Verdict LoadableModuleCheck::check(const QString& path)
{
    if (path.isEmpty())
        return Verdict::missing;
    // Not blocking: a pipe put where the library belongs would wait for a writer for ever.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return errno == ENOENT || errno == ENOTDIR ? Verdict::missing : Verdict::unreadable;
    struct stat status;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return Verdict::unreadable;
    }
    const ModuleFile file(fd, status.st_size);
    // A read that fails on a file that was opened (an I/O error) says no more than that the
    // file is not whole.
    return isWhole(file) ? Verdict::whole : Verdict::damaged;
}
