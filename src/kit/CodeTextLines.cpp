/*
 * Every read through CodeTextLines is passed on to the buffer it points at, and nothing is kept
 * here, so each answer reflects the buffer at the moment of the call, across any edits made while
 * the buffer lives.
 */
#include "kit/CodeTextLines.h"

#include "kit/CodeTextBuffer.h"

qsizetype CodeTextLines::length() const
{
    return m_buffer->length();
}

QChar CodeTextLines::at(qsizetype position) const
{
    return m_buffer->at(position);
}

QString CodeTextLines::mid(qsizetype position, qsizetype length) const
{
    return m_buffer->mid(position, length);
}

QString CodeTextLines::text() const
{
    return m_buffer->text();
}

qsizetype CodeTextLines::lineCount() const
{
    return m_buffer->lineCount();
}

qsizetype CodeTextLines::lineAt(qsizetype position) const
{
    return m_buffer->lineAt(position);
}

qsizetype CodeTextLines::lineStart(qsizetype line) const
{
    return m_buffer->lineStart(line);
}

qsizetype CodeTextLines::lineLength(qsizetype line) const
{
    return m_buffer->lineLength(line);
}

std::vector<std::pair<qsizetype, qsizetype>> CodeTextLines::linesLongerThan(qsizetype units, qsizetype from,
                                                                            qsizetype to) const
{
    return m_buffer->linesLongerThan(units, from, to);
}
