#pragma once

#include <QList>
#include <QString>

// A sidebar section. The declaration order is the order of the sections.
enum class ToolCategory { text, data, encoding };

namespace ToolCategories {
const QList<ToolCategory>& all();
// "text", "data", "encoding".
QString rawValue(ToolCategory category);
// "TEXT", "DATA", "ENCODING".
QString sectionTitle(ToolCategory category);
} // namespace ToolCategories
