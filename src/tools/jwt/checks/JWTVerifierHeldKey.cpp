// Whether a shared secret holds a key: a public key or certificate pasted as the HMAC secret lets
// anyone who has it sign tokens, and it is rarely pasted bare. JWTHeldKeySearch looks through
// whatever wraps it; JWTKeyMaterial says what is a key.
#include "tools/jwt/JWTVerifier.h"

#include "tools/jwt/checks/JWTHeldKeySearch.h"

namespace JWTVerifier {

HeldKey keyHeldBySecret(const QByteArray& secret)
{
    return JWTHeldKeySearch(secret).run();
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
