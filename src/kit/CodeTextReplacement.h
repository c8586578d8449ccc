#pragma once

#include "kit/CodeTextBlock.h"
#include "kit/CodeTextSnapshot.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

class CodeTextBuffer;

// A replacement in a `CodeTextBuffer` whose text is read, normalised and cut into blocks off the
// GUI thread: a paste of tens of megabytes. `CodeTextBuffer::prepareReplace` takes what the edit
// touches on the GUI thread (a reference per block), `run` does the work on any thread, and
// `CodeTextBuffer::apply` puts the result in place on the GUI thread unless the buffer was edited
// meanwhile. The result equals `CodeTextBuffer::replace(position, length, text)`.
class CodeTextReplacement {
public:
    void run();
    qsizetype position() const { return m_position; }
    qsizetype removedLength() const { return m_length; }
    // After `run`: the text put in, its line breaks made LF, and the text it replaced.
    const QString& inserted() const { return m_text; }
    const QString& removed() const { return m_removed; }

private:
    friend class CodeTextBuffer;
    quint64 m_version = 0;
    qsizetype m_position = 0;
    qsizetype m_length = 0;
    QString m_given;
    bool m_ran = false;
    // Replacing everything builds a buffer of its own.
    bool m_whole = false;
    // The blocks the edit touches, from `m_first`, and the one after them (whose start an
    // inserted text without a closing line feed joins), as stored.
    CodeTextSnapshot m_region;
    size_t m_first = 0;
    size_t m_touched = 0;
    bool m_hasNext = false;
    bool m_nextIsLast = false;      // the block after them is the last one
    bool m_touchedReachEnd = false; // the touched blocks end the text
    qsizetype m_local = 0;          // the position within the region
    qsizetype m_touchedEnd = 0;     // where the block after them starts, within the region
    // Made by `run`.
    QString m_text;
    QString m_removed;
    std::vector<CodeTextBlock> m_rebuilt;
    size_t m_replaced = 0;                   // blocks from `m_first` that `m_rebuilt` takes the place of
    std::shared_ptr<CodeTextBuffer> m_built; // when whole
    // How the buffer builds one of its own from a text, lent so this class needs none of it.
    std::function<std::shared_ptr<CodeTextBuffer>(const QString&)> m_makeWhole;
};
