// Decoding and verifying a token from the token and key texts a user pastes, per algorithm family
// and as the payload grows (generated claims, and a real document as the claims), beside the same
// work done directly: OpenSSL's EVP calls on the same key and signature, with the header and
// payload read by QJsonDocument. Then picking a key from a JWK set of 1,000 keys, and the running
// tool given a pasted 1 MB token: how long its panes take to show and the longest the GUI thread is
// busy meanwhile. Keys and tokens are made at run time; every run is a child process of its own.

#include "kit/ui/CodeTextView.h"
#include "tools/jwt/JWTDecoder.h"
#include "tools/jwt/JWTToolViewModel.h"
#include "tools/jwt/JWTVerifier.h"
#include "tools/jwt/ui/JWTToolView.h"
#include "support/Corpus.h"
#include "support/Machine.h"
#include "support/PauseProbe.h"
#include "support/Series.h"
#include "support/StallProbe.h"
#include "support/Suite.h"
#include "support/Targets.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonDocument>

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

using namespace bench;

// Encodes bytes as unpadded Base64url, the form of each JWT part; for example, 3 bytes become 4
// characters, and 1 byte becomes 2 characters with no trailing '='.
QByteArray b64u(const QByteArray& bytes)
{
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// Reads an unpadded Base64url part of a token back to its bytes, the inverse of b64u.
QByteArray fromB64u(QByteArrayView text)
{
    return QByteArray::fromBase64(text.toByteArray(), QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

// The HMAC key for HS256, both when signing and as the key text pasted for the HMAC case; it is 32
// characters, the output size of SHA-256.
const QByteArray secret = "bench-secret-of-thirty-two-bytes";

// One signing case. md returns the digest and is null for EdDSA, which signs without a separate
// digest. ecWidth is the byte width of each of r and s in a JWS ECDSA signature and is 0 for other
// algorithms. pss selects RSA-PSS padding. checksPerRun is the batch size one child runs.
struct Alg {
    QString label;
    QByteArray alg;
    EVP_PKEY* key = nullptr; // none for HMAC
    const EVP_MD* (*md)() = nullptr;
    int ecWidth = 0;
    bool pss = false;
    int checksPerRun = 50;
};

// Writes the key's public half as a PEM public key into a memory BIO and copies it out; the caller
// keeps nothing from OpenSSL.
QByteArray publicPem(EVP_PKEY* key)
{
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PUBKEY(bio, key);
    char* data = nullptr;
    // The pointer points into the BIO's own buffer, which is not NUL-terminated, so the bytes are
    // copied by size before BIO_free releases it.
    const long size = BIO_get_mem_data(bio, &data);
    QByteArray pem(data, size);
    BIO_free(bio);
    return pem;
}

// r ‖ s at a fixed width from a DER ECDSA signature, and back.
QByteArray rawFromDer(const QByteArray& der, int width)
{
    // d2i_ECDSA_SIG advances p past what it reads, so a local pointer is passed rather than the
    // array's own.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.constData());
    ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &p, der.size());
    // BN_bn2binpad left-pads with zeros, so each half is exactly width bytes; for example, a
    // 31-byte r on P-256 gets one leading zero byte.
    QByteArray raw(2 * width, '\0');
    BN_bn2binpad(ECDSA_SIG_get0_r(sig), reinterpret_cast<unsigned char*>(raw.data()), width);
    BN_bn2binpad(ECDSA_SIG_get0_s(sig), reinterpret_cast<unsigned char*>(raw.data()) + width, width);
    ECDSA_SIG_free(sig);
    return raw;
}

// Rebuilds the DER form EVP expects from the JWS r ‖ s; the width is half the length, so 64 bytes
// give two 32-byte integers, and BN_bin2bn drops their leading zeros.
QByteArray derFromRaw(const QByteArray& raw)
{
    const int width = int(raw.size() / 2);
    const auto* p = reinterpret_cast<const unsigned char*>(raw.constData());
    ECDSA_SIG* sig = ECDSA_SIG_new();
    // ECDSA_SIG_set0 takes ownership of both BIGNUMs, so they are freed with sig and not
    // separately.
    ECDSA_SIG_set0(sig, BN_bin2bn(p, width, nullptr), BN_bin2bn(p + width, width, nullptr));
    unsigned char* der = nullptr;
    // With der null, i2d_ECDSA_SIG allocates the output, which is why it is released with
    // OPENSSL_free.
    const int size = i2d_ECDSA_SIG(sig, &der);
    QByteArray out(reinterpret_cast<char*>(der), size);
    OPENSSL_free(der);
    ECDSA_SIG_free(sig);
    return out;
}

// Signs the JWS signing input: a one-shot HMAC with the shared secret when the case has no key,
// otherwise EVP_DigestSign, with ECDSA output converted to the fixed-width raw form JWS uses.
QByteArray sign(const Alg& c, const QByteArray& input)
{
    if (!c.key) {
        unsigned int size = 0;
        unsigned char tag[EVP_MAX_MD_SIZE];
        HMAC(c.md(), secret.constData(), int(secret.size()), reinterpret_cast<const unsigned char*>(input.constData()),
             size_t(input.size()), tag, &size);
        return QByteArray(reinterpret_cast<char*>(tag), int(size));
    }
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_PKEY_CTX* pctx = nullptr;
    // DigestSignInit fills pctx with the key's context, so the RSA padding can only be set after
    // this call.
    EVP_DigestSignInit(ctx, &pctx, c.md ? c.md() : nullptr, nullptr, c.key);
    if (c.pss) {
        EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PSS_PADDING);
        // A 32-byte salt, the length of SHA-256's output; peer sets the same value, or PSS
        // verification would fail.
        EVP_PKEY_CTX_set_rsa_pss_saltlen(pctx, 32);
    }
    size_t size = 0;
    const auto* in = reinterpret_cast<const unsigned char*>(input.constData());
    // The first call, with a null buffer, only reports the maximum size. The second writes the
    // signature and lowers size to the actual length, which differs for ECDSA DER, hence the
    // truncate. The one-shot form is also what Ed25519 requires.
    EVP_DigestSign(ctx, nullptr, &size, in, size_t(input.size()));
    QByteArray sig(qsizetype(size), '\0');
    EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(sig.data()), &size, in, size_t(input.size()));
    sig.truncate(qsizetype(size));
    EVP_MD_CTX_free(ctx);
    return c.ecWidth ? rawFromDer(sig, c.ecWidth) : sig;
}

// A token and its key in both forms: QString for the tool's API and raw bytes for peer.
struct Made {
    QString token;
    QString keyText; // what a user pastes
    QByteArray tokenBytes;
    QByteArray keyBytes;
};

// Builds header.payload.signature. The header carries alg and typ, the signing input is the two
// Base64url parts joined by a dot, and the key text is the public PEM, or the secret for HMAC.
// Every part is ASCII, so fromLatin1 loses nothing.
Made make(const Alg& c, const QByteArray& payload)
{
    const QByteArray header = "{\"alg\":\"" + c.alg + "\",\"typ\":\"JWT\"}";
    const QByteArray input = b64u(header) + '.' + b64u(payload);
    Made m;
    m.tokenBytes = input + '.' + b64u(sign(c, input));
    m.keyBytes = c.key ? publicPem(c.key) : secret;
    m.token = QString::fromLatin1(m.tokenBytes);
    m.keyText = QString::fromLatin1(m.keyBytes);
    return m;
}

// Pads a data string so the payload is the requested size. The prefix is 40 bytes and the closing
// quote and brace are 2, so claimsOf(300) adds 258 'x' characters for 300 bytes in total. Below 42
// bytes, no filler is added and the result stays 42 bytes.
QByteArray claimsOf(qsizetype bytes)
{
    QByteArray payload = "{\"sub\":\"bench\",\"exp\":4102444800,\"data\":\"";
    return payload + QByteArray(std::max<qsizetype>(0, bytes - payload.size() - 2), 'x') + "\"}";
}

// One check as the tool runs it: one reading of the token shared by decoder and verifier.
bool ours(const Made& m)
{
    // The token is read once and the same reading goes to both decoder and verifier.
    const JWTToken token = JWTToken::read(m.token);
    const JWTDecoder::Result decoded = JWTDecoder::decode(token);
    const JWTVerifier::Outcome outcome = JWTVerifier::verify(token, m.keyText, false);
    // A check passes only when decoding yields the Decoded alternative and verification reports
    // verified; the batch stops at the first failure.
    return std::holds_alternative<JWTDecoder::Decoded>(decoded) && outcome.kind == JWTVerifier::Outcome::Kind::verified;
}

// The same check done directly: the three parts decoded, header and payload parsed as JSON, the
// key read from its PEM text, the signature checked by EVP.
bool peer(const Alg& c, const Made& m)
{
    const QByteArray& t = m.tokenBytes;
    // The signing input is everything before the last dot, so its length is last. A token with
    // fewer than two dots is rejected.
    const qsizetype first = t.indexOf('.');
    const qsizetype last = t.lastIndexOf('.');
    if (first < 0 || last <= first)
        return false;
    QJsonParseError error{};
    // The parsed documents are discarded; only the parse cost and its success matter for the
    // comparison.
    if (QJsonDocument::fromJson(fromB64u(QByteArrayView(t).first(first)), &error).isNull()
        || QJsonDocument::fromJson(fromB64u(QByteArrayView(t).sliced(first + 1, last - first - 1)), &error).isNull())
        return false;
    const QByteArray signature = fromB64u(QByteArrayView(t).sliced(last + 1));
    const auto* input = reinterpret_cast<const unsigned char*>(t.constData());
    const size_t inputSize = size_t(last);
    if (!c.key) {
        unsigned int size = 0;
        unsigned char tag[EVP_MAX_MD_SIZE];
        HMAC(c.md(), m.keyBytes.constData(), int(m.keyBytes.size()), input, inputSize, tag, &size);
        // The tag length is compared first; CRYPTO_memcmp then compares bytes in time independent
        // of where they differ.
        return int(size) == signature.size() && CRYPTO_memcmp(tag, signature.constData(), size) == 0;
    }
    // PEM_read_bio_PUBKEY goes through OpenSSL 3's decoder search, several times slower than
    // taking the Base64 body and reading the DER: the peer takes the faster way.
    const qsizetype bodyStart = m.keyBytes.indexOf('\n') + 1;
    const qsizetype bodyEnd = m.keyBytes.indexOf("-----END");
    const QByteArray der = QByteArray::fromBase64(m.keyBytes.mid(bodyStart, bodyEnd - bodyStart));
    const auto* derBytes = reinterpret_cast<const unsigned char*>(der.constData());
    // The key is newly allocated here and freed at the end whether verification succeeds or not.
    EVP_PKEY* key = d2i_PUBKEY(nullptr, &derBytes, long(der.size()));
    if (!key)
        return false;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_PKEY_CTX* pctx = nullptr;
    // By name, as OpenSSL 3 fetches fastest: no legacy digest object to translate.
    bool ok = EVP_DigestVerifyInit_ex(ctx, &pctx, c.md ? EVP_MD_get0_name(c.md()) : nullptr, nullptr, nullptr, key, nullptr) == 1;
    if (ok && c.pss)
        ok = EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PSS_PADDING) == 1 && EVP_PKEY_CTX_set_rsa_pss_saltlen(pctx, 32) == 1;
    // JWS carries ECDSA signatures as raw r ‖ s, so they go back to DER before EVP sees them.
    const QByteArray sig = c.ecWidth ? derFromRaw(signature) : signature;
    // The chain short-circuits, so nothing is verified after a failed setup, yet ctx and key are
    // still freed below.
    ok = ok
        && EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(sig.constData()), size_t(sig.size()), input, inputSize) == 1;
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(key);
    return ok;
}

// Runs a batch of checks in a forked child on the given cores. The child reports the number of
// checks done, or -1 as soon as one check fails.
Sample runOurs(Cores cores, const Made& m, int checks)
{
    return runForked(cores, [&] {
        for (int i = 0; i < checks; ++i)
            if (!ours(m))
                return qint64(-1);
        return qint64(checks);
    });
}

// The peer is always measured on one core.
Sample runPeer(const Alg& c, const Made& m, int checks)
{
    return runForked(Cores::one, [&] {
        for (int i = 0; i < checks; ++i)
            if (!peer(c, m))
                return qint64(-1);
        return qint64(checks);
    });
}

// What a child running the tool reports beside its Sample.
struct ToolRun {
    double shownMs = -1;
    double longestMs = -1;
    bool verified = false;
};

// Runs in a child. It starts the application and view and waits for the sample's results, then
// sets the key, pastes the big token and waits for its results while a stall probe watches the GUI
// thread. The return value is the token size when it verified, else -1.
qint64 runTool(const QString& big, ToolRun& report)
{
    // QApplication keeps references to argc and argv, so they must outlive app; they are locals of
    // this function for that reason.
    int argc = 1;
    char name[] = "bench-jwt";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    JWTToolViewModel model;
    // The results the model has published: the sample's when shown, then each change's.
    int published = 0;
    // The model is the context object, so the counter's connection ends with the model.
    QObject::connect(&model, &JWTToolViewModel::resultsChanged, &model, [&] { ++published; });
    JWTToolView view(&model);
    view.resize(1200, 800);
    view.show();
    waitUntil([&] { return published >= 1; });
    // The key is set before timing starts, so the work on publication 2 is not counted; the pasted
    // HS256 token is signed with this same secret.
    model.setKey(QString::fromLatin1(secret));
    waitUntil([&] { return published >= 2; });
    // The view's editor is found by object name; without it the run reports -1.
    CodeTextView* tokenEditor = view.findChild<CodeTextView*>(QStringLiteral("tokenEditor"));
    if (!tokenEditor)
        return -1;
    StallProbe probe;
    QElapsedTimer total;
    probe.start();
    total.start();
    // Selecting all and inserting replaces the sample text with the token, as a paste over it
    // would.
    tokenEditor->selectAll();
    tokenEditor->insertPlainText(big);
    waitUntil([&] { return published >= 3; });
    // Nanoseconds to milliseconds, less the model's quiet time, so shownMs covers the work itself.
    report.shownMs = total.nsecsElapsed() / 1e6 - JWTToolViewModel::defaultQuietMs;
    settle(5);
    report.longestMs = probe.stopMs();
    report.verified = model.verification() && model.verification()->kind == JWTVerifier::Outcome::Kind::verified;
    return report.verified ? big.size() : -1;
}

// Takes a copy so it can sort. An odd count gives the middle value, an even count averages the two
// middle ones, as {4,1,3,2} gives 2.5, and an empty set gives -1.
double medianOf(std::vector<double> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Formats the median with the minimum and maximum to one decimal place; for example, {120, 80.5,
// 95.2} gives "95.2 ms (80.5-120.0)".
QString range(const std::vector<double>& v)
{
    if (v.empty())
        return QStringLiteral("n/a");
    const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
    return QStringLiteral("%1 ms (%2-%3)").arg(medianOf(v), 0, 'f', 1).arg(*lo, 0, 'f', 1).arg(*hi, 0, 'f', 1);
}

// EVP_PKEY_Q_keygen's extra arguments depend on the type: a size_t bit count for RSA, a curve name
// for EC, nothing for Ed25519. Hence the three separate calls.
Key generate(const char* type, const char* option = nullptr, size_t bits = 0)
{
    if (option)
        return Key(EVP_PKEY_Q_keygen(nullptr, nullptr, type, option), EVP_PKEY_free);
    if (bits)
        return Key(EVP_PKEY_Q_keygen(nullptr, nullptr, type, bits), EVP_PKEY_free);
    return Key(EVP_PKEY_Q_keygen(nullptr, nullptr, type), EVP_PKEY_free);
}

} // namespace

int main(int argc, char* argv[])
{
    // No application object here: the tool's runs make theirs after the fork.
    (void)argc;
    (void)argv;
    prepareHeadless();
    Suite suite("bench-jwt");
    std::printf("ours = JWTToken::read, JWTDecoder::decode and JWTVerifier::verify from the token text and the key text\n"
                "  as pasted (PEM public key, or the shared secret), as the tool runs them.\n"
                "peer = the same work done directly: the three parts Base64url-decoded, header and payload parsed by\n"
                "  QJsonDocument, the PEM's DER read by d2i_PUBKEY, the signature checked by EVP_DigestVerify (HMAC by\n"
                "  HMAC() and CRYPTO_memcmp), with OpenSSL %s. What differs: ours also finds the key's form and the\n"
                "  claims' times for the panes. A run is a batch of checks in one child (named with each case).\n\n",
                OpenSSL_version(OPENSSL_VERSION_STRING));
    Targets& targets = suite.targets;

    // The sides of a comparison, declared once; each runs the batch in hand.
    const Alg* checking = nullptr;
    const Made* made = nullptr;
    int checks = 0;
    Sides sides;
    const Sides::Id one = sides.add(QStringLiteral("ours, 1 core"), [&] { return runOurs(Cores::one, *made, checks); });
    const Sides::Id all = sides.add(QStringLiteral("ours, all cores"), [&] { return runOurs(Cores::all, *made, checks); });
    const Sides::Id evp = sides.add(QStringLiteral("EVP + QJsonDocument"), [&] { return runPeer(*checking, *made, checks); });
    // Measures the three sides on one batch, then prints each of ours beside the peer per check,
    // with every run's figure divided by n.
    auto compare = [&](const Alg& c, const Made& m, int n, const QString& label) {
        checking = &c;
        made = &m;
        checks = n;
        const Sides::Results r = suite.measure(label, 0, sides);
        std::printf("  per check:\n");
        for (const Sides::Id ours : {one, all})
            printRatio(r[ours].name, r[ours].figure().scaled(1.0 / n), r[evp].name, r[evp].figure().scaled(1.0 / n), QStringLiteral("ms"), 3);
        return r;
    };

    // Each key is generated once and shared; rsa2048 serves both RS256 and PS256.
    const Key rsa2048 = generate("RSA", nullptr, 2048);
    const Key rsa4096 = generate("RSA", nullptr, 4096);
    const Key p256 = generate("EC", "P-256");
    const Key p521 = generate("EC", "P-521");
    const Key ed25519 = generate("ED25519");
    // Lines below take HS256, RS256 2048-bit and ES256 from this list by index 0, 1 and 4, so
    // reordering it changes those cases.
    const std::vector<Alg> cases = {
        {"HS256", "HS256", nullptr, EVP_sha256, 0, false, 200},
        {"RS256 2048-bit", "RS256", rsa2048.get(), EVP_sha256, 0, false, 50},
        {"RS256 4096-bit", "RS256", rsa4096.get(), EVP_sha256, 0, false, 50},
        {"PS256 2048-bit", "PS256", rsa2048.get(), EVP_sha256, 0, true, 50},
        {"ES256", "ES256", p256.get(), EVP_sha256, 32, false, 50},
        {"ES512", "ES512", p521.get(), EVP_sha512, 66, false, 20},
        {"EdDSA", "EdDSA", ed25519.get(), nullptr, 0, false, 50},
    };

    std::printf("== One check, 300-byte payload\n\n");
    for (const Alg& c : cases) {
        const QString name = QStringLiteral("%1, 300 B payload").arg(c.label);
        if (!suite.wants(name))
            continue;
        const Made m = make(c, claimsOf(300));
        const Sides::Results r = compare(c, m, c.checksPerRun, QStringLiteral("%1, %2 checks per run").arg(name).arg(c.checksPerRun));
        // The median per run divided by the batch gives one check; for example, a 40 ms median
        // over 50 checks is 0.8 ms. A failed side gives -1, which fails the target.
        const double oneCheck = r[one].ok() ? r[one].medianMs() / c.checksPerRun : -1;
        targets.check(QStringLiteral("%1 check under 5 ms").arg(c.label), oneCheck >= 0 && oneCheck < 5,
                      QStringLiteral("%1 ms on 1 core").arg(oneCheck, 0, 'f', 3));
        std::printf("\n");
    }

    std::printf("== Growth with the payload (generated claims: one long string)\n\n");
    const Alg& hs256 = cases[0];
    const Alg& rs256 = cases[1];
    const Alg& es256 = cases[4];
    for (const Alg& c : {hs256, rs256, es256}) {
        struct Point {
            qint64 bytes;
            Sides::Results r;
        };
        std::vector<Point> points;
        // The batch shrinks as the payload grows. bytes counts the whole run, so 1,000,000 × 2
        // gives 2,000,000.
        for (const auto& [size, batch] : {std::pair{qsizetype(1'000), 50}, {qsizetype(100'000), 10}, {qsizetype(1'000'000), 2}}) {
            const QString name = QStringLiteral("%1, %2 B payload").arg(c.label).arg(size);
            if (!suite.wants(name)) {
                // A skipped size still takes its slot, so points[1] and points[2] always stand for
                // 100 KB and 1 MB.
                points.push_back({0, {}});
                continue;
            }
            const Made m = make(c, claimsOf(size));
            points.push_back({qint64(size) * batch, compare(c, m, batch, QStringLiteral("%1, %2 checks per run").arg(name).arg(batch))});
            std::printf("\n");
        }
        // The growth line is printed only when both the 100 KB and 1 MB sizes were measured.
        if (!points[1].r.empty() && !points[2].r.empty())
            std::printf("  %s growth, time per payload byte at 1 MB over that at 100 KB (1 = linear): ours %.2f, peer %.2f\n\n",
                        qPrintable(c.label), growth(points[1].r[one], points[1].bytes, points[2].r[one], points[2].bytes),
                        growth(points[1].r[evp], points[1].bytes, points[2].r[evp], points[2].bytes));
    }

    std::printf("== A real document as the claims\n\n");
    for (const Alg& c : {hs256, rs256, es256}) {
        const QString name = QStringLiteral("%1, payload twitter.json").arg(c.label);
        if (!suite.wants(name))
            continue;
        const Input twitter = corpusFile(QStringLiteral("json/twitter.json"));
        if (twitter.isEmpty()) {
            std::printf("(no corpus found: set QUORRIX_BENCH_CORPUS; the real payload skipped)\n\n");
            continue;
        }
        // The document's bytes are the payload as they stand; Base64url keeps the token ASCII.
        const Made m = make(c, twitter.bytes);
        compare(c, m, 5, QStringLiteral("%1 (%2), 5 checks per run").arg(name, twitter.name));
        std::printf("\n");
    }

    // A set of 1,000 keys: 999 shared secrets and the P-256 key that signed, last.
    if (const QString name = QStringLiteral("key from a JWK set of 1,000"); suite.wants(name)) {
        std::printf("== Key from a JWK set of 1,000 keys, the one that fits last (ES256, 300 B payload, 5 checks per run)\n");
        std::printf("  no peer: OpenSSL has no JWK set reader; the set is ours alone to search.\n\n");
        // The encoded public key is the uncompressed point, 0x04 then x then y, 65 bytes for
        // P-256, so x is bytes 1 to 32 and y is the 32 after them.
        size_t pointSize = 0;
        unsigned char point[65];
        EVP_PKEY_get_octet_string_param(p256.get(), "encoded-pub-key", point, sizeof point, &pointSize);
        const QByteArray raw(reinterpret_cast<char*>(point), qsizetype(pointSize));
        const QString ecJWK = QStringLiteral("{\"kty\":\"EC\",\"crv\":\"P-256\",\"kid\":\"the-one\",\"x\":\"%1\",\"y\":\"%2\"}")
                                  .arg(QString::fromLatin1(b64u(raw.mid(1, 32))), QString::fromLatin1(b64u(raw.mid(33))));
        QString set = QStringLiteral("{\"keys\":[");
        // Each secret key has its own kid, key-0 to key-998, and a k that differs by its index;
        // the trailing comma leads into the EC key.
        for (int i = 0; i < 999; ++i)
            set += QStringLiteral("{\"kty\":\"oct\",\"kid\":\"key-%1\",\"use\":\"sig\",\"k\":\"c2VjcmV0LW51bWJlci0%1\"},").arg(i);
        // The signing key comes last, so a search without a kid passes the 999 secrets first.
        set += ecJWK + "]}";
        const Alg& es = es256;
        // The header names the EC key's kid and has no typ; withKid leaves its byte fields empty
        // because only ours reads it.
        const QByteArray withKidInput = b64u(R"({"alg":"ES256","kid":"the-one"})") + '.' + b64u(claimsOf(300));
        Made withKid{QString::fromLatin1(withKidInput + '.' + b64u(sign(es, withKidInput))), set, {}, {}};
        // make's header has no kid, so this token must find its key in the set by trying keys.
        Made withoutKid = make(es, claimsOf(300));
        withoutKid.keyText = set;
        Sides keySides;
        const Sides::Id byKid = keySides.add(QStringLiteral("by kid, 1 core"), [&] { return runOurs(Cores::one, withKid, 5); });
        keySides.add(QStringLiteral("by kid, all cores"), [&] { return runOurs(Cores::all, withKid, 5); });
        const Sides::Id noKid = keySides.add(QStringLiteral("no kid, 1 core"), [&] { return runOurs(Cores::one, withoutKid, 5); });
        keySides.add(QStringLiteral("no kid, all cores"), [&] { return runOurs(Cores::all, withoutKid, 5); });
        // The label carries the set's UTF-8 size in whole KB.
        const Sides::Results s = suite.measure(QStringLiteral("%1 (%2 KB)").arg(name).arg(set.toUtf8().size() / 1024), 0, keySides);
        const double kidMs = s[byKid].ok() ? s[byKid].medianMs() / 5 : -1;
        const double noKidMs = s[noKid].ok() ? s[noKid].medianMs() / 5 : -1;
        // Both ways must come in under 20 ms per check, and a failed side's -1 fails the target.
        targets.check(QStringLiteral("key from a set of 1,000 under 20 ms"), kidMs >= 0 && noKidMs >= 0 && kidMs < 20 && noKidMs < 20,
                      QStringLiteral("by kid %1 ms, the one that fits without kid %2 ms, per check on 1 core").arg(kidMs, 0, 'f', 2).arg(noKidMs, 0, 'f', 2));
        std::printf("\n");
    }

    // The running tool: a 1 MB token pasted over the sample, in a child that makes its application.
    const QString pasteName = QStringLiteral("paste a 1 MB HS256 token into the tool");
    // When this case is not wanted, the suite finishes here.
    if (!suite.wants(pasteName))
        return suite.finish();
    // Each item is 43 bytes, repeated until the claims reach 740,000 bytes. The final 1 closes the
    // array after the trailing comma. Base64url grows this by 4/3, to about 987,000 characters,
    // near 1 MB.
    QByteArray claims = "{\"items\":[";
    while (claims.size() < 740'000)
        claims += "{\"id\":12345,\"name\":\"abcdefghij\",\"ok\":true},";
    claims += "1],\"exp\":4102444800}";
    const QString big = make(hs256, claims).token;
    std::printf("== Running tool (offscreen), a %lld KB HS256 token pasted over the sample\n"
                "  Run = the whole child: application, view, paste, panes. Shown = from the paste to the panes, less\n"
                "  the %d ms quiet time. No peer: no other program shows a token's panes; the decode and check of a\n"
                "  token this size beside EVP + QJsonDocument is in the growth above (1 MB).\n\n",
                qlonglong(big.size() / 1024), JWTToolViewModel::defaultQuietMs);
    // The report sits in memory the forked children share, so the child's writes are what the
    // parent reads after each run.
    ToolRun& report = sharedWithChildren<ToolRun>();
    // Index 0 holds the one-core runs and index 1 the all-cores runs.
    std::vector<double> shown[2], longest[2];
    bool verified = true;
    // cores and i are toolSide's parameters and end when it returns, so the side copies them;
    // everything else is main's and is taken by reference.
    auto toolSide = [&](Cores cores, int i) {
        return [&, cores, i] {
            // Resetting before each run keeps a failed child from leaving an earlier run's values.
            report = ToolRun{};
            const Sample s = probed([&] { return runForked(cores, [&] { return runTool(big, report); }); });
            // Timings are kept only from runs that succeeded, while a single unverified run clears
            // verified for both targets.
            if (s.ok) {
                shown[i].push_back(report.shownMs);
                longest[i].push_back(report.longestMs);
            }
            verified = verified && report.verified;
            return s;
        };
    };
    Sides toolSides;
    const Sides::Id tool[2] = {toolSides.add(QStringLiteral("tool, 1 core"), toolSide(Cores::one, 0)),
                               toolSides.add(QStringLiteral("tool, all cores"), toolSide(Cores::all, 1))};
    const Sides::Results toolRuns = suite.measure(QStringLiteral("%1: paste to panes").arg(pasteName), 0, toolSides);
    for (int i : {0, 1})
        std::printf("  %s: panes shown %s after the quiet time, longest GUI-thread step %s\n", i ? "all cores" : "1 core   ",
                    qPrintable(range(shown[i])), qPrintable(range(longest[i])));
    for (int i : {0, 1}) {
        const QString where = i ? QStringLiteral("all cores") : QStringLiteral("1 core");
        // The panes target also needs every tool run, on either side, to have verified the
        // signature.
        targets.check(QStringLiteral("pasted 1 MB token: panes within 300 ms, %1").arg(where),
                      verified && toolRuns[tool[i]].ok() && medianOf(shown[i]) < 300,
                      QStringLiteral("%1 ms median, signature %2").arg(medianOf(shown[i]), 0, 'f', 1).arg(verified ? "verified" : "NOT VERIFIED"));
        targets.check(QStringLiteral("pasted 1 MB token: no GUI-thread step over 50 ms, %1").arg(where),
                      toolRuns[tool[i]].ok() && medianOf(longest[i]) < 50,
                      QStringLiteral("%1 ms median of the longest").arg(medianOf(longest[i]), 0, 'f', 1));
    }
    return suite.finish();
}
