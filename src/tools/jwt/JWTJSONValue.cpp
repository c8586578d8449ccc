/*
 * Looks at values inside one parsed JSON document held as a flat node array. A container's
 * descendants follow it, and subtreeEnd gives the index just past a node's whole subtree. An
 * object's members are stored as a key node followed by its value node, so member walks step from
 * a key to the end of its value's subtree. A value keeps only the shared document pointer and a
 * node index, so every copy and every child value refers to the same document.
 */
#include "tools/jwt/JWTJSONValue.h"

#include "formats/JSONFormatter.h"
#include "formats/JSONParser.h"
#include "formats/JSONPrinter.h"
#include "formats/Utf8Decoder.h"

#include <QSet>

#include <charconv>
#include <limits>

namespace {

using Node = JSONDocument::Node;

} // namespace

// A parser error or an empty node list gives nothing; otherwise the top-level value is always node
// 0.
std::optional<JWTJSONValue> JWTJSONValue::parse(const QString& text)
{
    auto document = std::make_shared<JSONDocument>();
    const JSONParser::Result result = JSONParser::parse(text, document.get());
    if (result.error || document->nodes.empty())
        return std::nullopt;
    return JWTJSONValue(std::move(document), 0);
}

// Well-formedness is checked first, so bad UTF-8 gives nothing instead of being parsed with
// replacements.
std::optional<JWTJSONValue> JWTJSONValue::parseUTF8(const QByteArray& bytes)
{
    if (!Utf8Decoder::isWellFormed(bytes))
        return std::nullopt;
    auto document = std::make_shared<JSONDocument>();
    const JSONParser::Result result = JSONParser::parse(bytes, document.get());
    if (result.error || document->nodes.empty())
        return std::nullopt;
    return JWTJSONValue(std::move(document), 0);
}

JWTJSONValue::Kind JWTJSONValue::kind() const
{
    switch (m_document->nodes[size_t(m_index)].kind) {
    case Node::falseValue:
    case Node::trueValue: return Kind::boolean;
    case Node::number: return Kind::number;
    case Node::string: return Kind::string;
    case Node::array: return Kind::array;
    case Node::object: return Kind::object;
    default: return Kind::null;
    }
}

QString JWTJSONValue::keyAt(qsizetype index) const
{
    return m_document->stringValue(m_document->nodes[size_t(index)]);
}

// The scan never stops early, so a repeated name yields its last value: for {"a":1,"a":2},
// member("a") gives 2. An unescaped key's offset and length span its quotes, hence the +1 and -2.
std::optional<JWTJSONValue> JWTJSONValue::member(QStringView name) const
{
    if (!isObject())
        return std::nullopt;
    std::optional<JWTJSONValue> found;
    const qsizetype end = m_document->subtreeEnd(m_index);
    qsizetype i = m_index + 1;
    while (i < end) {
        const qsizetype valueIndex = i + 1;
        const Node& key = m_document->nodes[size_t(i)];
        // Unescaped keys compare in place; only escaped ones are decoded.
        const bool equal = !(key.flags & Node::escaped)
                               ? QAnyStringView::equal(
                                     QUtf8StringView(m_document->sourceBytes() + key.offset + 1, qsizetype(key.length) - 2), name)
                               : keyAt(i) == name;
        if (equal)
            found = JWTJSONValue(m_document, valueIndex);
        // Jumping past the value's whole subtree keeps keys of nested objects from being read as
        // this object's keys.
        i = m_document->subtreeEnd(valueIndex);
    }
    return found;
}

std::optional<QString> JWTJSONValue::stringMember(QStringView name) const
{
    const std::optional<JWTJSONValue> value = member(name);
    if (!value || !value->isString())
        return std::nullopt;
    return value->string();
}

// childCount counts every member while distinctMemberCount counts each name once, so any repeated
// name makes them differ.
bool JWTJSONValue::hasDuplicateMember() const
{
    return isObject() && distinctMemberCount() != childCount();
}

qsizetype JWTJSONValue::distinctMemberCount() const
{
    if (!isObject())
        return 0;
    QSet<QString> seen;
    const qsizetype end = m_document->subtreeEnd(m_index);
    // i moves from key to key: i + 1 is the value, and the end of its subtree is the next key.
    for (qsizetype i = m_index + 1; i < end; i = m_document->subtreeEnd(i + 1))
        seen.insert(keyAt(i));
    return seen.size();
}

qsizetype JWTJSONValue::childCount() const
{
    const Node& n = m_document->nodes[size_t(m_index)];
    return (n.kind == Node::array || n.kind == Node::object) ? qsizetype(n.length) : 0;
}

std::vector<JWTJSONValue> JWTJSONValue::elements() const
{
    std::vector<JWTJSONValue> out;
    if (!isArray())
        return out;
    out.reserve(size_t(childCount()));
    const qsizetype end = m_document->subtreeEnd(m_index);
    // Array elements have no key nodes, so each step goes from an element to the end of its own
    // subtree.
    for (qsizetype i = m_index + 1; i < end; i = m_document->subtreeEnd(i))
        out.push_back(JWTJSONValue(m_document, i));
    return out;
}

std::vector<JWTJSONValue> JWTJSONValue::memberValues() const
{
    std::vector<JWTJSONValue> out;
    if (!isObject())
        return out;
    out.reserve(size_t(childCount()));
    const qsizetype end = m_document->subtreeEnd(m_index);
    for (qsizetype i = m_index + 1; i < end; i = m_document->subtreeEnd(i + 1))
        out.push_back(JWTJSONValue(m_document, i + 1));
    return out;
}

QString JWTJSONValue::string() const
{
    if (!isString())
        return QString();
    // keyAt decodes any string node, so string values reuse it as well as keys.
    return keyAt(m_index);
}

// A node that is not a number gives 0.
double JWTJSONValue::number() const
{
    const Node& n = m_document->nodes[size_t(m_index)];
    if (n.kind != Node::number)
        return 0;
    const char* text = m_document->sourceBytes() + n.offset;
    // from_chars reads a number whatever the process locale is.
    const QByteArray ascii = QByteArray::fromRawData(text, qsizetype(n.length));
    double value = 0;
    const auto [end, error] = std::from_chars(ascii.constData(), ascii.constData() + ascii.size(), value);
    Q_UNUSED(end);
    // On overflow or underflow, the literal's shape picks the value. A negative exponent
    // ("1e-400"), or no exponent and a leading "0.", gives 0. Anything else, such as "1e400",
    // gives infinity. A leading minus negates either one, so "-1e400" gives negative infinity.
    if (error == std::errc::result_out_of_range) {
        const bool negative = ascii.startsWith('-');
        const qsizetype e = std::max(ascii.indexOf('e'), ascii.indexOf('E'));
        const bool tiny = e >= 0 ? ascii.mid(e + 1).startsWith('-') : ascii.mid(negative ? 1 : 0).startsWith("0.");
        value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
        if (negative)
            value = -value;
    }
    return value;
}

QString JWTJSONValue::formatted() const
{
    // The printer takes the whole document, so only the top-level value prints. A nested value
    // gives an empty string, and so does a failed print.
    if (m_index == 0)
        return QString::fromUtf8(JSONPrinter::print(*m_document, JSONFormatter::Indent::spaces(2).unit(),
                                                    JSONFormatter::SortMode::ascending)
                                     .value_or(QByteArray()));
    return QString();
}
