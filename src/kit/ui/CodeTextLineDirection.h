#pragma once

#include <QtGlobal>
#include <QtCore/qnamespace.h>

class CodeTextBuffer;

// The direction of one line's paragraph: its first strong character outside isolates decides, as
// for a paragraph laid out whole. A long line is read a window at a time, never copied whole.
class CodeTextLineDirection {
public:
    // `strongAt` receives where that character is within the line, -1 when there is none (the
    // line is then left to right).
    static Qt::LayoutDirection find(const CodeTextBuffer& buffer, qsizetype line, qsizetype* strongAt);
};
