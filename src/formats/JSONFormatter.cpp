/*
 * Carries JSON input to a verdict and printed output: text is first checked for a lone surrogate
 * and encoded as UTF-8, then parsed without a tape into a JSONDocument, which JSONPrinter reads to
 * print pretty (given an indent unit) or minified (given none). format and minify return just the
 * printed text or the parse error. outputs and outputOnShow also build a Validation and, from the
 * same parse, print one form or both, calling firstReady between them. Cancellation, seen after
 * parsing or as a print that returns nothing, yields a default Outputs.
 */
#include "formats/JSONFormatter.h"

#include "formats/Utf8Decoder.h"
#include "formats/JSONParser.h"
#include "formats/JSONPrinter.h"
#include "formats/JSONTextMetrics.h"
#include "formats/Utf8Encoder.h"

#include <utility>

namespace JSONFormatter {

// Tabs give one tab per level; spaces give count blanks, with a negative count clamped to none.
// The result is always a value, so even an empty unit asks for pretty output, unlike minify's
// nullopt.
QString Indent::unit() const
{
    return kind == Kind::tabs ? QStringLiteral("\t") : QString(qMax(0, count), u' ');
}

namespace {

// Blank when it holds nothing but white space, Unicode's included.
bool isBlank(const QByteArray& utf8)
{
    // ASCII bytes are checked directly; from the first byte of 0x80 or above the rest is decoded,
    // bad sequences replaced, and must trim to nothing, so a no-break space counts as blank. Empty
    // input is blank.
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        if (c >= 0x80)
            return Utf8Decoder::decodeReplacing(QByteArrayView(utf8).sliced(i), Utf8Decoder::ByteOrderMark::keep).trimmed().isEmpty();
        if (!QChar::isSpace(c))
            return false;
    }
    return true;
}

// What a text reads to before it is parsed: its UTF-8, or the fault of a lone surrogate.
struct Encoded {
    QByteArray utf8;
    std::optional<FormatError> fault;
};
Encoded encoded(const QString& text)
{
    // Only a text without an encoding fault is converted; a faulty one carries empty bytes and is
    // never parsed.
    std::optional<FormatError> fault = JSONParser::encodingFault(text);
    return fault ? Encoded{QByteArray(), std::move(fault)} : Encoded{Utf8Encoder::toUtf8(text), std::nullopt};
}

FormatResult printed(const QByteArray& utf8, const std::optional<QString>& unit, SortMode sortMode)
{
    JSONDocument document;
    // The printer reads the checked bytes: no tape.
    const JSONParser::Result parsed = JSONParser::parse(utf8, &document, false);
    if (parsed.error)
        return FormatResult{QByteArray(), parsed.error};
    return FormatResult{JSONPrinter::print(document, unit, sortMode).value_or(QByteArray()), std::nullopt};
}

FormatResult printed(const QString& text, const std::optional<QString>& unit, SortMode sortMode)
{
    const Encoded e = encoded(text);
    return e.fault ? FormatResult{QByteArray(), e.fault} : printed(e.utf8, unit, sortMode);
}

Validation verdict(qint64 byteSize, const std::optional<FormatError>& error, qsizetype topLevelCount)
{
    // On error isValid stays false and error and failure carry the same fault; otherwise the input
    // is valid, and a negative count leaves topLevelKeyCount absent.
    Validation v;
    v.byteSize = byteSize;
    if (error) {
        v.error = error->message;
        v.failure = error;
        return v;
    }
    v.isValid = true;
    if (topLevelCount >= 0)
        v.topLevelKeyCount = topLevelCount;
    return v;
}

} // namespace

FormatResult format(const QString& text, Indent indent, SortMode sortMode)
{
    return printed(text, indent.unit(), sortMode);
}

FormatResult format(const QByteArray& utf8, Indent indent, SortMode sortMode)
{
    return printed(utf8, indent.unit(), sortMode);
}

FormatResult minify(const QString& text, SortMode sortMode)
{
    return printed(text, std::nullopt, sortMode);
}

FormatResult minify(const QByteArray& utf8, SortMode sortMode)
{
    return printed(utf8, std::nullopt, sortMode);
}

namespace {

// The verdict on `utf8`, with `document` holding it (without a tape: the printer reads the
// checked bytes) when it is valid JSON; nothing when cancelled.
std::optional<Validation> readDocument(const QByteArray& utf8, JSONDocument& document, const std::atomic_bool* cancelled)
{
    // Blank input returns before parsing, with isValid false, no error and only the byte size,
    // which tells it apart from a parse failure.
    if (isBlank(utf8)) {
        Validation blank;
        blank.byteSize = utf8.size();
        return blank;
    }
    const JSONParser::Result parsed = JSONParser::parse(utf8, &document, false, cancelled);
    // The flag is read after the parse, so a parse that finished is still dropped when the flag
    // has turned.
    if (cancelled && cancelled->load())
        return std::nullopt;
    return verdict(utf8.size(), parsed.error, parsed.topLevelCount);
}

} // namespace

namespace {

// The verdict and the output on show, then (when `both`) the other, printed after the first is
// handed to `firstReady`.
Outputs printedOutputs(const QByteArray& utf8, Indent indent, SortMode sortMode, const std::atomic_bool* cancelled,
                       bool prettyFirst, const FirstReady* firstReady, bool both)
{
    Outputs out;
    JSONDocument document;
    std::optional<Validation> validation = readDocument(utf8, document, cancelled);
    // Nothing back means cancelled, and an empty Outputs is returned.
    if (!validation)
        return {};
    out.validation = std::move(*validation);
    // Blank or invalid input stops here with the verdict alone; firstReady is not called.
    if (!out.validation.isValid)
        return out;
    const std::optional<QString> unit = indent.unit();
    std::optional<QByteArray> first = JSONPrinter::print(document, prettyFirst ? unit : std::nullopt, sortMode, cancelled);
    // A print that returns nothing is taken as cancellation and drops everything, the verdict
    // included.
    if (!first)
        return {};
    // The callback sees the first text before it is moved into place, so it can be shown while the
    // second one prints.
    if (firstReady && *firstReady)
        (*firstReady)(out.validation, *first);
    (prettyFirst ? out.formatted : out.minified) = std::move(*first);
    if (!both)
        return out;
    std::optional<QByteArray> second = JSONPrinter::print(document, prettyFirst ? std::nullopt : unit, sortMode, cancelled);
    if (!second)
        return {};
    (prettyFirst ? out.minified : out.formatted) = std::move(*second);
    return out;
}

Outputs encodingFailed(const QString& text, const FormatError& fault)
{
    Outputs out;
    // The byte size is still given, measured as the text's UTF-8 length although no bytes were
    // made; -1 leaves topLevelKeyCount absent.
    out.validation = verdict(Utf8Encoder::encodedLength(text), fault, -1);
    return out;
}

} // namespace

Outputs outputs(const QString& text, Indent indent, SortMode sortMode, const std::atomic_bool* cancelled,
                bool prettyFirst, const FirstReady& firstReady)
{
    Encoded e = encoded(text);
    if (e.fault)
        return encodingFailed(text, *e.fault);
    // std::exchange hands the bytes over as a temporary and leaves e.utf8 empty, so e holds no
    // share of them while they are parsed and printed.
    return printedOutputs(std::exchange(e.utf8, QByteArray()), indent, sortMode, cancelled, prettyFirst, &firstReady, true);
}

Outputs outputs(const QByteArray& utf8, Indent indent, SortMode sortMode, const std::atomic_bool* cancelled,
                bool prettyFirst, const FirstReady& firstReady)
{
    return printedOutputs(utf8, indent, sortMode, cancelled, prettyFirst, &firstReady, true);
}

Outputs outputOnShow(const QString& text, Indent indent, SortMode sortMode, const std::atomic_bool* cancelled,
                     bool pretty)
{
    Encoded e = encoded(text);
    if (e.fault)
        return encodingFailed(text, *e.fault);
    // Only the form chosen by pretty is printed, with no callback; the other output stays empty.
    return printedOutputs(std::exchange(e.utf8, QByteArray()), indent, sortMode, cancelled, pretty, nullptr, false);
}

Outputs outputOnShow(const QByteArray& utf8, Indent indent, SortMode sortMode, const std::atomic_bool* cancelled,
                     bool pretty)
{
    return printedOutputs(utf8, indent, sortMode, cancelled, pretty, nullptr, false);
}

} // namespace JSONFormatter
