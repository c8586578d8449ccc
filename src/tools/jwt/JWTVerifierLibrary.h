#pragma once

#include "tools/jwt/JWTVerifier.h"

// The library of the JWT tool's signature checks (quorrix-jwt-checks, built from checks/): the
// one part of the tool that calls OpenSSL, loaded the first time a token is checked against a
// key, so that OpenSSL's library (4 MB, thousands of relocations) is not loaded before the
// window's first paint, nor at all by a user who never checks a signature. Any thread.
class JWTVerifierLibrary {
public:
    using CheckSignature = JWTVerifier::Outcome (*)(const QByteArray& signature, const QByteArray& input,
                                                    QStringView key, JWTVerifier::Algorithm algorithm,
                                                    const std::optional<QString>& kid, bool secretIsBase64);

    // The library's JWTVerifier::checkSignature(), the library loaded now if it was not; null
    // when it is not found, is not whole or does not load.
    static CheckSignature checkSignature();
    // The verdict then: "The signature checks could not be loaded, …", saying whether the file
    // is missing, unreadable or damaged.
    static QString notLoadedMessage();

    struct Loaded {
        CheckSignature check = nullptr;
        QString failure; // the verdict when check is null
    };
    // The library at `path`, checked whole before it is loaded. checkSignature() loads the
    // installed one with it; tests give it copies.
    static Loaded load(const QString& path);
};
