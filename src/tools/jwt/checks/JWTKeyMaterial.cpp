/*
 * Decides whether given bytes are key material, checking each shape through OpenSSL or
 * JWTVerifier. Shapes covered are RSA modulus/exponent pairs, EC points wrapped as public-key
 * infos, SSH public-key blobs, DER private keys, key infos, certificates and PKCS #1 keys, PEM
 * blocks and JWK members. within() scans every offset and hands candidates to derAt() and
 * isSSHBlob(). The parsing checks share one budget, m_checksLeft, which spend() draws from before
 * each one; once it is spent, every such check answers no.
 */
#include "tools/jwt/checks/JWTKeyMaterial.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <algorithm>
#include <array>
#include <memory>

using JWTVerifier::HeldKey;

namespace {

// Digit values of both Base64 alphabets at once; -1 for anything else.
constexpr std::array<qint8, 256> base64Values = [] {
    // Entries start at zero, so the fill to -1 is what marks non-digits.
    std::array<qint8, 256> values{};
    values.fill(-1);
    for (int i = 0; i < 26; ++i) {
        values[size_t('A' + i)] = qint8(i);
        values[size_t('a' + i)] = qint8(26 + i);
    }
    for (int i = 0; i < 10; ++i)
        values[size_t('0' + i)] = qint8(52 + i);
    // Both alphabets map to the same values, so "+" and "-" both give 62 and either spelling of a
    // run decodes alike.
    values['+'] = values['-'] = 62;
    values['/'] = values['_'] = 63;
    return values;
}();

struct DERElement {
    // Bytes taken by the tag and the length octets.
    qsizetype header = 0;
    qsizetype total = 0; // header and content
};

// The element at the start of the bytes when its length is definite and it fits.
std::optional<DERElement> derElement(QByteArrayView bytes)
{
    // The high-tag-number form (low five bits all set) is refused, because only one-byte tags are
    // read.
    if (bytes.size() < 2 || (quint8(bytes[0]) & 0x1F) == 0x1F)
        return std::nullopt;
    const quint8 first = quint8(bytes[1]);
    qsizetype length = first;
    qsizetype header = 2;
    // Long form: 0x80 plus a count of length bytes. Count 0 (indefinite) and counts above 3 are
    // refused. Example: 30 82 01 0A gives count 2, length 0x010A = 266, header 4, total 270.
    if (first >= 0x80) {
        const int count = first - 0x80;
        if (count < 1 || count > 3 || bytes.size() < 2 + count)
            return std::nullopt;
        length = 0;
        for (int i = 0; i < count; ++i)
            length = (length << 8) | quint8(bytes[2 + i]);
        header += count;
    }
    // The content must lie inside the given bytes, so callers may slice by total without further
    // checks.
    if (length > bytes.size() - header)
        return std::nullopt;
    return DERElement{header, header + length};
}

QByteArray derWrapped(quint8 tag, const QByteArray& content)
{
    return char(tag) + JWTVerifier::derLength(content.size()) + content;
}

// Only passed to rsaKey() to build a key from a candidate pair; the hash plays no part in the
// check.
const JWTVerifier::Algorithm rs256{JWTVerifier::Algorithm::Family::rs, JWTVerifier::Hash::sha256, false};

// The fields of an SSH public-key blob, each a string after its 32-bit length.
struct SSHReader {
    QByteArrayView bytes;
    qsizetype position = 0;

    // Reads a big-endian 32-bit length and then that many bytes, advancing position. Example: 00
    // 00 00 07 "ssh-rsa" yields 7 bytes and moves position by 11. A short or overlong field
    // returns nullopt and leaves position alone.
    std::optional<QByteArrayView> string()
    {
        if (bytes.size() - position < 4)
            return std::nullopt;
        const quint32 length = (quint32(quint8(bytes[position])) << 24) | (quint32(quint8(bytes[position + 1])) << 16)
                             | (quint32(quint8(bytes[position + 2])) << 8) | quint32(quint8(bytes[position + 3]));
        if (length > quint32(bytes.size() - position - 4))
            return std::nullopt;
        const QByteArrayView field = bytes.sliced(position + 4, qsizetype(length));
        position += 4 + qsizetype(length);
        return field;
    }
};

QByteArray bytesOf(const char* text) { return QByteArray(text); }

} // namespace

// Every OpenSSL-backed check calls this first, so the number of parses stays bounded whatever the
// input.
bool JWTKeyMaterial::spend()
{
    if (m_checksLeft <= 0)
        return false;
    --m_checksLeft;
    return true;
}

// A modulus of 512 bits or more and an exponent that the RSA key maker takes.
bool JWTKeyMaterial::isSoundRSA(QByteArrayView n, QByteArrayView e)
{
    // Leading zero bytes (INTEGER sign padding) are dropped before the 64-byte minimum is applied.
    while (!n.isEmpty() && n.front() == 0)
        n = n.sliced(1);
    // spend() comes last, so pairs refused on size alone cost nothing from the budget.
    if (n.size() < 64 || e.isEmpty() || e.size() > 64 || !spend())
        return false;
    // The pair is encoded as a PKCS #1 key, and producing a key is the whole test.
    return JWTVerifier::rsaKey(JWTVerifier::rsaPublicKeyDER(n.toByteArray(), e.toByteArray()), rs256, QString()).key
        .has_value();
}

bool JWTKeyMaterial::isBase64Digit(char c) { return base64Values[quint8(c)] >= 0; }

// Non-digits, "=" included, are ignored, and the first `skip` digits are dropped. Each digit adds
// 6 bits, and a byte is emitted whenever 8 are held. Example: "QUJD" gives 24 bits, three bytes.
// Leftover bits under 8 are discarded.
QByteArray JWTKeyMaterial::base64Digits(QByteArrayView run, int skip)
{
    QByteArray out;
    out.reserve(run.size() * 3 / 4 + 1);
    quint32 bits = 0;
    int count = 0;
    for (char c : run) {
        const qint8 value = base64Values[quint8(c)];
        if (value < 0)
            continue;
        if (skip > 0) {
            --skip;
            continue;
        }
        bits = (bits << 6) | quint32(value);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out.append(char((bits >> count) & 0xFF));
        }
    }
    return out;
}

bool JWTKeyMaterial::isECPoint(QByteArrayView bytes)
{
    static const QByteArray ecPublicKey = QByteArray::fromHex("2a8648ce3d0201");
    struct Curve {
        JWTVerifier::Hash hash;
        QByteArray oid;
    };
    static const std::array<Curve, 3> curves = {
        Curve{JWTVerifier::Hash::sha256, QByteArray::fromHex("2a8648ce3d030107")},
        Curve{JWTVerifier::Hash::sha384, QByteArray::fromHex("2b81040022")},
        Curve{JWTVerifier::Hash::sha512, QByteArray::fromHex("2b81040023")}};
    // For a curve with coordinate length c, the accepted forms are 1+2c bytes starting 4, 1+c
    // bytes starting 2 or 3, or a bare 2c bytes that get the 4 prefix.
    for (const Curve& curve : curves) {
        const qsizetype c = JWTVerifier::coordinateLength(curve.hash);
        QByteArray point;
        const quint8 first = bytes.isEmpty() ? 0 : quint8(bytes.front());
        if ((bytes.size() == 1 + 2 * c && first == 4) || (bytes.size() == 1 + c && (first == 2 || first == 3)))
            point = bytes.toByteArray();
        else if (bytes.size() == 2 * c)
            point = char(4) + bytes.toByteArray();
        else
            continue;
        // A spent budget ends the search even if a later curve would have matched.
        if (!spend())
            return false;
        // As a public-key info, so that OpenSSL reads compressed points too and checks the curve.
        const QByteArray algorithm = derWrapped(0x30, derWrapped(0x06, ecPublicKey) + derWrapped(0x06, curve.oid));
        const QByteArray spki = derWrapped(0x30, algorithm + derWrapped(0x03, char(0) + point));
        if (JWTVerifier::ecKey(JWTVerifier::ECKeyBytes{JWTVerifier::ECKeyBytes::Form::der, spki}, curve.hash, QString())
                .key)
            return true;
    }
    return false;
}

bool JWTKeyMaterial::isSSHBlob(QByteArrayView bytes)
{
    // The type string picks the layout. RSA fields come e before n. The EC curve name must repeat
    // the one in the type. Ed keys and DSA are checked only by field sizes.
    SSHReader reader{bytes};
    const std::optional<QByteArrayView> type = reader.string();
    if (!type)
        return false;
    const auto point = [this, &reader](const char* curveName) {
        const std::optional<QByteArrayView> curve = reader.string();
        const std::optional<QByteArrayView> q = curve && *curve == QByteArrayView(curveName) ? reader.string()
                                                                                             : std::nullopt;
        return q && isECPoint(*q);
    };
    const auto raw = [&reader](qsizetype size) {
        const std::optional<QByteArrayView> key = reader.string();
        return key && key->size() == size;
    };
    if (*type == "ssh-rsa") {
        const std::optional<QByteArrayView> e = reader.string();
        const std::optional<QByteArrayView> n = e ? reader.string() : std::nullopt;
        return n && isSoundRSA(*n, *e);
    }
    if (*type == "ssh-dss") {
        const std::optional<QByteArrayView> p = reader.string();
        // p must be at least 64 bytes, and q, g and y must follow as well-formed strings.
        return p && p->size() >= 64 && reader.string() && reader.string() && reader.string();
    }
    if (*type == "ssh-ed25519" || *type == "sk-ssh-ed25519@openssh.com")
        return raw(32);
    if (*type == "ssh-ed448")
        return raw(57);
    for (const char* curve : {"nistp256", "nistp384", "nistp521"}) {
        if (*type == "ecdsa-sha2-" + bytesOf(curve)
            || (*type == "sk-ecdsa-sha2-" + bytesOf(curve) + "@openssh.com"))
            return point(curve);
    }
    // A certificate: its type, then a nonce of its own.
    if (type->endsWith("-cert-v01@openssh.com")) {
        const std::optional<QByteArrayView> nonce = reader.string();
        // After the nonce, at least 32 bytes must remain for the certified key.
        return nonce && nonce->size() >= 16 && nonce->size() <= 64 && bytes.size() - reader.position >= 32;
    }
    return false;
}

HeldKey JWTKeyMaterial::derAt(QByteArrayView bytes)
{
    // A SEQUENCE of a size a key may have, read only as far as its first elements' tags.
    const std::optional<DERElement> outer = derElement(bytes);
    // A total of 32 to 65536 bytes. At most four inner elements are split off, and their tags and
    // contents are kept.
    if (!outer || outer->total < 32 || outer->total > 65536)
        return HeldKey::none;
    const QByteArrayView element = bytes.first(outer->total);
    std::array<quint8, 4> tags{};
    std::array<QByteArrayView, 4> contents;
    int count = 0;
    QByteArrayView rest = element.sliced(outer->header);
    for (; !rest.isEmpty() && count < 4; ++count) {
        const std::optional<DERElement> inner = derElement(rest);
        if (!inner)
            break;
        tags[size_t(count)] = quint8(rest[0]);
        contents[size_t(count)] = rest.sliced(inner->header, inner->total - inner->header);
        rest = rest.sliced(inner->total);
    }
    const auto shape = [&](std::initializer_list<quint8> expected) {
        // The count and tags must match exactly, with nothing left after the fourth element. The
        // private-key test does not use this, so it tolerates further elements.
        return rest.isEmpty() && size_t(count) == expected.size()
               && std::equal(expected.begin(), expected.end(), tags.begin());
    };
    const auto reads = [&element](auto read) {
        // Only the outer element is handed to OpenSSL, so bytes after it never affect the parse.
        const unsigned char* p = reinterpret_cast<const unsigned char*>(element.data());
        return read(&p, long(element.size()));
    };
    // Parse failures leave nothing on the thread's error queue.
    ERR_set_mark();
    HeldKey held = HeldKey::none;
    // A private key starts with its version, 0 or 1 (PKCS #8, PKCS #1, SEC 1).
    if (count >= 3 && tags[0] == 0x02 && contents[0].size() == 1 && quint8(contents[0][0]) <= 1
        && (tags[1] == 0x30 || tags[1] == 0x02 || tags[1] == 0x04) && spend()
        && std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>(
            reads([](const unsigned char** p, long n) { return d2i_AutoPrivateKey(nullptr, p, n); }), EVP_PKEY_free))
        held = HeldKey::privateKey;
    // A key info: an algorithm identifier and the key's bits.
    else if (shape({0x30, 0x03}) && contents[0].startsWith(char(0x06)) && spend()
             && std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>(
                 reads([](const unsigned char** p, long n) { return d2i_PUBKEY(nullptr, p, n); }), EVP_PKEY_free))
        held = HeldKey::publicKey;
    // A certificate: what is signed, the signature's algorithm, the signature.
    else if (shape({0x30, 0x30, 0x03}) && spend()
             && std::unique_ptr<X509, decltype(&X509_free)>(
                 reads([](const unsigned char** p, long n) { return d2i_X509(nullptr, p, n); }), X509_free))
        held = HeldKey::publicKey;
    // A PKCS #1 RSAPublicKey: exactly two INTEGERs.
    else if (shape({0x02, 0x02}) && isSoundRSA(contents[0], contents[1]))
        held = HeldKey::publicKey;
    // Pairs with ERR_set_mark above, so nothing between them may return early.
    ERR_pop_to_mark();
    return held;
}

HeldKey JWTKeyMaterial::within(QByteArrayView bytes)
{
    // Fifteen bytes, so the magic must be followed by its NUL. With 64 bytes from there, it counts
    // as a private key without parsing.
    static const QByteArray openSSHPrivate("openssh-key-v1", 15); // with its NUL
    const qsizetype magic = bytes.indexOf(openSSHPrivate);
    if (magic >= 0 && bytes.size() - magic >= 64)
        return HeldKey::privateKey;
    const qsizetype n = bytes.size();
    const auto* b = reinterpret_cast<const quint8*>(bytes.data());
    // Each offset is tried in turn. 0x30 may begin a DER SEQUENCE. A length of 7 to 40 followed by
    // 's' or 'e' may begin an SSH type name such as "ssh-rsa" or "ecdsa-…". The first hit is
    // returned.
    for (qsizetype i = 0; i + fewestKeyBytes <= n; ++i) {
        if (b[i] == 0x30) {
            if (const HeldKey held = derAt(bytes.sliced(i)); held != HeldKey::none)
                return held;
        } else if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 0 && b[i + 3] >= 7 && b[i + 3] <= 40
                   && (b[i + 4] == 's' || b[i + 4] == 'e')) {
            if (isSSHBlob(bytes.sliced(i)))
                return HeldKey::publicKey;
        }
    }
    return HeldKey::none;
}

HeldKey JWTKeyMaterial::pemBlock(QByteArrayView label, QByteArrayView body)
{
    if (body.isEmpty())
        return HeldKey::none;
    // Any label containing PRIVATE, in any case, counts as a private key without decoding the
    // body.
    if (QByteArrayView(label.toByteArray().toUpper()).contains("PRIVATE"))
        return HeldKey::privateKey;
    const std::optional<DERElement> element = derElement(body);
    // Otherwise the body must be exactly one DER element, with nothing after it.
    return element && element->total == body.size() ? HeldKey::publicKey : HeldKey::none;
}

HeldKey JWTKeyMaterial::jwk(const JWKMembers& members)
{
    // Each member may hold several values, and every combination is tried. Once found is set, the
    // || skips further checks, so no more budget is spent.
    const auto decoded = [](const QList<QByteArray>& values) {
        QList<QByteArray> out;
        for (const QByteArray& value : values)
            out.append(base64Digits(value));
        return out;
    };
    bool found = false;
    if (!members.n.isEmpty() && !members.e.isEmpty()) {
        const QList<QByteArray> es = decoded(members.e);
        for (const QByteArray& n : decoded(members.n))
            for (const QByteArray& e : es)
                found = found || isSoundRSA(n, e);
    }
    const QList<QByteArray> xs = decoded(members.x);
    if (!found && !members.y.isEmpty()) {
        const QList<QByteArray> ys = decoded(members.y);
        for (const QByteArray& x : xs)
            for (const QByteArray& y : ys)
                found = found || (x.size() == y.size() && isECPoint(char(4) + x + y));
    }
    // An OKP key: the curve's name and an x of its size (any bytes of that size are a key).
    for (const QByteArray& crv : members.crv) {
        // Example: crv "Ed448" needs a 57-byte x. An unknown crv gives 0, which never matches.
        const qsizetype size = crv == "Ed25519" || crv == "X25519" ? 32 : crv == "Ed448" ? 57 : crv == "X448" ? 56 : 0;
        for (const QByteArray& x : xs)
            found = found || (size > 0 && x.size() == size);
    }
    if (!found)
        return HeldKey::none;
    // Whether members.d is set decides private over public; its value is not examined.
    return members.d ? HeldKey::privateKey : HeldKey::publicKey;
}
