#pragma once

// Outcomes in data tables and in the messages of failed comparisons.
#include "tools/jwt/JWTVerifier.h"

#include <QtTest/QTest>

Q_DECLARE_METATYPE(JWTVerifier::Outcome)

namespace JWTVerifier {
inline char* toString(const Outcome& outcome)
{
    return QTest::toString(QStringLiteral("%1: %2").arg(int(outcome.kind)).arg(outcome.text));
}
} // namespace JWTVerifier
