/*
 * Thin forwarders to the widget's AppearanceFollower. follow calls the callback once at once, so
 * the first state already matches the current palette.
 */
#include "kit/ui/PaletteBinding.h"

#include "kit/ui/AppearanceFollower.h"

void PaletteBinding::bind(QWidget* widget, QPalette::ColorRole role, const DynamicColor& colour)
{
    AppearanceFollower::bindRole(widget, role, colour);
}

void PaletteBinding::follow(QWidget* widget, std::function<void()> apply)
{
    apply();
    AppearanceFollower::follow(widget, AppearanceFollower::Palette, std::move(apply));
}
