#pragma once

#include <QString>
#include <QStringView>

#include <optional>

// The diagram page's own rule for the SVG it shows and hands back, checked again by the program
// before any SVG leaves it (copied or exported): the drawing refers to nothing outside itself.
// An href or src names a part of the drawing ("#id"), except that a link (an `a` element) may
// name a web address, which opens on a click and is never fetched; no CSS, in a style sheet or
// in any attribute, read with its escapes as CSS reads them, holds url() naming anything but a
// part of the drawing, image-set() or @import. Nothing in it runs: no script, frame, object or
// embed element and no event attribute. The text is one well-formed SVG document with no DTD,
// processing instruction or entity of its own. Pure; any thread.
namespace MermaidSvgCheck {

// The sentence for the user when an SVG is refused.
inline const QString refusedSentence = QStringLiteral(
    "The diagram was not copied or exported: its SVG refers to something outside the drawing.");

// What in `svg` breaks the rule, in a few words (for tests and logs); nothing when it keeps it.
std::optional<QString> offence(QStringView svg);

// Whether the CSS `text` (after its escapes are read) could fetch something.
bool cssFetches(QStringView text);

// The text as CSS reads its escapes: "\75 rl(" is "url(".
QString cssUnescaped(QStringView text);

} // namespace MermaidSvgCheck
