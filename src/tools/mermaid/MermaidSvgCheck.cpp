/*
 * Checks the text of an SVG drawing against allow lists of elements, attributes, CSS properties,
 * CSS functions and at-rules. It returns a short description of the first thing found outside the
 * lists, or nothing when all of it is listed. offence streams the XML and tracks depth to find the
 * root, an open style element and an open foreignObject; each element's attributes go to
 * attributeOffence, and a style element's text is gathered and checked by cssOffence at its end.
 * The CSS scanners split text into declarations and values, skip quoted strings, and allow url()
 * only for references that begin with '#'. allowed() holds the lists, and sets() turns them into
 * lookup sets once.
 */
#include "tools/mermaid/MermaidSvgCheck.h"

#include <QSet>
#include <QXmlStreamReader>

namespace MermaidSvgCheck {

namespace {

// These are compared with the namespace URIs the reader reports for elements and attributes.
const QString svgNamespace = QStringLiteral("http://www.w3.org/2000/svg");
const QString htmlNamespace = QStringLiteral("http://www.w3.org/1999/xhtml");
const QString xlinkNamespace = QStringLiteral("http://www.w3.org/1999/xlink");
const QString xmlNamespace = QStringLiteral("http://www.w3.org/XML/1998/namespace");

// Attributes whose values are names or words, never read as CSS or as an address.
const QSet<QString> wordAttributes{QStringLiteral("id"), QStringLiteral("class"), QStringLiteral("name"),
                                   QStringLiteral("title"), QStringLiteral("role"), QStringLiteral("xml:space")};

// The allow list's six string lists as hash sets, in the same order, for constant-time lookup.
struct Sets {
    QSet<QString> svgElements, htmlElements, attributes, properties, functions, atRules;
};

const Sets& sets()
{
    // Built once, on the first call, as a function-local static. Wildcard entries such as
    // "--mermaid-*" and "data-*" stay literal and are matched by prefix elsewhere.
    static const Sets built = [] {
        const AllowList& list = allowed();
        const auto set = [](const QStringList& names) { return QSet<QString>(names.begin(), names.end()); };
        return Sets{set(list.svgElements), set(list.htmlElements), set(list.attributes),
                    set(list.properties),  set(list.functions),    set(list.atRules)};
    }();
    return built;
}

bool isCssSpace(QChar c)
{
    // Only the five CSS white-space characters count, fewer than QChar::isSpace allows.
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
}

QStringView cssTrimmed(QStringView text)
{
    // Trims from both ends: "  a b\n" becomes "a b".
    qsizetype from = 0, to = text.size();
    while (from < to && isCssSpace(text[from]))
        ++from;
    while (to > from && isCssSpace(text[to - 1]))
        --to;
    return text.mid(from, to - from);
}

bool isNameChar(QChar c)
{
    // Letters, digits, '-', '_' and any code unit from 0x80 up, so non-ASCII identifier characters
    // count as part of a name.
    return c.isLetterOrNumber() || c == u'-' || c == u'_' || c.unicode() >= 0x80;
}

// Leading white space as the page's scripts count it.
QStringView trimmedStart(QStringView text)
{
    qsizetype at = 0;
    // QChar::isSpace plus U+FEFF, a wider set than the CSS white space above.
    while (at < text.size() && (text[at].isSpace() || text[at] == QChar(0xFEFF)))
        ++at;
    return text.mid(at);
}

bool namesAPart(QStringView value)
{
    // " #arrow" names a part; "arrow" and "url(#a)" do not.
    return trimmedStart(value).startsWith(u'#');
}

bool isWebAddress(QStringView value)
{
    const QStringView text = trimmedStart(value);
    return text.startsWith(u"http:", Qt::CaseInsensitive) || text.startsWith(u"https:", Qt::CaseInsensitive);
}

// Where the string that opens at `at` ends (past its closing quote), as CSS ends one: at the same
// quote, or unclosed at a line break or the end.
qsizetype stringEnd(QStringView css, qsizetype at)
{
    // For "'ab'c" with at 0 the result is 4, just past the closing quote. For an unclosed "ab, a
    // line break and c, it is 3, the break itself, which the caller then reads as ordinary text.
    const QChar quote = css[at];
    for (qsizetype i = at + 1; i < css.size(); ++i) {
        if (css[i] == quote)
            return i + 1;
        if (css[i] == u'\n' || css[i] == u'\r' || css[i] == u'\f')
            return i;
    }
    return css.size();
}

// The CSS a drawing may hold has no escape and no comment: the library writes none, and text
// without them means what it reads.
std::optional<QString> unreadable(QStringView css)
{
    // Both tests cover the whole text, inside strings too, because they run before any scanning.
    if (css.contains(u'\\'))
        return QStringLiteral("a CSS escape");
    if (css.contains(u"/*"))
        return QStringLiteral("a CSS comment");
    return std::nullopt;
}

// A CSS value (or any CSS text): every function one the library writes, and every url() naming a
// part of the drawing.
std::optional<QString> valueOffence(QStringView css)
{
    if (auto bad = unreadable(css))
        return bad;
    // At each '(' outside a string the scan walks back over name characters to get the function
    // name in lower case: "RGBA(0,0,0,.5)" gives "rgba". A bare "(" with no name, as in a
    // grouping, is passed over.
    for (qsizetype i = 0; i < css.size(); ++i) {
        const QChar c = css[i];
        if (c == u'"' || c == u'\'') {
            i = stringEnd(css, i) - 1;
            continue;
        }
        if (c != u'(')
            continue;
        qsizetype start = i;
        while (start > 0 && isNameChar(css[start - 1]))
            --start;
        const QString function = css.mid(start, i - start).toString().toLower();
        if (function.isEmpty())
            continue;
        if (!sets().functions.contains(function))
            return QStringLiteral("the CSS function %1()").arg(function.left(40));
        if (function != u"url")
            continue;
        // The url argument runs to the first ')' or the end, is trimmed, and loses a leading quote
        // and a matching closing one: url( "#m" ) gives "#m" and passes, while url('x.png') gives
        // "x.png" and is reported.
        qsizetype close = css.indexOf(u')', i + 1);
        QStringView argument = cssTrimmed(css.mid(i + 1, (close < 0 ? css.size() : close) - i - 1));
        if (!argument.isEmpty() && (argument.front() == u'"' || argument.front() == u'\''))
            argument = cssTrimmed(argument.mid(1, argument.size() - (argument.back() == argument.front() ? 2 : 1)));
        if (!argument.startsWith(u'#'))
            return QStringLiteral("url(%1)").arg(argument.left(80));
    }
    return std::nullopt;
}

// One declaration, "property: value", of a style sheet or a style attribute.
std::optional<QString> declarationOffence(QStringView declaration)
{
    const QStringView text = cssTrimmed(declaration);
    // An empty piece, such as the one after a final ';' or between ";;", is allowed.
    if (text.isEmpty())
        return std::nullopt;
    // An at-rule that ends with ';' in a sheet, or appears in a style attribute, is reported here.
    if (text.startsWith(u'@'))
        return QStringLiteral("the at-rule %1").arg(text.left(40));
    const qsizetype colon = text.indexOf(u':');
    // The library writes "undefined" for a style it lacks; the engine drops what is no
    // declaration, but it is still read as CSS here.
    if (colon < 0)
        return valueOffence(text);
    const QString property = cssTrimmed(text.left(colon)).toString().toLower();
    // The property is lowercased and must be listed; a name starting with "--mermaid-" passes only
    // while the list holds the "--mermaid-*" wildcard.
    if (!sets().properties.contains(property)
        && !(property.startsWith(u"--mermaid-") && sets().properties.contains(QStringLiteral("--mermaid-*"))))
        return QStringLiteral("the style property %1").arg(property.left(40));
    return valueOffence(text.mid(colon + 1));
}

// A style sheet (`sheet`) or a style attribute's declarations, split as CSS splits them: strings
// and parentheses hold their semicolons and braces.
std::optional<QString> cssOffence(QStringView css, bool sheet)
{
    if (auto bad = unreadable(css))
        return bad;
    // segment is where the current piece starts. parentheses counts '(' and '[' together and never
    // drops below 0, so a stray closer cannot make it negative.
    qsizetype segment = 0;
    int parentheses = 0;
    for (qsizetype i = 0; i < css.size(); ++i) {
        const QChar c = css[i];
        if (c == u'"' || c == u'\'') {
            i = stringEnd(css, i) - 1;
        } else if (c == u'(' || c == u'[') {
            ++parentheses;
        } else if (c == u')' || c == u']') {
            parentheses = std::max(0, parentheses - 1);
        } else if (parentheses > 0) {
            // Inside brackets, semicolons and braces do not split, so "url(a;b)" stays one value.
            continue;
        } else if (c == u'{') {
            // For "@keyframes x{0%{opacity:0}}": the first '{' has the prelude "@keyframes x",
            // whose rule "keyframes" is listed; the next has "0%"; the first '}' checks
            // "opacity:0", and the last checks an empty piece.
            if (!sheet)
                return QStringLiteral("a block in a style attribute");
            const QStringView prelude = cssTrimmed(css.mid(segment, i - segment));
            if (prelude.startsWith(u'@')) {
                qsizetype end = 1;
                while (end < prelude.size() && isNameChar(prelude[end]))
                    ++end;
                const QString rule = prelude.mid(1, end - 1).toString().toLower();
                if (!sets().atRules.contains(rule))
                    return QStringLiteral("the at-rule @%1").arg(rule.left(40));
            }
            // A selector fetches nothing; what it holds is still read as CSS.
            if (auto bad = valueOffence(prelude))
                return bad;
            // After a prelude or a declaration, the next piece starts just past its separator.
            segment = i + 1;
        } else if (c == u';' || c == u'}') {
            if (auto bad = declarationOffence(css.mid(segment, i - segment)))
                return bad;
            segment = i + 1;
        }
    }
    // The text after the last separator is checked too, so a style attribute without a final ';'
    // is covered.
    return declarationOffence(css.mid(segment));
}

// The attribute as the list names it, or nothing for a namespace the library never writes.
std::optional<QString> attributeName(const QXmlStreamAttribute& attribute)
{
    const QStringView uri = attribute.namespaceUri();
    const QString name = attribute.name().toString();
    // An attribute with no namespace keeps its local name; xlink and xml attributes get the
    // prefixes their list entries use.
    if (uri.isEmpty())
        return name;
    if (uri == xlinkNamespace)
        return QStringLiteral("xlink:") + name;
    if (uri == xmlNamespace)
        return QStringLiteral("xml:") + name;
    return std::nullopt;
}

std::optional<QString> attributeOffence(QStringView element, const QXmlStreamAttribute& attribute)
{
    const std::optional<QString> name = attributeName(attribute);
    const QStringView value = attribute.value();
    if (!name)
        return QStringLiteral("an attribute in %1").arg(attribute.namespaceUri().left(80));
    // data- and aria- names pass by prefix, which is how the "data-*" and "aria-*" entries are
    // honoured; the wildcards are never looked up as they stand.
    if (name->startsWith(u"data-") || name->startsWith(u"aria-"))
        return std::nullopt;
    if (!sets().attributes.contains(*name))
        return QStringLiteral("the attribute %1 on %2").arg(name->left(40), element.left(40));
    // Word attributes are not read as CSS, so class="a(b)" is not taken for a function call.
    if (wordAttributes.contains(*name))
        return std::nullopt;
    if (*name == u"xlink:href") {
        // "#x" passes on any element; an http or https address passes only on an a element.
        if (namesAPart(value) || (element == u"a" && isWebAddress(value)))
            return std::nullopt;
        return QStringLiteral("%1 %2=\"%3\"").arg(element, *name, value.left(80));
    }
    if (*name == u"style")
        return cssOffence(value, false);
    // Presentation attributes are read as CSS values.
    return valueOffence(value);
}

} // namespace

// The six lists come in the order of Sets: SVG elements, HTML elements, attributes, CSS
// properties, CSS functions and at-rules.
const AllowList& allowed()
{
    // Taken from the library's drawings of every starter template and of every diagram kind it
    // knows (tests/tools/mermaid/fixtures/drawn, which its test checks against this list).
    static const AllowList list{
        {QStringLiteral("a"), QStringLiteral("circle"), QStringLiteral("clipPath"), QStringLiteral("defs"),
         QStringLiteral("desc"), QStringLiteral("ellipse"), QStringLiteral("feDropShadow"), QStringLiteral("filter"),
         QStringLiteral("foreignObject"), QStringLiteral("g"), QStringLiteral("line"), QStringLiteral("linearGradient"),
         QStringLiteral("marker"), QStringLiteral("path"), QStringLiteral("polygon"), QStringLiteral("rect"),
         QStringLiteral("stop"), QStringLiteral("style"), QStringLiteral("svg"), QStringLiteral("switch"),
         QStringLiteral("symbol"), QStringLiteral("text"), QStringLiteral("title"), QStringLiteral("tspan")},
        {QStringLiteral("div")},
        {QStringLiteral("alignment-baseline"), QStringLiteral("class"), QStringLiteral("clip-path"),
         QStringLiteral("clip-rule"), QStringLiteral("cx"), QStringLiteral("cy"), QStringLiteral("d"),
         QStringLiteral("dominant-baseline"), QStringLiteral("dx"), QStringLiteral("dy"), QStringLiteral("fill"),
         QStringLiteral("fill-opacity"), QStringLiteral("fill-rule"), QStringLiteral("filter"),
         QStringLiteral("flood-color"), QStringLiteral("flood-opacity"), QStringLiteral("font-family"),
         QStringLiteral("font-size"), QStringLiteral("font-style"), QStringLiteral("font-weight"),
         QStringLiteral("gradientUnits"), QStringLiteral("height"), QStringLiteral("id"), QStringLiteral("marker-end"),
         QStringLiteral("marker-start"), QStringLiteral("markerHeight"), QStringLiteral("markerUnits"),
         QStringLiteral("markerWidth"), QStringLiteral("name"), QStringLiteral("offset"), QStringLiteral("opacity"),
         QStringLiteral("orient"), QStringLiteral("overflow"), QStringLiteral("points"),
         QStringLiteral("preserveAspectRatio"), QStringLiteral("r"), QStringLiteral("refX"), QStringLiteral("refY"),
         QStringLiteral("role"), QStringLiteral("rx"), QStringLiteral("ry"), QStringLiteral("stdDeviation"),
         QStringLiteral("stop-color"), QStringLiteral("stop-opacity"), QStringLiteral("stroke"),
         QStringLiteral("stroke-dasharray"), QStringLiteral("stroke-linejoin"), QStringLiteral("stroke-opacity"),
         QStringLiteral("stroke-width"), QStringLiteral("style"), QStringLiteral("text-anchor"), QStringLiteral("title"),
         QStringLiteral("transform"), QStringLiteral("transform-origin"), QStringLiteral("viewBox"),
         QStringLiteral("width"), QStringLiteral("x"), QStringLiteral("x1"), QStringLiteral("x2"), QStringLiteral("y"),
         QStringLiteral("y1"), QStringLiteral("y2"), QStringLiteral("xlink:href"), QStringLiteral("xml:space"),
         QStringLiteral("data-*"), QStringLiteral("aria-*")},
        {QStringLiteral("--mermaid-*"), QStringLiteral("-webkit-box-orient"), QStringLiteral("align-items"),
         QStringLiteral("alignment-baseline"), QStringLiteral("animation"), QStringLiteral("background"),
         QStringLiteral("background-color"), QStringLiteral("border"), QStringLiteral("border-bottom"),
         QStringLiteral("border-radius"), QStringLiteral("box-shadow"), QStringLiteral("color"), QStringLiteral("cursor"),
         QStringLiteral("display"), QStringLiteral("dominant-baseline"), QStringLiteral("dy"), QStringLiteral("fill"),
         QStringLiteral("fill-opacity"), QStringLiteral("filter"), QStringLiteral("font-family"),
         QStringLiteral("font-size"), QStringLiteral("font-style"), QStringLiteral("font-weight"),
         QStringLiteral("height"), QStringLiteral("justify-content"), QStringLiteral("line-height"),
         QStringLiteral("margin"), QStringLiteral("max-width"), QStringLiteral("mix-blend-mode"),
         QStringLiteral("opacity"), QStringLiteral("overflow"), QStringLiteral("padding"), QStringLiteral("paint-order"),
         QStringLiteral("pointer-events"), QStringLiteral("position"), QStringLiteral("rx"), QStringLiteral("ry"),
         QStringLiteral("scale"), QStringLiteral("shape-rendering"), QStringLiteral("stroke"),
         QStringLiteral("stroke-dasharray"), QStringLiteral("stroke-dashoffset"), QStringLiteral("stroke-linecap"),
         QStringLiteral("stroke-linejoin"), QStringLiteral("stroke-miterlimit"), QStringLiteral("stroke-opacity"),
         QStringLiteral("stroke-width"), QStringLiteral("text-align"), QStringLiteral("text-anchor"),
         QStringLiteral("text-decoration"), QStringLiteral("text-overflow"), QStringLiteral("transform"),
         QStringLiteral("transition-duration"), QStringLiteral("vertical-align"), QStringLiteral("white-space"),
         QStringLiteral("width"), QStringLiteral("z-index")},
        {QStringLiteral("brightness"), QStringLiteral("drop-shadow"), QStringLiteral("hsl"),
         QStringLiteral("rgb"), QStringLiteral("rgba"), QStringLiteral("rotate"), QStringLiteral("scale"),
         QStringLiteral("translate"), QStringLiteral("url"), QStringLiteral("var")},
        {QStringLiteral("keyframes")},
    };
    return list;
}

std::optional<QString> offence(QStringView svg)
{
    // The reader runs over a copy of the text. A document type declaration, a processing
    // instruction or an unresolved entity stops the check at once.
    QXmlStreamReader xml(svg.toString());
    int depth = 0;
    bool rootSeen = false;
    int styleDepth = 0;   // depth of the open style element, 0 outside one
    int foreignDepth = 0; // depth of the open foreignObject, 0 outside one
    QString styleText;
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::DTD:
            return QStringLiteral("a document type declaration");
        case QXmlStreamReader::ProcessingInstruction:
            return QStringLiteral("a processing instruction");
        case QXmlStreamReader::EntityReference:
            return QStringLiteral("an entity of its own");
        case QXmlStreamReader::StartElement: {
            ++depth;
            const QString name = xml.name().toString();
            if (depth == 1) {
                // The first top-level element must be svg in the SVG namespace; a second top-level
                // element is reported as well.
                if (rootSeen || name != u"svg" || xml.namespaceUri() != svgNamespace)
                    return QStringLiteral("no SVG document");
                rootSeen = true;
            }
            // A style sheet is the text of its element alone, which the engine reads without
            // what a child element holds.
            if (styleDepth > 0)
                return QStringLiteral("the element %1 inside a style sheet").arg(name.left(40));
            // Inside a foreignObject only listed HTML elements in the XHTML namespace pass, so a
            // div passes but a span, or an SVG rect, does not. The foreignObject itself is still
            // checked as SVG, because foreignDepth is set after this test.
            const bool html = foreignDepth > 0;
            const bool known = html ? xml.namespaceUri() == htmlNamespace && sets().htmlElements.contains(name)
                                    : xml.namespaceUri() == svgNamespace && sets().svgElements.contains(name);
            if (!known)
                return QStringLiteral("the element %1").arg(xml.qualifiedName().left(60));
            // Only an SVG style element opens a sheet, and each one starts with empty text.
            if (name == u"style" && !html) {
                styleDepth = depth;
                styleText.clear();
            }
            // A foreignObject inside another is already rejected as unknown HTML, so foreignDepth
            // only ever holds the outer one.
            if (name == u"foreignObject")
                foreignDepth = depth;
            for (const QXmlStreamAttribute& attribute : xml.attributes()) {
                if (auto bad = attributeOffence(name, attribute))
                    return bad;
            }
            break;
        }
        case QXmlStreamReader::Characters:
            // Character chunks, CDATA sections included, are joined, so the sheet is checked
            // whole.
            if (styleDepth > 0)
                styleText += xml.text();
            break;
        case QXmlStreamReader::EndElement:
            // The sheet is checked when its own element closes, and any offence is wrapped to say
            // it was in a style sheet.
            if (depth == styleDepth) {
                styleDepth = 0;
                if (auto bad = cssOffence(styleText, true))
                    return QStringLiteral("a style sheet with %1").arg(*bad);
            }
            if (depth == foreignDepth)
                foreignDepth = 0;
            // depth drops only after the comparisons, so they use the closing element's own depth.
            --depth;
            break;
        default:
            break;
        }
    }
    // A parse error ends the loop; for example, a truncated document is reported as not
    // well-formed with the reader's message.
    if (xml.hasError())
        return QStringLiteral("not well-formed: %1").arg(xml.errorString());
    // Input with no elements at all, such as empty text, has no root and is reported here.
    if (!rootSeen)
        return QStringLiteral("no SVG document");
    return std::nullopt;
}

} // namespace MermaidSvgCheck
