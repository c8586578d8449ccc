#pragma once

#include "kit/CodeTextSnapshot.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

class CodeTextBuffer;

// A large text already split into a code editor's lines, built by a model on a worker so that
// showing it as a new text costs the GUI thread nothing. The model only carries it; the editor
// it is handed to (`CodeEditor::setText`) takes its lines. Copies share one text, taken once.
class PreparedCodeText {
public:
    PreparedCodeText() = default;

    // UTF-8 as the program's readers and printers make it; its ASCII is read in place.
    static PreparedCodeText fromUtf8(const QByteArray& utf8);
    // A text with LF line breaks, read in place.
    static PreparedCodeText fromText(const QString& text);

    explicit operator bool() const { return m_lines != nullptr; }
    // Units of the text; 0 once taken.
    qsizetype length() const;
    // The text as the editor will hold it.
    CodeTextSnapshot snapshot() const;
    // The lines, leaving nothing behind for any copy; none when there were none.
    std::optional<CodeTextBuffer> take();

private:
    std::shared_ptr<CodeTextBuffer> m_lines;
};
