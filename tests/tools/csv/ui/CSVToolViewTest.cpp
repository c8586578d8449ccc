/*
 * Drives the CSV tool's widget, CSVToolView, against a real CSVToolViewModel under Qt Test, and
 * checks what is drawn, what accessibility reports, what lands on the clipboard and what the model
 * holds. Each test builds a model and a view, mostly shows the view, and then either opens a
 * temporary file made by writeFile or works on the sample an unopened model shows, which has five
 * rows and four columns. Parsing, sorting, filtering and selection travel between model and view
 * on later turns of the event loop, so most checks wait with QTRY or a zero-timer instead of
 * reading at once. Inner widgets are found by object name through viewPart, and the table model
 * puts a row-number column first, so a table column is a data column ID plus one. The test
 * object's only state is the list of URLs its slot receives from QDesktopServices.
 */
#include "support/BadgeText.h"
#include "support/CappedAddressSpace.h"
#include "support/DrawnText.h"
#include "support/QuorrixTestMain.h"
#include "support/ViewPart.h"
#include "support/WrittenFile.h"
#include "kit/ui/ContentUnavailableView.h"
#include "kit/ui/Metric.h"
#include "kit/ui/ToolPane.h"
#include "kit/ui/ToolbarSearchField.h"
#include "kit/ui/ToolbarSearchItem.h"
#include "kit/ui/ToolbarSegmentedPicker.h"
#include "formats/RunParts.h"
#include "formats/WorkPool.h"
#include "tools/csv/CSVToolViewModel.h"
#include "tools/csv/ui/CSVCopyProgress.h"
#include "tools/csv/ui/CSVCellDelegate.h"
#include "kit/ui/NoticeCard.h"
#include "tools/csv/ui/CSVFiltersPopover.h"
#include "tools/csv/ui/CSVGridView.h"
#include "tools/csv/ui/CSVHeaderView.h"
#include "tools/csv/ui/CSVTableModel.h"
#include "tools/csv/ui/CSVSymbols.h"
#include "tools/csv/ui/CSVTableView.h"
#include "tools/csv/ui/CSVTool.h"
#include "tools/csv/ui/CSVToolView.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QScrollBar>
#include <QTimer>
#include <QDesktopServices>
#include <QClipboard>
#include <QDir>
#include <QRegularExpression>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QRandomGenerator>
#include <QPushButton>
#include <QScrollArea>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QStyle>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QToolButton>

namespace {
// Builds a path under a screenshots folder in the current working directory and creates that
// folder on each call; mkpath also succeeds when the folder already exists. A path that cannot be
// written only shows up as a false return from the QVERIFY'd save.
QString shotPath(const QString& name)
{
    const QString dir = QDir::current().filePath(QStringLiteral("screenshots"));
    QDir().mkpath(dir);
    return QDir(dir).filePath(name);
}

// Both look parts up by object name through viewPart, so renaming the view's "tableModel" or
// "grid" object breaks every test that uses them.
CSVTableModel* tableModelOf(const CSVToolView& view) { return viewPart<CSVTableModel>(&view, "tableModel"); }
CSVGridView* gridOf(const CSVToolView& view) { return viewPart<CSVGridView>(&view, "grid"); }

// Reads the DisplayRole text of every row in one table column, top to bottom as the grid shows
// them. Column 0 is the row-number column, so on the sample, column 0 gives "1" to "5" and column
// 1 gives the first data column.
QStringList columnCells(const CSVToolView& view, int tableColumn)
{
    QStringList out;
    CSVTableModel* m = tableModelOf(view);
    for (int r = 0; r < m->rowCount(); ++r)
        out << m->data(m->index(r, tableColumn), Qt::DisplayRole).toString();
    return out;
}

// Shows the view, at the usual size unless told, and waits until it is on screen.
bool shown(CSVToolView& view, QSize size = {1000, 600})
{
    // The size is set before show so that the first layout already uses it, and column widths and
    // visible rows depend on that layout.
    view.resize(size);
    view.show();
    // qWaitForWindowExposed returns false on a timeout, which is why every caller wraps this in
    // QVERIFY.
    return QTest::qWaitForWindowExposed(&view);
}

// Shows the view at the usual size, then opens the file.
bool showAndOpen(CSVToolViewModel& model, CSVToolView& view, const QUrl& url)
{
    if (!shown(view))
        return false;
    // open returns before the file is parsed, so callers still have to wait with QTRY for rows or
    // columns to appear.
    model.open(url);
    return true;
}

// tableColumn counts the row-number column, so the file's first field is tableColumn 1.
QString cellText(const CSVToolView& view, int row, int tableColumn)
{
    CSVTableModel* m = tableModelOf(view);
    return m->data(m->index(row, tableColumn), Qt::DisplayRole).toString();
}

QString headerText(const CSVToolView& view, int tableColumn)
{
    // The horizontal header text for a table column; headerText(view, 0) is the blank title of the
    // row numbers.
    return tableModelOf(view)->headerData(tableColumn, Qt::Horizontal, Qt::DisplayRole).toString();
}

// Emits sectionClicked directly instead of sending a mouse click, so only the slots connected to
// that signal run. sortsByTwoColumnsFromTheHeader shows that the resulting sort reaches the model
// on a later turn, not during the emit.
void clickHeader(const CSVToolView& view, int section)
{
    CSVHeaderView* header = gridOf(view)->header();
    emit header->sectionClicked(section);
}

// Whether the table shows "All columns are hidden" in place of the grid.
bool showsEmptyState(const CSVToolView& view)
{
    // isVisibleTo(&view) asks whether the part would show relative to the view, so the answer does
    // not depend on whether the window itself has been shown.
    return viewPart<ContentUnavailableView>(&view, "emptyState")->isVisibleTo(&view);
}

// A column's filter field in the popover, and the symbol beside it as drawn.
QLineEdit* filterField(const CSVFiltersPopover* popover, qint64 columnID)
{
    // Fields are named "filterField" followed by the data column's ID, so ID 0 is the file's first
    // column and not the row-number column. The qPrintable buffer lives until the end of this full
    // expression, which covers the lookup.
    return viewPart<QLineEdit>(popover, qPrintable(QStringLiteral("filterField%1").arg(columnID)));
}
QImage filterIcon(const CSVFiltersPopover* popover, qint64 columnID)
{
    // The icon is compared as an image, so two labels that show the same symbol compare equal
    // pixel for pixel even when they hold different pixmap objects.
    return viewPart<QLabel>(popover, qPrintable(QStringLiteral("filterIcon%1").arg(columnID)))->pixmap().toImage();
}

// The sort mark a header section shows, read from its pixels. The mark is a chevron 12.5 px in
// from the section's right edge, pointing up for an ascending key and down for a descending one,
// fainter for a later key: up when the ink of its middle lies above that of its left arm.
struct ShownSortMark {
    // Set from comparing the mean ink rows of the chevron's middle and of its left arm; see the
    // return of shownSortMark.
    bool ascending = true;
    // Runs from 0 to 255, because ink takes the largest difference of a single 8-bit channel.
    int strength = 0; // how far its darkest pixel is from the background
};
std::optional<ShownSortMark> shownSortMark(CSVHeaderView* header, int section)
{
    // Grabs only this section's strip of the header viewport. Converting to RGB32 gives pixelColor
    // one format to read whatever the screen's format was.
    const QImage image = header->viewport()
                             ->grab(QRect(header->sectionViewportPosition(section), 0, header->sectionSize(section),
                                          header->viewport()->height()))
                             .toImage()
                             .convertToFormat(QImage::Format_RGB32);
    // The grab keeps the screen's device pixel ratio, so logical coordinates are multiplied by it
    // to reach physical pixels; on a 2x screen, logical x 10.5 reads physical pixel 21.
    const qreal scale = image.devicePixelRatio();
    // The section's last pixel is at sectionSize - 1, so 12.5 px in from it is sectionSize - 13.5;
    // a section 100 px wide puts the chevron's centre at x 86.5.
    const qreal cx = header->sectionSize(section) - 13.5;
    // height() is an int, so the division truncates: a viewport 25 px high gives 24 / 2 = 12 plus
    // 0.5, which is 12.5, and one 24 px high gives 23 / 2 = 11 plus 0.5, which is 11.5.
    const qreal cy = (header->viewport()->height() - 1) / 2 + 0.5;
    // The background is sampled in the chevron's own column one logical pixel from the top, above
    // the ±5 px band that meanRow searches for ink.
    const QColor background = image.pixelColor(int(cx * scale), int(scale));
    auto ink = [&](qreal x, qreal y) {
        const QColor c = image.pixelColor(int(x * scale), int(y * scale));
        return std::max({std::abs(c.red() - background.red()), std::abs(c.green() - background.green()),
                         std::abs(c.blue() - background.blue())});
    };
    // Where the ink lies, up and down, in a band of columns (an ink-weighted mean of the rows).
    int strength = 0;
    // The band is stepped one physical pixel at a time in both directions, over ±5 logical pixels
    // around cy. strength is captured by reference, so after both calls it holds the darkest pixel
    // of either band.
    auto meanRow = [&](qreal left, qreal right) {
        double sum = 0, weight = 0;
        for (qreal x = left; x <= right; x += 1 / scale) {
            for (qreal y = cy - 5; y <= cy + 5; y += 1 / scale) {
                const int v = ink(x, y);
                strength = std::max(strength, v);
                sum += v * y;
                weight += v;
            }
        }
        // A band with no ink at all gives cy, so middle and arm would tie; strength is then too
        // low and the caller returns nullopt before that tie matters.
        return weight > 0 ? sum / weight : cy;
    };
    // The middle band spans the chevron's tip, cx - 1 to cx + 0.5, and the arm band spans its left
    // arm, about 4 px to the left. Rows grow downwards, so an upward chevron has its tip at a
    // smaller mean row than its arm.
    const double middle = meanRow(cx - 1, cx + 0.5);
    const double arm = meanRow(cx - 4.5, cx - 3.5);
    // A strength under 40 counts as no mark at all; the unsorted sections in
    // sortsByTwoColumnsFromTheHeader, and the sections after a reset, rely on getting nullopt
    // here.
    if (strength < 40)
        return std::nullopt;
    // middle < arm means the tip is higher than the arm, which is read as ascending; strength
    // carries how dark the mark is, so the primary key can be told from a later one.
    return ShownSortMark{middle < arm, strength};
}

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    // The counter only watches: it does not own the widget, and it must be made before the paints
    // it is meant to count.
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        // Returning false lets every event go on to the widget unchanged, so counting never alters
        // what gets drawn.
        return false;
    }
};

} // namespace

// The test object itself; QUORRIX_TEST_MAIN runs its private slots as test functions, and
// openedUrl is kept apart among public slots so that it is never run as a test.
class CSVToolViewTest : public QObject {
    Q_OBJECT
public slots:
    // QDesktopServices::setUrlHandler calls its handler by method name, so this has to be a slot
    // that takes a const QUrl&.
    void openedUrl(const QUrl& url) { m_opened.append(url); }

private:
    // Never cleared, so the whole-list comparison in aClickOnALinkOpensIt expects no other test to
    // have sent an https URL to the handler.
    QList<QUrl> m_opened;

private slots:
    // Each row gives a cell's text and the URLs CSVCellDelegate::links must find in it, in order.
    // Trailing sentence punctuation is left out, a bare www address gets an http scheme, the
    // scheme's case is kept, and a scheme inside a word or with nothing after it is not a link.
    void links_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("urls");
        QTest::newRow("sentence punctuation after an address")
            << "see https://example.com/a?b=1." << QStringList{"https://example.com/a?b=1"};
        QTest::newRow("www address") << "www.example.org, more" << QStringList{"http://www.example.org"};
        QTest::newRow("mail") << "mailto:a@b.c" << QStringList{"mailto:a@b.c"};
        QTest::newRow("two") << "http://a.b and FTP://c.d" << QStringList{"http://a.b", "FTP://c.d"};
        QTest::newRow("none") << "no link: here." << QStringList{};
        QTest::newRow("inside a word") << "xhttp://nope" << QStringList{};
        QTest::newRow("scheme alone") << "http:// x" << QStringList{};
    }
    // Only each Link's url is compared; where each link sits in the text is not checked here.
    void links()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, urls);
        QStringList found;
        for (const CSVCellDelegate::Link& link : CSVCellDelegate::links(text))
            found << link.url;
        QCOMPARE(found, urls);
    }

    void aClickOnALinkOpensIt()
    {
        QTemporaryDir dir;
        CSVToolViewModel model;
        CSVToolView view(&model);
        QVERIFY(shown(view));
        // The file's header is "site", so the one data row's link sits in table column 1, right
        // after the row numbers.
        model.open(writeFile(dir, QStringLiteral("links.csv"), "site\nhttps://example.com/x\n"));
        QTRY_COMPARE(tableModelOf(view)->rowCount(), 1);
        // The handler is installed only after the load and removed right after the click, so only
        // this click can route an https URL into m_opened.
        QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "openedUrl");
        CSVGridView* grid = gridOf(view);
        const QRect cell = grid->visualRect(grid->model()->index(0, 1));
        // Clicks 20 px into the cell at half its height, which is on the link text because the
        // cell holds nothing but the link.
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, cell.topLeft() + QPoint(20, cell.height() / 2));
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QCOMPARE(m_opened, (QList<QUrl>{QUrl(QStringLiteral("https://example.com/x"))}));
        // The same click also selects row 0; that reaches the view model on a later turn, hence
        // QTRY.
        QTRY_COMPARE(model.selection(), (QSet<qint64>{0}));
    }

    // Cells are shaped once and kept: what is drawn must still follow the column's width, the
    // selection and the palette.
    void cellsAreCutToTheirColumnAndFollowThePalette()
    {
        QTemporaryDir dir;
        CSVToolViewModel model;
        CSVToolView view(&model);
        // Text and emoji, one of them with a skin-tone modifier, repeated 60 times, so the cell
        // cannot fit in any column width and has to be cut; the drawn head must still be a prefix
        // of this string.
        const QString tail = QString::fromUtf16(u"fin 😀👍🏽 ").repeated(60);
        // One data row across four columns: the long note, text followed by a link, a number, and
        // text with a Unicode line separator (U+2028) in it.
        QVERIFY(showAndOpen(model, view, writeFile(dir, QStringLiteral("cells.csv"),
                                                   ("note,site,n,two\n" + tail + ",see https://example.com/a,12345,up\u2028down\n").toUtf8())));
        QTRY_COMPARE(tableModelOf(view)->rowCount(), 1);
        CSVGridView* grid = gridOf(view);
        // Collects the text pieces drawn on the grid's viewport whose drawing point, moved up 2
        // px, falls inside the given cell of row 0.
        auto piecesIn = [&](int column) {
            QList<DrawnText> found;
            const QRect cell = grid->visualRect(grid->model()->index(0, column));
            for (const DrawnText& piece : drawnText(*grid->viewport())) {
                if (cell.contains(piece.at.toPoint() - QPoint(0, 2)))
                    found << piece;
            }
            return found;
        };
        auto joined = [](const QList<DrawnText>& pieces) {
            QString text;
            for (const DrawnText& piece : pieces)
                text += piece.text;
            return text;
        };
        // Colour of the first piece in the column whose text contains part. An invalid QColor
        // comes back when none does, which then fails the QCOMPARE it feeds.
        auto colourOf = [&](int column, const QString& part) {
            for (const DrawnText& piece : piecesIn(column)) {
                if (piece.text.contains(part))
                    return piece.colour;
            }
            return QColor();
        };
        // The long cell: its head and an ellipsis, within the column.
        const QRect noteCell = grid->visualRect(grid->model()->index(0, 1));
        QList<DrawnText> note = piecesIn(1);
        QVERIFY(!note.isEmpty());
        const QString drawn = joined(note);
        // The drawn text must end in an ellipsis, and without the ellipsis it must be an exact
        // head of the cell's text; QVERIFY2 prints what was drawn when this fails.
        QVERIFY2(drawn.endsWith(u'\u2026') && tail.startsWith(drawn.chopped(1)), qPrintable(drawn));
        // The last piece must end at least 7 px inside the cell's right edge.
        QVERIFY(note.last().at.x() + note.last().width <= noteCell.right() - 7);
        // A number ends at the column's right edge, less the margin.
        const QRect numberCell = grid->visualRect(grid->model()->index(0, 3));
        const QList<DrawnText> number = piecesIn(3);
        QCOMPARE(joined(number), QStringLiteral("12345"));
        // The number's right end must sit 8 px inside the cell, within 1.5 px: a cell whose right
        // pixel is 399 puts the end near 392.
        QVERIFY(qAbs(number.last().at.x() + number.last().width - (numberCell.right() + 1 - 8)) <= 1.5);
        // A line separator in a cell leaves it one row, drawn whole.
        QVERIFY(joined(piecesIn(4)).endsWith(QStringLiteral("down")));
        // The link in the link colour, as the palette changes, and in the selection's text colour.
        QPalette palette = grid->palette();
        QCOMPARE(colourOf(2, QStringLiteral("https")), palette.color(QPalette::Link));
        // A new link colour must show in the next paint, so whatever is kept from shaping the
        // cells cannot keep the colour with it.
        palette.setColor(QPalette::Link, QColor(0x12, 0x9a, 0x34));
        grid->setPalette(palette);
        QCOMPARE(colourOf(2, QStringLiteral("https")), QColor(0x12, 0x9a, 0x34));
        // The text before the link keeps the plain text colour.
        QCOMPARE(colourOf(2, QStringLiteral("see")), palette.color(QPalette::Text));
        grid->selectRow(0);
        // Selecting repaints on a later turn; the link then takes the highlighted text colour
        // instead of the link colour.
        QTRY_COMPARE(colourOf(2, QStringLiteral("https")), grid->palette().color(QPalette::HighlightedText));
        // A narrower column cuts the cell again.
        grid->setColumnWidth(1, grid->columnWidth(1) / 2);
        // Halving column 1 must cut the cell again, so fewer characters are drawn than in the
        // first drawing.
        QTRY_VERIFY(joined(piecesIn(1)).size() < drawn.size());
    }

    void registration()
    {
        // The tool's fixed identity: its ID, name, symbol name, category and the file extensions
        // it takes.
        const CSVTool tool;
        QCOMPARE(tool.id(), QStringLiteral("csv"));
        QCOMPARE(tool.name(), QStringLiteral("CSV"));
        QCOMPARE(tool.symbol(), QStringLiteral("tablecells"));
        QCOMPARE(tool.category(), ToolCategory::data);
        QCOMPARE(tool.acceptedExtensions(), (QSet<QString>{"csv", "tsv"}));
        QSettings settings;
        QObject owner;
        // makeViewModel gets the settings and a parent, so the model is deleted with owner at the
        // end of the test; the view is held by unique_ptr.
        QObject* model = tool.makeViewModel(settings, &owner);
        QVERIFY(qobject_cast<CSVToolViewModel*>(model));
        std::unique_ptr<ToolView> view(tool.makeView(model));
        QVERIFY(qobject_cast<CSVToolView*>(view.get()));
    }

    void showsTheSample()
    {
        // No file is opened, so the view shows the model's sample: comma-separated, five rows,
        // four data columns.
        CSVToolViewModel model;
        CSVToolView view(&model);
        QVERIFY(shown(view));
        QCOMPARE(badgeText(viewPart<ToolPane>(&view, "pane")), QStringLiteral("COMMA"));
        QCOMPARE(view.title(), QStringLiteral("Untitled"));
        QCOMPARE(view.subtitle(), QStringLiteral("CSV"));
        QCOMPARE(viewPart<Metric>(&view, "rowsMetric")->accessibleName(), QStringLiteral("5 of 5 rows"));
        QCOMPARE(viewPart<Metric>(&view, "columnsMetric")->accessibleName(), QStringLiteral("4 of 4 cols"));
        // Five table columns: the row-number column plus the sample's four data columns.
        QCOMPARE(tableModelOf(view)->columnCount(), 5);
        QCOMPARE(columnCells(view, 0), (QStringList{"1", "2", "3", "4", "5"}));
        QCOMPARE(columnCells(view, 1).first(), QStringLiteral("Alice"));
        QVERIFY(!viewPart<QToolButton>(&view, "resetButton")->isEnabled());
        QVERIFY(!viewPart<NoticeCard>(&view, "errorCard")->isVisible());
        // Rows are not resized to their content: the row header is fixed, and each row is 24 px
        // high.
        QVERIFY(gridOf(view)->verticalHeader()->sectionResizeMode(0) == QHeaderView::Fixed);
        QCOMPARE(gridOf(view)->verticalHeader()->defaultSectionSize(), 24);
        // Five copy actions; the last two are the selection copies and stay disabled while nothing
        // is selected. selectionReachesTheModelAndCopies shows the one at index 3 enabled once
        // rows are selected.
        const QList<QAction*> copies = viewPart<QMenu>(&view, "copyMenu")->actions();
        QCOMPARE(copies.size(), 5);
        QVERIFY(!copies[3]->isEnabled());
        QVERIFY(!copies[4]->isEnabled());
        // Score is numeric: right-aligned cells and title.
        CSVTableModel* m = tableModelOf(view);
        QCOMPARE(m->data(m->index(0, 3), Qt::TextAlignmentRole).toInt() & Qt::AlignRight, int(Qt::AlignRight));
        QCOMPARE(m->headerData(3, Qt::Horizontal, Qt::TextAlignmentRole).toInt() & Qt::AlignRight, int(Qt::AlignRight));
        // The row numbers' blank header still has a name for a screen reader.
        QCOMPARE(m->headerData(0, Qt::Horizontal, Qt::AccessibleTextRole).toString(), QStringLiteral("Row number"));
        // Column 1's width comes from its content and must land between 60 and 320 px.
        const int width = gridOf(view)->columnWidth(1);
        QVERIFY(width >= 60 && width <= 320);
        QVERIFY(view.grab().save(shotPath(QStringLiteral("csv-tool-sample.png"))));
    }

    void sortsByTwoColumnsFromTheHeader()
    {
        CSVToolViewModel model;
        CSVToolView view(&model);
        QVERIFY(shown(view));
        // The section is the data column ID plus one, so clicking section 3 produces a descriptor
        // for column 2.
        clickHeader(view, 3); // Score
        // The sort is forwarded to the model in a posted call, so right after the emit the model
        // has no sort yet.
        QCOMPARE(model.sortOrder().size(), 0); // reaches the model on a later turn
        QTRY_COMPARE(model.sortOrder(), (QList<CSVSortDescriptor>{{2, true}}));
        // A newly clicked column goes first, and the earlier key moves to second place.
        clickHeader(view, 2); // Status becomes the primary key
        QTRY_COMPARE(model.sortOrder(), (QList<CSVSortDescriptor>{{1, true}, {2, true}}));
        // The expected names follow from the sample's Status values ascending, with equal statuses
        // ordered by Score ascending.
        QTRY_COMPARE(columnCells(view, 1), (QStringList{"Dee", "Alice", "Cleo", "Bob", "Eun"}));
        clickHeader(view, 2); // again: descending
        QTRY_COMPARE(model.sortOrder(), (QList<CSVSortDescriptor>{{1, false}, {2, true}}));
        QTRY_COMPARE(columnCells(view, 1), (QStringList{"Bob", "Eun", "Cleo", "Dee", "Alice"}));
        // Clicking the row numbers changes nothing, so there is no signal to wait for; the next
        // click is what the wait hangs on, and its result shows the click on 0 was dropped.
        clickHeader(view, 0); // the row numbers do not sort
        clickHeader(view, 3); // a sortable click after it, to wait on: Score becomes primary
        // Score, the secondary key, clicked becomes primary and ascending again, and Status keeps
        // its descending direction behind it.
        QTRY_COMPARE(model.sortOrder(), (QList<CSVSortDescriptor>{{2, true}, {1, false}}));
        clickHeader(view, 2);
        QTRY_COMPARE(model.sortOrder(), (QList<CSVSortDescriptor>{{1, true}, {2, true}}));
        clickHeader(view, 2);
        QTRY_COMPARE(model.sortOrder(), (QList<CSVSortDescriptor>{{1, false}, {2, true}}));
        // Clicking a column that is already a key moves it instead of adding it, so there are
        // still only two keys.
        QCOMPARE(model.sortOrder().size(), 2);
        // The two keys' columns show their marks, the primary one darker; the others show none.
        CSVHeaderView* header = gridOf(view)->header();
        const std::optional<ShownSortMark> status = shownSortMark(header, 2), score = shownSortMark(header, 3);
        QVERIFY(status && score);
        QVERIFY(!status->ascending);
        QVERIFY(score->ascending);
        // The primary key's mark is drawn with stronger ink than the secondary key's.
        QVERIFY(status->strength > score->strength);
        for (const int unsorted : {0, 1, 4})
            QVERIFY2(!shownSortMark(header, unsorted), qPrintable(QString::number(unsorted)));
        // Row numbers count display positions and not file rows, so they read 1 to 5 after any
        // sort.
        QCOMPARE(columnCells(view, 0), (QStringList{"1", "2", "3", "4", "5"}));
        auto* reset = viewPart<QToolButton>(&view, "resetButton");
        QVERIFY(reset->isEnabled());
        QVERIFY(view.grab().save(shotPath(QStringLiteral("csv-tool-sorted.png"))));
        // Reset clears the sort, which disables the button, and both marks go away.
        reset->click();
        QTRY_VERIFY(!reset->isEnabled());
        for (const int section : {2, 3})
            QVERIFY2(!shownSortMark(header, section), qPrintable(QString::number(section)));
    }

    // The header row takes the keys: Left, Right, Home and End pick a data column, Space and
    // Return sort by it as a click does.
    void sortsFromTheKeyboard_data()
    {
        // Each row lists the keys pressed on the header after Tab, the sort order they should
        // produce, and what the header's description should add after the column title.
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<QList<CSVSortDescriptor>>("order");
        QTest::addColumn<QString>("spoken"); // after the column's title
        using L = QList<int>;
        // The keys start on the first data column, so Return alone sorts by ID 0.
        QTest::newRow("Return sorts by the first column") << L{Qt::Key_Return} << QList<CSVSortDescriptor>{{0, true}}
                                                          << QStringLiteral(", sorted ascending");
        QTest::newRow("Right, Space") << L{Qt::Key_Right, Qt::Key_Space} << QList<CSVSortDescriptor>{{1, true}}
                                      << QStringLiteral(", sorted ascending");
        QTest::newRow("twice reverses") << L{Qt::Key_Right, Qt::Key_Space, Qt::Key_Space}
                                        << QList<CSVSortDescriptor>{{1, false}} << QStringLiteral(", sorted descending");
        QTest::newRow("Left never reaches the row numbers") << L{Qt::Key_Left, Qt::Key_Left, Qt::Key_Enter}
                                                            << QList<CSVSortDescriptor>{{0, true}} << QStringLiteral(", sorted ascending");
        // End goes to the last data column, ID 3, and Right past it stays there.
        QTest::newRow("End, past the last") << L{Qt::Key_End, Qt::Key_Right, Qt::Key_Return}
                                            << QList<CSVSortDescriptor>{{3, true}} << QStringLiteral(", sorted ascending");
        // Space sorts by column 0, End then Left reaches ID 2, and the second Space makes it
        // primary with column 0 behind it, so the description names it key 1 of 2.
        QTest::newRow("a second key") << L{Qt::Key_Space, Qt::Key_End, Qt::Key_Left, Qt::Key_Space}
                                      << QList<CSVSortDescriptor>{{2, true}, {0, true}}
                                      << QStringLiteral(", sorted ascending, key 1 of 2");
        QTest::newRow("Home after End") << L{Qt::Key_End, Qt::Key_Home, Qt::Key_Space}
                                        << QList<CSVSortDescriptor>{{0, true}} << QStringLiteral(", sorted ascending");
    }
    void sortsFromTheKeyboard()
    {
        QFETCH(QList<int>, keys);
        QFETCH(QList<CSVSortDescriptor>, order);
        QFETCH(QString, spoken);
        CSVToolViewModel model;
        CSVToolView view(&model);
        QVERIFY(shown(view));
        view.activateWindow();
        // Key events go to the focus widget only while the window is active.
        QVERIFY(QTest::qWaitForWindowActive(&view));
        CSVGridView* grid = gridOf(view);
        grid->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(grid->hasFocus());
        // Tab leaves the cells for the header row.
        QTest::keyClick(grid, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(grid->header()));
        QSignalSpy sorted(&model, &CSVToolViewModel::sortOrderChanged);
        // Only Space, Return and Enter change the sort; moving the column the keys act on sends no
        // signal, so only those keys are waited for.
        for (int key : keys) {
            const int before = sorted.count();
            QTest::keyClick(grid->header(), Qt::Key(key));
            if (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter)
                QTRY_VERIFY(sorted.count() > before);
        }
        QCOMPARE(model.sortOrder(), order);
        // The column the keys act on is told, with its place in the sort order.
        QTRY_COMPARE(grid->header()->accessibleDescription(), headerText(view, int(order.first().columnID) + 1) + spoken);
    }

    // A screen reader's press on a column header sorts as a click does; the row numbers' header
    // has nothing to press. Pressing the row sorts by the column the keys are on (the first).
    void headersSortWhenPressed_data()
    {
        // Each entry is a section pressed through its accessible action in turn, and the order
        // expected after all of them.
        QTest::addColumn<QList<int>>("pressed"); // sections; -1 for the row itself
        QTest::addColumn<QList<CSVSortDescriptor>>("order");
        using L = QList<int>;
        QTest::newRow("a first press sorts ascending") << L{3} << QList<CSVSortDescriptor>{{2, true}};
        QTest::newRow("a second press turns it around") << L{3, 3} << QList<CSVSortDescriptor>{{2, false}};
        QTest::newRow("another column becomes primary") << L{3, 2} << QList<CSVSortDescriptor>{{1, true}, {2, true}};
        QTest::newRow("the row sorts by the keys' column") << L{-1} << QList<CSVSortDescriptor>{{0, true}};
    }
    void headersSortWhenPressed()
    {
        QFETCH(QList<int>, pressed);
        QFETCH(QList<CSVSortDescriptor>, order);
        CSVToolViewModel model;
        CSVToolView view(&model);
        QVERIFY(shown(view));
        // The header's accessible interface is the row of column headers; it has five children,
        // one per table column including the row numbers.
        QAccessibleInterface* row = QAccessible::queryAccessibleInterface(gridOf(view)->header());
        QTRY_COMPARE(row->childCount(), 5);
        for (int i = 0; i < row->childCount(); ++i) {
            QAccessibleInterface* section = row->child(i);
            QCOMPARE(section->role(), QAccessible::ColumnHeader);
            QCOMPARE(section->text(QAccessible::Name), headerText(view, i));
            QCOMPARE(section->parent()->object(), static_cast<QObject*>(gridOf(view)->header()));
            QCOMPARE(row->indexOfChild(section), i);
            // Every column header offers a press action except the row-number one.
            QCOMPARE(section->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()),
                     i != CSVTableModel::rowNumberColumn);
        }
        QSignalSpy sorted(&model, &CSVToolViewModel::sortOrderChanged);
        for (const int section : pressed) {
            const int before = sorted.count();
            // -1 presses the row's own action, which acts on the column the keys are on; in a
            // fresh view that is data column 0.
            QAccessibleActionInterface* action = section < 0 ? row->actionInterface() : row->child(section)->actionInterface();
            action->doAction(QAccessibleActionInterface::pressAction());
            // Each press must emit sortOrderChanged before the next one is made, so presses never
            // overlap.
            QTRY_VERIFY(sorted.count() > before);
        }
        QCOMPARE(model.sortOrder(), order);
        // The primary key's table column is its ID plus one; its accessible name gains the
        // direction and, once there are several keys, its place among them.
        const int primary = int(order.first().columnID) + 1;
        QTRY_COMPARE(row->child(primary)->text(QAccessible::Name),
                     headerText(view, primary) + (order.first().ascending ? ", sorted ascending" : ", sorted descending")
                         + (order.size() > 1 ? QStringLiteral(", key 1 of %1").arg(order.size()) : QString()));
        // Nothing for the row numbers.
        row->child(CSVTableModel::rowNumberColumn)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(model.sortOrder(), order);
    }

    // Table navigation reaches the column headers through the grid's own table: each data column's
    // header there can be pressed, sorts as a click does, and says its place in the sort order.
    // Random presses, checked against a plain model of the order and of the rows it gives.
    void headersInTheTableSortWhenPressed()
    {
        CSVToolViewModel model;
        CSVToolView view(&model);
        QVERIFY(shown(view));
        // The grid's own accessible table, which is how table navigation walks cells and their
        // column headers.
        QAccessibleInterface* table = QAccessible::queryAccessibleInterface(gridOf(view));
        QVERIFY(table && table->tableInterface());
        QAccessibleTableInterface* cells = table->tableInterface();
        // Five columns including the row numbers, and five sample rows.
        QTRY_COMPARE(cells->columnCount(), 5);
        QTRY_COMPARE(cells->rowCount(), 5);
        // Indexed by table column; index 0 is empty because the row-number column shows no title.
        const QStringList titles{"", "Name", "Status", "Score", "Updated"};
        // The header as table navigation finds it: the header cell of the column's first cell,
        // which is also one of the table's children.
        auto headerOf = [cells, table](int column) -> QAccessibleInterface* {
            QAccessibleInterface* cell = cells->cellAt(0, column);
            if (!cell || !cell->tableCellInterface())
                return nullptr;
            const QList<QAccessibleInterface*> headers = cell->tableCellInterface()->columnHeaderCells();
            if (headers.size() != 1 || table->indexOfChild(headers[0]) < 0
                || table->child(table->indexOfChild(headers[0])) != headers[0])
                return nullptr;
            return headers[0];
        };
        // Where accessibility is on (the run under a display with the accessibility bus), a
        // pressed header's new name is also told.
        static QStringList renamed;
        renamed.clear();
        QAccessible::installUpdateHandler([](QAccessibleEvent* event) {
            if (event->type() == QAccessible::NameChanged && event->accessibleInterface())
                renamed << event->accessibleInterface()->text(QAccessible::Name);
        });
        // The scope guard puts back the default handler even when a failed QVERIFY returns early.
        auto cleanup = qScopeGuard([] { QAccessible::installUpdateHandler(nullptr); });
        // Announcements are checked only when the environment switches Linux accessibility on and
        // QAccessible turns active within 5 seconds.
        const bool announcing = qEnvironmentVariableIsSet("QT_LINUX_ACCESSIBILITY_ALWAYS_ON")
            && QTest::qWaitFor([] { return QAccessible::isActive(); }, 5000);
        QAccessibleInterface* rowNumbers = headerOf(CSVTableModel::rowNumberColumn);
        QVERIFY(rowNumbers);
        QCOMPARE(rowNumbers->text(QAccessible::Name), QStringLiteral("Row number"));
        // The row-number header offers no action, either by lacking an action interface or by
        // listing no actions.
        QVERIFY(!rowNumbers->actionInterface() || rowNumbers->actionInterface()->actionNames().isEmpty());

        // The plain model: the pressed column becomes the primary key, ascending, or turns round
        // when it already is; the other keys follow in their order.
        struct Key {
            int column;
            bool ascending;
        };
        QList<Key> order;
        // A fresh seed on each run, printed in every failure message, so a failing run can be
        // repeated with the same presses.
        const quint32 seed = QRandomGenerator::global()->generate();
        QRandomGenerator random(seed);
        QString presses;
        for (int step = 0; step < 12; ++step) {
            // bounded(1, 5) excludes its upper bound, so only table columns 1 to 4 are pressed,
            // which are the data columns.
            const int column = int(random.bounded(1, 5));
            presses += QString::number(column);
            const auto context = qPrintable(QStringLiteral("seed %1, presses %2").arg(seed).arg(presses));
            QAccessibleInterface* header = headerOf(column);
            QVERIFY2(header && header->role() == QAccessible::ColumnHeader, context);
            QVERIFY2(header->actionInterface(), context);
            QCOMPARE(header->actionInterface()->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});
            header->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
            // For example, from [(2, asc)] pressing 3 gives [(3, asc), (2, asc)]; pressing 3 again
            // gives [(3, desc), (2, asc)]; pressing 2 then gives [(2, asc), (3, desc)].
            if (!order.isEmpty() && order.first().column == column) {
                order.first().ascending = !order.first().ascending;
            } else {
                order.removeIf([column](const Key& k) { return k.column == column; });
                order.prepend({column, true});
            }
            // The model's descriptors use data column IDs, one less than the table column.
            QList<CSVSortDescriptor> expected;
            for (const Key& k : order)
                expected.append({k.column - 1, k.ascending});
            QTRY_VERIFY2(model.sortOrder() == expected, context);
            // The rows, sorted by the keys in turn (numbers by value), ties in file order.
            QList<int> rows{0, 1, 2, 3, 4};
            // The sample's lines without its header line; each field is taken by splitting on
            // commas, and column - 1 turns a table column into a field index.
            const QStringList sample = CSVToolViewModel::sampleText().split(u'\n').mid(1);
            auto cell = [&sample](int row, int column) { return sample[row].split(u',')[column - 1]; };
            // stable_sort keeps rows that tie on every key in file order, which is what the grid
            // must show.
            std::stable_sort(rows.begin(), rows.end(), [&](int a, int b) {
                for (const Key& k : order) {
                    const QString x = cell(a, k.column), y = cell(b, k.column);
                    // Table column 3 compares as integers; the other columns use QString::compare,
                    // which orders by UTF-16 code units and so is case-sensitive.
                    const int c = k.column == 3 ? (x.toInt() > y.toInt()) - (x.toInt() < y.toInt()) : x.compare(y);
                    if (c != 0)
                        return k.ascending ? c < 0 : c > 0;
                }
                return false;
            });
            QStringList names;
            for (int row : rows)
                names << cell(row, 1);
            QTRY_VERIFY2(columnCells(view, 1) == names, context);
            // Every header's name: its title, and its place among the keys.
            for (int c = 1; c <= 4; ++c) {
                QString name = titles[c];
                for (qsizetype i = 0; i < order.size(); ++i) {
                    if (order[i].column != c)
                        continue;
                    name += order[i].ascending ? ", sorted ascending" : ", sorted descending";
                    if (order.size() > 1)
                        name += QStringLiteral(", key %1 of %2").arg(i + 1).arg(order.size());
                }
                QVERIFY2(headerOf(c), context);
                QCOMPARE(headerOf(c)->text(QAccessible::Name), name);
                // Where announcements are on, the pressed column's new name must also have been
                // sent in a NameChanged event.
                if (announcing && c == column)
                    QTRY_VERIFY2(renamed.contains(name), qPrintable(renamed.join(" | ")));
            }
        }
        // The row numbers' header has nothing to press.
        const QList<CSVSortDescriptor> before = model.sortOrder();
        // Only pressed when an action interface exists at all, since the row-number header may
        // have none.
        if (rowNumbers->actionInterface())
            rowNumbers->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCoreApplication::processEvents(); // a sort reaches the model in a posted call
        // A second round also runs anything that the first round posted.
        QCoreApplication::processEvents();
        QCOMPARE(model.sortOrder(), before);
    }

    // The grid's focus notices count its children as its table does: each names the cell the
    // keys are on. Random moves, where accessibility is on.
    void gridNoticesNameTheirCells()
    {
        // Focus notices come from the accessibility bridge, which is only active with this
        // variable set, so the test skips otherwise.
        if (!qEnvironmentVariableIsSet("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"))
            QSKIP("notices are made where accessibility is on");
        CSVToolViewModel model;
        CSVToolView view(&model);
        QVERIFY(shown(view));
        view.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&view));
        QVERIFY(QTest::qWaitFor([] { return QAccessible::isActive(); }, 5000));
        CSVGridView* grid = gridOf(view);
        grid->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(grid->hasFocus());
        // Static because the handler cannot capture; records the row and column of each focus
        // event on a table cell.
        static QList<std::pair<int, int>> heard; // row and column of each focused cell
        heard.clear();
        QAccessible::installUpdateHandler([](QAccessibleEvent* event) {
            QAccessibleInterface* face = event->type() == QAccessible::Focus ? event->accessibleInterface() : nullptr;
            if (face && face->tableCellInterface())
                heard.append({face->tableCellInterface()->rowIndex(), face->tableCellInterface()->columnIndex()});
        });
        auto cleanup = qScopeGuard([] { QAccessible::installUpdateHandler(nullptr); });
        const quint32 seed = QRandomGenerator::global()->generate();
        QRandomGenerator random(seed);
        const QList<Qt::Key> keys{Qt::Key_Down, Qt::Key_Up, Qt::Key_Left, Qt::Key_Right, Qt::Key_Home, Qt::Key_End};
        QString pressed;
        for (int step = 0; step < 30; ++step) {
            // A random key from the list on each of 30 steps; the keys so far go into the failure
            // message along with the seed.
            const Qt::Key key = keys[random.bounded(keys.size())];
            pressed += QKeySequence(key).toString() + u' ';
            const QModelIndex before = grid->currentIndex();
            // Cleared before each key, so only the notices this key causes are checked.
            heard.clear();
            QTest::keyClick(grid, key);
            const QModelIndex now = grid->currentIndex();
            const auto context = qPrintable(QStringLiteral("seed %1, keys %2").arg(seed).arg(pressed));
            // A key that hits an edge leaves the current cell where it was and need not send a
            // notice.
            if (now == before)
                continue;
            QVERIFY2(!heard.isEmpty(), context);
            // The last notice must name the new current cell with the same row and column numbers
            // the grid's model uses, row-number column included.
            QVERIFY2(heard.last() == std::make_pair(now.row(), now.column()), context);
        }
    }

    // Tab and Shift+Tab leave the grid; the arrows stay on its cells.
    void tabLeavesTheGrid()
    {
        CSVToolViewModel model;
        CSVToolView view(&model);
        QVERIFY(shown(view));
        view.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&view));
        CSVGridView* grid = gridOf(view);
        grid->setFocus(Qt::TabFocusReason);
        // Starts on the first data cell of the first row, and the arrows move from there.
        grid->setCurrentIndex(grid->model()->index(0, 1));
        QTest::keyClick(grid, Qt::Key_Right);
        QCOMPARE(grid->currentIndex().column(), 2);
        QTest::keyClick(grid, Qt::Key_Down);
        QCOMPARE(grid->currentIndex().row(), 1);
        // Tab takes focus out of the grid, but the current cell stays at row 1, column 2.
        QTest::keyClick(grid, Qt::Key_Tab);
        QVERIFY(!grid->hasFocus());
        QCOMPARE(grid->currentIndex(), grid->model()->index(1, 2));
        grid->setFocus(Qt::TabFocusReason);
        // Shift+Tab must leave the whole table view, header included, not just move to another of
        // its widgets.
        QTest::keyClick(grid, Qt::Key_Backtab, Qt::ShiftModifier);
        QVERIFY(QApplication::focusWidget() && !viewPart<CSVTableView>(&view, "table")->isAncestorOf(QApplication::focusWidget()));
        grid->setFocus(Qt::TabFocusReason);
        // Ctrl+Tab leaves the current cell unchanged.
        QTest::keyClick(grid, Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(grid->currentIndex(), grid->model()->index(1, 2));
    }

    void filtersFromThePopover()
    {
        CSVToolViewModel model;
        CSVToolView view(&model);
        QVERIFY(shown(view));
        // showFiltersPopover opens the popover and returns it; its fields are keyed by data column
        // ID, 0 to 3 for the sample.
        CSVFiltersPopover* popover = view.showFiltersPopover();
        QVERIFY(popover->isVisible());
        // The keys go to the first column's field.
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(filterField(popover, 0)));
        auto* clearAll = viewPart<QPushButton>(popover, "clearAllButton");
        auto* filterCount = viewPart<QLabel>(&view, "filterCount");
        QVERIFY(!clearAll->isEnabled());
        QLineEdit* status = filterField(popover, 1);
        QCOMPARE(status->placeholderText(), QString::fromUtf16(u"Contains\u2026"));
        // Every column shows the same empty symbol until it has a filter.
        const QImage idle = filterIcon(popover, 0);
        QVERIFY(!idle.isNull());
        for (const qint64 column : {1, 2, 3})
            QCOMPARE(filterIcon(popover, column), idle);
        // Each letter is a separate key event, and the model's filter map is up to date right
        // after, with no wait needed.
        QTest::keyClicks(status, QStringLiteral("pend"));
        // Filters are stored by data column ID: 1 is the sample's second column.
        QCOMPARE(model.columnFilters(), (QMap<qint64, QString>{{1, "pend"}}));
        // The filtered column's symbol is the filled one, in the highlight colour.
        QCOMPARE(filterIcon(popover, 1),
                 csvSymbolIcon(QStringLiteral("line.3.horizontal.decrease.circle.fill"), true).pixmap(16, 16).toImage());
        QVERIFY(filterIcon(popover, 1) != idle);
        QCOMPARE(filterIcon(popover, 0), idle);
        QVERIFY(clearAll->isEnabled());
        QCOMPARE(filterCount->text(), QStringLiteral("1"));
        QVERIFY(filterCount->isVisibleTo(&view));
        // The filter narrows the sample's rows on a later turn, so the metric is waited for.
        QTRY_COMPARE(viewPart<Metric>(&view, "rowsMetric")->accessibleName(), QStringLiteral("2 of 5 rows"));
        QVERIFY(popover->grab().save(shotPath(QStringLiteral("csv-tool-filters-popover.png"))));
        QVERIFY(view.grab().save(shotPath(QStringLiteral("csv-tool-filtered.png"))));
        // Deleting the text removes the entry.
        status->selectAll();
        QTest::keyClick(status, Qt::Key_Backspace);
        // Emptying a field removes its entry from the map instead of storing an empty string.
        QVERIFY(model.columnFilters().isEmpty());
        QCOMPARE(filterIcon(popover, 1), idle);
        QVERIFY(!clearAll->isEnabled());
        QVERIFY(!filterCount->isVisibleTo(&view));
        // A single blank is a filter.
        QTest::keyClicks(filterField(popover, 0), QStringLiteral(" "));
        QCOMPARE(model.activeFilterCount(), 1);
        clearAll->click();
        QVERIFY(model.columnFilters().isEmpty());
        // Clear All empties the fields as well as the model's filters.
        QCOMPARE(filterField(popover, 0)->text(), QString());
    }

    void popoverWithoutColumns()
    {
        QTemporaryDir dir;
        CSVToolViewModel model;
        CSVToolView view(&model);
        // A file holding only a newline has no columns and ends in a parse error; the view is
        // never shown for this test.
        model.open(writeFile(dir, QStringLiteral("empty.csv"), "\n"));
        QTRY_VERIFY(model.parseError().has_value());
        CSVFiltersPopover* popover = view.showFiltersPopover();
        // With no columns, the popover shows a note in place of fields, and Clear All stays
        // disabled.
        QVERIFY(viewPart<QLabel>(popover, "emptyLabel")->isVisibleTo(popover));
        QCOMPARE(viewPart<QLabel>(popover, "emptyLabel")->text(), QStringLiteral("Open a file to set filters."));
        QVERIFY(!viewPart<QPushButton>(popover, "clearAllButton")->isEnabled());
        popover->hide();
    }

    void hidingEveryColumnShowsTheEmptyState()
    {
        CSVToolViewModel model;
        CSVToolView view(&model);
        QVERIFY(shown(view));
        // Emitting aboutToShow makes the view fill the menu, without having to open it.
        emit viewPart<QMenu>(&view, "columnsMenu")->aboutToShow();
        const QList<QAction*> actions = viewPart<QMenu>(&view, "columnsMenu")->actions();
        // One action per data column, then three more: the one at index 5 is Show All and the last
        // is Hide All.
        QCOMPARE(actions.size(), 4 + 3);
        QCOMPARE(actions.last()->text(), QStringLiteral("Hide All"));
        // Index 1 is the sample's second data column.
        actions[1]->toggle(); // hide Status
        QTRY_COMPARE(viewPart<Metric>(&view, "columnsMetric")->accessibleName(), QStringLiteral("3 of 4 cols"));
        // The table model drops the hidden column: three data columns plus the row numbers.
        QCOMPARE(tableModelOf(view)->columnCount(), 4);
        actions.last()->trigger();
        // With no data column left, the grid gives way to the empty-state view.
        QTRY_VERIFY(showsEmptyState(view));
        QCOMPARE(viewPart<QLabel>(viewPart<ContentUnavailableView>(&view, "emptyState"), "title")->text(), QStringLiteral("All columns are hidden"));
        QCOMPARE(viewPart<QLabel>(viewPart<ContentUnavailableView>(&view, "emptyState"), "description")->text(), QStringLiteral("Use the Columns menu in the toolbar to show one."));
        QCOMPARE(viewPart<Metric>(&view, "columnsMetric")->accessibleName(), QStringLiteral("0 of 4 cols"));
        QVERIFY(view.grab().save(shotPath(QStringLiteral("csv-tool-all-hidden.png"))));
        // The menu is filled again before Show All is picked from it, as it was the first time.
        emit viewPart<QMenu>(&view, "columnsMenu")->aboutToShow();
        viewPart<QMenu>(&view, "columnsMenu")->actions()[5]->trigger(); // Show All
        QTRY_VERIFY(!showsEmptyState(view));
    }

    // Toggles from the open Columns menu: its items, or past a few dozen columns its list, whose
    // rows toggle on a click on the name or the box and on Space, and which stays open.
    void theColumnsMenuTogglesAnyColumn_data()
    {
        // Counts on both sides of CSVToolView::columnsAsMenuItems, and one far past it: up to that
        // count the menu has one action per column, and above it a single list.
        QTest::addColumn<int>("columns");
        QTest::newRow("as many columns as the menu has items for") << int(CSVToolView::columnsAsMenuItems);
        QTest::newRow("one more, in a list") << int(CSVToolView::columnsAsMenuItems) + 1;
        QTest::newRow("fifty thousand, in a list") << 50000;
    }
    void theColumnsMenuTogglesAnyColumn()
    {
        QFETCH(int, columns);
        QByteArray text;
        // A header row c0, c1, … and one data row of the column numbers; with 3 columns the file
        // reads "c0,c1,c2\n0,1,2\n".
        for (int r = 0; r < 2; ++r) {
            for (int c = 0; c < columns; ++c)
                text += (c ? "," : "") + (r ? QByteArray::number(c) : "c" + QByteArray::number(c));
            text += '\n';
        }
        QTemporaryDir dir;
        CSVToolViewModel model;
        CSVToolView view(&model);
        QVERIFY(showAndOpen(model, view, writeFile(dir, QStringLiteral("columns.csv"), text)));
        // Opening fifty thousand columns can take far longer than the default wait, hence the
        // 60-second timeout.
        QTRY_COMPARE_WITH_TIMEOUT(tableModelOf(view)->columnCount(), columns + 1, 60000);
        const QLocale locale;
        // The metric's text, using the default locale's digit grouping for both counts.
        const auto shownOfAll = [&](int shown) {
            return QStringLiteral("%1 of %2 cols").arg(locale.toString(shown), locale.toString(columns));
        };
        // Waits for the deferred changes asked for so far.
        const auto settled = [&model] {
            bool ran = false;
            QTimer::singleShot(0, &model, [&ran] { ran = true; });
            return QTest::qWaitFor([&ran] { return ran; });
        };
        QMenu* menu = viewPart<QMenu>(&view, "columnsMenu");
        // The menu is opened for real, because the clicks and keys below need it visible.
        menu->popup(view.mapToGlobal(QPoint(100, 40)));
        QTRY_VERIFY(menu->isVisible());
        const QList<QAction*> actions = menu->actions();
        QCOMPARE(actions.last()->text(), QStringLiteral("Hide All"));
        const int last = columns - 1;
        if (columns <= CSVToolView::columnsAsMenuItems) {
            // One action per column plus the three fixed ones; unchecking the last column hides
            // it.
            QCOMPARE(actions.size(), columns + 3);
            QCOMPARE(actions[last]->text(), "c" + QString::number(last));
            QVERIFY(actions[last]->isChecked());
            actions[last]->toggle();
            QTRY_COMPARE(viewPart<Metric>(&view, "columnsMetric")->accessibleName(), shownOfAll(columns - 1));
            QCOMPARE(model.hiddenColumns(), (QSet<qint64>{last}));
            menu->hide();
            return;
        }
        // Past the limit, the columns become one list entry, followed by the same three actions,
        // so Show All sits at index 2.
        QCOMPARE(actions.size(), 1 + 3);
        auto* list = menu->findChild<QListView*>();
        QVERIFY(list);
        QVERIFY(!list->accessibleName().isEmpty());
        QCOMPARE(list->focusPolicy(), Qt::StrongFocus);
        QCOMPARE(list->model()->rowCount(), columns);
        const QModelIndex row = list->model()->index(last, 0);
        QCOMPARE(row.data().toString(), "c" + QString::number(last));
        list->scrollTo(row);
        QCOMPARE(row.data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
        const QRect rect = list->visualRect(row);
        // scrollTo must bring the last row fully into the list's viewport, or the click would miss
        // it.
        QVERIFY(list->viewport()->rect().contains(rect.center()));

        // A click on the row's name toggles the column, just as a click on its box does.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center()); // the name
        QTRY_COMPARE(viewPart<Metric>(&view, "columnsMetric")->accessibleName(), shownOfAll(columns - 1));
        QCOMPARE(model.hiddenColumns(), (QSet<qint64>{last}));
        QCOMPARE(row.data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
        // The menu stays open after a toggle, so several columns can be changed in one visit.
        QVERIFY(menu->isVisible());

        // The check box's centre from the row's left edge: the focus frame margin, plus 1, plus
        // half the indicator width; a margin of 2 and an indicator of 13 give 9 px.
        const int box = list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1
            + list->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, list) / 2;
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(rect.left() + box, rect.center().y()));
        QVERIFY(settled());
        QTRY_COMPARE(viewPart<Metric>(&view, "columnsMetric")->accessibleName(), shownOfAll(columns));
        QCOMPARE(row.data(Qt::CheckStateRole).toInt(), int(Qt::Checked));

        // From the keyboard: the menu's first entry is the list, and Space toggles its current row.
        QTest::keyClick(menu, Qt::Key_Down);
        QTRY_VERIFY(list->hasFocus());
        QTest::keyClick(list, Qt::Key_Home);
        QCOMPARE(list->currentIndex().row(), 0);
        QTest::keyClick(list, Qt::Key_Space);
        QTRY_COMPARE(model.hiddenColumns(), (QSet<qint64>{0}));
        QCOMPARE(viewPart<Metric>(&view, "columnsMetric")->accessibleName(), shownOfAll(columns - 1));
        // The list shows the change as well: the first row is checked again.
        actions[2]->trigger(); // Show All
        QTRY_COMPARE(list->model()->index(0, 0).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
        QVERIFY(model.hiddenColumns().isEmpty());
        QVERIFY(menu->grab().save(shotPath(QStringLiteral("csv-tool-columns-list.png"))));
        menu->hide();
    }

    void anEmptyFileShowsTheErrorCard()
    {
        QTemporaryDir dir;
        CSVToolViewModel model;
        CSVToolView view(&model);
        // A smaller window than the default 1000 x 600.
        QVERIFY(shown(view, {900, 500}));
        // Two blank lines parse to no rows, which the model reports as an error.
        const QUrl url = writeFile(dir, QStringLiteral("blank.csv"), "\n\n");
        model.open(url);
        QTRY_COMPARE(badgeText(viewPart<ToolPane>(&view, "pane")), QStringLiteral("ERROR"));
        QVERIFY(viewPart<NoticeCard>(&view, "errorCard")->isVisible());
        QCOMPARE(viewPart<NoticeCard>(&view, "errorCard")->headline()->text(), QStringLiteral("No rows found."));
        // With no columns, the empty state replaces the grid behind the error card.
        QVERIFY(showsEmptyState(view));
        QCOMPARE(viewPart<Metric>(&view, "rowsMetric")->accessibleName(), QStringLiteral("0 of 0 rows"));
        QCOMPARE(viewPart<Metric>(&view, "columnsMetric")->accessibleName(), QStringLiteral("0 of 0 cols"));
        QCOMPARE(view.title(), QStringLiteral("blank.csv"));
        emit viewPart<QMenu>(&view, "columnsMenu")->aboutToShow();
        // The columns menu's last action, Hide All, has nothing to hide and is disabled.
        QVERIFY(!viewPart<QMenu>(&view, "columnsMenu")->actions().last()->isEnabled());
        QVERIFY(view.grab().save(shotPath(QStringLiteral("csv-tool-no-rows.png"))));
    }

    void delimiterAndHeaderReparse()
    {
        CSVToolViewModel model;
        CSVToolView view(&model);
        // The picker's choices are keyed by the enum's value as a string; choosing semicolon
        // reparses the comma sample as a single column.
        emit viewPart<ToolbarSegmentedPicker>(&view, "delimiterPicker")->activated(QString::number(int(CSVToolViewModel::DelimiterChoice::semicolon)));
        QTRY_COMPARE(badgeText(viewPart<ToolPane>(&view, "pane")), QStringLiteral("SEMICOLON"));
        QCOMPARE(model.columnCount(), std::optional<qsizetype>(1));
        // Turning the header off makes the sample's header line a data row: five rows become six.
        viewPart<QToolButton>(&view, "headerToggle")->click();
        QTRY_COMPARE(model.rowCount(), std::optional<qsizetype>(6));
        QVERIFY(!model.treatFirstRowAsHeader());
    }

    void selectionReachesTheModelAndCopies()
    {
        CSVToolViewModel model;
        CSVToolView view(&model);
        QVERIFY(shown(view));
        CSVGridView* grid = gridOf(view);
        // Selects rows 1 and 2 across every table column, row numbers included; the model holds
        // their row IDs.
        grid->selectionModel()->select(QItemSelection(grid->model()->index(1, 0), grid->model()->index(2, 4)),
                                       QItemSelectionModel::ClearAndSelect);
        QTRY_COMPARE(model.selection(), (QSet<qint64>{1, 2}));
        QVERIFY(viewPart<QMenu>(&view, "copyMenu")->actions()[3]->isEnabled());
        grid->setFocus();
        // Ctrl+C on the grid copies the header and the selected rows, tab-separated, without the
        // row-number column and with no newline at the end.
        QTest::keyClick(grid, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(),
                 QStringLiteral("Name\tStatus\tScore\tUpdated\nBob\tpending\t78\t2024-02-29\nCleo\tinactive\t85\t2024-01-08"));
        // New rows keep the selected ones selected.
        model.setSearchQuery(QStringLiteral("e"));
        model.setSearchQuery(QStringLiteral("o"));
        QTRY_COMPARE(tableModelOf(view)->rowCount(), 2); // Bob, Cleo
        QCOMPARE(grid->selectionModel()->selectedRows().size(), 2);
        model.setSearchQuery(QString());
        QTRY_COMPARE(tableModelOf(view)->rowCount(), 5);
        // The model's selection pushed into the grid is not echoed back.
        model.setSelection({4});
        QCOMPARE(grid->selectionModel()->selectedRows().size(), 1);
        QCOMPARE(grid->selectionModel()->selectedRows().first().row(), 4);
        // An echo would arrive on a later turn of the loop, before this deferred action.
        model.setColumn(0, true);
        bool deferredRan = false;
        QTimer::singleShot(0, &model, [&deferredRan] { deferredRan = true; });
        QTRY_VERIFY(deferredRan);
        QCOMPARE(model.selection(), (QSet<qint64>{4}));
    }

    void cellsAndNamesArePlainText()
    {
        QTemporaryDir dir;
        CSVToolViewModel model;
        CSVToolView view(&model);
        // Markup-like text in a header and in cells; the table must show it as text and never
        // render it.
        model.open(writeFile(dir, QStringLiteral("html.csv"), "<b>name</b>,x\n<img src=x>,<i>y</i>\n"));
        QTRY_COMPARE(model.rowCount(), std::optional<qsizetype>(1));
        CSVTableModel* m = tableModelOf(view);
        QTRY_COMPARE(m->rowCount(), 1);
        QCOMPARE(cellText(view, 0, 1), QStringLiteral("<img src=x>"));
        QCOMPARE(headerText(view, 1), QStringLiteral("<b>name</b>"));
        CSVFiltersPopover* popover = view.showFiltersPopover();
        // Every label in the popover, including the column titles, uses plain text format.
        for (QLabel* label : popover->findChildren<QLabel*>())
            QCOMPARE(label->textFormat(), Qt::PlainText);
        popover->hide();
        QCOMPARE(view.title(), QStringLiteral("html.csv"));
    }

    void dropsOpenTheFirstFile()
    {
        QTemporaryDir dir;
        CSVToolViewModel model;
        CSVToolView view(&model);
        // Two files dropped together: a TSV first, then a CSV.
        const QUrl first = writeFile(dir, QStringLiteral("a.tsv"), "p\tq\n1\t2\n");
        const QUrl second = writeFile(dir, QStringLiteral("b.csv"), "x\n");
        // The events do not take the mime data, so it is made on the heap and deleted at the end.
        auto* data = new QMimeData;
        data->setUrls({first, second});
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&view, &enter);
        // A drag entering the view shows the ring around it, and the drop hides it.
        QVERIFY(!viewPart<QWidget>(&view, "dropRing")->isHidden());
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&view, &drop);
        QVERIFY(viewPart<QWidget>(&view, "dropRing")->isHidden());
        // Only the first URL is opened; its tabs give the TAB badge.
        QTRY_COMPARE(model.fileUrl(), first);
        QCOMPARE(badgeText(viewPart<ToolPane>(&view, "pane")), QStringLiteral("TAB"));
        delete data;
    }

    void columnWidthsAndOrderSurviveNewRows()
    {
        CSVToolViewModel model;
        CSVToolView view(&model);
        QVERIFY(shown(view));
        CSVGridView* grid = gridOf(view);
        grid->horizontalHeader()->resizeSection(2, 217);
        // Moves the first data column to visual position 3; a search that changes the rows must
        // keep both this order and the width just set.
        grid->horizontalHeader()->moveSection(1, 3);
        model.setSearchQuery(QStringLiteral("ic"));
        QTRY_COMPARE(tableModelOf(view)->rowCount(), 1);
        QCOMPARE(grid->horizontalHeader()->sectionSize(2), 217);
        QCOMPARE(grid->horizontalHeader()->visualIndex(1), 3);
        grid->horizontalHeader()->resizeSection(2, 20);
        // A width under the data column's minimum is raised to it: 20 becomes 60.
        QTRY_COMPARE(grid->horizontalHeader()->sectionSize(2), 60);
        grid->horizontalHeader()->resizeSection(0, 200);
        // The row-number column's width is held: asking for 200 leaves it at 88.
        QTRY_COMPARE(grid->horizontalHeader()->sectionSize(0), 88);
        grid->horizontalHeader()->resizeSection(2, 217);
        // Hiding a column builds the columns again with fresh widths.
        model.setHiddenColumns({3});
        QTRY_COMPARE(tableModelOf(view)->columnCount(), 4);
        QVERIFY(grid->horizontalHeader()->sectionSize(2) != 217);
    }

    void searchFieldBindsTheQuery()
    {
        CSVToolViewModel model;
        CSVToolView view(&model);
        // The toolbar's search field writes the model's query on every key, with no wait needed.
        QTest::keyClicks(viewPart<ToolbarSearchField>(viewPart<ToolbarSearchItem>(&view, "searchItem"), "field"), QStringLiteral("ee"));
        QCOMPARE(model.searchQuery(), QStringLiteral("ee"));
        QTRY_COMPARE(viewPart<Metric>(&view, "rowsMetric")->accessibleName(), QStringLiteral("1 of 5 rows"));
        QVERIFY(viewPart<QToolButton>(&view, "resetButton")->isEnabled());
        // Resetting the model's refinements empties the field on a later turn.
        model.resetRefinements();
        QTRY_COMPARE(viewPart<ToolbarSearchItem>(&view, "searchItem")->text(), QString());
    }

    void tenThousandColumns()
    {
        QTemporaryDir dir;
        QByteArray text;
        // Sixty lines of ten thousand numbers each; the first line is the header, so there are 59
        // data rows.
        for (int r = 0; r < 60; ++r) {
            for (int c = 0; c < 10000; ++c)
                text += (c ? "," : "") + QByteArray::number(r * c);
            text += '\n';
        }
        CSVToolViewModel model;
        CSVToolView view(&model);
        QVERIFY(showAndOpen(model, view, writeFile(dir, QStringLiteral("wide.csv"), text)));
        QTRY_COMPARE(tableModelOf(view)->columnCount(), 10001);
        // The metric's text here assumes comma grouping in the default locale.
        QCOMPARE(viewPart<Metric>(&view, "columnsMetric")->accessibleName(), QStringLiteral("10,000 of 10,000 cols"));
        CSVFiltersPopover* popover = view.showFiltersPopover();
        // The rows are made a batch at a time as the list scrolls, not all at once.
        const auto field = [popover](qint64 columnID) {
            return popover->findChild<QLineEdit*>(QStringLiteral("filterField%1").arg(columnID));
        };
        QVERIFY(field(0));
        // Column 150 is not built when the popover first shows.
        QVERIFY(!field(150));
        QScrollArea* list = popover->findChild<QScrollArea*>();
        QVERIFY(list);
        QScrollBar* bar = list->verticalScrollBar();
        // The comma expression scrolls to the bottom on every retry, because each new batch of
        // fields makes the scroll range longer, until field 150 exists.
        QTRY_VERIFY((bar->setValue(bar->maximum()), field(150) != nullptr));
        // Even then the last column's field is not built: only the batches reached so far are.
        QVERIFY(!field(9999));
        popover->hide();
    }

    void aHundredThousandColumnsAreMeasuredAsTheyComeIntoView()
    {
        QTemporaryDir dir;
        // The header cells are c0, c1, …; data cells are runs of 'w' 1 to 40 long that vary by
        // column and row, so most columns get a width of their own.
        const int columns = 100000;
        QByteArray text;
        for (int r = 0; r < 4; ++r) {
            for (int c = 0; c < columns; ++c) {
                if (c)
                    text += ',';
                text += r == 0 ? "c" + QByteArray::number(c) : QByteArray(1 + (c * 7 + r) % 40, 'w');
            }
            text += '\n';
        }
        CSVToolViewModel model;
        CSVToolView view(&model);
        QVERIFY(showAndOpen(model, view, writeFile(dir, QStringLiteral("wide.csv"), text)));
        QTRY_COMPARE_WITH_TIMEOUT(tableModelOf(view)->columnCount(), columns + 1, 60000);
        auto* table = viewPart<CSVTableView>(&view, "table");
        CSVGridView* grid = gridOf(view);
        QHeaderView* header = grid->header();
        // A column has been measured once it has the width worked out for it.
        const auto measured = [&](int logical) { return header->sectionSize(logical) == table->columnWidth(logical); };
        // One not measured yet has the default width, which is not its own.
        const auto unmeasured = [&](int logical) {
            return header->sectionSize(logical) == CSVTableView::defaultColumnWidth
                && table->columnWidth(logical) != CSVTableView::defaultColumnWidth;
        };
        auto checkColumnsInView = [&] {
            // Starts from the first column in view, but never from the row-number column at visual
            // index 0.
            const int first = std::max(1, header->visualIndexAt(0));
            int last = header->visualIndexAt(grid->viewport()->width() - 1);
            // visualIndexAt gives -1 past the last section, so the last column is used then.
            if (last < 0)
                last = header->count() - 1;
            QVERIFY(last > first);
            for (int visual = first; visual <= last; ++visual) {
                const int logical = header->logicalIndex(visual);
                QVERIFY2(measured(logical), qPrintable(QString::number(logical)));
            }
        };
        checkColumnsInView();
        // Logical index columns is the last data column, since the row numbers take index 0.
        QVERIFY(unmeasured(columns / 2));
        QVERIFY(unmeasured(columns));
        grid->horizontalScrollBar()->setValue(grid->horizontalScrollBar()->maximum() / 2);
        checkColumnsInView();
        // Measured columns change the width to scroll, which the scroll bar learns a moment later.
        QScrollBar* bar = grid->horizontalScrollBar();
        // The comma expression scrolls to the end again on each retry, since the scroll range
        // keeps growing as columns get measured.
        QTRY_VERIFY_WITH_TIMEOUT((bar->setValue(bar->maximum()), measured(columns)), 30000);
        checkColumnsInView();
        // A column dragged into view is measured too.
        QVERIFY(unmeasured(columns / 3));
        // Drags column columns / 3 to the visual place at x 10, inside the view; it must be
        // measured without waiting.
        header->moveSection(header->visualIndex(columns / 3), header->visualIndexAt(10));
        QVERIFY(measured(columns / 3));
        checkColumnsInView();
        QVERIFY(view.grab().save(shotPath(QStringLiteral("csv-tool-wide.png"))));
    }

    // A copy that memory does not hold says so in the strip under the table, not as the
    // document's error, and the next copy takes the sentence away.
    void aFailedCopySaysSoUnderTheTable()
    {
        QUORRIX_RUN_CAPPED();
        QTemporaryDir dir;
        // wideCopyTable comes from the capped-address-space support, along with the cap below.
        const QByteArray text = wideCopyTable();
        CSVToolViewModel model;
        CSVToolView view(&model);
        QVERIFY(showAndOpen(model, view, writeFile(dir, QStringLiteral("wide.csv"), text)));
        QTRY_COMPARE_WITH_TIMEOUT(tableModelOf(view)->rowCount(), 5000, 30000);
        CappedAddressSpace::startEveryPoolThread();
        // The cap asked for is 32 << 20, that is 33,554,432.
        QVERIFY(CappedAddressSpace::cap(qint64(32) << 20));
        auto* strip = viewPart<CSVCopyProgress>(&view, "copyProgress");
        // The copy runs in the background; its failure is waited for through isCopying.
        model.copyVisible(false);
        QTRY_VERIFY_WITH_TIMEOUT(!model.isCopying(), 30000);
        QVERIFY(strip->isVisibleTo(&view));
        QCOMPARE(viewPart<QLabel>(strip, "label")->text(),
                 QStringLiteral("The rows were not copied: there was not enough memory."));
        // After a failure the strip keeps its sentence, but it has nothing left to cancel.
        QVERIFY(!viewPart<QPushButton>(strip, "cancelButton")->isVisibleTo(&view));
        // The failure stays off the document's error card and badge.
        QVERIFY(!viewPart<NoticeCard>(&view, "errorCard")->isVisibleTo(&view));
        QCOMPARE(badgeText(viewPart<ToolPane>(&view, "pane")), QStringLiteral("COMMA"));
        model.setSelection({0});
        model.copySelection(false);
        // Starting the next copy takes the strip away at once, before that copy finishes.
        QVERIFY(!strip->isVisibleTo(&view));
        QTRY_VERIFY_WITH_TIMEOUT(!model.isCopying(), 30000);
        QVERIFY(!strip->isVisibleTo(&view));
        QCOMPARE(badgeText(viewPart<ToolPane>(&view, "pane")), QStringLiteral("COMMA"));
    }

    void largeCopiesShowProgressAndCanBeCancelled()
    {
        QTemporaryDir dir;
        QByteArray text = "a,b,c\n";
        // Three hundred thousand rows whose third field is quoted and holds a pipe; the quotes
        // must not appear in what is copied.
        for (int r = 0; r < 300000; ++r)
            text += QByteArray::number(r) + ",bee,\"c|d\"\n";
        CSVToolViewModel model;
        CSVToolView view(&model);
        QVERIFY(showAndOpen(model, view, writeFile(dir, QStringLiteral("long.csv"), text)));
        QTRY_COMPARE_WITH_TIMEOUT(tableModelOf(view)->rowCount(), 300000, 60000);
        // The view's strip shows only once a copy has run for a second, longer than these take:
        // one that shows at once stands in for it, under the table where the view puts its own.
        auto* progress = viewPart<CSVCopyProgress>(&view, "copyProgress");
        QVERIFY(!progress->isVisibleTo(&view));
        // A third argument of 0 makes this strip show as soon as a copy starts, and it joins the
        // layout the view's own strip is in.
        auto* atOnce = new CSVCopyProgress(&model, progress->parentWidget(), 0);
        progress->parentWidget()->layout()->addWidget(atOnce);
        QVERIFY(!atOnce->isVisibleTo(&view));
        CSVGridView* grid = gridOf(view);
        // The program's Edit menu holds both keys as window shortcuts; on the grid they are its own.
        int menuShortcuts = 0;
        // Window shortcuts for Copy and Select All are added to the view; the grid must take both
        // keys itself, so menuShortcuts stays 0.
        for (const QKeySequence::StandardKey key : {QKeySequence::Copy, QKeySequence::SelectAll}) {
            auto* action = new QAction(&view);
            action->setShortcut(key);
            connect(action, &QAction::triggered, &view, [&menuShortcuts] { ++menuShortcuts; });
            view.addAction(action);
        }
        grid->setFocus();
        QTest::keyClick(grid, Qt::Key_A, Qt::ControlModifier);
        // Select All covers all 300,000 rows in the grid at once.
        QCOMPARE(grid->selectionModel()->selectedRows().size(), 300000);
        // Set beforehand so a copy that writes nothing can be told from one that does.
        QApplication::clipboard()->setText(QStringLiteral("before"));
        QTest::keyClick(grid, Qt::Key_C, Qt::ControlModifier);
        // A copy this large runs in the background, so right after the key it is still running and
        // the strip shows.
        QVERIFY(model.isCopying());
        QVERIFY(atOnce->isVisibleTo(&view));
        // The label counts rows with the default locale's grouping and ends in an ellipsis.
        QVERIFY(viewPart<QLabel>(atOnce, "label")->text().endsWith(QStringLiteral(" of 300,000 rows\u2026")));
        QVERIFY(view.grab().save(shotPath(QStringLiteral("csv-tool-copying.png"))));
        viewPart<QPushButton>(atOnce, "cancelButton")->click();
        // Cancelling stops the copy at once, and both strips hide.
        QVERIFY(!model.isCopying());
        QVERIFY(!atOnce->isVisibleTo(&view));
        QVERIFY(!progress->isVisibleTo(&view));
        // Once the pool has no busy threads and pending events have run, any late result would
        // have landed; the clipboard must still hold "before".
        QTRY_COMPARE_WITH_TIMEOUT(WorkPool::instance()->activeThreadCount(), 0, 60000);
        QCoreApplication::processEvents();
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("before"));
        // The whole selection reaches the view model, from the background.
        QTRY_COMPARE_WITH_TIMEOUT(model.selection().size(), 300000, 60000);
        // Run to the end: the strip goes and the text lands.
        QTest::keyClick(grid, Qt::Key_C, Qt::ControlModifier);
        QVERIFY(atOnce->isVisibleTo(&view));
        QTRY_VERIFY_WITH_TIMEOUT(!model.isCopying(), 60000);
        QVERIFY(!atOnce->isVisibleTo(&view));
        QVERIFY(!progress->isVisibleTo(&view));
        QCOMPARE(model.copyRowsDone(), 300000);
        const QString copied = QApplication::clipboard()->text();
        // The copy starts with the header, then rows with the quotes removed and fields joined by
        // tabs.
        QVERIFY(copied.startsWith(QStringLiteral("a\tb\tc\n0\tbee\tc|d\n1\tbee")));
        QVERIFY(copied.endsWith(QStringLiteral("\n299999\tbee\tc|d")));
        // A header plus 300,000 rows, with no newline after the last, contain exactly 300,000
        // newlines.
        QCOMPARE(copied.count(u'\n'), 300000);
        // A short copy shows nothing.
        grid->selectionModel()->select(QItemSelection(grid->model()->index(0, 0), grid->model()->index(1, 3)),
                                       QItemSelectionModel::ClearAndSelect);
        QTest::keyClick(grid, Qt::Key_C, Qt::ControlModifier);
        QVERIFY(!model.isCopying());
        QVERIFY(!progress->isVisibleTo(&view));
        QVERIFY(!atOnce->isVisibleTo(&view));
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("a\tb\tc\n0\tbee\tc|d\n1\tbee\tc|d"));
        QCOMPARE(menuShortcuts, 0);
    }

    void selectionsMadeWhileRowsArriveCoverTheLaterRows_data()
    {
        QTest::addColumn<bool>("inGrid");
        QTest::newRow("select-all in the grid") << true;
        QTest::newRow("the view model's selection") << false;
    }

    void selectionsMadeWhileRowsArriveCoverTheLaterRows()
    {
        QFETCH(bool, inGrid);
        // Two batches of rowsPerTurn and ten more, so the rows reach the grid over several model
        // resets.
        const int rows = CSVTableModel::rowsPerTurn * 2 + 10;
        QTemporaryDir dir;
        QByteArray text = "n\n";
        for (int r = 0; r < rows; ++r)
            text += QByteArray::number(r) + '\n';
        CSVToolViewModel model;
        CSVToolView view(&model);
        CSVTableModel* table = tableModelOf(view);
        CSVGridView* grid = gridOf(view);
        int earlySelections = 0;
        // Selected on the turn after the first rows reach the grid, before the last ones do.
        connect(table, &QAbstractItemModel::modelReset, &view, [&] {
            QTimer::singleShot(0, &view, [&] {
                if (table->rowCount() == 0 || table->rowCount() == rows)
                    return;
                ++earlySelections;
                if (inGrid) {
                    // Either the grid's Select All or the model's setSelection with every row ID
                    // shown so far.
                    grid->selectAll();
                } else {
                    QSet<qint64> all;
                    for (const qint32 id : table->rows())
                        all.insert(id);
                    model.setSelection(all);
                }
            });
        });
        // The grid's selected row count, summed over its selection ranges.
        const auto gridRows = [grid] {
            qsizetype count = 0;
            for (const QItemSelectionRange& range : grid->selectionModel()->selection())
                count += range.height();
            return count;
        };
        QVERIFY(showAndOpen(model, view, writeFile(dir, QStringLiteral("rows.csv"), text)));
        QTRY_COMPARE_WITH_TIMEOUT(table->rowCount(), rows, 60000);
        // Exactly one partial load is selected; the rest of the test checks that the later rows
        // join that selection.
        QCOMPARE(earlySelections, 1);
        // Rows that arrive later are selected too, both in the grid and in the model.
        QTRY_COMPARE_WITH_TIMEOUT(gridRows(), rows, 60000);
        QTRY_COMPARE_WITH_TIMEOUT(model.selection().size(), rows, 60000);
    }

    // Every kind of copy, asked for the moment a header click's sort reaches the view model (or
    // the moment the sorted rows reach the grid), copies the rows in the new order.
    void copiesRightAfterASortTakeTheNewOrder_data()
    {
        // Which copy to ask for: Ctrl+C, or a copy menu action matched by its text; whether only
        // the selected rows are expected; and whether to ask when the sorted rows reach the grid
        // instead of when the sort reaches the model.
        QTest::addColumn<QString>("copy");
        QTest::addColumn<bool>("selectedOnly");
        QTest::addColumn<bool>("whenTheRowsLand");
        QTest::newRow("Copy key") << "key" << true << false;
        QTest::newRow("Copy key, the sorted rows just shown") << "key" << true << true;
        QTest::newRow("Copy Visible as JSON") << "Copy Visible as JSON" << false << false;
        QTest::newRow("Copy Visible as Markdown") << "Copy Visible as Markdown" << false << false;
        QTest::newRow("Copy Selection as JSON") << "Copy Selection as JSON" << true << false;
        QTest::newRow("Copy Selection as Markdown") << "Copy Selection as Markdown" << true << true;
    }
    void copiesRightAfterASortTakeTheNewOrder()
    {
        QFETCH(QString, copy);
        QFETCH(bool, selectedOnly);
        QFETCH(bool, whenTheRowsLand);
        // More selected rows than the grid hands over at once; keys a permutation of the rows.
        const int rows = 240000;
        // More rows than CSVTableView::immediateSelectionRows, so the grid cannot hand the whole
        // selection over at once.
        const int selected = int(CSVTableView::immediateSelectionRows) + 60000;
        // Multiplying by 7919 modulo 240000 spreads the keys: row 1 gets 7919, and row 31 gets
        // 245489 - 240000 = 5489.
        const auto key = [rows](int r) { return int((qint64(r) * 7919) % rows); };
        QByteArray text = "n,k\n";
        for (int r = 0; r < rows; ++r)
            text += QByteArray::number(r) + ',' + QByteArray::number(key(r)) + '\n';
        QTemporaryDir dir;
        CSVToolViewModel model;
        CSVToolView view(&model);
        QVERIFY(showAndOpen(model, view, writeFile(dir, QStringLiteral("keys.csv"), text)));
        CSVTableModel* table = tableModelOf(view);
        CSVGridView* grid = gridOf(view);
        auto* tableView = viewPart<CSVTableView>(&view, "table");
        QTRY_COMPARE_WITH_TIMEOUT(table->rowCount(), rows, 60000);
        // Selects the first selected rows across the row numbers, n and k; their row IDs are 0 to
        // selected - 1.
        grid->selectionModel()->select(QItemSelection(table->index(0, 0), table->index(selected - 1, 2)),
                                       QItemSelectionModel::ClearAndSelect);
        QTRY_COMPARE_WITH_TIMEOUT(model.selection().size(), selected, 60000);

        std::vector<int> expected;
        // byKey[k] is the row whose key is k, so reading byKey in order gives the rows sorted by k
        // ascending, which is what one click on k produces.
        std::vector<int> byKey(static_cast<size_t>(rows));
        for (int r = 0; r < rows; ++r)
            byKey[size_t(key(r))] = r;
        for (const int r : byKey) {
            // For a selection copy, only rows whose ID is below selected are kept, still in key
            // order.
            if (!selectedOnly || r < selected)
                expected.push_back(r);
        }

        const auto ask = [&] {
            if (copy == "key") {
                QTest::keyClick(grid, Qt::Key_C, Qt::ControlModifier);
                return;
            }
            for (QAction* action : viewPart<QMenu>(&view, "copyMenu")->actions()) {
                if (action->text() == copy)
                    action->trigger();
            }
        };
        bool findingWhenShown = false;
        bool gridEmptyWhenShown = false;
        QMetaObject::Connection asking;
        if (whenTheRowsLand) {
            // Fires on the first reset after the click, which is when the sorted rows land; it
            // notes whether the selection's new positions are still being found and whether the
            // grid's selection is empty, then copies.
            asking = connect(table, &QAbstractItemModel::modelReset, &view, [&] {
                // The new positions of the selected rows are found off the GUI thread.
                findingWhenShown = tableView->isFindingSelection();
                gridEmptyWhenShown = !grid->selectionModel()->hasSelection();
                ask();
            }, Qt::SingleShotConnection);
        } else {
            // Otherwise the copy is asked for the moment the view model emits its new sort order,
            // once.
            asking = connect(&model, &CSVToolViewModel::sortOrderChanged, &view, ask, Qt::SingleShotConnection);
        }
        grid->setFocus();
        QApplication::clipboard()->setText(QStringLiteral("before"));
        // Section 2 is data column k, ID 1.
        clickHeader(view, 2);
        // Done once the clipboard has changed and no copy is still running.
        QTRY_VERIFY_WITH_TIMEOUT(QApplication::clipboard()->text() != QStringLiteral("before") && !model.isCopying(), 60000);
        if (whenTheRowsLand) {
            QVERIFY(findingWhenShown);
            QVERIFY(gridEmptyWhenShown);
        }

        // The rows' first cells, in the order copied.
        const QRegularExpression firstCell(copy == "key"              ? "^(\\d+)\t"
                                           : copy.endsWith(u"JSON") ? "\"n\" : (\\d+)"
                                                                      : "^\\| (\\d+) \\|",
                                           QRegularExpression::MultilineOption);
        std::vector<int> order;
        for (const QRegularExpressionMatch& match : firstCell.globalMatch(QApplication::clipboard()->text()))
            order.push_back(match.captured(1).toInt());
        QCOMPARE(order.size(), expected.size());
        // Each copy, made right after the sort, must list the rows in the new key order.
        QVERIFY(order == expected);

        // The grid shows the same rows selected, at their new positions.
        QTRY_COMPARE_WITH_TIMEOUT(table->rowCount(), rows, 60000);
        // After the copy the grid must still end up with exactly the same rows selected, now at
        // their sorted positions.
        QTRY_VERIFY_WITH_TIMEOUT(!tableView->isFindingSelection(), 60000);
        qsizetype shownSelected = 0;
        bool onlySelectedRows = true;
        for (const QItemSelectionRange& range : grid->selectionModel()->selection()) {
            shownSelected += range.height();
            for (int r = range.top(); r <= range.bottom(); ++r)
                onlySelectedRows = onlySelectedRows && table->rowID(r) < selected;
        }
        QCOMPARE(shownSelected, selected);
        QVERIFY(onlySelectedRows);
    }

    void newRowsRepaintTheGridOnlyWhereTheyShow_data()
    {
        // Rows already in the grid, whether it is scrolled to its last row, how many rows are
        // added, and whether the viewport must be repainted.
        QTest::addColumn<int>("rowsBefore");
        QTest::addColumn<bool>("scrolledToEnd");
        QTest::addColumn<int>("added");
        QTest::addColumn<bool>("repainted");
        QTest::newRow("into an empty grid") << 0 << false << 3 << true;
        QTest::newRow("under rows that leave room") << 4 << false << 3 << true;
        QTest::newRow("below a full grid at its top") << 2000 << false << 20000 << false;
        QTest::newRow("below a full grid scrolled to its last row") << 2000 << true << 20000 << true;
    }

    // Batches of rows that land below what the grid shows only lengthen its scroll range: a
    // repaint there would have the row header work out every row's position again.
    void newRowsRepaintTheGridOnlyWhereTheyShow()
    {
        QFETCH(int, rowsBefore);
        QFETCH(bool, scrolledToEnd);
        QFETCH(int, added);
        QFETCH(bool, repainted);
        // As the table's model announces rows: inserted, their data changing no more after it
        // (a change of data would repaint the grid on its own).
        const auto addRows = [](QStandardItemModel& model, int count) { model.insertRows(model.rowCount(), count); };
        // A plain one-column model lets the grid be checked on its own, with rows added at once
        // and never changed.
        QStandardItemModel model(0, 1);
        addRows(model, rowsBefore);
        CSVGridView grid;
        grid.setModel(&model);
        grid.resize(400, 300);
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        if (scrolledToEnd) {
            grid.scrollToBottom();
            // Waits until the last existing row is the one at the viewport's bottom pixel.
            QTRY_COMPARE_WITH_TIMEOUT(grid.rowAt(grid.viewport()->height() - 1), rowsBefore - 1, 10000);
        }
        PaintCounter viewport(grid.viewport());
        PaintCounter header(grid.header()->viewport());
        // Every widget waiting for a repaint is painted in the same pass as the header.
        const auto settle = [&] {
            const int before = header.paints;
            grid.header()->viewport()->update();
            QTRY_VERIFY_WITH_TIMEOUT(header.paints > before, 10000);
        };
        // Lets every repaint still pending from showing and scrolling run before counting starts.
        settle();
        // Only paints after the new rows count.
        viewport.paints = 0;

        addRows(model, added);
        // A table told of rows may lay them out on a timer of 0 ms, whose turn can come after the
        // pass that paints the header; a timer started after it fires after it.
        bool turned = false;
        QTimer::singleShot(0, &grid, [&turned] { turned = true; });
        QTRY_VERIFY_WITH_TIMEOUT(turned, 10000);
        // The rows' full height, the row count times the row height: for 2000 + 20000 rows, 22000
        // times that height.
        const int total = (rowsBefore + added) * grid.verticalHeader()->defaultSectionSize();
        // The scroll range is the height that does not fit, and 0 when every row fits.
        QTRY_COMPARE_WITH_TIMEOUT(grid.verticalScrollBar()->maximum(), std::max(0, total - grid.viewport()->height()), 10000);
        settle();
        // The viewport is repainted only when the new rows fall where the grid shows them.
        QCOMPARE(viewport.paints > 0, repainted);

        // Scrolling to the bottom must reach the last new row, so the rows were laid out even when
        // not repainted.
        grid.scrollToBottom();
        // The bottom pixel of the rows when they do not fill the viewport, else of the viewport,
        // must fall in the last row.
        QTRY_COMPARE_WITH_TIMEOUT(grid.rowAt(std::min(total, grid.viewport()->height()) - 1), rowsBefore + added - 1, 10000);
    }

    void aByteOrderMarkInACellIsShown()
    {
        QTemporaryDir dir;
        CSVToolViewModel model;
        CSVToolView view(&model);
        // The three bytes sit inside a header field and at the start of a data line, never at the
        // start of the file, so they must stay in the text as U+FEFF.
        model.open(writeFile(dir, QStringLiteral("bom.csv"), "k,\xEF\xBB\xBFv\n\xEF\xBB\xBFx,y\n"));
        QTRY_COMPARE(tableModelOf(view)->rowCount(), 1);
        QCOMPARE(cellText(view, 0, 1), QString(QChar(0xFEFF)) + u'x');
        QCOMPARE(headerText(view, 2), QString(QChar(0xFEFF)) + u'v');
    }

    void sortOrderAfterClicks_data()
    {
        using D = QList<CSVSortDescriptor>;
        // The order before a click, the data column ID clicked, and the order expected after it.
        QTest::addColumn<D>("before");
        QTest::addColumn<int>("clicked");
        QTest::addColumn<D>("after");
        QTest::newRow("a first click sorts ascending") << D{} << 3 << D{{3, true}};
        QTest::newRow("a second click turns the key around") << D{{3, true}} << 3 << D{{3, false}};
        // A secondary key clicked moves to the front and becomes ascending, even though it was
        // ascending already; the former primary key keeps its direction.
        QTest::newRow("a secondary key clicked becomes primary, ascending")
            << D{{1, false}, {3, true}} << 3 << D{{3, true}, {1, false}};
    }
    void sortOrderAfterClicks()
    {
        QFETCH(QList<CSVSortDescriptor>, before);
        QFETCH(int, clicked);
        QFETCH(QList<CSVSortDescriptor>, after);
        // sortOrderAfterClick is static and works on the list alone, with no view or model
        // involved.
        QCOMPARE(CSVTableView::sortOrderAfterClick(before, clicked), after);
    }
};

QUORRIX_TEST_MAIN(CSVToolViewTest)
#include "CSVToolViewTest.moc"
