/*
 * Builds the Timestamp tool's view over a real model and checks what it shows and how it behaves:
 * how the result sections are ordered and arranged for each kind of input and window width, the
 * empty state, pasting and copying, the footer's zone, the contrast of rows on their tints, and
 * the zone picker's search, editing, keyboard focus and what it tells assistive tools. Each test
 * makes its own model over a fresh INI file in a temporary directory, so saved zones never carry
 * from one test to the next. The helpers find the view's parts by object name or by layout
 * position. `enter` waits for the model's parseApplied signal, so checks read the results only
 * after the parse has been applied. cleanup puts back the application palette that the contrast
 * test sets.
 */
#include "support/BadgeText.h"
#include "support/DesktopPalettes.h"
#include "support/QuorrixTestMain.h"
#include "support/SystemZone.h"
#include "support/ViewPart.h"
#include "kit/DynamicColor.h"
#include "kit/ui/Metric.h"
#include "kit/ui/PaneButton.h"
#include "kit/ui/ToolPane.h"
#include "tools/timestamp/TimestampToolViewModel.h"
#include "tools/timestamp/ui/TimestampResultSections.h"
#include "tools/timestamp/ui/TimestampRowGrid.h"
#include "tools/timestamp/ui/TimestampTool.h"
#include "tools/timestamp/ui/TimestampToolView.h"
#include "tools/timestamp/ui/TimestampZonePicker.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QAbstractAnimation>
#include <QDir>
#include <QGraphicsOpacityEffect>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPropertyAnimation>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QPointer>
#include <QScrollArea>
#include <QToolButton>

#include <algorithm>

using namespace Timestamp;

class TimestampToolViewTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Counts the settings files made so far; freshSettings bumps it before use, so the files are
    // named v1.ini, v2.ini and so on, and no two settings objects in a run share a file.
    int m_files = 0;

    // Returns settings over a new, empty INI file in the temporary directory; the caller keeps it
    // alive for as long as the model built on it.
    std::unique_ptr<QSettings> freshSettings()
    {
        return std::make_unique<QSettings>(m_dir.filePath(QStringLiteral("v%1.ini").arg(++m_files)),
                                           QSettings::IniFormat);
    }
    // Replaces the model's input and waits up to ten seconds for parseApplied, failing the test if
    // it never comes; checks made right after replaceInput could read results from before the
    // parse.
    static void enter(TimestampToolViewModel& model, const QString& text)
    {
        // The spy must exist before replaceInput, or a signal emitted during that call would be
        // missed.
        QSignalSpy applied(&model, &TimestampToolViewModel::parseApplied);
        model.replaceInput(text);
        QVERIFY(applied.wait(10000));
        // Runs what the signal's handlers posted, so the view's widgets match the new parse before
        // the caller looks at them.
        QCoreApplication::processEvents();
    }

    // Where the zone picker's tests start: a view over no saved zones, showing a moment.
    struct ZoneStage {
        // Declared first, so it is in place before the model and view below are built and, since
        // members are destroyed in reverse order, outlasts them.
        SystemZone zone{"Europe/Berlin"};
        std::unique_ptr<QSettings> settings;
        std::unique_ptr<TimestampToolViewModel> model;
        // Declared last, so the view goes first, before the model it points at and the settings
        // under that model.
        std::unique_ptr<TimestampToolView> view;
    };
    // Fills `stage` with settings that hold an empty zone list, a model, and a shown 760×700 view,
    // then enters a number; returns false if the window is never exposed or the entry failed, so
    // callers QVERIFY the result.
    bool showWithoutZones(ZoneStage& stage)
    {
        stage.settings = freshSettings();
        // Stores an empty list under the zones key, so the model reads no saved zones.
        stage.settings->setValue(TimestampToolViewModel::zonesKey, QStringList{});
        stage.model = std::make_unique<TimestampToolViewModel>(*stage.settings);
        stage.view = std::make_unique<TimestampToolView>(stage.model.get());
        stage.view->resize(760, 700);
        stage.view->show();
        stage.view->activateWindow();
        if (!QTest::qWaitForWindowExposed(stage.view.get()))
            return false;
        enter(*stage.model, QStringLiteral("1790380800"));
        // A QVERIFY inside enter returns only from enter, so its failure is read back here.
        return !QTest::currentTestFailed();
    }

    // Runs the events already posted: one more posted call comes after them.
    static bool postedEventsRan()
    {
        bool ran = false;
        // The call is queued behind every event already posted, so once it has run, so have they;
        // the wait gives up after ten seconds and returns false.
        QMetaObject::invokeMethod(qApp, [&ran] { ran = true; }, Qt::QueuedConnection);
        return QTest::qWaitFor([&ran] { return ran; }, 10000);
    }

    // What a metric draws, on nothing.
    static QImage drawn(Metric& metric)
    {
        // ARGB32 filled with transparency shows only what the metric paints, so two drawings can
        // be compared pixel for pixel.
        QImage image(metric.size(), QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        // A null region renders the whole widget; passing only DrawChildren leaves out the window
        // background, so only the metric's own painting lands on the image.
        metric.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    }
    // What a metric of `text` and `symbol` draws in the place, font and colours of `shown`.
    static QImage drawnLike(Metric& shown, const QString& text, const QString& symbol)
    {
        // A fresh metric given the same font, palette and size as `shown`, so any difference
        // between the two drawings comes from the text and symbol alone.
        Metric metric(text, symbol);
        metric.setFont(shown.font());
        metric.setPalette(shown.palette());
        metric.resize(shown.size());
        return drawn(metric);
    }

    // The results of the latest build; an earlier build lingers, hidden, until it is deleted.
    static QWidget* results(const TimestampToolView& view)
    {
        // The latest build sits at index 0 of the sections' layout; the result is null when that
        // layout holds no item.
        QLayoutItem* shown = viewPart<TimestampResultSections>(&view, "sections")->layout()->itemAt(0);
        return shown ? shown->widget() : nullptr;
    }
    // The sections' titles in reading order, column by column where they stand in two, as their
    // layouts place them: a section's title is its first label.
    static void addTitles(const QLayout* layout, QStringList& titles)
    {
        // Walks nested layouts depth first in item order, so in the two-column arrangement every
        // section of the first column comes before any of the second.
        for (int i = 0; i < layout->count(); ++i) {
            QLayoutItem* item = layout->itemAt(i);
            // A nested layout is searched in place; a widget counts by its first direct child
            // label only, so labels deeper inside a section's rows are not taken as titles.
            if (item->layout())
                addTitles(item->layout(), titles);
            else if (item->widget())
                if (auto* title = item->widget()->findChild<QLabel*>(QString(), Qt::FindDirectChildrenOnly))
                    titles << title->text();
        }
    }
    static QStringList sectionTitles(const TimestampToolView& view)
    {
        QStringList titles;
        // Empty when there are no results, or when the results have no layout.
        if (QWidget* shown = results(view); shown && shown->layout())
            addTitles(shown->layout(), titles);
        return titles;
    }
    // How the two families of forms stand: "side by side" in the wide arrangement, else "stacked".
    static QString familiesArrangement(const TimestampToolView& view)
    {
        QWidget* shown = results(view);
        // Both families are found by object name among the results' direct children only.
        auto* numbers = shown ? shown->findChild<QWidget*>(QStringLiteral("Unix time"), Qt::FindDirectChildrenOnly) : nullptr;
        auto* dates = shown ? shown->findChild<QWidget*>(QStringLiteral("Date strings"), Qt::FindDirectChildrenOnly) : nullptr;
        if (!numbers || !dates)
            return QStringLiteral("no families");
        // The same top with different lefts means one row; the same left with different tops means
        // one above the other. Positions partway through a move give "in between", so callers poll
        // with QTRY until the arrangement settles.
        if (numbers->y() == dates->y() && numbers->x() != dates->x())
            return QStringLiteral("side by side");
        if (numbers->x() == dates->x() && numbers->y() != dates->y())
            return QStringLiteral("stacked");
        return QStringLiteral("in between");
    }
    static TimestampRowGrid* grid(const TimestampToolView& view, const char* name)
    {
        // Only the latest build is searched, so grids of a replaced build that are still lingering
        // are never returned.
        return viewPart<TimestampRowGrid>(results(view), name);
    }
    // A row's button, by the name it gives assistive tools ("Copy Unix seconds").
    static QToolButton* rowButton(const TimestampRowGrid* grid, const QString& name)
    {
        // Only direct children are tried, in order; the first button with that accessible name
        // wins, and null means no such row.
        for (QToolButton* button : grid->findChildren<QToolButton*>(Qt::FindDirectChildrenOnly))
            if (button->accessibleName() == name)
                return button;
        return nullptr;
    }
    // The labels of a grid's rows, top to bottom, as their Copy buttons name them.
    static QStringList rowLabels(const TimestampRowGrid* grid)
    {
        QStringList labels;
        // Takes the order findChildren returns as the rows' order. Only names starting with "Copy
        // " count, so Remove buttons add nothing; "Copy Asia/Kolkata" gives "Asia/Kolkata" once
        // the five characters of "Copy " are cut off.
        for (const QToolButton* button : grid->findChildren<QToolButton*>(Qt::FindDirectChildrenOnly))
            if (button->accessibleName().startsWith(u"Copy "))
                labels << button->accessibleName().sliced(5);
        return labels;
    }
    // Saves a picture of `w` as <name>.png in the directory named by QUORRIX_SCREENSHOTS; when
    // that variable is unset or empty, it returns at once and neither waits nor writes.
    static void shoot(QWidget& w, const char* name)
    {
        const QByteArray dir = qgetenv("QUORRIX_SCREENSHOTS");
        if (dir.isEmpty())
            return;
        // mkpath creates any missing parent directories too and also succeeds when the directory
        // already exists.
        QDir().mkpath(QString::fromUtf8(dir));
        // Let every move end before the picture.
        QTRY_VERIFY_WITH_TIMEOUT(std::ranges::none_of(w.findChildren<QAbstractAnimation*>(),
                                                      [](const QAbstractAnimation* a) {
                                                          return a->state() == QAbstractAnimation::Running;
                                                      }),
                                 10000);

        w.grab().save(QString::fromUtf8(dir) + u'/' + QString::fromLatin1(name) + QStringLiteral(".png"));
    }

    // Depth-first search of the accessibility tree under `face` for an element of that role whose
    // name starts with `name`.
    static QAccessibleInterface* findAccessible(QAccessibleInterface* face, QAccessible::Role role,
                                                const QString& name, int depth = 0)
    {
        // Stops after 40 levels, so a tree that is very deep or refers back to itself cannot
        // recurse without end; a null interface gives null.
        if (!face || depth > 40)
            return nullptr;
        // A prefix match, so a name with more after it, such as a list row's zone followed by
        // country and offset, is still found by how it starts.
        if (face->role() == role && face->text(QAccessible::Name).startsWith(name))
            return face;
        // Children are tried in order, so the first match in depth-first order is returned.
        for (int i = 0; i < face->childCount(); ++i)
            if (QAccessibleInterface* found = findAccessible(face->child(i), role, name, depth + 1))
                return found;
        return nullptr;
    }

private slots:

    // Row labels read at 4.5:1 on their section's tint, and on a hovered row's, and a focused
    // row button's frame at 3:1 there, in light and dark desktop palettes. The tints are laid
    // over the window here as the view paints them.
    void rowTextsAndFocusReadOnTheirTints_data()
    {
        QTest::addColumn<QPalette>("palette");
        // One data row for each named palette from the desktop palettes helper.
        for (const auto& [name, palette] : desktopPalettes())
            QTest::newRow(name) << palette;
    }
    void rowTextsAndFocusReadOnTheirTints()
    {
        QFETCH(QPalette, palette);
        // Set for the whole application so the view built below takes it; cleanup restores the
        // default after every test.
        QApplication::setPalette(palette);
        auto s = freshSettings();
        TimestampToolViewModel model(*s);
        TimestampToolView view(&model);
        view.resize(900, 700);
        view.show();
        QVERIFY(QTest::qWaitForWindowActive(&view));
        enter(model, QStringLiteral("1790380800"));
        // Two pixels hold the two backgrounds: the top one is the window colour under the section
        // tint, and the bottom one is the same with the hover tint laid over it as well.
        QImage tints(1, 2, QImage::Format_RGB32);
        tints.fill(palette.color(QPalette::Window));
        QPainter painter(&tints);
        QColor section = palette.color(QPalette::WindowText);
        // Each tint is the text colour at the grid's alpha, blended by the painter over what is
        // already there.
        section.setAlphaF(TimestampRowGrid::sectionTint);
        painter.fillRect(0, 0, 1, 2, section);
        QColor hover = palette.color(QPalette::WindowText);
        hover.setAlphaF(TimestampRowGrid::hoverTint);
        painter.fillRect(0, 1, 1, 1, hover);
        painter.end();
        const QColor backs[] = {tints.pixelColor(0, 0), tints.pixelColor(0, 1)};
        TimestampRowGrid* numbers = grid(view, "Unix time");
        QStringList faint;
        // Only the "Unix seconds" label is measured, in every copy the grid holds, against both
        // backgrounds.
        for (QLabel* label : numbers->findChildren<QLabel*>()) {
            if (label->text() != QStringLiteral("Unix seconds"))
                continue;
            for (const QColor& back : backs) {
                // Failures are collected instead of verified one at a time, so the final message
                // lists every faint pair.
                const qreal ratio = DynamicColor::contrast(label->palette().color(QPalette::WindowText), back);
                // 4.5:1 is the WCAG minimum for normal text; the focus frame below is held to 3:1,
                // the WCAG minimum for parts that are not text.
                if (ratio < 4.5)
                    faint << QStringLiteral("label %1:1 on %2").arg(ratio, 0, 'f', 2).arg(back.name());
            }
        }
        QToolButton* copy = rowButton(numbers, QStringLiteral("Copy Unix seconds"));
        QVERIFY(copy);
        // The frame measured below is the focus frame, so the button must hold focus before the
        // window is grabbed.
        copy->setFocus();
        QTRY_VERIFY(copy->hasFocus());
        // The buttons fade in with their row.
        auto* effect = qobject_cast<QGraphicsOpacityEffect*>(copy->graphicsEffect());
        QVERIFY(effect);
        QTRY_VERIFY(effect->opacity() > 0.99);
        // (A grab of the faded button alone draws nothing: it is cut from the window's.)
        const QImage shown = view.grab().toImage().copy(QRect(copy->mapTo(&view, QPoint(0, 0)), copy->size()));
        // The frame's colour, just inside the button's edge.
        const QColor frame = shown.pixelColor(1, shown.height() / 2);
        // Both backgrounds are checked, since a focused button may sit on a row that is hovered or
        // one that is not.
        for (const QColor& back : backs) {
            const qreal ratio = DynamicColor::contrast(frame, back);
            if (ratio < 3.0)
                faint << QStringLiteral("focus frame %1:1 on %2").arg(ratio, 0, 'f', 2).arg(back.name());
        }
        // One verification covers everything, and its message gives every failure joined by
        // semicolons.
        QVERIFY2(faint.size() == 0, qPrintable(faint.join("; ")));
    }
    // Runs after every test function and restores the default palette that the contrast test sets
    // for the whole application.
    void cleanup() { QApplication::setPalette(QPalette()); }
    // The tool's fixed identity: id, display name, symbol, category, and an empty list of accepted
    // extensions.
    void registration()
    {
        TimestampTool tool;
        QCOMPARE(tool.id(), QStringLiteral("timestamp"));
        QCOMPARE(tool.name(), QStringLiteral("Timestamp"));
        QCOMPARE(tool.symbol(), QStringLiteral("clock"));
        QCOMPARE(tool.category(), ToolCategory::data);
        QVERIFY(tool.acceptedExtensions().isEmpty());
    }

    // A number puts "Date strings" first; a date text puts "Unix time" first, marked "IN".
    void sectionsFollowTheKindOfInput()
    {
        // Declared before the model and view, so it is in place while they are built and lasts
        // until after they are destroyed.
        SystemZone zone("Europe/Berlin");
        auto s = freshSettings();
        // Three saved zones in this order: the narrow layout lists them unchanged, and the wide
        // layout splits them between two grids.
        s->setValue(TimestampToolViewModel::zonesKey,
                    QStringList{"Asia/Kolkata", "America/New_York", "Europe/Paris"});
        TimestampToolViewModel model(*s);
        TimestampToolView view(&model);
        view.resize(700, 900);
        view.show();
        enter(model, QStringLiteral("1790380800"));
        auto* pane = viewPart<ToolPane>(&view, "pane");
        // At 700 wide the two families stack; QTRY polls until the arrangement stops reading "in
        // between".
        QTRY_COMPARE_WITH_TIMEOUT(familiesArrangement(view), QStringLiteral("stacked"), 10000);
        QCOMPARE(sectionTitles(view),
                 (QStringList{"Date strings", "Unix time", "Local time", "Calendar", "Other zones"}));
        QCOMPARE(viewPart<QLabel>(&view, "statusLabel")->text(),
                 QStringLiteral("Read as seconds since 1970, judged by its size. Choose a unit to read it otherwise."));
        QCOMPARE(badgeText(pane), QStringLiteral("SECONDS"));
        QCOMPARE(rowLabels(grid(view, "Other zones")), (QStringList{"Asia/Kolkata", "America/New_York", "Europe/Paris"}));
        QVERIFY(!viewPart<QLabel>(results(view), "relativeText")->text().isEmpty());
        shoot(view, "narrow-unix-time");

        // A date text replaces the number, and the section order flips so that Unix time comes
        // first.
        enter(model, QStringLiteral("Sat, 26 Sep 2026 12:00:00 GMT"));
        QCOMPARE(sectionTitles(view),
                 (QStringList{"Unix time", "Date strings", "Local time", "Calendar", "Other zones"}));
        // The same text is badged "RFC 2822" while the row it matches is labelled "HTTP date".
        QCOMPARE(model.matchingRowLabel().value_or(QString()), QStringLiteral("HTTP date"));
        // The families trade places with a move, not a jump.
        QWidget* unixSection = results(view)->findChild<QWidget*>(QStringLiteral("Unix time"));
        QVERIFY(unixSection);
        QVERIFY(unixSection->findChild<QPropertyAnimation*>());
        QCOMPARE(badgeText(pane), QStringLiteral("RFC 2822"));
        shoot(view, "narrow-rfc2822-with-zones");
        // Resized only for the picture; nothing is checked at this width.
        view.resize(520, 700);
        QCoreApplication::processEvents();
        shoot(view, "narrowest");

        // Wide: two columns, and the zones in halves.
        view.resize(1300, 900);
        // At 1300 wide the families stand side by side; the wait lets the arrangement finish
        // moving first.
        QTRY_COMPARE_WITH_TIMEOUT(familiesArrangement(view), QStringLiteral("side by side"), 10000);
        QCOMPARE(sectionTitles(view),
                 (QStringList{"Unix time", "Local time", "Date strings", "Calendar", "Other zones"}));
        // With three zones the left half gets the first and third and the right half the second:
        // the zones alternate between the halves rather than being cut down the middle.
        QCOMPARE(rowLabels(grid(view, "Other zones, left")), (QStringList{"Asia/Kolkata", "Europe/Paris"}));
        QCOMPARE(rowLabels(grid(view, "Other zones, right")), (QStringList{"America/New_York"}));
        // Back to a number only for the picture that follows.
        enter(model, QStringLiteral("1790380800"));
        shoot(view, "wide-unix-time");
    }

    void emptyInputAndClear()
    {
        auto s = freshSettings();
        TimestampToolViewModel model(*s);
        TimestampToolView view(&model);
        view.show();
        auto* clear = viewPart<PaneButton>(&view, "clearButton");
        auto* input = viewPart<QLineEdit>(&view, "inputField");
        // Clear starts enabled on a new view, turns disabled once it has emptied the input and the
        // parse is applied, and one typed character enables it again.
        QVERIFY(clear->isEnabled());
        // The spy is made before the click so that a parseApplied emitted during the click still
        // counts.
        QSignalSpy applied(&model, &TimestampToolViewModel::parseApplied);
        clear->click();
        QVERIFY(applied.wait(10000));
        QVERIFY(!clear->isEnabled());
        QCOMPARE(input->text(), QString());
        QCOMPARE(viewPart<QLabel>(&view, "statusLabel")->text(),
                 QStringLiteral("Paste a Unix timestamp or a date, or choose Now."));
        QVERIFY(!hasBadge(viewPart<ToolPane>(&view, "pane")));
        QVERIFY(sectionTitles(view).isEmpty());
        QTest::keyClicks(input, QStringLiteral("1"));
        QVERIFY(clear->isEnabled());
    }

    // The unit is set on the model before the view is built; a padded paste is trimmed and leaves
    // that unit unchanged.
    void pasteTrimsAndKeepsTheUnit()
    {
        auto s = freshSettings();
        TimestampToolViewModel model(*s);
        model.setUnit(UnitChoice::milliseconds);
        TimestampToolView view(&model);
        view.show();
        auto* paste = viewPart<PaneButton>(&view, "pasteButton");
        QGuiApplication::clipboard()->setText(QStringLiteral("  1790380800000\n"));
        // Waits for the button to become enabled, which can happen after setText returns.
        QTRY_VERIFY_WITH_TIMEOUT(paste->isEnabled(), 10000);
        paste->click();
        // Compared straight after the click, without a wait: the trimmed text is expected in the
        // model by the time click returns.
        QCOMPARE(model.input(), QStringLiteral("1790380800000"));
        QCOMPARE(viewPart<QLineEdit>(&view, "inputField")->text(), QStringLiteral("1790380800000"));
        QCOMPARE(model.unit(), UnitChoice::milliseconds);
    }

    void footerNamesTheZone()
    {
        // With the zone held at "UTC", the zone metric, the offset metric and the subtitle are all
        // expected to read "UTC".
        SystemZone zone("UTC");
        auto s = freshSettings();
        TimestampToolViewModel model(*s);
        TimestampToolView view(&model);
        view.show();
        auto* zoneMetric = viewPart<Metric>(&view, "zoneMetric");
        QCOMPARE(zoneMetric->accessibleName(), QStringLiteral("UTC"));
        // Drawn with the globe: as a metric of that text and symbol draws, not as one without it.
        QCOMPARE(drawn(*zoneMetric), drawnLike(*zoneMetric, QStringLiteral("UTC"), QStringLiteral("globe")));
        // The second comparison shows that the symbol is really drawn: the same text drawn without
        // a symbol must look different.
        QVERIFY(drawn(*zoneMetric) != drawnLike(*zoneMetric, QStringLiteral("UTC"), QString()));
        QCOMPARE(viewPart<Metric>(&view, "offsetMetric")->accessibleName(), QStringLiteral("UTC"));
        QCOMPARE(view.subtitle(), QStringLiteral("UTC"));
    }

    // The row is not active before the copy, becomes active at once after it, and must go back to
    // inactive by itself within ten seconds.
    void copyShowsTheCheckmarkOnlyForAValue()
    {
        auto s = freshSettings();
        TimestampToolViewModel model(*s);
        TimestampToolView view(&model);
        view.show();
        enter(model, QStringLiteral("1790380800"));
        TimestampRowGrid* numbers = grid(view, "Unix time");
        QVERIFY(!numbers->isRowActive("Unix seconds"));
        QToolButton* copy = rowButton(numbers, QStringLiteral("Copy Unix seconds"));
        QVERIFY(copy);
        copy->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("1790380800"));
        QVERIFY(numbers->isRowActive("Unix seconds"));
        QTRY_VERIFY_WITH_TIMEOUT(!numbers->isRowActive("Unix seconds"), 10000);
    }

    void zonePickerSearchesAndAdds()
    {
        SystemZone zone("Europe/Berlin");
        auto s = freshSettings();
        s->setValue(TimestampToolViewModel::zonesKey, QStringList{"Asia/Kolkata", "America/New_York", "Europe/Paris"});
        TimestampToolViewModel model(*s);
        TimestampToolView view(&model);
        view.resize(760, 900);
        view.show();
        enter(model, QStringLiteral("1790380800"));
        // Built directly, outside the view, over the same model and the number that was entered,
        // which is the moment its offsets are worked out for.
        TimestampZonePicker picker(&model, 1790380800);
        picker.setAttribute(Qt::WA_DeleteOnClose, false);  // it lives on this stack
        // Plain widget flags replace whatever window kind the picker sets for itself.
        picker.setWindowFlags(Qt::Widget);
        picker.show();
        // The zones the list shows, in order.
        auto shownZones = [list = viewPart<QListWidget>(&picker, "shownZones")] {
            QStringList zones;
            for (int row = 0; row < list->count(); ++row)
                zones << list->item(row)->text();
            return zones;
        };
        // The full list runs past 300 zones, and the zone held above, Europe/Berlin, is not
        // offered.
        QVERIFY(shownZones().size() > 300);
        QVERIFY(!shownZones().contains("Europe/Berlin"));
        // A substring search: "new" finds America/North_Dakota/New_Salem, while America/New_York
        // is left out because it is already saved.
        QTest::keyClicks(picker.searchField(), QStringLiteral("new"));
        QVERIFY(!shownZones().contains("America/New_York"));  // already saved
        QVERIFY(shownZones().contains("America/North_Dakota/New_Salem"));
        shoot(picker, "zone-picker-new");
        // Blanks around the search are dropped: the message quotes "zzzz" alone.
        picker.searchField()->setText(QStringLiteral("  zzzz\t"));
        QCOMPARE(picker.emptyText(), QStringLiteral("No zone matches \u201Czzzz\u201D."));
        QTest::keyClick(picker.searchField(), Qt::Key_Return);
        QVERIFY(picker.isVisible());  // nothing to add: the picker stays
        // The offset is worked out at the moment passed in; a zero offset reads plain "UTC", and
        // an id that is not a real zone gives an empty string.
        QCOMPARE(TimestampZonePicker::offsetLabel("Asia/Kolkata", 1790380800), QStringLiteral("UTC+05:30"));
        QCOMPARE(TimestampZonePicker::offsetLabel("Africa/Abidjan", 1790380800), QStringLiteral("UTC"));
        QCOMPARE(TimestampZonePicker::offsetLabel("No/Zone", 1790380800), QString());
        picker.searchField()->setText(QStringLiteral("tokyo"));
        // Return with a match adds it to the end of the saved list and closes the picker.
        QTest::keyClick(picker.searchField(), Qt::Key_Return);
        QVERIFY(!picker.isVisible());
        QCOMPARE(model.zones().last(), QStringLiteral("Asia/Tokyo"));
        QTRY_VERIFY_WITH_TIMEOUT(rowLabels(grid(view, "Other zones")).contains("Asia/Tokyo"), 10000);

        // Remove, clicked on its own row: the row goes, the list is saved without it.
        QToolButton* remove = rowButton(grid(view, "Other zones"), QStringLiteral("Remove America/New_York"));
        QVERIFY(remove);
        // Clears the flag that would let mouse events pass through the button, so the mouseClick
        // below reaches it.
        remove->setAttribute(Qt::WA_TransparentForMouseEvents, false);
        QTest::mouseClick(remove, Qt::LeftButton);
        QCoreApplication::processEvents();
        // Removing keeps the order of the zones that remain, with the added Asia/Tokyo still last.
        QCOMPARE(model.zones(), (QStringList{"Asia/Kolkata", "Europe/Paris", "Asia/Tokyo"}));
        QTRY_COMPARE_WITH_TIMEOUT(rowLabels(grid(view, "Other zones")),
                                  (QStringList{"Asia/Kolkata", "Europe/Paris", "Asia/Tokyo"}), 10000);
    }

    // After adding, the keyboard is on the new row's Copy; after removing, on the next row's
    // Remove, or on "Add Zone" when the last row went.
    void zoneEditsKeepTheFocus_data()
    {
        // Each action is a verb followed by a zone id, split on the space below.
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("focused");
        QTest::newRow("add") << "add Asia/Tokyo" << "Copy Asia/Tokyo";
        QTest::newRow("remove first") << "remove Asia/Kolkata" << "Remove America/New_York";
        QTest::newRow("remove middle") << "remove America/New_York" << "Remove Europe/Paris";
        QTest::newRow("remove last") << "remove Europe/Paris" << "Add Zone";
    }
    void zoneEditsKeepTheFocus()
    {
        QFETCH(QString, action);
        QFETCH(QString, focused);
        SystemZone zone("Europe/Berlin");
        auto s = freshSettings();
        s->setValue(TimestampToolViewModel::zonesKey, QStringList{"Asia/Kolkata", "America/New_York", "Europe/Paris"});
        TimestampToolViewModel model(*s);
        TimestampToolView view(&model);
        view.resize(760, 420);
        view.show();
        QVERIFY(QTest::qWaitForWindowActive(&view));
        enter(model, QStringLiteral("1790380800"));
        // section(' ', 1) takes the second word: "remove Asia/Kolkata" gives "Asia/Kolkata".
        const QString zoneId = action.section(u' ', 1);
        if (action.startsWith(u"add")) {
            // Falls back to the first tool button if none has the text "Add Zone"; the loop keeps
            // the last one that does.
            auto* add = results(view)->findChild<QToolButton*>();
            for (auto* b : results(view)->findChildren<QToolButton*>())
                if (b->text() == QStringLiteral("Add Zone"))
                    add = b;
            add->setFocus();
            // Space presses the focused button, as a keyboard user would.
            QTest::keyClick(add, Qt::Key_Space);
            auto* picker = view.findChild<TimestampZonePicker*>();
            QTRY_VERIFY(picker && picker->isVisible());
            QTest::keyClicks(picker->searchField(), QStringLiteral("tokyo"));
            QTest::keyClick(picker->searchField(), Qt::Key_Return);
        }
        // A control's accessible name; for a tool button with none, its text instead; for no
        // widget, an empty string.
        auto nameOf = [](QWidget* f) {
            auto* button = qobject_cast<QToolButton*>(f);
            return !f ? QString() : f->accessibleName().isEmpty() && button ? button->text() : f->accessibleName();
        };
        auto focusedName = [&nameOf] { return nameOf(QApplication::focusWidget()); };
        // Every control the keys pass through on the way: a screen reader speaks each.
        QStringList passed;
        // The connection is tied to this object, which is declared after `passed`, so it is torn
        // down before `passed` goes.
        QObject listening;
        // Only removals record the controls focus passes through on the way.
        if (!action.startsWith(u"add")) {
            QToolButton* remove = rowButton(grid(view, "Other zones"), QStringLiteral("Remove ") + zoneId);
            remove->setFocus();
            connect(qApp, &QApplication::focusChanged, &listening,
                    [&passed, &nameOf](QWidget*, QWidget* now) { passed << nameOf(now); });
            QTest::keyClick(remove, Qt::Key_Space);
        }
        QTRY_COMPARE(focusedName(), focused);
        // Lets any focus change that is still posted happen before `passed` is checked, so a late
        // stop is also caught.
        QVERIFY(postedEventsRan());
        // Focus may rest only on the pressed Remove button or on the expected control; any other
        // stop fails, and the message shows the whole path.
        for (const QString& name : passed)
            QVERIFY2(name == focused || name == QStringLiteral("Remove ") + zoneId, qPrintable(passed.join(" > ")));
        // On screen: inside the scrolled area's visible part. (Offscreen, the window may not be
        // made active again after the picker closes: its focus is asked of it.)
        QWidget* f = view.focusWidget();
        QVERIFY(f);
        // The nearest scroll area above the focused control.
        auto* scroll = [f]() -> QScrollArea* {
            for (QWidget* up = f->parentWidget(); up; up = up->parentWidget())
                if (auto* area = qobject_cast<QScrollArea*>(up))
                    return area;
            return nullptr;
        }();
        QVERIFY(scroll);
        // The control's whole rectangle, in viewport coordinates, must lie inside the viewport.
        QTRY_VERIFY2(scroll->viewport()->rect().contains(QRect(f->mapTo(scroll->viewport(), QPoint()), f->size())),
                     qPrintable(focused));
    }

    // The picker reads as a dialog under the "Add Zone" control; Down moves into its rows, each
    // announced; Return adds; the empty-result text exists only when nothing matches.
    void zonePickerIsHeard()
    {
        ZoneStage stage;
        QVERIFY(showWithoutZones(stage));
        TimestampToolViewModel& model = *stage.model;
        TimestampToolView& view = *stage.view;
        // Static, so that the handler, which cannot capture and must be a plain function, can
        // still append to it.
        static QList<std::pair<QAccessible::Event, QString>> heard;
        QAccessible::installUpdateHandler([](QAccessibleEvent* event) {
            if (QAccessibleInterface* face = event->accessibleInterface())
                heard.append({event->type(), face->text(QAccessible::Name)});
        });
        // Removes the handler on every way out of the test, including a failed check, so later
        // tests record nothing.
        auto cleanup = qScopeGuard([] { QAccessible::installUpdateHandler(nullptr); });
        QAccessibleInterface* window = QAccessible::queryAccessibleInterface(&view);
        // Notices go out only where accessibility is on: the run under a display with the
        // accessibility bus checks them too.
        const bool announcing = QTest::qWaitFor([] { return QAccessible::isActive(); }, 2000);
        QAccessibleInterface* add = findAccessible(window, QAccessible::Button, QStringLiteral("Add Zone"));
        QVERIFY(add);
        // Pressed through its accessibility action, the way a screen reader would press it.
        add->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QPointer<TimestampZonePicker> picker = view.findChild<TimestampZonePicker*>();
        QTRY_VERIFY(picker && picker->isVisible());
        QAccessibleInterface* dialog = findAccessible(window, QAccessible::Dialog, QStringLiteral("Add Zone"));
        QVERIFY(dialog);
        // The dialog must be the last child of its accessible parent.
        QCOMPARE(dialog->parent()->indexOfChild(dialog), dialog->parent()->childCount() - 1);
        QTest::keyClicks(picker->searchField(), QStringLiteral("paris"));
        // While there are matches, the empty-result label does not exist at all; being hidden
        // would not be enough.
        QVERIFY(!picker->findChild<QLabel*>(QStringLiteral("noZoneMatches")));
        // A row's name gives zone, country and offset, as in "Europe/Paris, France, UTC+02:00".
        QVERIFY(findAccessible(dialog, QAccessible::ListItem, QStringLiteral("Europe/Paris, France, UTC+02:00")));
        // Cleared just before Down, so only the notices that key causes are looked at.
        heard.clear();
        QTest::keyClick(picker->searchField(), Qt::Key_Down);
        QAccessibleInterface* row = findAccessible(dialog, QAccessible::ListItem, QStringLiteral("Europe/Paris,"));
        // The row must be both selected and focused.
        QTRY_VERIFY(row->state().selected && row->state().focused);
        if (announcing)
            QTRY_VERIFY(std::ranges::any_of(heard, [](const auto& e) {
                return e.first == QAccessible::Focus && e.second.startsWith(QStringLiteral("Europe/Paris,"));
            }));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        // The picker may delete itself on closing; the QPointer then turns null, and either
        // outcome passes.
        QTRY_VERIFY(!picker || !picker->isVisible());
        QCOMPARE(model.zones(), QStringList{QStringLiteral("Europe/Paris")});

        // Nothing matches: the sentence appears; Escape closes.
        add = findAccessible(window, QAccessible::Button, QStringLiteral("Add Zone"));
        add->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        // The closed first picker may still exist beside a new one, so only a visible picker is
        // taken.
        auto shownPicker = [&view]() -> TimestampZonePicker* {
            for (auto* p : view.findChildren<TimestampZonePicker*>())
                if (p->isVisible())
                    return p;
            return nullptr;
        };
        QTRY_VERIFY((picker = shownPicker()));
        QTest::keyClicks(picker->searchField(), QStringLiteral("zzzz"));
        QCOMPARE(viewPart<QLabel>(picker, "noZoneMatches")->text(), QStringLiteral("No zone matches \u201Czzzz\u201D."));
        QTest::keyClick(picker->searchField(), Qt::Key_Escape);
        QTRY_VERIFY(!picker || !picker->isVisible());
    }

    // Each move of the picker's current row (Down, Up, Page Down, Page Up, Home, End, or typing
    // that changes the rows) is told once, as a focus on the new row, and the keys stay on the
    // rows; Up from the first row, or typing that leaves no row, goes back to the search field.
    // Random keys, against a plain model of where the keys and the current row are.
    void zonePickerMovesAreEachHeardOnce()
    {
        // Focus notices are made only where accessibility is on: the run under a display with the
        // accessibility bus.
        if (!qEnvironmentVariableIsSet("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"))
            QSKIP("focus notices are made where accessibility is on");
        ZoneStage stage;
        QVERIFY(showWithoutZones(stage));
        TimestampToolViewModel& model = *stage.model;
        TimestampToolView& view = *stage.view;
        // Accessibility must come on here, since the test was not skipped.
        QVERIFY(QTest::qWaitFor([] { return QAccessible::isActive(); }, 5000));
        struct Heard {
            QObject* object;
            int child;
            QString name;
        };
        // Static, for the same reason as the list in zonePickerIsHeard: the handler cannot
        // capture.
        static QList<Heard> heard;
        QAccessible::installUpdateHandler([](QAccessibleEvent* event) {
            // Only focus notices are kept.
            if (event->type() != QAccessible::Focus)
                return;
            QAccessibleInterface* face = event->accessibleInterface();
            heard.append({event->object(), event->child(), face ? face->text(QAccessible::Name) : QString()});
        });
        auto cleanup = qScopeGuard([] { QAccessible::installUpdateHandler(nullptr); });
        QAccessibleInterface* window = QAccessible::queryAccessibleInterface(&view);
        QAccessibleInterface* add = findAccessible(window, QAccessible::Button, QStringLiteral("Add Zone"));
        QVERIFY(add);
        add->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QPointer<TimestampZonePicker> picker = view.findChild<TimestampZonePicker*>();
        QTRY_VERIFY(picker && picker->isVisible());
        QTRY_VERIFY(picker->searchField()->hasFocus());
        auto* list = viewPart<QListWidget>(picker, "shownZones");

        // The plain model: where the keys are, the current row, the rows for the typed text.
        bool onRows = false;
        // -1 before any row is current; -2 marks a page move, whose row is read from the list
        // after the key.
        int row = -1;
        QString typed;
        qsizetype cursor = 0; // in the field; typing on the rows adds at the end
        bool allSelected = false; // the field's text, on coming back to it from the rows
        // The expected rows for a text come from the model's own suggestions.
        auto rowsFor = [&model](const QString& text) { return model.zoneSuggestions(text); };
        // A fresh seed on each run, given in every failure message together with the keys pressed.
        const quint32 seed = QRandomGenerator::global()->generate();
        QRandomGenerator random(seed);
        // Down is listed three times so it is drawn more often than the other moves.
        const QList<int> moves{Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Up, Qt::Key_PageDown,
                               Qt::Key_PageUp, Qt::Key_Home, Qt::Key_End};
        const QString letters = QStringLiteral("aeinorstuz");
        QString pressed;
        for (int step = 0; step < 60; ++step) {
            // Draws from the eight moves plus three typing choices: pick 8 erases when there is
            // text, and pick 8 with no text, 9 or 10 types a letter.
            const int pick = int(random.bounded(moves.size() + 3));
            const bool typing = pick >= moves.size();
            const bool erasing = typing && pick == moves.size() && !typed.isEmpty();
            // A typed letter is sent as text, so the key code matters here only for moves and for
            // Backspace.
            const int key = !typing ? moves[pick] : erasing ? int(Qt::Key_Backspace) : int(Qt::Key_A);
            const QString text = typing && !erasing ? QString(letters[random.bounded(letters.size())]) : QString();
            // The log writes ⌫ for Backspace, the letter itself for typing, and the key's name for
            // moves.
            pressed += (typing ? (erasing ? QStringLiteral("⌫") : text) : QKeySequence(key).toString()) + u' ';
            const QString context = QStringLiteral("seed %1, keys %2").arg(seed).arg(pressed);
            const QStringList before = rowsFor(typed);
            bool moved = false;
            if (typing) {
                // Typing on the rows goes to the end of the field's text and clears any selection.
                if (onRows) {
                    cursor = typed.size();
                    allSelected = false;
                } else if (allSelected) {
                    typed.clear(); // the key replaces the selected text
                    cursor = 0;
                    allSelected = false;
                    if (erasing)
                        cursor = -1;
                }
                if (cursor < 0)
                    cursor = 0;
                else if (erasing && cursor > 0)
                    typed.remove(--cursor, 1);
                else if (!erasing)
                    typed.insert(cursor++, text);
                const QStringList after = rowsFor(typed);
                // With no rows left the keys go back to the field; a changed list while on the
                // rows makes the first row current and counts as a move; an unchanged list leaves
                // the row where it was.
                if (after.isEmpty()) {
                    onRows = false;
                } else if (onRows && after != before) {
                    row = 0;
                    moved = true;
                }
            } else if (onRows) {
                // Down stops at the last row; Up from the first row returns to the field with its
                // text selected, if there is any, and the cursor at its end.
                const int last = int(before.size()) - 1;
                const int was = row;
                switch (key) {
                case Qt::Key_Down: row = std::min(row + 1, last); break;
                case Qt::Key_Home: row = 0; break;
                case Qt::Key_End: row = last; break;
                case Qt::Key_Up:
                    if (row == 0) {
                        onRows = false;
                        allSelected = !typed.isEmpty();
                        cursor = typed.size();
                    } else
                        --row;
                    break;
                default: row = -2; break; // a page's length is the view's: read below
                }
                // A move counts only when the keys stay on the rows and the row changed: Down on
                // the last row is no move.
                moved = onRows && row != was;
            } else if (key == Qt::Key_Home || key == Qt::Key_End) {
                cursor = key == Qt::Key_Home ? 0 : typed.size();
                allSelected = false;
            } else if ((key == Qt::Key_Down || key == Qt::Key_PageDown) && !before.isEmpty()) {
                onRows = true;
                row = 0;
                moved = true;
            }
            // The current row before the key, which a page move is judged against.
            const int was = list->currentRow();
            // Cleared just before the key, so only its notices are counted.
            heard.clear();
            QWidget* keys = QApplication::focusWidget();
            QVERIFY2(keys, qPrintable(context));
            if (text.isEmpty())
                QTest::keyClick(keys, Qt::Key(key));
            else
                QTest::keyClicks(keys, text);
            QVERIFY(postedEventsRan());
            // How far a page goes depends on the list's height, so the row is read from the list
            // itself; a page move that leaves the row where it was is no move.
            if (row == -2) { // Page Down or Page Up on the rows
                row = list->currentRow();
                moved = row != was;
            }
            QVERIFY2(picker->searchField()->text() == typed,
                     qPrintable(context + QStringLiteral("; \"%1\", not \"%2\"").arg(picker->searchField()->text(), typed)));
            QWidget* expectedKeys = onRows ? static_cast<QWidget*>(list) : picker->searchField();
            QVERIFY2(QApplication::focusWidget() == expectedKeys, qPrintable(context));
            QStringList told;
            for (const Heard& h : std::as_const(heard))
                told << QStringLiteral("%1[%2] %3").arg(h.object ? h.object->objectName() : "?").arg(h.child).arg(h.name);
            const QString all = context + QStringLiteral("; heard: ") + told.join(QStringLiteral(" | "));
            if (onRows) {
                QVERIFY2(list->currentRow() == row, qPrintable(all));
                QVERIFY2(list->currentItem()->text() == rowsFor(typed)[row], qPrintable(all));
            }
            // Counts focus notices for the list's rows, leaving out the list as a whole (child
            // -1): exactly one for a move, none otherwise.
            const qsizetype rowNotices = std::ranges::count_if(heard, [list](const Heard& h) {
                return h.object == list && h.child >= 0;
            });
            QVERIFY2(rowNotices == (moved ? 1 : 0), qPrintable(all));
            if (moved) {
                // The row is what is heard last, and by its whole spoken text.
                QVERIFY2(heard.last().object == list && heard.last().child >= 0, qPrintable(all));
                QVERIFY2(heard.last().name == list->currentItem()->data(Qt::AccessibleTextRole).toString(),
                         qPrintable(all));
            }
        }
        // Escape closes the picker at the end, whether the keys are on the field or on the rows.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_VERIFY(!picker || !picker->isVisible());
    }
};

QUORRIX_TEST_MAIN(TimestampToolViewTest)
#include "TimestampToolViewTest.moc"
