/*
 * Turns one pane's scrolling into a Level for the other pane, gliding the reading height from
 * where the old leader left it to the new leader's own over handoverDistance points. step,
 * followCaret and followFind update the shared leader, mode and current level, then call the other
 * pane's installed action. reset and clear both drop that state.
 */
#include "tools/markdown/ScrollSyncController.h"

#include <algorithm>
#include <cmath>

ScrollSyncController::ScrollSyncController(QObject* parent) : QObject(parent) {}

void ScrollSyncController::forget()
{
    current.reset();
    leader = Pane::editor;
    mode = Mode::scrolling;
    handoverStart.reset();
}

void ScrollSyncController::reset()
{
    forget();
    if (editorToStart)
        editorToStart();
    if (previewToTop)
        previewToTop();
}

void ScrollSyncController::clear()
{
    forget();
}

void ScrollSyncController::step(Pane from, double delta, double target, const LineAt& lineAt)
{
    double start;
    double sum;
    // A new leader, another mode or no handover start begins a fresh glide from the last level's
    // height (or the target, without one), with the distance scrolled back at zero.
    if (mode != Mode::scrolling || leader != from || !handoverStart) {
        start = current ? current->windowY : target;
        handoverStart = start;
        mode = Mode::scrolling;
        leader = from;
        sum = 0;
    } else {
        start = *handoverStart;
        sum = scrolled;
    }
    scrolled = sum + std::abs(delta);
    const double quotient = scrolled / handoverDistance;
    // For example, 50 points scrolled gives k 0.25, so a start of 100 and a target of 300 give
    // 150; from 200 points on, the height is the target.
    const double k = quotient > 0 ? std::min(quotient, 1.0) : 0.0;
    const double windowY = start + (target - start) * k;
    const double line = lineAt ? lineAt(windowY) : 0.0;
    current = Level{line, windowY};
    if (from == Pane::preview) {
        if (applyToEditor)
            applyToEditor(*current);
    } else if (applyToPreview) {
        applyToPreview(*current, false);
    }
}

void ScrollSyncController::followCaret(const Level& level, bool glide)
{
    mode = Mode::caret;
    leader = Pane::editor;
    current = level;
    if (applyToPreview)
        applyToPreview(level, glide);
}

void ScrollSyncController::followFind(const Level& level)
{
    mode = Mode::previewFind;
    leader = Pane::preview;
    current = level;
    if (applyToEditor)
        applyToEditor(level);
}

void ScrollSyncController::alignEditor()
{
    if (!current)
        return;
    // The glide restarts at the current height, but the mode is left as it is.
    leader = Pane::preview;
    handoverStart = current->windowY;
    scrolled = 0;
    if (applyToEditor)
        applyToEditor(*current);
}

void ScrollSyncController::reapplyToEditor()
{
    if (current && applyToEditor)
        applyToEditor(*current);
}

double ScrollSyncController::naturalReadingHeight(double paneTop, double viewport, double content, double scrollY)
{
    double offset = 0;
    const double rest = content - viewport;
    // For a viewport of 500 and content of 2000: rest 1500, m 500, and a scrollY of 1250 gives f
    // 0.5, an offset of 250.
    if (viewport > 0 && rest > 0) {
        const double m = std::min(rest, viewport);
        const double f = (scrollY - (rest - m)) / m;
        offset = viewport * (f <= 0 ? 0.0 : std::min(f, 1.0));
    }
    return paneTop + offset;
}
