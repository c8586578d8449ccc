/*
 * Builds a fixed, vertically centred column of a tinted symbol, a bold title and a
 * secondary-coloured description, with nothing to update after construction. The shorter
 * constructor passes QPalette::NoRole, which the longer one reads as a request for the dimmed
 * look.
 */
#include "kit/ui/ContentUnavailableView.h"

#include "kit/ui/SymbolIcon.h"
#include "kit/ui/SymbolLabel.h"
#include "kit/DynamicColor.h"
#include "kit/ui/FontScale.h"
#include "kit/ui/PaletteBinding.h"

#include <QLabel>
#include <QVBoxLayout>

ContentUnavailableView::ContentUnavailableView(const QString& title, const QString& symbol,
                                               const QString& description, QWidget* parent)
    : ContentUnavailableView(title, symbol, description, QPalette::NoRole, parent)
{
}

ContentUnavailableView::ContentUnavailableView(const QString& title, const QString& symbol,
                                               const QString& description, QPalette::ColorRole symbolRole,
                                               QWidget* parent)
    : QWidget(parent)
{
    auto* titleLabel = new QLabel(title);
    titleLabel->setObjectName(QStringLiteral("title"));
    auto* descriptionLabel = new QLabel(description);
    descriptionLabel->setObjectName(QStringLiteral("description"));
    // Drawn at paint time, so the tint follows a switch between light and dark.
    const bool dimmed = symbolRole == QPalette::NoRole;
    // With no role the symbol takes the window text colour and its label is disabled, so it is
    // shown in the disabled state; a given role tints it and leaves it enabled.
    auto* symbolLabel = new SymbolLabel(tintedSymbolIcon(symbol, dimmed ? QPalette::WindowText : symbolRole), 44);
    symbolLabel->setObjectName(QStringLiteral("symbol"));
    symbolLabel->setEnabled(!dimmed);

    QFont titleFont = titleLabel->font();
    titleFont.setPixelSize(20);
    titleFont.setWeight(QFont::DemiBold);
    FontScale::apply(titleLabel, titleFont);
    // Plain text keeps markup in a title or description from being interpreted, and wrapping lets
    // long text grow in height within the centred column.
    for (QLabel* label : {titleLabel, descriptionLabel}) {
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
    }
    PaletteBinding::bind(descriptionLabel, QPalette::WindowText, DynamicColor::secondary());

    auto* layout = new QVBoxLayout(this);
    layout->addStretch(1);
    layout->addWidget(symbolLabel, 0, Qt::AlignHCenter);
    layout->addSpacing(6);
    layout->addWidget(titleLabel);
    layout->addWidget(descriptionLabel);
    layout->addStretch(1);
}
