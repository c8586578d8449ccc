/*
 * Presents a file dialog window-modally as a sheet on a host window, with a program-wide flag that
 * drops requests while one is up. The finished handler clears the flag and reads the selection
 * before scheduling deletion. It passes on the first URL only when the dialog was accepted.
 */
#include "kit/ui/OpenPanel.h"

#include <QApplication>
#include <QMainWindow>
#include <QPointer>

namespace {
// Set when a dialog opens and cleared in its finished handler.
bool panelShowing = false;

QWidget* panelHost()
{
    if (QWidget* active = QApplication::activeWindow())
        return active;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (qobject_cast<QMainWindow*>(top) && top->isVisible())
            return top;
    }
    return nullptr;
}
} // namespace

void presentOpenPanel(QFileDialog* panel, std::function<void(const QUrl&)> completion)
{
    if (!panel)
        return;
    if (panelShowing) {
        // A dropped request still disposes of the dialog it was handed.
        panel->deleteLater();
        return;
    }
    panelShowing = true;
    if (QWidget* host = panelHost()) {
        host->activateWindow();
        panel->setParent(host, panel->windowFlags() | Qt::Sheet);
        panel->setWindowModality(Qt::WindowModal);
    }
    // The finished handler deletes the dialog itself, after it has read the selected URLs.
    panel->setAttribute(Qt::WA_DeleteOnClose, false);
    QObject::connect(panel, &QDialog::finished, panel, [panel, completion = std::move(completion)](int result) {
        panelShowing = false;
        const QList<QUrl> urls = panel->selectedUrls();
        panel->deleteLater();
        if (result == QDialog::Accepted && !urls.isEmpty() && completion)
            completion(urls.first());
    });
    panel->open();
}
