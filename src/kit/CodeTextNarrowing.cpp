#include "kit/CodeTextNarrowing.h"

#include "kit/CodeTextBlock.h"
#include "kit/CodeTextUnitScan.h"

void CodeTextNarrowing::run()
{
    m_narrow.assign(m_texts.size(), QByteArray());
    m_owned.assign(m_texts.size(), QString());
    // The texts the copies replace stay held until the job is let go (on a worker, see
    // `CodeTextBuffer::narrowLater`): the buffer's own references then are not the last, so
    // applying frees nothing on the GUI thread. A text a block goes on reading is let go now:
    // held here, its next edit would copy it (a whole long line).
    bool sourceKept = false;
    // On one thread: nobody waits for it, and the GUI thread keeps the other cores.
    for (size_t i = 0; i < m_texts.size(); ++i) {
        QString& t = m_texts[i];
        const auto* units = reinterpret_cast<const char16_t*>(t.constData());
        if (t.isEmpty())
            continue;
        if (CodeTextUnitScan::allLatin1(units, t.size())) {
            m_narrow[i] = CodeTextUnitScan::narrowed(units, t.size(), m_longLine[i] ? CodeTextBlock::longLine : 0, 1);
        } else if (t.capacity() == 0) {
            m_owned[i] = QString(t.constData(), t.size());
        } else {
            sourceKept = sourceKept || t.isSharedWith(m_source);
            t = QString();
        }
    }
    if (sourceKept)
        m_source = QString();
}

CodeTextNarrowing::CodeTextNarrowing(const std::vector<CodeTextBlock>& blocks, const QString& source, quint64 version)
    : m_source(source), m_version(version)
{
    m_texts.reserve(blocks.size());
    m_longLine.reserve(blocks.size());
    // Only blocks that read the source: holding a block the buffer owns would make its next
    // edit copy it (a whole long line); edits narrow those themselves.
    for (const CodeTextBlock& block : blocks) {
        const bool reads = block.borrowed || (!source.isNull() && block.text.isSharedWith(source));
        m_texts.push_back(!block.isNarrow && reads ? block.text : QString());
        m_longLine.push_back(block.isLongLine());
    }
}

void CodeTextNarrowing::applyTo(std::vector<CodeTextBlock>& blocks)
{
    for (size_t i = 0; i < blocks.size(); ++i) {
        CodeTextBlock& block = blocks[i];
        if (!m_narrow[i].isNull()) {
            block.narrow = std::move(m_narrow[i]);
            block.isNarrow = true;
            block.borrowed = false;
            block.text = QString();
        } else if (!m_owned[i].isNull()) {
            block.text = std::move(m_owned[i]);
            block.borrowed = false;
        }
    }
}
