#pragma once
#include "kit/ui/ToolPane.h"
#include "support/ViewPart.h"

// A pane's badge text as a screen reader hears it, or a text no badge has, so a missing badge
// fails a comparison instead of reading an empty text.
inline QString badgeText(const ToolPane* pane)
{
    const QWidget* badge = viewPart<QWidget>(pane, "badgeView");
    return badge->isHidden() ? QStringLiteral("(no badge)") : badge->accessibleName();
}

// Whether the pane shows a badge.
inline bool hasBadge(const ToolPane* pane)
{
    return !viewPart<QWidget>(pane, "badgeView")->isHidden();
}
