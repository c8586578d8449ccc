/*
 * Tests the JWT tool view model, which holds a token and a key, schedules decode and verification
 * runs in the background and announces each published run through resultsChanged. Each test builds
 * a model with a spy on that signal, changes its inputs, then either waits with SETTLE for a given
 * count of publications or proves with NOTHING_PUBLISHED that no run is pending. The static
 * helpers algorithmBadge and timeBadge are also checked directly on decoded results. The
 * file-local helpers build tokens from raw JSON so each case states its header and payload
 * plainly.
 */
#include "support/BackgroundWork.h"
#include "support/QuorrixTestMain.h"
#include "kit/DynamicColor.h"
#include "kit/StatusColor.h"
#include "tools/jwt/JWTToolViewModel.h"

#include <QSignalSpy>

using JWTVerifier::Outcome;

namespace {

// Produces unpadded base64url, the form JWT segments use: "{}" is 0x7B 0x7D, which base64 gives as
// "e30=", and dropping the padding leaves "e30".
QString b64u(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// The defaults give an empty-object payload and a non-empty placeholder signature, so a case only
// has to state its header; "sig" matches no key, so such tokens never verify.
QString token(const QByteArray& header, const QByteArray& payload = "{}", const QByteArray& signature = "sig")
{
    return b64u(header) + u'.' + b64u(payload) + u'.' + b64u(signature);
}

// The token the model starts with.
const QString kSample = QStringLiteral(
    "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9."
    "eyJzdWIiOiJ1c2VyLTEyMzQ1NiIsIm5hbWUiOiJBZGEgTG92ZWxhY2UiLCJhZG1pbiI6dHJ1ZSwiaWF0IjoxNzY1MjM4NDAwfQ."
    "fszJj8L7j3hyM3ADcoq_M7R7m8RIcOINYGFddrd8p7U");

// Runs the event loop until the model has published `n` results since `results` was made:
// changes made together lead to one run.
#define SETTLE(results, n) QTRY_COMPARE_WITH_TIMEOUT((results).count(), n, 10000)

// Nothing was scheduled: another model's run, scheduled now, comes after any run of this one, so
// once it is published and the pool has settled, nothing more is on its way.
#define NOTHING_PUBLISHED(results)                                                                 \
    do {                                                                                           \
        const qsizetype before = (results).count();                                                \
        JWTToolViewModel later(nullptr, 0);                                                        \
        QSignalSpy laterResults(&later, &JWTToolViewModel::resultsChanged);                        \
        later.refresh();                                                                           \
        QTRY_COMPARE_WITH_TIMEOUT(laterResults.count(), 1, 10000);                                 \
        QVERIFY(settleBackgroundWork());                                                           \
        QCOMPARE((results).count(), before);                                                       \
    } while (false)

// Reduces a badge to its text so checks compare strings; an absent badge stays nullopt, which the
// table tests turn into "(none)".
std::optional<QString> badgeText(const std::optional<PaneBadge>& badge)
{
    return badge ? std::optional<QString>(badge->text()) : std::nullopt;
}

} // namespace

class JWTToolViewModelTest : public QObject {
    Q_OBJECT
private slots:
    // A new model holds the sample but has no results until refreshIfNeeded runs; the first
    // NOTHING_PUBLISHED proves that construction schedules nothing.
    void startsWithTheSampleAndRunsWhenShown()
    {
        JWTToolViewModel model(nullptr, 0);
        QSignalSpy results(&model, &JWTToolViewModel::resultsChanged);
        QCOMPARE(model.token(), kSample);
        // The exact length pins the sample down to every character.
        QCOMPARE(model.token().size(), 179);
        QVERIFY(!model.decoded() && !model.failure() && !model.verification());
        NOTHING_PUBLISHED(results);
        model.refreshIfNeeded();
        SETTLE(results, 1);
        QVERIFY(model.decoded());
        QCOMPARE(badgeText(model.decodeBadge()), std::optional<QString>("DECODED"));
        QCOMPARE(badgeText(model.verificationBadge()), std::optional<QString>("UNCHECKED"));
        // An unchecked signature is tinted with the secondary colour, not a status colour.
        QCOMPARE(model.verificationBadge()->tint(), DynamicColor::secondary());
        QCOMPARE(model.keyHint(), "Paste the shared secret to check this HS256 signature. The sample token's secret "
                                  "is marblecat.");
        // With no key yet, the verdict stays hidden.
        QVERIFY(!model.showsVerdict());
        // Shown again with nothing changed: nothing new is scheduled.
        model.refreshIfNeeded();
        NOTHING_PUBLISHED(results);
        // setKey schedules its own run, with no call to refreshIfNeeded, unlike setSecretIsBase64
        // below.
        model.setKey(QStringLiteral("marblecat"));
        SETTLE(results, 2);
        // The outcome reports the key length: "marblecat" is 9 bytes.
        QCOMPARE(*model.verification(), Outcome::verified("HMAC secret, 9 bytes"));
        QCOMPARE(badgeText(model.verificationBadge()), std::optional<QString>("VERIFIED"));
        QCOMPARE(model.verdict(), "The signature matches this key.");
        QVERIFY(model.showsVerdict());
        // One extra character gives a different secret, so the same signature now fails and the
        // badge turns red.
        model.setKey(QStringLiteral("marblecats"));
        SETTLE(results, 3);
        QCOMPARE(badgeText(model.verificationBadge()), std::optional<QString>("INVALID"));
        QCOMPARE(model.verificationBadge()->tint(), StatusColor::red());
    }

    // Three edits in a row lead to one run, and that run sees only the last text: "a.b" has two
    // segments, hence segments(2).
    void quietTimeCoalescesTyping()
    {
        JWTToolViewModel model(nullptr, 0);
        QSignalSpy results(&model, &JWTToolViewModel::resultsChanged);
        model.setToken(QStringLiteral("a"));
        model.setToken(QStringLiteral("a."));
        model.setToken(QStringLiteral("a.b"));
        SETTLE(results, 1);
        QCOMPARE(*model.failure(), JWTDecoder::Failure::segments(2));
    }

    // A 2,000,000-character payload makes the first run slow enough that the second edit lands
    // while it is still in flight.
    void supersededRunsAreDropped()
    {
        JWTToolViewModel model(nullptr, 0);
        QSignalSpy results(&model, &JWTToolViewModel::resultsChanged);
        // A large token starts, and a small one replaces it before anything is published.
        model.setToken(token(R"({"alg":"HS256"})", "{\"a\":\"" + QByteArray(2'000'000, 'x') + "\"}"));
        // Processing events lets the large token's run get under way before it is replaced.
        QCoreApplication::processEvents();
        model.setToken(QStringLiteral("x.y"));
        SETTLE(results, 1);
        QCOMPARE(*model.failure(), JWTDecoder::Failure::segments(2));
        // decoded must stay empty: the large token would decode, so any result from it would show
        // here.
        QVERIFY(!model.decoded());
        // The superseded run comes back too, and is dropped.
        NOTHING_PUBLISHED(results);
        QVERIFY(!model.decoded());
    }

    void sameTextSchedulesNothing()
    {
        JWTToolViewModel model(nullptr, 0);
        QSignalSpy results(&model, &JWTToolViewModel::resultsChanged);
        model.refreshIfNeeded();
        SETTLE(results, 1);
        QSignalSpy tokenSpy(&model, &JWTToolViewModel::tokenChanged);
        // Setting equal text emits no tokenChanged and schedules no run.
        model.setToken(QString(model.token()));
        NOTHING_PUBLISHED(results);
        QCOMPARE(tokenSpy.count(), 0);
        // The generation moved on, so the next showing runs once more.
        model.refreshIfNeeded();
        SETTLE(results, 2);
    }

    // The key is the base64 form of "marblecat"; read as plain text it is a different secret, so
    // the first run reports a mismatch.
    void base64SwitchRunsThroughRefresh()
    {
        JWTToolViewModel model(nullptr, 0);
        QSignalSpy results(&model, &JWTToolViewModel::resultsChanged);
        model.setKey(QString::fromLatin1(QByteArray("marblecat").toBase64()));
        SETTLE(results, 1);
        QCOMPARE(model.verification()->kind, Outcome::Kind::mismatch);
        // The switch schedules nothing by itself; only the next refreshIfNeeded reruns, now
        // decoding the key to the 9 bytes of "marblecat".
        model.setSecretIsBase64(true);
        NOTHING_PUBLISHED(results);
        model.refreshIfNeeded();
        SETTLE(results, 2);
        QCOMPARE(*model.verification(), Outcome::verified("HMAC secret, 9 bytes"));
    }

    // "(none)" marks an absent badge. The rows cover: an empty token, which hides the verdict; two
    // segments, which is MALFORMED; five segments as ENCRYPTED; "NONE" in capitals still read as
    // unsigned; a missing alg shown as NO ALG; a blank key, which shows the verdict while the
    // signature stays UNCHECKED; a shared secret given for RS256 as BAD KEY; and the sample
    // sentence dropped once the token differs from the sample.
    void badges_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("decodeBadge");
        QTest::addColumn<QString>("signatureBadge");
        QTest::addColumn<QString>("algorithmBadge");
        QTest::addColumn<bool>("showsVerdict");
        QTest::addColumn<QString>("verdict");
        const QString none = QStringLiteral("(none)");
        QTest::newRow("empty token") << "" << "" << none << none << none << false
                                     << "Paste the key to check the signature.";
        QTest::newRow("two segments") << "a.b" << "k" << "MALFORMED" << none << none << true
                                      << "Paste the key to check the signature.";
        QTest::newRow("encrypted") << b64u(R"({"alg":"dir","enc":"A128GCM"})") + "..aXY.Y3Q.dGFn" << ""
                                   << "ENCRYPTED" << none << "dir" << true
                                   << "An encrypted token has no signature to check.";
        QTest::newRow("alg NONE") << token(R"({"alg":"NONE"})", "{}", "") << "" << "DECODED" << "UNSIGNED"
                                  << "UNSIGNED" << true
                                  << "The header's alg is none: there is no signature, so anyone could have written this "
                                     "token.";
        QTest::newRow("unsupported") << token(R"({"alg":"ES256K"})") << "" << "DECODED" << "UNSUPPORTED" << "ES256K"
                                     << true
                                     << "ES256K is not a signature this tool can check. It checks HS, RS, PS and ES "
                                        "with SHA-256, SHA-384 or SHA-512, and EdDSA on Ed25519.";
        QTest::newRow("missing alg") << token(R"({"typ":"JWT"})") << "" << "DECODED" << "UNSUPPORTED" << "NO ALG" << true
                                     << "A missing alg is not a signature this tool can check. It checks HS, RS, PS and "
                                        "ES with SHA-256, SHA-384 or SHA-512, and EdDSA on Ed25519.";
        QTest::newRow("RS256 without key") << token(R"({"alg":"RS256"})") << "" << "DECODED" << "UNCHECKED" << "RS256"
                                           << false
                                           << "Paste the public key to check this RS256 signature: a PEM, a "
                                              "certificate, a JWK, or a JWK set.";
        QTest::newRow("RS256 with a blank key") << token(R"({"alg":"RS256"})") << " " << "DECODED" << "UNCHECKED"
                                                << "RS256" << true
                                                << "Paste the public key to check this RS256 signature: a PEM, a "
                                                   "certificate, a JWK, or a JWK set.";
        QTest::newRow("RS256 with a secret") << token(R"({"alg":"RS256"})") << "secret" << "DECODED" << "BAD KEY"
                                             << "RS256" << true
                                             << "RS256 is checked with a public key: a PEM, a certificate, a JWK or a "
                                                "JWK set.";
        QTest::newRow("HS512 changed sample loses the sample sentence")
            << token(R"({"alg":"HS512"})") << "" << "DECODED" << "UNCHECKED" << "HS512" << false
            << "Paste the shared secret to check this HS512 signature.";
    }
    // With no key, or a blank one, the verdict column holds the same hint text the model offers
    // for entering a key.
    void badges()
    {
        QFETCH(QString, text);
        QFETCH(QString, key);
        QFETCH(QString, decodeBadge);
        QFETCH(QString, signatureBadge);
        QFETCH(QString, algorithmBadge);
        QFETCH(bool, showsVerdict);
        QFETCH(QString, verdict);
        JWTToolViewModel model(nullptr, 0);
        QSignalSpy results(&model, &JWTToolViewModel::resultsChanged);
        // Token and key change together before anything settles, so one run covers both.
        model.setToken(text);
        model.setKey(key);
        SETTLE(results, 1);
        const QString none = QStringLiteral("(none)");
        QCOMPARE(badgeText(model.decodeBadge()).value_or(none), decodeBadge);
        QCOMPARE(badgeText(model.verificationBadge()).value_or(none), signatureBadge);
        // The algorithm badge is derived statically from the decoded token, so it is only checked
        // when decoding succeeded.
        QCOMPARE(model.decoded() ? JWTToolViewModel::algorithmBadge(*model.decoded()).text() : none, algorithmBadge);
        QCOMPARE(model.showsVerdict(), showsVerdict);
        QCOMPARE(model.verdict(), verdict);
        // Two invariants hold in every row: decoded and failure are never both set, and a
        // verification exists only alongside a decoded token.
        QVERIFY(!model.decoded() || !model.failure());
        QVERIFY(!model.verification() || model.decoded());
    }

    // The clock is fixed at 100 seconds: exp 50 has passed, so it is EXPIRED; exp 500 has not, so
    // it is NOT EXPIRED; nbf 200 still lies ahead, so NOT YET VALID wins over the open expiry. An
    // exp given as a string is BAD TIME CLAIM, and a non-object payload gets no badge.
    void timeBadges_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<double>("now");
        QTest::addColumn<QString>("badge");
        QTest::newRow("array: none") << QByteArray("[1]") << 100.0 << "(none)";
        QTest::newRow("text: none") << QByteArray("hi") << 100.0 << "(none)";
        QTest::newRow("no exp") << QByteArray("{}") << 100.0 << "NO EXPIRY";
        QTest::newRow("expired") << QByteArray(R"({"exp":50})") << 100.0 << "EXPIRED";
        QTest::newRow("not expired") << QByteArray(R"({"exp":500})") << 100.0 << "NOT EXPIRED";
        QTest::newRow("not yet valid") << QByteArray(R"({"exp":500,"nbf":200})") << 100.0 << "NOT YET VALID";
        QTest::newRow("bad time claim") << QByteArray(R"({"exp":"500"})") << 100.0 << "BAD TIME CLAIM";
    }
    void timeBadges()
    {
        QFETCH(QByteArray, payload);
        QFETCH(double, now);
        QFETCH(QString, badge);
        // Decodes synchronously without a model; every row's token has three segments, so each one
        // decodes.
        const JWTDecoder::Result r = JWTDecoder::decode(JWTToken::read(token(R"({"alg":"HS256"})", payload)));
        const auto shown = JWTToolViewModel::timeBadge(std::get<JWTDecoder::Decoded>(r), now);
        QCOMPARE(badgeText(shown).value_or(QStringLiteral("(none)")), badge);
        // Only the expired row also checks the tint, which must be red.
        if (badge == u"EXPIRED")
            QCOMPARE(shown->tint(), StatusColor::red());
    }

    // A failed run replaces a good one entirely: the decoded token, the verification and both
    // badges all go.
    void failureClearsTheResults()
    {
        JWTToolViewModel model(nullptr, 0);
        QSignalSpy results(&model, &JWTToolViewModel::resultsChanged);
        model.setKey(QStringLiteral("marblecat"));
        SETTLE(results, 1);
        QVERIFY(model.decoded() && model.verification());
        // An empty token is reported as emptyToken, not as a segment count.
        model.setToken(QString());
        SETTLE(results, 2);
        QCOMPARE(*model.failure(), JWTDecoder::Failure::emptyToken());
        QVERIFY(!model.decoded() && !model.verification());
        QVERIFY(!model.decodeBadge() && !model.verificationBadge());
        QCOMPARE(model.tokenByteCount(), 0);
    }

    // "é.ü" is 3 characters but 5 UTF-8 bytes (2 + 1 + 2), and the count is already right before
    // any run settles.
    void tokenBytesCountUTF8()
    {
        JWTToolViewModel model(nullptr, 0);
        QSignalSpy results(&model, &JWTToolViewModel::resultsChanged);
        model.setToken(QString::fromUtf8("é.ü"));
        QCOMPARE(model.tokenByteCount(), 5);
        // The edit still schedules a run, and that run publishes once.
        SETTLE(results, 1);
    }
};

QUORRIX_TEST_MAIN(JWTToolViewModelTest)
#include "JWTToolViewModelTest.moc"
