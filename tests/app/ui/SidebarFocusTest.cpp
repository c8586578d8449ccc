#include "app/ui/SidebarRowDelegate.h"
#include "app/ui/SidebarView.h"
#include "kit/DynamicColor.h"
#include "kit/ui/FocusRing.h"
#include "support/DesktopPalettes.h"
#include "support/FocusFrame.h"
#include "support/QuorrixTestMain.h"

#include <QApplication>
#include <QListWidget>

// The sidebar's list has the keys at start-up: the row they act on wears the program's focus
// frame, which stands out from the selected row's fill, and loses it when the keys leave.
class SidebarFocusTest : public QObject {
    Q_OBJECT
private slots:
    void focusedRowWearsAFrameThatStandsOut_data()
    {
        QTest::addColumn<QPalette>("palette");
        // Highlights of common themes, with the text drawn on them as the themes set it.
        const std::vector<std::pair<const char*, const char*>> highlights = {
            {"#308cc6", "#ffffff"}, {"#3daee9", "#ffffff"}, {"#2a82da", "#ffffff"}, {"#ffd866", "#000000"}};
        for (const auto& [name, base] : desktopPalettes()) {
            for (const auto& [highlight, onHighlight] : highlights) {
                QPalette palette = base;
                palette.setColor(QPalette::Highlight, QColor(QString::fromLatin1(highlight)));
                palette.setColor(QPalette::HighlightedText, QColor(QString::fromLatin1(onHighlight)));
                QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(name, highlight))) << palette;
            }
        }
    }
    void focusedRowWearsAFrameThatStandsOut()
    {
        QFETCH(QPalette, palette);
        QApplication::setPalette(palette);
        SidebarView sidebar;
        sidebar.resize(240, 520);
        sidebar.show();
        QVERIFY(QTest::qWaitForWindowActive(&sidebar));
        auto* list = sidebar.findChild<QListWidget*>();
        sidebar.setSelection(QStringLiteral("json"));
        list->setFocus();
        QTRY_VERIFY(list->hasFocus());
        const QRect row = list->visualItemRect(list->currentItem());
        QVERIFY(!row.isEmpty());
        const QList<QColor> fills{palette.color(QPalette::Active, QPalette::Highlight)};
        QVERIFY(showsFocusFrame(list->viewport(), SidebarRowDelegate::framed(row), palette, fills));
        // With the row's own colour around it.
        const QImage shown = list->viewport()->grab().toImage();
        QCOMPARE(shown.pixelColor(row.center().x(), row.top()), fills.first());
        const QColor frame = FocusRing::frameColour(palette, fills);
        for (const QColor& fill : fills)
            QVERIFY2(DynamicColor::contrast(frame, fill) >= 3.0, qPrintable(frame.name() + u' ' + fill.name()));

        // Without the keys the selected row is drawn plainly.
        list->clearFocus();
        QTRY_VERIFY(!list->hasFocus());
        QVERIFY(!showsFocusFrame(list->viewport(), SidebarRowDelegate::framed(row), palette, fills));
    }
    void cleanup() { QApplication::setPalette(QPalette()); }
};

QUORRIX_TEST_MAIN(SidebarFocusTest)
#include "SidebarFocusTest.moc"
