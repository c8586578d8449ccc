// The CSV tool running offscreen, each run a fresh copy of this program (a child on one CPU or
// on all of them): the open of a file until every row is in the grid and the longest GUI-thread
// stall meanwhile; a search typed one key every 120 ms (the longest stall, the time from the
// last key to the filtered table on screen); scroll steps painted; 10% of the rows selected and
// copied as JSON until on the clipboard. Inputs: generated tables of 100,000 and 1,000,000 rows
// x 10 columns (about 10 and 100 MB) and tweets.csv from the corpus, its data rows repeated.
// Peer, in a child of its own on the same files: a QTableView over a QSortFilterProxyModel on a
// QStandardItemModel filled the usual way, the same search typed into the proxy's filter on the
// GUI thread (on the 10 MB inputs only: at 1 M rows it holds ten million items).
//
// Usage: bench-csv-tool                 the cases above
//        bench-csv-tool --open-rows N   only the open of a narrow file of N rows (two short columns)
//        bench-csv-tool --stalls        only the GUI-thread stalls (beside their peers) of the Columns menu at 50,000 and
//                                       100,000 columns (opened, one column hidden from it, Hide
//                                       All and Show All) and of a copy asked for while a sort of
//                                       4.5 M rows still runs; --only Columns or --only copy for one

#include "kit/ui/ToolbarSearchField.h"
#include "kit/ui/ToolbarSearchItem.h"
#include "tools/csv/CSVToolViewModel.h"
#include "tools/csv/ui/CSVGridView.h"
#include "tools/csv/ui/CSVTableModel.h"
#include "tools/csv/ui/CSVTableView.h"
#include "tools/csv/ui/CSVToolView.h"
#include "support/Corpus.h"
#include "support/Machine.h"
#include "support/Measure.h"
#include "support/SelfRun.h"
#include "support/Series.h"
#include "support/StallProbe.h"
#include "support/Suite.h"
#include "support/Targets.h"

#include <QApplication>
#include <QJsonObject>
#include <QJsonDocument>
#include <QJsonArray>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QAbstractItemView>
#include <QMenu>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

using namespace bench;

QByteArray generate(int rows, quint32 seed)
{
    QRandomGenerator rng(seed);
    const char* first[] = {"Anna", "Bo", "Chen", "Dmitri", "Eve", "Farah", "Gus", "Hana", "Ivo", "Jules"};
    const char* last[] = {"Smith", "Okafor", "Larsen", "Nakamura", "Novak", "Silva", "Weiss", "Kowalski"};
    const char* cities[] = {"Z\xC3\xBCrich", "S\xC3\xA3o Paulo", "Krak\xC3\xB3w", "Oslo", "Lyon", "Montr\xC3\xA9" "al"};
    const char* words[] = {"alpha", "beta", "gamma", "delta", "caf\xC3\xA9", "epsilon", "zeta", "theta"};
    QByteArray out = "id,name,city,quantity,price,date,status,score,code,note\n";
    out.reserve(qsizetype(rows) * 100);
    for (int id = 0; id < rows; ++id) {
        out += QByteArray::number(id) + ',';
        const QByteArray name = QByteArray(first[rng.bounded(10)]) + ' ' + last[rng.bounded(8)];
        out += rng.bounded(10) == 0 ? "\"" + name + ", Jr.\"" : name;
        out += ',';
        out += cities[rng.bounded(6)];
        out += ',' + QByteArray::number(rng.bounded(100000)) + ',';
        out += QByteArray::number(rng.bounded(1000000) / 100.0, 'f', 2) + ',';
        out += QByteArray::number(2000 + rng.bounded(26)) + "-0" + QByteArray::number(1 + rng.bounded(9)) + "-1"
            + QByteArray::number(rng.bounded(10)) + ',';
        out += rng.bounded(2) ? "active," : "pending,";
        out += QByteArray::number(rng.generateDouble() * 200 - 100, 'f', 3) + ',';
        out += "AB-" + QByteArray::number(rng.bounded(10000)) + ',';
        out += QByteArray(words[rng.bounded(8)]) + ' ' + words[rng.bounded(8)] + '\n';
    }
    return out;
}


constexpr int kKeystrokeGapMs = 120;

// The tool's parts, found by the names its view gives them.
CSVTableModel* tableModelOf(const CSVToolView& view) { return view.findChild<CSVTableModel*>(QStringLiteral("tableModel")); }
CSVGridView* gridOf(const CSVToolView& view) { return view.findChild<CSVGridView*>(QStringLiteral("grid")); }

double median(std::vector<double> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Scroll steps: a page or three rows down at a time, far apart, each painted at once; the paint
// time and the GUI thread's CPU time of each.
void scrollSteps(QAbstractScrollArea* area)
{
    std::vector<double> steps, stepsCpu;
    QScrollBar* bar = area->verticalScrollBar();
    // Two steps first so that the glyph caches hold the font; then sixty measured ones.
    for (int i = -2; i < 60; ++i) {
        bar->setValue(bar->value() + (i % 2 ? 24 * 3 : bar->pageStep()) + 997 * 24);
        QElapsedTimer s;
        s.start();
        const double cpu0 = bench::nowMs(CLOCK_THREAD_CPUTIME_ID);
        area->viewport()->repaint();
        if (i >= 0) {
            steps.push_back(s.nsecsElapsed() / 1e6);
            stepsCpu.push_back(bench::nowMs(CLOCK_THREAD_CPUTIME_ID) - cpu0);
        }
    }
    report(QStringLiteral("scroll median ms"), median(steps));
    const auto slowest = std::max_element(steps.begin(), steps.end());
    report(QStringLiteral("scroll slowest ms"), *slowest);
    report(QStringLiteral("scroll cpu median ms"), median(stepsCpu));
    // Whether the slowest step was the program's work or time the thread was kept off its CPU.
    report(QStringLiteral("scroll slowest step's cpu ms"), stepsCpu[size_t(slowest - steps.begin())]);
}

// The tool opens `path`, then the search is typed, the table scrolled and a tenth of the rows
// copied as JSON (only the open with `openOnly`).
int childOurs(const QString& path, const QString& query, bool openOnly)
{
    CSVToolViewModel model;
    CSVToolView view(&model);
    view.resize(1200, 800);
    view.show();
    if (!QTest::qWaitForWindowExposed(&view))
        return 1;
    bool parsed = false;
    QObject::connect(&model, &CSVToolViewModel::documentChanged, [&] { parsed = true; });
    // Set when the table's rows are replaced: a search's result, or the rows of a new document.
    bool rowsArrived = false;
    QObject::connect(&model, &CSVToolViewModel::shownRowsChanged, [&] { rowsArrived = true; });
    StallProbe probe;
    probe.start();
    QElapsedTimer t;
    t.start();
    model.open(QUrl::fromLocalFile(path));
    waitUntil([&] {
        return parsed && model.rowCount().has_value() && tableModelOf(view)->rowCount() == *model.rowCount();
    });
    gridOf(view)->viewport()->repaint();
    report(QStringLiteral("open ms"), t.nsecsElapsed() / 1e6);
    // A few more turns: whatever the grid does after the last rows arrive counts too.
    settle(200);
    report(QStringLiteral("open stall ms"), probe.stopMs());
    const qsizetype rows = model.rowCount().value_or(0);
    report(QStringLiteral("rows"), double(rows));
    if (openOnly)
        return rows > 0 ? 0 : 1;

    // The search, typed into the toolbar's field.
    QLineEdit* field = view.findChild<ToolbarSearchItem*>(QStringLiteral("searchItem"))->findChild<QLineEdit*>(QStringLiteral("field"));
    field->setFocus();
    probe.start();
    QElapsedTimer sinceLastKey;
    for (qsizetype i = 0; i < query.size(); ++i) {
        // Results of earlier keys are dropped once a later one is typed: rows that arrive after
        // the last key are its own.
        if (i + 1 == query.size())
            rowsArrived = false;
        QTest::keyClick(field, query[i].toLatin1());
        sinceLastKey.start();
        if (i + 1 < query.size())
            settle(kKeystrokeGapMs);
    }
    // The filtered table is on screen once the rows for the last keystroke are in the grid and
    // it has painted them.
    waitUntil([&] { return rowsArrived; });
    gridOf(view)->viewport()->repaint();
    report(QStringLiteral("last key to table ms"), sinceLastKey.nsecsElapsed() / 1e6);
    report(QStringLiteral("typing stall ms"), probe.stopMs());
    report(QStringLiteral("rows found"), double(model.shownRows().size()));

    CSVGridView* grid = gridOf(view);
    rowsArrived = false;
    model.setSearchQuery(QString());
    // The grid takes the rows back in batches: a selection made before the last has arrived
    // would name rows it does not have yet.
    waitUntil([&] { return rowsArrived && tableModelOf(view)->rowCount() == qsizetype(model.shownRows().size()); });
    scrollSteps(grid);

    // A tenth of the rows selected in the grid as a user would (a click and a shift-click), and
    // handed to the view model on the next turn.
    const int first = int(rows / 5), count = int(rows / 10);
    grid->selectionModel()->select(QItemSelection(grid->model()->index(first, 0), grid->model()->index(first + count - 1, 0)),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    if (!waitUntil([&] { return model.selection().size() == count; }, 60000))
        return 1;
    // A copy this size is built off the GUI thread: the time is until it lands on the clipboard.
    QApplication::clipboard()->clear();
    t.restart();
    model.copySelection(false);
    waitUntil([&] { return !model.isCopying() && !QApplication::clipboard()->text().isEmpty(); });
    report(QStringLiteral("copy ms"), t.nsecsElapsed() / 1e6);
    report(QStringLiteral("copied rows"), double(model.selection().size()));
    report(QStringLiteral("copied chars"), double(QApplication::clipboard()->text().size()));
    return 0;
}

// The file's rows as the peer's items, read and parsed with our parser: the header row names the
// columns, every cell of a data row is an item.
bool fillItems(QStandardItemModel& items, const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const CSVParser::Document document = CSVParser::parseCSV(f.readAll(), U',', true);
    QStringList names;
    for (const CSVParser::Column& column : document.columns())
        names.append(column.name);
    items.setHorizontalHeaderLabels(names);
    for (qsizetype r = 0; r < document.rowCount(); ++r) {
        QList<QStandardItem*> cells;
        for (qsizetype c = 0; c < document.columnCount(); ++c)
            cells.append(new QStandardItem(document.cell(r, c)));
        items.appendRow(cells);
    }
    return true;
}

// The peer: the file read, parsed (with our parser) and put into a QStandardItemModel behind a
// filter proxy and a QTableView, all on the GUI thread; then the same search and scroll steps.
int childPeer(const QString& path, const QString& query)
{
    QStandardItemModel items;
    QSortFilterProxyModel proxy;
    proxy.setFilterKeyColumn(-1);
    proxy.setFilterCaseSensitivity(Qt::CaseInsensitive);
    QTableView table;
    table.resize(1200, 800);
    table.show();
    if (!QTest::qWaitForWindowExposed(&table))
        return 1;
    StallProbe probe;
    probe.start();
    QElapsedTimer t;
    t.start();
    if (!fillItems(items, path))
        return 1;
    proxy.setSourceModel(&items);
    table.setModel(&proxy);
    table.viewport()->repaint();
    report(QStringLiteral("open ms"), t.nsecsElapsed() / 1e6);
    settle(200);
    report(QStringLiteral("open stall ms"), probe.stopMs());
    report(QStringLiteral("rows"), double(items.rowCount()));

    probe.start();
    QString typed;
    double lastKeyToTable = 0;
    for (const QChar c : query) {
        typed += c;
        QElapsedTimer sinceKey;
        sinceKey.start();
        proxy.setFilterFixedString(typed);
        table.viewport()->repaint();
        lastKeyToTable = sinceKey.nsecsElapsed() / 1e6;
        settle(kKeystrokeGapMs);
    }
    report(QStringLiteral("last key to table ms"), lastKeyToTable);
    report(QStringLiteral("typing stall ms"), probe.stopMs());
    report(QStringLiteral("rows found"), double(proxy.rowCount()));
    proxy.setFilterFixedString(QString());
    scrollSteps(&table);
    return 0;
}

QByteArray narrowTable(int rows)
{
    QByteArray text = "n,v\n";
    text.reserve(qsizetype(rows) * 12);
    for (int r = 0; r < rows; ++r)
        text += QByteArray::number(r) + ",x" + QByteArray::number(r % 97) + '\n';
    return text;
}

// The Columns menu of a wide file: the longest stall while it opens and is painted, and while a
// column hidden from it leaves the table.
// The tool's view shown with `path` opened, once its rows are in the grid; false when no window.
bool showOpened(CSVToolViewModel& model, CSVToolView& view, const QString& path)
{
    view.resize(1200, 800);
    view.show();
    if (!QTest::qWaitForWindowExposed(&view))
        return false;
    const QUrl url = QUrl::fromLocalFile(path);
    model.open(url);
    // The file's document, not the sample the tool starts with.
    waitUntil([&] {
        return model.fileUrl() == url && model.rowCount().value_or(0) > 0 && model.columnCount().value_or(0) > 0
            && tableModelOf(view)->rowCount() == *model.rowCount();
    });
    return true;
}

int childColumns(const QString& path)
{
    CSVToolViewModel model;
    CSVToolView view(&model);
    if (!showOpened(model, view, path))
        return 1;
    const int columns = int(*model.columnCount());
    waitUntil([&] { return tableModelOf(view)->columnCount() == columns + 1; });
    settle(200);
    QMenu* menu = view.findChild<QMenu*>(QStringLiteral("columnsMenu"));
    StallProbe probe;
    probe.start();
    menu->popup(view.mapToGlobal(QPoint(100, 60)));
    waitUntil([&] { return menu->isVisible(); });
    menu->repaint();
    settle(200);
    report(QStringLiteral("menu open stall ms"), probe.stopMs());
    probe.start();
    QAction* first = nullptr;
    for (QAction* action : menu->actions()) {
        if (action->isCheckable()) {
            first = action;
            break;
        }
    }
    // An item per column, or one list of them.
    if (first) {
        QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(first).center());
    } else if (auto* list = menu->findChild<QAbstractItemView*>()) {
        const QRect row = list->visualRect(list->model()->index(0, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, row.center());
    } else {
        return 1;
    }
    waitUntil([&] { return tableModelOf(view)->columnCount() == columns; });
    gridOf(view)->viewport()->repaint();
    settle(200);
    report(QStringLiteral("toggle stall ms"), probe.stopMs());
    // "Hide All", then "Show All", from the menu.
    auto named = [menu](const QString& text) -> QAction* {
        for (QAction* action : menu->actions())
            if (action->text() == text)
                return action;
        return nullptr;
    };
    QAction* hideAll = named(QStringLiteral("Hide All"));
    QAction* showAll = named(QStringLiteral("Show All"));
    if (!hideAll || !showAll)
        return 1;
    probe.start();
    hideAll->trigger();
    // "All columns are hidden" in place of the grid.
    QWidget* emptyState = view.findChild<QWidget*>(QStringLiteral("emptyState"));
    waitUntil([&] { return emptyState->isVisible(); });
    showAll->trigger();
    waitUntil([&] { return tableModelOf(view)->columnCount() == columns + 1; });
    gridOf(view)->viewport()->repaint();
    settle(200);
    report(QStringLiteral("hide and show all stall ms"), probe.stopMs());
    menu->hide();
    return 0;
}

// A copy of every visible row as JSON asked for right after a sort of a long table was: the
// longest stall until the text is on the clipboard.
int childCopyWhileSorting(const QString& path)
{
    CSVToolViewModel model;
    CSVToolView view(&model);
    if (!showOpened(model, view, path))
        return 1;
    settle(200);
    QApplication::clipboard()->clear();
    StallProbe probe;
    probe.start();
    QElapsedTimer t;
    t.start();
    model.setSortOrder({{1, false}});
    model.copyVisible(false);
    report(QStringLiteral("copy call ms"), t.nsecsElapsed() / 1e6);
    // The copy has ended once the text is on the clipboard; reading it back (a string of a few
    // hundred megabytes) is left out of the stall.
    waitUntil([&] { return !model.isCopying(); });
    report(QStringLiteral("copy ms"), t.nsecsElapsed() / 1e6);
    settle(200);
    report(QStringLiteral("copy stall ms"), probe.stopMs());
    report(QStringLiteral("copied chars"), double(QApplication::clipboard()->text().size()));
    return 0;
}

// The peers of the two stall cases, in Qt's plain way on the GUI thread: a QTableView over a
// QStandardItemModel filled from the same parser.
bool fillPeerTable(QStandardItemModel& items, QTableView& table, const QString& path)
{
    table.resize(1200, 800);
    table.show();
    if (!QTest::qWaitForWindowExposed(&table))
        return false;
    if (!fillItems(items, path))
        return false;
    table.setModel(&items);
    table.viewport()->repaint();
    settle(200);
    return true;
}

// A menu with a checkable action per column, opened, and one column hidden from it.
int childPeerColumns(const QString& path)
{
    QStandardItemModel items;
    QTableView table;
    if (!fillPeerTable(items, table, path))
        return 1;
    StallProbe probe;
    probe.start();
    QMenu menu;
    for (int c = 0; c < items.columnCount(); ++c) {
        QAction* action = menu.addAction(items.horizontalHeaderItem(c)->text());
        action->setCheckable(true);
        action->setChecked(true);
        QObject::connect(action, &QAction::toggled, &table, [&table, c](bool on) { table.setColumnHidden(c, !on); });
    }
    menu.popup(table.mapToGlobal(QPoint(100, 60)));
    waitUntil([&] { return menu.isVisible(); });
    menu.repaint();
    settle(200);
    report(QStringLiteral("menu open stall ms"), probe.stopMs());
    probe.start();
    menu.actions().first()->setChecked(false);
    table.viewport()->repaint();
    settle(200);
    report(QStringLiteral("toggle stall ms"), probe.stopMs());
    // No Hide All: hiding 50,000 columns one by one takes the plain table minutes.
    return 0;
}

// A sort by the second column, then every row copied as JSON, on the GUI thread.
int childPeerCopy(const QString& path)
{
    QStandardItemModel items;
    QTableView table;
    if (!fillPeerTable(items, table, path))
        return 1;
    QApplication::clipboard()->clear();
    StallProbe probe;
    probe.start();
    QElapsedTimer t;
    t.start();
    items.sort(1);
    QJsonArray rows;
    for (int r = 0; r < items.rowCount(); ++r) {
        QJsonObject row;
        for (int c = 0; c < items.columnCount(); ++c)
            row.insert(items.horizontalHeaderItem(c)->text(), items.item(r, c) ? items.item(r, c)->text() : QString());
        rows.append(row);
    }
    QApplication::clipboard()->setText(QString::fromUtf8(QJsonDocument(rows).toJson()));
    report(QStringLiteral("copy call ms"), t.nsecsElapsed() / 1e6);
    report(QStringLiteral("copy ms"), t.nsecsElapsed() / 1e6);
    settle(200);
    report(QStringLiteral("copy stall ms"), probe.stopMs());
    return 0;
}

// A table opened in the tool: named by what it is made of (the name --only matches), its bytes
// made and written only when it runs.
struct TableCase {
    QString name;
    std::function<QByteArray()> make; // empty bytes: the corpus file is missing
    QString query;
    bool withPeer = false;
    QString path = {};
    Sides::Results results = {};
};

// The sides every case runs, declared once: ours on one core and on all in the child mode asked
// for, and the peer on one core where the case has it.
struct CaseSides {
    CaseSides()
    {
        auto ours = [this] { return QStringList{mode, running->path, running->query}; };
        one = sides.self(QStringLiteral("ours, 1 core"), Cores::one, ours);
        all = sides.self(QStringLiteral("ours, all cores"), Cores::all, ours);
        peer = sides.self(QStringLiteral("QStandardItemModel"), Cores::one,
                          [this] { return QStringList{QStringLiteral("--child-peer"), running->path, running->query}; });
        sides.onlyWhen(peer, [this] { return running->withPeer; });
    }
    CaseSides(const CaseSides&) = delete;
    CaseSides& operator=(const CaseSides&) = delete;

    const TableCase* running = nullptr;
    QString mode;
    Sides sides;
    Sides::Id one, all, peer;
};

void runCase(Suite& suite, CaseSides& s, TableCase& c, const QString& childMode)
{
    s.running = &c;
    s.mode = childMode;
    const bool openOnly = childMode == QLatin1String("--child-open");
    c.results = suite.measure(
        QStringLiteral("%1 (%2): whole child (start-up, open%3)")
            .arg(c.name, megabytes(QFileInfo(c.path).size()), openOnly ? QString() : QStringLiteral(", search, scroll, copy")),
        0,
        s.sides);
    const Sides::Results& r = c.results;
    for (const char* key : {"open ms", "open stall ms", "typing stall ms", "last key to table ms", "scroll median ms", "scroll slowest ms",
                            "scroll cpu median ms", "scroll slowest step's cpu ms", "copy ms"}) {
        if (r.spread(s.one, QLatin1String(key)).runs > 0)
            r.printFigure(QLatin1String(key), {s.one, s.all}, s.peer);
    }
    if (r.spread(s.all, QStringLiteral("rows found")).runs > 0)
        std::printf("  rows: %.0f, found by \"%s\": %.0f; copied %.0f rows, %.0f characters\n", r.spread(s.all, QStringLiteral("rows")).median,
                    qPrintable(c.query), r.spread(s.all, QStringLiteral("rows found")).median,
                    r.spread(s.all, QStringLiteral("copied rows")).median, r.spread(s.all, QStringLiteral("copied chars")).median);
    std::printf("\n");
    std::fflush(stdout);
}

QString ms(const Spread& s) { return QStringLiteral("%1 ms").arg(s.median, 0, 'f', 1); }

// Both settings' medians in a target's detail.
QString bothCores(const CaseSides& s, const TableCase& c, const QString& key)
{
    const Spread one = c.results.spread(s.one, key), all = c.results.spread(s.all, key);
    return QStringLiteral("median all cores %1 (1 core %2), worst run %3 ms").arg(ms(all), ms(one)).arg(all.max, 0, 'f', 1);
}

int childMain(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString mode = args.value(1);
    if (mode == QLatin1String("--child-ours"))
        return childOurs(args.value(2), args.value(3), false);
    if (mode == QLatin1String("--child-open"))
        return childOurs(args.value(2), args.value(3), true);
    if (mode == QLatin1String("--child-peer"))
        return childPeer(args.value(2), args.value(3));
    if (mode == QLatin1String("--child-columns"))
        return childColumns(args.value(2));
    if (mode == QLatin1String("--child-copy-sorting"))
        return childCopyWhileSorting(args.value(2));
    if (mode == QLatin1String("--child-peer-columns"))
        return childPeerColumns(args.value(2));
    if (mode == QLatin1String("--child-peer-copy"))
        return childPeerCopy(args.value(2));
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        const QString runtime = QDir::tempPath() + QStringLiteral("/bench-csv-tool-runtime");
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());
    }
    if (argc > 1 && QByteArray(argv[1]).startsWith("--child-"))
        return childMain(argc, argv);

    // The parent only writes the inputs and starts children: it starts no threads of its own.
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    Suite suite("bench-csv-tool");
    Targets& targets = suite.targets;
    QTemporaryDir tmp;
    auto writeInput = [&](const QString& name, const QByteArray& bytes) {
        const QString path = tmp.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(path));
        return path;
    };

    // Makes and writes the table of a case that runs; false when its corpus file is missing.
    auto prepare = [&](TableCase& c, const QString& file) {
        const QByteArray bytes = c.make();
        if (skippedWithoutCorpus(bytes, c.name))
            return false;
        c.path = writeInput(file, bytes);
        return true;
    };

    if (const qsizetype at = args.indexOf(QStringLiteral("--open-rows")); at > 0 && at + 1 < args.size()) {
        const int rows = args[at + 1].toInt();
        TableCase c{QStringLiteral("narrow table, %1 rows x 2 short columns").arg(rows), [rows] { return narrowTable(rows); }, {}};
        if (!suite.wants(c.name))
            return suite.finish();
        prepare(c, QStringLiteral("narrow.csv"));
        CaseSides sides;
        runCase(suite, sides, c, QStringLiteral("--child-open"));
        targets.check(QStringLiteral("no GUI stall of 100 ms or more on one core, 50 ms on all, while the file opens"),
                      c.results.spread(sides.one, QStringLiteral("open stall ms")).median < 100
                          && c.results.spread(sides.all, QStringLiteral("open stall ms")).median < 50,
                      bothCores(sides, c, QStringLiteral("open stall ms")));
        return suite.finish();
    }

    if (args.contains(QStringLiteral("--stalls"))) {
        std::setvbuf(stdout, nullptr, _IOLBF, 0);
        std::printf("Stalls: ours = the tool's Columns menu, or Copy Visible as JSON asked for at once after a sort;\n"
                    "peer = a QTableView over a QStandardItemModel with a QMenu of one checkable action per column, or\n"
                    "QStandardItemModel::sort then every row written as JSON with QJsonDocument, on the GUI thread.\n\n");
        // One stall case: ours on one core and on all, the peer on one, interleaved.
        struct Stalls {
            Sides::Results r;
            Sides::Id ours[2]; // 1 core, all cores
        };
        auto stallCase = [&](const QString& label, const QString& path, qint64 bytes, const QString& ourMode,
                             const QString& peerMode, const QStringList& keys) {
            Sides sides;
            Stalls stalls;
            stalls.ours[0] = sides.self(QStringLiteral("ours, 1 core"), Cores::one, [&] { return QStringList{ourMode, path}; });
            stalls.ours[1] = sides.self(QStringLiteral("ours, all cores"), Cores::all, [&] { return QStringList{ourMode, path}; });
            const Sides::Id peer = sides.self(QStringLiteral("QStandardItemModel"), Cores::one, [&] { return QStringList{peerMode, path}; });
            sides.onlyWhen(peer, [&] { return !peerMode.isEmpty(); });
            stalls.r = suite.measure(label + QStringLiteral(": whole child"), bytes, sides);
            for (const QString& key : keys)
                stalls.r.printFigure(key, {stalls.ours[0], stalls.ours[1]}, peer);
            std::printf("\n");
            return stalls;
        };
        const QStringList menuKeys{QStringLiteral("menu open stall ms"), QStringLiteral("toggle stall ms"),
                                   QStringLiteral("hide and show all stall ms")};
        const QStringList copyKeys{QStringLiteral("copy call ms"), QStringLiteral("copy ms"), QStringLiteral("copy stall ms")};
        std::vector<Case> cases;
        for (const int columns : {50000, 100000}) {
            const QString name = QStringLiteral("Columns menu, %1 columns x 3 rows").arg(columns);
            cases.push_back({name, [&, columns, name] {
                QByteArray text;
                for (int r = 0; r < 4; ++r) {
                    for (int c = 0; c < columns; ++c) {
                        if (c)
                            text += ',';
                        text += r == 0 ? "c" + QByteArray::number(c) : QByteArray::number((c * 7 + r) % 1000);
                    }
                    text += '\n';
                }
                const QString path = writeInput(QStringLiteral("wide%1.csv").arg(columns), text);
                const Stalls stalls = stallCase(name, path, text.size(), QStringLiteral("--child-columns"), QStringLiteral("--child-peer-columns"), menuKeys);
                for (int side = 0; side < 2; ++side) {
                    const Spread open = stalls.r.spread(stalls.ours[side], menuKeys[0]);
                    const Spread toggle = stalls.r.spread(stalls.ours[side], menuKeys[1]);
                    const Spread all = stalls.r.spread(stalls.ours[side], menuKeys[2]);
                    targets.check(QStringLiteral("%1 columns, %2: no stall of 100 ms or more in the Columns menu")
                                      .arg(columns).arg(side == 0 ? QStringLiteral("1 core") : QStringLiteral("all cores")),
                                  open.runs > 0 && open.median < 100 && toggle.median < 100 && all.median < 100,
                                  QStringLiteral("open %1 ms, toggle %2 ms, all %3 ms").arg(open.text(), toggle.text(), all.text()));
                }
            }});
        }
        // The corpus file beside the peer (which holds a cell an item: ten copies at most), and a
        // generated 4.5 M rows for ours alone.
        const QString tweetsName = QStringLiteral("Copy during a sort, tweets.csv rows repeated to 25 MB");
        cases.push_back({tweetsName, [&] {
            const Input tweets = csvRowsRepeatedTo(QStringLiteral("csv/tweets.csv"), 25'000'000);
            if (tweets.isEmpty()) {
                std::printf("(no corpus found: set QUORRIX_BENCH_CORPUS; tweets.csv skipped)\n\n");
                return;
            }
            stallCase(QStringLiteral("%1 (%2)").arg(tweetsName, megabytes(tweets.bytes.size())), writeInput(QStringLiteral("tweets.csv"), tweets.bytes),
                      tweets.bytes.size(), QStringLiteral("--child-copy-sorting"), QStringLiteral("--child-peer-copy"), copyKeys);
        }});
        cases.push_back({QStringLiteral("Copy during a sort, 4,500,000 generated rows"), [&] {
            const QByteArray longTable = narrowTable(4500000);
            const Stalls stalls = stallCase(QStringLiteral("Copy during a sort, 4,500,000 generated rows"),
                                            writeInput(QStringLiteral("long.csv"), longTable), longTable.size(),
                                            QStringLiteral("--child-copy-sorting"), QString(), copyKeys);
            for (int side = 0; side < 2; ++side) {
                const Spread stall = stalls.r.spread(stalls.ours[side], copyKeys[2]);
                targets.check(QStringLiteral("4.5 M rows, %1: no stall of 100 ms or more for a copy asked for during a sort")
                                  .arg(side == 0 ? QStringLiteral("1 core") : QStringLiteral("all cores")),
                              stall.runs > 0 && stall.median < 100, QStringLiteral("%1 ms").arg(stall.text()));
            }
        }});
        suite.run(cases);
        return suite.finish();
    }

    std::printf("Search typed as the case names it, one key every %d ms; scroll: 60 steps far apart; copy: a tenth\n"
                "of the rows selected, as JSON. Peer: QTableView + QSortFilterProxyModel (filter on every key, GUI\n"
                "thread) over a QStandardItemModel; what differs: it parses the file with our parser, on the GUI\n"
                "thread, and has no JSON copy. It runs on the 10 MB inputs only (1 M rows would be 10 M items).\n\n",
                kKeystrokeGapMs);
    std::vector<TableCase> cases{
        {QStringLiteral("generated table, 100,000 rows x 10 columns"), [] { return generate(counted(100000), 11); }, QStringLiteral("kowalski"), true},
        {QStringLiteral("generated table, 1,000,000 rows x 10 columns"), [] { return generate(counted(1000000), 11); }, QStringLiteral("kowalski"), false},
        {QStringLiteral("tweets.csv, rows repeated to 10 MB"),
         [] { return csvRowsRepeatedTo(QStringLiteral("csv/tweets.csv"), 10'000'000).bytes; }, QStringLiteral("mcgregor"), true}};
    CaseSides sides;
    for (TableCase& c : cases)
        if (suite.wants(c.name) && prepare(c, QStringLiteral("table%1.csv").arg(&c - cases.data())))
            runCase(suite, sides, c, QStringLiteral("--child-ours"));
    // Growth and targets read the generated tables: none when a filter left either out.
    if (cases[0].results.empty() || cases[1].results.empty())
        return suite.finish();
    const qint64 smallBytes = QFileInfo(cases[0].path).size(), largeBytes = QFileInfo(cases[1].path).size();

    // Growth from 100,000 to 1,000,000 rows of the same table: time per byte over that at the
    // small size (1 = linear).
    for (const QString& key : {QStringLiteral("open ms"), QStringLiteral("last key to table ms")}) {
        auto per = [&](const TableCase& c, Sides::Id side, qint64 bytes) { return c.results.spread(side, key).median / double(bytes); };
        std::printf("growth, %s, 10x the rows: time per byte at 1 M rows over that at 100,000: 1 core %.2f, all cores %.2f\n",
                    qPrintable(key), per(cases[1], sides.one, largeBytes) / per(cases[0], sides.one, smallBytes),
                    per(cases[1], sides.all, largeBytes) / per(cases[0], sides.all, smallBytes));
    }
    std::printf("\n");

    // The targets, on the 1 M row table with all cores (as the tool runs).
    const TableCase& large = cases[1];
    auto below = [&](const QString& key, double limit) { return large.results.spread(sides.all, key).median < limit; };
    targets.check(QStringLiteral("1 M rows: no GUI stall of 100 ms or more on one core, 50 ms on all, while the file opens"),
                  large.results.spread(sides.one, QStringLiteral("open stall ms")).median < 100 && below(QStringLiteral("open stall ms"), 50),
                  bothCores(sides, large, QStringLiteral("open stall ms")));
    targets.check(QStringLiteral("1 M rows: no GUI stall of 50 ms or more while a search is typed"),
                  below(QStringLiteral("typing stall ms"), 50), bothCores(sides, large, QStringLiteral("typing stall ms")));
    targets.check(QStringLiteral("1 M rows: filtered table within 300 ms of the last key"), below(QStringLiteral("last key to table ms"), 300),
                  bothCores(sides, large, QStringLiteral("last key to table ms")));
    targets.check(QStringLiteral("1 M rows: every scroll step painted within 8 ms"), below(QStringLiteral("scroll slowest ms"), 8),
                  bothCores(sides, large, QStringLiteral("scroll slowest ms")));
    targets.check(QStringLiteral("copy of 100,000 rows as JSON on the clipboard within 1 s"), below(QStringLiteral("copy ms"), 1000),
                  bothCores(sides, large, QStringLiteral("copy ms")));
    return suite.finish();
}
