/*
 * Renders three ToolPanes under a light and a dark palette, saves each render as a PNG, and checks
 * pixels against the expected colours. Scene builds the window with a toolbar strip and the panes
 * side by side, each pane assembled by makePane; render applies a palette, shows the window and
 * grabs it. The tests then compare the badge capsule's most common colour with the pane's status
 * tint at 15% blended over the header bar, check the footer height, and confirm that the 210-pixel
 * pane wraps its actions and hides its rule. Screenshots go to QUORRIX_SHOT_DIR when it is set,
 * and otherwise to the current directory.
 */
#include "kit/ByteSizeLabel.h"
#include "kit/StatusColor.h"
#include "kit/ui/Metric.h"
#include "kit/ui/MetricDivider.h"
#include "kit/ui/PaneButton.h"
#include "kit/ui/PaneFooter.h"
#include "kit/ui/PaneHeader.h"
#include "kit/ui/CodeTextView.h"
#include "kit/ui/ToolPane.h"
#include "kit/ui/ToolbarSearchItem.h"
#include "kit/ui/ToolbarSegmentedPicker.h"

#include "support/QuorrixTestMain.h"
#include "support/ViewPart.h"

#include <QDir>
#include <QBoxLayout>
#include <QPlainTextEdit>
#include <QStyle>
#include <QStyleFactory>

#include <memory>

namespace {

QPalette lightPalette()
{
    // The unique_ptr deletes the temporary Fusion style once its standard palette has been copied.
    QPalette p = std::unique_ptr<QStyle>(QStyleFactory::create(QStringLiteral("Fusion")))->standardPalette();
    return p;
}

QPalette darkPalette()
{
    // Starts from a default palette and overrides only the listed roles; all other roles keep
    // their defaults.
    QPalette p;
    p.setColor(QPalette::Window, QColor("#2B2B2B"));
    p.setColor(QPalette::WindowText, QColor("#E6E6E6"));
    p.setColor(QPalette::Base, QColor("#1E1E1E"));
    p.setColor(QPalette::AlternateBase, QColor("#262626"));
    p.setColor(QPalette::Text, QColor("#E6E6E6"));
    p.setColor(QPalette::Button, QColor("#353535"));
    p.setColor(QPalette::ButtonText, QColor("#E6E6E6"));
    p.setColor(QPalette::Highlight, QColor("#2F65CA"));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::PlaceholderText, QColor("#8A8A8A"));
    p.setColor(QPalette::Mid, QColor("#444444"));
    return p;
}

ToolPane* makePane(const QString& role, const QString& badge, const DynamicColor& tint, const QString& content,
                   bool withPicker)
{
    // One pane carrying config, action and metric areas, filled by the add calls below.
    auto* pane = new ToolPane(role, ToolPane::Config | ToolPane::Actions | ToolPane::Metrics);
    pane->setBadge(PaneBadge(badge, tint));
    if (withPicker) {
        auto* picker = new ToolbarSegmentedPicker(
            QStringLiteral("Indent"), {{QStringLiteral("2"), 2}, {QStringLiteral("4"), 4}, {QStringLiteral("Tab"), 0}});
        picker->setSelection(2);
        pane->addConfigControl(picker);
    }
    pane->addActionControl(new PaneButton(QStringLiteral("Copy"), QStringLiteral("doc.on.doc"), DynamicColor::secondary()));
    pane->addActionControl(new PaneButton(QStringLiteral("Clear"), QStringLiteral("trash"), DynamicColor::secondary()));
    auto* editor = new CodeTextView;
    editor->setFrameShape(QFrame::NoFrame);
    editor->setText(content);
    editor->setPlaceholderText(QStringLiteral("Paste or drop a file here"));
    pane->setContent(editor);
    // The line count is line feeds plus one, so the five-line JSON shows "5 lines".
    pane->addMetric(new Metric(QStringLiteral("%1 lines").arg(content.count(QLatin1Char('\n')) + 1)));
    pane->addMetric(new MetricDivider);
    pane->addMetric(new Metric(byteSizeLabel(content.toUtf8().size())));
    pane->addMetric(new MetricDivider);
    // A fixed size with a label, independent of the pane's content.
    pane->addMetric(new Metric(byteSizeLabel(1572864, QStringLiteral("html"))));
    return pane;
}

struct Scene {
    // The window owns the layouts and panes through Qt parenting; panes holds plain pointers into
    // it.
    QWidget window;
    QList<ToolPane*> panes;

    Scene()
    {
        auto* outer = new QVBoxLayout(&window);
        outer->setContentsMargins(0, 0, 0, 0);
        outer->setSpacing(0);
        // A toolbar strip with the search field and a segmented picker, as the tools place them.
        auto* toolbar = new QHBoxLayout;
        toolbar->setContentsMargins(8, 6, 8, 6);
        auto* scheme = new ToolbarSegmentedPicker(
            QStringLiteral("Scheme"), {{QStringLiteral("Base64"), 0}, {QStringLiteral("URL"), 1}, {QStringLiteral("HTML"), 2}, {QStringLiteral("Hex"), 3}});
        scheme->setSelection(1);
        toolbar->addWidget(scheme);
        toolbar->addStretch(1);
        toolbar->addWidget(new ToolbarSearchItem(QStringLiteral("Search all columns")));
        outer->addLayout(toolbar);
        auto* layout = new QHBoxLayout;
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(1);
        outer->addLayout(layout, 1);
        const QString json = QStringLiteral("{\n  \"name\": \"Quorrix\",\n  \"tools\": 7,\n  \"local\": true\n}");
        panes << makePane(QStringLiteral("Input"), QStringLiteral("VALID"), StatusColor::green(), json, true);
        panes << makePane(QStringLiteral("Token"), QStringLiteral("ENCRYPTED"), StatusColor::amber(), QString(), false);
        panes << makePane(QStringLiteral("Output"), QStringLiteral("INVALID"), StatusColor::red(),
                          QStringLiteral("Unexpected token at line 3"), true);
        // 420 + 300 + 210 = 930 pixels fits the 1000-pixel window, leaving the last pane at its
        // fixed width.
        panes.at(0)->setMinimumWidth(420);
        panes.at(1)->setMinimumWidth(300);
        panes.at(2)->setFixedWidth(210); // narrow: the actions wrap onto a second row
        for (ToolPane* pane : panes)
            layout->addWidget(pane);
        window.resize(1000, 300);
    }

    QImage render(const QPalette& palette)
    {
        window.setPalette(palette);
        // Auto-fill paints the window's background from the palette, so the grab shows its colour
        // rather than an unpainted one.
        window.setAutoFillBackground(true);
        window.show();
        // Lets pending layout and paint events run before the grab.
        QCoreApplication::processEvents();
        return window.grab().toImage();
    }
};

QString shotPath(const QString& name)
{
    const QString dir = qEnvironmentVariableIsSet("QUORRIX_SHOT_DIR") ? qEnvironmentVariable("QUORRIX_SHOT_DIR")
                                                                       : QDir::currentPath();
    // Creates the directory if needed, so the later save does not fail on a missing folder.
    QDir().mkpath(dir);
    return QDir(dir).filePath(name);
}

// Source-over blend with alpha dropped: each channel is top*a + base*(1-a). A channel of 1.0 at
// alpha 0.15 over 0.2 gives 0.15 + 0.17 = 0.32.
QColor over(QColor top, QColor base)
{
    const qreal a = top.alphaF();
    return QColor::fromRgbF(top.redF() * a + base.redF() * (1 - a), top.greenF() * a + base.greenF() * (1 - a),
                            top.blueF() * a + base.blueF() * (1 - a));
}

// Compares RGB only, within 4 of 255 per channel, which absorbs rounding in the blend.
bool near(QColor a, QColor b, int tolerance = 4)
{
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance &&
           qAbs(a.blue() - b.blue()) <= tolerance;
}

// The colour most often drawn inside a rectangle of the image.
QColor commonest(const QImage& image, const QRect& rect)
{
    // Counts exact QRgb values, edges included. Ties go to whichever colour the hash yields first.
    QHash<QRgb, int> counts;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            ++counts[image.pixel(x, y)];
    // An empty rectangle gives black.
    QRgb best = 0;
    int bestCount = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > bestCount) {
            best = it.key();
            bestCount = it.value();
        }
    return QColor::fromRgb(best);
}

} // namespace

class PaneScreenshotTest : public QObject {
    Q_OBJECT
private slots:
    // The application owns the style it is given by name.
    void initTestCase() { QApplication::setStyle(QStringLiteral("Fusion")); }

    void rendersLightAndDark_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void rendersLightAndDark()
    {
        QFETCH(bool, dark);
        Scene scene;
        const QPalette palette = dark ? darkPalette() : lightPalette();
        const QImage image = scene.render(palette);
        const QString path = shotPath(dark ? QStringLiteral("kit-pane-dark.png") : QStringLiteral("kit-pane-light.png"));
        QVERIFY(image.save(path));
        qInfo("wrote %s", qPrintable(path));

        // In the same order Scene creates the panes: green, amber, red.
        const QList<const DynamicColor*> tints = {&StatusColor::green(), &StatusColor::amber(), &StatusColor::red()};
        for (int i = 0; i < scene.panes.size(); ++i) {
            ToolPane* pane = scene.panes.at(i);
            QCOMPARE(viewPart<PaneFooter>(pane, "footer")->height(), 22);
            // The badge's capsule: its tint at 15% over the bar.
            QWidget* badge = viewPart<QWidget>(pane, "badgeView");
            const QRect inPane = QRect(badge->mapTo(&scene.window, QPoint(0, 0)), badge->size());
            // The 2-pixel inset keeps samples off the capsule's outline.
            const QColor fill = commonest(image, inPane.adjusted(2, 2, -2, -2));
            // A 6×6 square just inside the header stands for the bar colour.
            const QColor bar = commonest(image, QRect(viewPart<PaneHeader>(pane, "header")->mapTo(&scene.window, QPoint(2, 2)), QSize(6, 6)));
            // The tint is resolved against the palette, so light and dark rows expect different
            // fills.
            QColor tint = tints.at(i)->resolved(palette);
            tint.setAlphaF(0.15);
            QVERIFY2(near(fill, over(tint, bar)), qPrintable(fill.name() + " vs " + over(tint, bar).name()));
        }
        // The narrow pane wrapped its actions under its picker and hid the rule.
        ToolPane* narrow = scene.panes.at(2);
        // Compares the first PaneButton found with the first picker: wrapped actions sit lower.
        QVERIFY(narrow->findChild<PaneButton*>()->y() > narrow->findChild<ToolbarSegmentedPicker*>()->y());
        // The hidden rule is laid out at zero size, while the wide first pane keeps a visible one.
        QCOMPARE(viewPart<QWidget>(narrow, "groupRule")->size(), QSize(0, 0));
        QVERIFY(viewPart<QWidget>(scene.panes.at(0), "groupRule")->width() > 0);
    }

    void paletteChangeRecolours()
    {
        Scene scene;
        // The same scene is rendered twice; the second render re-applies a palette to the window
        // that is already shown.
        QImage light = scene.render(lightPalette());
        QImage dark = scene.render(darkPalette());
        QWidget* badge = viewPart<QWidget>(scene.panes.at(0), "badgeView");
        const QRect inWindow = QRect(badge->mapTo(&scene.window, QPoint(0, 0)), badge->size()).adjusted(2, 2, -2, -2);
        QVERIFY(commonest(light, inWindow) != commonest(dark, inWindow));
        // Lightness runs from 0 to 255, so below 100 means the dark fill really is dark.
        QVERIFY(commonest(dark, inWindow).lightness() < 100);
    }
};

QUORRIX_TEST_MAIN(PaneScreenshotTest)
#include "PaneScreenshotTest.moc"
