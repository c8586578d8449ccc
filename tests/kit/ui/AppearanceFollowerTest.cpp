/*
 * Checks that AppearanceFollower::follow runs a registered callback when a widget's shown palette
 * or font changes. Each row builds a parent with one child and registers one palette and one font
 * callback on the child. It then makes a single change and counts the runs twice: right away when
 * atOnce is set, and after posted meta-calls are delivered. It also checks that each callback read
 * the widget's current palette, font and FontScale::factor(). init saves the application palette
 * and font and cleanup restores them, because rows change both globally.
 */
#include "kit/ui/AppearanceFollower.h"
#include "kit/ui/FontScale.h"
#include "support/QuorrixTestMain.h"

#include <QApplication>
#include <QWidget>

// The re-apply runs once for each palette or font change the widget shows, whether the change is
// its own, its parent's or the application's, told to the widgets in either order; it sees the
// widget as it now is; and it does not run for what the widget does not show.
class AppearanceFollowerTest : public QObject {
    Q_OBJECT

    enum Change {
        // The data rows pass these values as ints, since the change column is an int; the test
        // casts them back to Change.
        applicationPalette,
        applicationPaletteChildFirst,
        // Sets the saved starting palette, which the application already has, so nothing shown
        // changes and no run is expected.
        samePaletteAgain,
        ownPalette,
        parentPalette,
        applicationFont,
        applicationFontChildFirst,
        ownFont,
        parentFont,
        applicationFontOverOwnFont,
        applicationFontOverDesignFont,
        // Disabling the child must run neither callback.
        enabledChange,
    };

    // The application tells its widgets only while its event loop runs, which a test's does not:
    // they are told here as the running program tells them, in the order given.
    static void tell(QEvent::Type type, const QList<QWidget*>& widgets)
    {
        for (QWidget* widget : widgets) {
            // sendEvent delivers synchronously, so any run the event triggers directly has
            // happened before tell returns; runs the follower posts stay queued.
            QEvent event(type);
            QCoreApplication::sendEvent(widget, &event);
        }
    }

    // Captured in init and restored in cleanup, so one row's global palette or font never leaks
    // into the next row.
    QPalette m_startPalette;
    QFont m_startFont;

private slots:
    void init()
    {
        m_startPalette = QApplication::palette();
        m_startFont = QApplication::font();
    }
    void cleanup()
    {
        QApplication::setPalette(m_startPalette);
        QApplication::setFont(m_startFont);
    }

    void reappliesOncePerShownChange_data()
    {
        QTest::addColumn<int>("change");
        QTest::addColumn<int>("paletteRuns");
        QTest::addColumn<int>("fontRuns");
        QTest::addColumn<bool>("atOnce");
        QTest::newRow("application palette") << int(applicationPalette) << 1 << 0 << true;
        QTest::newRow("application palette, child told first") << int(applicationPaletteChildFirst) << 1 << 0 << true;
        // Zero runs for both callbacks: resending the unchanged application palette must not
        // trigger a palette run.
        QTest::newRow("the same application palette") << int(samePaletteAgain) << 0 << 0 << true;
        QTest::newRow("own palette") << int(ownPalette) << 1 << 0 << true;
        QTest::newRow("parent's palette") << int(parentPalette) << 1 << 0 << true;
        QTest::newRow("application font") << int(applicationFont) << 0 << 1 << true;
        QTest::newRow("application font, child told first") << int(applicationFontChildFirst) << 0 << 1 << true;
        QTest::newRow("own font") << int(ownFont) << 0 << 1 << true;
        QTest::newRow("parent's font") << int(parentFont) << 0 << 1 << true;
        // The widget's font stays; sizes derived from the desktop's font still follow, once the
        // widgets have all been told.
        QTest::newRow("application font over an own font") << int(applicationFontOverOwnFont) << 0 << 1 << false;
        // Ends with the child's pixel size at 26, twice the design size of 13, as the application
        // font goes from 10 to 20 points.
        QTest::newRow("application font over a design size") << int(applicationFontOverDesignFont) << 0 << 1 << true;
        QTest::newRow("enabled state") << int(enabledChange) << 0 << 0 << true;
    }
    void reappliesOncePerShownChange()
    {
        QFETCH(int, change);
        QFETCH(int, paletteRuns);
        QFETCH(int, fontRuns);
        QFETCH(bool, atOnce);

        // Pinning the application font at 10 points makes the later switch to 20 a real change,
        // whatever the system default was.
        QFont base = m_startFont;
        base.setPointSizeF(10);
        QApplication::setFont(base);
        QWidget parent;
        auto* child = new QWidget(&parent);
        // The child gets its own 12-point font, so the application change leaves child->font() at
        // 12 points, yet one font run is still expected.
        if (change == applicationFontOverOwnFont) {
            QFont own = base;
            own.setPointSizeF(12);
            child->setFont(own);
        } else if (change == applicationFontOverDesignFont) {
            QFont design = base;
            design.setPixelSize(13);
            AppearanceFollower::setDesignFont(child, design);
        }

        int paletteCount = 0;
        int fontCount = 0;
        QColor seenWindow;
        QFont seenFont;
        qreal seenFactor = 0;
        // Two registrations, one per aspect, so palette and font runs are counted separately.
        AppearanceFollower::follow(child, AppearanceFollower::Palette, [&] {
            ++paletteCount;
            seenWindow = child->palette().color(QPalette::Window);
        });
        AppearanceFollower::follow(child, AppearanceFollower::Font, [&] {
            ++fontCount;
            seenFont = child->font();
            seenFactor = FontScale::factor();
        });

        QPalette other = m_startPalette;
        // Only the Window colour differs from the starting palette; the checks later compare that
        // exact colour, so the callback must have read the new palette.
        other.setColor(QPalette::Window, QColor(0x20, 0x30, 0x40));
        QFont larger = base;
        larger.setPointSizeF(20);
        switch (Change(change)) {
        case applicationPalette:
        case applicationPaletteChildFirst:
            QApplication::setPalette(other);
            // The list order chooses whether the parent or the child hears the application change
            // first.
            tell(QEvent::ApplicationPaletteChange,
                 change == applicationPalette ? QList<QWidget*>{&parent, child} : QList<QWidget*>{child, &parent});
            break;
        case samePaletteAgain:
            QApplication::setPalette(m_startPalette);
            tell(QEvent::ApplicationPaletteChange, {&parent, child});
            break;
        case ownPalette:
            // No tell here: setPalette on the widget itself or on its parent makes Qt send the
            // change events.
            child->setPalette(other);
            break;
        case parentPalette:
            parent.setPalette(other);
            break;
        case applicationFont:
        case applicationFontOverOwnFont:
        case applicationFontOverDesignFont:
            QApplication::setFont(larger);
            tell(QEvent::ApplicationFontChange, {&parent, child});
            break;
        case applicationFontChildFirst:
            QApplication::setFont(larger);
            tell(QEvent::ApplicationFontChange, {child, &parent});
            break;
        case ownFont:
            child->setFont(larger);
            break;
        case parentFont:
            parent.setFont(larger);
            break;
        case enabledChange:
            child->setEnabled(false);
            break;
        }

        // Rows with atOnce must already show their final counts before the event queue is touched.
        if (atOnce) {
            QCOMPARE(paletteCount, paletteRuns);
            QCOMPARE(fontCount, fontRuns);
        }
        // What waits for every widget to be told runs from the event queue.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        QCOMPARE(paletteCount, paletteRuns);
        QCOMPARE(fontCount, fontRuns);
        if (paletteRuns > 0) {
            // The callback saw the new colour, and the widget still shows that colour afterwards.
            QCOMPARE(seenWindow, QColor(0x20, 0x30, 0x40));
            QCOMPARE(seenWindow, child->palette().color(QPalette::Window));
        }
        if (fontRuns > 0) {
            QCOMPARE(seenFont, child->font());
            // Equal factors show the font callback ran after FontScale had taken the new
            // application font into account.
            QCOMPARE(seenFactor, FontScale::factor());
        }
        if (change == applicationFontOverDesignFont)
            QCOMPARE(child->font().pixelSize(), 26);
    }
};

QUORRIX_TEST_MAIN(AppearanceFollowerTest)
#include "AppearanceFollowerTest.moc"
