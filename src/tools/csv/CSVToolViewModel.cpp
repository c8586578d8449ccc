/*
 * Keeps a CSV document as repaired UTF-8 text and its parse, plus the search, column filters,
 * sort, hidden columns and selection that decide what the table shows and what gets copied.
 * Parsing runs on m_parseTask, searching, filtering and sorting on m_refineTask, and copying on
 * m_copyTask, and each result comes back to the GUI thread through a completion lambda. Every
 * change to the document or to the refinements bumps m_revision. The shown rows count as current
 * only while m_shownRevision equals it, and results from an older revision are dropped. A copy is
 * written at once when it is small, built on the copy task otherwise, or held as a pending copy
 * until the refinement of its revision arrives.
 */
#include "tools/csv/CSVToolViewModel.h"

#include "kit/ClipboardWriter.h"
#include "formats/Utf8Encoder.h"
#include "kit/DynamicColor.h"
#include "kit/MemoryBudget.h"
#include "kit/StatusColor.h"
#include "kit/TextFileLoader.h"
#include "tools/csv/CSVRowExporters.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QTimer>

#include <numeric>

CSVToolViewModel::CSVToolViewModel(QObject* parent) : QObject(parent)
{
    // The sample is parsed on the calling thread, so the table has a document and all its rows
    // before any task has run.
    m_rawText = Utf8Encoder::toUtf8(sampleText()); // well-formed: made from a QString
    m_documentOptions = currentOptions();
    m_document = CSVParser::parseCSV(m_rawText, std::nullopt, true);
    m_shownRows = allRowsOf(*m_document);
    // Matching revisions mark the identity row list as current; nothing is searched yet.
    m_shownRevision = m_revision;
    // A run that fails (memory runs out) leaves everything as it was and says so.
    m_parseTask.setFailureHandler(
        [this](QuietTask::Failure failure) { setParseError(QuietTask::failureSentence(failure)); });
    m_refineTask.setFailureHandler(
        [this](QuietTask::Failure failure) { setParseError(QuietTask::failureSentence(failure)); });
    // A failed copy also ends the copying state, and keeps a sentence that the next copyRows or
    // pending copy clears.
    m_copyTask.setFailureHandler([this](QuietTask::Failure failure) {
        m_copying = false;
        m_copyFailure = failure == QuietTask::Failure::outOfMemory
                            ? QStringLiteral("The rows were not copied: there was not enough memory.")
                            : QStringLiteral("The rows were not copied because of an unexpected error.");
        emit copyStateChanged();
    });
}

CSVToolViewModel::~CSVToolViewModel() = default;

QString CSVToolViewModel::sampleText()
{
    return QStringLiteral("Name,Status,Score,Updated\n"
                          "Alice,active,92,2024-03-14\n"
                          "Bob,pending,78,2024-02-29\n"
                          "Cleo,inactive,85,2024-01-08\n"
                          "Dee,active,64,2023-12-19\n"
                          "Eun,pending,99,2024-04-02");
}

const QString& CSVToolViewModel::unreadableFileSentence()
{
    static const QString sentence = QStringLiteral("Could not read file.");
    return sentence;
}

const QString& CSVToolViewModel::noRowsSentence()
{
    static const QString sentence = QStringLiteral("No rows found.");
    return sentence;
}

// std::nullopt asks the parser to work the delimiter out itself.
std::optional<char32_t> CSVToolViewModel::delimiterArgument(DelimiterChoice choice)
{
    switch (choice) {
    case DelimiterChoice::automatic:
        return std::nullopt;
    case DelimiterChoice::comma:
        return U',';
    case DelimiterChoice::semicolon:
        return U';';
    case DelimiterChoice::tab:
        return U'\t';
    case DelimiterChoice::pipe:
        return U'|';
    }
    // Reached only for a value outside the enumerators, which falls back to automatic detection.
    return std::nullopt;
}

// --- setters: store, notify, and bring the shown rows up to date where they depend on it. The
// rows are out of date before anyone hears of the change: a copy asked for then waits for them.

void CSVToolViewModel::setSearchQuery(const QString& query)
{
    if (query == m_searchQuery)
        return;
    m_searchQuery = query;
    // Runs before the signal, so anyone reacting to searchQueryChanged already sees the rows as
    // out of date.
    refinementsChanged();
    emit searchQueryChanged();
}

void CSVToolViewModel::setColumnFilters(const QMap<qint64, QString>& filters)
{
    if (filters == m_columnFilters)
        return;
    m_columnFilters = filters;
    refinementsChanged();
    emit columnFiltersChanged();
}

// Empty text removes the column's entry instead of storing an empty filter, so clearing a filter
// can compare equal to having none and skip the update.
void CSVToolViewModel::setColumnFilter(qint64 columnID, const QString& text)
{
    QMap<qint64, QString> filters = m_columnFilters;
    if (text.isEmpty())
        filters.remove(columnID);
    else
        filters.insert(columnID, text);
    setColumnFilters(filters);
}

void CSVToolViewModel::setSortOrder(const QList<CSVSortDescriptor>& order)
{
    if (order == m_sortOrder)
        return;
    m_sortOrder = order;
    refinementsChanged();
    emit sortOrderChanged();
}

// Hiding columns changes no rows, so the revision stays and no refinement runs; copies read the
// columns when they start.
void CSVToolViewModel::setHiddenColumns(const QSet<qint64>& hidden)
{
    if (hidden == m_hiddenColumns)
        return;
    m_hiddenColumns = hidden;
    emit hiddenColumnsChanged();
}

// Only stores the choice; the table changes when reparse or open next parses with currentOptions.
void CSVToolViewModel::setDelimiterChoice(DelimiterChoice choice)
{
    if (choice == m_delimiterChoice)
        return;
    m_delimiterChoice = choice;
    emit delimiterChoiceChanged();
}

void CSVToolViewModel::setTreatFirstRowAsHeader(bool header)
{
    if (header == m_treatFirstRowAsHeader)
        return;
    m_treatFirstRowAsHeader = header;
    emit treatFirstRowAsHeaderChanged();
}

void CSVToolViewModel::setSelection(const QSet<qint64>& selection)
{
    if (selection == m_selection)
        return;
    m_selection = selection;
    emit selectionChanged();
}

void CSVToolViewModel::setParseError(const std::optional<QString>& error)
{
    if (error == m_parseError)
        return;
    m_parseError = error;
    emit parseErrorChanged();
}

// --- parse cycle

CSVToolViewModel::ParseOptions CSVToolViewModel::currentOptions() const
{
    return ParseOptions{delimiterArgument(m_delimiterChoice), m_treatFirstRowAsHeader};
}

void CSVToolViewModel::open(const QUrl& fileUrl)
{
    const ParseOptions options = currentOptions();
    // The file is read as bytes and parsed as UTF-8 without a UTF-16 copy: a large file would
    // need twice its size again.
    m_parseTask.runNow<Loaded>(
        [fileUrl, options](const std::atomic_bool& cancelled) {
            Loaded loaded;
            // A refusal from the memory budget leaves readable false and the refusal text set,
            // which the completion shows instead of the generic sentence.
            if ((loaded.refusal = MemoryBudget::refusalToOpen(fileUrl, memoryPerFileByte)))
                return loaded;
            const QString path = fileUrl.toLocalFile();
            // A remote URL or a directory leaves both readable and refusal unset, so the
            // completion reports unreadableFileSentence.
            if (!fileUrl.isLocalFile() || QFileInfo(path).isDir())
                return loaded;
            std::optional<QByteArray> bytes = TextFileLoader::readBytes(path);
            if (!bytes)
                return loaded;
            loaded.readable = true;
            loaded.text = CSVParser::repairedUtf8(std::move(*bytes));
            // Stops between repair and parse; the parse itself also gets the flag.
            if (cancelled)
                return loaded;
            loaded.document = CSVParser::parseCSV(loaded.text, options.delimiter, options.header, &cancelled,
                                                  CSVParser::TextState::repaired);
            loaded.allRows = allRowsOf(loaded.document);
            return loaded;
        },
        [this, fileUrl, options](Loaded loaded) {
            if (!loaded.readable) {
                setParseError(loaded.refusal.value_or(unreadableFileSentence()));
                // A re-parse for a new delimiter or header choice that this open superseded
                // still has to happen, or the table would not match the controls.
                if (!(m_documentOptions == currentOptions()))
                    reparse();
                return;
            }
            // Clearing the search first makes apply take its all-rows path, and that path cancels
            // the refinement this setter just scheduled against the old document.
            setSearchQuery(QString());
            apply(loaded.document, loaded.allRows, fileUrl, loaded.text, options);
        });
}

void CSVToolViewModel::reparse()
{
    const ParseOptions options = currentOptions();
    // m_rawText was already repaired when it was loaded, hence TextState::repaired below.
    const QByteArray text = m_rawText;
    m_parseTask.runNow<Loaded>(
        [text, options](const std::atomic_bool& cancelled) {
            Loaded parsed;
            parsed.document =
                CSVParser::parseCSV(text, options.delimiter, options.header, &cancelled, CSVParser::TextState::repaired);
            parsed.allRows = allRowsOf(parsed.document);
            return parsed;
        },
        [this, options](Loaded parsed) { apply(parsed.document, parsed.allRows, std::nullopt, std::nullopt, options); });
}

CSVToolViewModel::RowIDs CSVToolViewModel::allRowsOf(const CSVParser::Document& document)
{
    // Rows in file order: a document of 3 rows gives {0, 1, 2}.
    auto rows = std::make_shared<std::vector<qint32>>(size_t(document.rowCount()));
    std::iota(rows->begin(), rows->end(), 0);
    return rows;
}

void CSVToolViewModel::apply(const CSVParser::Document& document, const RowIDs& allRows, const std::optional<QUrl>& url,
                             const std::optional<QByteArray>& text, ParseOptions options)
{
    // Everything is stored first and announced after, so that no observer sees the new
    // document beside the old refinements or the old rows.
    const bool urlChanged = url && *url != m_fileUrl;
    if (urlChanged)
        m_fileUrl = *url;
    if (text)
        m_rawText = *text;
    m_document = document;
    m_documentOptions = options;
    const std::optional<QString> error =
        document.columnCount() == 0 ? std::optional<QString>(noRowsSentence()) : std::nullopt;
    const bool errorChanged = error != m_parseError;
    m_parseError = error;
    // Refinements are cleared directly, not through the setters, so the revision goes up once
    // below instead of once per setter.
    m_columnFilters.clear();
    m_sortOrder.clear();
    m_hiddenColumns.clear();
    m_selection.clear();
    // The table shows the new document's rows at once: all of them in file order, or, while a
    // search is typed in, none until the search's result arrives.
    ++m_revision;
    // A copy still waiting for an older revision now works out its rows from its own snapshot.
    revisionChanged();
    if (m_searchQuery.isEmpty()) {
        m_shownRows = allRows;
        m_shownRevision = m_revision;
        m_refineTask.cancel();
    } else {
        // The new document's rows stay hidden until the refinement for the running search arrives.
        m_shownRows = std::make_shared<const std::vector<qint32>>();
        scheduleRefine();
    }
    if (urlChanged)
        emit fileUrlChanged();
    emit documentChanged();
    if (errorChanged)
        emit parseErrorChanged();
    emit shownRowsChanged();
    emit columnFiltersChanged();
    emit sortOrderChanged();
    emit hiddenColumnsChanged();
    emit selectionChanged();
}

// --- rows

void CSVToolViewModel::refinementsChanged()
{
    // Makes the shown rows stale straight away, before the refinement result exists.
    ++m_revision;
    revisionChanged();
    scheduleRefine();
}

void CSVToolViewModel::revisionChanged()
{
    // The result a waiting copy wanted will never come: it works out its rows itself.
    if (m_pendingCopy && m_pendingCopy->revision != m_revision)
        startPendingCopy(nullptr);
}

// Each input is copied into the task so the worker never reads members that the GUI thread may
// change meanwhile.
void CSVToolViewModel::scheduleRefine()
{
    if (!m_document) {
        m_refineTask.cancel();
        m_shownRows = std::make_shared<const std::vector<qint32>>();
        m_shownRevision = m_revision;
        emit shownRowsChanged();
        return;
    }
    const CSVParser::Document document = *m_document;
    const QString query = m_searchQuery;
    const QMap<qint64, QString> filters = m_columnFilters;
    const QList<CSVSortDescriptor> order = m_sortOrder;
    const quint64 revision = m_revision;
    m_refineTask.schedule<std::optional<std::vector<qint32>>>(
        [document, query, filters, order](const std::atomic_bool& cancelled) {
            return CSVRefinement::visibleRows(document, query, filters, order, &cancelled);
        },
        [this, revision](std::optional<std::vector<qint32>> rows) {
            // No value means the refinement was cancelled; a different revision means the inputs
            // have changed since it started.
            if (!rows || revision != m_revision)
                return;
            m_shownRows = std::make_shared<const std::vector<qint32>>(std::move(*rows));
            m_shownRevision = revision;
            // Also fills the cache, so visibleRows for this revision needs no second refinement.
            m_visibleCache = m_shownRows;
            m_visibleCacheRevision = revision;
            emit shownRowsChanged();
            if (m_pendingCopy && m_pendingCopy->revision == revision)
                startPendingCopy(m_shownRows);
        });
}

// nullptr means the rows of the current revision are not known yet and would have to be computed;
// nothing is computed here.
CSVToolViewModel::RowIDs CSVToolViewModel::currentVisibleRows() const
{
    if (!m_document)
        return std::make_shared<const std::vector<qint32>>();
    if (m_shownRevision == m_revision)
        return m_shownRows;
    if (m_visibleCacheRevision == m_revision)
        return m_visibleCache;
    return nullptr;
}

// When the rows are stale this searches, filters and sorts on the calling thread, without a cancel
// flag, and keeps the result for this revision only.
const std::vector<qint32>& CSVToolViewModel::visibleRows() const
{
    if (m_shownRevision == m_revision)
        return *m_shownRows;
    if (m_visibleCacheRevision != m_revision) {
        m_visibleCache = std::make_shared<const std::vector<qint32>>(
            m_document ? CSVRefinement::visibleRows(*m_document, m_searchQuery, m_columnFilters, m_sortOrder)
                             .value_or(std::vector<qint32>())
                       : std::vector<qint32>());
        m_visibleCacheRevision = m_revision;
    }
    return *m_visibleCache;
}

QList<CSVParser::Column> CSVToolViewModel::visibleColumns() const
{
    QList<CSVParser::Column> columns;
    if (!m_document)
        return columns;
    // Shared, not copied: a wide file has a hundred thousand columns, and this is asked often.
    if (m_hiddenColumns.isEmpty())
        return m_document->columns();
    columns.reserve(m_document->columnCount() - m_hiddenColumns.size());
    for (const CSVParser::Column& column : m_document->columns()) {
        if (!m_hiddenColumns.contains(column.id))
            columns.append(column);
    }
    return columns;
}

// --- status

std::optional<qsizetype> CSVToolViewModel::rowCount() const
{
    return m_document ? std::optional<qsizetype>(m_document->rowCount()) : std::nullopt;
}

std::optional<qsizetype> CSVToolViewModel::columnCount() const
{
    return m_document ? std::optional<qsizetype>(m_document->columnCount()) : std::nullopt;
}

std::optional<PaneBadge> CSVToolViewModel::delimiterBadge() const
{
    // An error shows ERROR even when a document is still present.
    if (m_parseError)
        return PaneBadge(QStringLiteral("ERROR"), StatusColor::red());
    if (!m_document)
        return std::nullopt;
    QString text;
    switch (m_document->delimiter()) {
    case U',': text = QStringLiteral("COMMA"); break;
    case U';': text = QStringLiteral("SEMICOLON"); break;
    case U'\t': text = QStringLiteral("TAB"); break;
    case U'|': text = QStringLiteral("PIPE"); break;
    // Any other delimiter is shown as itself, for example ':' gives ":".
    default: {
        const char32_t d = m_document->delimiter();
        text = QString::fromUcs4(&d, 1);
    }
    }
    return PaneBadge(text, DynamicColor::secondary());
}

int CSVToolViewModel::activeFilterCount() const
{
    int count = 0;
    // setColumnFilters can store empty texts, so only non-empty ones are counted.
    for (const QString& text : m_columnFilters) {
        if (!text.isEmpty())
            ++count;
    }
    return count;
}

bool CSVToolViewModel::hasRefinements() const
{
    return !m_searchQuery.isEmpty() || activeFilterCount() > 0 || !m_sortOrder.isEmpty();
}

// --- actions

void CSVToolViewModel::defer(std::function<void()> change)
{
    // Runs the change from the event loop once the current call has returned; with this as
    // context, it is dropped if the view model is destroyed first.
    QTimer::singleShot(0, this, std::move(change));
}

void CSVToolViewModel::showAllColumns()
{
    defer([this] { setHiddenColumns({}); });
}

void CSVToolViewModel::hideAllColumns()
{
    // Column ids are collected now, from the document as it is at the time of the call.
    QSet<qint64> all;
    if (m_document) {
        for (const CSVParser::Column& column : m_document->columns())
            all.insert(column.id);
    }
    defer([this, all] { setHiddenColumns(all); });
}

void CSVToolViewModel::setColumn(qint64 columnID, bool visible)
{
    defer([this, columnID, visible] {
        // The hidden set is read when the deferred change runs, so two calls in a row both take
        // effect.
        QSet<qint64> hidden = m_hiddenColumns;
        if (visible)
            hidden.remove(columnID);
        else
            hidden.insert(columnID);
        setHiddenColumns(hidden);
    });
}

void CSVToolViewModel::resetRefinements()
{
    defer([this] {
        setSearchQuery(QString());
        setColumnFilters({});
        setSortOrder({});
    });
}

namespace {
// The visible rows that are selected, in display order; all of them when none is.
std::vector<qint32> selectedAmong(const std::vector<qint32>& rows, const QSet<qint64>& selection,
                                  const std::atomic_bool& cancelled)
{
    // Example: rows {4, 2, 7} with selection {7, 9} give {7}; with selection {9}, nothing matches
    // and all three rows are returned.
    std::vector<qint32> selected;
    if (!selection.isEmpty()) {
        selected.reserve(std::min(rows.size(), size_t(selection.size())));
        for (size_t i = 0; i < rows.size(); ++i) {
            // Checks the cancel flag once every 65536 rows, starting at row 0.
            if ((i & 0xFFFF) == 0 && cancelled.load(std::memory_order_relaxed))
                return {};
            if (selection.contains(rows[i]))
                selected.push_back(rows[i]);
        }
    }
    return selected.empty() ? rows : selected;
}

// The cells and bytes a copy of these rows writes, counting stopped once past the limits.
bool isSmallCopy(const CSVParser::Document& document, const std::vector<qint32>& rows,
                 const QList<CSVParser::Column>& columns)
{
    // A row with no columns still counts as one cell. For example, 1000 rows of 5 columns count as
    // 5000 cells against immediateCopyCells.
    if (qsizetype(rows.size()) * std::max<qsizetype>(1, columns.size()) > CSVToolViewModel::immediateCopyCells)
        return false;
    qsizetype bytes = 0;
    for (const qint32 row : rows) {
        for (const CSVParser::Column& column : columns)
            bytes += document.cellUtf8(row, column.id).size();
        // Checked after each row, so a large copy stops counting bytes soon after it passes the
        // limit.
        if (bytes > CSVToolViewModel::immediateCopyBytes)
            return false;
    }
    return true;
}
} // namespace

void CSVToolViewModel::copyRows(CSVCopyFormat format, const CSVParser::Document& document, qsizetype maxRows,
                                RowsOfCopy rows, const QList<CSVParser::Column>& columns)
{
    // Any earlier failure or running copy ends here; the state change is announced only by the
    // path that follows.
    const bool hadFailed = std::exchange(m_copyFailure, std::nullopt).has_value();
    const bool wasCopying = std::exchange(m_copying, false);
    m_pendingCopy.reset();
    m_copyTask.cancel();
    // Picking rows out of many costs as much as writing them: only a short list is picked here.
    if (maxRows * std::max<qsizetype>(1, columns.size()) <= immediateCopyCells) {
        // Picking here runs with a flag that is never set.
        const std::atomic_bool never{false};
        std::vector<qint32> ids = rows(never);
        if (isSmallCopy(document, ids, columns)) {
            const QString text = CSVParser::textFromUtf8(csvRowsAsUtf8(format, document, ids, columns));
            ClipboardWriter::writeText(text);
            // The state is announced only if it was showing a copy or a failure; otherwise nothing
            // visible changed.
            if (wasCopying || hadFailed) {
                m_copyRowsDone = m_copyRowsTotal = qsizetype(ids.size());
                emit copyStateChanged();
            }
            return;
        }
        // Rows already picked are handed to the worker, so it does not pick them again.
        rows = [ids = std::move(ids)](const std::atomic_bool&) { return ids; };
    }
    m_copying = true;
    m_copyRowsDone = 0;
    // The bound stands in as the total until the worker publishes the real count.
    m_copyRowsTotal = maxRows;
    struct Built {
        QByteArray text;
        bool complete = false;
    };
    // Progress comes as rows done; the total is known once the rows are picked.
    using Progress = std::pair<qsizetype, qsizetype>;
    m_copyTask.runNow<Built, Progress>(
        [document, rows = std::move(rows), columns, format](const std::atomic_bool& cancelled,
                                                            const std::function<void(Progress)>& publish) {
            Built built;
            const std::vector<qint32> ids = rows(cancelled);
            if (cancelled)
                return built;
            const qsizetype total = qsizetype(ids.size());
            publish({0, total});
            // A few updates a second: each is a trip through the GUI thread's queue.
            std::atomic<qint64> nextReport{0};
            QElapsedTimer clock;
            clock.start();
            built.text = csvRowsAsUtf8(format, document, ids, columns, &cancelled, [&](qsizetype done) {
                const qint64 now = clock.elapsed();
                qint64 due = nextReport.load(std::memory_order_relaxed);
                // Progress may be reported from several threads, so the compare-exchange lets only
                // one of them publish in each 50 ms window.
                if (now >= due && nextReport.compare_exchange_strong(due, now + 50))
                    publish({done, total});
            });
            // A cancelled build is marked incomplete and leaves the clipboard unchanged.
            built.complete = !cancelled;
            return built;
        },
        [this](Progress progress) {
            m_copyRowsDone = progress.first;
            m_copyRowsTotal = progress.second;
            emit copyStateChanged();
        },
        [this](Built built) {
            if (built.complete)
                ClipboardWriter::writeUtf8Text(built.text);
            m_copying = false;
            m_copyRowsDone = m_copyRowsTotal;
            emit copyStateChanged();
        });
    // Announces the start: copying is true and done is 0 before any progress arrives.
    emit copyStateChanged();
}

void CSVToolViewModel::cancelCopy()
{
    // With no copy running or waiting, there is nothing to stop and no signal is sent.
    if (!m_copying)
        return;
    m_copying = false;
    m_pendingCopy.reset();
    m_copyTask.cancel();
    emit copyStateChanged();
}

namespace {
// The visible rows that lie at the ranges' positions of `shown`, in visible order; all of them
// when none does.
std::vector<qint32> markedAmong(const std::vector<qint32>& visible, const std::vector<qint32>& shown,
                                const QList<CSVToolViewModel::PositionRange>& ranges, qsizetype rowCount,
                                const std::atomic_bool& cancelled)
{
    // One bit per row of the document, not a set of ids: millions of them are marked at once.
    std::vector<bool> marked(size_t(rowCount), false);
    // Positions index shown, the row order on screen when the ranges were taken, while the result
    // follows visible. Example: shown {5, 1, 3} with range 1..2 marks ids 1 and 3; visible {3, 1,
    // 0, 5} then gives {3, 1}.
    for (const CSVToolViewModel::PositionRange& range : ranges) {
        if (cancelled.load(std::memory_order_relaxed))
            return {};
        for (qsizetype p = range.first; p <= range.last; ++p) {
            const qint32 id = shown[size_t(p)];
            if (id < rowCount) // shown rows of an older document
                marked[size_t(id)] = true;
        }
    }
    std::vector<qint32> picked;
    for (size_t i = 0; i < visible.size(); ++i) {
        if ((i & 0xFFFF) == 0 && cancelled.load(std::memory_order_relaxed))
            return {};
        if (visible[i] < rowCount && marked[size_t(visible[i])])
            picked.push_back(visible[i]);
    }
    return picked.empty() ? visible : picked;
}

std::function<std::vector<qint32>(const std::vector<qint32>&, const std::atomic_bool&)>
pickSelected(const QSet<qint64>& selection)
{
    // With an empty selection, selectedAmong returns every row it is given, which is how
    // copyVisible copies all visible rows.
    return [selection](const std::vector<qint32>& visible, const std::atomic_bool& cancelled) {
        return selectedAmong(visible, selection, cancelled);
    };
}
} // namespace

void CSVToolViewModel::copySelection(bool asMarkdown)
{
    copyVisibleRows(asMarkdown ? CSVCopyFormat::markdown : CSVCopyFormat::json, pickSelected(m_selection));
}

void CSVToolViewModel::copyVisible(bool asMarkdown)
{
    copyVisibleRows(asMarkdown ? CSVCopyFormat::markdown : CSVCopyFormat::json, pickSelected({}));
}

void CSVToolViewModel::copySelectionAsTSV()
{
    copyVisibleRows(CSVCopyFormat::tsv, pickSelected(m_selection));
}

void CSVToolViewModel::copyVisibleRows(CSVCopyFormat format, PickRows pick)
{
    // Without a document, an empty one is copied, which gives no rows.
    const CSVParser::Document document = m_document.value_or(CSVParser::Document());
    const QList<CSVParser::Column> columns = visibleColumns();
    RowIDs rows = currentVisibleRows();
    // A short table is searched and sorted here as quickly as its copy is written.
    if (!rows && document.rowCount() * std::max<qsizetype>(1, columns.size()) <= immediateCopyCells) {
        // Fills m_visibleCache for this revision, so the next line finds the rows there.
        visibleRows();
        rows = currentVisibleRows();
    }
    if (rows) {
        copyRows(format, document, qsizetype(rows->size()),
                 [rows, pick = std::move(pick)](const std::atomic_bool& cancelled) { return pick(*rows, cancelled); },
                 columns);
        return;
    }
    // Working the rows out here would freeze the window for seconds on a long table: the copy
    // waits for the running search, filter or sort instead.
    m_copyTask.cancel();
    m_copyFailure.reset();
    // The snapshot keeps the document, refinements, pick and columns of this moment, so later
    // edits do not change what this copy holds.
    m_pendingCopy = PendingCopy{format, m_revision, document, m_searchQuery, m_columnFilters, m_sortOrder, std::move(pick), columns};
    m_copying = true;
    m_copyRowsDone = 0;
    // The document's row count serves as the upper bound until the rows are known.
    m_copyRowsTotal = document.rowCount();
    emit copyStateChanged();
}

void CSVToolViewModel::startPendingCopy(const RowIDs& rows)
{
    // Moved out and reset before copyRows, which also resets m_pendingCopy.
    PendingCopy copy = std::move(*m_pendingCopy);
    m_pendingCopy.reset();
    RowsOfCopy pick;
    if (rows) {
        pick = [rows, pick = std::move(copy.pick)](const std::atomic_bool& cancelled) { return pick(*rows, cancelled); };
    } else {
        // With no rows given, the revision moved on, so the worker refines the snapshot itself; a
        // cancelled refinement yields no rows.
        pick = [copy](const std::atomic_bool& cancelled) {
            const std::optional<std::vector<qint32>> visible =
                CSVRefinement::visibleRows(copy.document, copy.query, copy.filters, copy.order, &cancelled);
            return visible ? copy.pick(*visible, cancelled) : std::vector<qint32>();
        };
    }
    copyRows(copy.format, copy.document, rows ? qsizetype(rows->size()) : copy.document.rowCount(), std::move(pick),
             copy.columns);
}

bool CSVToolViewModel::copyShownRowsAsTSV(const QList<PositionRange>& ranges)
{
    if (!m_document)
        return false;
    const qsizetype shown = qsizetype(m_shownRows->size());
    QList<PositionRange> clipped;
    qsizetype count = 0;
    for (PositionRange range : ranges) {
        // Ranges are clipped to the shown rows. With 10 shown, -3..4 becomes 0..4 and counts 5,
        // while 12..15 is dropped.
        range.first = std::max<qsizetype>(range.first, 0);
        range.last = std::min(range.last, shown - 1);
        if (range.first > range.last)
            continue;
        clipped.append(range);
        // Overlapping ranges are counted twice here; the count only bounds the copy and tests for
        // zero.
        count += range.last - range.first + 1;
    }
    // An empty range list means every shown row.
    if (ranges.isEmpty())
        count = shown;
    const QList<CSVParser::Column> columns = visibleColumns();
    if (count == 0 || columns.isEmpty())
        return false;
    // Ranges that overlap give their rows once, in shown order.
    std::sort(clipped.begin(), clipped.end(),
              [](const PositionRange& a, const PositionRange& b) { return a.first < b.first; });
    const bool all = ranges.isEmpty();
    // The ranges point into the shown rows of an older revision, so markedAmong maps them onto
    // rows by id.
    if (m_shownRevision != m_revision) {
        // The rows are being searched, filtered or sorted again: the rows at these positions now
        // are copied in the order they are about to be shown in, as the other copies do.
        copyVisibleRows(CSVCopyFormat::tsv,
                        all ? pickSelected({})
                            : [shownRows = m_shownRows, clipped, rowCount = m_document->rowCount()](
                                  const std::vector<qint32>& visible, const std::atomic_bool& cancelled) {
                                  return markedAmong(visible, *shownRows, clipped, rowCount, cancelled);
                              });
        return true;
    }
    copyRows(CSVCopyFormat::tsv, *m_document, count,
             [shownRows = m_shownRows, clipped, all](const std::atomic_bool&) {
                 if (all)
                     return *shownRows;
                 std::vector<qint32> ids;
                 qsizetype next = 0;
                 for (const PositionRange& range : clipped) {
                     // next is the first position not yet copied. For example, 2..5 then 4..8
                     // copies 2 through 5 and then 6 through 8.
                     for (qsizetype p = std::max(range.first, next); p <= range.last; ++p)
                         ids.push_back((*shownRows)[size_t(p)]);
                     next = std::max(next, range.last + 1);
                 }
                 return ids;
             },
             columns);
    return true;
}
