/*
 * Tests two behaviours: how FileDropWebView handles file drags, and presentOpenPanel's rule of one
 * open panel at a time. DropLog hands the view a FileDrop whose two callbacks record each URL list
 * passed on drop and each on/off targeting change. dragAndDrop fakes a drag-enter and a drop on
 * the widget that receives drags. Every view test calls takesTheDrags after show() and before
 * dragging. The panel tests build non-native QFileDialogs and track them through QPointer, which
 * goes null once a dialog is deleted.
 */
#include "kit/web/FileDropWebView.h"
#include "kit/ui/OpenPanel.h"
#include "support/QuorrixTestMain.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QMimeData>
#include <QPointer>
#include <QTemporaryDir>

namespace {

// opened gets one entry per drop handed to the owner, and targeted gets one entry per on/off call.
// answer is what the open callback returns, so a test can make the owner refuse.
struct DropLog {
    QList<QList<QUrl>> opened;
    QList<bool> targeted;
    bool answer = true;

    FileDrop drop()
    {
        // Both lambdas capture this, so they write into this DropLog rather than into a copy.
        return {[this](const QList<QUrl>& urls) {
                    opened << urls;
                    return answer;
                },
                [this](bool on) { targeted << on; }};
    }
};

// The caller owns the result; the tests wrap it in QScopedPointer. An empty list or empty text
// leaves that format unset, so mimeWith({}, "some text") carries text only.
QMimeData* mimeWith(const QList<QUrl>& urls, const QString& text = {})
{
    auto* mime = new QMimeData;
    if (!urls.isEmpty())
        mime->setUrls(urls);
    if (!text.isEmpty())
        mime->setText(text);
    return mime;
}

// Sends enter and drop to the widget that Qt delivers drags to; answers whether the drop was taken.
bool dragAndDrop(FileDropWebView& view, QMimeData* mime, bool* entered = nullptr)
{
    // After takesTheDrags the focus proxy is the render widget; before that, the events go to the
    // view itself.
    QWidget* target = view.focusProxy() ? view.focusProxy() : &view;
    const QPoint at(20, 20);
    QDragEnterEvent enter(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    if (entered)
        *entered = enter.isAccepted();
    // A refused enter sends no drop, as in a real drag, where Qt delivers no drop after a refused
    // enter.
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(QPointF(at), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}

// Waits until the page has made its render widget and the view has taken its drags, which it
// does on the turn of the event loop after the widget comes.
bool takesTheDrags(FileDropWebView& view)
{
    // Polls the event loop for up to 10000 ms.
    if (!QTest::qWaitFor([&] { return view.focusProxy() != nullptr; }, 10000))
        return false;
    // One more turn of the loop, for the step that follows the widget's arrival.
    QCoreApplication::processEvents();
    return true;
}

// An open dialog that cannot leave the test waiting on a native one.
QFileDialog* panel(const QString& dir = QString())
{
    auto* dialog = new QFileDialog(nullptr, QString(), dir);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    return dialog;
}

} // namespace

class FileDropsTest : public QObject {
    Q_OBJECT
private slots:
    // Files given in the order b then a must arrive in that order, in a single call. Targeting
    // must switch on first and off last.
    void droppedFilesReachTheOwnerInOrder()
    {
        FileDropWebView view;
        view.resize(300, 200);
        view.show();
        QVERIFY(takesTheDrags(view));
        DropLog log;
        view.setFileDrop(log.drop());
        const QList<QUrl> files = {QUrl::fromLocalFile("/tmp/b.md"), QUrl::fromLocalFile("/tmp/a.md")};
        QScopedPointer<QMimeData> mime(mimeWith(files));
        QVERIFY(dragAndDrop(view, mime.data()));
        QCOMPARE(log.opened.size(), 1);
        QCOMPARE(log.opened.first(), files);
        QVERIFY(!log.targeted.isEmpty());
        QCOMPARE(log.targeted.first(), true);
        QCOMPARE(log.targeted.last(), false);
    }

    void refusedByTheOwner()
    {
        FileDropWebView view;
        view.show();
        QVERIFY(takesTheDrags(view));
        DropLog log;
        log.answer = false;
        view.setFileDrop(log.drop());
        QScopedPointer<QMimeData> mime(mimeWith({QUrl::fromLocalFile("/tmp/x.png")}));
        // The owner still receives the drop once, but its false answer leaves the drop event
        // unaccepted.
        QVERIFY(!dragAndDrop(view, mime.data()));
        QCOMPARE(log.opened.size(), 1);
    }

    void textDragsNeverReachThePage()
    {
        FileDropWebView view;
        view.show();
        QVERIFY(takesTheDrags(view));
        DropLog log;
        view.setFileDrop(log.drop());
        // Text alone, and a non-file https URL, must each be refused at enter, so neither callback
        // ever runs.
        QScopedPointer<QMimeData> text(mimeWith({}, "some text"));
        bool entered = true;
        QVERIFY(!dragAndDrop(view, text.data(), &entered));
        QVERIFY(!entered);
        QScopedPointer<QMimeData> web(mimeWith({QUrl("https://quorrix.example/a.md")}));
        QVERIFY(!dragAndDrop(view, web.data(), &entered));
        QVERIFY(!entered);
        QVERIFY(log.opened.isEmpty());
        QVERIFY(log.targeted.isEmpty());
    }

    void dropWithoutOwnerIsRefused()
    {
        FileDropWebView view;
        view.show();
        QVERIFY(takesTheDrags(view));
        QScopedPointer<QMimeData> mime(mimeWith({QUrl::fromLocalFile("/tmp/a.md")}));
        bool entered = false;
        // With no owner set, enter is still accepted and only the drop is refused.
        QVERIFY(!dragAndDrop(view, mime.data(), &entered));
        QVERIFY(entered); // the copy badge shows all the same
    }

    void ownerRemovedWhileTargeted()
    {
        FileDropWebView view;
        view.show();
        QVERIFY(takesTheDrags(view));
        DropLog log;
        FileDrop drop = log.drop();
        // Replaces the logging targeted callback. This one clears the owner on the off call, and
        // the test expects that to come before the hand-off, so the open callback never runs.
        drop.targeted = [&view](bool on) {
            if (!on)
                view.setFileDrop(std::nullopt);
        };
        view.setFileDrop(drop);
        QScopedPointer<QMimeData> mime(mimeWith({QUrl::fromLocalFile("/tmp/a.md")}));
        QVERIFY(!dragAndDrop(view, mime.data()));
        QVERIFY(log.opened.isEmpty());
    }

    void oneOpenPanelAtATime()
    {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir("chosen"));
        QStringList calls;
        QPointer<QFileDialog> first(panel(dir.path()));
        first->setFileMode(QFileDialog::Directory);
        // A directory-mode panel, so selecting the "chosen" folder is a valid answer.
        presentOpenPanel(first, [&](const QUrl& url) { calls << "first " + url.fileName(); });
        QVERIFY(first->isVisible());
        QPointer<QFileDialog> second(panel(dir.path()));
        presentOpenPanel(second, [&](const QUrl&) { calls << "second"; });
        // A panel presented while another is open is deleted without being shown, and its callback
        // never runs.
        QTRY_VERIFY(!second); // dropped
        QVERIFY(first->isVisible());

        first->selectUrl(QUrl::fromLocalFile(dir.filePath("chosen")));
        // QFileDialog::done is protected, so it is called through the public QDialog base.
        static_cast<QDialog*>(first.data())->done(QDialog::Accepted);
        QCOMPARE(calls.size(), 1);
        QVERIFY(calls.first().startsWith("first "));
        // Closed, it makes room for the next.
        QPointer<QFileDialog> third(panel(dir.path()));
        presentOpenPanel(third, [&](const QUrl&) { calls << "third"; });
        QVERIFY(third->isVisible());
        static_cast<QDialog*>(third.data())->done(QDialog::Rejected);
        // QTRY_VERIFY keeps spinning the event loop, so deferred deletion of both closed panels
        // can finish.
        QTRY_VERIFY(!first && !third); // freed
        // The rejected third panel added nothing.
        QCOMPARE(calls.size(), 1);
    }

    void cancelCallsNothingAndFreesThePanel()
    {
        bool called = false;
        QPointer<QFileDialog> cancelled(panel());
        presentOpenPanel(cancelled, [&](const QUrl&) { called = true; });
        QVERIFY(cancelled->isVisible());
        static_cast<QDialog*>(cancelled.data())->done(QDialog::Rejected);
        QVERIFY(!called);
        QTRY_VERIFY(!cancelled);
        // Showing a new panel proves the cancelled one released its place.
        QPointer<QFileDialog> next(panel());
        presentOpenPanel(next, [](const QUrl&) {});
        QVERIFY(next->isVisible());
        static_cast<QDialog*>(next.data())->done(QDialog::Rejected);
    }
};

QUORRIX_TEST_MAIN(FileDropsTest)
#include "FileDropsTest.moc"
