/*
 * Finds the checks library beside the program, has the file judged whole before QLibrary loads it,
 * and resolves one exported entry that hands back the checkSignature function. installed() keeps
 * the result of the first attempt, so checkSignature() and notLoadedMessage() always describe the
 * same load; a failure is logged once and kept as the sentence the tool shows.
 */
#include "tools/jwt/JWTVerifierLibrary.h"

#include "kit/LoadableModuleCheck.h"
#include "kit/ProgramLibrary.h"

#include <QLibrary>
#include <QtDebug>

namespace {

const QString& fileName()
{
    static const QString name = QStringLiteral("quorrix-jwt-checks.so");
    return name;
}

QString notLoaded(const QString& why)
{
    return QStringLiteral("The signature checks could not be loaded, so no key can be checked: %1").arg(why);
}

const JWTVerifierLibrary::Loaded& installed()
{
    // Loaded once, by whichever thread checks first, and never unloaded.
    static const JWTVerifierLibrary::Loaded loaded = [] {
        JWTVerifierLibrary::Loaded library = JWTVerifierLibrary::load(ProgramLibrary::path(fileName()));
        if (!library.check)
            qWarning().noquote() << library.failure;
        return library;
    }();
    return loaded;
}

} // namespace

JWTVerifierLibrary::Loaded JWTVerifierLibrary::load(const QString& path)
{
    // Only a whole file goes on to be loaded; each other verdict returns its own sentence with a
    // null check.
    switch (LoadableModuleCheck::check(path)) {
    case LoadableModuleCheck::Verdict::whole:
        break;
    case LoadableModuleCheck::Verdict::missing:
        return {nullptr, notLoaded(QStringLiteral("this installation of Quorrix is missing %1.").arg(fileName()))};
    case LoadableModuleCheck::Verdict::unreadable:
        return {nullptr, notLoaded(QStringLiteral("%1 in this installation of Quorrix cannot be read.").arg(fileName()))};
    case LoadableModuleCheck::Verdict::damaged:
        return {nullptr, notLoaded(QStringLiteral("%1 in this installation of Quorrix is damaged. Installing "
                                                  "Quorrix again replaces it.")
                                       .arg(fileName()))};
    }
    // QLibrary's destructor does not unload the library, so the pointer returned below stays
    // usable after this object is gone.
    QLibrary library(path);
    using Entry = CheckSignature (*)();
    const auto entry = reinterpret_cast<Entry>(library.resolve("quorrixJWTCheckSignature"));
    if (!entry)
        return {nullptr, notLoaded(QStringLiteral("%1 in this installation of Quorrix did not load: %2")
                                       .arg(fileName(), library.errorString()))};
    return {entry(), QString()};
}

JWTVerifierLibrary::CheckSignature JWTVerifierLibrary::checkSignature()
{
    return installed().check;
}

QString JWTVerifierLibrary::notLoadedMessage()
{
    return installed().failure;
}
