#include "kit/ui/CodeTextRowBefore.h"

#include "kit/TextHelpers.h"

#include <QTextBoundaryFinder>

bool CodeTextRowBefore::s_plain = false;

namespace {

bool holdsHangul(QStringView text)
{
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= 0x1100 && u <= 0x11FF) || (u >= 0x3130 && u <= 0x318F) || (u >= 0xA960 && u <= 0xA97F)
            || (u >= 0xAC00 && u <= 0xD7FF))
            return true;
    }
    return false;
}

} // namespace

qsizetype CodeTextRowBefore::firstBreak(const QString& text)
{
    QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, text);
    const qsizetype b = breaks.toNextBoundary();
    return b > 0 && b < text.size() && !holdsHangul(QStringView(text).left(b + 1)) ? b : qsizetype(-1);
}

qsizetype CodeTextRowBefore::pieceEnd(const QString& text)
{
    qsizetype b = firstBreak(text);
    if (b < 0)
        return -1;
    while (b > 0 && text[b - 1].isSpace())
        --b;
    return text.left(b).contains(QLatin1Char('\t')) ? -1 : b;
}

bool CodeTextRowBefore::stays(const QString& text, qsizetype at, qsizetype removed, qsizetype added, bool checkOnly)
{
    if (TextHelpers::holdsRightToLeft(text))
        return false;
    if (checkOnly)
        return true;
    if (firstBreak(text.left(at)) > 0)
        return true;
    // Typed letters that join the piece, no mark, joiner, space or pair of units among them: the
    // piece holds all it held and more, and what did not fit still does not.
    if (removed != 0 || added <= 0 || text.size() < at + added)
        return false;
    for (QChar ch : QStringView(text).mid(at, added))
        if (!ch.isPrint() || ch.isMark() || ch.isSpace() || ch.isSurrogate() || ch.category() == QChar::Other_Format)
            return false;
    const qsizetype was = firstBreak(text.left(at) + text.mid(at + added));
    const qsizetype now = firstBreak(text);
    return was > 0 && now >= was + added;
}
