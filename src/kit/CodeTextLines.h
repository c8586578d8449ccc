#pragma once

#include <QChar>
#include <QString>

#include <utility>
#include <vector>

class CodeTextBuffer;

// A read-only look at the text of a `CodeTextBuffer`, which is all a highlighter needs: its
// length, its lines, and the units of a range. It holds only a reference to the buffer, so making
// one costs nothing and copies no text; like a QStringView, it must not outlive the buffer, and
// it answers for the buffer as it is when asked.
// Lines are 0-based and broken only by LF; a text of n line feeds has n + 1 lines.
class CodeTextLines {
public:
    // Not explicit: a buffer is handed wherever its lines are asked for.
    CodeTextLines(const CodeTextBuffer& buffer) : m_buffer(&buffer) {}

    qsizetype length() const;
    bool isEmpty() const { return length() == 0; }
    QChar at(qsizetype position) const;
    QString mid(qsizetype position, qsizetype length) const;
    // The whole text; the buffer keeps one copy per state, so asking again costs nothing.
    QString text() const;

    qsizetype lineCount() const;
    qsizetype lineAt(qsizetype position) const;
    qsizetype lineStart(qsizetype line) const;
    // Without the line feed.
    qsizetype lineLength(qsizetype line) const;
    qsizetype lineEnd(qsizetype line) const { return lineStart(line) + lineLength(line); }
    QString lineText(qsizetype line) const { return mid(lineStart(line), lineLength(line)); }

    // The lines of more than `units` units, line feed included, that start in [from, to), in
    // order, as (start, length) each cut at `to`, and only when still that long.
    std::vector<std::pair<qsizetype, qsizetype>> linesLongerThan(qsizetype units, qsizetype from, qsizetype to) const;

private:
    const CodeTextBuffer* m_buffer;
};
