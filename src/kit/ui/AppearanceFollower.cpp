#include "kit/ui/AppearanceFollower.h"

#include "kit/ui/FontScale.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

#include <algorithm>

namespace {
const QString kName = QStringLiteral("AppearanceFollower");
}

AppearanceFollower::AppearanceFollower(QWidget* widget) : QObject(widget), m_widget(widget)
{
    setObjectName(kName);
    m_appliedPalette = widget->palette();
    m_appliedInherited = inheritedPalette();
    m_appliedFont = widget->font();
    m_appliedFactor = FontScale::factor();
    widget->installEventFilter(this);
}

AppearanceFollower* AppearanceFollower::of(QWidget* widget)
{
    if (auto* follower = widget->findChild<AppearanceFollower*>(kName, Qt::FindDirectChildrenOnly))
        return follower;
    return new AppearanceFollower(widget);
}

void AppearanceFollower::follow(QWidget* widget, Changes changes, std::function<void()> apply)
{
    AppearanceFollower* follower = of(widget);
    if (changes.testFlag(Palette))
        follower->m_paletteWork.append(apply);
    if (changes.testFlag(Font))
        follower->m_fontWork.append(std::move(apply));
}

void AppearanceFollower::bindRole(QWidget* widget, QPalette::ColorRole role, const DynamicColor& colour)
{
    AppearanceFollower* follower = of(widget);
    auto found = std::find_if(follower->m_roles.begin(), follower->m_roles.end(),
                              [&](const auto& entry) { return entry.first == role; });
    if (found != follower->m_roles.end())
        found->second = colour;
    else
        follower->m_roles.append({role, colour});
    follower->applyPalette();
}

void AppearanceFollower::setDesignFont(QWidget* widget, const QFont& font)
{
    AppearanceFollower* follower = of(widget);
    follower->m_designFont = font;
    follower->m_hasDesignFont = true;
    follower->applyFont();
}

QPalette AppearanceFollower::inheritedPalette() const
{
    // Resolved against what the widget inherits, never against its own overrides, so a role
    // colour such as the secondary text is not blended twice.
    QWidget* parent = m_widget->isWindow() ? nullptr : m_widget->parentWidget();
    return parent ? parent->palette() : QApplication::palette(m_widget);
}

bool AppearanceFollower::paletteAsApplied() const
{
    return m_widget->palette() == m_appliedPalette && inheritedPalette() == m_appliedInherited;
}

bool AppearanceFollower::fontAsApplied() const
{
    return m_widget->font() == m_appliedFont && FontScale::factor() == m_appliedFactor;
}

void AppearanceFollower::applyPalette()
{
    if (m_applyingPalette)
        return;
    m_applyingPalette = true;
    if (!m_roles.isEmpty()) {
        const QPalette inherited = inheritedPalette();
        QPalette palette = m_widget->palette();
        bool changed = false;
        for (const auto& [role, colour] : std::as_const(m_roles)) {
            const QColor value = colour.resolved(inherited);
            for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
                if (palette.color(group, role) != value) {
                    palette.setColor(group, role, value);
                    changed = true;
                }
            }
        }
        if (changed)
            m_widget->setPalette(palette);
    }
    // Work may be added while it runs (a re-apply that builds more): the list is copied.
    const auto work = m_paletteWork;
    for (const auto& apply : work)
        apply();
    m_appliedPalette = m_widget->palette();
    m_appliedInherited = inheritedPalette();
    m_applyingPalette = false;
}

void AppearanceFollower::applyFont()
{
    if (m_applyingFont)
        return;
    m_applyingFont = true;
    if (m_hasDesignFont) {
        const int design = m_designFont.pixelSize();
        m_widget->setFont(design > 0 ? FontScale::sized(m_designFont, design) : m_designFont);
    }
    const auto work = m_fontWork;
    for (const auto& apply : work)
        apply();
    m_appliedFont = m_widget->font();
    m_appliedFactor = FontScale::factor();
    m_applyingFont = false;
}

void AppearanceFollower::applyPaletteIfChanged()
{
    m_palettePending = false;
    if (!paletteAsApplied())
        applyPalette();
}

void AppearanceFollower::applyFontIfChanged()
{
    m_fontPending = false;
    if (!fontAsApplied())
        applyFont();
}

bool AppearanceFollower::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_widget)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::PaletteChange:
        // Sent once the widget has its new palette.
        applyPalette();
        break;
    case QEvent::ParentChange:
    case QEvent::StyleChange:
        applyPaletteIfChanged();
        break;
    case QEvent::ApplicationPaletteChange:
        // The widget resolves the new palette only after this filter, and widgets hear of it in
        // no set order, so a parent may not have its own yet: a palette the widget takes re-applies
        // through its own change, and whatever is left is looked at once every widget has it.
        if (!m_palettePending) {
            m_palettePending = true;
            QMetaObject::invokeMethod(this, &AppearanceFollower::applyPaletteIfChanged, Qt::QueuedConnection);
        }
        break;
    case QEvent::FontChange:
        applyFont();
        break;
    case QEvent::ApplicationFontChange:
        // A design size depends on the application's font alone, so it is set at once; the rest
        // waits for the widget to resolve its font, as with the palette.
        if (m_hasDesignFont) {
            const int design = m_designFont.pixelSize();
            m_widget->setFont(design > 0 ? FontScale::sized(m_designFont, design) : m_designFont);
        }
        if (!m_fontPending) {
            m_fontPending = true;
            QMetaObject::invokeMethod(this, &AppearanceFollower::applyFontIfChanged, Qt::QueuedConnection);
        }
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
