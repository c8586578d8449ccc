/*
 * Builds the JSON tool's view and binds it to a JSONToolViewModel: a toolbar with Open and a
 * search field, a scope bar shown only while there is a query, an error line, and an editable
 * input pane beside a read-only, coloured output pane. Control runs one way: widgets call the
 * model's setters and operations, and the model's signals call refresh methods that read its
 * published state back into the widgets. The constructor refreshes everything once, then attaches
 * both editors as the model's snapshot sources so it can drop its own copies; the destructor
 * detaches them while the model is alive. Copy confirmations and the floating invalid-JSON banner
 * are view-only state.
 */
#include "tools/json/ui/JSONToolView.h"

#include "kit/ByteSizeLabel.h"
#include "kit/DynamicColor.h"
#include "kit/StatusColor.h"
#include "kit/ui/Metric.h"
#include "kit/ui/MetricDivider.h"
#include "kit/ui/OpenPanel.h"
#include "kit/ui/PaneButton.h"
#include "kit/ui/PaneSplit.h"
#include "kit/ui/NoticeCard.h"
#include "kit/ui/SymbolIcon.h"
#include "kit/ui/ToolPane.h"
#include "kit/ui/ToolbarSearchField.h"
#include "kit/ui/ToolbarSearchItem.h"
#include "kit/ui/ToolbarSegmentedPicker.h"
#include "tools/json/JSONToolViewModel.h"
#include "kit/ui/CodeEditor.h"
#include "kit/ui/CodeTextView.h"
#include "kit/ui/JSONColouring.h"
#include "kit/ui/AccessibleElement.h"
#include "kit/ui/PaletteBinding.h"
#include "kit/ui/FontScale.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScopedValueRollback>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>

using JSONFormatter::Indent;
using JSONFormatter::SortMode;
using Pane = JSONToolViewModel::Pane;

namespace {

// Joins the count and the singular or plural word: countText(1, "line", "lines") gives "1 line",
// and 0 or 12 give "0 lines" and "12 lines".
QString countText(qint64 n, const char* one, const char* many)
{
    return QString::number(n) + QLatin1Char(' ') + QLatin1String(n == 1 ? one : many);
}

// The indent picker's raw value for an indent, so setSelection can find the segment: tabs give
// "tabs", and Indent::spaces(4) gives "4", matching the picker's "2", "4" and "tabs" items.
QVariant indentValue(Indent indent)
{
    return indent.kind == Indent::Kind::tabs ? QStringLiteral("tabs") : QString::number(indent.count);
}

// The file dialog's filters, in the order they are offered.
const QStringList& openFilters()
{
    // Built once per process.
    static const QStringList filters = {QStringLiteral("JSON files (*.json)"), QStringLiteral("Text files (*.txt)"),
                                        QStringLiteral("All files (*)")};
    return filters;
}

} // namespace

// Every widget is built before connectModel and the refreshes run, because each refresh writes
// into several of them.
JSONToolView::JSONToolView(JSONToolViewModel* model, QWidget* parent)
    : ToolView(parent), m_model(model), m_liveModel(model)
{
    setMinimumSize(640, 420);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addWidget(buildToolbar());
    root->addWidget(buildScopeBar());

    m_openError = new QLabel;
    m_openError->setTextFormat(Qt::PlainText);
    m_openError->setWordWrap(true);
    m_openError->setContentsMargins(12, 5, 12, 5);
    PaletteBinding::bind(m_openError, QPalette::WindowText, StatusColor::red());
    m_openError->hide();
    root->addWidget(m_openError);

    buildInputPane();
    buildOutputPane();

    // Stretch 1 lets the split take all the height the toolbar, scope bar and error line leave.
    root->addWidget(new PaneSplit(m_inputPane, 320, m_outputPane, 320, {460, 540}), 1);

    // WidgetWithChildrenShortcut makes Ctrl+Shift+F fire only while focus is inside this view.
    auto* formatShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F), this);
    formatShortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(formatShortcut, &QShortcut::activated, this, [this] { m_model->showFormattedOutput(); });


    // Signals are connected first; the refreshes then show the state the model already had when
    // the view was built.
    connectModel();
    refreshInputText();
    refreshOutputText();
    refreshValidation();
    refreshInputMetrics();
    refreshOutputMetrics();
    refreshOptions();
    refreshSearch();
    // A file refused before the view was built (named on the command line) still says why.
    refreshOpenError();
    // Reveals already pending in the model are recorded here; later ones arrive through setReveal
    // in the reveal signal handlers.
    m_inputEditor->recordReveal(m_model->inputReveal());
    m_outputEditor->recordReveal(m_model->outputReveal());
    // The editors now show the model's texts, which it need not keep.
    m_model->setInputSource([editor = QPointer<CodeEditor>(m_inputEditor)] {
        return editor ? editor->snapshot() : CodeTextSnapshot();
    });
    m_model->setOutputSource([editor = QPointer<CodeEditor>(m_outputEditor)] {
        return editor ? editor->snapshot() : CodeTextSnapshot();
    });
    // The model's own changes of the input (a Clear, an opened file) wait for the user's.
    m_model->textTurns().setTaker(m_inputEditor->textView()->turnTaker());
}

// Left to right: the Open button, a stretch, then the search item pushed to the right edge.
QWidget* JSONToolView::buildToolbar()
{
    auto* bar = new QWidget;
    bar->setObjectName(QStringLiteral("jsonToolbar"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(10, 6, 10, 6);
    m_openButton = new QToolButton;
    m_openButton->setText(QStringLiteral("Open"));
    m_openButton->setIcon(symbolIcon(QStringLiteral("folder")));
    m_openButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // The tooltip names the platform's standard Open shortcut as the system prints it.
    m_openButton->setToolTip(QStringLiteral("Open a JSON file (%1)").arg(QKeySequence(QKeySequence::Open).toString()));
    connect(m_openButton, &QToolButton::clicked, this, &JSONToolView::presentOpenPanel);
    row->addWidget(m_openButton);
    row->addStretch(1);
    m_search = new ToolbarSearchItem(QStringLiteral("Find"));
    m_search->setObjectName(QStringLiteral("searchItem"));
    m_search->setFocusHandle(&m_searchFocus);
    // Each edit of the field becomes the model's query; refreshSearch sets the field back only
    // when it differs, so this echo leaves the field alone.
    connect(m_search, &ToolbarSearchItem::textEdited, this, [this](const QString& text) { m_model->setSearchQuery(text); });
    m_search->setOnSubmit([this] {
        // The modifiers are read when the field is submitted: Shift with Return finds the previous
        // match, else the next.
        const bool backward = QGuiApplication::keyboardModifiers().testFlag(Qt::ShiftModifier);
        m_model->revealMatch(!backward);
    });
    row->addWidget(m_search);
    return bar;
}

// The picker's values are the scopes' raw strings, turned back into scopes when a segment is
// activated.
QWidget* JSONToolView::buildScopeBar()
{
    m_scopeBar = new QWidget;
    m_scopeBar->setObjectName(QStringLiteral("jsonScopeBar"));
    m_scopeBar->setAutoFillBackground(true);
    auto* row = new QHBoxLayout(m_scopeBar);
    row->setContentsMargins(12, 5, 12, 5);
    row->setSpacing(8);
    auto* label = new QLabel(QStringLiteral("Search in:"));
    label->setTextFormat(Qt::PlainText);
    PaletteBinding::bind(label, QPalette::WindowText, DynamicColor::secondary());
    // The picker's own label says it.
    AccessibleElement::hide(label);
    row->addWidget(label);
    m_scopePicker = new ToolbarSegmentedPicker(
        QStringLiteral("Search in"),
        {{QStringLiteral("All text"), JSONSearch::rawValue(JSONSearch::Scope::all)},
         {QStringLiteral("Keys"), JSONSearch::rawValue(JSONSearch::Scope::keys)},
         {QStringLiteral("Values"), JSONSearch::rawValue(JSONSearch::Scope::values)}});
    m_scopePicker->setToolTip(QStringLiteral("Search all text, only keys, or only values"));
    connect(m_scopePicker, &ToolbarSegmentedPicker::activated, this, [this](const QVariant& value) {
        // An unrecognised value or the scope already set does nothing; a new scope is stored, then
        // a search is scheduled explicitly.
        if (const auto scope = JSONSearch::scopeFromRawValue(value.toString()); scope && *scope != m_model->searchScope()) {
            m_model->setSearchScope(*scope);
            m_model->scheduleSearch();
        }
    });
    row->addWidget(m_scopePicker);
    row->addStretch(1);
    // Hidden until refreshSearch sees a non-empty query.
    m_scopeBar->hide();
    return m_scopeBar;
}

// An empty message both clears and hides the line, so no blank band is left above the panes.
void JSONToolView::refreshOpenError()
{
    m_openError->setText(m_model->openError());
    m_openError->setVisible(!m_model->openError().isEmpty());
}

JSONToolView::~JSONToolView()
{
    // A model that outlives this view takes its texts back before the editors go.
    if (m_liveModel) {
        // Detaching makes the model take back the input text and the shown output before the
        // editors holding them are destroyed, and stops its own input changes from waiting on the
        // input editor's turns.
        m_liveModel->setInputSource(nullptr);
        m_liveModel->setOutputSource(nullptr);
        m_liveModel->textTurns().setTaker(nullptr);
    }
}

// largeDocument lets the editor take a text already split into lines (PreparedCodeText) from the
// model.
void JSONToolView::buildInputPane()
{
    m_inputPane = new ToolPane(QStringLiteral("Input"), ToolPane::Actions | ToolPane::Metrics);
    m_inputPane->setObjectName(QStringLiteral("inputPane"));
    CodeEditor::Options options;
    options.isEditable = true;
    options.largeDocument = true;
    m_inputEditor = new CodeEditor(options);
    m_inputEditor->setObjectName(QStringLiteral("inputEditor"));
    m_inputEditor->setOnSelectionChange([this](TextRange r) { m_model->selectionChanged(r, Pane::input); });
    connect(m_inputEditor, &CodeEditor::textEdited, this, [this](const TextEdit& edit) {
        // The editor already shows the user's edit: the model's echo of it is not set back.
        const QScopedValueRollback<bool> taking(m_takingInputEdit, true);
        // A snapshot source of its own for this edit, guarded like the attached one, so it answers
        // empty if the editor is gone.
        m_model->editText(edit, [editor = QPointer<CodeEditor>(m_inputEditor)] {
            return editor ? editor->snapshot() : CodeTextSnapshot();
        });
    });
    m_inputPane->setContent(m_inputEditor);

    m_inputCopy = new PaneButton(QStringLiteral("Copy"), QStringLiteral("doc.on.doc"), DynamicColor::secondary(),
                                 [this] {
                                     // The confirmation flashes only when something was actually
                                     // copied.
                                     if (m_model->copyInput())
                                         flashCopy(true);
                                 });
    m_inputCopy->setObjectName(QStringLiteral("inputCopyButton"));
    m_clear = new PaneButton(QStringLiteral("Clear"), QStringLiteral("trash"), DynamicColor::secondary(), [this] {
        // The empty text goes through the model's setText, so it takes its turn after edits the
        // editor has pending.
        m_model->setText(QString());
        m_model->scheduleFormat();
    });
    m_clear->setObjectName(QStringLiteral("clearButton"));
    m_inputPane->addActionControl(m_inputCopy);
    m_inputPane->addActionControl(m_clear);

    // Metrics read: lines | bytes | keys | matches. The keys and matches dividers are members so
    // they hide with their metrics; the one between lines and bytes always shows.
    m_inLines = new Metric(QString());
    m_inLines->setObjectName(QStringLiteral("inputLinesMetric"));
    m_inBytes = new Metric(QString());
    m_inBytes->setObjectName(QStringLiteral("inputBytesMetric"));
    m_inKeysDivider = new MetricDivider;
    m_inKeys = new Metric(QString());
    m_inKeys->setObjectName(QStringLiteral("inputKeysMetric"));
    m_inMatchDivider = new MetricDivider;
    m_inMatches = new Metric(QString());
    m_inputPane->addMetric(m_inLines);
    m_inputPane->addMetric(new MetricDivider);
    m_inputPane->addMetric(m_inBytes);
    m_inputPane->addMetric(m_inKeysDivider);
    m_inputPane->addMetric(m_inKeys);
    m_inputPane->addMetric(m_inMatchDivider);
    m_inputPane->addMetric(m_inMatches);
}

void JSONToolView::buildOutputPane()
{
    // Config adds the option controls (mode, sort, indent) that the input pane lacks.
    m_outputPane = new ToolPane(QStringLiteral("Output"), ToolPane::Config | ToolPane::Actions | ToolPane::Metrics);
    CodeEditor::Options options;
    options.isEditable = false;
    options.largeDocument = true;
    options.colouring = std::make_shared<JSONColouring>(options.largeDocument, !options.findBar);
    m_outputEditor = new CodeEditor(options);
    m_outputEditor->setObjectName(QStringLiteral("outputEditor"));
    m_outputEditor->setOnSelectionChange([this](TextRange r) { m_model->selectionChanged(r, Pane::output); });

    // The editor sits in a plain container so the banner can float over it as a child outside the
    // layout; the event filter re-centres the banner when the container resizes.
    m_outputStack = new QWidget;
    auto* stackLayout = new QVBoxLayout(m_outputStack);
    stackLayout->setContentsMargins(0, 0, 0, 0);
    stackLayout->addWidget(m_outputEditor);

    m_banner = new NoticeCard(m_outputStack);
    m_banner->setObjectName(QStringLiteral("banner"));
    m_banner->headline()->setText(QStringLiteral("Invalid JSON"));
    m_banner->hide();
    m_outputStack->installEventFilter(this);
    m_outputPane->setContent(m_outputStack);

    // The segments carry the OutputMode values as ints, cast back when a segment is activated.
    m_modePicker = new ToolbarSegmentedPicker(QStringLiteral("Output Mode"),
                                              {{QStringLiteral("Format"), int(JSONToolViewModel::OutputMode::formatted)},
                                               {QStringLiteral("Minify"), int(JSONToolViewModel::OutputMode::minified)}});
    m_modePicker->setObjectName(QStringLiteral("outputModePicker"));
    m_modePicker->setToolTip(QStringLiteral("Toggle between formatted and minified output"));
    connect(m_modePicker, &ToolbarSegmentedPicker::activated, this,
            [this](const QVariant& v) { m_model->setOutputMode(JSONToolViewModel::OutputMode(v.toInt())); });

    m_sort = new QPushButton;
    m_sort->setFlat(false);
    QFont small = m_sort->font();
    small.setPixelSize(11);
    FontScale::apply(m_sort, small);
    // The model cycles the mode on a later turn; the sortModeChanged handler schedules the format.
    connect(m_sort, &QPushButton::clicked, this, [this] { m_model->cycleSortMode(); });

    // The middle value of each item ("2", "4", "tabs") is what indentValue produces and what the
    // handler parses back.
    m_indentPicker = new ToolbarSegmentedPicker(
        QStringLiteral("Indent"), {{QStringLiteral("2"), QStringLiteral("2"), QStringLiteral("2 spaces")},
                                   {QStringLiteral("4"), QStringLiteral("4"), QStringLiteral("4 spaces")},
                                   {QStringLiteral("\u21E5"), QStringLiteral("tabs"), QStringLiteral("Tabs")}});
    m_indentPicker->setObjectName(QStringLiteral("indentPicker"));
    m_indentPicker->setToolTip(QStringLiteral("Indentation (Format only)"));
    connect(m_indentPicker, &ToolbarSegmentedPicker::activated, this, [this](const QVariant& v) {
        const QString raw = v.toString();
        // Any value other than "tabs" is read as a space count, "4" giving Indent::spaces(4). An
        // indent equal to the current one returns early, so re-clicking the selected segment
        // schedules no formatting.
        const Indent indent = raw == QLatin1String("tabs") ? Indent::tabs() : Indent::spaces(raw.toInt());
        if (indent == m_model->indent())
            return;
        m_model->setIndent(indent);
        m_model->scheduleFormat();
    });
    m_outputPane->addConfigControl(m_modePicker);
    m_outputPane->addConfigControl(m_sort);
    m_outputPane->addConfigControl(m_indentPicker);

    m_outputCopy = new PaneButton(QStringLiteral("Copy"), QStringLiteral("doc.on.clipboard"), DynamicColor::secondary(),
                                  [this] {
                                      if (m_model->copyOutput())
                                          flashCopy(false);
                                  });
    m_outputCopy->setObjectName(QStringLiteral("outputCopyButton"));
    m_outputPane->addActionControl(m_outputCopy);

    m_outLines = new Metric(QString());
    m_outBytes = new Metric(QString());
    m_outMatchDivider = new MetricDivider;
    m_outMatches = new Metric(QString());
    m_outMatches->setObjectName(QStringLiteral("outputMatchMetric"));
    m_outputPane->addMetric(m_outLines);
    m_outputPane->addMetric(new MetricDivider);
    m_outputPane->addMetric(m_outBytes);
    m_outputPane->addMetric(m_outMatchDivider);
    m_outputPane->addMetric(m_outMatches);
}

void JSONToolView::connectModel()
{
    JSONToolViewModel* m = m_model;
    // A new input changes the text, possibly the banner (hidden while the input is blank) and
    // which buttons are enabled.
    connect(m, &JSONToolViewModel::textChanged, this, [this] {
        refreshInputText();
        refreshValidation();
        refreshButtons();
    });
    connect(m, &JSONToolViewModel::shownOutputChanged, this, [this] {
        refreshOutputText();
        refreshOutputMetrics();
        refreshButtons();
    });
    // Input metrics are refreshed with validation because the key count shown beside them comes
    // from validation().
    connect(m, &JSONToolViewModel::validationChanged, this, [this] {
        refreshValidation();
        refreshInputMetrics();
    });
    connect(m, &JSONToolViewModel::inputMetricsChanged, this, &JSONToolView::refreshInputMetrics);
    connect(m, &JSONToolViewModel::formattedMetricsChanged, this, &JSONToolView::refreshOutputMetrics);
    connect(m, &JSONToolViewModel::minifiedMetricsChanged, this, &JSONToolView::refreshOutputMetrics);
    // A new mode makes the output's match list out of date, so a search is scheduled.
    connect(m, &JSONToolViewModel::outputModeChanged, this, [this] {
        refreshOptions();
        refreshOutputMetrics();
        m_model->scheduleSearch();
    });
    connect(m, &JSONToolViewModel::indentChanged, this, &JSONToolView::refreshOptions);
    // Formatting is scheduled here, as cycleSortMode only changes the mode on a later turn.
    connect(m, &JSONToolViewModel::sortModeChanged, this, [this] {
        refreshOptions();
        m_model->scheduleFormat();
    });
    connect(m, &JSONToolViewModel::searchQueryChanged, this, &JSONToolView::refreshSearch);
    connect(m, &JSONToolViewModel::searchScopeChanged, this, &JSONToolView::refreshSearch);
    connect(m, &JSONToolViewModel::searchResultChanged, this, &JSONToolView::refreshMatches);
    connect(m, &JSONToolViewModel::currentMatchChanged, this, &JSONToolView::refreshMatches);
    // Matches are refreshed first so the current match is marked before the editor scrolls to the
    // reveal.
    connect(m, &JSONToolViewModel::inputRevealChanged, this, [this] {
        refreshMatches();
        m_inputEditor->setReveal(m_model->inputReveal());
    });
    connect(m, &JSONToolViewModel::outputRevealChanged, this, [this] {
        refreshMatches();
        m_outputEditor->setReveal(m_model->outputReveal());
    });
    connect(m, &JSONToolViewModel::fileUrlChanged, this, &JSONToolView::refreshTitle);
    connect(m, &JSONToolViewModel::openErrorChanged, this, &JSONToolView::refreshOpenError);
    connect(m, &JSONToolViewModel::beep, this, [] { QApplication::beep(); });
}

QString JSONToolView::title() const
{
    // The window title is the opened file's name, or "Untitled" while no file is open.
    return m_model->fileUrl().isEmpty() ? QStringLiteral("Untitled")
                                        : QFileInfo(m_model->fileUrl().toLocalFile()).fileName();
}

void JSONToolView::refreshTitle()
{
    emit titleChanged();
}

// The input buffer is handed over once: the first refresh after a large file is read gets the
// split lines, and any later one gets an empty buffer and falls back to text().
void JSONToolView::refreshInputText()
{
    // A large text comes split into lines already, and is shown without being read here.
    if (!m_takingInputEdit) {
        if (PreparedCodeText prepared = m_model->takeInputBuffer())
            m_inputEditor->setText(std::move(prepared));
        else
            m_inputEditor->setText(m_model->text());
    }
    // Match marks are positions in the text, so they are set again after the text is.
    refreshMatches();
}

void JSONToolView::refreshOutputText()
{
    // The same handover for the output: a switch of the mode gives an empty buffer here and sets
    // shownOutput() instead.
    if (PreparedCodeText prepared = m_model->takeShownOutputBuffer())
        m_outputEditor->setText(std::move(prepared));
    else
        m_outputEditor->setText(m_model->shownOutput());
    refreshMatches();
}

void JSONToolView::refreshValidation()
{
    m_inputPane->setBadge(m_model->inputBadge());
    const auto& error = m_model->validation().error;
    // The banner shows only for a non-blank input with a non-empty error message; a blank input
    // shows no error banner at all.
    const bool show = !m_model->isInputBlank() && error && !error->isEmpty();
    if (show)
        m_banner->message()->setText(*error);
    m_banner->setVisible(show);
    // Placed after the message is set, since its size hint and height depend on the message's
    // wrapped height.
    if (show)
        placeBanner();
}

void JSONToolView::refreshInputMetrics()
{
    const JSONTextMetrics metrics = m_model->inputMetrics();
    m_inLines->setText(countText(metrics.lines, "line", "lines"));
    m_inBytes->setText(byteSizeLabel(metrics.bytes));
    // The key count shows, with its divider, only when validation produced one (countText(1,
    // "key", "keys") gives "1 key").
    const auto keys = m_model->validation().topLevelKeyCount;
    m_inKeysDivider->setVisible(keys.has_value());
    m_inKeys->setVisible(keys.has_value());
    if (keys)
        m_inKeys->setText(countText(*keys, "key", "keys"));
}

void JSONToolView::refreshOutputMetrics()
{
    // Shown metrics belong to the output on show, which may be the previous mode's while the
    // chosen one is made.
    const JSONTextMetrics metrics = m_model->shownMetrics();
    m_outLines->setText(countText(metrics.lines, "line", "lines"));
    m_outBytes->setText(byteSizeLabel(metrics.bytes));
}

void JSONToolView::refreshMatches()
{
    m_inputEditor->setHighlights(m_model->inputMatches());
    m_inputEditor->setCurrent(m_model->currentMatch(Pane::input));
    m_outputEditor->setHighlights(m_model->outputMatches());
    m_outputEditor->setCurrent(m_model->currentMatch(Pane::output));
    // A pane's status is empty while the query is empty, which hides its counter and divider.
    const auto inStatus = m_model->matchStatus(Pane::input);
    const auto outStatus = m_model->matchStatus(Pane::output);
    m_inMatchDivider->setVisible(inStatus.has_value());
    m_inMatches->setVisible(inStatus.has_value());
    m_inMatches->setText(inStatus.value_or(QString()));
    m_outMatchDivider->setVisible(outStatus.has_value());
    m_outMatches->setVisible(outStatus.has_value());
    m_outMatches->setText(outStatus.value_or(QString()));
}

void JSONToolView::refreshOptions()
{
    const bool minified = m_model->outputMode() == JSONToolViewModel::OutputMode::minified;
    m_outputPane->setBadge(PaneBadge(minified ? QStringLiteral("MINIFIED") : QStringLiteral("FORMATTED"),
                                     DynamicColor::secondary()));
    m_modePicker->setSelection(int(m_model->outputMode()));
    m_indentPicker->setSelection(indentValue(m_model->indent()));
    // Indentation applies only to formatted output, so the picker is disabled while minifying.
    m_indentPicker->setEnabled(!minified);
    // The button's icon, title and tooltip show the current mode and what the next click does.
    switch (m_model->sortMode()) {
    case SortMode::none:
        m_sort->setIcon(symbolIcon(QStringLiteral("arrow.up.arrow.down")));
        m_sort->setText(QStringLiteral("Sort"));
        m_sort->setToolTip(QStringLiteral("Sort keys \u2014 click to cycle (off \u2192 asc \u2192 desc \u2192 off)"));
        break;
    case SortMode::ascending:
        m_sort->setIcon(symbolIcon(QStringLiteral("arrow.up")));
        m_sort->setText(QStringLiteral("Asc"));
        m_sort->setToolTip(QStringLiteral("Keys A \u2192 Z. Click for descending."));
        break;
    case SortMode::descending:
        m_sort->setIcon(symbolIcon(QStringLiteral("arrow.down")));
        m_sort->setText(QStringLiteral("Desc"));
        m_sort->setToolTip(QStringLiteral("Keys Z \u2192 A. Click to clear."));
        break;
    }
}

void JSONToolView::refreshSearch()
{
    // Set only when it differs, so the query the user just typed is not set back over the field.
    if (m_search->text() != m_model->searchQuery())
        m_search->setText(m_model->searchQuery());
    m_scopePicker->setSelection(JSONSearch::rawValue(m_model->searchScope()));
    m_scopeBar->setVisible(!m_model->searchQuery().isEmpty());
    refreshMatches();
}

// Copy and Clear need a non-empty input, and the output's Copy a non-empty shown output.
void JSONToolView::refreshButtons()
{
    m_inputCopy->setEnabled(!m_model->isTextEmpty());
    m_clear->setEnabled(!m_model->isTextEmpty());
    m_outputCopy->setEnabled(!m_model->isShownOutputEmpty());
}

void JSONToolView::flashCopy(bool input)
{
    PaneButton* button = input ? m_inputCopy : m_outputCopy;
    (input ? m_inputFlashing : m_outputFlashing) = true;
    button->setTitle(QStringLiteral("Copied"));
    button->setSystemImage(QStringLiteral("checkmark"));
    button->setTint(StatusColor::green());
    // Each click has its own reset; a second click does not extend the first one's.
    QTimer::singleShot(copyConfirmationMs, this, [this, input, showing = m_showing] {
        if (showing == m_showing)
            endCopyConfirmation(input);
    });
}

void JSONToolView::endCopyConfirmation(bool input)
{
    // Restores the pane's own title, icon and tint, the same ones its button was built with.
    PaneButton* button = input ? m_inputCopy : m_outputCopy;
    (input ? m_inputFlashing : m_outputFlashing) = false;
    button->setTitle(QStringLiteral("Copy"));
    button->setSystemImage(input ? QStringLiteral("doc.on.doc") : QStringLiteral("doc.on.clipboard"));
    button->setTint(DynamicColor::secondary());
}

void JSONToolView::performFindAction(ToolView::FindAction action)
{
    switch (action) {
    case FindAction::showFindInterface:
        // Focus moves only when the search field exists, sits in a window and is visible.
        if (ToolbarSearchField* field = m_searchFocus.field(); field && field->window() && field->isVisible())
            m_searchFocus.focus();
        break;
    case FindAction::nextMatch:
        m_model->revealMatch(true);
        break;
    case FindAction::previousMatch:
        m_model->revealMatch(false);
        break;
    }
}

void JSONToolView::presentOpenPanel()
{
    auto* panel = new QFileDialog(this, QStringLiteral("Open"));
    panel->setFileMode(QFileDialog::ExistingFile);
    panel->setNameFilters(openFilters());
    panel->setAcceptMode(QFileDialog::AcceptOpen);
    // The QPointer makes a model destroyed before the dialog answers receive nothing.
    QPointer<JSONToolViewModel> model(m_model);
    ::presentOpenPanel(panel, [model](const QUrl& url) {
        if (model)
            model->open(url);
    });
}

void JSONToolView::placeBanner()
{
    if (!m_banner || !m_outputStack)
        return;
    // Centres the banner over the output, at least 260 wide and 24 clear of each side. For a 600
    // by 400 stack and a 200-wide hint: maxWidth 552, width 260, x 170. A stack 48 wide or
    // narrower gives width 0.
    const int maxWidth = std::max(0, m_outputStack->width() - 48);
    m_banner->setMaximumWidth(maxWidth);
    const int width = std::min(maxWidth, std::max(260, m_banner->sizeHint().width()));
    // heightForWidth answers 0 or less when the banner has none, and the size hint's height is
    // used then.
    const int height = m_banner->heightForWidth(width) > 0 ? m_banner->heightForWidth(width) : m_banner->sizeHint().height();
    m_banner->setGeometry((m_outputStack->width() - width) / 2, (m_outputStack->height() - height) / 2, width, height);
    m_banner->raise();
}

void JSONToolView::showEvent(QShowEvent* event)
{
    ToolView::showEvent(event);
    refreshTitle();
    refreshButtons();
    // Queued so the model checks its formatting inputs after the show has finished.
    QMetaObject::invokeMethod(this, [this] { m_model->refreshIfStale(); }, Qt::QueuedConnection);
}

void JSONToolView::hideEvent(QHideEvent* event)
{
    ToolView::hideEvent(event);
    // A minimised window hides its views too (spontaneously); only leaving the tool counts.
    if (event->spontaneous())
        return;
    // Bumping m_showing cancels every pending copy reset, and the flashing buttons are reset at
    // once instead.
    ++m_showing;
    if (m_inputFlashing)
        endCopyConfirmation(true);
    if (m_outputFlashing)
        endCopyConfirmation(false);
}

void JSONToolView::resizeEvent(QResizeEvent* event)
{
    ToolView::resizeEvent(event);
    placeBanner();
}

bool JSONToolView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_outputStack && event->type() == QEvent::Resize)
        placeBanner();
    // The event goes on to the container as usual; the filter only watches its resizes.
    return QWidget::eventFilter(watched, event);
}
