// Whether a shared secret holds a key: a public key or certificate pasted as the HMAC secret lets
// anyone who has it sign tokens, and it is rarely pasted bare. It comes as it sits in a config:
// inside a JSON or quoted string, on an env line, in a script's concatenation, as Base64 of the
// whole PEM, as an OpenSSH line. The text is unwrapped a few levels deep and every form looked at.
#include "tools/jwt/JWTVerifier.h"

#include "formats/Encodings.h"

#include <QRegularExpression>
#include <QSet>
#include <QUtf8StringView>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>

namespace JWTVerifier {

namespace {

// Base64 of a JSON string of a script's literal is three levels; one more to spare.
constexpr int unwrapDepth = 4;
// Characters looked at over all the unwrapped forms of one secret: a key in any wrapping is a few
// kilobytes, a certificate chain a few dozen; a larger paste is looked at as it stands and less.
constexpr qsizetype unwrapBudget = qsizetype(4) << 20;

// DER that OpenSSL reads whole as a public-key info, a PKCS #1 RSA public key or a certificate.
bool isPublicKeyDER(const QByteArray& der)
{
    const auto readsWhole = [&der](auto read) {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(der.constData());
        const unsigned char* start = p;
        return read(&p) && p - start == der.size();
    };
    return readsWhole([&der](const unsigned char** p) {
               std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(d2i_PUBKEY(nullptr, p, long(der.size())),
                                                                         EVP_PKEY_free);
               return key != nullptr;
           })
        || readsWhole([&der](const unsigned char** p) {
               std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
                   d2i_PublicKey(EVP_PKEY_RSA, nullptr, p, long(der.size())), EVP_PKEY_free);
               return key != nullptr;
           })
        || readsWhole([&der](const unsigned char** p) {
               std::unique_ptr<X509, decltype(&X509_free)> certificate(d2i_X509(nullptr, p, long(der.size())),
                                                                       X509_free);
               return certificate != nullptr;
           });
}

// The uncompressed point of one of the ES curves, with or without its leading 0x04.
bool isECPoint(const QByteArray& bytes)
{
    for (Hash hash : {Hash::sha256, Hash::sha384, Hash::sha512}) {
        const qsizetype coordinates = 2 * coordinateLength(hash);
        QByteArray point;
        if (bytes.size() == 1 + coordinates && bytes.at(0) == 0x04)
            point = bytes;
        else if (bytes.size() == coordinates)
            point = char(0x04) + bytes;
        if (!point.isEmpty() && ecKey(ECKeyBytes{ECKeyBytes::Form::x963, point}, hash, QString()).key)
            return true;
    }
    return false;
}

// The key types of OpenSSH public keys and certificates.
const QRegularExpression& sshKeyType()
{
    static const QRegularExpression pattern(
        QStringLiteral("(?:ssh-(?:rsa|dss|ed25519|ed448)|ecdsa-sha2-nistp(?:256|384|521)"
                       "|sk-ssh-ed25519@openssh\\.com|sk-ecdsa-sha2-nistp256@openssh\\.com)"
                       "(?:-cert-v01@openssh\\.com)?"));
    return pattern;
}

// The key type an OpenSSH key blob starts with, as an SSH string (a 32-bit length first), when
// it is one of the known types.
QByteArray sshBlobType(const QByteArray& bytes)
{
    if (bytes.size() < 4)
        return {};
    const quint32 length = (quint32(quint8(bytes[0])) << 24) | (quint32(quint8(bytes[1])) << 16)
                         | (quint32(quint8(bytes[2])) << 8) | quint32(quint8(bytes[3]));
    if (length == 0 || length > 64 || qsizetype(length) > bytes.size() - 4)
        return {};
    const QByteArray type = bytes.mid(4, qsizetype(length));
    const QString name = QString::fromLatin1(type);
    const QRegularExpressionMatch match =
        sshKeyType().match(name, 0, QRegularExpression::NormalMatch, QRegularExpression::AnchorAtOffsetMatchOption);
    return match.capturedLength() == name.size() ? type : QByteArray();
}

bool isPublicKeyBytes(const QByteArray& bytes)
{
    return isPublicKeyDER(bytes) || isECPoint(bytes) || !sshBlobType(bytes).isEmpty();
}

HeldKey keyOfLabel(QStringView label)
{
    if (label.contains(u"PRIVATE", Qt::CaseInsensitive))
        return HeldKey::privateKey;
    return HeldKey::publicKey;
}

// PEM framing anywhere in the text, with three or more dashes (a paste may have lost some, an
// SSH2 key has four and blanks), in any case. A label that names no key or certificate is left
// alone here: "---begin my secret---" is a secret. A run of dashes is tried once, from its start,
// and labels and blanks are short, so that megabytes of dashes or blanks take linear time.
HeldKey framedKey(const QString& text)
{
    static const QRegularExpression framing(
        QStringLiteral("(?<!-)-{3,}+[ \\t]{0,4}+(?:BEGIN|END)[ \\t]{1,4}+([A-Z0-9][A-Z0-9 ]{0,63}?)[ \\t]{0,4}+-{3}"),
        QRegularExpression::CaseInsensitiveOption);
    QRegularExpressionMatchIterator it = framing.globalMatch(text);
    while (it.hasNext()) {
        const QStringView label = it.next().capturedView(1);
        if (label.contains(u"PRIVATE", Qt::CaseInsensitive) || label.contains(u"PUBLIC KEY", Qt::CaseInsensitive)
            || label.contains(u"CERTIFICATE", Qt::CaseInsensitive))
            return keyOfLabel(label);
    }
    return HeldKey::none;
}

// An OpenSSH public key line (or certificate) anywhere: the key type, blanks, and a blob that
// names the same type.
bool holdsSSHLine(const QString& text)
{
    static const QRegularExpression line(QStringLiteral("(%1)[ \\t]++([A-Za-z0-9+/]{16,}+={0,2})")
                                             .arg(sshKeyType().pattern()));
    QRegularExpressionMatchIterator it = line.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        const QByteArray blob = QByteArray::fromBase64(match.capturedView(2).toLatin1());
        if (sshBlobType(blob) == match.capturedView(1).toLatin1())
            return true;
    }
    return false;
}

// A JWK of any type but oct, also one whose "kty" went missing but which holds public members.
bool isPublicJWK(const JWTJSONValue& value)
{
    if (!value.isObject())
        return false;
    if (const std::optional<JWTJSONValue> keys = value.member(u"keys"); keys && keys->isArray()) {
        for (const JWTJSONValue& key : keys->elements())
            if (isPublicJWK(key))
                return true;
    }
    if (const std::optional<QString> kty = value.stringMember(u"kty"))
        return *kty != u"oct";
    for (QStringView name : {u"n", u"e", u"x", u"y", u"crv", u"x5c"})
        if (value.hasMember(name))
            return true;
    return false;
}

// The text of every quoted literal in the text, joined in order, with their backslash escapes
// read: a JSON or shell string, an env line's value, a script's 'a' + 'b'. Empty without quotes.
QString quotedLiterals(QStringView text)
{
    QString joined;
    qsizetype i = 0;
    while (i < text.size()) {
        const QChar quote = text[i];
        if (quote != u'"' && quote != u'\'' && quote != u'`') {
            ++i;
            continue;
        }
        for (++i; i < text.size() && text[i] != quote; ++i) {
            if (text[i] != u'\\' || i + 1 == text.size()) {
                joined.append(text[i]);
                continue;
            }
            const QChar next = text[++i];
            switch (next.unicode()) {
            case u'n': joined.append(u'\n'); break;
            case u'r': joined.append(u'\r'); break;
            case u't': joined.append(u'\t'); break;
            case u'\n': break; // a line continued
            case u'u': {
                bool ok = false;
                const char16_t c = i + 4 < text.size() ? text.mid(i + 1, 4).toUShort(&ok, 16) : 0;
                if (ok) {
                    joined.append(QChar(c));
                    i += 4;
                } else {
                    joined.append(next);
                }
                break;
            }
            default: joined.append(next); break;
            }
        }
        ++i; // the closing quote
    }
    return joined;
}

// The text with its backslash escapes read, for an unquoted value written with "\n".
QString unescaped(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != u'\\' || i + 1 == text.size()) {
            out.append(text[i]);
            continue;
        }
        const QChar next = text[++i];
        out.append(next == u'n' ? QChar(u'\n') : next == u'r' ? QChar(u'\r') : next == u't' ? QChar(u'\t') : next);
    }
    return out;
}

// The value of an assignment line ("export KEY=value", "key: value", "const key = value;").
QStringView assignedValue(const QString& text)
{
    static const QRegularExpression assignment(
        QStringLiteral("\\A\\s*(?:(?:export|const|let|var)\\s+)?[A-Za-z_][A-Za-z0-9_.-]*\\s*[=:]\\s*"));
    const QRegularExpressionMatch match = assignment.match(text);
    if (!match.hasMatch())
        return {};
    QStringView value = QStringView(text).mid(match.capturedEnd()).trimmed();
    while (value.endsWith(u';') || value.endsWith(u','))
        value.chop(1);
    return value;
}

// One secret's look through its wrappings: each form once, within the budget.
class Scan {
public:
    HeldKey text(const QString& text, int depth);

private:
    HeldKey json(const JWTJSONValue& value, int depth);
    HeldKey bytes(const QByteArray& bytes, int depth);

    QSet<QString> m_seen;
    qsizetype m_budget = unwrapBudget;
};

HeldKey Scan::text(const QString& text, int depth)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || m_budget <= 0 || m_seen.contains(trimmed))
        return HeldKey::none;
    m_budget -= trimmed.size();
    m_seen.insert(trimmed);
    if (const std::optional<QString> label = pemFramingLabel(trimmed))
        return keyOfLabel(*label);
    if (const HeldKey framed = framedKey(trimmed); framed != HeldKey::none)
        return framed;
    if (holdsSSHLine(trimmed))
        return HeldKey::publicKey;
    const QChar first = trimmed.front();
    if (first == u'{' || first == u'[' || first == u'"') {
        if (const std::optional<JWTJSONValue> value = JWTJSONValue::parse(trimmed)) {
            if (const HeldKey held = json(*value, depth); held != HeldKey::none)
                return held;
        }
    }
    // The key's bytes written out: the Base64 of DER, of a PEM or of any wrapping, or hex.
    const std::optional<QByteArray> decoded = Encodings::base64URLDecode(trimmed);
    if (decoded && !decoded->isEmpty()) {
        if (const HeldKey held = bytes(*decoded, depth); held != HeldKey::none)
            return held;
    }
    if (const std::optional<QByteArray> hex = Encodings::hexDecode(trimmed); hex && isPublicKeyBytes(*hex))
        return HeldKey::publicKey;
    if (depth == 0)
        return HeldKey::none;
    for (const QString& inner : {quotedLiterals(trimmed), unescaped(trimmed), assignedValue(trimmed).toString()}) {
        if (inner == trimmed)
            continue;
        if (const HeldKey held = this->text(inner, depth - 1); held != HeldKey::none)
            return held;
    }
    return HeldKey::none;
}

HeldKey Scan::json(const JWTJSONValue& value, int depth)
{
    if (value.isString())
        return depth > 0 ? text(value.string(), depth - 1) : HeldKey::none;
    if (value.isObject() && isPublicJWK(value)) {
        const bool privateMembers = value.stringMember(u"kty") != u"oct" && value.hasMember(u"d");
        return privateMembers ? HeldKey::privateKey : HeldKey::publicKey;
    }
    for (const JWTJSONValue& child : value.isObject() ? value.memberValues() : value.elements())
        if (const HeldKey held = json(child, depth); held != HeldKey::none)
            return held;
    return HeldKey::none;
}

HeldKey Scan::bytes(const QByteArray& bytes, int depth)
{
    if (isPublicKeyBytes(bytes))
        return HeldKey::publicKey;
    if (depth == 0 || !QUtf8StringView(bytes).isValidUtf8())
        return HeldKey::none;
    return text(QString::fromUtf8(bytes), depth - 1);
}

} // namespace

HeldKey keyHeldBySecret(const QByteArray& secret)
{
    if (secret.isEmpty())
        return HeldKey::none;
    if (isPublicKeyBytes(secret))
        return HeldKey::publicKey;
    Scan scan;
    return scan.text(QString::fromUtf8(secret), unwrapDepth);
}

std::optional<QString> heldKeyRefusal(const QByteArray& secret, Algorithm algorithm)
{
    switch (keyHeldBySecret(secret)) {
    case HeldKey::none: break;
    case HeldKey::publicKey: return publicKeyAsSecretMessage(algorithm);
    case HeldKey::privateKey: return privateKeyMessage();
    }
    return std::nullopt;
}

} // namespace JWTVerifier
