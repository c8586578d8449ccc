/*
 * Wraps one shared line buffer built from UTF-8 or from text, so copies of a PreparedCodeText all
 * point at the same buffer. length() and snapshot() read that buffer while it is held, and take()
 * moves its lines out once.
 */
#include "kit/PreparedCodeText.h"

#include "kit/CodeTextBuffer.h"

PreparedCodeText PreparedCodeText::fromUtf8(const QByteArray& utf8)
{
    PreparedCodeText prepared;
    prepared.m_lines = std::make_shared<CodeTextBuffer>(CodeTextBuffer::fromUtf8(utf8));
    return prepared;
}

PreparedCodeText PreparedCodeText::fromText(const QString& text)
{
    PreparedCodeText prepared;
    prepared.m_lines = std::make_shared<CodeTextBuffer>(text);
    return prepared;
}

qsizetype PreparedCodeText::length() const
{
    return m_lines ? m_lines->length() : 0;
}

CodeTextSnapshot PreparedCodeText::snapshot() const
{
    return m_lines ? m_lines->snapshot() : CodeTextSnapshot();
}

std::optional<CodeTextBuffer> PreparedCodeText::take()
{
    // std::exchange nulls this object's pointer before the move, so afterwards length() is 0 and a
    // second take() returns nothing.
    const std::shared_ptr<CodeTextBuffer> lines = std::exchange(m_lines, nullptr);
    if (!lines)
        return std::nullopt;
    return std::optional<CodeTextBuffer>(std::move(*lines));
}
