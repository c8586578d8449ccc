/*
 * Checks how WrapLayout splits a header's items into pinned, flowing and hidden parts across rows
 * and where it places them, and how ToolPane builds its header, badge and footer on top of it.
 * Bench builds a host of fixed-size Sized items from a compact shape list with fixed spacings;
 * rows() is printed by describe() and compared as a string, while placement compares each item's
 * frame. The pane tests check the rule between config and action controls, the badge beside the
 * title, when a footer exists and that a disabled button does not run its action.
 */
#include "kit/StatusColor.h"
#include "kit/ui/Metric.h"
#include "kit/ui/MetricDivider.h"
#include "kit/ui/PaneButton.h"
#include "kit/ui/PaneFooter.h"
#include "kit/ui/PaneHeader.h"
#include "kit/ui/ToolPane.h"
#include "kit/ui/WrapLayout.h"

#include "support/QuorrixTestMain.h"
#include "support/ViewPart.h"

#include <QLabel>
#include <QPlainTextEdit>

#include <limits>
#include <memory>

using Row = WrapLayout::Row;

namespace {

// A subview that reports an ideal size and takes whatever frame it is given.
class Sized : public QWidget {
public:
    Sized(QSize hint, QWidget* parent) : QWidget(parent), m_hint(hint) {}
    QSize sizeHint() const override { return m_hint; }
    QSize minimumSizeHint() const override { return QSize(0, 0); }

private:
    QSize m_hint;
};

// A header's row of fixed-size items, described compactly: "T40" pinned title, "C120" config
// control, "R" group rule (5 by 14), "B60" button, "H60" hidden button; heights 20 unless "xN".
struct Bench {
    // Declared first so that it exists when layout is built on it in the next member's
    // initializer; it owns every item.
    std::unique_ptr<QWidget> host = std::make_unique<QWidget>();
    WrapLayout* layout = new WrapLayout(host.get());
    // Items in the order they were added, hidden ones included; these are the indices rows() and
    // describe() use.
    QList<QWidget*> items;

    explicit Bench(const QStringList& shape, Qt::Alignment alignment = Qt::AlignRight)
    {
        // Fixed spacings the expected numbers rely on: 6 between items, 5 between rows and 12
        // between the pinned part and the flow; e.g. the worked example's 315 is 40 + 12 + 120 + 6
        // + 5 + 6 + 60 + 6 + 60.
        layout->setHorizontalSpacing(6);
        layout->setVerticalSpacing(5);
        layout->setGroupSpacing(12);
        layout->setFlowAlignment(alignment);
        for (const QString& s : shape) {
            const QChar kind = s.at(0);
            // "T40x16" splits into 40 and 16; a missing height gives 20, and R ignores any digits
            // and is always 5 by 14.
            const QStringList parts = s.mid(1).split(QLatin1Char('x'));
            int width = kind == QLatin1Char('R') ? 5 : parts.value(0).toInt();
            int height = kind == QLatin1Char('R') ? 14 : (parts.size() > 1 ? parts.at(1).toInt() : 20);
            auto* w = new Sized(QSize(width, height), host.get());
            if (kind == QLatin1Char('T'))
                w->setProperty(PinnedLeadingKey, true);
            if (kind == QLatin1Char('R'))
                w->setProperty(GroupRuleKey, true);
            layout->addWidget(w);
            items.append(w);
            // H items are added and then hidden, so the layout holds them but must leave them out
            // of every row.
            if (kind == QLatin1Char('H'))
                w->hide();
        }
        host->resize(400, 200);
        host->show();
    }

    QRect place(int width)
    {
        // Lays the items out in width by 200 at the origin, with no margins.
        const QRect bounds(0, 0, width, 200);
        layout->setGeometry(bounds);
        return bounds;
    }
};

QString describe(const QList<Row>& rows)
{
    QStringList out;
    for (const Row& row : rows) {
        auto list = [](const QList<int>& l) {
            QStringList s;
            for (int i : l)
                s << QString::number(i);
            return s.join(QLatin1Char(','));
        };
        // The lists hold item indices, and the width is asked of the row with the group spacing
        // 12; e.g. "[0|1,2,3| w249 h20]".
        out << QStringLiteral("[%1|%2|%3 w%4 h%5]")
                   .arg(list(row.pinned), list(row.flow), list(row.hidden))
                   .arg(row.width(12))
                   .arg(row.height);
    }
    return out.join(QLatin1Char(' '));
}

const QStringList workedExample = {"T40", "C120", "R", "B60", "B60"};

} // namespace

class WrapLayoutTest : public QObject {
    Q_OBJECT
private slots:
    void rows_data()
    {
        QTest::addColumn<QStringList>("shape");
        QTest::addColumn<qreal>("width");
        QTest::addColumn<QString>("rows");
        // Rows as [pinned|flow|hidden wWidth hHeight].
        QTest::newRow("worked example, 320") << workedExample << qreal(320) << "[0|1,2,3,4| w315 h20]";
        // At 260 the last button moves to a second row; the first row is 40 + 12 + 120 + 6 + 5 + 6
        // + 60 = 249.
        QTest::newRow("worked example, 260") << workedExample << qreal(260) << "[0|1,2,3| w249 h20] [|4| w60 h20]";
        // At 200 the rule would end the first row, so it is hidden and not counted, giving 172;
        // both buttons form the second row, 60 + 6 + 60 = 126.
        QTest::newRow("worked example, 200") << workedExample << qreal(200) << "[0|1|2 w172 h20] [|3,4| w126 h20]";
        QTest::newRow("unbounded") << workedExample << std::numeric_limits<qreal>::infinity()
                                   << "[0|1,2,3,4| w315 h20]";
        // A rule is hidden when it ends the row, follows only pinned items or precedes only hidden
        // controls; with a visible control after a hidden one it stays in the flow.
        QTest::newRow("rule last is hidden") << QStringList{"T40", "C120", "R"} << qreal(400) << "[0|1|2 w172 h20]";
        QTest::newRow("rule right after title is hidden")
            << QStringList{"T40", "R", "B60"} << qreal(400) << "[0|2|1 w112 h20]";
        QTest::newRow("hidden widget takes no part")
            << QStringList{"T40", "C120", "H60", "B60"} << qreal(400) << "[0|1,3| w238 h20]";
        QTest::newRow("rule before a hidden last control")
            << QStringList{"T40", "C120", "R", "H60"} << qreal(400) << "[0|1|2 w172 h20]";
        QTest::newRow("rule skips a hidden control")
            << QStringList{"T40", "C120", "R", "H60", "B60"} << qreal(400) << "[0|1,2,4| w249 h20]";
        // An item wider than the whole width still gets a row of its own rather than being
        // dropped.
        QTest::newRow("first item wider than the width stays")
            << QStringList{"C300", "B60"} << qreal(100) << "[|0| w300 h20] [|1| w60 h20]";
        QTest::newRow("only a rule: no rows") << QStringList{"R"} << qreal(100) << "";
        QTest::newRow("no subviews") << QStringList{} << qreal(100) << "";
        QTest::newRow("tallest item sets the height")
            << QStringList{"T40x16", "C50x30"} << qreal(400) << "[0|1| w102 h30]";
        // Two pinned items take 6 between them: 40 + 6 + 30 + 12 + 60 = 148.
        QTest::newRow("two pinned") << QStringList{"T40", "T30", "B60"} << qreal(400) << "[0,1|2| w148 h20]";
    }
    void rows()
    {
        QFETCH(QStringList, shape);
        QFETCH(qreal, width);
        QFETCH(QString, rows);
        Bench bench(shape);
        QCOMPARE(describe(bench.layout->rows(width)), rows);
    }

    void sizeThatFits_data()
    {
        QTest::addColumn<QStringList>("shape");
        QTest::addColumn<qreal>("width"); // negative: none proposed
        QTest::addColumn<QSizeF>("size");
        QTest::newRow("one row") << workedExample << qreal(320) << QSizeF(320, 20);
        // Given a width, the result keeps it and takes the rows' height, 20 + 5 + 20 = 45; with no
        // width or an infinite one it is the natural one-row size.
        QTest::newRow("two rows") << workedExample << qreal(260) << QSizeF(260, 45);
        QTest::newRow("no width proposed") << workedExample << qreal(-1) << QSizeF(315, 20);
        QTest::newRow("infinite width") << workedExample << std::numeric_limits<qreal>::infinity()
                                        << QSizeF(315, 20);
        QTest::newRow("nothing, no width") << QStringList{} << qreal(-1) << QSizeF(0, 0);
        // With no items the height is 0 and a given width is returned unchanged.
        QTest::newRow("nothing, a width") << QStringList{} << qreal(80) << QSizeF(80, 0);
    }
    void sizeThatFits()
    {
        QFETCH(QStringList, shape);
        QFETCH(qreal, width);
        QFETCH(QSizeF, size);
        Bench bench(shape);
        QCOMPARE(bench.layout->sizeThatFits(width < 0 ? std::nullopt : std::optional<qreal>(width)), size);
    }

    void placement_data()
    {
        QTest::addColumn<QStringList>("shape");
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("trailing");
        QTest::addColumn<QList<QRect>>("frames");
        // Trailing alignment pushes the flow to the right edge while the title stays at 0: 320 −
        // 263 puts the control at x 57, and the 14-high rule is centred at y 3.
        QTest::newRow("320: flow pushed right")
            << workedExample << 320 << true
            << QList<QRect>{{0, 0, 40, 20}, {57, 0, 120, 20}, {183, 3, 5, 14}, {194, 0, 60, 20}, {260, 0, 60, 20}};
        QTest::newRow("260: second button alone at the right")
            << workedExample << 260 << true
            << QList<QRect>{{0, 0, 40, 20}, {63, 0, 120, 20}, {189, 3, 5, 14}, {200, 0, 60, 20}, {200, 25, 60, 20}};
        // The hidden rule gets an empty frame, and the second row at y 25 is right-aligned: 200 −
        // 126 = 74.
        QTest::newRow("200: rule hidden at the row's end")
            << workedExample << 200 << true
            << QList<QRect>{{0, 0, 40, 20}, {80, 0, 120, 20}, {0, 0, 0, 0}, {74, 25, 60, 20}, {140, 25, 60, 20}};
        // Leading alignment starts the flow 12 after the title, at 52.
        QTest::newRow("leading: flow follows the pinned part")
            << workedExample << 400 << false
            << QList<QRect>{{0, 0, 40, 20}, {52, 0, 120, 20}, {178, 3, 5, 14}, {189, 0, 60, 20}, {255, 0, 60, 20}};
        // Items shorter than the row are centred in it: (30 − 10) / 2 = 10.
        QTest::newRow("unequal heights are centred")
            << QStringList{"T40x10", "C50x30"} << 200 << true << QList<QRect>{{0, 10, 40, 10}, {150, 0, 50, 30}};
    }
    void placement()
    {
        QFETCH(QStringList, shape);
        QFETCH(int, width);
        QFETCH(bool, trailing);
        QFETCH(QList<QRect>, frames);
        Bench bench(shape, trailing ? Qt::AlignRight : Qt::AlignLeft);
        bench.place(width);
        QList<QRect> actual;
        for (QWidget* w : bench.items)
            actual << w->geometry();
        QCOMPARE(actual, frames);
    }

    void heightForWidthFollowsRows()
    {
        Bench bench(workedExample);
        bench.layout->setContentsMargins(12, 5, 12, 5);
        // Margins of 12 at the sides and 5 above and below add 24 to the width and 10 to the
        // height: 20 + 10 and 45 + 10.
        QCOMPARE(bench.layout->heightForWidth(320 + 24), 30);
        QCOMPARE(bench.layout->heightForWidth(260 + 24), 55);
        QCOMPARE(bench.layout->sizeHint(), QSize(315 + 24, 30));
    }

    void headerRule_data()
    {
        QTest::addColumn<int>("config");
        QTest::addColumn<int>("actions");
        QTest::addColumn<bool>("ruleShown");
        QTest::newRow("config only") << 1 << 0 << false;
        QTest::newRow("actions only") << 0 << 2 << false;
        QTest::newRow("both") << 1 << 2 << true;
        QTest::newRow("neither") << 0 << 0 << false;
    }
    void headerRule()
    {
        QFETCH(int, config);
        QFETCH(int, actions);
        QFETCH(bool, ruleShown);
        ToolPane pane(QStringLiteral("Output"));
        QList<QWidget*> configControls, actionControls;
        for (int i = 0; i < config; ++i) {
            configControls << new QLabel(QStringLiteral("cfg"));
            pane.addConfigControl(configControls.last());
        }
        for (int i = 0; i < actions; ++i) {
            actionControls << new PaneButton(QStringLiteral("Copy"), QStringLiteral("doc.on.doc"), DynamicColor::secondary());
            pane.addActionControl(actionControls.last());
        }
        pane.resize(600, 200);
        pane.show();
        QWidget* groupRule = viewPart<QWidget>(&pane, "groupRule");
        // The rule shows only when there are both config and action controls, and then sits
        // strictly between the two groups.
        QCOMPARE(groupRule->isVisible(), ruleShown);
        if (ruleShown) {
            // Exactly between the last config control and the first action control.
            const int rule = groupRule->geometry().center().x();
            QVERIFY(rule > configControls.last()->geometry().right());
            QVERIFY(rule < actionControls.first()->geometry().left());
        }
    }

    void headerRuleHiddenWhenActionsWrap()
    {
        ToolPane pane(QStringLiteral("Output"));
        auto* picker = new QWidget;
        picker->setFixedSize(120, 20);
        pane.addConfigControl(picker);
        auto* button = new QWidget;
        button->setFixedSize(60, 20);
        pane.addActionControl(button);
        pane.show();
        pane.resize(200 + 24, 200);
        QCoreApplication::processEvents();
        PaneHeader* header = viewPart<PaneHeader>(&pane, "header");
        // activate() runs the header's layout at once, so the geometry read below is current.
        header->layout()->activate();
        // At this width the button wraps below the config control, so the rule, which would end
        // the first row, collapses to 0 by 0.
        QCOMPARE(viewPart<QWidget>(header, "groupRule")->size(), QSize(0, 0));
        QVERIFY(button->geometry().top() > picker->geometry().bottom());
        // Two rows of 20, with 5 above, between and below them.
        QCOMPARE(header->height(), 5 + 20 + 5 + 20 + 5);
    }

    void badgeFollowsTitle()
    {
        ToolPane pane(QStringLiteral("Input"), ToolPane::Actions);
        pane.setBadge(PaneBadge(QStringLiteral("VALID"), StatusColor::green()));
        pane.resize(500, 200);
        pane.show();
        QCoreApplication::processEvents();
        const QRect title = viewPart<QLabel>(&pane, "titleLabel")->geometry();
        const QRect badge = viewPart<QWidget>(&pane, "badgeView")->geometry();
        QCOMPARE(title.left(), 12);
        // right() is the title's last pixel, so the badge starts 6 pixels after its edge.
        QCOMPARE(badge.left(), title.right() + 1 + 6);
        pane.setBadge(std::nullopt);
        QVERIFY(!viewPart<QWidget>(&pane, "badgeView")->isVisible());
    }

    void footerPresence_data()
    {
        QTest::addColumn<bool>("declared");
        QTest::addColumn<int>("metrics");
        QTest::addColumn<bool>("hasFooter");
        QTest::newRow("no metrics slot") << false << 0 << false;
        // A footer exists when the Metrics slot is declared, even with no metrics, or when a
        // metric is added without the slot.
        QTest::newRow("declared, empty") << true << 0 << true;
        QTest::newRow("declared, two metrics") << true << 2 << true;
        QTest::newRow("metric added") << false << 1 << true;
    }
    void footerPresence()
    {
        QFETCH(bool, declared);
        QFETCH(int, metrics);
        QFETCH(bool, hasFooter);
        ToolPane pane(QStringLiteral("Source"), declared ? ToolPane::Metrics : ToolPane::NoSlots);
        auto* content = new QPlainTextEdit;
        pane.setContent(content);
        for (int i = 0; i < metrics; ++i) {
            if (i > 0)
                pane.addMetric(new MetricDivider);
            pane.addMetric(new Metric(QStringLiteral("%1 lines").arg(i + 1)));
        }
        pane.resize(400, 300);
        pane.show();
        QCoreApplication::processEvents();
        const PaneFooter* footer = pane.findChild<PaneFooter*>(QStringLiteral("footer"));
        QCOMPARE(footer != nullptr, hasFooter);
        if (hasFooter) {
            // The footer is 22 high at the pane's bottom with the content directly above it;
            // without a footer the content reaches the bottom.
            QCOMPARE(footer->height(), 22);
            QCOMPARE(footer->geometry().bottom(), pane.rect().bottom());
            QCOMPARE(content->geometry().bottom() + 1, footer->geometry().top());
        } else {
            QCOMPARE(content->geometry().bottom(), pane.rect().bottom());
        }
        // In every case the content starts right under the header.
        QCOMPARE(content->geometry().top(), viewPart<PaneHeader>(&pane, "header")->geometry().bottom() + 1);
    }

    void paneButtonRunsAction()
    {
        int runs = 0;
        PaneButton button(QStringLiteral("Clear"), QStringLiteral("trash"), DynamicColor::secondary(), [&] { ++runs; });
        button.show();
        QTest::mouseClick(&button, Qt::LeftButton);
        QCOMPARE(runs, 1);
        button.setEnabled(false);
        // A disabled button ignores the click and does not run its action.
        QTest::mouseClick(&button, Qt::LeftButton);
        QCOMPARE(runs, 1);
    }
};

QUORRIX_TEST_MAIN(WrapLayoutTest)
#include "WrapLayoutTest.moc"
