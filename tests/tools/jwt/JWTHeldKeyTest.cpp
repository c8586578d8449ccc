// An HS secret that holds a public key, however it is wrapped, is refused; a secret that only
// mentions keys verifies. Keys are made here, written in a random form and then in a random
// stack of wrappings drawn from a table; ordinary secrets come from a generator of their own.
#include "JWTOutcomeText.h"
#include "support/QuorrixTestMain.h"
#include "tools/jwt/JWTVerifier.h"

#include <QFile>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QStringList>
#include <QUtf8StringView>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/x509.h>

#include <functional>
#include <memory>

using namespace JWTVerifier;

namespace {

using Random = QRandomGenerator;

// Returns a reference into the list itself rather than a copy, so the list must outlive the
// reference. forgedCase keeps such references into the static key and form tables.
template <typename T>
const T& pick(Random& random, const QList<T>& list)
{
    return list[qsizetype(random.bounded(quint32(list.size())))];
}

// Standard Base64 keeps its '=' padding, so one byte 0x01 gives "AQ==". b64u below uses the URL
// alphabet and drops the padding, giving "AQ".
QByteArray b64(const QByteArray& bytes) { return bytes.toBase64(); }
QByteArray b64u(const QByteArray& bytes)
{
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// Cuts the text into chunks of at most width characters and ends every chunk, the last one
// included, with a newline. For example, 130 characters at width 64 become lines of 64, 64 and 2
// characters. Empty text stays empty.
QByteArray lines(const QByteArray& text, int width)
{
    QByteArray out;
    for (qsizetype i = 0; i < text.size(); i += width)
        out += text.mid(i, width) + '\n';
    return out;
}

// Text here means valid UTF-8 in which the only control bytes are newline, carriage return and
// tab. An empty array counts as text. The answer decides whether given may pass bytes on as they
// are and whether a wrapper that needs text gets Base64 first.
bool isText(const QByteArray& bytes)
{
    if (!QUtf8StringView(bytes).isValidUtf8())
        return false;
    for (char c : bytes)
        if (quint8(c) < 0x20 && c != '\n' && c != '\r' && c != '\t')
            return false;
    return true;
}

// A public key made here, with what its written forms are built from.
struct TestKey {
    enum Type { rsa, ec, ed25519 } type;
    QString name;
    QByteArray spki, pkcs1, certificate;
    QByteArray n, e;        // rsa
    QByteArray point;       // ec: 0x04 ‖ X ‖ Y
    QByteArray raw;         // ed25519
    QByteArray crv, sshCurve;
    QByteArray sshType, sshBlob;
};

using PKey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

// Passing a null output pointer makes the i2d call allocate the encoding itself, which is copied
// and then released here. A negative length, which signals failure, is clamped so the result is an
// empty array.
template <typename I2D, typename T>
QByteArray der(I2D i2d, T* object)
{
    unsigned char* out = nullptr;
    const int length = i2d(object, &out);
    QByteArray bytes(reinterpret_cast<const char*>(out), qMax(length, 0));
    OPENSSL_free(out);
    return bytes;
}

// BN_bn2bin writes the big-endian magnitude in the fewest bytes, with no leading zero. That is why
// sshInteger may need to add one.
QByteArray bigNumParam(EVP_PKEY* key, const char* name)
{
    BIGNUM* number = nullptr;
    EVP_PKEY_get_bn_param(key, name, &number);
    QByteArray bytes(BN_num_bytes(number), Qt::Uninitialized);
    BN_bn2bin(number, reinterpret_cast<unsigned char*>(bytes.data()));
    BN_free(number);
    return bytes;
}

// Writes the SSH wire string: a 4-byte big-endian length, then the bytes. For example, "ssh-rsa"
// becomes 00 00 00 07 followed by its 7 bytes.
QByteArray sshString(const QByteArray& bytes)
{
    const quint32 n = quint32(bytes.size());
    const char length[4] = {char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
    return QByteArray(length, 4) + bytes;
}
// An SSH integer is signed, so a magnitude whose top bit is set gets a zero byte in front to read
// as positive. An n beginning with 0xC3 grows by one byte.
QByteArray sshInteger(const QByteArray& bytes)
{
    return sshString(quint8(bytes.at(0)) & 0x80 ? '\0' + bytes : bytes);
}

// Version value 2 selects an X.509 v3 certificate. The certificate is valid for one day from now,
// and its issuer is the same name as its subject. It is signed with the key it carries, so that
// key must hold its private part.
QByteArray selfSigned(EVP_PKEY* key, const EVP_MD* digest)
{
    X509* certificate = X509_new();
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), 63);
    X509_gmtime_adj(X509_getm_notBefore(certificate), 0);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 86400);
    X509_NAME* name = X509_get_subject_name(certificate);
    const auto* commonName = reinterpret_cast<const unsigned char*>("issuer.test");
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, commonName, -1, -1, 0);
    X509_set_issuer_name(certificate, name);
    X509_set_pubkey(certificate, key);
    X509_sign(certificate, key, digest);
    const QByteArray bytes = der(i2d_X509, certificate);
    X509_free(certificate);
    return bytes;
}

// Builds every byte form the form table needs from one key: spki always, then the type's own
// fields and its SSH blob in the order type, then the parts. The certificate is made only on
// request, because the keys rebuilt from JWKs are public only and cannot sign one.
TestKey describe(EVP_PKEY* key, TestKey::Type type, const QString& name, bool withCertificate)
{
    TestKey k{type, name, der(i2d_PUBKEY, key), {}, {}, {}, {}, {}, {}, {}, {}, {}, {}};
    switch (type) {
    case TestKey::rsa:
        k.pkcs1 = der(i2d_PublicKey, key);
        k.n = bigNumParam(key, OSSL_PKEY_PARAM_RSA_N);
        k.e = bigNumParam(key, OSSL_PKEY_PARAM_RSA_E);
        k.sshType = "ssh-rsa";
        k.sshBlob = sshString(k.sshType) + sshInteger(k.e) + sshInteger(k.n);
        break;
    case TestKey::ec: {
        // The largest curve used here is P-521, whose uncompressed point is 1 + 2 × 66 = 133
        // bytes, so this buffer holds every point.
        unsigned char point[200];
        size_t length = 0;
        EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, point, sizeof point, &length);
        k.point = QByteArray(reinterpret_cast<const char*>(point), qsizetype(length));
        // The bit size names the curve in both spellings. For 256 bits this gives "P-256",
        // "nistp256" and the SSH type "ecdsa-sha2-nistp256".
        const int bits = EVP_PKEY_get_bits(key);
        k.crv = "P-" + QByteArray::number(bits);
        k.sshCurve = "nistp" + QByteArray::number(bits);
        k.sshType = "ecdsa-sha2-" + k.sshCurve;
        k.sshBlob = sshString(k.sshType) + sshString(k.sshCurve) + sshString(k.point);
        break;
    }
    case TestKey::ed25519: {
        // An Ed25519 public key is always 32 raw bytes.
        unsigned char raw[32];
        size_t length = sizeof raw;
        EVP_PKEY_get_raw_public_key(key, raw, &length);
        k.raw = QByteArray(reinterpret_cast<const char*>(raw), 32);
        k.crv = "Ed25519";
        k.sshType = "ssh-ed25519";
        k.sshBlob = sshString(k.sshType) + sshString(k.raw);
        break;
    }
    }
    if (withCertificate)
        k.certificate = selfSigned(key, type == TestKey::ed25519 ? nullptr : EVP_sha256());
    return k;
}

// A public JWK of the published examples, made into a key.
PKey fromJWK(const QString& file)
{
    QFile f(qEnvironmentVariable("QUORRIX_SOURCE_DIR") + "/tests/tools/jwt/fixtures/jose-cookbook/jwk/" + file);
    if (!f.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(file));
    const JWTJSONValue jwk = *JWTJSONValue::parse(QString::fromUtf8(f.readAll()));
    const auto member = [&jwk](const char16_t* name) {
        return QByteArray::fromBase64(jwk.stringMember(name)->toLatin1(), QByteArray::Base64UrlEncoding);
    };
    const auto bn = [](const QByteArray& bytes) {
        return BN_bin2bn(reinterpret_cast<const unsigned char*>(bytes.constData()), int(bytes.size()), nullptr);
    };
    OSSL_PARAM_BLD* builder = OSSL_PARAM_BLD_new();
    BIGNUM* n = nullptr;
    BIGNUM* e = nullptr;
    const bool rsa = jwk.stringMember(u"kty") == u"RSA";
    QByteArray point;
    if (rsa) {
        n = bn(member(u"n"));
        e = bn(member(u"e"));
        OSSL_PARAM_BLD_push_BN(builder, OSSL_PKEY_PARAM_RSA_N, n);
        OSSL_PARAM_BLD_push_BN(builder, OSSL_PKEY_PARAM_RSA_E, e);
    } else {
        // Joins the coordinates into an uncompressed point: the prefix 0x04, then X, then Y.
        point = '\x04' + member(u"x") + member(u"y");
        OSSL_PARAM_BLD_push_utf8_string(builder, OSSL_PKEY_PARAM_GROUP_NAME, "P-521", 0);
        OSSL_PARAM_BLD_push_octet_string(builder, OSSL_PKEY_PARAM_PUB_KEY, point.constData(), size_t(point.size()));
    }
    // The builder reads n, e and the point bytes only here. That is why they are freed, or go out
    // of scope, only after this call.
    OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(builder);
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, rsa ? "RSA" : "EC", nullptr);
    EVP_PKEY* key = nullptr;
    EVP_PKEY_fromdata_init(ctx);
    EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_PUBLIC_KEY, params);
    EVP_PKEY_CTX_free(ctx);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(builder);
    BN_free(n);
    BN_free(e);
    return PKey(key, EVP_PKEY_free);
}

// Built once, on the first call. The list holds RSA 2048, P-256, P-384, P-521, Ed25519 and the two
// keys from JWK fixtures, seven in all as initTestCase checks. front() is the generated RSA key
// that namedSecrets_data uses.
const QList<TestKey>& testKeys()
{
    static const QList<TestKey> keys = [] {
        QList<TestKey> out;
        // Takes ownership of each generated key. The key is freed right after describe, since
        // describe keeps only byte arrays made from it.
        const auto made = [&out](EVP_PKEY* key, TestKey::Type type, const QString& name) {
            out.append(describe(key, type, name, true));
            EVP_PKEY_free(key);
        };
        made(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t(2048)), TestKey::rsa, "RSA 2048");
        for (const char* curve : {"P-256", "P-384", "P-521"})
            made(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", curve), TestKey::ec, QString::fromLatin1(curve));
        made(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), TestKey::ed25519, "Ed25519");
        out.append(describe(fromJWK("3_3.rsa_public_key.json").get(), TestKey::rsa, "RFC 7520 RSA", false));
        out.append(describe(fromJWK("3_1.ec_public_key.json").get(), TestKey::ec, "RFC 7520 P-521", false));
        return out;
    }();
    return keys;
}

// Wraps the Base64 of the DER in 64-character lines between matching BEGIN and END lines. Every
// line, the END line included, ends with a newline.
QByteArray pem(const char* label, const QByteArray& der)
{
    return "-----BEGIN " + QByteArray(label) + "-----\n" + lines(b64(der), 64) + "-----END " + QByteArray(label)
           + "-----\n";
}

using Member = std::pair<QByteArray, QByteArray>;
using Members = QList<Member>;

// A JWK's members in a syntax: JSON, YAML, a JavaScript object, a Python dict.
QByteArray jwkText(const Members& members, int syntax)
{
    QByteArrayList parts;
    for (const auto& [name, value] : members) {
        switch (syntax) {
        case 0: parts += '"' + name + "\": \"" + value + '"'; break;
        case 1: parts += name + ": " + value; break;
        case 2: parts += name + ": '" + value + '\''; break;
        default: parts += '\'' + name + "': '" + value + '\''; break;
        }
    }
    if (syntax == 1)
        return parts.join('\n') + '\n';
    return "{" + parts.join(", ") + "}";
}

// The forms a key is written in before any wrapping; an empty result means the form does not
// apply to this key.
struct Form {
    const char* name;
    std::function<QByteArray(const TestKey&, Random&)> write;
};

// The table has one entry per form. Each form that needs pkcs1, a certificate or a point returns
// an empty array when the key lacks it. spki is set for every key, so the first form always yields
// bytes and forgedCase's redraw loop ends.
const QList<Form>& forms()
{
    static const QList<Form> table = {
        {"DER public-key info", [](const TestKey& k, Random&) -> QByteArray { return k.spki; }},
        {"DER RSAPublicKey", [](const TestKey& k, Random&) -> QByteArray { return k.pkcs1; }},
        {"DER certificate", [](const TestKey& k, Random&) -> QByteArray { return k.certificate; }},
        {"PEM PUBLIC KEY", [](const TestKey& k, Random&) -> QByteArray { return pem("PUBLIC KEY", k.spki); }},
        {"PEM RSA PUBLIC KEY",
         [](const TestKey& k, Random&) -> QByteArray {
             return k.pkcs1.isEmpty() ? QByteArray() : pem("RSA PUBLIC KEY", k.pkcs1);
         }},
        {"PEM CERTIFICATE",
         [](const TestKey& k, Random&) -> QByteArray {
             return k.certificate.isEmpty() ? QByteArray() : pem("CERTIFICATE", k.certificate);
         }},
        {"JWK", [](const TestKey& k, Random& random) -> QByteArray {
             Members members;
             // The "kty" member is included only half the time, so keys without it are tried too.
             if (random.bounded(2))
                 members.append(Member("kty", k.type == TestKey::rsa ? "RSA" : k.type == TestKey::ec ? "EC" : "OKP"));
             if (k.type == TestKey::rsa) {
                 members.append(Member("n", b64u(k.n)));
                 members.append(Member("e", b64u(k.e)));
             } else if (k.type == TestKey::ec) {
                 // c is half of the point without its prefix byte. For P-256 the point has 65
                 // bytes, so c = 32, X is bytes 1 to 32 and Y is bytes 33 to 64.
                 const qsizetype c = k.point.size() / 2;
                 members.append(Member("crv", k.crv));
                 members.append(Member("x", b64u(k.point.mid(1, c))));
                 members.append(Member("y", b64u(k.point.mid(1 + c))));
             } else {
                 members.append(Member("crv", k.crv));
                 members.append(Member("x", b64u(k.raw)));
             }
             if (random.bounded(2))
                 members.append(Member("kid", "key-" + QByteArray::number(random.bounded(100))));
             // QRandomGenerator meets the uniform random bit generator requirements, so
             // std::shuffle can draw from the same seeded stream.
             std::shuffle(members.begin(), members.end(), random);
             const QByteArray text = jwkText(members, int(random.bounded(4)));
             // Only the brace syntaxes (0, 2 and 3) can sit inside a key set, because YAML text
             // starts with a name. For those, one time in four gives a "keys" array.
             if (random.bounded(4) == 0 && text.startsWith('{'))
                 return "{\"keys\": [" + text + "]}";
             return text;
         }},
        {"JWK x5c", [](const TestKey& k, Random&) -> QByteArray {
             // x5c holds the certificate in standard Base64, not Base64url.
             return k.certificate.isEmpty() ? QByteArray() : "{\"x5c\": [\"" + b64(k.certificate) + "\"]}";
         }},
        {"OpenSSH line",
         [](const TestKey& k, Random&) -> QByteArray { return k.sshType + ' ' + b64(k.sshBlob) + " dev@host\n"; }},
        {"SSH2 block", [](const TestKey& k, Random&) -> QByteArray {
             return "---- BEGIN SSH2 PUBLIC KEY ----\nComment: \"dev@host\"\n" + lines(b64(k.sshBlob), 70)
                    + "---- END SSH2 PUBLIC KEY ----\n";
         }},
        {"PuTTY public part", [](const TestKey& k, Random&) -> QByteArray {
             // Each chunk from lines ends with a newline, so counting newlines gives the line
             // count that Public-Lines announces.
             const QByteArray body = lines(b64(k.sshBlob), 64);
             return "PuTTY-User-Key-File-3: " + k.sshType + "\nEncryption: none\nComment: dev@host\nPublic-Lines: "
                    + QByteArray::number(body.count('\n')) + '\n' + body;
         }},
        {"EC point", [](const TestKey& k, Random& random) -> QByteArray {
             // Chooses one of three point forms: uncompressed with its 0x04 prefix, bare X‖Y, or
             // compressed. The compressed form is prefix 2 or 3, taken from the low bit of Y's
             // last byte, followed by X. For P-256 it is 33 bytes, with prefix 3 when Y is odd.
             if (k.point.isEmpty())
                 return QByteArray();
             const QByteArray xy = k.point.mid(1);
             const char parity = char(2 + (quint8(k.point.back()) & 1));
             return pick(random, QList<QByteArray>{k.point, xy, parity + xy.left(xy.size() / 2)});
         }},
    };
    return table;
}

// Escapes only the quote, the backslash, newline, carriage return and tab. Text that passes isText
// holds no other control bytes, so those inputs come out as a valid JSON string body.
QByteArray jsonEscaped(const QByteArray& text)
{
    QByteArray out;
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\' + QByteArray(1, c);
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\t')
            out += "\\t";
        else
            out += c;
    }
    return out;
}

// Every byte, or all but the unreserved characters.
QByteArray percentEncoded(const QByteArray& bytes, bool everyByte)
{
    // Without everyByte, toPercentEncoding leaves letters, digits and "-._~" as they are. With it,
    // every byte becomes %XX in upper case, so "A" becomes "%41".
    if (!everyByte)
        return bytes.toPercentEncoding();
    QByteArray out;
    for (char c : bytes)
        out += '%' + QByteArray(1, c).toHex().toUpper();
    return out;
}

// Wrappings: each takes bytes and gives the text that holds them. One that needs text is given
// Base64 of bytes that are not text.
struct Wrapper {
    const char* name;
    bool needsText;
    std::function<QByteArray(const QByteArray&, Random&)> wrap;
};

const QList<Wrapper>& wrappers()
{
    static const QList<Wrapper> table = {
        {"Base64", false, [](const QByteArray& b, Random&) -> QByteArray { return b64(b); }},
        {"Base64 in lines", false, [](const QByteArray& b, Random&) -> QByteArray { return lines(b64(b), 76); }},
        {"Base64url", false, [](const QByteArray& b, Random&) -> QByteArray { return b64u(b); }},
        {"hex", false, [](const QByteArray& b, Random& random) -> QByteArray {
             // Chooses one of four hex styles: lower case, upper case, colon-separated, or
             // space-separated in 48-character lines. Each byte takes three characters in that
             // last style, so a line holds 16 bytes.
             switch (random.bounded(4)) {
             case 0: return b.toHex();
             case 1: return b.toHex().toUpper();
             case 2: return b.toHex(':');
             default: return lines(b.toHex(' '), 48);
             }
         }},
        {"percent-encoded after a prefix", false, [](const QByteArray& b, Random& random) -> QByteArray {
             return "https://keys.example/callback?key=" + percentEncoded(b, random.bounded(2));
         }},
        {"HTML character references", true, [](const QByteArray& b, Random& random) -> QByteArray {
             QByteArray out;
             const bool all = random.bounded(2);
             for (char c : b) {
                 // Either every byte or only the five listed characters become references. Each
                 // reference is decimal or hex, chosen per byte, so '<' becomes "&#60;" or
                 // "&#x3c;".
                 if (all || c == '<' || c == '>' || c == '&' || c == '"' || c == '\n')
                     out += random.bounded(2) ? "&#" + QByteArray::number(quint8(c)) + ';'
                                              : "&#x" + QByteArray::number(quint8(c), 16) + ';';
                 else
                     out += c;
             }
             return out;
         }},
        {"JSON string", true,
         [](const QByteArray& b, Random&) -> QByteArray {
             return "{\"issuer\": \"demo\", \"publicKey\": \"" + jsonEscaped(b) + "\"}";
         }},
        {".env lines", true, [](const QByteArray& b, Random& random) -> QByteArray {
             // The value is quoted either with JSON escapes or with its raw newlines kept inside
             // the quotes. The half with raw newlines yields a multi-line .env value.
             const QByteArray value = random.bounded(2) ? '"' + jsonEscaped(b) + '"' : '"' + b + '"';
             return "APP_NAME=demo\n# signing\nexport JWT_PUBLIC_KEY=" + value + "\nPORT=8080\n";
         }},
        {"YAML lines", true, [](const QByteArray& b, Random& random) -> QByteArray {
             // Half the time the key becomes a literal block scalar, with each trimmed line
             // indented four spaces under "publicKey: |". Otherwise it is a double-quoted escaped
             // string.
             if (random.bounded(2))
                 return "auth:\n  issuer: demo\n  publicKey: |\n    " + b.trimmed().split('\n').join("\n    ")
                        + "\n  ttl: 300\n";
             return "auth:\n  issuer: demo\n  publicKey: \"" + jsonEscaped(b) + "\"\n  ttl: 300\n";
         }},
        {"TOML lines", true, [](const QByteArray& b, Random&) -> QByteArray {
             return "[auth]\nissuer = \"demo\"\npublic_key = \"\"\"\n" + b + "\"\"\"\nttl = 300\n";
         }},
        {"INI lines", true, [](const QByteArray& b, Random&) -> QByteArray {
             // Newlines become the two characters backslash and n, so the whole key sits on one
             // INI line.
             return "[auth]\nissuer=demo\npublic_key=" + QByteArray(b).replace("\n", "\\n") + "\nttl=300\n";
         }},
        {".properties lines", true, [](const QByteArray& b, Random&) -> QByteArray {
             // Each newline becomes an escaped "\n", then a backslash line continuation, then an
             // indented next line.
             return "auth.issuer=demo\nauth.publicKey=" + QByteArray(b).trimmed().replace("\n", "\\n\\\n    ")
                    + "\nauth.ttl=300\n";
         }},
        {"XML lines", true, [](const QByteArray& b, Random&) -> QByteArray {
             QByteArray escaped = b;
             // The ampersand is replaced first. Otherwise the "&" in the "&lt;" and "&gt;" made
             // here would be escaped a second time.
             escaped.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;");
             return "<config>\n  <issuer>demo</issuer>\n  <publicKey>" + escaped + "</publicKey>\n</config>\n";
         }},
        {"Kubernetes Secret manifest", false, [](const QByteArray& b, Random&) -> QByteArray {
             return "apiVersion: v1\nkind: Secret\nmetadata:\n  name: jwt-keys\ntype: Opaque\ndata:\n  public.pem: " + b64(b)
                    + "\n";
         }},
        {"data: URL", false, [](const QByteArray& b, Random& random) -> QByteArray {
             // Half the time the data URL holds Base64 bytes, and half the time it holds
             // percent-encoded text.
             if (random.bounded(2))
                 return "data:application/x-pem-file;base64," + b64(b);
             return "data:text/plain;charset=utf-8," + percentEncoded(b, false);
         }},
        {"dash look-alikes", true, [](const QByteArray& b, Random& random) -> QByteArray {
             // Every run of five hyphens becomes five copies of one of two three-byte UTF-8
             // sequences, chosen once per call.
             const QByteArray dash = random.bounded(2) ? "\xE2\x80\x93" : "\xE2\x80\x94";
             return QByteArray(b).replace("-----", dash.repeated(5));
         }},
        {"C byte array", false, [](const QByteArray& b, Random&) -> QByteArray {
             QByteArray out = "static const unsigned char publicKey[] = {";
             for (qsizetype i = 0; i < b.size(); ++i)
                 out += (i % 12 ? " " : "\n    ") + ("0x" + QByteArray(1, b[i]).toHex()) + ',';
             return out + "\n};\n";
         }},
        {"Python bytes literal", false, [](const QByteArray& b, Random& random) -> QByteArray {
             QByteArray out = "key = (b'";
             // With b.size() + 1 as the step, i % split is zero only at i = 0, which the test
             // below skips. The result is then a single literal; otherwise a new literal starts
             // every 48 bytes.
             const qsizetype split = random.bounded(2) ? 48 : b.size() + 1;
             for (qsizetype i = 0; i < b.size(); ++i) {
                 if (i && i % split == 0)
                     out += "'\n       b'";
                 const char c = b[i];
                 if (c == '\\' || c == '\'')
                     out += '\\' + QByteArray(1, c);
                 else if (c == '\n')
                     out += "\\n";
                 else if (quint8(c) >= 0x20 && quint8(c) < 0x7F)
                     out += c;
                 else
                     out += "\\x" + QByteArray(1, c).toHex();
             }
             return out + "')\n";
         }},
        {"Java byte array", false, [](const QByteArray& b, Random&) -> QByteArray {
             QByteArrayList numbers;
             for (char c : b)
                 numbers += QByteArray::number(int(qint8(c)));
             return "byte[] key = {" + numbers.join(", ") + "};";
         }},
        {"JavaScript concatenation", true, [](const QByteArray& b, Random&) -> QByteArray {
             QByteArrayList parts;
             // Each line of the trimmed text becomes a single-quoted string ending in "\n", and
             // the strings are joined with "+".
             for (const QByteArray& line : b.trimmed().split('\n'))
                 parts += '\'' + QByteArray(line).replace("\\", "\\\\").replace("'", "\\'") + "\\n'";
             return "const publicKey =\n  " + parts.join(" +\n  ") + ";\n";
         }},
        {"nested Base64", false, [](const QByteArray& b, Random& random) -> QByteArray {
             QByteArray out = b;
             // The input goes through two to six rounds of Base64.
             for (quint32 layers = 2 + random.bounded(5); layers > 0; --layers)
                 out = b64(out);
             return out;
         }},
    };
    return table;
}

struct Case {
    // These bytes are the HMAC key the token is signed with. keyText and base64 are what the
    // verifier is handed, and verification succeeds only if it reads them back to these same
    // bytes.
    QByteArray bytes; // what the forger signs with
    QString keyText;  // what the user pastes
    bool base64 = false;
    QString description;
};

// The text the bytes are given as: themselves (trimmed, as the tool reads a key) or, with the
// Base64 switch on, their Base64.
Case given(const QByteArray& bytes, Random& random, const QString& description)
{
    if (isText(bytes) && !QString::fromUtf8(bytes).trimmed().isEmpty() && random.bounded(3)) {
        const QString text = QString::fromUtf8(bytes).trimmed();
        return Case{text.toUtf8(), text, false, description};
    }
    return Case{bytes, QString::fromLatin1(b64(bytes)), true, description + " / Base64 on"};
}

// Draws count wrappers independently and appends " > name" to the description for each. A Base64
// step added for a text-needing wrapper is recorded as " > Base64". A count of zero returns the
// bytes unchanged.
QByteArray wrapped(QByteArray bytes, int count, Random& random, QString& description)
{
    for (int i = 0; i < count; ++i) {
        const Wrapper& wrapper = pick(random, wrappers());
        if (wrapper.needsText && !isText(bytes)) {
            bytes = b64(bytes);
            description += " > Base64";
        }
        bytes = wrapper.wrap(bytes, random);
        description += QStringLiteral(" > ") + QLatin1String(wrapper.name);
    }
    return bytes;
}

// Redraws the form until it applies to the chosen key, then applies zero to three wrappings. A
// description can read like "P-256: JWK > hex / Base64 on".
Case forgedCase(Random& random)
{
    const TestKey& key = pick(random, testKeys());
    QByteArray material;
    const Form* form = nullptr;
    while (material.isEmpty()) {
        form = &pick(random, forms());
        material = form->write(key, random);
    }
    QString description = key.name + QStringLiteral(": ") + QLatin1String(form->name);
    return given(wrapped(material, int(random.bounded(4)), random, description), random, description);
}

// The pool mixes plain words with tokens that appear in key text, such as BEGIN, MIIB, ssh-rsa and
// JWK member names.
QByteArray randomWord(Random& random)
{
    static const QByteArrayList words = {"correct", "horse", "battery", "staple", "public", "key", "BEGIN", "END",
                                         "secret", "PRIVATE", "certificate", "ssh-rsa", "n", "e", "x", "y", "crv",
                                         "kty", "RSA", "EC", "-----", "MY", "x5c", "AAAA", "MIIB", "token", "0x30"};
    return pick(random, words);
}

QByteArray randomBytes(Random& random, qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& c : bytes)
        c = char(random.bounded(256));
    return bytes;
}

// Secrets that mention keys, look like their wrappings or hold members with a key's names, but
// hold no key: random bytes are never of a point's size, and members are too short or no point.
QByteArray ordinaryMaterial(Random& random)
{
    // Shorter than any key part or point.
    const auto small = [&random] { return b64u(randomBytes(random, 1 + random.bounded(32))); };
    // Chooses one of nine kinds of ordinary secret, each equally likely.
    switch (random.bounded(9)) {
    case 0: {
        QByteArrayList words;
        // Joins two to nine words with one separator, chosen once per secret.
        for (quint32 i = 2 + random.bounded(8); i > 0; --i)
            words += randomWord(random);
        return words.join(pick(random, QByteArrayList{" ", "-", "_", "\n"}));
    }
    case 1: {
        QByteArray password;
        // Builds a password of 8 to 47 printable ASCII characters, from 0x21 to 0x7E, with no
        // spaces.
        for (quint32 i = 8 + random.bounded(40); i > 0; --i)
            password += char(0x21 + random.bounded(94));
        return password;
    }
    case 2:
        // Header lines, with at most a short body, that never hold key material.
        return pick(random, QByteArrayList{"-----BEGIN", "-----BEGIN MY SECRET-----", "-----BEGIN PUBLIC KEY-----",
                                           "-----END CERTIFICATE-----", "---- BEGIN SSH2 PUBLIC KEY ----",
                                           "-----BEGIN MY SECRET-----\nhello, world\n-----END MY SECRET-----"});
    case 3:
        return "{\"x\": " + QByteArray::number(random.bounded(9)) + ", \"y\": " + QByteArray::number(random.bounded(9))
               + "}";
    case 4:
        // Member names of RSA, EC and private keys, but every value except "AQAB" is 1 to 32
        // random bytes.
        return jwkText(Members{{"n", small()}, {"e", "AQAB"}, {"crv", "P-256"}, {"x", small()}, {"y", small()},
                               {"x5c", small()}, {"d", small()}},
                       int(random.bounded(4)));
    case 5:
        // Coordinates of the full size that are no point.
        return jwkText(
            Members{{"crv", "P-256"}, {"x", b64u(randomBytes(random, 32))}, {"y", b64u(randomBytes(random, 32))}},
            int(random.bounded(4)));
    case 6: {
        // Builds an SSH blob shaped like an RSA key, with a 3-byte exponent and a 16-byte modulus,
        // and a trailing comment.
        const QByteArray blob = sshString("ssh-rsa") + sshString("\x01\x00\x01") + sshString(randomBytes(random, 16));
        return "ssh-rsa " + b64(blob) + " not-a-key";
    }
    case 7: {
        // The size starts between 16 and 135, and each listed size is stepped past. For example,
        // 64 becomes 65, which is also listed, and then 66.
        qsizetype size = 16 + random.bounded(120);
        while (QList<qsizetype>{33, 49, 64, 65, 67, 96, 97, 132, 133}.contains(size))
            ++size;
        return randomBytes(random, size);
    }
    default:
        // Twenty-four random bytes give a 32-character Base64 value inside an .env line.
        return "JWT_SECRET=\"" + b64(randomBytes(random, 24)) + "\"\nJWT_ISSUER=demo\n";
    }
}

Case ordinaryCase(Random& random)
{
    QString description = QStringLiteral("ordinary");
    // Ordinary secrets get zero to two wrappings, where forged keys get up to three.
    const QByteArray bytes = wrapped(ordinaryMaterial(random), int(random.bounded(3)), random, description);
    return given(bytes, random, description);
}

// Builds the Base64url header and payload joined by a dot. The serial in the payload makes each
// case's token differ.
QByteArray signingInput(const char* alg, int serial)
{
    return b64u("{\"alg\":\"" + QByteArray(alg) + "\",\"typ\":\"JWT\"}") + '.'
           + b64u("{\"sub\":\"admin\",\"n\":" + QByteArray::number(serial) + "}");
}

Outcome verifySigned(const Case& c, int serial)
{
    static const QList<std::pair<const char*, QCryptographicHash::Algorithm>> algorithms = {
        {"HS256", QCryptographicHash::Sha256},
        {"HS384", QCryptographicHash::Sha384},
        {"HS512", QCryptographicHash::Sha512}};
    // The algorithm cycles with the serial: 0 gives HS256, 1 gives HS384 and 2 gives HS512.
    // publicKeySentence follows the same cycle.
    const auto& [alg, hash] = algorithms[serial % 3];
    const QByteArray input = signingInput(alg, serial);
    const QByteArray mac = QMessageAuthenticationCode::hash(input, c.bytes, hash);
    return verify(JWTToken::read(QString::fromLatin1(input + '.' + b64u(mac))), c.keyText, c.base64);
}

bool isJWKText(const QString& keyText, bool base64)
{
    // Only text given without the Base64 switch and starting with '{' is parsed. The YAML,
    // JavaScript and Python syntaxes therefore usually fail here, and only JSON objects holding
    // "kty" or "keys" count.
    const std::optional<JWTJSONValue> json =
        !base64 && keyText.startsWith(u'{') ? JWTJSONValue::parse(keyText) : std::nullopt;
    return json && json->isObject() && (json->hasMember(u"kty") || json->hasMember(u"keys"));
}

// The generators' seed: a fixed one, or QUORRIX_TEST_SEED to walk others.
quint32 seedOr(quint32 fixed)
{
    bool ok = false;
    // An unset or non-numeric variable makes toUInt fail, so the fixed seed is used.
    const quint32 given = qEnvironmentVariable("QUORRIX_TEST_SEED").toUInt(&ok);
    return ok ? given : fixed;
}

QString publicKeySentence(int serial)
{
    // 256 + 128 × (serial % 3) gives 256, 384 and 512 for serials 0, 1 and 2, matching the
    // algorithm verifySigned chose.
    return QStringLiteral("This is a public key or a certificate, but HS%1 is checked with the shared secret.")
        .arg(256 + 128 * (serial % 3));
}

} // namespace

class JWTHeldKeyTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(testKeys().size() == 7); }

    // Forged tokens signed with a public key in a random stack of wrappings never verify.
    void wrappedKeysNeverVerify()
    {
        // The seed is logged below, so a failing run can be repeated by setting QUORRIX_TEST_SEED
        // to it.
        const quint32 seed = seedOr(63004);
        constexpr int count = 720;
        Random random(seed);
        int verified = 0;
        QStringList failures;
        for (int i = 0; i < count; ++i) {
            const Case c = forgedCase(random);
            const Outcome outcome = verifySigned(c, i);
            // The verified count only feeds the log line. The test passes or fails on the failure
            // list alone.
            verified += outcome.kind == Outcome::Kind::verified;
            // A text that is itself a JWK or a set is read as one, and refused with the JWK's sentence.
            const bool refused = outcome == Outcome::badKey(publicKeySentence(i))
                                 || (isJWKText(c.keyText, c.base64) && outcome.kind == Outcome::Kind::badKey);
            if (!refused)
                failures += QStringLiteral("case %1 (%2): %3").arg(i).arg(c.description, outcome.text);
        }
        qInfo("seed %u: %d of %d forged tokens verified, %lld not refused as a public key", seed, verified, count,
              qlonglong(failures.size()));
        // Only the first twelve failures are printed, to keep the log short.
        for (const QString& failure : failures.mid(0, 12))
            qInfo().noquote() << failure;
        QCOMPARE(failures.size(), 0);
    }

    // Secrets that only mention keys or look wrapped verify tokens signed with them.
    void ordinarySecretsVerify()
    {
        const quint32 seed = seedOr(63005);
        constexpr int count = 360;
        Random random(seed);
        QStringList failures;
        for (int i = 0; i < count; ++i) {
            const Case c = ordinaryCase(random);
            const Outcome outcome = verifySigned(c, i);
            // Success means verifying with the exact byte count of the signing bytes. For example,
            // a 20-character password given as text must report "HMAC secret, 20 bytes".
            if (outcome != Outcome::verified(QStringLiteral("HMAC secret, %1 bytes").arg(c.bytes.size())))
                failures += QStringLiteral("case %1 (%2, %3): %4")
                                .arg(i)
                                .arg(c.description, c.keyText.left(80), outcome.text);
        }
        qInfo("seed %u: %lld of %d ordinary secrets refused", seed, qlonglong(failures.size()), count);
        for (const QString& failure : failures.mid(0, 12))
            qInfo().noquote() << failure;
        QCOMPARE(failures.size(), 0);
    }

    void namedSecrets_data()
    {
        QTest::addColumn<QString>("keyText");
        QTest::addColumn<bool>("refused");
        const TestKey& rsa = testKeys().front();
        const QByteArray rsaPEM = pem("PUBLIC KEY", rsa.spki);
        // This manifest omits the "type: Opaque" line that the Kubernetes wrapper writes.
        const auto manifest = [](const QByteArray& b) {
            return QString::fromLatin1("apiVersion: v1\nkind: Secret\nmetadata:\n  name: jwt-keys\ndata:\n  public.pem: "
                                       + b64(b) + "\n");
        };
        QTest::newRow("Kubernetes Secret manifest of the public key") << manifest(rsaPEM) << true;
        QTest::newRow("Kubernetes Secret manifest of a password") << manifest("hunter2-hunter2") << false;
        // namedSecrets passes these rows with the Base64 switch off, so each "Base64 of" row signs
        // with the Base64 text itself.
        for (const char* text : {"-----BEGIN MY SECRET-----", "-----BEGIN", "{\"x\":1,\"y\":2}"}) {
            QTest::addRow("%s", text) << QString::fromLatin1(text) << false;
            QTest::addRow("Base64 of %s", text) << QString::fromLatin1(b64(text)) << false;
        }
        // A megabyte text: a key in its middle is found, and without one it is a secret. The
        // search is bounded by the text's size, not timed here.
        Random random(63006);
        QByteArrayList words;
        // The words average a little over four bytes, plus one space each, so the text comes to
        // well over a megabyte.
        for (int i = 0; i < 300000; ++i)
            words += randomWord(random);
        const QByteArray text = words.join(' ');
        QTest::newRow("megabytes of words") << QString::fromLatin1(text) << false;
        // A newline is put before the PEM, and the PEM's own final newline separates it from the
        // second half.
        QTest::newRow("megabytes of words around a PEM")
            << QString::fromLatin1(text.left(text.size() / 2) + '\n' + rsaPEM + text.mid(text.size() / 2)) << true;
    }
    void namedSecrets()
    {
        QFETCH(QString, keyText);
        QFETCH(bool, refused);
        // The trimmed text is the HMAC key, while the untrimmed row text is what the verifier
        // reads. Serial 0 fixes HS256 and the sentence for 256.
        const QString text = keyText.trimmed();
        const Outcome outcome = verifySigned(Case{text.toUtf8(), keyText, false, QString()}, 0);
        if (refused)
            QCOMPARE(outcome, Outcome::badKey(publicKeySentence(0)));
        else
            QCOMPARE(outcome, Outcome::verified(QStringLiteral("HMAC secret, %1 bytes").arg(text.toUtf8().size())));
    }
};

QUORRIX_TEST_MAIN(JWTHeldKeyTest)
#include "JWTHeldKeyTest.moc"
