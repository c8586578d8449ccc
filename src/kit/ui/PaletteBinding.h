#pragma once

#include "kit/DynamicColor.h"

#include <QPalette>

#include <functional>

class QWidget;

// Keeps colours that are derived from the palette in step with it: a role of a widget's palette
// set from a `DynamicColor`, or any code that paints or tints from the palette, is applied now and
// again whenever the palette the widget shows changes (a theme switch while running). The widget's
// `AppearanceFollower` does the following.
class PaletteBinding {
public:
    // Sets `role` of `widget`'s palette to `colour`, resolved against the palette the widget
    // inherits, and keeps it so.
    static void bind(QWidget* widget, QPalette::ColorRole role, const DynamicColor& colour);
    // Calls `apply` now and after every palette change of `widget`.
    static void follow(QWidget* widget, std::function<void()> apply);
};
