#pragma once

#include <QPalette>
#include <QWidget>

// A centred symbol, title and description standing in for content that is not there. The symbol
// is dimmed text, or the colour of `symbolRole` when one is given.
class ContentUnavailableView : public QWidget {
    Q_OBJECT
public:
    ContentUnavailableView(const QString& title, const QString& symbol, const QString& description,
                           QWidget* parent = nullptr);
    ContentUnavailableView(const QString& title, const QString& symbol, const QString& description,
                           QPalette::ColorRole symbolRole, QWidget* parent = nullptr);
};
