/*
 * Turns design pixel sizes into pixels scaled by the application font's point size over 10 pt,
 * never below 1×, and leaves the following of font changes to AppearanceFollower.
 */
#include "kit/ui/FontScale.h"

#include "kit/ui/AppearanceFollower.h"

#include <QApplication>
#include <QScreen>

#include <cmath>

namespace {
// The common desktop default, 10 pt, is where one design pixel is one pixel.
constexpr qreal kDefaultPoints = 10.0;
}

qreal FontScale::factor()
{
    const QFont font = QApplication::font();
    qreal points = font.pointSizeF();
    // A font set by pixel size has no point size; its points come from the screen's logical DPI,
    // for example 16 px at 96 dpi is 12 pt.
    if (points <= 0 && font.pixelSize() > 0) {
        const QScreen* screen = QGuiApplication::primaryScreen();
        const qreal dpi = screen ? screen->logicalDotsPerInchY() : 96.0;
        points = font.pixelSize() * 72.0 / dpi;
    }
    // 12 pt gives 1.2; 9 pt gives 1.0.
    return points > kDefaultPoints ? points / kDefaultPoints : 1.0;
}

int FontScale::pixels(int designPixels)
{
    // Rounded to the nearest pixel and at least 1, so even a design size of 0 yields 1.
    return std::max(1, int(std::lround(designPixels * factor())));
}

QFont FontScale::sized(QFont font, int designPixels)
{
    font.setPixelSize(pixels(designPixels));
    return font;
}

void FontScale::apply(QWidget* widget, const QFont& font)
{
    AppearanceFollower::setDesignFont(widget, font);
}

void FontScale::follow(QWidget* widget, std::function<void()> apply)
{
    apply();
    AppearanceFollower::follow(widget, AppearanceFollower::Font, std::move(apply));
}
