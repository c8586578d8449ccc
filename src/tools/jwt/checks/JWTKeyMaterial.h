#pragma once

#include "tools/jwt/JWTVerifier.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

// Whether bytes are key material, judged by what they are and never by what wraps them: DER that
// OpenSSL reads as a public key, a certificate or a private key; an SSH public-key blob whose
// fields make a key; a point on P-256, P-384 or P-521; JWK members whose values make a key of a
// sound size. JWTHeldKeySearch finds the candidate bytes. OpenSSL is asked only about bytes whose
// shape is already that of a key, and each instance asks it at most `openSSLChecks` times, so
// that a secret of megabytes costs a bounded number of parses.
class JWTKeyMaterial {
public:
    using HeldKey = JWTVerifier::HeldKey;

    // The members of JWKs that make a key, as written in one text (in any syntax), by name.
    struct JWKMembers {
        QList<QByteArray> n, e, x, y, crv;
        bool d = false; // a private member of some length
        bool isEmpty() const { return n.isEmpty() && x.isEmpty(); }
    };

    // The fewest bytes that hold a key: a compressed P-256 point.
    static constexpr qsizetype fewestKeyBytes = 33;
    static constexpr int openSSLChecks = 2048;

    // A key structure that starts anywhere in the bytes: DER (private first), an SSH blob, an
    // OpenSSH private key.
    HeldKey within(QByteArrayView bytes);
    // Exactly one point of a supported curve: 0x04 ‖ X ‖ Y, 0x02 or 0x03 ‖ X, or X ‖ Y.
    bool isECPoint(QByteArrayView bytes);
    // The decoded body of a PEM block and its label: a private key by its label; any other
    // block whose body is one DER element is a key object (EC parameters, say), not a secret.
    static HeldKey pemBlock(QByteArrayView label, QByteArrayView body);
    HeldKey jwk(const JWKMembers& members);

    // The bytes of a run of Base64 digits in either alphabet, blanks and "=" left out, read
    // from its `skip`th digit on: a run that starts with stray digits is read at each of the
    // four offsets to find what starts after them.
    static QByteArray base64Digits(QByteArrayView run, int skip = 0);
    static bool isBase64Digit(char c);

private:
    HeldKey derAt(QByteArrayView bytes);
    bool isSSHBlob(QByteArrayView bytes);
    bool isSoundRSA(QByteArrayView n, QByteArrayView e);
    // Whether OpenSSL may be asked once more.
    bool spend();

    int m_checksLeft = openSSLChecks;
};
