/*
 * Builds a tool pane as a vertical stack with no margins or spacing: the header on top, the
 * content below it with stretch 1 so it takes all spare height, and a footer at the bottom only
 * when one is asked for. Header calls pass straight through to PaneHeader. The footer is made
 * lazily by ensureFooter, so addMetric also works on a pane built without Metrics.
 */
#include "kit/ui/ToolPane.h"

#include "kit/ui/PaneFooter.h"
#include "kit/ui/PaneHeader.h"

#include <QVBoxLayout>

ToolPane::ToolPane(const QString& role, Slots paneSlots, QWidget* parent) : QWidget(parent)
{
    m_stack = new QVBoxLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_stack->setSpacing(0);
    m_header = new PaneHeader(role, this);
    m_header->setObjectName(QStringLiteral("header"));
    m_header->setConfigPresent(paneSlots.testFlag(Config));
    m_header->setActionsPresent(paneSlots.testFlag(Actions));
    m_stack->addWidget(m_header);
    m_content = new QWidget(this);
    m_stack->addWidget(m_content, 1);
    if (paneSlots.testFlag(Metrics))
        ensureFooter();
}

QString ToolPane::role() const
{
    return m_header->role();
}

void ToolPane::setBadge(const std::optional<PaneBadge>& badge)
{
    m_header->setBadge(badge);
}

void ToolPane::setContent(QWidget* content)
{
    if (content == m_content)
        return;
    // A null content is swapped for an empty widget, so m_content is never null and the stretch
    // always has a widget to apply to.
    if (!content)
        content = new QWidget;
    // The layout hands back the item it held for the old content; it is ours to free.
    delete m_stack->replaceWidget(m_content, content);
    delete m_content;
    m_content = content;
    // Sets the stretch again so the new content takes the spare height the old one held.
    m_stack->setStretchFactor(m_content, 1);
    // A widget moved into an already visible pane stays hidden until it is shown explicitly.
    m_content->show();
}

void ToolPane::addConfigControl(QWidget* control)
{
    m_header->addConfigControl(control);
}

void ToolPane::addActionControl(QWidget* control)
{
    m_header->addActionControl(control);
}

void ToolPane::addMetric(QWidget* metric)
{
    ensureFooter();
    m_footer->addMetric(metric);
}

void ToolPane::ensureFooter()
{
    // The early return keeps a single footer however often metrics are added.
    if (m_footer)
        return;
    m_footer = new PaneFooter(this);
    m_footer->setObjectName(QStringLiteral("footer"));
    // Appended after the content, so the footer always lands at the bottom of the stack.
    m_stack->addWidget(m_footer);
}
