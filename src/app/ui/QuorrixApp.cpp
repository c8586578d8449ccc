/*
 * Makes the program's two windows on demand, raises them, and turns launch arguments into URLs for
 * the main window. The constructor installs the shell style and the text-field paste handling
 * before any window exists. Both windows delete themselves when closed and are held through
 * QPointer, so the pointer is null after a close and the window is made anew the next time it is
 * asked for. The destructor deletes whichever window is still open.
 */
#include "app/ui/QuorrixApp.h"

#include "app/ui/AcknowledgementsView.h"
#include "app/ui/AppShellView.h"
#include "app/ui/ShellStyle.h"
#include "kit/ui/TextFieldPaste.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

QuorrixApp::QuorrixApp(QObject* parent) : QObject(parent)
{
    ShellStyle::install();
    TextFieldPaste::install();
}

QuorrixApp::~QuorrixApp()
{
    // A window that was already closed has left a null pointer here, and deleting null does
    // nothing.
    delete m_acknowledgements;
    delete m_main;
}

void QuorrixApp::showMainWindow()
{
    if (!m_main) {
        m_main = new AppShellView(m_defaults);
        m_main->setAttribute(Qt::WA_DeleteOnClose);
        // Connected once per window, because a window is only made when the pointer is null.
        connect(m_main, &AppShellView::acknowledgementsRequested, this, &QuorrixApp::showAcknowledgements);
    }
    m_main->show();
    m_main->raise();
    m_main->activateWindow();
}

void QuorrixApp::showAcknowledgements()
{
    if (!m_acknowledgements) {
        m_acknowledgements = new AcknowledgementsView;
        m_acknowledgements->setAttribute(Qt::WA_DeleteOnClose);
        // Closing the main window ends the program even while this one is open.
        m_acknowledgements->setAttribute(Qt::WA_QuitOnClose, false);
    }
    m_acknowledgements->show();
    m_acknowledgements->raise();
    m_acknowledgements->activateWindow();
}

// Example: "-x", "a.txt", "--", "-b" gives the current folder's a.txt and its -b, since "--" lets
// a name that starts with a dash through as a file.
QStringList QuorrixApp::absolutePaths(const QStringList& arguments)
{
    QStringList paths;
    bool options = true;
    for (const QString& argument : arguments) {
        // Options (the web engine's among them) name no file; "--" ends them.
        if (options && argument == QLatin1String("--")) {
            options = false;
            continue;
        }
        if (options && argument.startsWith(u'-'))
            continue;
        // URLs pass unchanged: made absolute, they would become paths inside the current folder.
        if (argument.startsWith(QLatin1String("file:")) || argument.contains(QLatin1String("://")))
            paths << argument;
        else
            paths << QFileInfo(argument).absoluteFilePath();
    }
    return paths;
}

void QuorrixApp::openPaths(const QStringList& arguments)
{
    // Shows the window first, so the window exists before any URL is handed to it.
    showMainWindow();
    for (const QString& argument : arguments) {
        QUrl url;
        if (argument.startsWith(QLatin1String("file:")))
            url = QUrl(argument);
        else if (argument.contains(QLatin1String("://")))
            url = QUrl(argument); // not a file: ignored by the window
        else
            url = QUrl::fromLocalFile(QFileInfo(argument).absoluteFilePath());
        m_main->openUrl(url);
    }
}
