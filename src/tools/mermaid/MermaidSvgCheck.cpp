#include "tools/mermaid/MermaidSvgCheck.h"

#include "kit/TextHelpers.h"

#include <QRegularExpression>
#include <QXmlStreamReader>

namespace MermaidSvgCheck {

namespace {

const QString svgNamespace = QStringLiteral("http://www.w3.org/2000/svg");

// The value of a hexadecimal digit, or -1.
int hexValue(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

bool isCssNewline(char16_t c)
{
    return c == u'\n' || c == u'\r' || c == u'\f';
}

// Leading white space as the page's scripts count it.
QStringView trimmedStart(QStringView text)
{
    qsizetype at = 0;
    while (at < text.size() && (text[at].isSpace() || text[at] == QChar(0xFEFF)))
        ++at;
    return text.mid(at);
}

bool startsWithWebScheme(QStringView value)
{
    const QStringView text = trimmedStart(value);
    return text.startsWith(u"http:", Qt::CaseInsensitive) || text.startsWith(u"https:", Qt::CaseInsensitive);
}

bool namesAPart(QStringView value)
{
    return trimmedStart(value).startsWith(u'#');
}

bool runsSomething(QStringView element)
{
    for (const char16_t* name : {u"script", u"iframe", u"object", u"embed"})
        if (element.compare(QStringView(name), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

} // namespace

QString cssUnescaped(QStringView text)
{
    QString out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text[i].unicode();
        if (c != u'\\') {
            out += QChar(c);
            continue;
        }
        if (i + 1 >= n) {
            out += QChar(QChar::ReplacementCharacter);
            break;
        }
        const char16_t next = text[i + 1].unicode();
        if (hexValue(next) >= 0) {
            char32_t code = 0;
            qsizetype j = i + 1;
            for (; j < n && j < i + 7 && hexValue(text[j].unicode()) >= 0; ++j)
                code = code * 16 + char32_t(hexValue(text[j].unicode()));
            // One white space after the digits belongs to the escape; CR LF counts as one.
            if (j + 1 < n && text[j] == u'\r' && text[j + 1] == u'\n')
                j += 2;
            else if (j < n && (text[j] == u' ' || text[j] == u'\t' || isCssNewline(text[j].unicode())))
                j += 1;
            if (code == 0 || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
                code = QChar::ReplacementCharacter;
            out += QString::fromUcs4(&code, 1);
            i = j - 1;
        } else if (next == u'\r' && i + 2 < n && text[i + 2] == u'\n') {
            i += 2;
        } else if (isCssNewline(next)) {
            i += 1;
        } else {
            out += QChar(next);
            i += 1;
        }
    }
    return out;
}

bool cssFetches(QStringView text)
{
    static const QRegularExpression fetching(
        QStringLiteral("url\\(\\s*(?!['\"]?\\s*#)|image-set\\s*\\(|@import\\b"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    // The patterns' engine refuses a lone surrogate; U+FFFD keeps every offset.
    return fetching.match(TextHelpers::repairedUTF16(cssUnescaped(text))).hasMatch();
}

std::optional<QString> offence(QStringView svg)
{
    QXmlStreamReader xml(svg.toString());
    int depth = 0;
    bool rootSeen = false;
    int styleDepth = 0; // depth of the open style element, 0 outside one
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
            const QStringView name = xml.name();
            if (depth == 1) {
                if (rootSeen || name != u"svg" || xml.namespaceUri() != svgNamespace)
                    return QStringLiteral("no SVG document");
                rootSeen = true;
            }
            if (runsSomething(name))
                return QStringLiteral("a %1 element").arg(name);
            if (name.compare(u"style", Qt::CaseInsensitive) == 0 && styleDepth == 0) {
                styleDepth = depth;
                styleText.clear();
            }
            const bool isLink = name == u"a";
            for (const QXmlStreamAttribute& attribute : xml.attributes()) {
                const QStringView key = attribute.name();
                const QStringView value = attribute.value();
                if (key.startsWith(u"on", Qt::CaseInsensitive))
                    return QStringLiteral("an event attribute %1").arg(key);
                if (key == u"href" || key == u"src") {
                    if (!namesAPart(value) && !(isLink && startsWithWebScheme(value)))
                        return QStringLiteral("%1 %2=\"%3\"").arg(name, key, value.left(80));
                    continue;
                }
                if (cssFetches(value))
                    return QStringLiteral("%1 %2 that fetches").arg(name, key);
            }
            break;
        }
        case QXmlStreamReader::Characters:
            if (styleDepth > 0)
                styleText += xml.text();
            break;
        case QXmlStreamReader::EndElement:
            if (depth == styleDepth) {
                styleDepth = 0;
                if (cssFetches(styleText))
                    return QStringLiteral("a style sheet that fetches");
            }
            --depth;
            break;
        default:
            break;
        }
    }
    if (xml.hasError())
        return QStringLiteral("not well-formed: %1").arg(xml.errorString());
    if (!rootSeen)
        return QStringLiteral("no SVG document");
    return std::nullopt;
}

} // namespace MermaidSvgCheck
