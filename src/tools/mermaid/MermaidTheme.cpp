/*
 * Maps each MermaidTheme to three strings: its stored name, its menu label and the theme name
 * given to the diagram page. It also fixes the order in which the menu lists the five themes.
 */
#include "tools/mermaid/MermaidTheme.h"

namespace MermaidThemes {

const QList<MermaidTheme>& all()
{
    // Built once, with system first and the four named themes after it.
    static const QList<MermaidTheme> themes{MermaidTheme::system, MermaidTheme::standard, MermaidTheme::dark,
                                            MermaidTheme::forest, MermaidTheme::neutral};
    return themes;
}

QString rawValue(MermaidTheme theme)
{
    switch (theme) {
    case MermaidTheme::system: return QStringLiteral("system");
    case MermaidTheme::standard: return QStringLiteral("standard");
    case MermaidTheme::dark: return QStringLiteral("dark");
    case MermaidTheme::forest: return QStringLiteral("forest");
    case MermaidTheme::neutral: return QStringLiteral("neutral");
    }
    // Reached only for a value outside the five cases, which the switch covers in full.
    return {};
}

QString label(MermaidTheme theme)
{
    switch (theme) {
    case MermaidTheme::system: return QStringLiteral("Match System");
    case MermaidTheme::standard: return QStringLiteral("Default");
    case MermaidTheme::dark: return QStringLiteral("Dark");
    case MermaidTheme::forest: return QStringLiteral("Forest");
    case MermaidTheme::neutral: return QStringLiteral("Neutral");
    }
    return {};
}

QString pageThemeName(MermaidTheme theme, bool darkAppearance)
{
    switch (theme) {
    // Only system depends on the appearance: a dark desktop gives dark, and a light one gives
    // default.
    case MermaidTheme::system: return darkAppearance ? QStringLiteral("dark") : QStringLiteral("default");
    // The stored name standard is sent to the page as default.
    case MermaidTheme::standard: return QStringLiteral("default");
    case MermaidTheme::dark: return QStringLiteral("dark");
    case MermaidTheme::forest: return QStringLiteral("forest");
    case MermaidTheme::neutral: return QStringLiteral("neutral");
    }
    return QStringLiteral("default");
}

} // namespace MermaidThemes
