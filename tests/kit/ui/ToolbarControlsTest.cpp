/*
 * Drives the toolbar's search field, search item, focus handle and segmented picker through real
 * widgets, and checks what they report, how they lay out and which colours they paint.
 * SearchWindow builds an active window with the field focused and records every change report and
 * submit, so each search test reads its results from those two members. The picker's colour tests
 * first compare its resolved colours with fixed values for a light and a dark palette. They then
 * grab the drawn widget and build the expected pixel by hand with over(), pill over track over
 * window, allowing a difference of 3 per channel.
 */
#include "kit/ui/ToolbarSearchField.h"
#include "kit/ui/ToolbarSearchFocus.h"
#include "kit/ui/ToolbarSearchItem.h"
#include "kit/ui/ToolbarSegmentedPicker.h"

#include "support/QuorrixTestMain.h"
#include "support/ViewPart.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QVBoxLayout>

namespace {

// A window with the search field and a second control to take the focus.
struct SearchWindow {
    QWidget window;
    // Made without a parent; the constructor's layout puts it and other into window, which then
    // owns and deletes both.
    ToolbarSearchField* field = new ToolbarSearchField(QStringLiteral("Find"));
    QLineEdit* other = new QLineEdit;
    // Every text the field passes to its change callback, in order, and the number of submit
    // calls; the tests read their results only from these.
    QStringList changes;
    int submits = 0;

    // withSubmit false leaves the field with no submit action, so Return can be checked with
    // nothing to run.
    explicit SearchWindow(bool withSubmit = true)
    {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(field);
        layout->addWidget(other);
        field->setOnTextChange([this](const QString& text) { changes << text; });
        if (withSubmit)
            field->setOnSubmit([this] { ++submits; });
        window.show();
        window.activateWindow();
        // The window must be active before focus is set and awaited, because the Return and Escape
        // tests assert afterwards whether the field still has focus.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        field->setFocus();
        QTRY_VERIFY(field->hasFocus());
    }
};

QList<ToolbarSegmentedPicker::Item> threeItems()
{
    // Titles paired with string values; the tests select by these values, and the widest title
    // sets each segment's ideal width.
    return {{QStringLiteral("Base64"), QStringLiteral("base64")},
            {QStringLiteral("URL"), QStringLiteral("url")},
            {QStringLiteral("HTML entities"), QStringLiteral("html")}};
}

QPalette darkPalette()
{
    // Only Window and WindowText are set; the picker's colours are resolved against these, and the
    // track test shows that the dark one gives white-based fills and the light one black-based
    // fills.
    QPalette p;
    p.setColor(QPalette::Window, QColor("#1E1E1E"));
    p.setColor(QPalette::WindowText, Qt::white);
    return p;
}

QPalette lightPalette()
{
    QPalette p;
    p.setColor(QPalette::Window, QColor("#F0F0F0"));
    p.setColor(QPalette::WindowText, Qt::black);
    return p;
}

// `top` painted over the opaque `base`.
QColor over(const QColor& top, const QColor& base)
{
    // Source-over per channel as top·a + base·(1−a), with an opaque result; e.g. black at alpha
    // 0.08 over #F0F0F0 gives 240 × 0.92 ≈ 221.
    const qreal a = top.alphaF();
    return QColor::fromRgbF(top.redF() * a + base.redF() * (1 - a), top.greenF() * a + base.greenF() * (1 - a),
                            top.blueF() * a + base.blueF() * (1 - a));
}

bool close(const QColor& a, const QColor& b)
{
    // Alpha is ignored, and red, green and blue may each differ by up to 3 of 255, leaving room
    // for rounding in drawn pixels.
    return qAbs(a.red() - b.red()) <= 3 && qAbs(a.green() - b.green()) <= 3 && qAbs(a.blue() - b.blue()) <= 3;
}

} // namespace

class ToolbarControlsTest : public QObject {
    Q_OBJECT
private slots:
    void typingReportsEachEdit()
    {
        SearchWindow w;
        // Each key reports the whole text after it, so "ab" gives "a" and then "ab".
        QTest::keyClicks(w.field, QStringLiteral("ab"));
        QCOMPARE(w.changes, (QStringList{"a", "ab"}));
        // Text set by the program is no edit.
        w.field->setText(QStringLiteral("xyz"));
        QCOMPARE(w.changes.size(), 2);
    }

    void returnSubmits_data()
    {
        QTest::addColumn<bool>("withSubmit");
        QTest::addColumn<int>("key");
        QTest::newRow("Return") << true << int(Qt::Key_Return);
        QTest::newRow("Enter") << true << int(Qt::Key_Enter);
        QTest::newRow("Return without an action") << false << int(Qt::Key_Return);
    }
    void returnSubmits()
    {
        QFETCH(bool, withSubmit);
        QFETCH(int, key);
        SearchWindow w(withSubmit);
        QTest::keyClicks(w.field, QStringLiteral("q"));
        // Built by hand and sent directly so that isAccepted can be read: the field must take
        // Return and Enter even with no submit action, and keep its text and focus.
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QStringLiteral("\r"));
        QApplication::sendEvent(w.field, &press);
        QVERIFY(press.isAccepted());
        QCOMPARE(w.submits, withSubmit ? 1 : 0);
        QCOMPARE(w.field->text(), QStringLiteral("q"));
        QVERIFY(w.field->hasFocus());
    }

    void escapeClears_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("reports");
        QTest::newRow("empty field") << QString() << QStringList{};
        // Escape on an empty field reports nothing; with "json" the four typed prefixes are
        // followed by one "" for the clear. In both cases focus leaves the field.
        QTest::newRow("field with text") << "json" << QStringList{"j", "js", "jso", "json", ""};
    }
    void escapeClears()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, reports);
        SearchWindow w;
        QTest::keyClicks(w.field, typed);
        QTest::keyClick(w.field, Qt::Key_Escape);
        QCOMPARE(w.field->text(), QString());
        QCOMPARE(w.changes, reports);
        QCOMPARE(w.submits, 0);
        QVERIFY(!w.field->hasFocus());
    }

    void promptIsTheFieldsOwn()
    {
        ToolbarSearchField field(QStringLiteral("Find"));
        // The prompt is exposed as the accessible name, not as a placeholder.
        QCOMPARE(field.accessibleName(), QStringLiteral("Find"));
        QVERIFY(field.placeholderText().isEmpty()); // drawn by the field itself, in its own grey
    }

    void itemBindsBothWays()
    {
        QWidget window;
        auto* item = new ToolbarSearchItem(QStringLiteral("Find"), &window);
        QString model;
        int writes = 0;
        // The handler writes the edited value straight back with setText; writes staying at 2
        // after typing "ke" shows that this echo, like a plain setText from the program, raises no
        // further textEdited.
        QObject::connect(item, &ToolbarSearchItem::textEdited, [&](const QString& t) {
            model = t;
            ++writes;
            item->setText(model); // a view model echoing its new value back
        });
        window.show();
        viewPart<ToolbarSearchField>(item, "field")->setFocus();
        QTest::keyClicks(viewPart<ToolbarSearchField>(item, "field"), QStringLiteral("ke"));
        QCOMPARE(model, QStringLiteral("ke"));
        QCOMPARE(writes, 2);
        item->setText(QStringLiteral("from model"));
        QCOMPARE(item->text(), QStringLiteral("from model"));
        QCOMPARE(writes, 2);
        // Fixed widths: at least 100, and 325 both ideal and maximum.
        QCOMPARE(item->minimumSizeHint().width(), 100);
        QCOMPARE(item->sizeHint().width(), 325);
        QCOMPARE(item->maximumWidth(), 325);
    }

    void focusHandle()
    {
        ToolbarSearchFocus focus;
        // Before setFocusHandle the handle has no field, so focus() must do nothing.
        focus.focus(); // no field yet: nothing happens
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* item = new ToolbarSearchItem(QStringLiteral("Find"));
        auto* other = new QLineEdit;
        layout->addWidget(other);
        layout->addWidget(item);
        item->setFocusHandle(&focus);
        QCOMPARE(focus.field(), viewPart<ToolbarSearchField>(item, "field"));
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        other->setFocus();
        focus.focus();
        QTRY_VERIFY(viewPart<ToolbarSearchField>(item, "field")->hasFocus());
        // Deleting the item must reset the handle's field to null, and a later focus() must then
        // do nothing.
        delete item;
        QCOMPARE(focus.field(), nullptr);
        focus.focus();
    }

    void pickerEqualWidths_data()
    {
        QTest::addColumn<int>("given");
        QTest::newRow("ideal") << -1;
        QTest::newRow("300 wide") << 300;
        QTest::newRow("narrow") << 120;
    }
    void pickerEqualWidths()
    {
        QFETCH(int, given);
        ToolbarSegmentedPicker picker(QStringLiteral("Scheme"), threeItems());
        const QFontMetrics metrics(picker.font());
        int widest = 0;
        for (const auto& item : threeItems())
            widest = std::max(widest, metrics.horizontalAdvance(item.title));
        // Each segment is the widest title plus 24, with three side by side at height 24; e.g. a
        // widest title of 90 gives 342 by 24.
        QCOMPARE(picker.sizeHint(), QSize((widest + 24) * 3, 24));
        // A given of −1 means the ideal width from sizeHint.
        picker.resize(given < 0 ? picker.sizeHint().width() : given, 24);
        picker.show();
        QCoreApplication::processEvents();
        const QList<QAbstractButton*> segments = picker.segments();
        QCOMPARE(segments.size(), 3);
        // The segments share the width equally, each within a pixel of a third; at 300 each is
        // exactly 100, as the last check requires.
        const int slot = picker.width() / 3;
        for (int i = 0; i < 3; ++i) {
            QVERIFY(qAbs(segments.at(i)->width() - slot) <= 1);
            QCOMPARE(segments.at(i)->height(), 24);
        }
        QCOMPARE(segments.at(0)->x(), 0);
        // QRect::right is inclusive, so width − 1 means the last segment reaches the picker's edge
        // while the first starts at x 0.
        QCOMPARE(segments.at(2)->geometry().right(), picker.width() - 1);
        if (given == 300)
            QCOMPARE(segments.at(1)->width(), 100);
    }

    void pickerEmpty()
    {
        ToolbarSegmentedPicker picker(QStringLiteral("Nothing"), {});
        QCOMPARE(picker.sizeHint(), QSize(0, 0));
        picker.show();
    }

    void pickerDividers_data()
    {
        QTest::addColumn<QVariant>("selection");
        QTest::addColumn<QList<bool>>("dividers");
        // Divider 0 is never shown; divider 1 or 2 sits between segments i−1 and i and shows only
        // when neither neighbour is selected, so url hides both and an unknown value shows both.
        QTest::newRow("second selected") << QVariant(QStringLiteral("url")) << QList<bool>{false, false, false};
        QTest::newRow("first selected") << QVariant(QStringLiteral("base64")) << QList<bool>{false, false, true};
        QTest::newRow("no match") << QVariant(QStringLiteral("hex")) << QList<bool>{false, true, true};
    }
    void pickerDividers()
    {
        QFETCH(QVariant, selection);
        QFETCH(QList<bool>, dividers);
        ToolbarSegmentedPicker picker(QStringLiteral("Scheme"), threeItems());
        picker.setSelection(selection);
        QList<bool> shown;
        for (int i = 0; i < 3; ++i)
            shown << picker.isDividerShown(i);
        QCOMPARE(shown, dividers);
        int checked = 0;
        for (QAbstractButton* segment : picker.segments())
            checked += segment->isChecked() ? 1 : 0;
        // A value that matches no item checks no segment; otherwise exactly one is checked.
        QCOMPARE(checked, selection == QVariant(QStringLiteral("hex")) ? 0 : 1);
    }

    void pickerPressWritesValue()
    {
        ToolbarSegmentedPicker picker(QStringLiteral("Direction"),
                                      {{QStringLiteral("Encode"), 0}, {QStringLiteral("Decode"), 1}});
        picker.setSelection(0);
        picker.resize(picker.sizeHint());
        picker.show();
        QSignalSpy activated(&picker, &ToolbarSegmentedPicker::activated);
        // Clicking the selected segment again still emits activated with its value and does not
        // uncheck it, so two clicks give two signals, each carrying 1.
        QTest::mouseClick(picker.segments().at(1), Qt::LeftButton);
        QVERIFY(picker.isSegmentSelected(1));
        QVERIFY(!picker.isSegmentSelected(0));
        QTest::mouseClick(picker.segments().at(1), Qt::LeftButton);
        QCOMPARE(activated.size(), 2);
        QCOMPARE(activated.at(0).at(0), QVariant(1));
        QCOMPARE(activated.at(1).at(0), QVariant(1));
        QVERIFY(picker.segments().at(1)->isChecked());
        QVERIFY(!picker.segments().at(0)->isChecked());
    }

    void pickerColours_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("active");
        QTest::addColumn<QColor>("pill");
        QTest::addColumn<QColor>("text");
        // Active windows use an opaque accent pill with white text; inactive ones use a
        // translucent white or black pill and a grey text colour.
        QTest::newRow("light, active") << false << true << QColor("#D94C00") << QColor(Qt::white);
        QTest::newRow("dark, active") << true << true << QColor("#FF9B47") << QColor(Qt::white);
        QTest::newRow("dark, inactive") << true << false << QColor::fromRgbF(1, 1, 1, 0.2) << QColor("#EBEBEB");
        QTest::newRow("light, inactive") << false << false << QColor::fromRgbF(0, 0, 0, 0.18) << QColor("#474747");
    }
    void pickerColours()
    {
        QFETCH(bool, dark);
        QFETCH(bool, active);
        QFETCH(QColor, pill);
        QFETCH(QColor, text);
        const QPalette palette = dark ? darkPalette() : lightPalette();
        // rgba compares alpha too, so the translucent inactive pills must match in opacity as well
        // as in colour.
        QCOMPARE((active ? ToolbarSegmentedPicker::segmentSelectedFill()
                         : ToolbarSegmentedPicker::segmentSelectedInactiveFill())
                     .resolved(palette)
                     .rgba(),
                 pill.rgba());
        // Segment text is checked only in the inactive rows.
        if (!(active))
            QCOMPARE(ToolbarSegmentedPicker::segmentText().resolved(palette).rgb(), text.rgb());

        // What is drawn: the pill's colour over the window, in a corner of the selected segment
        // away from its title.
        QWidget window;
        window.setPalette(palette);
        window.setAutoFillBackground(true);
        auto* picker = new ToolbarSegmentedPicker(QStringLiteral("Scheme"), threeItems(), &window);
        picker->setSelection(QStringLiteral("url"));
        picker->resize(300, 24);
        window.resize(320, 40);
        window.show();
        // Only the active rows activate the window, and isActiveLook must follow whether it is
        // active.
        if (active) {
            window.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&window));
        }
        QCOMPARE(picker->isActiveLook(), active);
        const QImage image = picker->grab().toImage();
        const QAbstractButton* selected = picker->segments().at(1);
        const QColor drawn = image.pixelColor(selected->x() + 8, 12);
        const QColor window_ = palette.color(QPalette::Window);
        const QColor track = ToolbarSegmentedPicker::segmentTrackFill().resolved(palette);
        // The same sum as the namespace over(), kept local to this test.
        auto over = [](QColor top, QColor base) {
            const qreal a = top.alphaF();
            return QColor::fromRgbF(top.redF() * a + base.redF() * (1 - a), top.greenF() * a + base.greenF() * (1 - a),
                                    top.blueF() * a + base.blueF() * (1 - a));
        };
        // Pill over track over window: for light, inactive the track gives 221 and the 0.18 black
        // pill over it gives 221 × 0.82 ≈ 181 per channel.
        const QColor expected = over(pill, over(track, window_));
        QVERIFY2(qAbs(drawn.red() - expected.red()) <= 3 && qAbs(drawn.green() - expected.green()) <= 3 &&
                     qAbs(drawn.blue() - expected.blue()) <= 3,
                 qPrintable(drawn.name() + " vs " + expected.name()));
    }

    // A disabled picker (the indent choice while minifying) keeps its selection, but its pill
    // loses the accent even in an active window and its segments fade; enabling it again
    // brings the accent back.
    void pickerDisabledLook_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void pickerDisabledLook()
    {
        QFETCH(bool, dark);
        const QPalette palette = dark ? darkPalette() : lightPalette();
        QWidget window;
        window.setPalette(palette);
        window.setAutoFillBackground(true);
        auto* picker = new ToolbarSegmentedPicker(QStringLiteral("Indent"), threeItems(), &window);
        picker->setSelection(QStringLiteral("url"));
        picker->resize(300, 24);
        window.resize(320, 40);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        auto pillPixel = [&] {
            const QImage image = picker->grab().toImage();
            return image.pixelColor(picker->segments().at(1)->x() + 8, 12);
        };
        // The pill's background: the track composited onto the window colour.
        const QColor base = over(ToolbarSegmentedPicker::segmentTrackFill().resolved(palette), palette.color(QPalette::Window));
        QVERIFY(close(pillPixel(), over(ToolbarSegmentedPicker::segmentSelectedFill().resolved(palette), base)));

        picker->setEnabled(false);
        QVERIFY(!picker->isActiveLook());
        QVERIFY(picker->isSegmentSelected(1));
        // The disabled pill is the inactive fill with its alpha scaled by disabledOpacity; the
        // next check rules out the accent.
        QColor faded = ToolbarSegmentedPicker::segmentSelectedInactiveFill().resolved(palette);
        faded.setAlphaF(faded.alphaF() * ToolbarSegmentedPicker::disabledOpacity);
        const QColor disabled = pillPixel();
        QVERIFY2(close(disabled, over(faded, base)), qPrintable(disabled.name()));
        QVERIFY(!close(disabled, over(ToolbarSegmentedPicker::segmentSelectedFill().resolved(palette), base)));
        // No title pixel is drawn in the selected title's white, nor at full strength.
        const QImage image = picker->grab().toImage();
        // The selected segment shrunk by 12 at the sides and 4 at the top and bottom, where its
        // title is drawn.
        const QRect title = picker->segments().at(1)->geometry().adjusted(12, 4, -12, -4);
        const QColor textColour = ToolbarSegmentedPicker::segmentText().resolved(palette);
        int strongest = 0;
        for (int y = title.top(); y <= title.bottom(); ++y)
            for (int x = title.left(); x <= title.right(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // A white pixel is allowed only when the base itself is close to white.
                QVERIFY(!close(c, QColor(Qt::white)) || close(base, QColor(Qt::white)));
                // strongest is the largest grey-level distance of any title pixel from the base;
                // it must be above 0, so a title is drawn, and below the full text colour's
                // distance, so the title is faded.
                strongest = std::max(strongest, qAbs(qGray(c.rgb()) - qGray(base.rgb())));
            }
        QVERIFY(strongest > 0);
        QVERIFY2(strongest < qAbs(qGray(textColour.rgb()) - qGray(base.rgb())), qPrintable(QString::number(strongest)));

        // Enabling the picker again restores the active look and the accent pill.
        picker->setEnabled(true);
        QVERIFY(picker->isActiveLook());
        QVERIFY(close(pillPixel(), over(ToolbarSegmentedPicker::segmentSelectedFill().resolved(palette), base)));
    }

    void pickerTrackColours()
    {
        // Light palette: black at 0.08 for the track and 0.24 for dividers; dark palette: white at
        // 0.12 and 0.34.
        QCOMPARE(ToolbarSegmentedPicker::segmentTrackFill().resolved(lightPalette()).rgba(),
                 QColor::fromRgbF(0, 0, 0, 0.08).rgba());
        QCOMPARE(ToolbarSegmentedPicker::segmentTrackFill().resolved(darkPalette()).rgba(),
                 QColor::fromRgbF(1, 1, 1, 0.12).rgba());
        QCOMPARE(ToolbarSegmentedPicker::segmentDivider().resolved(lightPalette()).rgba(),
                 QColor::fromRgbF(0, 0, 0, 0.24).rgba());
        QCOMPARE(ToolbarSegmentedPicker::segmentDivider().resolved(darkPalette()).rgba(),
                 QColor::fromRgbF(1, 1, 1, 0.34).rgba());
    }
};

QUORRIX_TEST_MAIN(ToolbarControlsTest)
#include "ToolbarControlsTest.moc"
