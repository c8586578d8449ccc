#pragma once

#include <QString>

// Whether a library file the program is about to load is whole. The dynamic loader maps a
// library's segments as the file describes them and trusts the file to hold them: a file cut
// short (an interrupted update, a full disk) maps pages past its end, and the first touch of one
// ends the whole program with SIGBUS, taking every tool's unsaved text with it. So before a
// library is loaded its headers are read and every range they name must lie inside the file.
class LoadableModuleCheck {
public:
    LoadableModuleCheck() = delete;

    enum class Verdict {
        whole,      // an ELF shared object for this machine, every range its headers name inside it
        missing,    // no file at that path (or an empty path)
        unreadable, // something there that cannot be read as a file: no permission, a folder, a pipe
        damaged,    // a file, but cut short, or not a library this program can load
    };

    static Verdict check(const QString& path);
};
