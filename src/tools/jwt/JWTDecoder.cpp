/*
 * Cleans pasted token text and turns a read token into either a Decoded record or a Failure, then
 * judges its time claims at a moment the caller gives. decode rejects, in this order, empty text,
 * a segment count other than 3 or 5, any segment that did not decode, and a header that is not a
 * JSON object. A five-part token stops at an encrypted payload. A three-part token has its payload
 * classified, and its time claims are read when the payload is a top-level object. The anonymous
 * helpers trim white space and quotes on string views without copying.
 */
#include "tools/jwt/JWTDecoder.h"

#include "formats/Utf8Decoder.h"

#include <cmath>

namespace JWTDecoder {

namespace {

bool isWhite(QChar c) { return c.isSpace(); }

// An all-white text gives an empty view, because b walks up to e.
QStringView trimmedWhite(QStringView text)
{
    qsizetype b = 0;
    qsizetype e = text.size();
    while (b < e && isWhite(text[b]))
        ++b;
    while (e > b && isWhite(text[e - 1]))
        --e;
    return text.mid(b, e - b);
}

// Strips one matching pair only; a single quote character of size 1 is returned unchanged.
QStringView withoutQuotes(QStringView text, QChar quote)
{
    if (text.size() >= 2 && text.front() == quote && text.back() == quote)
        return text.mid(1, text.size() - 2);
    return text;
}

QStringView skipWhite(QStringView text)
{
    qsizetype i = 0;
    while (i < text.size() && isWhite(text[i]))
        ++i;
    return text.mid(i);
}

} // namespace

QString TimeClaim::rawValue(Name name)
{
    switch (name) {
    case Name::exp: return QStringLiteral("exp");
    case Name::nbf: return QStringLiteral("nbf");
    case Name::iat: return QStringLiteral("iat");
    }
    return QString();
}

QString Failure::message() const
{
    switch (kind) {
    case Kind::empty: return QStringLiteral("Paste a token to decode it.");
    case Kind::headerNotJSONObject: return QStringLiteral("The header does not decode to a JSON object.");
    case Kind::segmentCount:
        return QStringLiteral("A JWT has three parts separated by dots, or five when it is encrypted. This has %1 %2.")
            .arg(count)
            .arg(count == 1 ? QStringLiteral("part") : QStringLiteral("parts"));
    case Kind::notBase64URL: return QStringLiteral("Part %1, the %2, is not base64url.").arg(count).arg(name);
    }
    return QString();
}

// A count other than 3 or 5, or a position outside 1 to count, gives an empty name; for example
// (5, 2) gives "encrypted key".
QString segmentName(qsizetype segmentCount, qsizetype position)
{
    static const char* const signedNames[] = {"header", "payload", "signature"};
    static const char* const encryptedNames[] = {"header", "encrypted key", "initialization vector", "ciphertext",
                                                 "authentication tag"};
    if (segmentCount == 3 && position >= 1 && position <= 3)
        return QString::fromLatin1(signedNames[position - 1]);
    if (segmentCount == 5 && position >= 1 && position <= 5)
        return QString::fromLatin1(encryptedNames[position - 1]);
    return QString();
}

// Double quotes are peeled before single quotes, and both before the prefixes, so "\"Bearer x\""
// loses its quotes and then the word. "Bearer" must be followed by white space or the end, so
// "Bearerx" is kept whole. All remaining white space is then dropped, so "a. b.\nc" becomes
// "a.b.c".
QString cleanToken(QStringView text)
{
    QStringView t = trimmedWhite(text);
    t = withoutQuotes(t, u'"');
    t = withoutQuotes(t, u'\'');
    static const QString authorization = QStringLiteral("authorization:");
    if (t.startsWith(authorization, Qt::CaseInsensitive))
        t = skipWhite(t.mid(authorization.size()));
    static const QString bearer = QStringLiteral("bearer");
    if (t.startsWith(bearer, Qt::CaseInsensitive) && (t.size() == bearer.size() || isWhite(t[bearer.size()])))
        t = skipWhite(t.mid(bearer.size()));
    QString out;
    out.reserve(t.size());
    const QChar* p = t.data();
    const QChar* end = p + t.size();
    while (p < end) {
        // Copy runs between white space in one piece.
        const QChar* run = p;
        while (p < end && !isWhite(*p))
            ++p;
        out.append(run, p - run);
        while (p < end && isWhite(*p))
            ++p;
    }
    return out;
}

// Empty bytes mean a detached payload, and bytes that do not decode as UTF-8 are binary with their
// size. Text that parses as JSON is pretty-printed. Anything else is plain text.
std::pair<Payload, std::optional<JWTJSONValue>> classifyPayload(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return {Payload::detached(), std::nullopt};
    const std::optional<QString> text = Utf8Decoder::decode(bytes);
    if (!text)
        return {Payload::binary(bytes.size()), std::nullopt};
    if (std::optional<JWTJSONValue> value = JWTJSONValue::parse(*text)) {
        if (value->isObject())
            return {Payload::json(value->formatted(), value->distinctMemberCount()), value};
        // JSON that is not an object, such as an array or a number, gets no claim count and no
        // object, so no time claims are read from it.
        return {Payload::json(value->formatted(), std::nullopt), std::nullopt};
    }
    return {Payload::plainText(*text), std::nullopt};
}

// Claims come out in allNames order (exp, nbf, iat), whatever order the payload has. A present
// claim that is not a finite number is still appended without a date, and timeStatus reports that
// as badTimeClaim.
QList<TimeClaim> timeClaims(const JWTJSONValue& object)
{
    QList<TimeClaim> claims;
    for (TimeClaim::Name name : TimeClaim::allNames) {
        const std::optional<JWTJSONValue> value = object.member(TimeClaim::rawValue(name));
        if (!value)
            continue;
        TimeClaim claim{name, std::nullopt};
        if (value->isNumber()) {
            const double seconds = value->number();
            if (std::isfinite(seconds))
                claim.date = seconds;
        }
        claims.append(claim);
    }
    return claims;
}

Result decode(const JWTToken& token)
{
    if (token.cleaned().isEmpty())
        return Failure::emptyToken();
    const qsizetype count = token.segmentCount();
    if (count != 3 && count != 5)
        return Failure::segments(count);
    // Indices are 0-based here but reported 1-based: a bad second segment of a three-part token
    // gives notBase64URL(2, "payload").
    for (qsizetype i = 0; i < count; ++i)
        if (!token.bytes(i))
            return Failure::notBase64URL(i + 1, segmentName(count, i + 1));
    const std::optional<JWTJSONValue>& header = token.header();
    if (!header || !header->isObject())
        return Failure::headerNotJSONObject();

    Decoded decoded;
    decoded.header = header->formatted();
    decoded.algorithm = header->stringMember(u"alg");
    decoded.segmentCount = int(count);
    // For five parts the byte count is the ciphertext's (index 3), and signatureByteCount stays
    // unset.
    if (count == 5) {
        decoded.payload = Payload::encrypted();
        decoded.payloadByteCount = token.bytes(3)->size();
        return decoded;
    }
    const QByteArray& payloadBytes = *token.bytes(1);
    auto [payload, object] = classifyPayload(payloadBytes);
    decoded.payload = std::move(payload);
    decoded.payloadByteCount = payloadBytes.size();
    decoded.signatureByteCount = token.bytes(2)->size();
    if (object)
        decoded.timeClaims = timeClaims(*object);
    return decoded;
}

// Only the first exp and the first nbf are used, and iat is ignored. A dateless exp or nbf beats
// every other verdict. Expiry is checked before nbf and is inclusive: with exp 100, nbf 200 and
// now 150, the result is expired, not notYetValid.
TimeStatus timeStatus(const QList<TimeClaim>& claims, double now)
{
    const TimeClaim* exp = nullptr;
    const TimeClaim* nbf = nullptr;
    for (const TimeClaim& claim : claims) {
        if (claim.name == TimeClaim::Name::exp && !exp)
            exp = &claim;
        if (claim.name == TimeClaim::Name::nbf && !nbf)
            nbf = &claim;
    }
    if (exp && !exp->date)
        return TimeStatus::badTimeClaim;
    if (nbf && !nbf->date)
        return TimeStatus::badTimeClaim;
    if (exp && now >= *exp->date)
        return TimeStatus::expired;
    if (nbf && now < *nbf->date)
        return TimeStatus::notYetValid;
    if (exp)
        return TimeStatus::notExpired;
    return TimeStatus::noExpiry;
}

} // namespace JWTDecoder
