#pragma once

#include <QString>

// What the JSON reader, the printer and the formatter above them share: a fault with its place,
// the order of object keys, and the deepest nesting read.
namespace JSONTerms {

// The sentence shown to the user, and where the fault stands (1-based line and column in UTF-16
// units; line breaks are LF, CR and CR LF). line is 0 when the failure has no position.
struct FormatError {
    QString message;
    int line = 0;
    int column = 0;
    qsizetype offset = -1; // UTF-16 offset into the text, -1 without position

    friend bool operator==(const FormatError&, const FormatError&) = default;
};

enum class SortMode { none, ascending, descending };
inline constexpr SortMode allSortModes[] = {SortMode::none, SortMode::ascending, SortMode::descending};

// Deepest nesting of arrays and objects that is accepted.
inline constexpr int maxDepth = 512;

} // namespace JSONTerms
