/*
 * Finds a line's paragraph direction from its first strong letter outside any isolate, reading the
 * line in windows of at most 4096 units.
 */
#include "kit/ui/CodeTextLineDirection.h"

#include "kit/CodeTextBuffer.h"

#include <algorithm>

Qt::LayoutDirection CodeTextLineDirection::find(const CodeTextBuffer& buffer, qsizetype line, qsizetype* strongAt)
{
    const qsizetype start = buffer.lineStart(line);
    const qsizetype length = buffer.lineLength(line);
    *strongAt = -1;
    // Depth of open isolates: a PDI closes one, but a stray PDI leaves the depth at zero instead
    // of going negative.
    int isolates = 0;
    for (qsizetype at = 0; at < length; at += 4096) {
        const QString window = buffer.mid(start + at, std::min<qsizetype>(4096, length - at));
        for (qsizetype i = 0; i < window.size(); ++i) {
            switch (window[i].direction()) {
            case QChar::DirLRI: case QChar::DirRLI: case QChar::DirFSI:
                ++isolates;
                break;
            case QChar::DirPDI:
                isolates = std::max(0, isolates - 1);
                break;
            case QChar::DirL: case QChar::DirR: case QChar::DirAL:
                if (isolates == 0) {
                    *strongAt = at + i;
                    return window[i].direction() == QChar::DirL ? Qt::LeftToRight : Qt::RightToLeft;
                }
                break;
            default:
                break;
            }
        }
    }
    // No strong letter was found, so `strongAt` stays -1.
    return Qt::LeftToRight;
}
