#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

// The program's check of every SVG before it leaves (copied or exported): the drawing holds only
// what the diagram library draws, and refers to nothing outside itself. An allow-list, made from
// the library's own drawings of every kind: its elements (SVG ones, and inside foreignObject the
// few HTML ones it writes), its attributes, the style properties, CSS functions and at-rules of
// its style sheets and style attributes. An href names a part of the drawing ("#id"), except that
// a link (an `a` element) may name a web address, which opens on a click and is never fetched;
// url() names a part of the drawing, whatever white space or quotes surround it. CSS is read as
// the engine reads it, strings apart; the library writes no CSS escape or comment, so CSS holding
// one is refused rather than read past. The text is one well-formed SVG document with no DTD,
// processing instruction or entity of its own. Pure; any thread.
namespace MermaidSvgCheck {

// The sentence for the user when an SVG is refused.
inline const QString refusedSentence = QStringLiteral(
    "The diagram was not copied or exported: its SVG refers to something outside the drawing.");

// What in `svg` breaks the rule, in a few words (for tests and logs); nothing when it keeps it.
std::optional<QString> offence(QStringView svg);

// What the library writes. An attribute is named as written ("xlink:href"); "data-*" and "aria-*"
// stand for the families of inert attributes of those prefixes, "--mermaid-*" for the library's
// custom properties.
struct AllowList {
    QStringList svgElements;
    QStringList htmlElements; // only inside foreignObject
    QStringList attributes;
    QStringList properties;   // in style sheets and style attributes
    QStringList functions;    // CSS functions, in style and in attributes read as CSS
    QStringList atRules;
};
const AllowList& allowed();

} // namespace MermaidSvgCheck
