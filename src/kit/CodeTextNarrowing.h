#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

class CodeTextBlock;

// Latin-1 copies of the blocks of a `CodeTextBuffer` made by `narrowedLater`: taken on the GUI
// thread (`CodeTextBuffer::narrowing`), made on any thread (`run`), and applied back on the GUI
// thread (`CodeTextBuffer::apply`) if the buffer was not edited meanwhile.
class CodeTextNarrowing {
public:
    void run();

private:
    friend class CodeTextBuffer;
    // Takes the texts of the `blocks` that read `source` in place.
    CodeTextNarrowing(const std::vector<CodeTextBlock>& blocks, const QString& source, quint64 version);
    // Puts the copies made in place of the texts of `blocks`, those it was taken from.
    void applyTo(std::vector<CodeTextBlock>& blocks);

    std::vector<QString> m_texts; // the blocks' texts; those read in place read `m_source`
    std::vector<bool> m_longLine; // per block: it holds one long line, which gets room to type in
    QString m_source;
    std::vector<QByteArray> m_narrow; // per block: its bytes, or null when not Latin-1
    std::vector<QString> m_owned;     // per block read in place and not Latin-1: its copy
    quint64 m_version = 0;
};
