#pragma once

#include "tools/jwt/JWTVerifier.h"
#include "tools/jwt/checks/JWTKeyMaterial.h"

#include <QByteArray>
#include <QSet>

#include <deque>
#include <utility>

// Whether a secret holds key material anywhere, however it is wrapped: the secret's bytes and
// every decoding reachable from them (percent-encoding, character references, backslash escapes,
// dash look-alikes, joined string literals, any run of Base64, hex or byte-list digits), each
// decoding looked at again, breadth first, so that shallow wrappings are seen first. What bytes
// are key material is JWTKeyMaterial's to say; this class finds the bytes to ask about.
//
// Bounded by construction: a decoding is at most `maxDepth` steps from the secret, each distinct
// byte string is looked at once, every look is linear in its bytes, and all looks together cover
// at most `bytesPerSecretByte` times the secret plus `spareBytes`.
class JWTHeldKeySearch {
public:
    static constexpr int maxDepth = 16;
    static constexpr qsizetype bytesPerSecretByte = 16;
    static constexpr qsizetype spareBytes = qsizetype(4) << 20;
    static constexpr int pointCandidates = 1024;

    explicit JWTHeldKeySearch(const QByteArray& secret);
    JWTVerifier::HeldKey run();

private:
    struct Item {
        QByteArray bytes;
        int depth = 0;
        // The bytes are a whole decoding, not one read from a stray digit on: a bare point is
        // recognised only whole.
        bool exact = true;
    };

    JWTVerifier::HeldKey look(const QByteArray& bytes, bool exact);
    void pushDecodings(const QByteArray& bytes, int depth);
    void pushBase64Runs(const QByteArray& bytes, int depth);
    void pushPiecesOfRun(QByteArrayView run, int depth);
    void pushHexRuns(const QByteArray& bytes, int depth);
    void pushByteLists(const QByteArray& bytes, int depth);
    void push(QByteArray bytes, int depth, bool exact = true);

    std::deque<Item> m_queue;
    QSet<std::pair<size_t, size_t>> m_seen;
    qsizetype m_budget = 0;
    int m_pointCandidates = pointCandidates;
    JWTKeyMaterial m_material;
};
