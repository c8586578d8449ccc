/*
 * Builds the Encode / Decode tool view around a CodecToolViewModel: toolbar pickers for direction
 * and scheme, an editable input pane, a read-only output pane with option toggles, and a failure
 * notice floating over the output. User actions go straight to the model. connectModel() routes
 * the model's signals back to the refresh methods, which pull their state from the model rather
 * than from the signal. Choice changes also schedule a new transform. The output editor is rebuilt
 * whenever the output switches into or out of JSON, and m_takingInputEdit keeps the user's own
 * edit from being set back into the input editor.
 */
#include "tools/codec/ui/CodecToolView.h"

#include "kit/ByteSizeLabel.h"
#include "kit/DynamicColor.h"
#include "kit/StatusColor.h"
#include "kit/ui/Metric.h"
#include "kit/ui/MetricDivider.h"
#include "kit/ui/PaneButton.h"
#include "kit/ui/PaneSplit.h"
#include "kit/ui/NoticeCard.h"
#include "kit/ui/SymbolIcon.h"
#include "kit/ui/ToolPane.h"
#include "kit/ui/ToolbarSegmentedPicker.h"
#include "tools/codec/CodecToolViewModel.h"
#include "kit/ui/CodeEditor.h"
#include "kit/ui/CodeTextView.h"
#include "kit/ui/JSONColouring.h"
#include "kit/ui/FontScale.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScopedValueRollback>
#include <QSplitter>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Bundled toggle symbols the kit's symbol table does not name, tinted like the text.
QIcon toggleIcon(const QString& symbol, const QString& file)
{
    // The kit's own symbol wins; the bundled SVG is only the fallback.
    QIcon icon = symbolIcon(symbol);
    if (!icon.isNull())
        return icon;
    QPixmap source = QIcon(QStringLiteral(":/icons/%1.svg").arg(file)).pixmap(32, 32);
    if (source.isNull())
        return {};
    QPainter p(&source);
    // SourceIn keeps the SVG's alpha and replaces its colour, so the glyph takes the palette's
    // text colour.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(source.rect(), QPalette().color(QPalette::WindowText));
    return QIcon(source);
}

QString linesText(qsizetype count)
{
    // 1 gives "1 line"; 0 and 2 give "0 lines" and "2 lines".
    return QStringLiteral("%1 %2").arg(count).arg(count == 1 ? QStringLiteral("line") : QStringLiteral("lines"));
}

} // namespace

CodecToolView::CodecToolView(CodecToolViewModel* model, QWidget* parent)
    : ToolView(parent), m_model(model), m_liveModel(model)
{
    setMinimumSize(640, 420);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addWidget(buildToolbar());

    buildInputPane();
    buildOutputPane();

    root->addWidget(new PaneSplit(m_inputPane, 280, m_outputPane, 360, {420, 580}), 1);

    // Signals are wired before the first refresh, and each refresh pulls the model's current state
    // into the freshly built widgets; refreshOutput(true) fills the still-empty output editor.
    connectModel();
    refreshInput();
    refreshInputMetrics();
    refreshChoices();
    refreshOutput(true);
    // The model's own changes of the input (Clear, Swap) wait for the user's edits asked before.
    m_model->inputTurns().setTaker(m_inputEditor->textView()->turnTaker());
}

QWidget* CodecToolView::buildToolbar()
{
    auto* bar = new QWidget;
    bar->setObjectName(QStringLiteral("codecToolbar"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(10, 6, 10, 6);
    row->setSpacing(8);
    row->addStretch(1);
    QList<ToolbarSegmentedPicker::Item> directions;
    for (Codec::Direction d : Codec::allDirections)
        directions.append({Codec::title(d), Codec::rawValue(d)});
    m_directionPicker = new ToolbarSegmentedPicker(QStringLiteral("Direction"), directions);
    m_directionPicker->setObjectName(QStringLiteral("directionPicker"));
    m_directionPicker->setToolTip(QStringLiteral("Encode the input, or decode it"));
    connect(m_directionPicker, &ToolbarSegmentedPicker::activated, this, [this](const QVariant& value) {
        // Any value but "encode" selects decode.
        m_model->setDirection(value.toString() == QLatin1String("encode") ? Codec::Direction::encode : Codec::Direction::decode);
    });
    QList<ToolbarSegmentedPicker::Item> schemes;
    for (Codec::Scheme s : Codec::allSchemes)
        schemes.append({Codec::title(s), Codec::rawValue(s)});
    m_schemePicker = new ToolbarSegmentedPicker(QStringLiteral("Scheme"), schemes);
    m_schemePicker->setObjectName(QStringLiteral("schemePicker"));
    m_schemePicker->setToolTip(QStringLiteral("The encoding to apply or remove"));
    connect(m_schemePicker, &ToolbarSegmentedPicker::activated, this, [this](const QVariant& value) {
        // The picker's raw value is matched against every scheme; a value matching none leaves the
        // scheme as it was.
        for (Codec::Scheme s : Codec::allSchemes) {
            if (Codec::rawValue(s) == value.toString())
                m_model->setScheme(s);
        }
    });
    row->addWidget(m_directionPicker);
    row->addWidget(m_schemePicker);
    return bar;
}

CodecToolView::~CodecToolView()
{
    // A model that outlives this view takes the edited input before the editor goes.
    if (m_liveModel) {
        m_liveModel->inputTurns().setTaker(nullptr);
        (void)m_liveModel->input();
    }
}

void CodecToolView::buildInputPane()
{
    m_inputPane = new ToolPane(QStringLiteral("Input"), ToolPane::Actions | ToolPane::Metrics);
    m_inputPane->setObjectName(QStringLiteral("inputPane"));
    CodeEditor::Options options;
    options.isEditable = true;
    // Lays out only what is in view, so pasting tens of megabytes stays responsive.
    options.largeDocument = true;
    m_inputEditor = new CodeEditor(options);
    m_inputEditor->setObjectName(QStringLiteral("inputEditor"));
    connect(m_inputEditor, &CodeEditor::textEdited, this, [this](const TextEdit& edit) {
        // The editor already shows the user's edit: the model's echo of it is not set back.
        const QScopedValueRollback<bool> taking(m_takingInputEdit, true);
        // The snapshot callback holds a QPointer, so a call made after the editor is gone yields
        // an empty snapshot instead of touching a deleted widget.
        m_model->editInput(edit, [editor = QPointer<CodeEditor>(m_inputEditor)] {
            return editor ? editor->snapshot() : CodeTextSnapshot();
        });
    });
    m_inputPane->setContent(m_inputEditor);

    m_inputCopy = new PaneButton(QStringLiteral("Copy"), QStringLiteral("doc.on.doc"), DynamicColor::secondary(), [this] {
        // Copies the model's input, not the editor's text.
        CodecToolViewModel::copyToPasteboard(m_model->input());
        flash(true);
    });
    m_inputCopy->setObjectName(QStringLiteral("inputCopyButton"));
    m_clear = new PaneButton(QStringLiteral("Clear"), QStringLiteral("trash"), DynamicColor::secondary(),
                             [this] { m_model->setInput(QString()); });
    m_clear->setObjectName(QStringLiteral("clearButton"));
    m_inputPane->addActionControl(m_inputCopy);
    m_inputPane->addActionControl(m_clear);

    m_inLines = new Metric(QString());
    m_inLines->setObjectName(QStringLiteral("inputLinesMetric"));
    m_inBytes = new Metric(QString());
    m_inBytes->setObjectName(QStringLiteral("inputBytesMetric"));
    m_inputPane->addMetric(m_inLines);
    m_inputPane->addMetric(new MetricDivider);
    m_inputPane->addMetric(m_inBytes);
}

void CodecToolView::buildOutputPane()
{
    m_outputPane = new ToolPane(QStringLiteral("Output"), ToolPane::Config | ToolPane::Actions | ToolPane::Metrics);
    m_outputPane->setObjectName(QStringLiteral("outputPane"));
    m_outputStack = new QWidget;
    auto* stackLayout = new QVBoxLayout(m_outputStack);
    stackLayout->setContentsMargins(0, 0, 0, 0);
    // m_notice is still null here, so makeOutputEditor skips raising it.
    makeOutputEditor(false);

    // The notice is a child of m_outputStack but not in its layout: placeNotice() positions it by
    // hand, and the event filter reruns that on each resize.
    m_notice = new NoticeCard(m_outputStack);
    m_notice->setObjectName(QStringLiteral("notice"));
    m_notice->dimMessage();
    m_notice->hide();
    m_outputStack->installEventFilter(this);
    m_outputPane->setContent(m_outputStack);

    struct OptionToggle {
        // A pointer to member lets one lambda shape serve every toggle, each flipping only its own
        // option.
        bool Codec::Options::*field;
        const char* name;
        const char* symbol;
        const char* file;
        const char* title;
        const char* help;
    };
    // The order here must match the shown[] and values[] arrays in refreshChoices, which are read
    // by the same index.
    const OptionToggle optionToggles[] = {
        {&Codec::Options::urlSafe, "urlSafeToggle", "link", "link", "URL-safe", "Use - and _ in place of + and /, and drop the = padding"},
        {&Codec::Options::plusForSpace, "plusForSpaceToggle", "plus", "plus", "+ as space", "Treat + as a space, as HTML forms and query strings do"},
        {&Codec::Options::inflate, "unpackToggle", "shippingbox", "shippingbox", "Unpack", "Unpack gzip or zlib data found after decoding"},
        {&Codec::Options::formatJSON, "formatJSONToggle", "curlybraces", "braces", "Format JSON", "Format decoded text that is a JSON object or array"},
    };
    for (const OptionToggle& option : optionToggles) {
        auto* toggle = new QToolButton;
        toggle->setObjectName(QString::fromLatin1(option.name));
        toggle->setCheckable(true);
        toggle->setAutoRaise(false);
        toggle->setText(QString::fromUtf8(option.title));
        toggle->setIcon(toggleIcon(QString::fromLatin1(option.symbol), QString::fromLatin1(option.file)));
        toggle->setIconSize(QSize(12, 12));
        toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        toggle->setToolTip(QString::fromUtf8(option.help));
        QFont small = toggle->font();
        small.setPixelSize(11);
        FontScale::apply(toggle, small);
        toggle->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        // The field is copied out because `option` is a reference into the loop's array.
        const auto field = option.field;
        connect(toggle, &QToolButton::toggled, this, [this, field](bool on) {
            Codec::Options options = m_model->options();
            // A toggle that already matches the model does not set the options again.
            if (options.*field == on)
                return;
            options.*field = on;
            m_model->setOptions(options);
        });
        m_outputPane->addConfigControl(toggle);
        m_toggles.append(toggle);
    }

    m_outputCopy = new PaneButton(QStringLiteral("Copy"), QStringLiteral("doc.on.clipboard"), DynamicColor::secondary(), [this] {
        m_model->copyOutput();
        flash(false);
    });
    m_outputCopy->setObjectName(QStringLiteral("outputCopyButton"));
    m_swap = new PaneButton(QStringLiteral("Swap"), QStringLiteral("arrow.left.arrow.right"), DynamicColor::secondary(),
                            [this] { m_model->swap(); });
    m_swap->setObjectName(QStringLiteral("swapButton"));
    m_swap->setToolTip(QStringLiteral("Move the output into the input and reverse the direction"));
    m_outputPane->addActionControl(m_outputCopy);
    m_outputPane->addActionControl(m_swap);

    m_outLines = new Metric(QString());
    m_outLines->setObjectName(QStringLiteral("outputLinesMetric"));
    m_outDivider = new MetricDivider;
    m_outBytes = new Metric(QString());
    m_outBytes->setObjectName(QStringLiteral("outputBytesMetric"));
    m_outputPane->addMetric(m_outLines);
    m_outputPane->addMetric(m_outDivider);
    m_outputPane->addMetric(m_outBytes);
}

void CodecToolView::makeOutputEditor(bool json)
{
    // Highlighting switching on or off gets a new editor rather than an update. The old one
    // gives up its name at once: until it goes, a lookup by name would find it first.
    if (m_outputEditor) {
        m_outputEditor->setObjectName(QString());
        m_outputEditor->deleteLater();
    }
    m_outputIsJSON = json;
    CodeEditor::Options options;
    options.isEditable = false;
    options.largeDocument = true;
    if (json)
        options.colouring = std::make_shared<JSONColouring>(options.largeDocument, !options.findBar);
    m_outputEditor = new CodeEditor(options, m_outputStack);
    m_outputEditor->setObjectName(QStringLiteral("outputEditor"));
    // When the editor's column count changes, the model refits its dump to that width.
    m_outputEditor->setOnColumnsChange([this](int columns) { return m_model->fitDump(columns); });
    // The cast holds because buildOutputPane gave m_outputStack a QVBoxLayout.
    static_cast<QVBoxLayout*>(m_outputStack->layout())->addWidget(m_outputEditor);
    // The new editor is a sibling added after the notice and would draw over it without this
    // raise.
    if (m_notice)
        m_notice->raise();
}

void CodecToolView::connectModel()
{
    CodecToolViewModel* m = m_model;
    // An input change affects both the editor and the Copy and Clear buttons' enabled state.
    connect(m, &CodecToolViewModel::inputChanged, this, [this] {
        refreshInput();
        refreshButtons();
    });
    connect(m, &CodecToolViewModel::inputMetricsChanged, this, &CodecToolView::refreshInputMetrics);
    connect(m, &CodecToolViewModel::schemeChanged, this, [this] {
        refreshChoices();
        // Each choice change first refreshes the pickers and toggles, then asks the model for a
        // new transform.
        m_model->scheduleTransform();
    });
    connect(m, &CodecToolViewModel::directionChanged, this, [this] {
        refreshChoices();
        m_model->scheduleTransform();
    });
    connect(m, &CodecToolViewModel::optionsChanged, this, [this] {
        refreshChoices();
        m_model->scheduleTransform();
    });
    // A new shown output passes true so the editor gets the text; a published transform passes
    // false and only resets the text if the editor is remade.
    connect(m, &CodecToolViewModel::shownOutputChanged, this, [this] { refreshOutput(true); });
    connect(m, &CodecToolViewModel::transformPublished, this, [this] { refreshOutput(false); });
}

QString CodecToolView::title() const
{
    return QStringLiteral("Encode / Decode");
}

QString CodecToolView::subtitle() const
{
    // The subtitle is the direction's title and the scheme's title joined by a middle dot.
    return Codec::title(m_model->direction()) + QStringLiteral(" \u00B7 ") + Codec::title(m_model->scheme());
}

void CodecToolView::refreshInput()
{
    // Any input but the user's own edit is set, whatever the editor shows.
    if (!m_takingInputEdit)
        m_inputEditor->setText(m_model->input());
    m_inputPane->setBadge(m_model->inputBadge());
}

void CodecToolView::refreshInputMetrics()
{
    m_inLines->setText(linesText(m_model->inputLineCount()));
    m_inBytes->setText(byteSizeLabel(m_model->inputByteSize()));
}

void CodecToolView::refreshChoices()
{
    const Codec::Scheme scheme = m_model->scheme();
    const Codec::Direction direction = m_model->direction();
    m_directionPicker->setSelection(Codec::rawValue(direction));
    m_schemePicker->setSelection(Codec::rawValue(scheme));
    const bool decode = direction == Codec::Direction::decode;
    // In toggle order: URL-safe only when encoding base64, plus-for-space for url in either
    // direction, Unpack when decoding a scheme that supports unpacking, and Format JSON whenever
    // decoding.
    const bool shown[] = {!decode && scheme == Codec::Scheme::base64, scheme == Codec::Scheme::url,
                          decode && Codec::supportsUnpacking(scheme), decode};
    const Codec::Options& options = m_model->options();
    const bool values[] = {options.urlSafe, options.plusForSpace, options.inflate, options.formatJSON};
    // The blocker keeps setChecked from firing toggled, which would call setOptions back into the
    // model.
    for (int i = 0; i < m_toggles.size(); ++i) {
        QSignalBlocker block(m_toggles[i]);
        m_toggles[i]->setChecked(values[i]);
        m_toggles[i]->setVisible(shown[i]);
    }
    m_inputPane->setBadge(m_model->inputBadge());
    m_outputPane->setBadge(m_model->outputBadge());
    // The subtitle depends on direction and scheme, so the host is told to reread it.
    emit titleChanged();
}

void CodecToolView::refreshOutput(bool shownChanged)
{
    const auto& output = m_model->output();
    const bool json = output && output->content == Codec::Content::json;
    // For example, text output followed by a JSON result gives json true against m_outputIsJSON
    // false, so a coloured editor replaces the plain one.
    const bool remade = json != m_outputIsJSON;
    if (remade)
        makeOutputEditor(json);
    // A reflow ID is given only while the model reports a bytes-per-row dump; the output
    // generation serves as that ID.
    m_outputEditor->setReflowID(m_model->shownBytesPerRow() ? std::optional(int(m_model->outputGeneration())) : std::nullopt);
    // The shown output is set when the model publishes a new one, and into a new editor.
    if ((shownChanged || remade) && m_model->isShownOutputInPlace()) {
        // Taken once: a later new editor (none is made without a new result) would show nothing.
        if (PreparedCodeText prepared = m_model->takeShownOutputBuffer())
            m_outputEditor->setText(std::move(prepared));
        else
            m_outputEditor->setText(m_model->shownOutput());
    } else if (shownChanged || remade) {
        // Otherwise the editor gets the shown text along with a callback that can take the model's
        // prepared buffer later.
        m_outputEditor->setText(m_model->shownOutput(), [this] { return m_model->takeShownOutputBuffer().take(); });
    }
    m_inputPane->setBadge(m_model->inputBadge());
    m_outputPane->setBadge(m_model->outputBadge());
    refreshOutputMetrics();
    refreshNotice();
    refreshButtons();
}

void CodecToolView::refreshOutputMetrics()
{
    const auto& output = m_model->output();
    // With no output at all, the line count and its divider are hidden and the size reads "0 B".
    if (!output) {
        m_outLines->hide();
        m_outDivider->hide();
        m_outBytes->setText(QStringLiteral("0 B"));
        return;
    }
    // Binary output shows only its byte count.
    const bool binary = output->content == Codec::Content::binary;
    m_outLines->setVisible(!binary);
    m_outDivider->setVisible(!binary);
    m_outLines->setText(linesText(m_model->outputLineCount()));
    m_outBytes->setText(byteSizeLabel(output->byteCount));
}

void CodecToolView::refreshButtons()
{
    m_inputCopy->setEnabled(!m_model->isInputEmpty());
    m_clear->setEnabled(!m_model->isInputEmpty());
    const auto& output = m_model->output();
    // Copy is enabled only for an output that exists and is not empty.
    m_outputCopy->setEnabled(output && !output->isEmpty());
    m_outputCopy->setToolTip(output && output->content == Codec::Content::binary
                                 ? QStringLiteral("Copy the hex dump with 16 bytes a row, as hexdump -C prints it")
                                 : QStringLiteral("Copy the output"));
    m_swap->setEnabled(m_model->canSwap());
}

void CodecToolView::refreshNotice()
{
    const auto& failure = m_model->failure();
    if (!failure) {
        m_notice->hide();
        return;
    }
    // The headline names the scheme of the run that failed, not a scheme chosen since.
    m_notice->headline()->setText(failure->isInputFault()    ? QStringLiteral("Not ") + Codec::title(m_model->resultScheme())
                                  : failure->isUnfinished() ? QStringLiteral("Could not finish")
                                                            : QStringLiteral("Could not unpack"));
    // The message can quote the input; the card's labels are Qt::PlainText, so it shows as typed.
    m_notice->message()->setText(failure->message());
    m_notice->show();
    placeNotice();
}

void CodecToolView::placeNotice()
{
    if (!m_notice || !m_outputStack)
        return;
    // The card keeps 24 px clear on each side and is at least 260 px wide when the stack allows
    // it; a 600 px stack with a 200 px hint gives width 260 at x = (600 - 260) / 2 = 170.
    const int maxWidth = std::max(0, m_outputStack->width() - 48);
    m_notice->setMaximumWidth(maxWidth);
    const int width = std::min(maxWidth, std::max(260, m_notice->sizeHint().width()));
    const int height = m_notice->hasHeightForWidth() ? m_notice->heightForWidth(width) : m_notice->sizeHint().height();
    m_notice->setGeometry((m_outputStack->width() - width) / 2, (m_outputStack->height() - height) / 2, width,
                          std::max(height, m_notice->sizeHint().height()));
    m_notice->raise();
}

void CodecToolView::flash(bool input)
{
    PaneButton* button = input ? m_inputCopy : m_outputCopy;
    // Each copy bumps the pane's counter and starts its own timer.
    ++(input ? m_inputFlashing : m_outputFlashing);
    button->setTitle(QStringLiteral("Copied"));
    button->setSystemImage(QStringLiteral("checkmark"));
    button->setTint(StatusColor::green());
    // The first confirmation to end clears the flag; a second copy does not lengthen it.
    QTimer::singleShot(copyConfirmationMs, this, [this, input] { endFlash(input); });
}

void CodecToolView::endFlash(bool input)
{
    int& count = input ? m_inputFlashing : m_outputFlashing;
    // A count of 0 means an earlier timer already ended the confirmation; with two copies 0.5 s
    // apart, the first timer resets at 1.4 s and the second, at 1.9 s, returns here.
    if (count == 0)
        return;
    count = 0;
    PaneButton* button = input ? m_inputCopy : m_outputCopy;
    button->setTitle(QStringLiteral("Copy"));
    button->setSystemImage(input ? QStringLiteral("doc.on.doc") : QStringLiteral("doc.on.clipboard"));
    button->setTint(DynamicColor::secondary());
}

void CodecToolView::showEvent(QShowEvent* event)
{
    ToolView::showEvent(event);
    // The host may show a stale subtitle until told again after showing.
    emit titleChanged();
    refreshButtons();
    QPointer<CodecToolViewModel> model(m_model);
    // The stale-transform check runs queued, after the show event is done; the QPointer skips it
    // when the model was deleted in between.
    QMetaObject::invokeMethod(this, [model] {
        if (model)
            model->transformIfStale();
    }, Qt::QueuedConnection);
}

bool CodecToolView::eventFilter(QObject* watched, QEvent* event)
{
    // Any resize of the output area re-centres the notice over it.
    if (watched == m_outputStack && event->type() == QEvent::Resize)
        placeNotice();
    return ToolView::eventFilter(watched, event);
}
