/*
 * Builds and runs the Markdown tool's widget: a toolbar, and a splitter that holds a source pane
 * (editor, its own find bar, line and word counts) and a preview pane (image-access button, error
 * banner, preview find bar, rendered page, size and no-match metrics). The constructor connects
 * the view model's change signals to small update methods, and sends the editor's edits back
 * through editMarkdownText. New text and preview content arrive through showModelText and
 * pushContentToPreview, which put off large or scattered changes to the next event-loop turn so
 * that an open lands in one step. Toggling the source slides its pane with a QVariantAnimation
 * that sets the splitter sizes while it runs. The editor and the preview each have a find
 * controller, and showFind chooses between them by where the focus is.
 */
#include "tools/markdown/ui/MarkdownToolView.h"

#include "kit/ByteSizeLabel.h"
#include "kit/DynamicColor.h"
#include "kit/PaneBadge.h"
#include "kit/ui/FindBar.h"
#include "kit/ui/FindableTextView.h"
#include "kit/ui/Metric.h"
#include "kit/ui/MetricDivider.h"
#include "kit/ui/OpenPanel.h"
#include "kit/ui/PaneButton.h"
#include "kit/ui/SymbolIcon.h"
#include "kit/ui/ToolPane.h"
#include "kit/FindController.h"
#include "tools/markdown/MarkdownFolderAccess.h"
#include "tools/markdown/MarkdownToolViewModel.h"
#include "tools/markdown/ScrollSyncController.h"
#include "tools/markdown/ui/MarkdownFindBar.h"
#include "tools/markdown/ui/MarkdownPreviewView.h"
#include "tools/markdown/ui/MarkdownPreviewWebView.h"
#include "tools/markdown/ui/MarkdownTextEditor.h"
#include "kit/ui/PaletteBinding.h"

#include <QAction>
#include <QApplication>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSplitter>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {

// Only a count of exactly 1 takes the singular: countText(1, "line", "lines") gives "1 line",
// while 0 and 2 give "0 lines" and "2 lines".
QString countText(int count, const char* singular, const char* plural)
{
    return QStringLiteral("%1 %2").arg(count).arg(QString::fromLatin1(count == 1 ? singular : plural));
}

// Builds a hidden strip holding a wrapping label and an optional trailing button. The label comes
// back through the reference so the caller can set its text later, and the caller shows the strip
// only when there is a message.
QWidget* banner(QWidget* parent, QLabel*& label, QWidget* button)
{
    auto* frame = new QFrame(parent);
    frame->setAutoFillBackground(true);
    frame->setFrameShape(QFrame::NoFrame);
    PaletteBinding::bind(frame, QPalette::Window, DynamicColor(QPalette::AlternateBase, 1.0));
    auto* row = new QHBoxLayout(frame);
    row->setContentsMargins(10, 6, 10, 6);
    row->setSpacing(8);
    label = new QLabel(frame);
    // Plain text format keeps a message that holds markup characters from being read as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    // Stretch 1 gives the label all the spare width to wrap in, while the button keeps its own
    // size.
    row->addWidget(label, 1);
    if (button)
        row->addWidget(button, 0, Qt::AlignVCenter);
    frame->hide();
    return frame;
}

} // namespace

MarkdownToolView::MarkdownToolView(MarkdownToolViewModel* model, QWidget* parent) : ToolView(parent), m_model(model)
{
    // The callback's result says whether the drop was taken; openDropped returns false when no
    // Markdown file is among the URLs.
    acceptFileDrops([this](const QList<QUrl>& urls) { return openDropped(urls); });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // The build methods must run before the connections below, which use m_editor, m_toolbar and
    // the panes they create.
    buildToolbar();
    layout->addWidget(m_toolbar);

    m_split = new QSplitter(Qt::Horizontal, this);
    // Panes cannot be dragged down to zero width; hiding the source goes through the slide
    // animation.
    m_split->setChildrenCollapsible(false);
    m_split->addWidget(buildSource());
    m_split->addWidget(buildPreview());
    // On resize the preview takes the extra width and the source keeps its own. The 460 and 540
    // are shared out in proportion to whatever width the splitter actually has.
    m_split->setStretchFactor(0, 0);
    m_split->setStretchFactor(1, 1);
    m_split->setSizes({460, 540});
    layout->addWidget(m_split, 1);

    m_sourceAnimation = new QVariantAnimation(this);
    m_sourceAnimation->setObjectName(QStringLiteral("sourceAnimation"));
    m_sourceAnimation->setDuration(220);
    m_sourceAnimation->setEasingCurve(QEasingCurve::InOutQuad);
    // Each animation step gives the source the current width and the preview the rest, clamped at
    // 0 when the splitter is narrower than that width.
    connect(m_sourceAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        const int width = value.toInt();
        m_split->setSizes({width, std::max(0, m_split->width() - width)});
    });
    // When the slide ends, the 280 minimum that was lifted for the slide comes back, and
    // visibility follows the model's flag as read now, so a toggle made during the slide decides
    // the result. A shown pane gets m_sourceWidth exactly, because the end value may have been cut
    // to leave room for the preview.
    connect(m_sourceAnimation, &QVariantAnimation::finished, this, [this] {
        const bool show = m_model->showEditor();
        m_sourcePane->setMinimumWidth(280);
        m_sourcePane->setVisible(show);
        if (show)
            m_split->setSizes({m_sourceWidth, std::max(0, m_split->width() - m_sourceWidth)});
    });

    // Model → view.
    connect(model, &MarkdownToolViewModel::markdownTextChanged, this, &MarkdownToolView::showModelText);
    connect(model, &MarkdownToolViewModel::lineCountChanged, this, &MarkdownToolView::updateCounts);
    connect(model, &MarkdownToolViewModel::wordCountChanged, this, &MarkdownToolView::updateCounts);
    connect(model, &MarkdownToolViewModel::renderedHTMLChanged, this, &MarkdownToolView::updateSize);
    // Rendered HTML goes to the preview at once; file and folder-access changes go through the
    // queued push, so all of them land in one setContent.
    connect(model, &MarkdownToolViewModel::renderedHTMLChanged, this, &MarkdownToolView::pushContentToPreviewNow);
    connect(model, &MarkdownToolViewModel::fileUrlChanged, this, &MarkdownToolView::pushContentToPreview);
    connect(model, &MarkdownToolViewModel::fileUrlChanged, this, &MarkdownToolView::updateTitle);
    connect(model, &MarkdownToolViewModel::showEditorChanged, this, &MarkdownToolView::updateShowEditor);
    connect(model, &MarkdownToolViewModel::openErrorChanged, this, &MarkdownToolView::updateError);
    // A new folder grant changes what the preview may open, so the content is pushed again.
    connect(model->folderAccess(), &MarkdownFolderAccess::opensChanged, this, &MarkdownToolView::pushContentToPreview);
    connect(model->folderAccess(), &MarkdownFolderAccess::needsAccessChanged, this,
            &MarkdownToolView::updateFolderAccess);
    FindController* find = model->find();
    connect(find, &FindController::isShowingBarChanged, this, &MarkdownToolView::updateFindState);
    connect(find, &FindController::queryChanged, this, &MarkdownToolView::updateFindState);
    connect(find, &FindController::lastSearchMatchedChanged, this, &MarkdownToolView::updateFindState);

    // View → model.
    connect(m_editor, &MarkdownTextEditor::textEdited, model, [this] { m_model->editMarkdownText(m_editor->snapshot()); });


    // Every widget is brought into line with the model as it is now, instead of waiting for the
    // first change signal.
    updateCounts();
    updateSize();
    updateFindState();
    updateFolderAccess();
    updateError();
    // While the view is not yet visible, this sets the source pane's visibility directly, with no
    // slide.
    updateShowEditor();
}

MarkdownToolView::~MarkdownToolView()
{
    // The page answers searches still in flight while it is torn down, after this view's
    // widgets are gone: the controllers outlive the view and must not reach it then.
    if (m_model) {
        // m_model is a QPointer, so a model that is already gone is skipped; otherwise every
        // connection from its three senders to this view is cut.
        disconnect(m_model, nullptr, this, nullptr);
        disconnect(m_model->find(), nullptr, this, nullptr);
        disconnect(m_model->folderAccess(), nullptr, this, nullptr);
    }
}

void MarkdownToolView::buildToolbar()
{
    m_toolbar = new QToolBar(this);
    m_toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_toolbar->setIconSize(QSize(16, 16));
    m_toolbar->setMovable(false);

    m_openAction = m_toolbar->addAction(symbolIcon(QStringLiteral("folder")), QStringLiteral("Open"));
    m_openAction->setObjectName(QStringLiteral("openAction"));
    m_openAction->setToolTip(QStringLiteral("Open a Markdown file (Ctrl+O)"));
    connect(m_openAction, &QAction::triggered, this, &MarkdownToolView::presentMarkdownOpenPanel);

    m_toggleSourceAction = m_toolbar->addAction(symbolIcon(QStringLiteral("chevron.left.forwardslash.chevron.right")),
                                                QStringLiteral("Hide Source"));
    m_toggleSourceAction->setObjectName(QStringLiteral("toggleSourceAction"));
    // With a window context, Ctrl+Alt+P works anywhere in the window, not only when the toolbar
    // has focus.
    m_toggleSourceAction->setShortcut(QKeySequence(QStringLiteral("Ctrl+Alt+P")));
    m_toggleSourceAction->setShortcutContext(Qt::WindowShortcut);
    // The action only flips the model's flag; the pane, the label and the minimum size change in
    // updateShowEditor, so the model stays the one place the state lives.
    connect(m_toggleSourceAction, &QAction::triggered, this,
            [this] { m_model->setShowEditor(!m_model->showEditor()); });

    auto* spacer = new QWidget(m_toolbar);
    // The expanding spacer pushes Find to the far end of the toolbar.
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_toolbar->addWidget(spacer);

    m_findAction = m_toolbar->addAction(symbolIcon(QStringLiteral("magnifyingglass")), QStringLiteral("Find"));
    m_findAction->setToolTip(QStringLiteral("Find in the focused pane (Ctrl+F)"));
    connect(m_findAction, &QAction::triggered, this, &MarkdownToolView::showFind);
    // A tool bar's buttons take no focus by default: these are the tool's own controls, so Tab
    // reaches them.
    for (QAction* action : {m_openAction, m_toggleSourceAction, m_findAction}) {
        // An action with no button widget is skipped.
        if (QWidget* button = m_toolbar->widgetForAction(action))
            button->setFocusPolicy(Qt::TabFocus);
    }
}

QWidget* MarkdownToolView::buildSource()
{
    m_sourcePane = new ToolPane(QStringLiteral("Source"), ToolPane::Metrics);
    m_sourcePane->setObjectName(QStringLiteral("sourcePane"));
    m_sourcePane->setMinimumWidth(280);

    auto* content = new QWidget;
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    // The editor's find controller is this view's own, apart from the model's controller that
    // serves the preview.
    m_editorFind = new FindController(this);
    m_editorFind->setObjectName(QStringLiteral("editorFind"));
    m_editorFindBar = new FindBar(m_editorFind, QStringLiteral("Find"), content);
    m_editorFindBar->setObjectName(QStringLiteral("editorFindBar"));
    m_editorFindBar->hide();
    stack->addWidget(m_editorFindBar, 0, Qt::AlignHCenter);
    // The editor gets the same sync controller that the preview gets below, so both panes report
    // their scrolling to one place.
    m_editor = new MarkdownTextEditor(m_model->sync(), content);
    m_editor->setObjectName(QStringLiteral("editor"));
    // At construction the text goes in straight away, even a large one, without the deferral in
    // showModelText.
    m_editor->setText(m_model->markdownText());
    // An opened file waits for the user's edits asked before it.
    m_model->textTurns().setTaker(m_editor->turnTaker());
    stack->addWidget(m_editor, 1);
    m_sourcePane->setContent(content);
    installEditorFind();

    // The metrics start empty; updateCounts fills them at the end of the constructor.
    m_lines = new Metric(QString());
    m_lines->setObjectName(QStringLiteral("linesMetric"));
    m_words = new Metric(QString());
    m_words->setObjectName(QStringLiteral("wordsMetric"));
    m_sourcePane->addMetric(m_lines);
    m_sourcePane->addMetric(new MetricDivider);
    m_sourcePane->addMetric(m_words);
    return m_sourcePane;
}

QWidget* MarkdownToolView::buildPreview()
{
    m_previewPane = new ToolPane(QStringLiteral("Preview"), ToolPane::Actions | ToolPane::Metrics);
    m_previewPane->setObjectName(QStringLiteral("previewPane"));
    m_previewPane->setMinimumWidth(280);

    auto* content = new QWidget;
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    // The button starts hidden; updateFolderAccess shows it while the folder access reports
    // needsAccess.
    m_imagesButton = new PaneButton(QStringLiteral("Show Images\u2026"), QStringLiteral("photo"),
                                    DynamicColor::secondary(), [this] { requestImageFolderAccess(); });
    m_imagesButton->setObjectName(QStringLiteral("imagesButton"));
    m_imagesButton->setToolTip(QStringLiteral("Allow Quorrix to read the folder that holds this document's images"));
    m_imagesButton->hide();
    m_previewPane->addActionControl(m_imagesButton);

    auto* dismiss = new QPushButton(QStringLiteral("Dismiss"));
    // The banner is not hidden here: clearing the model's error emits openErrorChanged, and
    // updateError hides it.
    connect(dismiss, &QPushButton::clicked, this, [this] { m_model->dismissOpenError(); });
    m_errorBanner = banner(content, m_errorLabel, dismiss);
    m_errorBanner->setObjectName(QStringLiteral("errorBanner"));
    m_errorLabel->setObjectName(QStringLiteral("errorLabel"));
    stack->addWidget(m_errorBanner);

    m_previewFindBar = new MarkdownFindBar(m_model->find(), content);
    m_previewFindBar->setObjectName(QStringLiteral("previewFindBar"));
    m_previewFindBar->hide();
    stack->addWidget(m_previewFindBar, 0, Qt::AlignHCenter);

    // The preview is built from the model's current render and access state so it shows the
    // document at once; later changes come only through setContent.
    m_preview = new MarkdownPreviewView({m_model->renderedHTML(), m_model->renderedBlocks()}, m_model->renderedLineCount(),
                                        m_model->documentFolder(), m_model->folderAccess()->opens(),
                                        m_model->sync(), m_model->find(), m_model->folderAccess(), fileDrop(), content);
    m_preview->setObjectName(QStringLiteral("preview"));
    stack->addWidget(m_preview, 1);
    m_previewPane->setContent(content);

    m_size = new Metric(QString());
    m_size->setObjectName(QStringLiteral("sizeMetric"));
    m_previewPane->addMetric(m_size);
    // The no-match divider and metric start visible; updateFindState in the constructor hides them
    // unless a search has failed.
    m_noMatchDivider = new MetricDivider;
    m_noMatch = new Metric(QStringLiteral("no match"));
    m_noMatch->setObjectName(QStringLiteral("noMatchMetric"));
    m_previewPane->addMetric(m_noMatchDivider);
    m_previewPane->addMetric(m_noMatch);
    return m_previewPane;
}

void MarkdownToolView::installEditorFind()
{
    // The editor's own find: searches its text, wrapping around, case-insensitively.
    QPointer<MarkdownTextEditor> editor(m_editor);
    // The answer callback runs exactly once on every path: false when the editor is gone or the
    // search is no longer current, otherwise the result of selectMatch.
    m_editorFind->find = [editor](const QString& query, bool forward, std::function<bool()> isCurrent,
                                  std::function<void(bool)> answer) {
        if (!editor || !isCurrent()) {
            answer(false);
            return;
        }
        answer(FindableTextView::selectMatch(*editor, query, forward));
    };
    // Clearing the highlight collapses the selection to its end, so the caret stays just after the
    // last match.
    m_editorFind->clearHighlights = [editor] {
        if (!editor)
            return;
        const TextRange selection = editor->selection();
        editor->setSelection(selection.end(), selection.end());
    };
    connect(m_editorFind, &FindController::isShowingBarChanged, this, [this](bool showing) {
        // The focus leaves the bar before it hides: a hidden focus widget hands the focus on as if
        // by Tab, and the page then focuses and scrolls to its first link.
        if (!showing)
            m_editor->setFocus(Qt::OtherFocusReason);
        // A shown bar takes the focus and selects its old query, so typing replaces it.
        m_editorFindBar->setVisible(showing);
        if (showing) {
            m_editorFindBar->field()->setFocus();
            m_editorFindBar->field()->selectAll();
        }
    });
}

QString MarkdownToolView::title() const
{
    // The title is the local file's name with its extension, for example "notes.md".
    return m_model->fileUrl().isEmpty() ? QStringLiteral("Untitled")
                                        : QFileInfo(m_model->fileUrl().toLocalFile()).fileName();
}

void MarkdownToolView::updateTitle()
{
    // The shell is told to ask title() again; nothing is cached here.
    emit titleChanged();
}

void MarkdownToolView::showModelText()
{
    // An open publishes the text and the HTML in one go; a large text goes into the editor on
    // the next turn of the event loop, so the two halves do not add up to one long stall. The
    // model's text of that moment is shown, so an edit in between is not undone.
    constexpr qsizetype largeText = 1 << 20;
    const QString& text = m_model->markdownText();
    // A text under 1 << 20 = 1,048,576 UTF-16 units, say 500,000, goes in at once; one of
    // 2,000,000 is queued. The small path also clears m_editorTextQueued, so a large-text job
    // still waiting does nothing and cannot overwrite the newer text.
    if (text.size() < largeText) {
        m_editorTextQueued = false;
        m_editor->setText(text);
        return;
    }
    // Only one job waits at a time; later changes are still picked up because the job reads the
    // model's text when it runs.
    if (m_editorTextQueued)
        return;
    m_editorTextQueued = true;
    // The editor's line of changes waits for it: keys typed meanwhile go into this text.
    m_editor->changeInTurn([this](const TextTurns::Finish& finish) {
        QTimer::singleShot(0, this, [this, finish] {
            finish([this] {
                // If a small text was applied in between, the flag is already cleared and the job
                // only ends its turn.
                if (!m_editorTextQueued)
                    return;
                m_editorTextQueued = false;
                m_editor->setText(m_model->markdownText());
            });
        });
    });
}

void MarkdownToolView::pushContentToPreview()
{
    // An open publishes the folder, the file and the HTML one after another; the preview gets
    // them once, together.
    if (m_contentPushQueued)
        return;
    // The first call arms a zero timer and later calls in the same turn return early, so one push
    // carries them all.
    m_contentPushQueued = true;
    QTimer::singleShot(0, this, [this] {
        // An HTML change may already have pushed and cleared the flag, and then the timer does
        // nothing.
        if (m_contentPushQueued)
            pushContentToPreviewNow();
    });
}

// The HTML comes last of an open's changes, and after an edit nothing else is waiting: it goes
// at once, ahead of the repaint its counts cause, and takes any queued push with it.
void MarkdownToolView::pushContentToPreviewNow()
{
    // The flag is cleared first so that any armed timer skips. renderedChange goes along with the
    // content.
    m_contentPushQueued = false;
    m_preview->setContent({m_model->renderedHTML(), m_model->renderedBlocks()}, m_model->renderedLineCount(), m_model->documentFolder(),
                          m_model->folderAccess()->opens(), m_model->renderedChange());
}

void MarkdownToolView::updateCounts()
{
    m_lines->setText(countText(m_model->lineCount(), "line", "lines"));
    m_words->setText(countText(m_model->wordCount(), "word", "words"));
}

void MarkdownToolView::updateSize()
{
    m_size->setText(byteSizeLabel(m_model->renderedHTMLByteCount(), QStringLiteral("html")));
}

void MarkdownToolView::updateFindState()
{
    FindController* find = m_model->find();
    const bool showing = find->isShowingBar();
    // Closing the bar hands the focus to the page without moving in it (see the editor's bar).
    if (!showing && m_previewFindBar->isAncestorOf(QApplication::focusWidget())) {
        if (QWidget* page = m_preview->webView())
            page->setFocus(Qt::OtherFocusReason);
        else
            m_preview->setFocus(Qt::OtherFocusReason);
    }
    m_previewFindBar->setVisible(showing);
    if (showing)
        m_previewPane->setBadge(PaneBadge(QStringLiteral("FIND"), DynamicColor::secondary()));
    else
        m_previewPane->setBadge(std::nullopt);
    // Shown only while the bar is open, the last search answered false (not nullopt, meaning none
    // yet) and the query is not empty: "foo" with no match shows it, and clearing the query hides
    // it again.
    const bool noMatch =
        showing && find->lastSearchMatched() == std::optional<bool>(false) && !find->query().isEmpty();
    m_noMatch->setVisible(noMatch);
    m_noMatchDivider->setVisible(noMatch);
}

void MarkdownToolView::updateFolderAccess()
{
    m_imagesButton->setVisible(m_model->folderAccess()->needsAccess());
}

void MarkdownToolView::updateError()
{
    m_errorLabel->setText(m_model->openError());
    // The banner is shown exactly when the model's error text is not empty.
    m_errorBanner->setVisible(!m_model->openError().isEmpty());
}

void MarkdownToolView::updateShowEditor()
{
    const bool show = m_model->showEditor();
    animateSource(show);
    m_toggleSourceAction->setText(show ? QStringLiteral("Hide Source") : QStringLiteral("Show Source"));
    m_toggleSourceAction->setToolTip(show ? QStringLiteral("Hide the Markdown source (Ctrl+Alt+P)")
                                          : QStringLiteral("Show the Markdown source (Ctrl+Alt+P)"));
    // The window minimum is 600 by 400 with the source pane and 360 by 400 without it.
    setMinimumSize(show ? QSize(600, 400) : QSize(360, 400));
    // Hiding the source also closes its find bar, so no bar stays open over a pane that is gone.
    if (!show && m_editorFind->isShowingBar())
        m_editorFind->done();
}

void MarkdownToolView::animateSource(bool show)
{
    // Stopping a running slide means a new one starts from the pane's current width.
    m_sourceAnimation->stop();
    if (!isVisible()) {
        m_sourcePane->setVisible(show);
        return;
    }
    // There is nothing to do when the pane is already as asked and not sliding. A minimum width of
    // 0 marks a slide in progress, so turning back during a slide still animates.
    if (show == m_sourcePane->isVisible() && m_sourcePane->minimumWidth() > 0)
        return;
    const int total = m_split->width();
    const int from = m_sourcePane->isVisible() ? m_sourcePane->width() : 0;
    // The width is remembered only when a visible pane hides, so showing it again restores that
    // width.
    if (!show && from > 0)
        m_sourceWidth = from;
    // With a total of 1000 and a preview minimum of 280, a remembered 460 gives 460; with a total
    // of 600 it gives min(460, 320) = 320. Hiding gives 0.
    const int to = show ? std::min(m_sourceWidth, std::max(0, total - m_previewPane->minimumWidth())) : 0;
    // The pane may be narrower than its minimum while it slides.
    m_sourcePane->setMinimumWidth(0);
    m_sourcePane->setVisible(true);
    // The split is set to the start width first, so a pane just made visible does not jump before
    // it slides.
    m_split->setSizes({from, total - from});
    m_sourceAnimation->setStartValue(from);
    m_sourceAnimation->setEndValue(to);
    m_sourceAnimation->start();
}

bool MarkdownToolView::openDropped(const QList<QUrl>& urls)
{
    // The model picks the Markdown file from the list; with none, false leaves the drop untaken.
    const std::optional<QUrl> url = MarkdownToolViewModel::markdownFile(urls);
    if (!url)
        return false;
    m_model->open(*url);
    return true;
}

void MarkdownToolView::presentMarkdownOpenPanel()
{
    auto* panel = new QFileDialog;
    panel->setFileMode(QFileDialog::ExistingFile);
    panel->setAcceptMode(QFileDialog::AcceptOpen);
    QStringList patterns;
    for (const QString& extension : MarkdownToolViewModel::markdownExtensions())
        patterns << QStringLiteral("*.%1").arg(extension);
    QStringList filters;
    // All extensions go into one filter: with md and txt it reads "Markdown and text files (*.md
    // *.txt)". Each MIME type then adds its own filter.
    filters << QStringLiteral("Markdown and text files (%1)").arg(patterns.join(QLatin1Char(' ')));
    QStringList mimeNames;
    for (const QMimeType& type : MarkdownToolViewModel::markdownContentTypes())
        mimeNames << type.filterString();
    filters << mimeNames;
    panel->setNameFilters(filters);
    // The model is held as a QPointer, so a file chosen after the model is gone is ignored.
    QPointer<MarkdownToolViewModel> model(m_model);
    presentOpenPanel(panel, [model](const QUrl& url) {
        if (model)
            model->open(url);
    });
}

QString MarkdownToolView::folderPanelMessage() const
{
    // Uses the same file name as title(), but falls back to "this document".
    const QString name = m_model->fileUrl().isEmpty() ? QStringLiteral("this document")
                                                       : QFileInfo(m_model->fileUrl().toLocalFile()).fileName();
    return QStringLiteral("To show the images in \u201C%1\u201D, allow Quorrix to read the folder they are in.").arg(name);
}

void MarkdownToolView::requestImageFolderAccess()
{
    auto* panel = new QFileDialog;
    panel->setFileMode(QFileDialog::Directory);
    panel->setOption(QFileDialog::ShowDirsOnly, true);
    panel->setAcceptMode(QFileDialog::AcceptOpen);
    panel->setLabelText(QFileDialog::Accept, QStringLiteral("Allow"));
    panel->setWindowTitle(folderPanelMessage());
    MarkdownFolderAccess* access = m_model->folderAccess();
    // The dialog starts in the suggested folder, else in the document's folder; with neither it
    // opens where the dialog chooses.
    const QUrl start = !access->suggestedFolder().isEmpty() ? access->suggestedFolder() : access->documentFolder();
    if (!start.isEmpty())
        panel->setDirectoryUrl(start);
    QPointer<MarkdownFolderAccess> target(access);
    // A grant changes the folder access's opens, which the constructor wired to a new preview
    // push.
    presentOpenPanel(panel, [target](const QUrl& url) {
        if (target)
            target->grant(url);
    });
}

void MarkdownToolView::showFind()
{
    const QWidget* focus = QApplication::focusWidget();
    // The editor counts as focused when the focus is on it, inside it, or inside its visible find
    // bar.
    const bool editorFocused = focus && (focus == m_editor || m_editor->isAncestorOf(focus) ||
                                         (m_editorFindBar->isVisible() && m_editorFindBar->isAncestorOf(focus)));
    // The editor's find is used only while the source is shown and focused. An open bar gets its
    // field focused again instead of being toggled.
    if (m_model->showEditor() && editorFocused) {
        if (m_editorFind->isShowingBar()) {
            m_editorFindBar->field()->setFocus();
            m_editorFindBar->field()->selectAll();
        } else {
            m_editorFind->setShowingBar(true);
        }
        return;
    }
    // An open preview bar gets its field focused again; otherwise the bar is opened.
    if (m_model->find()->isShowingBar()) {
        focusPreviewFindField();
        return;
    }
    m_model->find()->setShowingBar(true);
}

void MarkdownToolView::focusPreviewFindField()
{
    m_previewFindBar->field()->setFocus(Qt::ShortcutFocusReason);
    m_previewFindBar->field()->selectAll();
}

void MarkdownToolView::handleFindInTool(ToolView::FindAction action)
{
    switch (action) {
    case FindAction::showFindInterface:
        showFind();
        break;
    // Next and previous always search the model's preview find, even while the editor's bar is
    // open.
    case FindAction::nextMatch:
        m_model->find()->search(true);
        break;
    case FindAction::previousMatch:
        m_model->find()->search(false);
        break;
    }
}
