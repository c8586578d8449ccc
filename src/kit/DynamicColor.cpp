/*
 * Resolves colours for drawing against a palette: a fixed light/dark pair is picked by the
 * window's lightness, and a palette role is taken at an opacity. A role colour with a minimum
 * contrast above 1 is strengthened by raising its opacity in steps until its WCAG contrast reaches
 * that minimum on every background it may sit on. Those backgrounds are the window, the bar fill,
 * the base, an optional extra fill and any fills layered by `over`. `contrast` composites the
 * colour onto its background first, so a translucent colour is measured as it would appear.
 */
#include "kit/DynamicColor.h"

#include <QGuiApplication>

#include <algorithm>
#include <cmath>

QColor DynamicColor::barFill(const QPalette& palette)
{
    const QColor window = palette.color(QPalette::Window);
    // In a dark appearance the bar is 8% lighter than the window; in a light one it is only 2%
    // darker.
    return isDark(palette) ? window.lighter(108) : window.darker(102);
}

bool DynamicColor::isDark(const QPalette& palette)
{
    // The Active group is read whatever the palette's current group is, so an inactive window is
    // judged the same as an active one.
    return palette.color(QPalette::Active, QPalette::Window).lightness() < 128;
}

static qreal luminance(const QColor& colour)
{
    // sRGB channels are made linear before weighting, as the WCAG relative luminance requires.
    auto linear = [](qreal c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) + 0.0722 * linear(colour.blueF());
}

static QColor blend(const QColor& over, const QColor& under)
{
    // Source-over compositing; `under`'s alpha is ignored and the result is opaque.
    const qreal a = over.alphaF();
    return QColor::fromRgbF(float(over.redF() * a + under.redF() * (1 - a)),
                            float(over.greenF() * a + under.greenF() * (1 - a)),
                            float(over.blueF() * a + under.blueF() * (1 - a)));
}

static QColor tinted(const QPalette& palette, QPalette::ColorRole role, qreal alpha)
{
    QColor tint = palette.color(role);
    // Multiplies rather than replaces, so a role that is already translucent stays proportionally
    // fainter.
    tint.setAlphaF(tint.alphaF() * alpha);
    return tint;
}

qreal DynamicColor::contrast(const QColor& over, const QColor& under)
{
    const QColor back = under.toRgb();
    const qreal a = luminance(blend(over.toRgb(), back));
    const qreal b = luminance(back);
    // Black on white gives luminances 0 and 1, so (1 + 0.05) / (0 + 0.05) = 21; equal colours give
    // 1.
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

QColor DynamicColor::resolved(const QPalette& palette) const
{
    // An invalid colour makes the extra background fall back to the window.
    return strengthened(palette, QColor());
}

QColor DynamicColor::resolvedOn(const QPalette& palette, const QColor& fill) const
{
    // The fill is composited over the bar fill first, because that is what the text actually sits
    // on.
    return strengthened(palette, blend(fill.toRgb(), barFill(palette).toRgb()));
}

QColor DynamicColor::strengthened(const QPalette& palette, const QColor& extraBack) const
{
    if (isRole()) {
        QColor colour = palette.color(m_role);
        const qreal base = colour.alphaF();
        colour.setAlphaF(base * m_opacity);
        if (m_minimumContrast <= 1.0)
            return colour;
        // The backgrounds secondary text sits on: the window, the pane bars (a shade off it), the
        // content and, for a badge or a button, its own fill; the blend grows until it reads on
        // all of them, or is the role itself.
        const QColor window = palette.color(QPalette::Window);
        QList<QColor> backs = {window, barFill(palette), palette.color(QPalette::Base),
                               extraBack.isValid() ? extraBack : window};
        // Each fill is composited over the layer before it, and each intermediate layer is checked
        // as a background too.
        QColor layered = window;
        for (const auto& [role, alpha] : m_fills) {
            layered = blend(tinted(palette, role, alpha), layered);
            backs.append(layered);
        }
        // With secondary's 0.55 this tries 0.55, 0.56 and so on below 1.0; the first opacity that
        // passes every background wins.
        for (qreal opacity = m_opacity; opacity < 1.0; opacity += 0.01) {
            colour.setAlphaF(base * opacity);
            if (std::all_of(std::begin(backs), std::end(backs),
                            [&](const QColor& back) { return contrast(colour, back) >= m_minimumContrast; }))
                return colour;
        }
        // When no opacity below 1 passes, the role is drawn at its full palette alpha, even if
        // that still falls short.
        colour.setAlphaF(base);
        return colour;
    }
    return isDark(palette) ? m_dark : m_light;
}

DynamicColor DynamicColor::over(std::initializer_list<std::pair<QPalette::ColorRole, qreal>> fills) const
{
    DynamicColor layered(*this);
    // Replaces any earlier fills rather than adding to them; the role, opacity and contrast are
    // kept.
    layered.m_fills = QList<std::pair<QPalette::ColorRole, qreal>>(fills);
    return layered;
}

QColor DynamicColor::backdrop(const QPalette& palette) const
{
    QColor layered = palette.color(QPalette::Window);
    for (const auto& [role, alpha] : m_fills)
        layered = blend(tinted(palette, role, alpha), layered);
    return layered;
}

QColor DynamicColor::resolved(bool dark) const
{
    // For a role colour `dark` is ignored; the application palette decides.
    if (isRole())
        return resolved(QGuiApplication::palette());
    return dark ? m_dark : m_light;
}

const DynamicColor& DynamicColor::secondary()
{
    static const DynamicColor colour(QPalette::WindowText, 0.55, 4.5);
    return colour;
}

const DynamicColor& DynamicColor::tertiary()
{
    static const DynamicColor colour(QPalette::WindowText, 0.3);
    return colour;
}

const DynamicColor& DynamicColor::separator()
{
    static const DynamicColor colour(QPalette::WindowText, 0.15);
    return colour;
}

DynamicColor dynamicColor(quint32 light, quint32 dark)
{
    // The top byte is forced to 0xFF, so the result is always opaque whatever the input's upper
    // bits hold.
    return DynamicColor(QColor::fromRgb(QRgb(0xFF000000u | light)), QColor::fromRgb(QRgb(0xFF000000u | dark)));
}
