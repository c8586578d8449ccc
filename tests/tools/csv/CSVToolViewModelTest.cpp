/*
 * Drives CSVToolViewModel through its public calls and checks what a user of the table would see:
 * the rows it publishes, its column state, its clipboard copies and its error sentences. Most
 * changes are applied in two stages: the wanted state (visibleRows, the column sets, the
 * refinements) and the published table (shownRows) are compared separately, because sorting,
 * filtering, parsing and large copies run on WorkPool threads and reach the model only through the
 * event loop. The tests therefore wait with QTRY macros or settle() instead of reading results
 * right after a call. Copies are checked against text built by the same row exporter the model
 * uses. Memory is limited for some tests, either with a capped address space or by measuring the
 * peak, to check the failure sentences and the memory guard.
 */
#include "support/CappedAddressSpace.h"
#include "support/PeakMemory.h"
#include "support/QuorrixTestMain.h"
#include "support/WrittenFile.h"
#include "formats/RunParts.h"
#include "formats/WorkPool.h"
#include "tools/csv/CSVRefinement.h"
#include "tools/csv/CSVRowExporters.h"
#include "tools/csv/CSVToolViewModel.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThreadPool>

#include <numeric>


namespace {
using Ids = std::vector<qint32>;

// Lets the background work asked for so far end and hand back its results, then waits until
// the table shows the rows of the current state.
void settle(CSVToolViewModel& model)
{
    // The pool must be idle first, so that every result a worker will post has already been
    // queued; processEvents then delivers those results before the rows are compared.
    QTRY_COMPARE_WITH_TIMEOUT(WorkPool::instance()->activeThreadCount(), 0, 30000);
    QCoreApplication::processEvents();
    // visibleRows is the row list of the current state and shownRows is what the table last
    // published; once they match, nothing from an earlier state is still pending. The last
    // processEvents flushes anything the publish queued.
    QTRY_VERIFY_WITH_TIMEOUT(model.shownRows() == model.visibleRows(), 30000);
    QCoreApplication::processEvents();
}

// Several tests first put a marker such as "before" here, so that a copy that has not landed yet,
// or was dropped, can be told apart from one that wrote empty text.
QString clipboardText() { return QGuiApplication::clipboard()->text(); }

// The text a copy of these rows of the document puts on the clipboard.
QString copyText(CSVCopyFormat format, const CSVParser::Document& document, const Ids& rows,
                 const QList<CSVParser::Column>& columns)
{
    // Builds the expected text with the same exporter and UTF-8 decoding the model uses, so a
    // check against a table of 30000 rows needs no hand-written text.
    return CSVParser::textFromUtf8(csvRowsAsUtf8(format, document, rows, columns));
}
} // namespace

// Each test builds its own model, which starts on the built-in sample. Later tests rely on that
// sample's rows: rows 1 and 4 are the pending ones, and row 4 has score 99 while row 1 has 78.
class CSVToolViewModelTest : public QObject {
    Q_OBJECT
private slots:
    void startsWithTheSample()
    {
        CSVToolViewModel model;
        // The sample's length is fixed here, so an edit to the sample shows up as a failure in
        // this test first and not as confusing failures in the tests that depend on its rows.
        QCOMPARE(CSVToolViewModel::sampleText().size(), 157);
        QVERIFY(model.document());
        // rowCount does not count the header line, because treatFirstRowAsHeader starts true. Both
        // counts are optionals.
        QCOMPARE(model.rowCount(), std::optional<qsizetype>(5));
        QCOMPARE(model.columnCount(), std::optional<qsizetype>(4));
        QCOMPARE(model.delimiterBadge()->text(), QStringLiteral("COMMA"));
        QVERIFY(!model.parseError());
        QVERIFY(model.fileUrl().isEmpty());
        QStringList names;
        QList<bool> numeric;
        for (const CSVParser::Column& c : model.document()->columns()) {
            names << c.name;
            numeric << c.isNumeric;
        }
        QCOMPARE(names, (QStringList{"Name", "Status", "Score", "Updated"}));
        QCOMPARE(numeric, (QList<bool>{false, false, true, false}));
        // Both row lists are already filled when the constructor returns, so the sample is
        // published without waiting on the pool.
        QCOMPARE(model.visibleRows(), (Ids{0, 1, 2, 3, 4}));
        QCOMPARE(model.shownRows(), (Ids{0, 1, 2, 3, 4}));
        QVERIFY(!model.hasRefinements());
        QCOMPARE(model.treatFirstRowAsHeader(), true);
        QCOMPARE(model.delimiterChoice(), CSVToolViewModel::DelimiterChoice::automatic);
    }

    void delimiterArguments_data()
    {
        using C = CSVToolViewModel::DelimiterChoice;
        QTest::addColumn<C>("choice");
        // Automatic is the only choice that yields no delimiter; every other choice maps to its
        // single character.
        QTest::addColumn<int>("delimiter"); // -1: none, the parser detects it
        QTest::newRow("automatic: detected") << C::automatic << -1;
        QTest::newRow("comma") << C::comma << int(',');
        QTest::newRow("semicolon") << C::semicolon << int(';');
        QTest::newRow("tab") << C::tab << int('\t');
        QTest::newRow("pipe") << C::pipe << int('|');
    }
    void delimiterArguments()
    {
        QFETCH(CSVToolViewModel::DelimiterChoice, choice);
        QFETCH(int, delimiter);
        const std::optional<char32_t> argument = CSVToolViewModel::delimiterArgument(choice);
        // The optional result is folded into an int so that "no delimiter" and a real character
        // can share one data column.
        QCOMPARE(argument ? int(*argument) : -1, delimiter);
    }

    // Search and filters change visibleRows at once on the GUI thread, while shownRows lags until
    // the worker's result is delivered.
    void searchAndFiltersReachTheTableOffTheGuiThread()
    {
        CSVToolViewModel model;
        QSignalSpy shown(&model, &CSVToolViewModel::shownRowsChanged);
        // The query is trimmed and matched without regard to case, so "  PENDING " matches rows 1
        // and 4.
        model.setSearchQuery(QStringLiteral("  PENDING "));
        // Until the run's result arrives the table keeps the previous rows.
        QCOMPARE(model.shownRows(), (Ids{0, 1, 2, 3, 4}));
        QCOMPARE(model.visibleRows(), (Ids{1, 4}));
        QTRY_COMPARE(model.shownRows(), (Ids{1, 4}));
        // The column filter combines with the search: only row 4's name in column 0 contains "e".
        model.setColumnFilter(0, QStringLiteral("e"));
        QTRY_COMPARE(model.shownRows(), (Ids{4}));
        // Setting an empty filter removes the column's entry; it does not store an empty string.
        model.setColumnFilter(0, QString());
        QVERIFY(model.columnFilters().isEmpty());
        // With the filter gone the search alone keeps rows 1 and 4. Sorting column 2 in descending
        // order puts row 4 (score 99) before row 1 (78). The search and the sort keep
        // hasRefinements true.
        model.setSortOrder({{2, false}});
        QTRY_COMPARE(model.shownRows(), (Ids{4, 1}));
        QVERIFY(model.hasRefinements());
    }

    // Three queries in a row, none of them waited on: only one shownRowsChanged fires, so the runs
    // for "a" and "al" never reach the table.
    void quickChangesPublishOnlyTheLast()
    {
        CSVToolViewModel model;
        QSignalSpy shown(&model, &CSVToolViewModel::shownRowsChanged);
        model.setSearchQuery(QStringLiteral("a"));
        model.setSearchQuery(QStringLiteral("al"));
        model.setSearchQuery(QStringLiteral("ali"));
        settle(model);
        QCOMPARE(shown.count(), 1);
        // "ali" matches the first sample row only.
        QCOMPARE(model.shownRows(), (Ids{0}));
    }

    // Only an empty string counts as "no search" or "no filter". Whitespace counts, even though
    // matching trims it.
    void hasRefinements_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<bool>("sorted");
        QTest::addColumn<bool>("expected");
        QTest::newRow("nothing") << "" << "" << false << false;
        QTest::newRow("a search of one space counts") << " " << "" << false << true;
        QTest::newRow("a filter of one space counts") << "" << " " << false << true;
        QTest::newRow("a sort key") << "" << "" << true << true;
    }
    void hasRefinements()
    {
        QFETCH(QString, search);
        QFETCH(QString, filter);
        QFETCH(bool, sorted);
        QFETCH(bool, expected);
        CSVToolViewModel model;
        model.setSearchQuery(search);
        model.setColumnFilter(1, filter);
        if (sorted)
            model.setSortOrder({{0, true}});
        QCOMPARE(model.hasRefinements(), expected);
        // activeFilterCount follows the same rule: a filter of one space is one active filter, and
        // an empty one removes its entry.
        QCOMPARE(model.activeFilterCount(), filter.isEmpty() ? 0 : 1);
    }

    // Column actions are queued, so right after each call the old column state is still in place.
    void columnActionsAreDeferred()
    {
        CSVToolViewModel model;
        model.hideAllColumns();
        QCOMPARE(model.visibleColumns().size(), 4);
        QTRY_VERIFY(model.visibleColumns().isEmpty());
        // No column is visible and nothing is selected, so the copy leaves no text on the
        // clipboard.
        model.copySelection(true);
        QCOMPARE(clipboardText(), QString());
        model.showAllColumns();
        QCOMPARE(model.visibleColumns().size(), 0);
        QTRY_COMPARE(model.visibleColumns().size(), 4);

        model.setColumn(1, false);
        // Hiding the same column twice still leaves one id in the set.
        model.setColumn(1, false);
        QCOMPARE(model.hiddenColumns().size(), 0);
        QTRY_COMPARE(model.hiddenColumns(), (QSet<qint64>{1}));
        model.setColumn(1, true);
        QTRY_VERIFY(model.hiddenColumns().isEmpty());
        model.setColumn(99, false); // an id the document does not have is kept all the same
        QTRY_COMPARE(model.hiddenColumns(), (QSet<qint64>{99}));
    }

    // resetRefinements is deferred the same way as column actions. It clears the search, the
    // filters and the sort, but not the hidden columns or the selection.
    void resetIsDeferredAndKeepsHiddenColumnsAndSelection()
    {
        CSVToolViewModel model;
        model.setSearchQuery(QStringLiteral("a"));
        model.setColumnFilter(0, QStringLiteral("b"));
        model.setSortOrder({{0, true}});
        model.setHiddenColumns({3});
        model.setSelection({1, 2});
        model.resetRefinements();
        QVERIFY(model.hasRefinements());
        QTRY_VERIFY(!model.hasRefinements());
        QCOMPARE(model.searchQuery(), QString());
        QVERIFY(model.columnFilters().isEmpty());
        QVERIFY(model.sortOrder().isEmpty());
        QCOMPARE(model.hiddenColumns(), (QSet<qint64>{3}));
        QCOMPARE(model.selection(), (QSet<qint64>{1, 2}));
    }

    // A copy takes the rows that are both selected and visible, in shown order, and only the
    // visible columns. Markdown (true) also writes a header row and a separator row.
    void copiesTheSelectedVisibleRows()
    {
        CSVToolViewModel model;
        model.setSelection({0, 1, 4});
        model.setColumnFilter(1, QStringLiteral("pending")); // keeps rows 1 and 4
        model.setSortOrder({{2, false}});                     // 4 (99) before 1 (78)
        model.setHiddenColumns({1, 3});
        model.copySelection(true);
        QCOMPARE(clipboardText(), QStringLiteral("| Name | Score |\n| --- | --- |\n| Eun | 99 |\n| Bob | 78 |\n"));
        // Neither row 0 nor row 2 is visible. The JSON copy is expected to hold both visible rows
        // all the same, so a selection with no visible rows falls back to them here. Score is a
        // numeric column, so its values are written without quotes.
        model.setSelection({0, 2});
        model.copySelection(false);
        QCOMPARE(clipboardText(), QStringLiteral("[\n  {\n    \"Name\" : \"Eun\",\n    \"Score\" : 99\n  },\n"
                                                 "  {\n    \"Name\" : \"Bob\",\n    \"Score\" : 78\n  }\n]"));
        // copyVisible ignores the selection and gives the same Markdown as the selected copy
        // above.
        model.copyVisible(true);
        QCOMPARE(clipboardText(), QStringLiteral("| Name | Score |\n| --- | --- |\n| Eun | 99 |\n| Bob | 78 |\n"));
    }

    // Kinds: 0 and 1 copy every visible row, 2 copies the selection, 3 copies every shown row and
    // 4 copies a range of shown positions.
    void largeCopiesAreBuiltInTheBackground_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<CSVCopyFormat>("format");
        QTest::newRow("visible rows as JSON") << 0 << CSVCopyFormat::json;
        QTest::newRow("visible rows as Markdown") << 1 << CSVCopyFormat::markdown;
        QTest::newRow("selected rows as JSON") << 2 << CSVCopyFormat::json;
        QTest::newRow("every shown row as tab-separated text") << 3 << CSVCopyFormat::tsv;
        QTest::newRow("a range of shown rows as tab-separated text") << 4 << CSVCopyFormat::tsv;
    }
    void largeCopiesAreBuiltInTheBackground()
    {
        QFETCH(int, kind);
        QFETCH(CSVCopyFormat, format);
        QTemporaryDir dir;
        QByteArray text = "id,name,note\n";
        // Each note cell holds a quote, a pipe, a tab and a line break, so every format has to
        // escape or quote it.
        const int rows = 30000; // well past what is copied at once
        for (int r = 0; r < rows; ++r)
            text += QByteArray::number(r) + ",n" + QByteArray::number(r % 97) + ",\"a|b\tc\nd\"\n";
        CSVToolViewModel model;
        model.open(writeFile(dir, QStringLiteral("large.csv"), text));
        QTRY_COMPARE(model.rowCount(), std::optional<qsizetype>(rows));
        settle(model);
        const CSVParser::Document document = *model.document();
        Ids expectedRows(static_cast<size_t>(rows));
        std::iota(expectedRows.begin(), expectedRows.end(), 0);
        // Selecting every even row gives 15000 rows.
        if (kind == 2) {
            QSet<qint64> selection;
            expectedRows.clear();
            for (qint32 r = 0; r < rows; r += 2) {
                selection.insert(r);
                expectedRows.push_back(r);
            }
            model.setSelection(selection);
        }
        // The range {10, 25009} includes both ends, so positions 10 to 25009 are 25000 rows. The
        // iterators end at begin + 25010 for that reason.
        if (kind == 4)
            expectedRows = Ids(expectedRows.begin() + 10, expectedRows.begin() + 25010);
        // The expected text is built before the spy is attached and before the copy starts, so
        // building it cannot show up in the spy's count.
        const QList<CSVParser::Column> columns = model.visibleColumns();
        const QString expected = copyText(format, document, expectedRows, columns);
        QSignalSpy state(&model, &CSVToolViewModel::copyStateChanged);
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        switch (kind) {
        case 0: model.copyVisible(false); break;
        case 1: model.copyVisible(true); break;
        case 2: model.copySelection(false); break;
        // An empty range list means every shown row. The call returns false only when nothing can
        // be copied, as copiesShownRowsAsTabSeparatedText shows.
        case 3: QVERIFY(model.copyShownRowsAsTSV({})); break;
        case 4: QVERIFY(model.copyShownRowsAsTSV({{10, 25009}})); break;
        }
        // Nothing was built on the GUI thread: the clipboard changes only once the work is done.
        QVERIFY(model.isCopying());
        QCOMPARE(clipboardText(), QStringLiteral("before"));
        // Exactly one state change when the copy starts; the second one, when it ends, comes
        // later.
        QCOMPARE(state.count(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(!model.isCopying(), 60000);
        // The progress counters end at the number of rows copied, not at the document's row count.
        QCOMPARE(model.copyRowsDone(), qsizetype(expectedRows.size()));
        QCOMPARE(model.copyRowsTotal(), qsizetype(expectedRows.size()));
        QCOMPARE(clipboardText(), expected);
    }

    // Copies asked for before the rows of the state they were asked in had been worked out.
    void copiesAskedForWhileTheRowsAreWorkedOut_data()
    {
        // Which copy: every visible row or the selected ones as JSON; the selected rows' shown
        // positions, or every shown row, as tab-separated text.
        QTest::addColumn<QString>("change");
        // copyKind chooses the call; change is the refinement applied right before the copy;
        // afterwards is what happens while the copy is still running.
        QTest::addColumn<QString>("copyKind");
        QTest::addColumn<QString>("afterwards");
        QTest::newRow("sorted; every visible row") << "sort" << "visible" << "";
        QTest::newRow("sorted; a new document parsed before the rows arrive") << "sort" << "visible" << "reparse";
        QTest::newRow("searched; the selected rows; the search changed at once") << "search" << "selection" << "search";
        QTest::newRow("filtered; every visible row; the filter cleared at once") << "filter" << "visible" << "filter";
        QTest::newRow("filtered; the selected rows; the copy asked for again") << "filter" << "selection" << "copy";
        QTest::newRow("sorted; the selected positions as text") << "sort" << "positions" << "";
        QTest::newRow("sorted; the selected rows as text") << "sort" << "selection text" << "";
        QTest::newRow("searched; the selected positions as text; the search changed at once")
            << "search" << "positions" << "search";
        QTest::newRow("filtered; every shown row as text") << "filter" << "shown" << "";
    }
    // In each case the copy is asked for before the new rows are published. Its result must
    // reflect the state in which it was asked, whatever happens afterwards.
    void copiesAskedForWhileTheRowsAreWorkedOut()
    {
        QFETCH(QString, change);
        QFETCH(QString, copyKind);
        QFETCH(QString, afterwards);
        // The copy kinds "selection", "selection text" and "positions" limit the result to the
        // selected rows. Only "visible" and "selection" give JSON; the others give tab-separated
        // text.
        const bool selectionOnly = copyKind != "visible" && copyKind != "shown";
        const bool json = copyKind == "visible" || copyKind == "selection";
        // Tags t0 to t999, so that the text order of a tag is the order of its number.
        const int rows = 30000;
        // For example, row 1 gets tag t919 and row 2 gets t838 (15838 mod 1000).
        const auto tag = [](int r) { return (r * 7919) % 1000; };
        QByteArray text = "id,tag\n";
        for (int r = 0; r < rows; ++r)
            text += QByteArray::number(r) + ",t" + QByteArray::number(tag(r)) + '\n';
        QTemporaryDir dir;
        CSVToolViewModel model;
        model.open(writeFile(dir, QStringLiteral("tags.csv"), text));
        QTRY_COMPARE(model.rowCount(), std::optional<qsizetype>(rows));
        settle(model);
        const CSVParser::Document document = *model.document();
        QSet<qint64> selection;
        for (qint32 r = 0; r < rows; r += 3)
            selection.insert(r);
        // Every third row is selected: 10000 rows.
        model.setSelection(selection);

        Ids expected;
        for (int r = 0; r < rows; ++r) {
            const QString t = QString::number(tag(r));
            // This rebuilds the model's own predicates. The search "T12", matched without regard
            // to case, keeps tags that start with 12, and the filter "t99" keeps 99 and 990 to
            // 999.
            if ((change == "search" && !t.startsWith(u"12")) || (change == "filter" && !t.startsWith(u"99")))
                continue;
            if (!selectionOnly || selection.contains(r))
                expected.push_back(r);
        }
        // A stable sort in descending order keeps rows with equal tags in file order, which is the
        // order the model is expected to produce.
        if (change == "sort")
            std::stable_sort(expected.begin(), expected.end(), [&](qint32 a, qint32 b) { return tag(a) > tag(b); });

        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        if (change == "sort")
            model.setSortOrder({{1, false}});
        else if (change == "search")
            model.setSearchQuery(QStringLiteral("T12"));
        else
            model.setColumnFilter(1, QStringLiteral("t99"));
        // Shown in file order until then: the positions of the selected rows are their ids.
        QList<CSVToolViewModel::PositionRange> positions;
        // QSet iteration order does not matter here, because each position is its own one-row
        // range.
        for (const qint64 r : selection)
            positions.append({r, r});
        const auto copy = [&] {
            if (copyKind == "visible")
                model.copyVisible(false);
            else if (copyKind == "selection")
                model.copySelection(false);
            else if (copyKind == "selection text")
                model.copySelectionAsTSV();
            else
                QVERIFY(model.copyShownRowsAsTSV(copyKind == "shown" ? QList<CSVToolViewModel::PositionRange>() : positions));
        };
        copy();
        // The rows for the new state are not there yet, so even this copy has to run in the
        // background.
        QVERIFY(model.isCopying());
        QCOMPARE(clipboardText(), QStringLiteral("before"));
        // A re-parse without a header row, a new search, a cleared filter or a second identical
        // copy must not change what the first copy writes. The expectation is still built from the
        // document and the state at the time of the first call.
        if (afterwards == "reparse") {
            model.setTreatFirstRowAsHeader(false);
            model.reparse();
        } else if (afterwards == "search") {
            model.setSearchQuery(QStringLiteral("t3"));
        } else if (afterwards == "filter") {
            model.setColumnFilter(1, QString());
        } else if (afterwards == "copy") {
            copy();
        }
        QTRY_VERIFY_WITH_TIMEOUT(!model.isCopying(), 60000);
        QCOMPARE(model.copyRowsDone(), qsizetype(expected.size()));
        QCOMPARE(model.copyRowsTotal(), qsizetype(expected.size()));
        // No column is hidden in this test, so the expected text uses all the document's columns.
        QCOMPARE(clipboardText(),
                 copyText(json ? CSVCopyFormat::json : CSVCopyFormat::tsv, document, expected, document.columns()));
    }

    // The old way, working the rows out on the GUI thread before copying, took as long as the
    // sort itself: the call must take a small part of that.
    void aCopyAskedForDuringASortLeavesTheSortToTheBackground()
    {
        // 400000 rows, so the sort takes long enough that a copy asked for right after
        // setSortOrder finds the rows still being worked out.
        const int rows = 400000;
        QByteArray text = "id,tag\n";
        for (int r = 0; r < rows; ++r)
            text += QByteArray::number(r) + ",w" + QByteArray::number((qint64(r) * 7919) % 100000) + "x\n";
        QTemporaryDir dir;
        CSVToolViewModel model;
        model.open(writeFile(dir, QStringLiteral("long.csv"), text));
        QTRY_COMPARE_WITH_TIMEOUT(model.rowCount(), std::optional<qsizetype>(rows), 60000);
        settle(model);
        // How long the call holds the GUI thread is measured by bench-csv-tool --stalls --only copy.
        model.setSortOrder({{1, false}});
        model.copyVisible(true);
        QVERIFY(model.isCopying());
        QTRY_VERIFY_WITH_TIMEOUT(!model.isCopying(), 60000);
        QCOMPARE(model.copyRowsDone(), qsizetype(rows));
        QVERIFY(clipboardText().startsWith(QStringLiteral("| id | tag |\n| --- | --- |\n")));
        // Section 2 is the first data row after the Markdown header and separator. The descending
        // sort must put the w99999x row there; since 7919 and 100000 share no factor, some r below
        // 100000 gives that tag.
        QVERIFY(clipboardText().section(u'\n', 2, 2).endsWith(QStringLiteral(" | w99999x |")));
    }

    // Random opens (readable or not) and copies (of one row, or of every row, which memory does
    // not hold) against a plain model: the parse error is the last open's, the copy's notice the
    // last copy's, and neither touches the other.
    void aCopyFailureIsItsOwnNotice()
    {
        QUORRIX_RUN_CAPPED();
        QTemporaryDir dir;
        const QByteArray text = wideCopyTable();
        const QUrl wide = writeFile(dir, QStringLiteral("wide.csv"), text);
        const QUrl unreadable = QUrl::fromLocalFile(dir.filePath(QStringLiteral("gone.csv")));
        const QString noMemory = QStringLiteral("The rows were not copied: there was not enough memory.");
        CSVToolViewModel model;
        model.open(wide);
        QTRY_COMPARE_WITH_TIMEOUT(model.rowCount(), std::optional<qsizetype>(5000), 30000);
        settle(model);
        // The pool threads are started before the cap is set.
        CappedAddressSpace::startEveryPoolThread();
        // The address space is capped at 24 MB (24 << 20 bytes) from here on.
        QVERIFY(CappedAddressSpace::cap(qint64(24) << 20));
        // kinds counts how often each step kind comes up, so the check at the end can show that
        // the fixed seeds covered every kind.
        int kinds[4] = {};
        for (quint32 seed : {63u, 1u, 2u}) {
            QRandomGenerator random(seed);
            // The expected values carry over from one seed to the next, because the same model
            // goes on receiving steps.
            std::optional<QString> parseError = model.parseError(), copyFailure = model.copyFailure();
            QString steps;
            for (int step = 0; step < 20; ++step) {
                const int kind = int(random.bounded(4));
                ++kinds[kind];
                switch (kind) {
                case 0:
                    steps += QStringLiteral(" open");
                    model.open(wide);
                    // A successful open clears the parse error but is expected to leave the copy
                    // notice as it was.
                    parseError.reset();
                    break;
                case 1:
                    steps += QStringLiteral(" open-unreadable");
                    model.open(unreadable);
                    parseError = CSVToolViewModel::unreadableFileSentence();
                    break;
                case 2:
                    steps += QStringLiteral(" copy-all");
                    model.copyVisible(false);
                    // Under the cap, copying all 5000 rows is expected to run out of memory and
                    // report this sentence, not a parse error.
                    copyFailure = noMemory;
                    break;
                default:
                    steps += QStringLiteral(" copy-one");
                    model.setSelection({0});
                    model.copySelection(false);
                    // Copying a single row succeeds and clears the copy notice, but leaves any
                    // parse error in place.
                    copyFailure.reset();
                    break;
                }
                settle(model);
                QTRY_VERIFY_WITH_TIMEOUT(!model.isCopying(), 30000);
                // The failure message records the seed and every step so far, so a failing
                // sequence can be replayed.
                const QString where = QStringLiteral("seed %1, steps%2").arg(seed).arg(steps);
                QVERIFY2(model.parseError() == parseError, qPrintable(where));
                QVERIFY2(model.copyFailure() == copyFailure, qPrintable(where));
                // The badge reads ERROR exactly when a parse error is expected.
                QVERIFY2((model.delimiterBadge() && model.delimiterBadge()->text() == u"ERROR") == parseError.has_value(),
                         qPrintable(where));
            }
        }
        // 60 random steps over four kinds; each kind must have come up at least three times.
        for (int count : kinds)
            QVERIFY(count >= 3);
    }

    // The copy of 200000 rows is too large to be made at once, so the cancel reaches it while it
    // is running.
    void aCancelledCopyLeavesTheClipboardAlone()
    {
        QTemporaryDir dir;
        QByteArray text = "a,b\n";
        for (int r = 0; r < 200000; ++r)
            text += "x" + QByteArray::number(r) + ",y\n";
        CSVToolViewModel model;
        model.open(writeFile(dir, QStringLiteral("large.csv"), text));
        QTRY_COMPARE(model.rowCount(), std::optional<qsizetype>(200000));
        settle(model);
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        QSignalSpy state(&model, &CSVToolViewModel::copyStateChanged);
        model.copyVisible(false);
        QVERIFY(model.isCopying());
        // cancelCopy takes effect at once: isCopying is false again, and the spy has seen the
        // start and the cancel.
        model.cancelCopy();
        QVERIFY(!model.isCopying());
        QCOMPARE(state.count(), 2);
        // Whatever the stopped work still hands back is dropped.
        QTRY_COMPARE_WITH_TIMEOUT(WorkPool::instance()->activeThreadCount(), 0, 60000);
        QCoreApplication::processEvents();
        QCOMPARE(clipboardText(), QStringLiteral("before"));
        // A newer copy supersedes a running one; only the newer lands.
        model.copyVisible(false);
        // The JSON copy is superseded by the Markdown copy. The second check, after the pool has
        // drained, shows that the late JSON result did not overwrite it.
        model.copyVisible(true);
        QTRY_VERIFY_WITH_TIMEOUT(!model.isCopying(), 60000);
        QVERIFY(clipboardText().startsWith(QStringLiteral("| a | b |\n| --- | --- |\n| x0 | y |\n")));
        QTRY_COMPARE_WITH_TIMEOUT(WorkPool::instance()->activeThreadCount(), 0, 60000);
        QCoreApplication::processEvents();
        QVERIFY(clipboardText().startsWith(QStringLiteral("| a | b |")));
    }

    // The sample is small, so its JSON copy is on the clipboard as soon as the call returns.
    void smallCopiesAreMadeAtOnce()
    {
        // A handful of rows whose cells are large: made at once only while they are few bytes.
        CSVToolViewModel model;
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        model.copyVisible(false);
        QVERIFY(!model.isCopying());
        QVERIFY(clipboardText().startsWith(QStringLiteral("[\n  {\n    \"Name\" : \"Alice\"")));
        QTemporaryDir dir;
        // One cell of immediateCopyBytes + 10 bytes makes a single-row table too large for the
        // immediate path, so the copy has to go to the background.
        const QByteArray big(CSVToolViewModel::immediateCopyBytes + 10, 'z');
        model.open(writeFile(dir, QStringLiteral("wide-cells.csv"), "h\n" + big + "\n"));
        QTRY_COMPARE(model.rowCount(), std::optional<qsizetype>(1));
        settle(model);
        model.copyVisible(true);
        QVERIFY(model.isCopying());
        QTRY_VERIFY_WITH_TIMEOUT(!model.isCopying(), 60000);
        QCOMPARE(clipboardText(), QString::fromLatin1("| h |\n| --- |\n| " + big + " |\n"));
    }

    void aByteOrderMarkInACellReachesTheClipboard()
    {
        QTemporaryDir dir;
        CSVToolViewModel model;
        // The first three bytes are a UTF-8 byte-order mark at the start of the file; the other
        // two are inside cells.
        model.open(writeFile(dir, QStringLiteral("bom.csv"), "\xEF\xBB\xBFk,v\n\xEF\xBB\xBFx,\xEF\xBB\xBF\n"));
        QTRY_COMPARE(model.rowCount(), std::optional<qsizetype>(1));
        settle(model);
        const QString bom(QChar(0xFEFF));
        // Only the mark at the start of the file is dropped. Marks inside cells stay as U+FEFF.
        QCOMPARE(model.document()->columns().first().name, QStringLiteral("k"));
        QCOMPARE(model.document()->cell(0, 0), bom + "x");
        QCOMPARE(model.document()->cell(0, 1), bom);
        model.copyVisible(true);
        QCOMPARE(clipboardText(), "| k | v |\n| --- | --- |\n| " + bom + "x | " + bom + " |\n");
        QVERIFY(model.copyShownRowsAsTSV({}));
        // Tab-separated text has a header line and no trailing line break, while the Markdown
        // above ends with one.
        QCOMPARE(clipboardText(), "k\tv\n" + bom + "x\t" + bom);
        // The text kept for a re-parse lost the file's byte-order mark and nothing else.
        model.setTreatFirstRowAsHeader(false);
        model.reparse();
        QTRY_COMPARE(model.rowCount(), std::optional<qsizetype>(2));
        QCOMPARE(model.document()->cell(0, 0), QStringLiteral("k"));
        QCOMPARE(model.document()->cell(0, 1), QStringLiteral("v"));
        QCOMPARE(model.document()->cell(1, 0), bom + "x");
        QCOMPARE(model.document()->cell(1, 1), bom);
    }

    void copiesShownRowsAsTabSeparatedText()
    {
        CSVToolViewModel model;
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        // Ranges refer to shown positions. Position 0 comes out before position 2 whatever order
        // the ranges are listed in, and position 17, past the five rows, adds nothing.
        QVERIFY(model.copyShownRowsAsTSV({{2, 2}, {0, 0}, {17, 17}}));
        QCOMPARE(clipboardText(), QStringLiteral("Name\tStatus\tScore\tUpdated\nAlice\tactive\t92\t2024-03-14\n"
                                                 "Cleo\tinactive\t85\t2024-01-08"));
        model.setHiddenColumns({0, 1, 2, 3});
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        // With every column hidden there is nothing to copy: the call returns false and leaves the
        // clipboard alone.
        QVERIFY(!model.copyShownRowsAsTSV({}));
        QCOMPARE(clipboardText(), QStringLiteral("before"));
    }

    void opensAFile()
    {
        QTemporaryDir dir;
        const QUrl url = writeFile(dir, QStringLiteral("data.csv"), "\xEF\xBB\xBFx;y\n1;2\n3;4\n");
        CSVToolViewModel model;
        // These settings are made on the sample. A successful open clears every one of them.
        model.setSearchQuery(QStringLiteral("zzz"));
        model.setColumnFilter(0, QStringLiteral("a"));
        model.setHiddenColumns({1});
        model.setSelection({1});
        QSignalSpy documents(&model, &CSVToolViewModel::documentChanged);
        model.open(url);
        QTRY_COMPARE(documents.count(), 1);
        settle(model);
        QCOMPARE(model.fileUrl(), url);
        // The semicolon is detected even though a byte-order mark comes before the first line.
        QCOMPARE(model.delimiterBadge()->text(), QStringLiteral("SEMICOLON"));
        QCOMPARE(model.document()->columns().first().name, QStringLiteral("x"));
        QCOMPARE(model.searchQuery(), QString());
        QVERIFY(model.columnFilters().isEmpty());
        QVERIFY(model.hiddenColumns().isEmpty());
        QVERIFY(model.selection().isEmpty());
        QCOMPARE(model.shownRows(), (Ids{0, 1}));
        QVERIFY(!model.parseError());
        // A re-parse reads the file's text as opened, its byte-order mark dropped.
        model.setTreatFirstRowAsHeader(false);
        model.reparse();
        QTRY_COMPARE(model.rowCount(), std::optional<qsizetype>(3));
        QStringList cells;
        // Without a header row the former header "x;y" becomes the first of three rows.
        for (qsizetype r = 0; r < 3; ++r)
            cells << model.document()->cell(r, 0) + u'|' + model.document()->cell(r, 1);
        QCOMPARE(cells, (QStringList{"x|y", "1|2", "3|4"}));
    }

    void anUnreadableFileLeavesTheTableAsItWas()
    {
        QTemporaryDir dir;
        CSVToolViewModel model;
        // The document's id shows whether the table was replaced.
        const QUuid before = model.document()->id();
        model.setSearchQuery(QStringLiteral("a"));
        model.setColumnFilter(0, QStringLiteral("e"));
        model.open(QUrl::fromLocalFile(dir.filePath(QStringLiteral("missing.csv"))));
        QTRY_VERIFY(model.parseError().has_value());
        QCOMPARE(*model.parseError(), QStringLiteral("Could not read file."));
        QCOMPARE(model.delimiterBadge()->text(), QStringLiteral("ERROR"));
        QCOMPARE(model.document()->id(), before);
        // A failed open keeps the search and the filter along with the document.
        QCOMPARE(model.searchQuery(), QStringLiteral("a"));
        QCOMPARE(model.columnFilters().value(0), QStringLiteral("e"));
        QCOMPARE(model.rowCount(), std::optional<qsizetype>(5));
        // A folder is no file either.
        model.open(QUrl::fromLocalFile(dir.path()));
        settle(model);
        QCOMPARE(model.document()->id(), before);
    }

    // A file that would not fit is refused before it is read, with its size; one whose read runs
    // out of memory all the same (the address space is capped here, and the process's page map
    // reports no size but reads as gigabytes) ends with a sentence instead of parsing for good.
    // Either way the table stays.
    void aFileTooLargeForMemoryLeavesTheTableAsItWas_data()
    {
        // The sparse file of 4 << 40 bytes is reported as 4194304.0 MB. The needed memory in the
        // sentence, 33554432.0 MB, is eight times that.
        QTest::addColumn<QString>("file"); // empty: a sparse file far beyond any machine's memory
        QTest::addColumn<QString>("sentence"); // the start of it: up to the memory available
        QTest::newRow("refused before reading")
            << QString()
            << QStringLiteral("\u201Chuge.csv\u201D was not opened: at 4194304.0 MB it would need about 33554432.0 MB "
                              "of memory, and only ");
        // It says it is empty, then reads on for gigabytes: given up on once it passes 2 MB.
        QTest::newRow("a system file that reads on past its size") << QStringLiteral("/proc/self/pagemap")
                                                                   << QStringLiteral("Could not read file.");
    }
    void aFileTooLargeForMemoryLeavesTheTableAsItWas()
    {
        QFETCH(QString, file);
        QFETCH(QString, sentence);
        QTemporaryDir dir;
        QUrl url = file.isEmpty() ? writeSparseFile(dir, QStringLiteral("huge.csv"), qint64(4) << 40)
                                  : QUrl::fromLocalFile(file);
        // Some systems do not let a process read its own page map; the case is skipped there
        // instead of failing.
        if (!file.isEmpty() && !QFile(file).open(QIODevice::ReadOnly))
            QSKIP("this system does not let a process read that file");
        CSVToolViewModel model;
        const QUuid document = model.document()->id();
        model.open(url);
        QTRY_VERIFY_WITH_TIMEOUT(model.parseError().has_value(), 30000);
        QVERIFY2(model.parseError()->startsWith(sentence), qPrintable(*model.parseError()));
        // Only the refused case ends with the memory available, which varies from one machine to
        // the next, so only its start and end are checked.
        if (file.isEmpty())
            QVERIFY2(model.parseError()->endsWith(QStringLiteral(" is available.")), qPrintable(*model.parseError()));
        QCOMPARE(model.document()->id(), document);
        QCOMPARE(model.rowCount(), std::optional<qsizetype>(5));
        // A refused or failed open does not take over the file's URL.
        QVERIFY(model.fileUrl().isEmpty());
    }

    // Unlike an unreadable file, a file with only blank lines does replace the table: with no rows
    // and no columns, and with a parse error and the ERROR badge.
    void anEmptyFileHasNoRows()
    {
        QTemporaryDir dir;
        CSVToolViewModel model;
        model.open(writeFile(dir, QStringLiteral("empty.csv"), "\n\n"));
        QTRY_COMPARE(model.parseError(), std::optional<QString>(QStringLiteral("No rows found.")));
        QCOMPARE(model.columnCount(), std::optional<qsizetype>(0));
        QCOMPARE(model.rowCount(), std::optional<qsizetype>(0));
        QVERIFY(model.visibleColumns().isEmpty());
        settle(model);
        QVERIFY(model.shownRows().empty());
        QCOMPARE(model.delimiterBadge()->text(), QStringLiteral("ERROR"));
    }

    void twoQuickOpensPublishOnlyTheSecond()
    {
        QTemporaryDir dir;
        // The first file has 200000 rows, so its parse is still running when the second open
        // starts.
        QByteArray big = "a,b\n";
        for (int i = 0; i < 200000; ++i)
            big += "1,2\n";
        const QUrl first = writeFile(dir, QStringLiteral("first.csv"), big);
        const QUrl second = writeFile(dir, QStringLiteral("second.tsv"), "p\tq\nr\ts\n");
        CSVToolViewModel model;
        QSignalSpy documents(&model, &CSVToolViewModel::documentChanged);
        QSignalSpy urls(&model, &CSVToolViewModel::fileUrlChanged);
        model.open(first);
        model.open(second);
        QTRY_COMPARE(model.fileUrl(), second);
        // The first open's work, superseded, has ended too: nothing more arrives.
        settle(model);
        // Only the second open publishes a document and a URL.
        QCOMPARE(documents.count(), 1);
        QCOMPARE(urls.count(), 1);
        QCOMPARE(model.fileUrl(), second);
        QCOMPARE(model.delimiterBadge()->text(), QStringLiteral("TAB"));
        // The tab delimiter is detected from the content, and the second file's one data row
        // follows its header.
        QCOMPARE(model.rowCount(), std::optional<qsizetype>(1));
    }

    // A re-parse keeps the search but clears the filters, the sort, the hidden columns and the
    // selection.
    void reparseKeepsTheSearchAndClearsTheRest()
    {
        CSVToolViewModel model;
        model.setSearchQuery(QStringLiteral("li"));
        model.setColumnFilter(0, QStringLiteral("a"));
        model.setSortOrder({{0, true}});
        model.setHiddenColumns({2});
        model.setSelection({0});
        // The sample has no semicolons, so a semicolon delimiter makes each whole line a single
        // cell.
        model.setDelimiterChoice(CSVToolViewModel::DelimiterChoice::semicolon);
        QCOMPARE(model.document()->delimiter(), U','); // a choice alone does not re-parse
        model.reparse();
        QTRY_COMPARE(uint(model.document()->delimiter()), uint(';'));
        QCOMPARE(model.searchQuery(), QStringLiteral("li"));
        QVERIFY(model.columnFilters().isEmpty());
        QVERIFY(model.sortOrder().isEmpty());
        QVERIFY(model.hiddenColumns().isEmpty());
        QVERIFY(model.selection().isEmpty());
        QCOMPARE(model.columnCount(), std::optional<qsizetype>(1));
        // Parsed again from the text it was parsed from: each line of the sample is one cell.
        const QStringList lines = CSVToolViewModel::sampleText().split(u'\n');
        QCOMPARE(model.document()->columns().first().name, lines.first());
        QCOMPARE(model.rowCount(), std::optional<qsizetype>(lines.size() - 1));
        for (qsizetype r = 0; r + 1 < lines.size(); ++r)
            QCOMPARE(model.document()->cell(r, 0), lines[r + 1]);

        model.setTreatFirstRowAsHeader(false);
        model.reparse();
        // Without a header row every sample line is a row, and the one column gets the generated
        // name "A".
        QTRY_COMPARE(model.rowCount(), std::optional<qsizetype>(6));
        QCOMPARE(model.document()->columns().first().name, QStringLiteral("A"));
    }

    // The re-parse for a new delimiter must not be lost to an open that fails right after it.
    void aFailedOpenAfterADelimiterChangeStillReparses()
    {
        QTemporaryDir dir;
        CSVToolViewModel model;
        // The re-parse is asked for first and the failing open second, so a re-parse lost to the
        // failed open would leave the comma in place.
        model.setDelimiterChoice(CSVToolViewModel::DelimiterChoice::semicolon);
        model.reparse();
        model.open(QUrl::fromLocalFile(dir.filePath(QStringLiteral("missing.csv"))));
        QTRY_COMPARE(uint(model.document()->delimiter()), uint(';'));
        settle(model);
        // The delimiter is checked again after settle, so nothing that arrives later can undo the
        // re-parse.
        QCOMPARE(uint(model.document()->delimiter()), uint(';'));
    }

    void invalidUtf8IsReplaced()
    {
        QTemporaryDir dir;
        CSVToolViewModel model;
        // The 0xFF byte is not valid UTF-8. It becomes U+FFFD, and the file still opens without a
        // parse error.
        model.open(writeFile(dir, QStringLiteral("bad.csv"), "h\nx\xFFy\n"));
        QTRY_COMPARE(model.document()->cell(0, 0), QString::fromUtf16(u"x\uFFFDy"));
        settle(model);
        QVERIFY(!model.parseError());
    }

    // A file the memory guard lets in must fit through the tool's heaviest work: opened, sorted,
    // searched and copied whole as a Markdown table (the clipboard's text included).
    void heaviestWorkFitsTheMemoryGuard_data()
    {
        QTest::addColumn<QString>("row");
        QTest::newRow("ASCII") << QStringLiteral("%1,Emile Zoe,\"here, some text\",12.5,true\n");
        QTest::newRow("mixed Unicode") << QStringLiteral("%1,\u00C9mile Zo\u00EB,\"\u65E5\u672C\u8A9E, \U0001F600\",12.5,\u00FCber\n");
    }
    void heaviestWorkFitsTheMemoryGuard()
    {
        QFETCH(QString, row);
        // Appends the data-row template until the text reaches the requested size. The id filled
        // in is i * 7919 % 100003.
        const auto document = [&](qint64 bytes) {
            QByteArray out = "id,name,note,score,flag\n";
            for (int i = 0; out.size() < bytes; ++i)
                out += row.arg(qint64(i) * 7919 % 100003).toUtf8();
            return out;
        };
        QTemporaryDir dir;
        const auto heaviestWork = [&](const QByteArray& bytes) {
            CSVToolViewModel model;
            model.open(writeFile(dir, QStringLiteral("big.csv"), bytes));
            QTRY_VERIFY_WITH_TIMEOUT(model.rowCount().has_value(), 60000);
            settle(model);
            // Two sort keys: column 2 in descending order, then column 1 in ascending order.
            model.setSortOrder({{2, false}, {1, true}});
            settle(model);
            model.setSearchQuery(QStringLiteral("e"));
            settle(model);
            model.copyVisible(true);
            QTRY_VERIFY_WITH_TIMEOUT(!model.isCopying(), 60000);
            QVERIFY(clipboardText().startsWith(QStringLiteral("| id |")));
            // Clearing the clipboard keeps the copied text from counting in the next measured run.
            QGuiApplication::clipboard()->clear();
        };
        // measure builds documents with the generator and runs the work on each; it yields nothing
        // where no resident peak can be read.
        const std::optional<PeakMemory::Measured> measured = PeakMemory::measure(document, heaviestWork);
        if (!measured)
            QSKIP("This system keeps no resident peak to measure.");
        // The peak has to stay within memoryPerFileByte for each byte of the file, the same factor
        // the memory guard uses when it admits a file.
        QVERIFY2(measured->within(CSVToolViewModel::memoryPerFileByte), qPrintable(measured->said()));
    }
};

// The .moc include is needed because the test class with Q_OBJECT is declared in this .cpp file.
QUORRIX_TEST_MAIN(CSVToolViewModelTest)
#include "CSVToolViewModelTest.moc"
