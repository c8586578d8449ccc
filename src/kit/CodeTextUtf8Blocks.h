#pragma once

#include "kit/CodeTextBlock.h"

#include <vector>

// Reads UTF-8 text without CR into the blocks of a `CodeTextBuffer`: runs of ASCII lines are
// read in place as Latin-1 (the bytes must outlive the blocks), the other lines are decoded.
class CodeTextUtf8Blocks {
public:
    static void append(std::vector<CodeTextBlock>& out, const char* all, qsizetype n);
};
