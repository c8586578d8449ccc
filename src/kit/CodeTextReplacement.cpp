#include "kit/CodeTextReplacement.h"

#include "kit/CodeTextBlockCutter.h"
#include "kit/TextHelpers.h"

#include <algorithm>

void CodeTextReplacement::run()
{
    m_text = TextHelpers::normalizedLineBreaks(m_given);
    m_given = QString();
    const CodeTextSnapshot& region = m_region;
    m_removed = region.mid(m_local, m_length);
    m_ran = true;
    if (m_whole) {
        // As `replace` does with a large text over everything: read in place, narrowed later.
        m_built = m_makeWhole(m_text);
        return;
    }
    const qsizetype keptAfter = m_touchedEnd - m_local - m_length;
    const qsizetype nextSize = region.length() - m_touchedEnd;
    // Room for the block after, and to type in when the piece is one long line.
    QString piece(m_local + m_text.size() + keptAfter + nextSize + CodeTextBlock::longLine, Qt::Uninitialized);
    QChar* w = piece.data();
    region.copyRange(0, m_local, w);
    w += m_local;
    std::copy_n(m_text.constData(), m_text.size(), w);
    w += m_text.size();
    region.copyRange(m_local + m_length, keptAfter, w);
    w += keptAfter;
    m_replaced = m_touched;
    bool tail = m_touchedReachEnd;
    // The piece must end with a line feed or the text: one that does not takes the next block.
    if (m_hasNext && (w == piece.constData() || w[-1] != QLatin1Char('\n'))) {
        region.copyRange(m_touchedEnd, nextSize, w);
        w += nextSize;
        ++m_replaced;
        tail = m_nextIsLast;
    }
    piece.truncate(w - piece.constData());
    // Off the GUI thread, the piece's Latin-1 blocks are made now: it is a copy in any case.
    CodeTextBlockCutter::append(m_rebuilt, piece, tail, &piece, false, true);
}
