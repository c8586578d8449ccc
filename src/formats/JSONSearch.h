#pragma once

#include "formats/TextRange.h"

#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <limits>
#include <optional>

// Case- and diacritic-insensitive find over JSON text, optionally limited to object keys or to
// values, plus the steps from one match to the next and the counter's words. Match lists are
// ascending, never overlapping, every length above 0, in UTF-16 units.
namespace JSONSearch {

enum class Scope { all, keys, values };
inline constexpr Scope allScopes[] = {Scope::all, Scope::keys, Scope::values};
QString rawValue(Scope scope);                       // "all", "keys", "values"
std::optional<Scope> scopeFromRawValue(const QString& raw);

using MatchList = QList<TextRange>;

// Every occurrence of `query` (as typed, not trimmed) in `text` within `scope`. Stops early with
// an incomplete list when `cancelled` becomes true.
MatchList matches(const QString& query, const QString& text, Scope scope,
                  const std::atomic_bool* cancelled = nullptr);

// Calls its argument with each part of a text in order (a surrogate pair may be split between
// two), as long as it answers true; it may be called more than once.
using PartReader = std::function<void(const std::function<bool(QStringView)>& part)>;
// The same over a text given in parts, folded `pieceUnits` at a time: what it holds beside the
// parts does not grow with the text (only keys and values join the parts, when there are
// several, to read the tokens), but for the list. Past `mostMatches` occurrences in the whole
// text it stops, with a list of one more.
MatchList matches(const QString& query, const PartReader& parts, Scope scope, const std::atomic_bool* cancelled = nullptr,
                  qsizetype pieceUnits = qsizetype(1) << 16,
                  qsizetype mostMatches = std::numeric_limits<qsizetype>::max() - 1);
// The plain twin: folds the whole text at once, holding three times its size.
MatchList plainMatches(const QString& query, const QString& text, Scope scope);

// The match to select from `selection` going forward (next) or backward, wrapping at the ends.
std::optional<TextRange> target(TextRange selection, const MatchList& matches, bool forward);

// "No matches", "12 matches", "3 of 12 matches", "1 of 1 match" (numbers in the user's locale).
QString statusText(const MatchList& matches, TextRange current);

// Position of exactly `range` in the list.
std::optional<qsizetype> index(TextRange range, const MatchList& matches);

} // namespace JSONSearch
