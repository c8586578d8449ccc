/*
 * Lists the sidebar sections in declaration order and names each one: a lower-case raw value,
 * upper-cased for its section title.
 */
#include "kit/ToolCategory.h"

namespace ToolCategories {

const QList<ToolCategory>& all()
{
    static const QList<ToolCategory> categories = {ToolCategory::text, ToolCategory::data, ToolCategory::encoding};
    return categories;
}

QString rawValue(ToolCategory category)
{
    switch (category) {
    case ToolCategory::text:
        return QStringLiteral("text");
    case ToolCategory::data:
        return QStringLiteral("data");
    case ToolCategory::encoding:
        return QStringLiteral("encoding");
    }
    // Reached only for a value outside the enum, and then the name and the title are both empty.
    return {};
}

QString sectionTitle(ToolCategory category)
{
    return rawValue(category).toUpper();
}

} // namespace ToolCategories
