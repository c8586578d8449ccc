/*
 * Builds the JWT tool's window: token and signature panes on the left, and on the right a stack
 * showing either the decoded header and payload or a notice. The view mirrors a JWTToolViewModel.
 * User edits in the two editors go to the model, and its tokenChanged, keyChanged and
 * resultsChanged signals come back to showToken, showKey and showResults, which refresh the
 * editors, badges, metrics and the right-hand page. m_takingEdit is raised while an edit is handed
 * to the model, so the model's echo of that edit is not written back over the editor. showResults
 * also chooses which badge is announced to assistive technology, once per change.
 */
#include "tools/jwt/ui/JWTToolView.h"

#include "kit/ClipboardWriter.h"
#include "kit/ui/AppearanceFollower.h"
#include "kit/ByteSizeLabel.h"
#include "kit/DynamicColor.h"
#include "kit/StatusColor.h"
#include "kit/TextHelpers.h"
#include "kit/ui/CodeTextView.h"
#include "kit/ui/ContentUnavailableView.h"
#include "kit/ui/FindableTextView.h"
#include "kit/ui/Metric.h"
#include "kit/ui/MetricDivider.h"
#include "kit/ui/PaneButton.h"
#include "kit/ui/SymbolIcon.h"
#include "kit/ui/ToolPane.h"
#include "kit/ui/CodeEditor.h"
#include "kit/ui/JSONColouring.h"
#include "tools/jwt/JWTToolViewModel.h"
#include "tools/jwt/ui/JWTPayloadPane.h"
#include "tools/jwt/ui/JWTTokenHighlighter.h"
#include "kit/ui/FontScale.h"
#include "kit/ui/PaletteBinding.h"
#include "kit/ui/AccessibleElement.h"

#include <QClipboard>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QScopedValueRollback>
#include <QSplitter>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Whether the units around an edit hold a surrogate without its partner; reads only those.
bool leavesUnpairedSurrogate(const CodeTextView& view, const TextEdit& edit)
{
    // The window runs from two units before the edit to two units after the inserted text, clamped
    // to the text; the checked range is one unit narrower on each side.
    const qsizetype from = std::max<qsizetype>(0, edit.position - 2);
    const qsizetype to = std::min(view.length(), edit.position + edit.insertedLength() + 2);
    const QString window = view.textInRange({from, to - from});
    // Example: an edit at 5 inserting one unit gives a window over 3..7 and checks window indices
    // 1 to 3, that is positions 4, 5 and 6, with positions 3 and 7 left as neighbours.
    const qsizetype first = std::max<qsizetype>(0, edit.position - 1 - from);
    const qsizetype last = std::min(window.size(), edit.position + edit.insertedLength() + 1 - from);
    for (qsizetype i = first; i < last; ++i) {
        const QChar c = window.at(i);
        // The window reaches one unit past what is checked, except at the ends of the text.
        if (c.isHighSurrogate() && (i + 1 >= window.size() || !window.at(i + 1).isLowSurrogate()))
            return true;
        if (c.isLowSurrogate() && (i == 0 || !window.at(i - 1).isHighSurrogate()))
            return true;
    }
    return false;
}
// How long the header's Copy button shows its confirmation before returning to its normal look.
constexpr int copyConfirmationMs = 1400;

// A sentence or label can quote token text (a kid, an alg) of any length; one line of megabytes
// would stall the layout, so what is shown stops after a few thousand characters.
QString shown(const QString& text)
{
    constexpr qsizetype limit = 2000;
    // Text over 2000 UTF-16 units is cut to its first 2000 and ends in an ellipsis, 2001 units in
    // all.
    return text.size() <= limit ? text : text.left(limit) + QChar(0x2026);
}

std::optional<PaneBadge> shownBadge(const std::optional<PaneBadge>& badge)
{
    // An absent badge passes through unchanged; a present one keeps its tint and only has its text
    // shortened.
    if (!badge)
        return badge;
    return PaneBadge(shown(badge->text()), badge->tint());
}
} // namespace

JWTToolView::JWTToolView(JWTToolViewModel* model, QWidget* parent)
    : ToolView(parent), m_model(model), m_highlighter(std::make_unique<JWTTokenHighlighter>())
{
    setMinimumSize(640, 420);

    // Token pane above signature pane; no pane can be collapsed to nothing by dragging a splitter.
    auto* left = new QSplitter(Qt::Vertical);
    left->setChildrenCollapsible(false);
    left->addWidget(buildTokenPane());
    left->addWidget(buildSignaturePane());
    left->setMinimumWidth(280);
    left->setSizes({240, 400});

    // Two pages: the notice page, whose empty layout showNotice fills, and the splitter with the
    // header pane above the payload pane.
    m_right = new QStackedWidget;
    m_right->setObjectName(QStringLiteral("resultSide"));
    m_right->setMinimumWidth(360);
    m_noticePage = new QWidget;
    auto* noticeLayout = new QVBoxLayout(m_noticePage);
    noticeLayout->setContentsMargins(0, 0, 0, 0);
    m_right->addWidget(m_noticePage);
    auto* decoded = new QSplitter(Qt::Vertical);
    decoded->setChildrenCollapsible(false);
    decoded->addWidget(buildHeaderPane());
    m_payloadPane = new JWTPayloadPane;
    m_payloadPane->setObjectName(QStringLiteral("payloadPane"));
    decoded->addWidget(m_payloadPane);
    decoded->setSizes({150, 400});
    m_decodedPage = decoded;
    m_right->addWidget(m_decodedPage);

    auto* split = new QSplitter(Qt::Horizontal);
    split->setChildrenCollapsible(false);
    split->addWidget(left);
    split->addWidget(m_right);
    split->setSizes({380, 600});
    split->setStretchFactor(1, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(split);

    connect(m_model, &JWTToolViewModel::tokenChanged, this, &JWTToolView::showToken);
    connect(m_model, &JWTToolViewModel::keyChanged, this, &JWTToolView::showKey);
    connect(m_model, &JWTToolViewModel::resultsChanged, this, &JWTToolView::showResults);
    connect(m_model, &JWTToolViewModel::secretIsBase64Changed, this, [this] {
        // setChecked emits toggled only when the state differs, so a change that came from the
        // button itself is not sent to the model a second time.
        m_base64->setChecked(m_model->secretIsBase64());
        // The switch's change (not its first value) runs the check again.
        m_model->refresh();
    });

    // Both editors and the toggle are seeded before the first show calls, so the view matches the
    // model before any signal arrives.
    m_tokenEditor->setText(m_model->token());
    m_keyEditor->setText(m_model->key());
    m_base64->setChecked(m_model->secretIsBase64());
    applyAppearance();
    // Palette changes re-run applyAppearance, so the token colours follow a switch between light
    // and dark.
    AppearanceFollower::follow(this, AppearanceFollower::Palette, [this] { applyAppearance(); });
    showToken();
    showKey();
    showResults();
}

JWTToolView::~JWTToolView()
{
    // The editor holds the highlighter by pointer only.
    if (m_tokenEditor)
        m_tokenEditor->setHighlighters({});
}

QWidget* JWTToolView::buildTokenPane()
{
    // The pane's badge, find-bar editor, Clear button and three metrics (part count, signature
    // size, token size) are set up here; showResults fills and hides the metrics.
    m_tokenPane = new ToolPane(QStringLiteral("Token"), ToolPane::Actions | ToolPane::Metrics);
    m_tokenPane->setObjectName(QStringLiteral("tokenPane"));
    m_tokenPane->setMinimumHeight(140);
    // Looked up by object name and may be null, which is why later uses check it.
    m_tokenBadge = m_tokenPane->findChild<QWidget*>(QStringLiteral("badgeView"));
    // The kit's find bar over the editor: the Find menu reaches it through the focus.
    auto* findable = new FindableTextView;
    m_tokenEditor = findable->textView();
    m_tokenEditor->setObjectName(QStringLiteral("tokenEditor"));
    m_tokenEditor->setPlaceholderText(QStringLiteral("Paste a JWT"));
    // A token holds no tab: Tab goes on to the next control.
    m_tokenEditor->setTabChangesFocus(true);
    m_tokenEditor->setHighlighters({m_highlighter.get()});
    // Any change to the text marks the dot positions stale, so the next draw scans them again.
    connect(m_tokenEditor, &CodeTextView::textChanged, this, [this] { m_highlighter->invalidate(); });
    connect(m_tokenEditor, &CodeTextView::textEdited, this, [this](const TextEdit& edit) {
        // Here m_takingEdit stays false, so the model's tokenChanged reaches showToken, which
        // writes the repaired text back into the editor.
        if (leavesUnpairedSurrogate(*m_tokenEditor, edit)) {
            // The model takes a repaired text, which the editor is then given.
            m_model->setToken(TextHelpers::repairedUTF16(m_tokenEditor->text()));
            return;
        }
        // The editor already shows the user's edit: the model's echo of it is not set back.
        const QScopedValueRollback<bool> taking(m_takingEdit, true);
        m_model->editToken(m_tokenEditor->snapshot());
    });
    m_tokenPane->setContent(findable);
    m_tokenClear = new PaneButton(QStringLiteral("Clear"), QStringLiteral("trash"), DynamicColor::secondary(),
                                  // After the edits asked before it, which the model sees first.
                                  [this] { m_tokenEditor->changeInTurn([this] { m_model->setToken(QString()); }); });
    m_tokenClear->setObjectName(QStringLiteral("tokenClearButton"));
    m_tokenPane->addActionControl(m_tokenClear);
    m_parts = new Metric(QString());
    m_parts->setObjectName(QStringLiteral("partsMetric"));
    m_partsDivider = new MetricDivider;
    m_signatureSize = new Metric(QString());
    m_signatureSize->setObjectName(QStringLiteral("signatureSizeMetric"));
    m_signatureDivider = new MetricDivider;
    m_tokenSize = new Metric(QString());
    m_tokenSize->setObjectName(QStringLiteral("tokenSizeMetric"));
    m_tokenPane->addMetric(m_parts);
    m_tokenPane->addMetric(m_partsDivider);
    m_tokenPane->addMetric(m_signatureSize);
    m_tokenPane->addMetric(m_signatureDivider);
    m_tokenPane->addMetric(m_tokenSize);
    return m_tokenPane;
}

QWidget* JWTToolView::buildSignaturePane()
{
    // The signature pane holds the key editor, a divider and the verdict line below it, with the
    // Base64 toggle, a Clear button and the key metric.
    m_signaturePane = new ToolPane(QStringLiteral("Signature"), ToolPane::Config | ToolPane::Actions | ToolPane::Metrics);
    m_signaturePane->setObjectName(QStringLiteral("signaturePane"));
    m_signaturePane->setMinimumHeight(160);
    // The verdict follows typing in the key while the keys stay there: it is read out as it changes.
    m_verdictBadge = m_signaturePane->findChild<QWidget*>(QStringLiteral("badgeView"));
    if (m_verdictBadge)
        AccessibleElement::alert(m_verdictBadge);
    auto* content = new QWidget;
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    CodeEditor::Options options;
    options.isEditable = true;
    options.tabChangesFocus = true;
    options.findBar = true;
    // The hint comes from the model and is set again by showToken and showResults as the token
    // changes.
    options.placeholder = m_model->keyHint();
    m_keyEditor = new CodeEditor(options);
    m_keyEditor->setObjectName(QStringLiteral("keyEditor"));
    // Key edits reach the model like token edits, with the echo suppressed, but without a
    // surrogate check.
    connect(m_keyEditor, &CodeEditor::textEdited, this, [this] {
        const QScopedValueRollback<bool> taking(m_takingEdit, true);
        m_model->editKey(m_keyEditor->snapshot());
    });
    stack->addWidget(m_keyEditor, 1);
    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    PaletteBinding::bind(divider, QPalette::WindowText, DynamicColor::separator());
    AccessibleElement::hide(divider);
    m_verdictDivider = divider;
    stack->addWidget(divider);
    m_verdict = new QLabel;
    m_verdict->setObjectName(QStringLiteral("verdictLabel"));
    // Refusal sentences quote key text (a kid, a PEM label): never rich text.
    m_verdict->setTextFormat(Qt::PlainText);
    m_verdict->setWordWrap(true);
    m_verdict->setContentsMargins(12, 8, 12, 8);
    QFont callout = m_verdict->font();
    callout.setPixelSize(12);
    FontScale::apply(m_verdict, callout);
    PaletteBinding::bind(m_verdict, QPalette::WindowText, DynamicColor::secondary());
    m_verdict->setTextInteractionFlags(Qt::TextSelectableByMouse);
    stack->addWidget(m_verdict);
    m_signaturePane->setContent(content);

    // Enabled by showResults only while the header names an HS algorithm.
    m_base64 = new QToolButton;
    m_base64->setObjectName(QStringLiteral("base64Toggle"));
    m_base64->setCheckable(true);
    m_base64->setText(QStringLiteral("Base64"));
    m_base64->setIcon(symbolIcon(QStringLiteral("character.textbox")));
    m_base64->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_base64->setToolTip(QStringLiteral("Read an HMAC secret as Base64 rather than as text"));
    connect(m_base64, &QToolButton::toggled, this, [this](bool on) { m_model->setSecretIsBase64(on); });
    m_signaturePane->addConfigControl(m_base64);

    // Clears through the key editor's text view in turn with pending edits, as the token's Clear
    // does.
    m_keyClear = new PaneButton(QStringLiteral("Clear"), QStringLiteral("trash"), DynamicColor::secondary(),
                                [this] { m_keyEditor->textView()->changeInTurn([this] { m_model->setKey(QString()); }); });
    m_keyClear->setObjectName(QStringLiteral("keyClearButton"));
    m_signaturePane->addActionControl(m_keyClear);
    // Stays "No key" until showResults has a verified or mismatch outcome to describe.
    m_keyMetric = new Metric(QStringLiteral("No key"));
    m_keyMetric->setObjectName(QStringLiteral("keyMetric"));
    m_signaturePane->addMetric(m_keyMetric);
    return m_signaturePane;
}

QWidget* JWTToolView::buildHeaderPane()
{
    // A read-only, JSON-coloured header view with a find bar, and a Copy button that confirms for
    // a moment.
    m_headerPane = new ToolPane(QStringLiteral("Header"), ToolPane::Actions);
    m_headerPane->setObjectName(QStringLiteral("headerPane"));
    m_headerPane->setMinimumHeight(100);
    CodeEditor::Options options;
    options.isEditable = false;
    options.findBar = true;
    options.colouring = std::make_shared<JSONColouring>(options.largeDocument, !options.findBar);
    m_headerEditor = new CodeEditor(options);
    m_headerEditor->setObjectName(QStringLiteral("headerEditor"));
    m_headerPane->setContent(m_headerEditor);
    m_headerCopy = new PaneButton(QStringLiteral("Copy"), QStringLiteral("doc.on.doc"), DynamicColor::secondary());
    m_headerCopy->setAction([this] {
        // Copies the current header, or an empty text when nothing is decoded.
        const QString text = m_model->decoded() ? m_model->decoded()->header : QString();
        // Nothing copied, nothing confirmed.
        if (!ClipboardWriter::writeText(text))
            return;
        m_headerCopy->setTitle(QStringLiteral("Copied"));
        m_headerCopy->setSystemImage(QStringLiteral("checkmark"));
        m_headerCopy->setTint(StatusColor::green());
        // Each successful copy schedules its own reset of title, image and tint.
        QTimer::singleShot(copyConfirmationMs, this, [this] {
            m_headerCopy->setTitle(QStringLiteral("Copy"));
            m_headerCopy->setSystemImage(QStringLiteral("doc.on.doc"));
            m_headerCopy->setTint(DynamicColor::secondary());
        });
    });
    m_headerPane->addActionControl(m_headerCopy);
    return m_headerPane;
}

void JWTToolView::showToken()
{
    // Any token but the user's own edit is set, whatever the editor shows.
    if (!m_takingEdit) {
        // Replaced from outside, in its turn among the user's edits: the caret stays where they
        // leave it, or at the end when that is nearer.
        m_tokenEditor->changeInTurn([this, token = m_model->token()] {
            // Example: a caret at 30 with a new token of 12 units lands at 12, the end of the new
            // text.
            const qsizetype caret = std::min(m_tokenEditor->caretPosition(), token.size());
            m_tokenEditor->setText(token);
            m_tokenEditor->setSelection(std::min(caret, m_tokenEditor->length()), std::min(caret, m_tokenEditor->length()));
        });
    }
    // Clear is offered only when there is a token to clear.
    m_tokenClear->setEnabled(!m_model->isTokenEmpty());
    m_tokenSize->setText(byteSizeLabel(m_model->tokenByteCount()));
    // The hint names the sample's secret only while the sample is untouched.
    m_keyEditor->setPlaceholder(m_model->keyHint());
}

void JWTToolView::showKey()
{
    // Written into the editor only when the key came from somewhere other than the user's own
    // edit.
    if (!m_takingEdit)
        m_keyEditor->setText(m_model->key());
    m_keyClear->setEnabled(!m_model->isKeyEmpty());
    // The divider and verdict line appear and disappear together; the text is shortened because it
    // may quote key text.
    const bool shows = m_model->showsVerdict();
    m_verdictDivider->setVisible(shows);
    m_verdict->setVisible(shows);
    m_verdict->setText(shown(m_model->verdict()));
}

void JWTToolView::showNotice(const QString& title, const QString& symbol, const QString& description)
{
    // Title and description joined by a newline form the key, so a repeated notice reuses its
    // widget and a changed one replaces it; the symbol plays no part in the key.
    const QString key = title + u'\n' + description;
    if (key != m_noticeKey || !m_notice) {
        m_noticeKey = key;
        delete m_notice;
        m_notice = new ContentUnavailableView(title, symbol, description);
        m_notice->setObjectName(QStringLiteral("notice"));
        m_noticePage->layout()->addWidget(m_notice);
    }
    m_right->setCurrentWidget(m_noticePage);
}

void JWTToolView::showResults()
{
    const auto& decoded = m_model->decoded();
    const auto& failure = m_model->failure();
    // The verdict a reader hears: the signature's, or, where a token that is no JWT leaves no
    // signature to judge, the token's own badge, which is an alert for as long as it says so.
    const std::optional<PaneBadge> verdict = m_model->verificationBadge();
    const std::optional<PaneBadge> tokenBadge = m_model->decodeBadge();
    // An empty-token failure is not malformed: it leads to the "Paste a JWT" notice and raises no
    // alert.
    const bool malformed = failure && failure->kind != JWTDecoder::Failure::Kind::empty;
    // The signature's badge speaks whenever there is a verdict; the token's badge only when the
    // token is malformed.
    QWidget* speaker = verdict ? m_verdictBadge : malformed ? m_tokenBadge : nullptr;
    // Read before the badges are set, so a badge that only now comes into view is left to be
    // spoken as it shows.
    const bool speakerWasShown = speaker && speaker->isVisible();
    if (m_tokenBadge)
        AccessibleElement::alertWhile(m_tokenBadge, malformed);
    m_tokenPane->setBadge(tokenBadge);
    m_signaturePane->setBadge(verdict);
    m_parts->setVisible(decoded.has_value());
    m_partsDivider->setVisible(decoded.has_value());
    // The signature metric and its divider show only when a token is decoded and has a signature
    // byte count.
    const bool signatureShown = decoded && decoded->signatureByteCount;
    m_signatureSize->setVisible(signatureShown);
    m_signatureDivider->setVisible(signatureShown);
    if (decoded)
        m_parts->setText(QStringLiteral("%1 parts").arg(decoded->segmentCount));
    if (signatureShown)
        m_signatureSize->setText(byteSizeLabel(*decoded->signatureByteCount, QStringLiteral("signature")));
    m_tokenSize->setText(byteSizeLabel(m_model->tokenByteCount()));

    const auto& outcome = m_model->verification();
    // Only verified and mismatch outcomes carry text for the key metric; every other outcome, or
    // none, shows "No key".
    const bool described = outcome && (outcome->kind == JWTVerifier::Outcome::Kind::verified
                                       || outcome->kind == JWTVerifier::Outcome::Kind::mismatch);
    m_keyMetric->setText(described ? shown(outcome->text) : QStringLiteral("No key"));
    const auto algorithm = m_model->headerAlgorithm();
    m_base64->setEnabled(algorithm && algorithm->family == JWTVerifier::Algorithm::Family::hs);
    m_keyEditor->setPlaceholder(m_model->keyHint());
    // Refreshes the key side too, since the verdict and its visibility can change with the
    // results.
    showKey();

    // Three pages: decoded header and payload, a "Not a JWT" notice with the failure's message, or
    // the empty-token notice.
    if (decoded) {
        m_headerPane->setBadge(shownBadge(JWTToolViewModel::algorithmBadge(*decoded)));
        m_headerEditor->setText(decoded->header);
        m_payloadPane->setDecoded(*decoded);
        m_right->setCurrentWidget(m_decodedPage);
    } else if (failure && failure->kind != JWTDecoder::Failure::Kind::empty) {
        showNotice(QStringLiteral("Not a JWT"), QStringLiteral("exclamationmark.triangle"), failure->message());
    } else {
        showNotice(QStringLiteral("Paste a JWT"), QStringLiteral("key.horizontal"),
                   QStringLiteral("Its header and claims are decoded here, on this computer. The token is never sent "
                                  "anywhere."));
    }

    // One announcement per change: a badge that has just come into view was spoken as it showed.
    const QString said = verdict ? verdict->text() : malformed && tokenBadge ? tokenBadge->text() : QString();
    if (said != m_announcedVerdict) {
        m_announcedVerdict = said;
        // Announced only when the text changed and the speaker was visible both before and after
        // this update.
        if (!said.isEmpty() && speakerWasShown && speaker->isVisible())
            AccessibleElement::announce(speaker);
    }
}

void JWTToolView::applyAppearance()
{
    // The highlighter takes dark or light colours from the palette, then the editor redraws with
    // them.
    m_highlighter->setDark(DynamicColor::isDark(palette()));
    m_tokenEditor->refreshHighlighting();
}

void JWTToolView::showEvent(QShowEvent* event)
{
    ToolView::showEvent(event);
    // After the base class has handled the event, the model gets its chance to refresh once the
    // view is shown.
    m_model->refreshIfNeeded();
}
