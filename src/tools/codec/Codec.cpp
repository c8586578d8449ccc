/*
 * Runs the Encode / Decode tool's transforms. transform sends encodes straight to the Encodings or
 * UTF-8 helpers. Decodes first turn the input back into bytes, then pass through decodedOutput,
 * which can unpack gzip or zlib, keeps well-formed UTF-8 as text (formatted as JSON when asked),
 * and turns any other bytes into a hex dump. workingBytes gives an upper bound on what a run
 * allocates, before it starts. A `cancelled` flag, when given, is checked between steps and inside
 * the long ones.
 */
#include "tools/codec/Codec.h"

#include "formats/Encodings.h"
#include "formats/JSONFormatter.h"
#include "formats/JSONParser.h"
#include "formats/JSONPrinter.h"
#include "formats/Utf8Decoder.h"
#include "formats/Utf8Encoder.h"
#include "kit/QuietTask.h"

#include <algorithm>

namespace {

// Lowercase digits indexed by a nibble (0 to 15).
constexpr char kHexDigits[] = "0123456789abcdef";

// Combining marks and U+200D (zero width joiner) count as part of the character before them.
bool isGraphemeExtender(char32_t c)
{
    const auto category = QChar::category(c);
    return category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining
        || category == QChar::Mark_Enclosing || c == 0x200D;
}

// The code point of well-formed UTF-8 at i and the index after it.
char32_t codePointAt(QByteArrayView text, qsizetype i, qsizetype* next)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned lead = p[i];
    // The lead byte gives the sequence length, for example 0xE2 gives 3. The caller guarantees
    // well-formed input, so a continuation byte is never read as a lead.
    const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    // A sequence cut off by the end yields U+FFFD and moves `next` to the end, so the loops that
    // call this still finish.
    if (i + length > text.size()) {
        *next = text.size();
        return 0xFFFD;
    }
    // 0x7F >> length keeps the lead's payload bits (0x1F, 0x0F, 0x07). Example: C3 A9 gives (0x03
    // << 6) | 0x29 = U+00E9.
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (int k = 1; k < length; ++k)
        c = c << 6 | (p[i + k] & 0x3F);
    *next = i + length;
    return c;
}

// The index of the first character that is not blank, where a blank takes the combining marks
// after it along (one user-perceived character).
qsizetype skipBlanks(QByteArrayView text, qsizetype i = 0)
{
    // A mark is skipped only after a blank, so a mark at the very start counts as a non-blank
    // character.
    bool afterBlank = false;
    while (i < text.size()) {
        qsizetype next;
        const char32_t c = codePointAt(text, i, &next);
        // The c >= 0x300 test skips the category lookup for code points below U+0300, where this
        // function has no character to treat as a mark.
        if (Encodings::isWhiteSpace(c) || (afterBlank && c >= 0x300 && isGraphemeExtender(c))) {
            afterBlank = true;
            i = next;
            continue;
        }
        break;
    }
    return i;
}

// Ill-formed bytes become U+FFFD, and a byte order mark is kept as a character.
QString textOf(QByteArrayView utf8)
{
    return Utf8Decoder::decodeReplacing(utf8, Utf8Decoder::ByteOrderMark::keep);
}

// Formatted JSON (two spaces, keys ascending), or nothing when the text does not parse or the
// work was cancelled: the formatter's own parse and print, each checking the flag as it goes.
std::optional<QByteArray> formattedJSON(const QByteArray& utf8, const std::atomic_bool* cancelled)
{
    using namespace JSONFormatter;
    JSONDocument document;
    // Ill-formed bytes are read as the text the pane shows for them.
    const QByteArray wellFormed = Utf8Decoder::isWellFormed(utf8) ? utf8 : Utf8Encoder::toUtf8(textOf(utf8));
    // A parse error and a cancelled parse both give nothing, so the caller keeps the unformatted
    // text.
    if (JSONParser::parse(wellFormed, &document, false, cancelled).error)
        return std::nullopt;
    // Checked between parse and print so that a cancel landing in between skips the print.
    if (cancelled && cancelled->load())
        return std::nullopt;
    return JSONPrinter::print(document, Indent::spaces(2).unit(), SortMode::ascending, cancelled);
}

} // namespace

QString Codec::rawValue(Scheme scheme)
{
    switch (scheme) {
    case Scheme::base64: return QStringLiteral("base64");
    case Scheme::url: return QStringLiteral("url");
    case Scheme::html: return QStringLiteral("html");
    case Scheme::hex: return QStringLiteral("hex");
    }
    // Reached only for a value outside the enum.
    return {};
}

QString Codec::rawValue(Direction direction)
{
    return direction == Direction::encode ? QStringLiteral("encode") : QStringLiteral("decode");
}

QString Codec::title(Scheme scheme)
{
    switch (scheme) {
    case Scheme::base64: return QStringLiteral("Base64");
    case Scheme::url: return QStringLiteral("URL");
    case Scheme::html: return QStringLiteral("HTML");
    case Scheme::hex: return QStringLiteral("Hex");
    }
    return {};
}

QString Codec::title(Direction direction)
{
    return direction == Direction::encode ? QStringLiteral("Encode") : QStringLiteral("Decode");
}

QString Codec::Failure::message() const
{
    switch (kind) {
    case Kind::damaged:
        return QStringLiteral("The ") + Inflate::formatName(format)
            + QStringLiteral(" data inside is damaged or cut short: it does not unpack, or its checksum does not match.");
    case Kind::tooLarge:
        return QStringLiteral("The ") + Inflate::formatName(format)
            + QStringLiteral(" data inside unpacks to more than 32 MB, so it was left packed.");
    case Kind::notBase64:
        return QStringLiteral("This is not Base64. It has a character outside the alphabet, or a length no Base64 text can have.");
    case Kind::notHex:
        return QStringLiteral("This is not hex. Apart from spaces, colons, commas, dashes and 0x prefixes, only 0\u20139 and a\u2013f may appear.");
    case Kind::oddHexLength:
        return QStringLiteral("Hex takes two digits per byte, and this has an odd number of digits.");
    case Kind::notPercentEncoded:
        return QStringLiteral("A % here is not followed by two hex digits, or the bytes it encodes are not UTF-8 text.");
    case Kind::outOfMemory:
        // The last two kinds take their sentence from QuietTask, so they read the same as other
        // failed runs.
        return QuietTask::failureSentence(QuietTask::Failure::outOfMemory);
    case Kind::unexpected:
        return QuietTask::failureSentence(QuietTask::Failure::unexpected);
    }
    return {};
}

// Copies at most `limit` bytes but counts all of them. Example: 100000 bytes with limit 65536
// keeps 65536 bytes and count 100000.
Codec::HexDump::HexDump(QByteArrayView source, qsizetype limit)
    : bytes(source.first(std::min(limit, source.size())).toByteArray())
    , count(source.size())
{
}

Codec::Result Codec::transform(QByteArray input, Scheme scheme, Direction direction, Options options,
                               const std::atomic_bool* cancelled)
{
    if (direction == Direction::encode) {
        Output output;
        switch (scheme) {
        // Base64 takes the input itself, which may become the output's storage.
        case Scheme::base64: output.text = Encodings::base64Encode(std::move(input), options.urlSafe, cancelled); break;
        case Scheme::url: output.text = Encodings::percentEncode(textOf(input), options.plusForSpace).toLatin1(); break;
        case Scheme::html: output.text = Utf8Encoder::toUtf8(Encodings::htmlEscape(textOf(input))); break;
        case Scheme::hex: output.text = Encodings::hexEncode(input); break;
        }
        // For encodes, byteCount is the length of the encoded text.
        output.byteCount = output.text.size();
        return Result::success(std::move(output));
    }
    switch (scheme) {
    case Scheme::base64: {
        // stripDataURL returns a view into `input`, so decoding has to finish before `input` is
        // released below.
        auto bytes = Encodings::base64URLDecode(stripDataURL(input), cancelled);
        // What comes next (unpacking, formatting) needs room more than the input.
        input = QByteArray();
        if (!bytes)
            return Result::failed(Failure::of(Failure::Kind::notBase64));
        return decodedOutput(*bytes, options.inflate, options.formatJSON, cancelled);
    }
    case Scheme::url: {
        auto bytes = Encodings::percentDecode(textOf(input), options.plusForSpace);
        if (!bytes)
            return Result::failed(Failure::of(Failure::Kind::notPercentEncoded));
        // URL and HTML decodes never unpack: supportsUnpacking excludes them.
        return decodedOutput(*bytes, false, options.formatJSON, cancelled);
    }
    case Scheme::html:
        return decodedOutput(Utf8Encoder::toUtf8(Encodings::htmlUnescape(textOf(input))), false, options.formatJSON, cancelled);
    case Scheme::hex: {
        Encodings::HexFault fault;
        auto bytes = Encodings::hexDecode(textOf(input), &fault);
        if (!bytes)
            return Result::failed(Failure::of(fault == Encodings::HexFault::notHex ? Failure::Kind::notHex
                                                                                   : Failure::Kind::oddHexLength));
        return decodedOutput(*bytes, options.inflate, options.formatJSON, cancelled);
    }
    }
    // Reached only for a scheme outside the enum.
    return Result::failed(Failure::of(Failure::Kind::notBase64));
}

// Example for a Base64 encode of 10 bytes: (10 + 2) / 3 * 4 = 16 bytes of output.
qint64 Codec::workingBytes(QByteArrayView input, Scheme scheme, Direction direction, const Options& options)
{
    const qint64 n = input.size();
    if (direction == Direction::encode) {
        switch (scheme) {
        case Scheme::base64: return (n + 2) / 3 * 4;
        case Scheme::hex: return 2 * n;
        // The text (2n at most), its UTF-8 again (n), the encoded text in UTF-16 and then in
        // Latin-1.
        case Scheme::url: return 2 * n + n + 3 * Encodings::percentEncodedLength(input, options.plusForSpace);
        // The text (2n at most), the escaped text in UTF-16 (grown by doubling: twice its size),
        // then as UTF-8.
        case Scheme::html: {
            const qint64 escaped = n + Encodings::htmlEscapeAdded(input);
            return 2 * n + 4 * escaped + escaped;
        }
        }
        return 0;
    }
    // For decodes, `decoded` bounds the text conversions plus the decoded bytes: hex needs 2n of
    // UTF-16 and n/2 bytes.
    qint64 decoded = n;
    switch (scheme) {
    case Scheme::base64: decoded = n / 4 * 3 + 3; break;
    case Scheme::hex: decoded = 2 * n + n / 2; break;
    case Scheme::url: decoded = 3 * n; break;
    case Scheme::html: decoded = 2 * n + 2 * n + 3 * n; break;
    }
    // The Base64 bound, n / 4 * 3 + 3, serves as the base for every scheme.
    qint64 most = n / 4 * 3 + 3;
    if (options.inflate && supportsUnpacking(scheme))
        most = std::max<qint64>(most, unpackLimit);
    // A formatted document: its tree, and the printed text with its indents.
    if (options.formatJSON)
        most = 5 * most;
    // Example: a Base64 decode of 400 bytes with unpacking and formatting gives 303 + 5 × 33554432
    // = 167772463.
    return decoded + most;
}

QByteArray Codec::utf8Of(QStringView text)
{
    return Utf8Encoder::toUtf8(text);
}

Codec::Result Codec::decodedOutput(const QByteArray& decoded, bool unpack, bool formatJSON,
                                   const std::atomic_bool* cancelled)
{
    // A copy, so that the unpacked bytes can replace it.
    QByteArray bytes = decoded;
    Output output;
    if (unpack) {
        if (const auto format = Inflate::detectFormat(bytes)) {
            Inflate::Result unpacked = *format == Inflate::Format::gzip
                ? Inflate::unpackGzip(bytes, unpackLimit, cancelled)
                : Inflate::unpackZlib(bytes, unpackLimit, cancelled);
            if (unpacked.ok()) {
                bytes = std::move(unpacked.bytes);
                output.compression = *format;
            } else if (*unpacked.failure == Inflate::Failure::tooLarge) {
                return Result::failed(Failure::tooLarge(*format));
            } else if (*format == Inflate::Format::gzip) {
                return Result::failed(Failure::damaged(Inflate::Format::gzip));
            }
            // Damaged zlib: the bytes only looked like a zlib header; show them as they are.
        }
    }
    // Counted after unpacking, so it is the size of the unpacked data.
    output.byteCount = bytes.size();
    // Text that is UTF-8 already is shown as it is: nothing to convert.
    const bool isText = Utf8Decoder::isWellFormed(bytes);
    // After a cancel, an empty success is returned. The caller is told to ignore results once
    // cancelled.
    if (cancelled && cancelled->load())
        return Result::success(Output{});
    if (!isText) {
        // The dump keeps at most dumpLimit bytes. Its text is always laid out 16 bytes to a row.
        output.dump = HexDump(bytes, dumpLimit);
        output.text = Utf8Encoder::toUtf8(hexDumpText(16, *output.dump));
        output.content = Content::binary;
        return Result::success(std::move(output));
    }
    output.text = std::move(bytes);
    // Formatting is tried only on text opening with "{" or "[". If that text does not parse, it
    // stays as it is and its content stays text.
    if (formatJSON && looksLikeJSONContainer(output.text)) {
        if (auto formatted = formattedJSON(output.text, cancelled)) {
            output.text = std::move(*formatted);
            output.content = Content::json;
        }
    }
    return Result::success(std::move(output));
}

QByteArrayView Codec::stripDataURL(QByteArrayView text)
{
    // Blanks are skipped only for the prefix test. Any other text comes back whole, blanks
    // included.
    const QByteArrayView rest = text.sliced(skipBlanks(text));
    if (!rest.startsWith("data:"))
        return text;
    const qsizetype comma = rest.indexOf(',');
    // Example: "  data:text/plain;base64,SGk=" gives "SGk=". The tests are case-sensitive, and
    // without a comma the text comes back unchanged.
    if (comma < 0 || !rest.first(comma).endsWith(";base64"))
        return text;
    return rest.sliced(comma + 1);
}

bool Codec::looksLikeJSONContainer(QByteArrayView text)
{
    const qsizetype i = skipBlanks(text);
    // Empty or all-blank text gives false.
    return i < text.size() && (text[i] == '{' || text[i] == '[');
}

QString Codec::hexDumpText(int n, const HexDump& dump)
{
    n = std::max(n, 1);
    const qsizetype kept = dump.bytes.size();
    // Width of a full hex column. For n = 16: 32 digits, 14 single spaces and one double space
    // after byte 8 give 48 = 3·16 + 3 − 2.
    const qsizetype width = 3 * n + (n + 7) / 8 - 2;
    const qsizetype rows = (kept + n - 1) / n;
    QString out;
    // An estimate of the size, to avoid growing the string; the 40 extra cover the closing count
    // line.
    out.reserve(rows * (8 + 2 + width + 3 + n + 1) + 40);
    const auto* b = reinterpret_cast<const unsigned char*>(dump.bytes.constData());
    QString line;
    for (qsizetype offset = 0; offset < kept; offset += n) {
        if (offset > 0)
            out.append(u'\n');
        const QString address = QString::number(offset, 16);
        // Offsets are zero-padded to eight lowercase hex digits, for example "00000010".
        if (address.size() < 8)
            out.append(QString(8 - address.size(), u'0'));
        out.append(address);
        out.append(u"  ");
        const qsizetype count = std::min<qsizetype>(n, kept - offset);
        qsizetype written = 0;
        for (qsizetype j = 0; j < count; ++j) {
            if (j > 0) {
                out.append(j % 8 == 0 ? u"  " : u" ");
                written += j % 8 == 0 ? 2 : 1;
            }
            const unsigned char c = b[offset + j];
            out.append(QChar(kHexDigits[c >> 4]));
            out.append(QChar(kHexDigits[c & 15]));
            written += 2;
        }
        // A short last row is padded so that its "|" column lines up with the full rows.
        if (written < width)
            out.append(QString(width - written, u' '));
        out.append(u"  |");
        for (qsizetype j = 0; j < count; ++j) {
            const unsigned char c = b[offset + j];
            // Only printable ASCII (0x20 to 0x7E) appears as itself; every other byte shows as
            // ".".
            out.append(c >= 0x20 && c <= 0x7E ? QChar(c) : QChar(u'.'));
        }
        out.append(u'|');
    }
    // Added only for a dump cut at its limit. The newline is skipped when no row came before it.
    if (kept < dump.count) {
        if (kept > 0)
            out.append(u'\n');
        out.append(QStringLiteral("\u2026 ") + QString::number(dump.count - kept) + QStringLiteral(" more bytes"));
    }
    return out;
}

// A row of n bytes is 8 + 2 + width + 3 + n + 1 characters: 78 for 16 bytes and 45 for 8, which
// are the thresholds here.
int Codec::bytesPerRow(int columns)
{
    if (columns >= 78)
        return 16;
    if (columns >= 45)
        return 8;
    return 4;
}
