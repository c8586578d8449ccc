/*
 * Lists the tools under one header per category and holds a footer with the donation, identity and
 * link rows. The id of the selected tool is kept in m_selection. A row the user picks emits
 * selectionChanged only when its id differs from m_selection, while setSelection() changes the
 * selection silently. Palette, font-size and appearance followers re-run the header styling, the
 * row heights, the minimum width and the link icons whenever the desktop changes them.
 */
#include "app/ui/SidebarView.h"

#include "kit/ClipboardWriter.h"
#include "app/ui/SidebarRowDelegate.h"

#include "kit/ui/AppearanceFollower.h"
#include "app/HelpLinks.h"
#include "kit/ui/Tool.h"
#include "app/ui/ToolHost.h"
#include "kit/DynamicColor.h"
#include "kit/ui/AccessibleElement.h"
#include "kit/ui/FontScale.h"
#include "kit/ui/PaletteBinding.h"
#include "kit/ui/SymbolIcon.h"
#include "kit/ui/SymbolLabel.h"

#include <QApplication>
#include <QClipboard>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {
// Data roles past Qt::UserRole: the tool's id (absent on headers), the header mark, and the mark
// of the topmost header.
constexpr int toolIdRole = Qt::UserRole + 1;
constexpr int sectionRole = Qt::UserRole + 2;
constexpr int firstSectionRole = Qt::UserRole + 3;

// A plain line in the palette's Mid colour between footer rows, kept out of the accessibility tree
// because it carries no content.
QFrame* divider()
{
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    AccessibleElement::hide(line);
    return line;
}
} // namespace

SidebarView::SidebarView(QWidget* parent) : QWidget(parent), m_list(new QListWidget)
{
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setSpacing(1);
    m_list->setFocusPolicy(Qt::StrongFocus);
    m_list->setAccessibleName(QStringLiteral("Tools"));
    m_list->setItemDelegate(new SidebarRowDelegate(m_list));

    // A category with no tools gets no header.
    for (ToolCategory category : ToolCategories::all()) {
        const QList<const Tool*> tools = ToolHost::tools(category);
        if (tools.isEmpty())
            continue;
        auto* header = new QListWidgetItem(ToolCategories::sectionTitle(category));
        // With no flags a header cannot be selected or made current, so the keys never stop on it.
        header->setFlags(Qt::NoItemFlags);
        header->setData(sectionRole, true);
        // True only for the header added while the list is still empty.
        header->setData(firstSectionRole, m_list->count() == 0);
        m_list->addItem(header);
        for (const Tool* tool : tools) {
            auto* row = new QListWidgetItem(symbolIcon(tool->symbol()), tool->name());
            row->setData(toolIdRole, tool->id());
            m_list->addItem(row);
        }
    }
    // A header, or any row without a tool id, yields an empty id and is ignored. The equality test
    // keeps a row that is already selected from emitting again.
    connect(m_list, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        if (!item)
            return;
        const QString id = item->data(toolIdRole).toString();
        if (id.isEmpty() || id == m_selection)
            return;
        m_selection = id;
        emit selectionChanged(id);
    });

    // Section headers in the secondary text colour, which reads on the sidebar in every theme,
    // and at the caption size of the desktop's font.
    auto restyleSections = [this] {
        // Only header rows are restyled; tool rows keep the list's font and colours.
        for (int row = 0; row < m_list->count(); ++row) {
            QListWidgetItem* item = m_list->item(row);
            if (!item->data(sectionRole).toBool())
                continue;
            QFont headerFont = m_list->font();
            headerFont.setWeight(QFont::DemiBold);
            item->setFont(FontScale::sized(headerFont, 11));
            item->setForeground(DynamicColor::secondary().resolved(m_list->palette()));
        }
    };
    PaletteBinding::follow(m_list, restyleSections);
    FontScale::follow(m_list, restyleSections);
    // Icons and rows grow with the desktop's font, so a larger font is neither cut nor crowded.
    FontScale::follow(m_list, [this] {
        // Example: a 16-pixel icon and a 20-pixel text line give a row at least max(26, 30) = 30
        // pixels high, more if the scaled 26 is larger.
        const int icon = FontScale::pixels(16);
        m_list->setIconSize(QSize(icon, icon));
        const int line = m_list->fontMetrics().height();
        for (int row = 0; row < m_list->count(); ++row) {
            QListWidgetItem* item = m_list->item(row);
            if (item->data(sectionRole).toBool()) {
                // The topmost header keeps its natural height, so no extra gap opens above the
                // first section.
                if (!item->data(firstSectionRole).toBool())
                    item->setSizeHint(QSize(0, std::max(FontScale::pixels(30), line + 14)));
            } else {
                item->setSizeHint(QSize(0, std::max({FontScale::pixels(26), icon + 10, line + 8})));
            }
        }
    });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_list, 1);
    layout->addWidget(makeFooter());
    // Wide enough for the longest tool name and the whole footer at the desktop's font size.
    // Measured once every widget has taken the new font, which they do after this is told.
    FontScale::follow(this, [this] {
        // Example: a needed width of 350 is held to 320, and one of 150 is raised to 200.
        QMetaObject::invokeMethod(
            this, [this] { setMinimumWidth(std::clamp(neededWidth(), 200, 320)); }, Qt::QueuedConnection);
    });
    AppearanceFollower::follow(this, AppearanceFollower::Palette, [this] { updateLinkColours(); });
}

// Adds the widest row text to the icon, a fixed 40 and the scroll bar's width, then takes the
// larger of that and the footer's minimum width. Example: text 150, icon 16, scroll bar 14 gives
// 220.
int SidebarView::neededWidth() const
{
    int widest = 0;
    for (int row = 0; row < m_list->count(); ++row) {
        const QListWidgetItem* item = m_list->item(row);
        // Only rows given their own font (the headers, once styled) have FontRole set; the rest
        // measure with the list's font.
        const QFont font = item->data(Qt::FontRole).isValid() ? item->font() : m_list->font();
        widest = std::max(widest, QFontMetrics(font).horizontalAdvance(item->text()));
    }
    // The icon, its gap, the row's margins and a scroll bar's room.
    const int rows = widest + FontScale::pixels(16) + 40 + style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    return std::max(rows, m_footer ? m_footer->minimumSizeHint().width() : 0);
}

void SidebarView::setSelection(const QString& id)
{
    // Kept even when no row matches, so a later click on any row emits selectionChanged.
    m_selection = id;
    // Blocked, so a change made by code never emits selectionChanged back to the caller.
    QSignalBlocker block(m_list);
    m_list->clearSelection();
    m_list->setCurrentItem(nullptr);
    for (int row = 0; row < m_list->count(); ++row) {
        QListWidgetItem* item = m_list->item(row);
        // Headers have no tool id, so without the empty test an empty id would select the first
        // header.
        if (item->data(toolIdRole).toString() == id && !id.isEmpty()) {
            m_list->setCurrentItem(item);
            item->setSelected(true);
            break;
        }
    }
}

QString SidebarView::versionText()
{
    // Made once from the build's version macro.
    static const QString version = QStringLiteral(QUORRIX_VERSION);
    return version;
}

// Stores the footer and its two link buttons in members, which neededWidth() and
// updateLinkColours() use later.
QWidget* SidebarView::makeFooter()
{
    auto* footer = new QWidget;
    m_footer = footer;
    auto* column = new QVBoxLayout(footer);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Donation row.
    column->addWidget(divider());
    auto* donation = new QWidget;
    auto* donationRow = new QHBoxLayout(donation);
    donationRow->setContentsMargins(14, 8, 14, 8);
    donationRow->setSpacing(8);
    // In the accent colour, drawn at paint time so it follows a switch between light and dark.
    auto* cup = new SymbolLabel(tintedSymbolIcon(QStringLiteral("cup.and.saucer.fill"), QPalette::Highlight), 14);
    cup->setObjectName(QStringLiteral("donationCup"));
    cup->setFixedSize(18, 18);
    AccessibleElement::hide(cup);
    auto* donate = new QPushButton(HelpLinks::donationServiceName);
    donate->setObjectName(QStringLiteral("donateButton"));
    QFont small = donate->font();
    small.setPixelSize(11);
    FontScale::apply(donate, small);
    // A fixed policy keeps the button at its own size, and the row's stretch takes the space left
    // over.
    donate->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(donate, &QPushButton::clicked, this, [] { HelpLinks::openAddress(HelpLinks::donationAddress); });
    donationRow->addWidget(cup);
    donationRow->addWidget(donate);
    donationRow->addStretch(1);
    column->addWidget(donation);

    // Identity row.
    column->addWidget(divider());
    auto* identity = new QWidget;
    auto* identityRow = new QHBoxLayout(identity);
    identityRow->setContentsMargins(14, 10, 14, 10);
    identityRow->setSpacing(8);
    // The icon, name and version read as one element: "Quorrix 1.2.3".
    auto* group = new QWidget;
    group->setObjectName(QStringLiteral("identityGroup"));
    AccessibleElement::combine(group);
    auto* groupRow = new QHBoxLayout(group);
    groupRow->setContentsMargins(0, 0, 0, 0);
    groupRow->setSpacing(8);
    auto* icon = new QLabel;
    icon->setPixmap(symbolIcon(QStringLiteral("app")).pixmap(18, 18));
    icon->setFixedSize(18, 18);
    AccessibleElement::hide(icon);
    auto* name = new QLabel(QStringLiteral("Quorrix"));
    QFont nameFont = name->font();
    nameFont.setPixelSize(12);
    nameFont.setWeight(QFont::DemiBold);
    FontScale::apply(name, nameFont);
    groupRow->addWidget(icon);
    groupRow->addWidget(name);
    // An empty version leaves no label at all, rather than an empty one.
    if (!versionText().isEmpty()) {
        auto* version = new QLabel(versionText());
        version->setTextFormat(Qt::PlainText);
        version->setObjectName(QStringLiteral("versionLabel"));
        QFont caption = version->font();
        // The desktop font's digits: with its family set, a monospace style hint would change
        // only the fonts that stand in for missing glyphs, and cost a second fallback query
        // before the first paint.
        caption.setPixelSize(10);
        FontScale::apply(version, caption);
        PaletteBinding::bind(version, QPalette::WindowText, DynamicColor::secondary());
        // The negative spacing brings the version nearer to the name than the row's usual gap
        // would.
        groupRow->addSpacing(-3);
        // Baseline alignment lines up the version's smaller text with the name's.
        groupRow->addWidget(version, 1, Qt::AlignBaseline);
    }
    identityRow->addWidget(group, 1);
    identityRow->addStretch(0);

    m_feedback = new QToolButton;
    m_feedback->setAutoRaise(true);
    m_feedback->setFixedSize(20, 20);
    m_feedback->setIconSize(QSize(15, 15));
    m_feedback->setToolTip(QStringLiteral("Send Feedback (%1)").arg(HelpLinks::feedbackAddress));
    m_feedback->setAccessibleName(QStringLiteral("Send Feedback"));
    // The right-click menu offers copying the address instead of opening a mail link.
    m_feedback->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_feedback, &QToolButton::clicked, this, [] {
        // When no mail link can be made, the click does nothing.
        if (const auto link = HelpLinks::feedbackMailLink())
            HelpLinks::openLink(*link);
    });
    connect(m_feedback, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // The menu lives on the stack: exec() blocks until it is closed.
        QMenu menu(this);
        menu.addAction(QStringLiteral("Copy Email Address"), [] { ClipboardWriter::writeText(HelpLinks::feedbackAddress); });
        menu.exec(m_feedback->mapToGlobal(at));
    });

    m_social = new QToolButton;
    m_social->setAutoRaise(true);
    m_social->setFixedSize(20, 20);
    m_social->setIconSize(QSize(12, 12));
    m_social->setToolTip(HelpLinks::socialHandle);
    m_social->setAccessibleName(HelpLinks::socialHandle);
    connect(m_social, &QToolButton::clicked, this, [] { HelpLinks::openLink(HelpLinks::socialProfile()); });
    identityRow->addWidget(m_feedback);
    // The negative spacing packs the two link icons closer together.
    identityRow->addSpacing(-4);
    identityRow->addWidget(m_social);
    column->addWidget(identity);
    // Sets the icons once here; after this the palette follower sets them again.
    updateLinkColours();
    return footer;
}

// The null checks hold before makeFooter() has made the buttons.
void SidebarView::updateLinkColours()
{
    // The tinted icons follow the palette; setting them again repaints them at once.
    if (m_feedback)
        m_feedback->setIcon(symbolIcon(QStringLiteral("envelope")));
    if (m_social)
        m_social->setIcon(symbolIcon(QStringLiteral("social")));
}
