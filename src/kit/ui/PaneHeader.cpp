/*
 * Builds a pane's header bar on a WrapLayout. Title and badge are added first and flagged with
 * PinnedLeadingKey; config controls are inserted before a group rule, and action controls are
 * appended after it. The rule's visibility is recomputed from two presence flags whenever a group
 * is declared or gains a control. Two local widgets draw the badge capsule and the rule, while
 * PaneStyle paints the bar with its bottom edge.
 */
#include "kit/ui/PaneHeader.h"

#include "kit/ui/PaneStyle.h"
#include "kit/ui/WrapLayout.h"
#include "kit/ui/FontScale.h"

#include <QLabel>
#include <QPainter>

namespace {

// The badge: caption-2 semibold text in the tint, padded 6 by 2, on a capsule of the tint at 15%.
class BadgeView : public QWidget {
public:
    explicit BadgeView(QWidget* parent) : QWidget(parent)
    {
        FontScale::apply(this, PaneStyle::caption2(font(), QFont::DemiBold));
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    void setBadge(const std::optional<PaneBadge>& badge)
    {
        m_badge = badge;
        // With no badge the accessible name is emptied and the view is hidden.
        setAccessibleName(badge ? badge->text() : QString());
        setVisible(badge.has_value());
        updateGeometry();
        update();
    }

    QSize sizeHint() const override
    {
        if (!m_badge)
            return QSize(0, 0);
        const QFontMetrics metrics = fontMetrics();
        // The text advance plus 6 px each side, and the line height plus 2 px above and below: 30
        // px of text on a 12 px line gives 42 by 16.
        return QSize(metrics.horizontalAdvance(m_badge->text()) + 12, metrics.height() + 4);
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!m_badge)
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor tint = m_badge->tint().resolved(palette());
        QColor fill = tint;
        // Scaling by the tint's own alpha keeps a translucent tint proportionally fainter: an
        // alpha of 0.8 gives 0.12.
        fill.setAlphaF(tint.alphaF() * 0.15);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        const QRectF r = rect();
        // A radius of half the height makes both ends fully round.
        p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
        // Neutral text keeps its contrast on its own capsule; status colours are drawn as given.
        p.setPen(m_badge->tint().resolvedOn(palette(), fill));
        p.drawText(rect(), Qt::AlignCenter, m_badge->text());
    }

private:
    std::optional<PaneBadge> m_badge;
};

// The thin vertical rule between the configuration and the action group: 1 by 14 with 2 px
// either side.
class GroupRuleView : public QWidget {
public:
    explicit GroupRuleView(QWidget* parent) : QWidget(parent)
    {
        setProperty(GroupRuleKey, true);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override { return QSize(5, 14); }
    // A zero minimum lets the layout squeeze the rule; paintEvent then draws nothing below 3 px
    // wide.
    QSize minimumSizeHint() const override { return QSize(0, 0); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // The line sits at x = 2, so a narrower widget cannot hold it.
        if (width() < 3 || height() < 1)
            return;
        QPainter p(this);
        // A 1 px line at x = 2 in the 5 px hint leaves 2 px on each side.
        p.fillRect(QRect(2, 0, 1, height()), PaneStyle::separatorColor(palette()));
    }
};

} // namespace

PaneHeader::PaneHeader(const QString& role, QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_layout = new WrapLayout(this);
    m_layout->setHorizontalSpacing(6);
    m_layout->setVerticalSpacing(5);
    m_layout->setGroupSpacing(12);
    m_layout->setFlowAlignment(Qt::AlignRight);
    m_layout->setContentsMargins(12, 5, 12, 5);

    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("titleLabel"));
    m_title->setTextFormat(Qt::PlainText);
    // role() reads this label back, so the label is the only place the role is stored.
    m_title->setText(role);
    FontScale::apply(m_title, PaneStyle::caption(font(), QFont::DemiBold));
    m_title->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_title->setProperty(PinnedLeadingKey, true);
    m_layout->addWidget(m_title);

    // Hidden without a badge; a screen reader reads its text.
    auto* badge = new BadgeView(this);
    badge->setObjectName(QStringLiteral("badgeView"));
    badge->setProperty(PinnedLeadingKey, true);
    // Starts hidden; BadgeView::setBadge shows it once a badge is given.
    badge->setVisible(false);
    m_badgeView = badge;
    m_layout->addWidget(m_badgeView);

    m_rule = new GroupRuleView(this);
    m_rule->setObjectName(QStringLiteral("groupRule"));
    // Hidden until updateRule finds both groups present.
    m_rule->setVisible(false);
    m_layout->addWidget(m_rule);
}

QString PaneHeader::role() const
{
    return m_title->text();
}

void PaneHeader::setBadge(const std::optional<PaneBadge>& badge)
{
    // An equal badge returns early, which spares a relayout and a repaint.
    if (badge == m_badge)
        return;
    m_badge = badge;
    static_cast<BadgeView*>(m_badgeView)->setBadge(badge);
}

void PaneHeader::setConfigPresent(bool present)
{
    // An explicit false cannot clear a group that already holds controls: with one config control,
    // setConfigPresent(false) leaves the flag true.
    m_configPresent = present || !m_config.isEmpty();
    updateRule();
}

void PaneHeader::setActionsPresent(bool present)
{
    m_actionsPresent = present || !m_actions.isEmpty();
    updateRule();
}

void PaneHeader::addConfigControl(QWidget* control)
{
    // Title, badge, the config controls so far, then the rule.
    m_layout->insertWidget(2 + int(m_config.size()), control);
    // Appended only after the insert, because the index above is computed from the old count; the
    // second control goes in at index 3.
    m_config.append(control);
    m_configPresent = true;
    updateRule();
}

void PaneHeader::addActionControl(QWidget* control)
{
    // Action controls go to the end, after the rule and any earlier actions.
    m_layout->addWidget(control);
    m_actions.append(control);
    m_actionsPresent = true;
    updateRule();
}

void PaneHeader::updateRule()
{
    m_rule->setVisible(m_configPresent && m_actionsPresent);
}

void PaneHeader::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    PaneStyle::paintBar(p, rect(), palette(), Qt::BottomEdge);
}
