/*
 * Tests the JWT decoding helpers by building tokens from raw bytes and checking what comes back.
 * Helpers in the anonymous namespace base64url-encode each part, join the parts with dots, and run
 * text through JWTToken::read and then decode, unwrapping either the Decoded value or the Failure.
 * Most slots pair a _data table with a body that fetches one row at a time. Other slots check
 * single cases, the time-status rules, seeded random input and multi-megabyte tokens. The
 * meta-type declarations must come before any table uses Failure, TimeStatus or Payload as a
 * column type.
 */
#include "support/QuorrixTestMain.h"
#include "tools/jwt/JWTDecoder.h"

#include <QRandomGenerator>

#include <cmath>

using namespace JWTDecoder;

// Registering these types with the meta-type system lets QTest::addColumn and QFETCH carry them in
// data rows.
Q_DECLARE_METATYPE(JWTDecoder::Failure)
Q_DECLARE_METATYPE(JWTDecoder::TimeStatus)
Q_DECLARE_METATYPE(JWTDecoder::Payload)

namespace {

// Uses the URL-safe alphabet and drops trailing '=', so every part built here is unpadded; for
// example, two bytes become three characters. fromLatin1 is enough because base64 output is plain
// ASCII.
QString b64u(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// The signature defaults to the bytes "sig", so callers that only care about header and payload
// still get a non-empty third part.
QString jws(const QByteArray& header, const QByteArray& payload, const QByteArray& signature = "sig")
{
    return b64u(header) + u'.' + b64u(payload) + u'.' + b64u(signature);
}

// A header that always decodes to an object with a string alg, so rows that use it vary only the
// payload or signature.
const QByteArray hs256 = R"({"alg":"HS256","typ":"JWT"})";

// On failure it logs the message and returns a default Decoded, so the caller's comparison fails
// visibly instead of std::get throwing on the wrong alternative.
Decoded decoded(const QString& text)
{
    const Result r = decode(JWTToken::read(text));
    if (!std::holds_alternative<Decoded>(r)) {
        qWarning() << "failed:" << std::get<Failure>(r).message();
        return Decoded{};
    }
    return std::get<Decoded>(r);
}

// Gives the Failure when decoding fails and nullopt when it succeeds, so callers can assert
// has_value before dereferencing.
std::optional<Failure> failure(const QString& text)
{
    const Result r = decode(JWTToken::read(text));
    if (const Failure* f = std::get_if<Failure>(&r))
        return *f;
    return std::nullopt;
}

TimeClaim claim(TimeClaim::Name name, std::optional<double> date) { return TimeClaim{name, date}; }

} // namespace

// QTest runs each private slot as a test function, calling name_data first to build the rows for
// name. Because Q_OBJECT is used in a .cpp file, the moc output must be included at the end.
class JWTDecoderTest : public QObject {
    Q_OBJECT
private slots:
    // The rows pin cleanToken's rules: it trims outer blanks, strips quote pairs and the
    // Authorization header name, drops a Bearer scheme in any letter case, and removes every blank
    // inside the token, including Unicode ones.
    void cleaning_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain token") << "a.b.c" << "a.b.c";
        QTest::newRow("blanks and line breaks around") << " \n\t a.b.c \r\n" << "a.b.c";
        QTest::newRow("double quotes") << "\"a.b.c\"" << "a.b.c";
        QTest::newRow("single quotes") << "'a.b.c'" << "a.b.c";
        // Stripping is not symmetric: double quotes outside single quotes lose both pairs, while
        // the next row keeps the inner double pair.
        QTest::newRow("single inside double lose both") << "\"'a.b.c'\"" << "a.b.c";
        QTest::newRow("double inside single lose the outer only") << "'\"a.b.c\"'" << "\"a.b.c\"";
        // A lone quote character is not a pair, so it survives unchanged.
        QTest::newRow("one quote stays") << "\"" << "\"";
        QTest::newRow("two double quotes") << "\"\"" << "";
        QTest::newRow("authorization header") << "Authorization: Bearer a.b.c" << "a.b.c";
        QTest::newRow("authorization in any case, no blank") << "AUTHORIZATION:bearer a.b.c" << "a.b.c";
        QTest::newRow("authorization without scheme") << "authorization:   a.b.c" << "a.b.c";
        // Only Bearer is dropped. Another scheme stays glued to its credentials once the blank
        // between them is removed.
        QTest::newRow("authorization with other scheme keeps it") << "Authorization: Basic xyz" << "Basicxyz";
        QTest::newRow("bearer and a line break") << "Bearer\na.b.c" << "a.b.c";
        QTest::newRow("bearer with two blanks") << "bearer  a.b.c" << "a.b.c";
        QTest::newRow("BEARER and a tab") << "BEARER\ta.b.c" << "a.b.c";
        // Bearer counts as a scheme only when a blank follows it, so here it stays part of the
        // token.
        QTest::newRow("bearer glued to the token stays") << "Bearera.b.c" << "Bearera.b.c";
        QTest::newRow("bearer alone") << "Bearer" << "";
        QTest::newRow("header name and scheme alone") << "Authorization: Bearer " << "";
        QTest::newRow("token broken over lines") << "aaa.\nbbb\n.ccc" << "aaa.bbb.ccc";
        // No-break space, line separator and ideographic space are removed like ASCII blanks.
        QTest::newRow("unicode blanks removed") << QString::fromUtf8("a\u00A0.b\u2028.c\u3000") << "a.b.c";
        QTest::newRow("quoted header line") << "\"Authorization: Bearer a.b.c\"" << "a.b.c";
    }
    // Calls cleanToken directly, without going through decode.
    void cleaning()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(cleanToken(input), expected);
    }

    // Each row pins both the Failure value and its exact sentence, so a change to either the kind
    // or the wording shows up. The part count is the number of dots plus one.
    void failures_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<Failure>("expected");
        QTest::addColumn<QString>("sentence");
        // %1 receives the count with its noun, singular for one part ("1 part") and plural
        // otherwise.
        const QString countSentence = QStringLiteral(
            "A JWT has three parts separated by dots, or five when it is encrypted. This has %1.");
        QTest::newRow("empty") << "" << Failure::emptyToken() << "Paste a token to decode it.";
        QTest::newRow("blanks only") << " \n\t " << Failure::emptyToken() << "Paste a token to decode it.";
        // These inputs clean down to nothing, so they report an empty token rather than
        // segments(1).
        QTest::newRow("bearer alone") << "bearer" << Failure::emptyToken() << "Paste a token to decode it.";
        QTest::newRow("authorization alone") << "Authorization: Bearer" << Failure::emptyToken()
                                             << "Paste a token to decode it.";
        QTest::newRow("two double quotes") << "\"\"" << Failure::emptyToken() << "Paste a token to decode it.";
        QTest::newRow("no dot") << "abc" << Failure::segments(1) << countSentence.arg("1 part");
        QTest::newRow("one dot") << "a.b" << Failure::segments(2) << countSentence.arg("2 parts");
        QTest::newRow("three dots") << "a.b.c.d" << Failure::segments(4) << countSentence.arg("4 parts");
        QTest::newRow("six segments") << "a.b.c.d.e.f" << Failure::segments(6) << countSentence.arg("6 parts");
        // Ninety-nine dots give one hundred empty parts.
        QTest::newRow("hundred segments") << QString(99, u'.') << Failure::segments(100)
                                          << countSentence.arg("100 parts");
        // Part numbers start at 1, and the part's name follows the token kind: header, payload and
        // signature for three parts.
        QTest::newRow("payload with an asterisk")
            << b64u(hs256) + ".ab*c." + b64u("s") << Failure::notBase64URL(2, "payload")
            << "Part 2, the payload, is not base64url.";
        // Every character is in the alphabet, but five characters leave a remainder of 1 after
        // dividing by four, and no base64 text has that length.
        QTest::newRow("five characters in the header")
            << "abcde." + b64u("{}") + ".c" << Failure::notBase64URL(1, "header")
            << "Part 1, the header, is not base64url.";
        QTest::newRow("signature not base64url") << b64u(hs256) + "." + b64u("{}") + ".%%"
                                                 << Failure::notBase64URL(3, "signature")
                                                 << "Part 3, the signature, is not base64url.";
        // Five parts make the token encrypted, so parts 2 to 5 are named encrypted key,
        // initialization vector, ciphertext and authentication tag.
        QTest::newRow("encrypted token, bad ciphertext")
            << b64u(R"({"alg":"RSA-OAEP","enc":"A256GCM"})") + ".a2V5.aXY.***." + b64u("tag")
            << Failure::notBase64URL(4, "ciphertext") << "Part 4, the ciphertext, is not base64url.";
        // An empty part 2 is accepted here. The single character in part 5 is rejected because of
        // its length, as in the five-character header row.
        QTest::newRow("encrypted token, bad tag")
            << b64u(R"({"alg":"dir"})") + "..aXY.Y3Q.x" << Failure::notBase64URL(5, "authentication tag")
            << "Part 5, the authentication tag, is not base64url.";
        QTest::newRow("encrypted token, bad key")
            << b64u(R"({"alg":"dir"})") + ".!.aXY.Y3Q.dGFn" << Failure::notBase64URL(2, "encrypted key")
            << "Part 2, the encrypted key, is not base64url.";
        QTest::newRow("encrypted token, bad iv")
            << b64u(R"({"alg":"dir"})") + "..!.Y3Q.dGFn" << Failure::notBase64URL(3, "initialization vector")
            << "Part 3, the initialization vector, is not base64url.";
        // In these rows the header is valid base64url, but the decoded bytes are an array, a
        // string, not JSON, not valid UTF-8, or nested too deep. Every one of these maps to the
        // same failure.
        QTest::newRow("header is an array") << jws("[1,2]", "{}") << Failure::headerNotJSONObject()
                                            << "The header does not decode to a JSON object.";
        QTest::newRow("header is a string") << jws("\"HS256\"", "{}") << Failure::headerNotJSONObject()
                                            << "The header does not decode to a JSON object.";
        QTest::newRow("header is no JSON") << jws("alg=HS256", "{}") << Failure::headerNotJSONObject()
                                           << "The header does not decode to a JSON object.";
        QTest::newRow("header is not UTF-8") << jws("{\"a\":\"\xff\"}", "{}") << Failure::headerNotJSONObject()
                                             << "The header does not decode to a JSON object.";
        QTest::newRow("header holds an encoded surrogate")
            << jws("{\"a\":\"\xed\xa0\x80\"}", "{}") << Failure::headerNotJSONObject()
            << "The header does not decode to a JSON object.";
        // One hundred thousand nesting levels must produce the failure, not exhaust the stack.
        QTest::newRow("header nested too deep") << jws(QByteArray(100000, '[') + QByteArray(100000, ']'), "{}")
                                                << Failure::headerNotJSONObject()
                                                << "The header does not decode to a JSON object.";
        QTest::newRow("object nested too deep")
            << jws("{\"a\":" + QByteArray(100000, '[') + QByteArray(100000, ']') + "}", "{}")
            << Failure::headerNotJSONObject() << "The header does not decode to a JSON object.";
        // An unpaired UTF-16 surrogate in the pasted text is reported as a bad header part, not
        // rejected earlier.
        QTest::newRow("lone surrogate in the text")
            << QString(QChar(0xD800)) + ".a.b" << Failure::notBase64URL(1, "header")
            << "Part 1, the header, is not base64url.";
    }
    // has_value is verified before the two comparisons dereference f.
    void failures()
    {
        QFETCH(QString, input);
        QFETCH(Failure, expected);
        QFETCH(QString, sentence);
        const std::optional<Failure> f = failure(input);
        QVERIFY(f.has_value());
        QCOMPARE(*f, expected);
        QCOMPARE(f->message(), sentence);
    }

    // The pretty header sorts keys, indents by two spaces and writes " : " between name and value.
    // algorithm is set only when alg is a string; "(none)" stands for absence, unlike the literal
    // string "none".
    void headerAndAlgorithm_data()
    {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<QString>("pretty");
        QTest::addColumn<QString>("algorithm"); // "(none)" for none
        QTest::newRow("keys sorted, two blanks") << QByteArray(R"({"typ":"JWT","alg":"HS256"})")
                                                 << "{\n  \"alg\" : \"HS256\",\n  \"typ\" : \"JWT\"\n}" << "HS256";
        QTest::newRow("empty object") << QByteArray("{}") << "{}" << "(none)";
        QTest::newRow("alg is a number") << QByteArray(R"({"alg":256})") << "{\n  \"alg\" : 256\n}" << "(none)";
        QTest::newRow("alg is null") << QByteArray(R"({"alg":null})") << "{\n  \"alg\" : null\n}" << "(none)";
        // Escapes are resolved in both the member name and its value before the alg lookup.
        QTest::newRow("alg escaped") << QByteArray(R"({"\u0061lg":"R\u0053256"})")
                                     << "{\n  \"alg\" : \"RS256\"\n}" << "RS256";
        QTest::newRow("alg none") << QByteArray(R"({"alg":"none"})") << "{\n  \"alg\" : \"none\"\n}" << "none";
    }
    void headerAndAlgorithm()
    {
        QFETCH(QByteArray, header);
        QFETCH(QString, pretty);
        QFETCH(QString, algorithm);
        // The payload is fixed at "{}", so only the header varies between rows.
        const Decoded d = decoded(jws(header, "{}"));
        QCOMPARE(d.header, pretty);
        // value_or maps a missing algorithm to the placeholder used in the table.
        QCOMPARE(d.algorithm.value_or(QStringLiteral("(none)")), algorithm);
    }

    // Payload kinds in these rows: JSON text with a member count that only objects carry,
    // plainText for valid UTF-8 that is not JSON, binary with its byte count for invalid UTF-8,
    // and detached when the payload is empty.
    void payloadKinds_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<Payload>("expected");
        QTest::newRow("object") << QByteArray(R"({"sub":"x","iat":1})")
                                << Payload::json("{\n  \"iat\" : 1,\n  \"sub\" : \"x\"\n}", 2);
        QTest::newRow("empty object") << QByteArray("{}") << Payload::json("{}", 0);
        // The text shows every member as written; the decoded object keeps one per name, and the
        // count is of those.
        QTest::newRow("a repeated name counts once") << QByteArray(R"({"a":1,"a":2})")
                                                     << Payload::json("{\n  \"a\" : 1,\n  \"a\" : 2\n}", 1);
        // The escaped name equals "a", so the pretty text lists a twice in sorted order with
        // values in written order, while the count is 2 (a and b).
        QTest::newRow("a name repeated in another spelling")
            << QByteArray(R"({"a":1,"b":0,"\u0061":2})")
            << Payload::json("{\n  \"a\" : 1,\n  \"a\" : 2,\n  \"b\" : 0\n}", 2);
        // Arrays and bare scalars are still JSON, but they have no member count.
        QTest::newRow("array") << QByteArray("[1, 2]") << Payload::json("[\n  1,\n  2\n]", std::nullopt);
        QTest::newRow("bare number") << QByteArray("42") << Payload::json("42", std::nullopt);
        QTest::newRow("bare string") << QByteArray("\"hi\"") << Payload::json("\"hi\"", std::nullopt);
        QTest::newRow("plain words") << QByteArray("hello world") << Payload::plainText("hello world");
        QTest::newRow("UTF-8 text") << QByteArray("gr\xc3\xbc\xc3\x9f") << Payload::plainText(QString::fromUtf8("grüß"));
        QTest::newRow("FF FE") << QByteArray("\xff\xfe") << Payload::binary(2);
        QTest::newRow("overlong slash") << QByteArray("\xc0\xaf") << Payload::binary(2);
        QTest::newRow("empty") << QByteArray() << Payload::detached();
        // In the payload, excess nesting falls back to plain text, unlike the header, where it is
        // a failure.
        QTest::newRow("JSON too deep is text") << QByteArray(600, '[') + QByteArray(600, ']')
                                               << Payload::plainText(QString(600, u'[') + QString(600, u']'));
    }
    void payloadKinds()
    {
        QFETCH(QByteArray, payload);
        QFETCH(Payload, expected);
        // "signature!" is ten bytes, which is the 10 checked below.
        const Decoded d = decoded(jws(hs256, payload, "signature!"));
        QCOMPARE(d.payload, expected);
        // The count is of decoded bytes, not of base64url characters.
        QCOMPARE(d.payloadByteCount, payload.size());
        QCOMPARE(d.signatureByteCount, std::optional<qsizetype>(10));
        QCOMPARE(d.segmentCount, 3);
    }

    // Two trailing dots give an empty payload and an empty signature. The signature count is 0
    // here, not nullopt; only the encrypted test expects nullopt.
    void emptySignatureAndPayload()
    {
        const Decoded d = decoded(b64u(hs256) + "..");
        QCOMPARE(d.payload, Payload::detached());
        QCOMPARE(d.payloadByteCount, 0);
        QCOMPARE(d.signatureByteCount, std::optional<qsizetype>(0));
        QVERIFY(d.timeClaims.isEmpty());
    }

    void paddingAndAlphabets()
    {
        // "{}" is e30 in base64url; "=" padding, no padding and the standard alphabet all read.
        QCOMPARE(decoded(b64u(hs256) + ".e30=.-_8").payload, Payload::json("{}", 0));
        // Three characters carry 18 bits, which is two whole bytes, so both the unpadded URL-safe
        // form and the padded standard form count 2.
        QCOMPARE(decoded(b64u(hs256) + ".e30.+/8=").signatureByteCount, std::optional<qsizetype>(2));
    }

    void encryptedToken()
    {
        // Part 2, the encrypted key, is empty, and the ciphertext "ciphertext!" is 11 bytes, which
        // is the payload count checked below. There is no signature part, so the signature count
        // is nullopt.
        const QString token = b64u(R"({"enc":"A256GCM","alg":"RSA-OAEP"})") + "..aXY." + b64u("ciphertext!") + "."
                              + b64u("tag");
        const Decoded d = decoded(token);
        QCOMPARE(d.payload, Payload::encrypted());
        QCOMPARE(d.segmentCount, 5);
        QCOMPARE(d.payloadByteCount, 11);
        QCOMPARE(d.signatureByteCount, std::nullopt);
        QVERIFY(d.timeClaims.isEmpty());
        QCOMPARE(d.algorithm, std::optional<QString>("RSA-OAEP"));
        QCOMPARE(d.header, "{\n  \"alg\" : \"RSA-OAEP\",\n  \"enc\" : \"A256GCM\"\n}");
    }

    // Claims come back in the fixed order exp, nbf, iat, whatever order the payload uses. A claim
    // present with a non-number value gets a nullopt date. Numbers are kept as doubles with no
    // unit conversion.
    void timeClaimsRead_data()
    {
        using N = TimeClaim::Name;
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QList<TimeClaim>>("expected");
        QTest::newRow("all three, listed exp nbf iat")
            << QByteArray(R"({"iat":10,"nbf":20,"exp":30.5})")
            << QList<TimeClaim>{claim(N::exp, 30.5), claim(N::nbf, 20), claim(N::iat, 10)};
        QTest::newRow("none") << QByteArray(R"({"sub":"x"})") << QList<TimeClaim>{};
        QTest::newRow("exp true") << QByteArray(R"({"exp":true})") << QList<TimeClaim>{claim(N::exp, std::nullopt)};
        QTest::newRow("exp a string of digits") << QByteArray(R"({"exp":"1700000000"})")
                                                << QList<TimeClaim>{claim(N::exp, std::nullopt)};
        QTest::newRow("exp null") << QByteArray(R"({"exp":null})") << QList<TimeClaim>{claim(N::exp, std::nullopt)};
        QTest::newRow("exp an object") << QByteArray(R"({"exp":{}})") << QList<TimeClaim>{claim(N::exp, std::nullopt)};
        QTest::newRow("exp 1e300") << QByteArray(R"({"exp":1e300})") << QList<TimeClaim>{claim(N::exp, 1e300)};
        QTest::newRow("exp -1e300") << QByteArray(R"({"exp":-1e300})") << QList<TimeClaim>{claim(N::exp, -1e300)};
        // 1e400 overflows a double and is treated as not a number, while 1e-400 underflows to 0.
        QTest::newRow("exp beyond a double") << QByteArray(R"({"exp":1e400})")
                                             << QList<TimeClaim>{claim(N::exp, std::nullopt)};
        QTest::newRow("exp below a double's reach") << QByteArray(R"({"exp":1e-400})")
                                                    << QList<TimeClaim>{claim(N::exp, 0.0)};
        QTest::newRow("negative and fraction") << QByteArray(R"({"nbf":-12.25})")
                                               << QList<TimeClaim>{claim(N::nbf, -12.25)};
        QTest::newRow("milliseconds kept as they are") << QByteArray(R"({"exp":1700000000000})")
                                                       << QList<TimeClaim>{claim(N::exp, 1700000000000.0)};
        QTest::newRow("iat string") << QByteArray(R"({"iat":"yesterday"})")
                                    << QList<TimeClaim>{claim(N::iat, std::nullopt)};
        // Names match case-sensitively, so EXP and Iat are ignored and only the lowercase iat is
        // read.
        QTest::newRow("names match in their case only") << QByteArray(R"({"EXP":1,"Iat":2,"iat":3})")
                                                        << QList<TimeClaim>{claim(N::iat, 3)};
        QTest::newRow("escaped member name") << QByteArray(R"({"\u0065xp":5})") << QList<TimeClaim>{claim(N::exp, 5)};
    }
    void timeClaimsRead()
    {
        QFETCH(QByteArray, payload);
        QFETCH(QList<TimeClaim>, expected);
        // The default signature is used, because only the payload's claims matter here.
        QCOMPARE(decoded(jws(hs256, payload)).timeClaims, expected);
    }

    // Claims are read only from a top-level object; an exp inside an array element is not picked
    // up.
    void noTimeClaimsOutsideAnObject()
    {
        QVERIFY(decoded(jws(hs256, "[{\"exp\":1}]")).timeClaims.isEmpty());
        QVERIFY(decoded(jws(hs256, "12")).timeClaims.isEmpty());
    }

    // The rows fix the precedence. Any exp or nbf with a nullopt date gives badTimeClaim, even
    // over an expired exp. Next, exp <= now gives expired, then nbf > now gives notYetValid, then
    // the presence of exp decides between notExpired and noExpiry. iat never affects the result.
    void status_data()
    {
        using N = TimeClaim::Name;
        QTest::addColumn<QList<TimeClaim>>("claims");
        QTest::addColumn<double>("now");
        QTest::addColumn<TimeStatus>("expected");
        QTest::newRow("no claims") << QList<TimeClaim>{} << 100.0 << TimeStatus::noExpiry;
        QTest::newRow("bad exp wins over all") << QList<TimeClaim>{claim(N::exp, std::nullopt), claim(N::nbf, 1e9)}
                                               << 100.0 << TimeStatus::badTimeClaim;
        QTest::newRow("bad nbf") << QList<TimeClaim>{claim(N::exp, 50), claim(N::nbf, std::nullopt)} << 100.0
                                 << TimeStatus::badTimeClaim;
        QTest::newRow("bad iat plays no part") << QList<TimeClaim>{claim(N::iat, std::nullopt)} << 100.0
                                               << TimeStatus::noExpiry;
        QTest::newRow("expired") << QList<TimeClaim>{claim(N::exp, 50)} << 100.0 << TimeStatus::expired;
        // With exp 100 and now 100 the token counts as expired, because the exp boundary is
        // inclusive.
        QTest::newRow("exp equal to now is expired") << QList<TimeClaim>{claim(N::exp, 100)} << 100.0
                                                     << TimeStatus::expired;
        QTest::newRow("expired beats not yet valid")
            << QList<TimeClaim>{claim(N::exp, 50), claim(N::nbf, 200)} << 100.0 << TimeStatus::expired;
        QTest::newRow("not yet valid") << QList<TimeClaim>{claim(N::exp, 500), claim(N::nbf, 200)} << 100.0
                                       << TimeStatus::notYetValid;
        // With nbf 100 and now 100 the token is already valid, because the nbf boundary is
        // exclusive.
        QTest::newRow("nbf equal to now is valid") << QList<TimeClaim>{claim(N::exp, 500), claim(N::nbf, 100)}
                                                   << 100.0 << TimeStatus::notExpired;
        QTest::newRow("good nbf without exp") << QList<TimeClaim>{claim(N::nbf, 10)} << 100.0 << TimeStatus::noExpiry;
        QTest::newRow("nbf ahead without exp") << QList<TimeClaim>{claim(N::nbf, 1000)} << 100.0
                                               << TimeStatus::notYetValid;
        QTest::newRow("not expired") << QList<TimeClaim>{claim(N::exp, 101)} << 100.0 << TimeStatus::notExpired;
        QTest::newRow("1e300 never expires") << QList<TimeClaim>{claim(N::exp, 1e300)} << 4e9
                                             << TimeStatus::notExpired;
        QTest::newRow("-1e300 always expired") << QList<TimeClaim>{claim(N::exp, -1e300)} << -4e9
                                               << TimeStatus::expired;
        // When the list holds two exp entries, the first decides: 500 is after 100, so the later 5
        // is ignored.
        QTest::newRow("first exp counts") << QList<TimeClaim>{claim(N::exp, 500), claim(N::exp, 5)} << 100.0
                                          << TimeStatus::notExpired;
    }
    void status()
    {
        QFETCH(QList<TimeClaim>, claims);
        QFETCH(double, now);
        QFETCH(TimeStatus, expected);
        // now is passed in, so the result never depends on the clock.
        QCOMPARE(timeStatus(claims, now), expected);
    }

    void claimNames()
    {
        // rawValue gives the claim's wire name for an enum value.
        QCOMPARE(TimeClaim::rawValue(TimeClaim::Name::nbf), "nbf");
    }

    // A token pasted with a header prefix, or quoted and broken over lines, must decode to a value
    // equal to the bare token.
    void cleanedPasteDecodes()
    {
        const QString token = jws(hs256, R"({"exp":1})");
        const Decoded a = decoded(token);
        QCOMPARE(decoded("Authorization: Bearer " + token), a);
        // The break falls at character 20, inside the header part.
        QCOMPARE(decoded("\"" + token.left(20) + "\n" + token.mid(20) + "\""), a);
    }

    // Any text at all gets a result: a decoded token or a failure with its sentence.
    void randomTextNeverFails()
    {
        // A fixed seed makes all 3000 rounds repeat exactly. About three picks in ten add a dot,
        // five add a character from the fixed set, and two add any UTF-16 code unit, lone
        // surrogates included.
        QRandomGenerator random(1414);
        for (int round = 0; round < 3000; ++round) {
            QString text;
            // Lengths run from 0 to 79, so empty text is covered too.
            const int length = int(random.bounded(80));
            for (int i = 0; i < length; ++i) {
                const quint32 pick = random.bounded(10);
                if (pick < 3)
                    text.append(u'.');
                else if (pick < 8)
                    text.append(QChar(u"eyJhbGciOiJI{}[]\"'-_+/= \n"[random.bounded(26)]));
                else
                    text.append(QChar(char16_t(random.bounded(0x10000))));
            }
            // A successful decode passes as it is; only failures are checked, and each must carry
            // a sentence.
            const Result r = decode(JWTToken::read(text));
            if (const Failure* f = std::get_if<Failure>(&r))
                QVERIFY(!f->message().isEmpty());
        }
    }

    // Base64url output never contains a dot, so jws always yields three parts. Random header bytes
    // then either fail or decode with exactly three segments.
    void randomBytesAsSegments()
    {
        QRandomGenerator random(7);
        for (int round = 0; round < 500; ++round) {
            QByteArray header(int(random.bounded(64)), Qt::Uninitialized);
            QByteArray payload(int(random.bounded(64)), Qt::Uninitialized);
            for (char& c : header)
                c = char(random.bounded(256));
            for (char& c : payload)
                c = char(random.bounded(256));
            const Result r = decode(JWTToken::read(jws(header, payload)));
            // std::get runs only when the left side is false, so it never meets a Failure.
            QVERIFY(std::holds_alternative<Failure>(r) || std::get<Decoded>(r).segmentCount == 3);
        }
        // A valid header over random payload bytes is always decoded and classified.
        for (int round = 0; round < 300; ++round) {
            // bounded(1, 64) gives 1 to 63 bytes, so the payload is never empty and never
            // detached.
            QByteArray payload(int(random.bounded(1, 64)), Qt::Uninitialized);
            for (char& c : payload)
                c = char(random.bounded(256));
            const Decoded d = decoded(jws(hs256, payload));
            QCOMPARE(d.payloadByteCount, payload.size());
        }
    }

    // claims is 3,700,019 bytes, which encodes to 4,933,359 characters. With the header, that
    // clears the size check below, and the object still counts two members, data and exp.
    void largeTokens()
    {
        // About five megabytes of payload text.
        const QByteArray claims = "{\"data\":\"" + QByteArray(3'700'000, 'x') + "\",\"exp\":5}";
        const QString token = jws(hs256, claims);
        QVERIFY(token.size() > 4'900'000);
        const Decoded d = decoded(token);
        QCOMPARE(d.payloadByteCount, claims.size());
        QCOMPARE(d.payload.claimCount, std::optional<qsizetype>(2));
        QCOMPARE(d.timeClaims.size(), 1);
        // Five megabytes of one piece and of dots.
        QCOMPARE(*failure(QString(5'000'000, u'A')), Failure::segments(1));
        QCOMPARE(*failure(QString(5'000'000, u'.')), Failure::segments(5'000'001));
        // The payload part has 5,000,001 characters, a remainder of 1 after dividing by four, so
        // it fails as part 2 even though every character is in the alphabet.
        QCOMPARE(*failure(b64u(hs256) + "." + QString(5'000'000, u'A') + "B.e30"), Failure::notBase64URL(2, "payload"));
    }
};

// The moc output included after this line holds the meta-object code that Q_OBJECT needs for a
// class defined in a .cpp file.
QUORRIX_TEST_MAIN(JWTDecoderTest)
#include "JWTDecoderTest.moc"
