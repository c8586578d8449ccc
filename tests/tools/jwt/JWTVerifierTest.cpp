#include "JWTOutcomeText.h"
#include "support/QuorrixTestMain.h"
#include "kit/ProgramLibrary.h"
#include "tools/jwt/JWTVerifier.h"
#include "tools/jwt/JWTVerifierLibrary.h"

#include <QFile>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

using namespace JWTVerifier;
using Kind = Outcome::Kind;

namespace {

QString fixturePath(const QString& name)
{
    return qEnvironmentVariable("QUORRIX_SOURCE_DIR") + QStringLiteral("/tests/tools/jwt/fixtures/") + name;
}

QString fixture(const QString& name)
{
    QFile file(fixturePath(name));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return QString::fromUtf8(file.readAll());
}

QString b64u(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}
QByteArray unb64u(QStringView text)
{
    return QByteArray::fromBase64(text.toLatin1(), QByteArray::Base64UrlEncoding);
}

QString jws(const QByteArray& header, const QByteArray& payload, const QByteArray& signature)
{
    return b64u(header) + u'.' + b64u(payload) + u'.' + b64u(signature);
}

struct FixtureToken {
    QString name, alg, key, token;
    std::optional<QString> kid;
};

const QList<FixtureToken>& fixtureTokens()
{
    static const QList<FixtureToken> tokens = [] {
        QList<FixtureToken> out;
        const std::optional<JWTJSONValue> list = JWTJSONValue::parse(fixture("tokens.json"));
        for (const JWTJSONValue& row : list->elements())
            out.append(FixtureToken{*row.stringMember(u"name"), *row.stringMember(u"alg"), *row.stringMember(u"key"),
                                    *row.stringMember(u"token"), row.stringMember(u"kid")});
        return out;
    }();
    return tokens;
}

const QString testSecret = QStringLiteral("quorrix-test-secret");

// The JSON text of one member of a JSON file, minus the private members of a key.
QString publicJWK(const JWTJSONValue& key)
{
    QStringList members;
    for (const char* name : {"kty", "kid", "crv", "n", "e", "x", "y", "k"}) {
        if (const std::optional<QString> value = key.stringMember(QString::fromLatin1(name)))
            members.append(QStringLiteral("\"%1\":\"%2\"").arg(QLatin1String(name), *value));
    }
    return u'{' + members.join(u',') + u'}';
}

QString withPiece(const QString& token, int index, const QString& piece)
{
    QStringList pieces = token.split(u'.');
    pieces[index] = piece;
    return pieces.join(u'.');
}

// Signs with a private key fixture: for tokens that the fixtures do not hold.
QByteArray signWithOpenSSL(const QString& keyFile, const QByteArray& input, const char* digest, int pssSalt = 0)
{
    const QByteArray pem = fixture(keyFile).toUtf8();
    BIO* bio = BIO_new_mem_buf(pem.constData(), int(pem.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_PKEY_CTX* pctx = nullptr;
    EVP_DigestSignInit_ex(ctx, &pctx, digest, nullptr, nullptr, key, nullptr);
    if (pssSalt) {
        EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PSS_PADDING);
        EVP_PKEY_CTX_set_rsa_pss_saltlen(pctx, pssSalt);
    }
    size_t length = 0;
    EVP_DigestSign(ctx, nullptr, &length, reinterpret_cast<const unsigned char*>(input.constData()), size_t(input.size()));
    QByteArray signature(qsizetype(length), Qt::Uninitialized);
    EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(signature.data()), &length,
                   reinterpret_cast<const unsigned char*>(input.constData()), size_t(input.size()));
    signature.resize(qsizetype(length));
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(key);
    return signature;
}

Algorithm alg(const char* name) { return *Algorithm::fromName(QString::fromLatin1(name)); }

// Every way the fixtures offer a public key of one name, with the description's suffix.
QList<std::pair<QString, QString>> keyForms(const QString& key)
{
    QList<std::pair<QString, QString>> forms;
    if (key == u"secret")
        return forms;
    forms.append({fixture(key + ".pub.pem"), QString()});
    forms.append({fixture(key + ".jwk.json"), QStringLiteral(", from a JWK")});
    if (QFile::exists(fixturePath(key + ".rsapub.pem")))
        forms.append({fixture(key + ".rsapub.pem"), QString()});
    for (const char* version : {".v1.crt", ".v3.crt"})
        if (QFile::exists(fixturePath(key + QLatin1String(version))))
            forms.append({fixture(key + QLatin1String(version)), QStringLiteral(", from a certificate")});
    return forms;
}

QString describedKey(const QString& alg, const QString& key)
{
    if (key == u"rsa2048")
        return QStringLiteral("RSA public key, 2048 bits");
    if (key == u"rsa4096")
        return QStringLiteral("RSA public key, 4096 bits");
    if (key == u"ec256")
        return QStringLiteral("P-256 public key");
    if (key == u"ec384")
        return QStringLiteral("P-384 public key");
    if (key == u"ec521")
        return QStringLiteral("P-521 public key");
    if (key == u"ed25519")
        return QStringLiteral("Ed25519 public key");
    Q_UNUSED(alg);
    return QString();
}

// A key of the same kind that did not sign.
QString otherKey(const QString& key)
{
    if (key == u"rsa2048")
        return fixture("rsa4096.pub.pem");
    if (key == u"rsa4096")
        return fixture("rsa2048.jwk.json");
    if (key == u"ec256")
        return R"({"kty":"EC","crv":"P-256","x":"f83OJ3D2xF1Bg8vub9tLe1gHMzV76e8Tus9uPHvRVEU","y":"x_FEzRu9m36HLN_tue659LNpXW6pCyStikYjKIWI5a0"})";
    if (key == u"ed25519")
        return R"({"kty":"OKP","crv":"Ed25519","x":"11qYAYKxCrfVS_7TyWQHOg7hcvPapiMlrwIaaPcHURo"})";
    if (key == u"secret")
        return QStringLiteral("quorrix-test-secreT");
    return QString();
}

} // namespace

class JWTVerifierTest : public QObject {
    Q_OBJECT
private slots:
    void rfc7515Examples_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("description");
        const std::optional<JWTJSONValue> list = JWTJSONValue::parse(fixture("rfc7515-appendix-a.json"));
        const QStringList descriptions = {"HMAC secret, 64 bytes, from a JWK", "RSA public key, 2048 bits, from a JWK",
                                          "P-256 public key, from a JWK", "P-521 public key, from a JWK"};
        int i = 0;
        for (const JWTJSONValue& row : list->elements())
            QTest::newRow(qPrintable(*row.stringMember(u"name")))
                << *row.stringMember(u"token") << publicJWK(*row.member(u"key")) << descriptions[i++];
    }
    void rfc7515Examples()
    {
        QFETCH(QString, token);
        QFETCH(QString, key);
        QFETCH(QString, description);
        QCOMPARE(verify(JWTToken::read(token), key, false), Outcome::verified(description));
        // One character of the payload changed.
        QStringList pieces = token.split(u'.');
        pieces[1][5] = pieces[1][5] == u'A' ? u'B' : u'A';
        QCOMPARE(verify(JWTToken::read(pieces.join(u'.')), key, false), Outcome::mismatch(description));
    }

    void joseCookbook_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("description");
        QTest::newRow("RFC 7520 4.1 RSA v1.5") << "jws/4_1.rsa_v15_signature.json"
                                               << "RSA public key, 2048 bits, from a JWK";
        QTest::newRow("RFC 7520 4.2 RSA-PSS") << "jws/4_2.rsa-pss_signature.json"
                                              << "RSA public key, 2048 bits, from a JWK";
        QTest::newRow("RFC 7520 4.3 ECDSA") << "jws/4_3.ecdsa_signature.json" << "P-521 public key, from a JWK";
        QTest::newRow("RFC 7520 4.4 HMAC") << "jws/4_4.hmac-sha2_integrity_protection.json"
                                           << "HMAC secret, 32 bytes, from a JWK";
        QTest::newRow("RFC 8037 A.4 Ed25519") << "curve25519/jws.json" << "Ed25519 public key, from a JWK";
    }
    void joseCookbook()
    {
        QFETCH(QString, file);
        QFETCH(QString, description);
        const JWTJSONValue example = *JWTJSONValue::parse(fixture("jose-cookbook/" + file));
        const QString token = *example.member(u"output")->stringMember(u"compact");
        const JWTJSONValue key = *example.member(u"input")->member(u"key");
        const QString jwk = publicJWK(key);
        QCOMPARE(verify(JWTToken::read(token), jwk, false), Outcome::verified(description));
        // In a set, found by the token's kid when it names one.
        const std::optional<QString> kid = JWTJSONValue::parse(QString::fromUtf8(unb64u(token.section(u'.', 0, 0))))
                                               ->stringMember(u"kid");
        const QString set = "{\"keys\":[{\"kty\":\"oct\",\"kid\":\"other\",\"k\":\"AAAA\"}," + jwk + "]}";
        const QString setDescription = description.left(description.size() - QStringLiteral(", from a JWK").size())
                                       + (kid ? ", from a JWK set, kid " + *kid : QStringLiteral(", from a JWK set"));
        if (!description.startsWith(u"HMAC") || kid)
            QCOMPARE(verify(JWTToken::read(token), set, false), Outcome::verified(setDescription));
        // The private key as published is refused: only the public half is needed.
        const QString privateJWK = QString::fromUtf8(fixture("jose-cookbook/" + file).toUtf8());
        if (!description.startsWith(u"HMAC")) {
            const qsizetype start = privateJWK.indexOf(u"\"key\"");
            const qsizetype open = privateJWK.indexOf(u'{', start);
            const qsizetype close = privateJWK.indexOf(u'}', open);
            QCOMPARE(verify(JWTToken::read(token), privateJWK.mid(open, close - open + 1), false),
                     Outcome::badKey(privateKeyMessage()));
        }
    }

    void detachedContentDoesNotMatch()
    {
        const JWTJSONValue example =
            *JWTJSONValue::parse(fixture("jose-cookbook/jws/4_5.signature_with_detached_content.json"));
        const QString token = *example.member(u"output")->stringMember(u"compact");
        const QString jwk = publicJWK(*example.member(u"input")->member(u"key"));
        QCOMPARE(verify(JWTToken::read(token), jwk, false).kind, Kind::mismatch);
    }

    // Every fixture token against every form of its key, and against what must fail.
    void fixtureTokensVerify_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("base64");
        QTest::addColumn<QString>("description");
        for (const FixtureToken& t : fixtureTokens()) {
            if (t.key == u"secret") {
                QTest::newRow(qPrintable(t.name + " as text")) << t.token << testSecret << false
                                                               << "HMAC secret, 19 bytes";
                QTest::newRow(qPrintable(t.name + " as Base64"))
                    << t.token << QString::fromLatin1(testSecret.toUtf8().toBase64()) << true << "HMAC secret, 19 bytes";
                QTest::newRow(qPrintable(t.name + " as URL-safe Base64 with blanks"))
                    << t.token << "  " + b64u(testSecret.toUtf8()).insert(8, u'\n') + "\n" << true
                    << "HMAC secret, 19 bytes";
                QTest::newRow(qPrintable(t.name + " as oct JWK"))
                    << t.token << "{\"kty\":\"oct\",\"k\":\"" + b64u(testSecret.toUtf8()) + "\"}" << false
                    << "HMAC secret, 19 bytes, from a JWK";
                continue;
            }
            for (const auto& [text, suffix] : keyForms(t.key))
                QTest::newRow(qPrintable(t.name + " " + text.left(27).simplified() + suffix))
                    << t.token << text << false << describedKey(t.alg, t.key) + suffix;
        }
    }
    void fixtureTokensVerify()
    {
        QFETCH(QString, token);
        QFETCH(QString, key);
        QFETCH(bool, base64);
        QFETCH(QString, description);
        QCOMPARE(verify(JWTToken::read(token), key, base64), Outcome::verified(description));
        const QStringList pieces = token.split(u'.');
        const QByteArray signature = unb64u(pieces[2]);
        // A changed header (same algorithm), payload or signature byte fails.
        QByteArray header = unb64u(pieces[0]);
        header.replace("\"JWT\"", "\"JWS\"");
        QCOMPARE(verify(JWTToken::read(withPiece(token, 0, b64u(header))), key, base64),
                 Outcome::mismatch(description));
        QString payload = pieces[1];
        payload[10] = payload[10] == u'x' ? u'y' : u'x';
        QCOMPARE(verify(JWTToken::read(withPiece(token, 1, payload)), key, base64), Outcome::mismatch(description));
        for (qsizetype at : {qsizetype(0), signature.size() / 2, signature.size() - 1}) {
            QByteArray changed = signature;
            changed[at] = char(changed[at] ^ 0x01);
            QCOMPARE(verify(JWTToken::read(withPiece(token, 2, b64u(changed))), key, base64),
                     Outcome::mismatch(description));
        }
        // Empty, truncated and lengthened signatures fail.
        QCOMPARE(verify(JWTToken::read(withPiece(token, 2, QString())), key, base64), Outcome::mismatch(description));
        QCOMPARE(verify(JWTToken::read(withPiece(token, 2, b64u(signature.chopped(1)))), key, base64),
                 Outcome::mismatch(description));
        QCOMPARE(verify(JWTToken::read(withPiece(token, 2, b64u(signature + '\0'))), key, base64),
                 Outcome::mismatch(description));
        QCOMPARE(verify(JWTToken::read(withPiece(token, 2, b64u(QByteArray(1, '\0') + signature))), key, base64),
                 Outcome::mismatch(description));
        // The same token wrapped the way it is often pasted.
        QCOMPARE(verify(JWTToken::read("\"Authorization: Bearer " + token + "\"\n"), key, base64),
                 Outcome::verified(description));
    }

    void wrongKeys_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("key");
        QTest::addColumn<Outcome>("expected");
        const QString rsaNeeds = QStringLiteral("Not an RSA public key, which %1 needs.");
        const QString edNeeds = QStringLiteral("Not an Ed25519 public key, which %1 needs.");
        const QString hsPEM = QStringLiteral(
            "This is a public key or a certificate, but %1 is checked with the shared secret.");
        for (const FixtureToken& t : fixtureTokens()) {
            if (t.kid)
                continue;
            const QString other = otherKey(t.key);
            if (!other.isEmpty() && !t.alg.startsWith(u"HS"))
                QTest::newRow(qPrintable(t.name + ": another key")) << t.token << other
                                                                    << Outcome::mismatch(QString());
            if (t.alg.startsWith(u"HS")) {
                QTest::newRow(qPrintable(t.name + ": another secret"))
                    << t.token << other << Outcome::mismatch("HMAC secret, 19 bytes");
                for (const char* file : {"rsa2048.pub.pem", "rsa2048.rsapub.pem", "ec256.pub.pem", "ed25519.pub.pem",
                                         "rsa2048.v3.crt", "ec256.v1.crt", "ed25519.v3.crt"}) {
                    const QString pem = fixture(QString::fromLatin1(file));
                    QTest::newRow(qPrintable(t.name + ": " + file)) << t.token << pem << Outcome::badKey(hsPEM.arg(t.alg));
                    QTest::newRow(qPrintable(t.name + ": " + file + " after a label line"))
                        << t.token << "my key:\n" + pem << Outcome::badKey(hsPEM.arg(t.alg));
                    QTest::newRow(qPrintable(t.name + ": " + file + " after a byte-order mark"))
                        << t.token << QChar(0xFEFF) + pem << Outcome::badKey(hsPEM.arg(t.alg));
                }
                QTest::newRow(qPrintable(t.name + ": private key after a label"))
                    << t.token << "key\r\n" + fixture("rsa2048.key.pem") << Outcome::badKey(privateKeyMessage());
                QTest::newRow(qPrintable(t.name + ": RSA JWK"))
                    << t.token << fixture("rsa2048.jwk.json")
                    << Outcome::badKey(t.alg + " needs an oct JWK, with the secret in k. This one is RSA.");
                continue;
            }
            if (t.alg.startsWith(u"RS") || t.alg.startsWith(u"PS")) {
                for (const char* file : {"ec256.pub.pem", "ec256.jwk.json", "ec256.v3.crt", "ed25519.pub.pem",
                                         "ed25519.v1.crt", "ed25519.jwk.json"})
                    QTest::newRow(qPrintable(t.name + ": " + file))
                        << t.token << fixture(QString::fromLatin1(file)) << Outcome::badKey(rsaNeeds.arg(t.alg));
            }
            if (t.alg.startsWith(u"ES")) {
                const Hash hash = Algorithm::fromName(t.alg)->hash;
                QStringList wrong = {"rsa2048.pub.pem", "rsa2048.rsapub.pem", "rsa2048.jwk.json", "rsa2048.v3.crt",
                                     "ed25519.pub.pem", "ed25519.jwk.json"};
                for (const char* curve : {"ec256", "ec384", "ec521"})
                    if (QLatin1String(curve) != t.key)
                        wrong << QLatin1String(curve) + ".pub.pem" << QLatin1String(curve) + ".jwk.json";
                if (t.key != u"ec256")
                    wrong << "ec256.v1.crt" << "ec256.v3.crt";
                for (const QString& file : wrong)
                    QTest::newRow(qPrintable(t.name + ": " + file))
                        << t.token << fixture(file) << Outcome::badKey(notCurveMessage(hash));
            }
            if (t.alg == u"EdDSA") {
                for (const char* file : {"rsa2048.pub.pem", "rsa2048.v3.crt", "ec256.pub.pem", "ec256.v1.crt",
                                         "ec256.jwk.json", "rsa2048.jwk.json"})
                    QTest::newRow(qPrintable(t.name + ": " + file))
                        << t.token << fixture(QString::fromLatin1(file)) << Outcome::badKey(edNeeds.arg("EdDSA"));
                QTest::newRow("EdDSA: RSA PUBLIC KEY") << t.token << fixture("rsa2048.rsapub.pem")
                                                       << Outcome::badKey(edNeeds.arg("EdDSA"));
                QTest::newRow("EdDSA: Ed448 PEM") << t.token << fixture("ed448.pub.pem") << Outcome::badKey(ed448Message());
            }
            if (!t.alg.startsWith(u"HS")) {
                QTest::newRow(qPrintable(t.name + ": a shared secret"))
                    << t.token << testSecret
                    << Outcome::badKey(t.alg + " is checked with a public key: a PEM, a certificate, a JWK or a JWK set.");
                const QString privateFile = t.key + ".key.pem";
                QTest::newRow(qPrintable(t.name + ": its private key"))
                    << t.token << fixture(privateFile) << Outcome::badKey(privateKeyMessage());
            }
        }
    }
    void wrongKeys()
    {
        QFETCH(QString, token);
        QFETCH(QString, key);
        QFETCH(Outcome, expected);
        const Outcome outcome = verify(JWTToken::read(token), key, false);
        if (expected.kind == Kind::mismatch && expected.text.isEmpty())
            QCOMPARE(outcome.kind, Kind::mismatch);
        else
            QCOMPARE(outcome, expected);
        // The Base64 switch never turns a refusal into a match.
        QVERIFY(verify(JWTToken::read(token), key, true).kind != Kind::verified);
    }

    void unsignedTokens_data()
    {
        QTest::addColumn<QString>("alg");
        for (const char* spelling : {"none", "NONE", "None", "nOnE"})
            QTest::newRow(spelling) << QString::fromLatin1(spelling);
    }
    void unsignedTokens()
    {
        QFETCH(QString, alg);
        const QString token = jws("{\"alg\":\"" + alg.toUtf8() + "\"}", R"({"sub":"x"})", QByteArray());
        QCOMPARE(verify(JWTToken::read(token), QString(), false), Outcome::unsignedToken());
        QCOMPARE(verify(JWTToken::read(token), testSecret, false), Outcome::unsignedToken());
        QCOMPARE(verify(JWTToken::read(token), fixture("rsa2048.pub.pem"), true), Outcome::unsignedToken());
        QCOMPARE(verify(JWTToken::read(withPiece(token, 2, b64u("forged"))), testSecret, false),
                 Outcome::unsignedToken());
    }

    void outcomes_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("key");
        QTest::addColumn<Outcome>("expected");
        const QString hs = b64u(R"({"alg":"HS256"})");
        const QString body = b64u("{}");
        QTest::newRow("one dot") << hs + "." + body << testSecret << Outcome::malformed();
        QTest::newRow("three dots") << hs + "." + body + ".a.b" << testSecret << Outcome::malformed();
        QTest::newRow("four dots, header unread") << "x.y.z.w.v" << testSecret << Outcome::encrypted();
        QTest::newRow("empty text") << "" << testSecret << Outcome::malformed();
        QTest::newRow("header null") << b64u("null") + "." + body + ".c2ln" << testSecret << Outcome::malformed();
        QTest::newRow("header array") << b64u("[]") + "." + body + ".c2ln" << testSecret << Outcome::malformed();
        QTest::newRow("header not base64url") << "*." + body + ".c2ln" << testSecret << Outcome::malformed();
        QTest::newRow("signature of one character") << hs + "." + body + ".a" << testSecret << Outcome::malformed();
        QTest::newRow("duplicate alg") << b64u(R"({"alg":"HS256","alg":"none"})") + "." + body + ".c2ln" << testSecret
                                       << Outcome::malformed();
        QTest::newRow("duplicate kid, escaped") << b64u(R"({"alg":"HS256","kid":"a","\u006bid":"b"})") + "." + body
                                                       + ".c2ln"
                                                << testSecret << Outcome::malformed();
        QTest::newRow("header nested 100,000 deep")
            << b64u("{\"alg\":\"HS256\",\"x\":" + QByteArray(100000, '[') + QByteArray(100000, ']') + "}") + "." + body
                   + ".c2ln"
            << testSecret << Outcome::malformed();
        QTest::newRow("payload not base64url still checked")
            << hs + ".**." + b64u("sig") << testSecret << Outcome::mismatch("HMAC secret, 19 bytes");
        QTest::newRow("empty signature") << hs + "." + body + "." << testSecret
                                         << Outcome::mismatch("HMAC secret, 19 bytes");
        QTest::newRow("empty key") << hs + "." + body + ".c2ln" << "" << Outcome::noKey();
        QTest::newRow("blank key") << hs + "." + body + ".c2ln" << " \n\t" << Outcome::noKey();
        QTest::newRow("lower-case alg") << b64u(R"({"alg":"hs256"})") + "." + body + ".c2ln" << ""
                                        << Outcome::unsupported("hs256");
        QTest::newRow("missing alg") << b64u(R"({"typ":"JWT"})") + "." + body + ".c2ln" << testSecret
                                     << Outcome::unsupported("");
        QTest::newRow("alg a number") << b64u(R"({"alg":256})") + "." + body + ".c2ln" << testSecret
                                      << Outcome::unsupported("");
        for (const char* name : {"ES256K", "Ed448", "RSA-OAEP", "HS257", "RS1024", "HS 256", "HS2560"})
            QTest::newRow(name) << b64u("{\"alg\":\"" + QByteArray(name) + "\"}") + "." + body + ".c2ln" << testSecret
                                << Outcome::unsupported(QString::fromLatin1(name));
        QTest::newRow("one-byte secret") << hs + "." + body + "." << "x" << Outcome::mismatch("HMAC secret, 1 byte");
        QTest::newRow("two-byte secret") << hs + "." + body + "." << "xy" << Outcome::mismatch("HMAC secret, 2 bytes");
        QTest::newRow("trimmed secret") << hs + "." + body + "." << "  \nxy\t " << Outcome::mismatch("HMAC secret, 2 bytes");
        QTest::newRow("empty JSON object is a secret") << hs + "." + body + "." << "{}"
                                                       << Outcome::mismatch("HMAC secret, 2 bytes");
        QTest::newRow("empty JSON object for RS256")
            << b64u(R"({"alg":"RS256"})") + "." + body + ".c2ln" << "{}"
            << Outcome::badKey("RS256 is checked with a public key: a PEM, a certificate, a JWK or a JWK set.");
    }
    void outcomes()
    {
        QFETCH(QString, token);
        QFETCH(QString, key);
        QFETCH(Outcome, expected);
        QCOMPARE(verify(JWTToken::read(token), key, false), expected);
    }

    void algorithmNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("accepted");
        for (const char* name : {"HS256", "HS384", "HS512", "RS256", "RS384", "RS512", "PS256", "PS384", "PS512",
                                 "ES256", "ES384", "ES512", "EdDSA", "Ed25519"})
            QTest::newRow(name) << QString::fromLatin1(name) << true;
        for (const char* name : {"hs256", "Hs256", "ES256K", "Ed448", "EDDSA", "none", "", "HS", "XS256", "HS+56"})
            QTest::newRow(qPrintable(QStringLiteral("refused ") + QLatin1String(name)))
                << QString::fromLatin1(name) << false;
    }
    void algorithmNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, accepted);
        const std::optional<Algorithm> algorithm = Algorithm::fromName(name);
        QCOMPARE(algorithm.has_value(), accepted);
        if (algorithm)
            QCOMPARE(algorithm->name(), name);
    }

    void secretSentences_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("base64");
        QTest::addColumn<Outcome>("expected");
        const QString notBase64 = QStringLiteral("The secret is not Base64. Turn Base64 off to use it as text.");
        QTest::newRow("one character") << "x" << true << Outcome::badKey(notBase64);
        QTest::newRow("not Base64") << "a*b" << true << Outcome::badKey(notBase64);
        QTest::newRow("padding only") << "====" << true << Outcome::badKey(notBase64);
        QTest::newRow("URL-safe alphabet") << "-_-_" << true << Outcome::mismatch("HMAC secret, 3 bytes");
        QTest::newRow("same text without Base64") << "-_-_" << false << Outcome::mismatch("HMAC secret, 4 bytes");
        // Secrets that only look like the written forms of a public key are still secrets.
        QTest::newRow("hex that is no key") << "00112233445566778899aabbccddeeff" << false
                                            << Outcome::mismatch("HMAC secret, 32 bytes");
        QTest::newRow("64 bytes that are no curve point")
            << QString::fromLatin1(QByteArray(64, '\x07').toBase64()) << true << Outcome::mismatch("HMAC secret, 64 bytes");
        QTest::newRow("dashes that frame nothing") << "-----ENDLESS-----" << false
                                                   << Outcome::mismatch("HMAC secret, 17 bytes");
    }
    void secretSentences()
    {
        QFETCH(QString, key);
        QFETCH(bool, base64);
        QFETCH(Outcome, expected);
        QCOMPARE(verify(JWTToken::read(jws(R"({"alg":"HS384"})", "{}", "sig")), key, base64), expected);
    }

    // A public key in any form, used as the HMAC secret of a token forged with those very bytes
    // (the algorithm-confusion attack), is refused as a public key.
    void publicKeysAreNoSecrets_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("base64");
        QTest::addColumn<QByteArray>("forgedWith");
        const auto derOf = [](const QString& pem) {
            QByteArray body;
            for (const QString& line : pem.split(u'\n'))
                if (!line.startsWith(u"-----"))
                    body += line.trimmed().toLatin1();
            return QByteArray::fromBase64(body);
        };
        for (const char* file : {"rsa2048.pub.pem", "rsa2048.rsapub.pem", "ec256.pub.pem", "ed25519.pub.pem",
                                 "rsa2048.v3.crt", "ec256.v1.crt"}) {
            const QByteArray der = derOf(fixture(QString::fromLatin1(file)));
            QVERIFY(!der.isEmpty());
            const QString body = QString::fromLatin1(der.toBase64());
            QTest::addRow("%s: DER body, Base64 on", file) << body << true << der;
            QTest::addRow("%s: DER body in lines, Base64 on", file)
                << body.left(64) + u'\n' + body.mid(64) << true << der;
            QTest::addRow("%s: DER body as text", file) << body << false << body.toLatin1();
            QTest::addRow("%s: DER as an oct JWK's k", file)
                << QStringLiteral(R"({"kty":"oct","k":"%1"})").arg(b64u(der)) << false << der;
            const QByteArray pem = fixture(QString::fromLatin1(file)).toUtf8();
            QTest::addRow("%s: PEM text, Base64 on", file) << QString::fromLatin1(pem.toBase64()) << true << pem;
            const QByteArray hex = der.toHex();
            QTest::addRow("%s: DER in hex", file) << QString::fromLatin1(hex) << false << hex;
            QTest::addRow("%s: DER in hex, Base64 on", file)
                << QString::fromLatin1(hex) << true << QByteArray::fromBase64(hex);
            const QByteArray colons = der.toHex(':').toUpper();
            QTest::addRow("%s: DER in hex with colons", file) << QString::fromLatin1(colons) << false << colons;
            const QByteArray noBegin = pem.mid(pem.indexOf('\n') + 1);
            QTest::addRow("%s: PEM without its BEGIN line", file) << QString::fromLatin1(noBegin) << false << noBegin;
            QTest::addRow("%s: PEM in lower case", file)
                << QString::fromLatin1(pem).replace("-----BEGIN", "-----begin") << false
                << QByteArray(pem).replace("-----BEGIN", "-----begin");
        }
        for (const char* file : {"ec256.jwk.json", "ec384.jwk.json", "ec521.jwk.json"}) {
            const std::optional<JWTJSONValue> jwk = JWTJSONValue::parse(fixture(QString::fromLatin1(file)));
            const QByteArray xy = unb64u(*jwk->stringMember(u"x")) + unb64u(*jwk->stringMember(u"y"));
            const QByteArray point = '\x04' + xy;
            QTest::addRow("%s: raw point in Base64, Base64 on", file)
                << QString::fromLatin1(point.toBase64()) << true << point;
            QTest::addRow("%s: raw point in Base64 as text", file)
                << QString::fromLatin1(point.toBase64()) << false << point.toBase64();
            QTest::addRow("%s: X and Y in Base64, Base64 on", file) << b64u(xy) << true << xy;
        }
        for (const char* file : {"rsa2048.jwk.json", "ec256.jwk.json"}) {
            QString untyped = publicJWK(*JWTJSONValue::parse(fixture(QString::fromLatin1(file))));
            untyped.remove(QRegularExpression(QStringLiteral("\"kty\":\"[A-Z]+\",")));
            QVERIFY(!untyped.contains(u"kty"));
            QTest::addRow("%s: JWK without kty", file) << untyped << false << untyped.toUtf8();
            QTest::addRow("%s: JWK without kty, Base64 on", file)
                << QString::fromLatin1(untyped.toUtf8().toBase64()) << true << untyped.toUtf8();
        }
        for (const char* file : {"rsa2048.jwk.json", "ec256.jwk.json", "ed25519.jwk.json"}) {
            const QByteArray jwk = fixture(QString::fromLatin1(file)).toUtf8();
            QTest::addRow("%s: JWK text, Base64 on", file) << QString::fromLatin1(jwk.toBase64()) << true << jwk;
            QTest::addRow("%s: JWK set text, Base64 on", file)
                << QString::fromLatin1(("{\"keys\":[" + jwk + "]}").toBase64()) << true
                << QByteArray("{\"keys\":[" + jwk + "]}");
        }
    }
    void publicKeysAreNoSecrets()
    {
        QFETCH(QString, key);
        QFETCH(bool, base64);
        QFETCH(QByteArray, forgedWith);
        const QByteArray input = b64u(R"({"alg":"HS256"})").toLatin1() + '.' + b64u(R"({"admin":true})").toLatin1();
        const QByteArray mac = QMessageAuthenticationCode::hash(input, forgedWith, QCryptographicHash::Sha256);
        const QString token = QString::fromLatin1(input) + u'.' + b64u(mac);
        QCOMPARE(verify(JWTToken::read(token), key, base64),
                 Outcome::badKey("This is a public key or a certificate, but HS256 is checked with the shared secret."));
    }

    // A key pasted as it sits in a config is refused like a bare one (a public key with the
    // public-key sentence, a private key with the private one), while secrets that merely look
    // wrapped or mention keys are secrets and verify. Each token is signed with the very text.
    void secretsInWrappings_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("base64");
        QTest::addColumn<QByteArray>("signedWith");
        QTest::addColumn<Outcome>("expected");
        const Outcome publicKey =
            Outcome::badKey("This is a public key or a certificate, but HS256 is checked with the shared secret.");
        const auto asText = [](const char* name, const QString& text, const Outcome& expected) {
            QTest::addRow("%s", name) << text << false << text.toUtf8() << expected;
        };
        for (const char* file : {"rsa2048.pub.pem", "ec256.pub.pem", "ed25519.pub.pem", "rsa2048.v3.crt",
                                 "ed25519.v1.crt"}) {
            const QString pem = fixture(QString::fromLatin1(file)).trimmed();
            const QString escaped = QString(pem).replace(u'\n', QStringLiteral("\\n"));
            QStringList lines = pem.split(u'\n');
            const QString body = lines.mid(1, lines.size() - 2).join(u'\n');
            for (QString& line : lines)
                line = u'\'' + line + QStringLiteral("\\n'");
            const QList<std::pair<const char*, QString>> wrappings = {
                {"JSON object", "{\"publicKey\": \"" + escaped + "\"}"},
                {"double-quoted", u'"' + escaped + u'"'},
                {"single-quoted", u'\'' + escaped + u'\''},
                {"env line", "PUBLIC_KEY=\"" + escaped + "\""},
                {"env line, unquoted", "export PUBLIC_KEY=" + escaped},
                {"script concatenation", "const key = " + lines.join(QStringLiteral(" +\n  ")) + u';'},
                {"Base64 of the PEM", QString::fromLatin1(pem.toUtf8().toBase64())},
                {"Base64 of the JSON object",
                 QString::fromLatin1(("{\"publicKey\": \"" + escaped + "\"}").toUtf8().toBase64())},
                {"body alone, concatenated", u'"' + QString(body).replace(u'\n', QStringLiteral("\" + \"")) + u'"'},
                {"four dashes", QString(pem).replace(QStringLiteral("-----"), QStringLiteral("----"))},
            };
            for (const auto& [name, text] : wrappings)
                QTest::addRow("%s: %s", file, name) << text << false << text.toUtf8() << publicKey;
        }
        // OpenSSH lines of the same keys, built from their JWKs.
        const auto sshString = [](const QByteArray& bytes) {
            const quint32 n = quint32(bytes.size());
            const char length[4] = {char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
            return QByteArray(length, 4) + bytes;
        };
        const auto mpint = [&](const QByteArray& bytes) {
            return sshString(quint8(bytes.at(0)) & 0x80 ? QByteArray(1, '\0') + bytes : bytes);
        };
        const JWTJSONValue rsa = *JWTJSONValue::parse(fixture("rsa2048.jwk.json"));
        const JWTJSONValue ec = *JWTJSONValue::parse(fixture("ec256.jwk.json"));
        const JWTJSONValue ed = *JWTJSONValue::parse(fixture("ed25519.jwk.json"));
        const auto member = [](const JWTJSONValue& jwk, const char16_t* name) { return unb64u(*jwk.stringMember(name)); };
        const QList<std::pair<const char*, QByteArray>> blobs = {
            {"ssh-rsa", sshString("ssh-rsa") + mpint(member(rsa, u"e")) + mpint(member(rsa, u"n"))},
            {"ssh-ed25519", sshString("ssh-ed25519") + sshString(member(ed, u"x"))},
            {"ecdsa-sha2-nistp256", sshString("ecdsa-sha2-nistp256") + sshString("nistp256")
                                        + sshString('\x04' + member(ec, u"x") + member(ec, u"y"))},
        };
        for (const auto& [type, blob] : blobs) {
            const QString line = QString::fromLatin1(type) + u' ' + QString::fromLatin1(blob.toBase64()) + " dev@host";
            QTest::addRow("%s line", type) << line << false << line.toUtf8() << publicKey;
            QTest::addRow("%s line in authorized_keys", type)
                << "from=\"10.0.0.1\" " + line << false << ("from=\"10.0.0.1\" " + line).toUtf8() << publicKey;
            QTest::addRow("%s blob, Base64 on", type) << QString::fromLatin1(blob.toBase64()) << true << blob
                                                      << publicKey;
        }
        // The published JWKs, nested in a config and as a JSON string.
        for (const char* file : {"jws/4_1.rsa_v15_signature.json", "jws/4_3.ecdsa_signature.json"}) {
            const JWTJSONValue example = *JWTJSONValue::parse(fixture(QStringLiteral("jose-cookbook/") + file));
            const QString jwk = publicJWK(*example.member(u"input")->member(u"key"));
            QTest::addRow("%s: nested JWK", file) << "{\"auth\": {\"signing\": " + jwk + "}}" << false
                                                  << ("{\"auth\": {\"signing\": " + jwk + "}}").toUtf8() << publicKey;
            const QString quoted = u'"' + QString(jwk).replace(u'"', QStringLiteral("\\\"")) + u'"';
            QTest::addRow("%s: JWK as a JSON string", file) << quoted << false << quoted.toUtf8() << publicKey;
        }
        const QString privatePEM = fixture("ec256.key.pem").trimmed();
        asText("private key in a JSON object",
               "{\"key\": \"" + QString(privatePEM).replace(u'\n', QStringLiteral("\\n")) + "\"}",
               Outcome::badKey(privateKeyMessage()));
        // Secrets, however they look.
        QRandomGenerator random(7);
        QByteArray bytes(32, Qt::Uninitialized);
        random.fillRange(reinterpret_cast<quint32*>(bytes.data()), 8);
        const auto verified = [](qsizetype n) { return Outcome::verified(QStringLiteral("HMAC secret, %1 bytes").arg(n)); };
        asText("words", QStringLiteral("correct horse battery staple"), verified(28));
        asText("words about keys", QStringLiteral("my signing key, not a public key"), verified(32));
        asText("hex of random bytes", QString::fromLatin1(bytes.toHex()), verified(64));
        asText("Base64 of random bytes as text", QString::fromLatin1(bytes.toBase64()), verified(44));
        QTest::newRow("Base64 of random bytes") << QString::fromLatin1(bytes.toBase64()) << true << bytes
                                                << verified(32);
        asText("JSON that holds no key", QStringLiteral(R"({"secret": "s3cr3t\n", "kid": "main"})"), verified(37));
        asText("env line of a secret", QStringLiteral("JWT_SECRET=\"s3cr3t\\n\""), verified(21));
        asText("script concatenation of a secret", QStringLiteral("'s3' + 'cr3t'"), verified(13));
        asText("dashes around words", QStringLiteral("---begin team secret---"), verified(23));
        asText("a key type named", QStringLiteral("ssh-rsa AAAA is how it starts"), verified(29));
        // Megabytes of what the wrappings are made of are looked at in linear time.
        for (const char* unit : {"-", " ;", "---BEGIN A", "---- BEGIN    ", "'\\n\" + ", "ssh-rsa  ", "{\"k\":["}) {
            const QString text = QString::fromLatin1(unit).repeated((2 << 20) / int(qstrlen(unit))).trimmed();
            QTest::addRow("megabytes of %s", unit) << text << false << text.toUtf8() << verified(text.size());
        }
    }
    void secretsInWrappings()
    {
        QFETCH(QString, key);
        QFETCH(bool, base64);
        QFETCH(QByteArray, signedWith);
        QFETCH(Outcome, expected);
        const QByteArray input = b64u(R"({"alg":"HS256"})").toLatin1() + '.' + b64u(R"({"admin":true})").toLatin1();
        const QByteArray mac = QMessageAuthenticationCode::hash(input, signedWith, QCryptographicHash::Sha256);
        QCOMPARE(verify(JWTToken::read(QString::fromLatin1(input) + u'.' + b64u(mac)), key, base64), expected);
    }

    void pemSentences_data()
    {
        QTest::addColumn<QString>("alg");
        QTest::addColumn<QString>("key");
        QTest::addColumn<Outcome>("expected");
        const QString spki = fixture("rsa2048.pub.pem");
        QTest::newRow("private key for RS256") << "RS256" << fixture("rsa2048.key.pem")
                                               << Outcome::badKey(privateKeyMessage());
        QTest::newRow("EC private key label")
            << "ES256" << "-----BEGIN EC PRIVATE KEY-----\nAAAA\n-----END EC PRIVATE KEY-----"
            << Outcome::badKey(privateKeyMessage());
        QTest::newRow("encrypted private key label, HS")
            << "HS256" << "-----BEGIN ENCRYPTED PRIVATE KEY-----\nAAAA\n-----END ENCRYPTED PRIVATE KEY-----"
            << Outcome::badKey(privateKeyMessage());
        QTest::newRow("END on the BEGIN line")
            << "RS256" << "-----BEGIN CERTIFICATE----- MIIB -----END CERTIFICATE-----"
            << Outcome::badKey("The PEM's body is not Base64.");
        QTest::newRow("END missing") << "RS256" << "-----BEGIN CERTIFICATE-----\nMIIB"
                                     << Outcome::badKey("The PEM's body is not Base64.");
        QTest::newRow("body not Base64") << "RS256" << "-----BEGIN PUBLIC KEY-----\nMI*B\n-----END PUBLIC KEY-----"
                                         << Outcome::badKey("The PEM's body is not Base64.");
        QTest::newRow("EC parameters") << "RS256" << "-----BEGIN EC PARAMETERS-----\nBggqhkjOPQMBBw==\n-----END EC PARAMETERS-----"
                                       << Outcome::badKey("A PEM labelled EC PARAMETERS is not a key this tool reads.");
        QTest::newRow("private key in lower case, HS")
            << "HS256" << "-----begin private key-----\nAAAA\n-----end private key-----"
            << Outcome::badKey(privateKeyMessage());
        QTest::newRow("EC parameters for HS256")
            << "HS256" << "-----BEGIN EC PARAMETERS-----\nBggqhkjOPQMBBw==\n-----END EC PARAMETERS-----"
            << Outcome::badKey("This is a public key or a certificate, but HS256 is checked with the shared secret.");
        QTest::newRow("certificate request") << "ES256" << "-----BEGIN CERTIFICATE REQUEST-----\nAAAA\n-----END CERTIFICATE REQUEST-----"
                                             << Outcome::badKey("A PEM labelled CERTIFICATE REQUEST is not a key this tool reads.");
        QTest::newRow("RSA PUBLIC KEY for ES384") << "ES384" << fixture("rsa2048.rsapub.pem")
                                                  << Outcome::badKey("Not a P-384 public key, which ES384 needs.");
        QTest::newRow("RSA key for ES256") << "ES256" << spki << Outcome::badKey("Not a P-256 public key, which ES256 needs.");
        QTest::newRow("EC key for RS256") << "RS256" << fixture("ec256.pub.pem")
                                          << Outcome::badKey("Not an RSA public key, which RS256 needs.");
        QTest::newRow("Ed448 for Ed25519 spelling") << "Ed25519" << fixture("ed448.pub.pem")
                                                    << Outcome::badKey(ed448Message());
        QTest::newRow("RSA key for Ed25519 spelling")
            << "Ed25519" << spki << Outcome::badKey("Not an Ed25519 public key, which Ed25519 needs.");
        QTest::newRow("garbage certificate") << "RS256" << "-----BEGIN CERTIFICATE-----\nAAECAwQF\n-----END CERTIFICATE-----"
                                             << Outcome::badKey("This certificate could not be read.");
        QTest::newRow("garbage certificate, EdDSA")
            << "EdDSA" << "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----"
            << Outcome::badKey("This certificate could not be read.");
        QTest::newRow("garbage public key, RS256") << "RS256" << "-----BEGIN PUBLIC KEY-----\nMAMCAQA=\n-----END PUBLIC KEY-----"
                                                   << Outcome::badKey("Not an RSA public key, which RS256 needs.");
        QTest::newRow("garbage public key, ES512") << "ES512" << "-----BEGIN PUBLIC KEY-----\nMAMCAQA=\n-----END PUBLIC KEY-----"
                                                   << Outcome::badKey("Not a P-521 public key, which ES512 needs.");
        QTest::newRow("garbage public key, EdDSA") << "EdDSA" << "-----BEGIN PUBLIC KEY-----\nMAMCAQA=\n-----END PUBLIC KEY-----"
                                                   << Outcome::badKey("Not an Ed25519 public key, which EdDSA needs.");
        QTest::newRow("garbage RSA PUBLIC KEY") << "PS256" << "-----BEGIN RSA PUBLIC KEY-----\nMAMCAQA=\n-----END RSA PUBLIC KEY-----"
                                                << Outcome::badKey("Not an RSA public key, which PS256 needs.");
        QTest::newRow("DER length past the end")
            << "RS256" << "-----BEGIN PUBLIC KEY-----\n" + QString::fromLatin1(QByteArray::fromHex("3082ffff3003").toBase64())
                              + "\n-----END PUBLIC KEY-----"
            << Outcome::badKey("Not an RSA public key, which RS256 needs.");
        QTest::newRow("certificate chain reads its first certificate")
            << "RS256" << fixture("rsa2048.v3.crt") + fixture("ec256.v3.crt")
            << Outcome::mismatch("RSA public key, 2048 bits, from a certificate");
        QTest::newRow("certificate with trailing bytes")
            << "RS256"
            << "-----BEGIN CERTIFICATE-----\n"
                   + QString::fromLatin1((QByteArray::fromBase64(fixture("rsa2048.v3.crt").section(u'\n', 1, -3).toLatin1())
                                          + QByteArray("\0\0", 2))
                                             .toBase64())
                   + "\n-----END CERTIFICATE-----"
            << Outcome::badKey("This certificate could not be read.");
    }
    void pemSentences()
    {
        QFETCH(QString, alg);
        QFETCH(QString, key);
        QFETCH(Outcome, expected);
        QCOMPARE(verify(JWTToken::read(jws("{\"alg\":\"" + alg.toUtf8() + "\"}", "{}", "sig")), key, false), expected);
    }

    void jwkSentences_data()
    {
        QTest::addColumn<QString>("alg");
        QTest::addColumn<QString>("kid"); // empty: the token names none
        QTest::addColumn<QString>("key");
        QTest::addColumn<Outcome>("expected");
        const QString rsa = fixture("rsa2048.jwk.json");
        const QString rsaKid = QString(rsa).replace(QStringLiteral("\"kty\""), QStringLiteral("\"kid\": \"r1\", \"kty\""));
        const QString rsa4096Kid = fixture("rsa4096.jwk.json").replace(QStringLiteral("\"kty\""), QStringLiteral("\"kid\": \"r2\", \"kty\""));
        const QString ec = fixture("ec256.jwk.json");
        QTest::newRow("empty set, kid") << "RS256" << "k" << "{\"keys\":[]}"
                                        << Outcome::badKey("No key in this JWK set has the kid “k”, which the token names.");
        QTest::newRow("empty set, no kid") << "RS256" << "" << "{\"keys\":[]}"
                                           << Outcome::badKey("No key in this JWK set fits RS256.");
        QTest::newRow("two RSA keys, no kid")
            << "RS256" << "" << "{\"keys\":[" + rsaKid + "," + rsa4096Kid + "]}"
            << Outcome::badKey("The token names no kid, and 2 keys in this JWK set could fit. Paste the one that signed it.");
        QTest::newRow("two RSA keys, kid of the second")
            << "RS256" << "r2" << "{\"keys\":[" + rsaKid + "," + rsa4096Kid + "]}"
            << Outcome::mismatch("RSA public key, 4096 bits, from a JWK set, kid r2");
        QTest::newRow("RSA and EC, no kid, RS256") << "RS256" << "" << "{\"keys\":[" + rsa + "," + ec + "]}"
                                                   << Outcome::mismatch("RSA public key, 2048 bits, from a JWK set");
        QTest::newRow("RSA and EC, no kid, ES384") << "ES384" << "" << "{\"keys\":[" + rsa + "," + ec + "]}"
                                                   << Outcome::badKey("No key in this JWK set fits ES384.");
        QTest::newRow("kid of the wrong type") << "ES256" << "r1" << "{\"keys\":[" + rsaKid + "," + ec + "]}"
                                               << Outcome::badKey("Not a P-256 public key, which ES256 needs.");
        QTest::newRow("kid compared case-sensitively") << "RS256" << "R1" << "{\"keys\":[" + rsaKid + "]}"
                                                       << Outcome::badKey("No key in this JWK set has the kid “R1”, which the token names.");
        QTest::newRow("keys not an array of objects") << "HS256" << "" << "{\"keys\":[1]}"
                                                      << Outcome::badKey("HS256 needs an oct JWK, with the secret in k. This one is untyped.");
        QTest::newRow("keys a string") << "HS256" << "" << "{\"keys\":\"x\"}"
                                       << Outcome::badKey("HS256 needs an oct JWK, with the secret in k. This one is untyped.");
        QTest::newRow("RSA with d, HS") << "HS256" << "" << "{\"kty\":\"RSA\",\"d\":\"AQAB\"}"
                                        << Outcome::badKey(privateKeyMessage());
        QTest::newRow("oct with d is no private key") << "HS256" << "" << "{\"kty\":\"oct\",\"d\":1,\"k\":\"AQAB\"}"
                                                      << Outcome::mismatch("HMAC secret, 3 bytes, from a JWK");
        QTest::newRow("oct with empty k") << "HS512" << "" << "{\"kty\":\"oct\",\"k\":\"\"}"
                                          << Outcome::badKey("HS512 needs an oct JWK, with the secret in k. This one is oct.");
        QTest::newRow("oct without k") << "HS512" << "" << "{\"kty\":\"oct\"}"
                                       << Outcome::badKey("HS512 needs an oct JWK, with the secret in k. This one is oct.");
        QTest::newRow("P-256 key for ES512") << "ES512" << "" << ec
                                             << Outcome::badKey("Not a P-521 public key, which ES512 needs.");
        QTest::newRow("short coordinate") << "ES256" << ""
                                          << "{\"kty\":\"EC\",\"crv\":\"P-256\",\"x\":\"" + b64u(QByteArray(31, 1))
                                                 + "\",\"y\":\"" + b64u(QByteArray(32, 1)) + "\"}"
                                          << Outcome::badKey("Not a P-256 public key, which ES256 needs.");
        QTest::newRow("point off the curve") << "ES256" << ""
                                             << "{\"kty\":\"EC\",\"crv\":\"P-256\",\"x\":\"" + b64u(QByteArray(32, 1))
                                                    + "\",\"y\":\"" + b64u(QByteArray(32, 1)) + "\"}"
                                             << Outcome::badKey("Not a P-256 public key, which ES256 needs.");
        QTest::newRow("OKP Ed448") << "EdDSA" << "" << "{\"kty\":\"OKP\",\"crv\":\"Ed448\",\"x\":\"?\"}"
                                   << Outcome::badKey(ed448Message());
        QTest::newRow("OKP X25519") << "EdDSA" << "" << "{\"kty\":\"OKP\",\"crv\":\"X25519\",\"x\":\"" + b64u(QByteArray(32, 9)) + "\"}"
                                    << Outcome::badKey("Not an Ed25519 public key, which EdDSA needs.");
        QTest::newRow("OKP short x") << "EdDSA" << "" << "{\"kty\":\"OKP\",\"crv\":\"Ed25519\",\"x\":\"AAAA\"}"
                                     << Outcome::badKey("Not an Ed25519 public key, which EdDSA needs.");
        QTest::newRow("EC key for EdDSA") << "EdDSA" << "" << ec
                                          << Outcome::badKey("Not an Ed25519 public key, which EdDSA needs.");
        QTest::newRow("RSA without e") << "PS384" << "" << "{\"kty\":\"RSA\",\"n\":\"AQAB\"}"
                                       << Outcome::badKey("Not an RSA public key, which PS384 needs.");
    }
    void jwkSentences()
    {
        QFETCH(QString, alg);
        QFETCH(QString, kid);
        QFETCH(QString, key);
        QFETCH(Outcome, expected);
        QByteArray header = "{\"alg\":\"" + alg.toUtf8() + "\"";
        if (!kid.isEmpty())
            header += ",\"kid\":\"" + kid.toUtf8() + "\"";
        header += "}";
        QCOMPARE(verify(JWTToken::read(jws(header, "{}", "sig")), key, false), expected);
    }

    // Keys no sound signer makes are refused before any signature is checked.
    void unsoundRSAKeys_data()
    {
        QTest::addColumn<QByteArray>("n");
        QTest::addColumn<QByteArray>("e");
        const QByteArray odd = QByteArray(255, '\xC5') + '\x01';
        QTest::newRow("n zero") << QByteArray(256, '\0') << QByteArray("\x01\x00\x01", 3);
        QTest::newRow("n even") << QByteArray(255, '\xC5') + '\x02' << QByteArray("\x01\x00\x01", 3);
        QTest::newRow("e one") << odd << QByteArray("\x01");
        QTest::newRow("e two") << odd << QByteArray("\x02");
        QTest::newRow("e even") << odd << QByteArray("\x01\x00\x00", 3);
        QTest::newRow("e zero") << odd << QByteArray(1, '\0');
        QTest::newRow("n over 16,384 bits") << QByteArray(2049, '\xC5') + '\x01' << QByteArray("\x01\x00\x01", 3);
    }
    void unsoundRSAKeys()
    {
        QFETCH(QByteArray, n);
        QFETCH(QByteArray, e);
        const QString jwk = "{\"kty\":\"RSA\",\"n\":\"" + b64u(n) + "\",\"e\":\"" + b64u(e) + "\"}";
        QCOMPARE(verify(JWTToken::read(jws(R"({"alg":"RS256"})", "{}", QByteArray(256, 'x'))), jwk, false),
                 Outcome::badKey("Not an RSA public key, which RS256 needs."));
        // A negative modulus written as DER directly.
        const QByteArray negative = QByteArray::fromHex("300a0203ff00010203010001");
        QCOMPARE(rsaKey(negative, alg("RS256"), QString()).refusal, "Not an RSA public key, which RS256 needs.");
    }

    void pssSaltIsTheHashLength()
    {
        const QByteArray input = b64u(R"({"alg":"PS256"})").toUtf8() + '.' + b64u("{}").toUtf8();
        const QString key = fixture("rsa2048.pub.pem");
        const QString right = QString::fromUtf8(input) + '.' + b64u(signWithOpenSSL("rsa2048.key.pem", input, "SHA256", 32));
        QCOMPARE(verify(JWTToken::read(right), key, false).kind, Kind::verified);
        const QString longSalt = QString::fromUtf8(input) + '.' + b64u(signWithOpenSSL("rsa2048.key.pem", input, "SHA256", 64));
        QCOMPARE(verify(JWTToken::read(longSalt), key, false).kind, Kind::mismatch);
        // A PKCS #1 v1.5 signature is no PSS signature and the other way round.
        const QString pkcs1 = QString::fromUtf8(input) + '.' + b64u(signWithOpenSSL("rsa2048.key.pem", input, "SHA256"));
        QCOMPARE(verify(JWTToken::read(pkcs1), key, false).kind, Kind::mismatch);
        const QByteArray rsInput = b64u(R"({"alg":"RS256"})").toUtf8() + '.' + b64u("{}").toUtf8();
        const QString pss = QString::fromUtf8(rsInput) + '.' + b64u(signWithOpenSSL("rsa2048.key.pem", rsInput, "SHA256", 32));
        QCOMPARE(verify(JWTToken::read(pss), key, false).kind, Kind::mismatch);
    }

    void ecdsaSignatureIsRawAndExact()
    {
        // A DER signature, as OpenSSL writes it, is not the JWS form.
        const QByteArray input = b64u(R"({"alg":"ES256"})").toUtf8() + '.' + b64u("{}").toUtf8();
        const QByteArray der = signWithOpenSSL("ec256.key.pem", input, "SHA256");
        const QString key = fixture("ec256.pub.pem");
        QCOMPARE(verify(JWTToken::read(QString::fromUtf8(input) + '.' + b64u(der)), key, false).kind, Kind::mismatch);
        QCOMPARE(verify(JWTToken::read(QString::fromUtf8(input) + '.' + b64u(QByteArray(65, 1))), key, false).kind,
                 Kind::mismatch);
        QCOMPARE(verify(JWTToken::read(QString::fromUtf8(input) + '.' + b64u(QByteArray(64, 0))), key, false).kind,
                 Kind::mismatch);
    }

    void derBuilding()
    {
        QCOMPARE(derLength(5), QByteArray::fromHex("05"));
        QCOMPARE(derLength(127), QByteArray::fromHex("7f"));
        QCOMPARE(derLength(128), QByteArray::fromHex("8180"));
        QCOMPARE(derLength(257), QByteArray::fromHex("820101"));
        QCOMPARE(derInteger(QByteArray::fromHex("010001")), QByteArray::fromHex("0203010001"));
        QCOMPARE(derInteger(QByteArray::fromHex("000080")), QByteArray::fromHex("02020080"));
        QCOMPARE(derInteger(QByteArray::fromHex("0000")), QByteArray::fromHex("020100"));
        QCOMPARE(derInteger(QByteArray()), QByteArray::fromHex("020100"));
        const QByteArray modulus = QByteArray(1, '\x80') + QByteArray(255, '\x01');
        QCOMPARE(derInteger(modulus).left(5), QByteArray::fromHex("0282010100"));
        QCOMPARE(rsaPublicKeyDER(QByteArray::fromHex("05"), QByteArray::fromHex("03")),
                 QByteArray::fromHex("3006020105020103"));
    }

    void derReading_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("short form") << QByteArray::fromHex("3003010203") << true << QByteArray::fromHex("010203");
        QTest::newRow("long form, one byte") << QByteArray::fromHex("308103010203") << true << QByteArray::fromHex("010203");
        QTest::newRow("long form, four bytes") << QByteArray::fromHex("30840000000103") << true << QByteArray::fromHex("03");
        QTest::newRow("indefinite length") << QByteArray::fromHex("3080010200") << false << QByteArray();
        QTest::newRow("five length bytes") << QByteArray::fromHex("3085000000000103") << false << QByteArray();
        QTest::newRow("length past the end") << QByteArray::fromHex("300401") << false << QByteArray();
        QTest::newRow("length bytes past the end") << QByteArray::fromHex("3082") << false << QByteArray();
        QTest::newRow("huge length") << QByteArray::fromHex("3084ffffffff00") << false << QByteArray();
        QTest::newRow("wrong tag") << QByteArray::fromHex("0201ff") << false << QByteArray();
        QTest::newRow("one byte") << QByteArray::fromHex("30") << false << QByteArray();
        QTest::newRow("empty content") << QByteArray::fromHex("3000") << true << QByteArray();
    }
    void derReading()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, readable);
        QFETCH(QByteArray, content);
        DERCursor cursor{bytes};
        const std::optional<QByteArray> read = cursor.read(0x30);
        QCOMPARE(read.has_value(), readable);
        if (readable)
            QCOMPARE(*read, content);
        else
            QCOMPARE(cursor.position, 0);
    }

    void certificateWalk()
    {
        for (const char* file : {"ed25519.v1.crt", "ed25519.v3.crt", "rsa2048.v1.crt", "ec256.v3.crt"}) {
            const std::optional<QByteArray> der = pemBody(fixture(QString::fromLatin1(file)));
            QVERIFY(der);
            const std::optional<QByteArray> spki = certificateSPKI(*der);
            QVERIFY2(spki, file);
            QVERIFY(spkiParts(*spki));
        }
        QVERIFY(rsaPKCS1(*pemBody(fixture("rsa2048.pub.pem"))));
        QVERIFY(!rsaPKCS1(*pemBody(fixture("ec256.pub.pem"))));
    }

    void pemBodyLines()
    {
        QCOMPARE(pemBody(u"-----BEGIN X-----\r\nAQ\r\n\r\nID\u2028-----END X-----"), QByteArray::fromHex("010203"));
        QCOMPARE(pemBody(u"-----BEGIN X-----\nAQID\n-----END X-----"), QByteArray::fromHex("010203"));
        QCOMPARE(pemBody(u"no frame"), std::nullopt);
    }

    // Random and truncated key material never crashes and never verifies.
    void garbageKeys()
    {
        QRandomGenerator random(99);
        const QList<FixtureToken> tokens = fixtureTokens();
        const QStringList labels = {"PUBLIC KEY", "RSA PUBLIC KEY", "CERTIFICATE"};
        const QStringList sources = {fixture("rsa2048.pub.pem"), fixture("ec384.pub.pem"), fixture("ed25519.v3.crt"),
                                     fixture("rsa4096.rsapub.pem"), fixture("ec256.v1.crt")};
        for (int round = 0; round < 400; ++round) {
            const FixtureToken& t = tokens[int(random.bounded(tokens.size()))];
            QByteArray body;
            if (round % 2) {
                body.resize(int(random.bounded(600)));
                for (char& c : body)
                    c = char(random.bounded(256));
            } else {
                // A real key's DER, cut short or with one byte changed.
                const QString& source = sources[int(random.bounded(sources.size()))];
                body = *pemBody(source);
                if (random.bounded(2))
                    body.truncate(int(random.bounded(body.size())));
                else
                    body[int(random.bounded(body.size()))] = char(random.bounded(256));
            }
            const QString label = labels[int(random.bounded(labels.size()))];
            const QString pem = "-----BEGIN " + label + "-----\n" + QString::fromLatin1(body.toBase64()) + "\n-----END "
                                + label + "-----";
            const Outcome outcome = verify(JWTToken::read(t.token), pem, false);
            QVERIFY(outcome.kind == Kind::badKey || outcome.kind == Kind::mismatch);
        }
    }

    void oneThousandKeySet()
    {
        const FixtureToken* token = nullptr;
        for (const FixtureToken& t : fixtureTokens())
            if (t.name == u"ES256 ec256 kid")
                token = &t;
        QVERIFY(token);
        QString set = QStringLiteral("{\"keys\":[");
        for (int i = 0; i < 999; ++i)
            set += QStringLiteral("{\"kty\":\"oct\",\"kid\":\"k%1\",\"k\":\"AQAB\"},").arg(i);
        set += fixture("ec256.jwk.json").replace(QStringLiteral("\"kty\""), QStringLiteral("\"kid\":\"kid-ec256\",\"kty\"")) + "]}";
        QCOMPARE(verify(JWTToken::read(token->token), set, false),
                 Outcome::verified("P-256 public key, from a JWK set, kid kid-ec256"));
    }

    // Copies of the checks' library cut at random lengths are refused with the sentence that
    // says so, never loaded (a cut library mapped past its end ends the program at its first
    // call); a folder where it belongs cannot be read, no file is missing, the whole one loads.
    void damagedLibraryIsRefused()
    {
        const QString installed = ProgramLibrary::path(QStringLiteral("quorrix-jwt-checks.so"));
        QVERIFY(!installed.isEmpty());
        QFile whole(installed);
        QVERIFY(whole.open(QIODevice::ReadOnly));
        const QByteArray bytes = whole.readAll();
        QTemporaryDir dir;
        const QString copy = dir.filePath(QStringLiteral("quorrix-jwt-checks.so"));
        const quint32 seed = 63;
        QRandomGenerator random(seed);
        for (int round = 0; round < 12; ++round) {
            // Half of them cut inside the first few pages, where the loader reads at once.
            const qsizetype cut = random.bounded(2) ? qsizetype(random.bounded(quint32(bytes.size())))
                                                    : qsizetype(random.bounded(quint32(std::min<qsizetype>(bytes.size(), 1 << 16))));
            QFile file(copy);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QCOMPARE(file.write(bytes.left(cut)), qint64(cut));
            file.close();
            const JWTVerifierLibrary::Loaded loaded = JWTVerifierLibrary::load(copy);
            QVERIFY2(!loaded.check, qPrintable(QStringLiteral("seed %1, cut at %2").arg(seed).arg(cut)));
            QCOMPARE(loaded.failure, QStringLiteral("The signature checks could not be loaded, so no key can be checked: "
                                                    "quorrix-jwt-checks.so in this installation of Quorrix is damaged. "
                                                    "Installing Quorrix again replaces it."));
        }
        QVERIFY(QFile::remove(copy));
        QCOMPARE(JWTVerifierLibrary::load(copy).failure,
                 QStringLiteral("The signature checks could not be loaded, so no key can be checked: this installation "
                                "of Quorrix is missing quorrix-jwt-checks.so."));
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("quorrix-jwt-checks.so")));
        QCOMPARE(JWTVerifierLibrary::load(copy).failure,
                 QStringLiteral("The signature checks could not be loaded, so no key can be checked: "
                                "quorrix-jwt-checks.so in this installation of Quorrix cannot be read."));
        QVERIFY(JWTVerifierLibrary::load(installed).check);
    }
};

QUORRIX_TEST_MAIN(JWTVerifierTest)
#include "JWTVerifierTest.moc"
