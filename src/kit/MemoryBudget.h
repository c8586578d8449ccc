#pragma once

#include <QString>
#include <QUrl>

#include <optional>

// What the process may still allocate, and whether a file a tool is about to read would fit.
// A tool holds several times a file's size once it has read it (the text, its copies for the
// views, what is made from it); a file that needs more than there is would end the whole
// program, taking the other tools' unsaved text with it, so it is refused before it is read.
class MemoryBudget {
public:
    MemoryBudget() = delete;

    // The least of: the system's available memory, the room left under the process's address-space
    // limit, and the room left under its control group's memory limit; the largest qint64 when
    // none of them is known.
    static qint64 availableBytes();
    // Makes availableBytes() answer `bytes` (nothing: measure again), so that tests can run work
    // as if memory were short.
    static void setAvailableForTests(std::optional<qint64> bytes);
    // The room left under the control group's memory limit (version 2, or version 1's memory
    // controller), from the text of /proc/self/cgroup and where the groups are mounted; the
    // largest qint64 without a limit.
    static qint64 controlGroupRoom(const QByteArray& groups, const QString& root);

    // Nothing when a file of `fileBytes` fits at `bytesPerFileByte` in `available` bytes (or when
    // `available` is the unknown figure); else the sentence that says why it was not opened.
    static std::optional<QString> refusal(const QString& fileName, qint64 fileBytes, double bytesPerFileByte,
                                          qint64 available);
    // The same for a file whose work was judged from what it holds (`neededBytes` in all).
    static std::optional<QString> refusalOfNeed(const QString& fileName, qint64 fileBytes, qint64 neededBytes,
                                                qint64 available);
    // Nothing when work on an open document that needs `neededBytes` more fits in what is
    // available now; else the sentence that says it was not done.
    static std::optional<QString> refusalOfWork(qint64 neededBytes);
    // The same for a local file, judged from its size on disk against availableBytes(); nothing
    // for anything else (the read then says what is wrong).
    static std::optional<QString> refusalToOpen(const QUrl& fileUrl, double bytesPerFileByte);
};
