#pragma once

#include "kit/DynamicColor.h"

#include <QFont>
#include <QList>
#include <QObject>
#include <QPalette>

#include <functional>

class QWidget;

// Keeps what a widget derives from its palette and font in step with them: palette roles set from
// a `DynamicColor`, a font sized in design pixels, and any code that paints, tints or measures,
// re-applied whenever the palette or font the widget shows changes, its own or the application's.
//
// A widget has at most one follower. Palette work runs when the widget's palette changes, when it
// moves to another parent or style, and after an application palette change once the widget has
// resolved it; font work runs when the widget's font changes and after an application font change
// once the widget has resolved it. An application change that leaves the widget as it was last
// applied reaches nothing: the re-apply runs once per change the widget can show.
class AppearanceFollower : public QObject {
public:
    enum Change { Palette = 0x1, Font = 0x2 };
    Q_DECLARE_FLAGS(Changes, Change)

    // Calls `apply` after every change `changes` names (not now: a constructor may call it itself
    // once its members are ready).
    static void follow(QWidget* widget, Changes changes, std::function<void()> apply);
    // Sets `role` of `widget`'s palette to `colour`, resolved against the palette the widget
    // inherits, now and after every palette change; before any other palette work runs.
    static void bindRole(QWidget* widget, QPalette::ColorRole role, const DynamicColor& colour);
    // Gives `widget` `font`, whose pixel size is taken as the design size, sized to the desktop's
    // font now and again whenever the application's font changes; before any other font work runs.
    static void setDesignFont(QWidget* widget, const QFont& font);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit AppearanceFollower(QWidget* widget);
    static AppearanceFollower* of(QWidget* widget);
    QPalette inheritedPalette() const;
    bool paletteAsApplied() const;
    bool fontAsApplied() const;
    void applyPalette();
    void applyFont();
    void applyPaletteIfChanged();
    void applyFontIfChanged();

    QWidget* m_widget;
    QList<std::pair<QPalette::ColorRole, DynamicColor>> m_roles;
    QList<std::function<void()>> m_paletteWork;
    QList<std::function<void()>> m_fontWork;
    QFont m_designFont;
    bool m_hasDesignFont = false;
    bool m_applyingPalette = false;
    bool m_applyingFont = false;
    bool m_palettePending = false;
    bool m_fontPending = false;
    // What the last re-apply saw, so an application change the widget does not show is skipped.
    QPalette m_appliedPalette;
    QPalette m_appliedInherited;
    QFont m_appliedFont;
    qreal m_appliedFactor = 1.0;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(AppearanceFollower::Changes)
