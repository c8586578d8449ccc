/*
 * The main window: a sidebar of tools beside a stacked detail pane, with File, Edit, Find and Help
 * menus. The chosen tool's id is kept in the settings, and each change goes through
 * setSelectedToolID and then showDetail, which picks the page to show. Tool views are made lazily
 * and cached by id. Until the empty pending page has first painted, a known tool shows only that
 * page; its paint starts the web tools preload, which calls showDetail again. A one-second
 * single-shot timer started on show records the day and may bring up the donation prompt.
 */
#include "app/ui/AppShellView.h"

#include "app/HelpLinks.h"
#include "app/SupportPromptController.h"
#include "app/ui/EditCommands.h"
#include "app/ui/FindCommands.h"
#include "app/ui/SidebarView.h"
#include "app/ui/ToolHost.h"
#include "app/ui/WebToolsLoader.h"
#include "kit/ui/Tool.h"
#include "kit/ui/ToolView.h"
#include "kit/ui/ContentUnavailableView.h"
#include "kit/ui/SymbolIcon.h"

#include <QApplication>
#include <QFileInfo>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>

#include <memory>
#include <optional>

// Settings key for the last chosen tool's id: read once in the constructor, written on every
// change in setSelectedToolID.
static const QString selectedToolKey = QStringLiteral("selectedToolID");

AppShellView::AppShellView(QSettings& defaults, QWidget* parent)
    : QMainWindow(parent), m_defaults(defaults), m_host(new ToolHost(defaults, this)), m_sidebar(new SidebarView),
      m_detail(new QStackedWidget)
{
    m_host->setObjectName(QStringLiteral("host"));
    m_detail->setObjectName(QStringLiteral("detailView"));
    WebToolsLoader::install();
    setWindowTitle(QStringLiteral("Quorrix"));
    setWindowIcon(symbolIcon(QStringLiteral("app")));
    resize(1180, 740);

    m_sidebar->setMinimumWidth(200);
    m_sidebar->setMaximumWidth(320);
    // An empty page watched by this window's eventFilter; its first paint is what lets tool views
    // be made.
    m_pending = new QWidget;
    m_pending->installEventFilter(this);
    m_detail->addWidget(m_pending);

    auto* split = new QSplitter(Qt::Horizontal);
    split->setChildrenCollapsible(false);
    split->addWidget(m_sidebar);
    split->addWidget(m_detail);
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    // 230 plus 950 fills the 1180-pixel width given to resize above.
    split->setSizes({230, 950});
    // The split view itself, below the menu bar, is at least 980 by 580.
    split->setMinimumSize(980, 580);
    setCentralWidget(split);

    m_edits = new EditCommands(this);
    m_edits->setObjectName(QStringLiteral("editCommands"));
    buildMenus();
    connect(m_sidebar, &SidebarView::selectionChanged, this, &AppShellView::setSelectedToolID);

    // Started in showEvent and stopped in hideEvent, so the donation check runs only once the
    // window has stayed shown for a full second.
    m_donationTimer.setSingleShot(true);
    m_donationTimer.setInterval(1000);
    connect(&m_donationTimer, &QTimer::timeout, this, &AppShellView::runDonationCheck);

    // A stored value of another type reads as no string: start on the first tool.
    const QVariant stored = m_defaults.value(selectedToolKey);
    // Falls back to the first tool when nothing is stored or the stored value is not a string.
    QString id = ToolHost::firstTool().id();
    if (stored.metaType().id() == QMetaType::QString)
        id = stored.toString();
    // Assigned directly rather than through setSelectedToolID, so the startup choice is not
    // written back to the settings.
    m_selectedToolID = id;
    m_sidebar->setSelection(id);
    // No paint has happened yet, so a known tool shows m_pending here and its real view comes
    // after the preload.
    showDetail();
}

AppShellView::~AppShellView() = default;

void AppShellView::setSelectedToolID(const QString& id)
{
    // An unchanged id writes nothing and keeps the current page.
    if (id == m_selectedToolID)
        return;
    m_selectedToolID = id;
    m_defaults.setValue(selectedToolKey, id);
    m_sidebar->setSelection(id);
    showDetail();
}

void AppShellView::showDetail()
{
    const Tool* tool = ToolHost::tool(m_selectedToolID);
    QWidget* view = nullptr;
    // An id that names no tool, such as a stored one no tool has any more, shows the shared
    // placeholder.
    if (!tool) {
        // Made only when needed: its large title would load fonts before the first paint.
        if (!m_placeholder) {
            m_placeholder = new ContentUnavailableView(
                QStringLiteral("Pick a tool"), QStringLiteral("sidebar.left"),
                QStringLiteral("Choose a tool from the sidebar to get started."), QPalette::Highlight);
            m_detail->addWidget(m_placeholder);
        }
        view = m_placeholder;
    } else {
        // A tool's view is made the first time it is shown and kept, so no web engine starts
        // before its tool is chosen; the first one waits for the window's first paint, so the
        // window appears before any tool's engine starts.
        view = m_views.value(tool->id());
        // Order of choice: a cached view; after the first paint, a new view; if that fails, the
        // tool's unavailable page; before the first paint, m_pending. The first call from the
        // constructor lands on m_pending; the call after the preload makes the real view.
        if (!view && m_painted)
            view = makeToolView(*tool);
        if (!view && m_painted)
            view = unavailableView(*tool);
        if (!view)
            view = m_pending;
    }
    m_detail->setCurrentWidget(view);
    updateOpenAction();
    updateTitle();
}

ToolView* AppShellView::makeToolView(const Tool& tool)
{
    // The view is built on the host's view model for this tool's id.
    ToolView* view = tool.makeView(m_host->viewModel(tool.id()));
    // A view whose library did not load: unavailableView() says so.
    if (!view)
        return nullptr;
    // Cached by id, so later showDetail calls reuse it instead of building another.
    m_views.insert(tool.id(), view);
    m_detail->addWidget(view);
    connect(view, &ToolView::titleChanged, this, &AppShellView::updateTitle);
    return view;
}

// The tools whose views show web pages come from the web views' library: without it, the pane
// says why rather than stay blank.
QWidget* AppShellView::unavailableView(const Tool& tool)
{
    // One unavailable page per tool, made once and cached like the tool views.
    QWidget* view = m_unavailable.value(tool.id());
    if (!view) {
        // An empty failure text means the library reported no reason, and the message then says
        // only that the view is missing.
        const QString why = WebToolsLoader::failure();
        view = new ContentUnavailableView(
            QStringLiteral("The preview could not be loaded"), QStringLiteral("exclamationmark.triangle"),
            why.isEmpty() ? QStringLiteral("The %1 tool's view is missing from this installation.").arg(tool.name())
                          : QStringLiteral("%1 shows its preview with Quorrix's web views. %2").arg(tool.name(), why));
        m_detail->addWidget(view);
        m_unavailable.insert(tool.id(), view);
    }
    return view;
}

bool AppShellView::eventFilter(QObject* watched, QEvent* event)
{
    // m_painted makes this run on the first paint of the pending page only; later paints pass
    // straight through.
    if (watched == m_pending && event->type() == QEvent::Paint && !m_painted) {
        m_painted = true;
        // After this paint has reached the screen, and once the web views' library has loaded
        // off this thread (the engine's libraries alone would hold it up for long).
        QTimer::singleShot(0, this, [this] { WebToolsLoader::preload(this, [this] { showDetail(); }); });
    }
    // The event is never consumed, so the pending page still paints normally.
    return QMainWindow::eventFilter(watched, event);
}

void AppShellView::updateOpenAction()
{
    if (!m_openAction)
        return;
    QWidget* active = QApplication::activeWindow();
    // Open is decided by the active tool only when this window is active or no window is;
    // otherwise std::nullopt is passed and FileCommands decides.
    const bool published = !active || active == this;
    m_openAction->setEnabled(
        FileCommands::openEnabled(published ? std::optional<bool>(activeToolOpensFiles()) : std::nullopt));
}

void AppShellView::updateTitle()
{
    // No window subtitles here: the tool's subtitle joins the title.
    const ToolView* view = m_views.value(m_selectedToolID);
    // "Report" with subtitle "draft.md" gives "Report — draft.md"; without a view, or with an
    // empty view title, the title is "Quorrix".
    const QString title = view && !view->title().isEmpty() ? view->title() : QStringLiteral("Quorrix");
    const QString subtitle = view ? view->subtitle() : QString();
    setWindowTitle(subtitle.isEmpty() ? title : QStringLiteral("%1 \u2014 %2").arg(title, subtitle));
}

ToolView* AppShellView::toolView()
{
    // Asked for before the first paint: made now.
    const Tool* tool = ToolHost::tool(m_selectedToolID);
    // Makes the selected tool's view early, for example when Open is used before the first paint,
    // and switches the pane to it; returns null for an unknown tool or when makeView fails.
    if (tool && !m_views.contains(tool->id())) {
        makeToolView(*tool);
        showDetail();
    }
    return m_views.value(m_selectedToolID);
}

bool AppShellView::activeToolOpensFiles() const
{
    const Tool* tool = ToolHost::tool(m_selectedToolID);
    // False when the selected id names no tool.
    return tool && tool->acceptsFiles();
}

void AppShellView::openUrl(const QUrl& url)
{
    // URLs that are not local files are dropped without a message.
    if (!url.isLocalFile())
        return;
    // The host gives the id of the tool that took the file, and that tool becomes the selected
    // one.
    if (const std::optional<QString> id = m_host->open(url)) {
        setSelectedToolID(*id);
        return;
    }
    const QString name = QFileInfo(url.path()).fileName();
    // The text after the last dot: "notes.tar.gz" gives "gz"; "Makefile" has no dot, so the
    // message reads "the . extension".
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString extension = dot >= 0 ? name.mid(dot + 1) : QString();
    QMessageBox box(this);
    // Plain text keeps markup in a file name from being rendered.
    box.setTextFormat(Qt::PlainText);
    box.setIcon(QMessageBox::Warning);
    box.setText(QStringLiteral("Quorrix cannot open \u201C%1\u201D.").arg(name));
    box.setInformativeText(QStringLiteral("No tool accepts the .%1 extension.").arg(extension));
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
}

void AppShellView::buildMenus()
{
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    m_openAction = file->addAction(QStringLiteral("Open\u2026"));
    m_openAction->setObjectName(QStringLiteral("openAction"));
    m_openAction->setShortcut(QKeySequence::Open);
    // Reachable from the acknowledgements window too, where no tool says whether it opens files.
    m_openAction->setShortcutContext(Qt::ApplicationShortcut);
    // Every focus move between widgets or windows re-evaluates whether Open is enabled.
    connect(qApp, &QApplication::focusChanged, this, &AppShellView::updateOpenAction);
    connect(m_openAction, &QAction::triggered, this, [this] {
        show();
        raise();
        activateWindow();
        // After the window has come forward and this event is done.
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Runs queued, after the triggering event; toolView() may make the view at this
                // point.
                if (ToolView* view = toolView())
                    view->openFile();
            },
            Qt::QueuedConnection);
    });
    file->addSeparator();
    QAction* quit = file->addAction(QStringLiteral("Quit"));
    quit->setShortcut(QKeySequence::Quit);
    quit->setMenuRole(QAction::QuitRole);
    // Quit closes every window rather than only this one.
    connect(quit, &QAction::triggered, qApp, &QApplication::closeAllWindows);

    QMenu* edit = menuBar()->addMenu(QStringLiteral("&Edit"));
    // Each row gives an Edit action; separatorAfter puts a separator after Redo and after Select
    // All.
    const struct {
        const char* title;
        QKeySequence::StandardKey key;
        EditCommands::Action action;
        bool separatorAfter;
    } edits[] = {
        {"Undo", QKeySequence::Undo, EditCommands::Action::undo, false},
        {"Redo", QKeySequence::Redo, EditCommands::Action::redo, true},
        {"Cut", QKeySequence::Cut, EditCommands::Action::cut, false},
        {"Copy", QKeySequence::Copy, EditCommands::Action::copy, false},
        {"Paste", QKeySequence::Paste, EditCommands::Action::paste, false},
        {"Select All", QKeySequence::SelectAll, EditCommands::Action::selectAll, true},
    };
    for (const auto& entry : edits) {
        QAction* action = edit->addAction(QString::fromUtf8(entry.title));
        action->setShortcut(entry.key);
        // The action is copied into a local so the lambda captures a plain value.
        const EditCommands::Action code = entry.action;
        connect(action, &QAction::triggered, this, [this, code] { m_edits->perform(code); });
        if (entry.separatorAfter)
            edit->addSeparator();
    }
    QMenu* find = edit->addMenu(QStringLiteral("Find"));
    const struct {
        const char* title;
        QKeySequence key;
        ToolView::FindAction action;
    } finds[] = {
        {"Find\u2026", QKeySequence::Find, ToolView::FindAction::showFindInterface},
        {"Find Next", QKeySequence::FindNext, ToolView::FindAction::nextMatch},
        {"Find Previous", QKeySequence::FindPrevious, ToolView::FindAction::previousMatch},
    };
    for (const auto& entry : finds) {
        QAction* action = find->addAction(QString::fromUtf8(entry.title));
        action->setShortcut(entry.key);
        // Find works from any window; when another window is active no tool view is passed, and
        // FindCommands gets the focused widget instead.
        action->setShortcutContext(Qt::ApplicationShortcut);
        const ToolView::FindAction code = entry.action;
        connect(action, &QAction::triggered, this, [this, code] {
            // Another active window publishes no tool of its own.
            const bool mainIsActive = QApplication::activeWindow() == this || !QApplication::activeWindow();
            FindCommands::perform(code, mainIsActive ? toolView() : nullptr, QApplication::focusWidget());
        });
    }

    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    connect(help->addAction(QStringLiteral("Quorrix Support")), &QAction::triggered, this,
            [] { HelpLinks::openLink(HelpLinks::supportPage()); });
    connect(help->addAction(QStringLiteral("Send Feedback\u2026")), &QAction::triggered, this, [] {
        if (const auto link = HelpLinks::feedbackMailLink())
            HelpLinks::openLink(*link);
    });
    connect(help->addAction(HelpLinks::socialHandle), &QAction::triggered, this,
            [] { HelpLinks::openLink(HelpLinks::socialProfile()); });
    help->addSeparator();
    connect(help->addAction(QStringLiteral("Privacy Policy")), &QAction::triggered, this,
            [] { HelpLinks::openAddress(HelpLinks::privacyAddress); });
    connect(help->addAction(QStringLiteral("Acknowledgements")), &QAction::triggered, this,
            &AppShellView::acknowledgementsRequested);
}

void AppShellView::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Each show restarts the one-second countdown.
    m_donationTimer.start();
}

void AppShellView::hideEvent(QHideEvent* event)
{
    // The base class handles the hide before the countdown is stopped.
    QMainWindow::hideEvent(event);
    // Closed within the second: nothing is recorded.
    m_donationTimer.stop();
}

void AppShellView::runDonationCheck()
{
    // The launch day is recorded before the check, so today counts toward the required days.
    SupportPromptController& prompt = *m_host->supportPrompt();
    prompt.recordLaunch(QDateTime::currentDateTime());
    if (!prompt.shouldShowSupportPrompt(QDateTime::currentDateTime()))
        return;
    // Marked shown before the modal dialog opens, so the interval counts from now whatever the
    // user picks.
    prompt.markShown(QDateTime::currentDateTime());
    showDonationAlert();
}

QMessageBox* AppShellView::makeDonationAlert()
{
    // Parented to this window; showDonationAlert also holds it in a unique_ptr and deletes it
    // after exec.
    auto* box = new QMessageBox(this);
    box->setTextFormat(Qt::PlainText);
    box->setText(QStringLiteral("Support Quorrix"));
    box->setInformativeText(QStringLiteral("Quorrix is free and has no ads, no analytics and no account. "
                                           "If it saves you time, you can chip in through %1.")
                                .arg(HelpLinks::donationServiceName));
    // One role for all three keeps them in this order whatever the desktop's button layout.
    QPushButton* donate = box->addButton(HelpLinks::donationServiceName, QMessageBox::ActionRole);
    QPushButton* notNow = box->addButton(QStringLiteral("Not now"), QMessageBox::ActionRole);
    box->addButton(QStringLiteral("Don't show again"), QMessageBox::ActionRole);
    // Enter picks the donation button and Escape picks "Not now".
    box->setDefaultButton(donate);
    box->setEscapeButton(notNow);
    return box;
}

void AppShellView::showDonationAlert()
{
    std::unique_ptr<QMessageBox> box(makeDonationAlert());
    box->exec();
    // The choice is told apart by button text; closing the dialog without a button gives an empty
    // string, and nothing happens.
    const QString clicked = box->clickedButton() ? box->clickedButton()->text() : QString();
    if (clicked == HelpLinks::donationServiceName)
        HelpLinks::openAddress(HelpLinks::donationAddress);
    else if (clicked == QStringLiteral("Don't show again"))
        m_host->supportPrompt()->optOut();
}
