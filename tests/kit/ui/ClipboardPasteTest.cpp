#include "support/PrivateXServer.h"
#include "support/QuorrixTestMain.h"
#include "kit/ui/ClipboardReader.h"
#include "kit/ui/CodeTextView.h"
#include "kit/ui/TextFieldPaste.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QLineEdit>
#include <QTimer>
#include <QVBoxLayout>

// Pastes into the code view and into a one-line field against other X clients that own the
// clipboard and the primary selection (see support/PrivateXServer.h): one that never answers
// and one that answers late once.
class ClipboardPasteTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QWidget> m_window;
    CodeTextView* m_view = nullptr;
    QLineEdit* m_field = nullptr;
    const SelectionOwner* m_owner = nullptr;

    QWidget* target(const QString& where) const
    {
        return where.startsWith(u"view") ? static_cast<QWidget*>(m_view) : m_field;
    }
    QString text(const QString& where) const { return where.startsWith(u"view") ? m_view->text() : m_field->text(); }
    // Pastes as the user does: the paste keys, the Edit menu's command, the context menu's Paste
    // (the menu opens without asking the clipboard), or the middle button.
    void paste(const QString& where)
    {
        QWidget* widget = target(where);
        if (where.endsWith(u"keys")) {
            QTest::keyClick(widget, Qt::Key_V, Qt::ControlModifier);
        } else if (where.endsWith(u"context menu")) {
            const int asked = m_owner->requests();
            QTimer::singleShot(0, [this, asked] {
                QWidget* menu = QApplication::activePopupWidget();
                QVERIFY(menu);
                QCOMPARE(m_owner->requests(), asked);
                for (QAction* action : menu->actions())
                    if (action->text().remove(u'&') == u"Paste")
                        action->trigger();
                menu->close();
            });
            QWidget* at = where.startsWith(u"view") ? m_view->viewport() : m_field;
            QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(4, 4), at->mapToGlobal(QPoint(4, 4)));
            QApplication::sendEvent(at, &event);
        } else if (where.endsWith(u"menu")) {
            if (where.startsWith(u"view"))
                m_view->paste();
            else
                TextFieldPaste::paste(m_field);
        } else {
            QWidget* at = where.startsWith(u"view") ? m_view->viewport() : m_field;
            QTest::mouseClick(at, Qt::MiddleButton, {}, QPoint(4, at->height() / 2));
        }
    }
    // Waits until the program no longer holds the clipboard or the primary selection itself.
    static void waitForOtherOwner()
    {
        QClipboard* clipboard = QGuiApplication::clipboard();
        QTRY_VERIFY_WITH_TIMEOUT(!clipboard->ownsClipboard() && !clipboard->ownsSelection(), 10000);
    }

private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != u"xcb")
            QSKIP("No X server to test against (Xvfb is not installed).");
    }

    void init()
    {
        m_window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(m_window.get());
        m_view = new CodeTextView;
        m_field = new QLineEdit;
        TextFieldPaste::install();
        layout->addWidget(m_view);
        layout->addWidget(m_field);
        m_window->resize(400, 300);
        m_window->show();
        m_window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    }

    void cleanup()
    {
        QVERIFY(settleClipboardQuestions());
        m_owner = nullptr;
        m_window.reset();
    }

    void pasteWaitsWithoutHoldingTheWindow_data()
    {
        QTest::addColumn<QString>("where");
        for (const char* where : {"view, keys", "view, menu", "view, context menu", "view, middle button", "field, keys",
                                  "field, context menu", "field, middle button"})
            QTest::newRow(where) << QString::fromLatin1(where);
    }
    // An owner that never answers: a timer keeps firing while the paste waits, the paste gives
    // up with nothing put in, and a key typed meanwhile comes in after the paste gave up.
    void pasteWaitsWithoutHoldingTheWindow()
    {
        QFETCH(QString, where);
        SelectionOwner owner(QStringLiteral("never"), -1);
        QVERIFY(owner.owns());
        m_owner = &owner;
        waitForOtherOwner();
        int ticks = 0;
        QTimer timer;
        timer.setInterval(5);
        connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
        timer.start();
        target(where)->setFocus();
        paste(where);
        QTest::keyClick(target(where), Qt::Key_K);
        QCOMPARE(text(where), QString());
        // Asked after the paste's question: answered only once the paste gave up.
        bool answered = false;
        ClipboardReader::shared()->readText(QClipboard::Clipboard, this, [&answered](const auto&) { answered = true; });
        QTRY_VERIFY_WITH_TIMEOUT(ticks >= 10, 1000);
        QVERIFY(!answered);
        QTRY_VERIFY_WITH_TIMEOUT(answered, 10000);
        QCOMPARE(text(where), QStringLiteral("k"));
    }

    void lateAnswerIsNotTakenForTheNext_data() { pasteWaitsWithoutHoldingTheWindow_data(); }
    // An owner that answers once the reader gave up: nothing is pasted then, and the next paste
    // gets the owner's text, not the late answer meant for the one before.
    void lateAnswerIsNotTakenForTheNext()
    {
        QFETCH(QString, where);
        SelectionOwner owner(QStringLiteral("current"), ClipboardReader::defaultOwnerTimeoutMs + 500, 1);
        QVERIFY(owner.owns());
        m_owner = &owner;
        waitForOtherOwner();
        target(where)->setFocus();
        paste(where);
        QVERIFY(settleClipboardQuestions());
        QCOMPARE(text(where), QString());
        QTRY_VERIFY_WITH_TIMEOUT(owner.answered() >= 1, 10000);
        paste(where);
        QTRY_COMPARE_WITH_TIMEOUT(text(where), QStringLiteral("current"), 10000);
    }

    // An owner that answers late: the paste goes in where it was asked, before the keys typed
    // while it waited and before the program's text set after them; the keys after that go into
    // the new text.
    void latePasteKeepsItsPlaceInLine()
    {
        SelectionOwner owner(QStringLiteral("pasted"), 300);
        QVERIFY(owner.owns());
        m_owner = &owner;
        waitForOtherOwner();
        m_view->setFocus();
        m_view->setText(QStringLiteral("old"));
        m_view->setSelection(3, 3);
        paste(QStringLiteral("view, keys"));
        QTest::keyClick(m_view, Qt::Key_K);
        // "oldpastedk", caret at 10, is replaced; the caret stays at 10.
        m_view->setText(QStringLiteral("a much longer new text"));
        QTest::keyClick(m_view, Qt::Key_Z);
        QTRY_COMPARE_WITH_TIMEOUT(m_view->text(), QStringLiteral("a much lonzger new text"), 10000);
        QVERIFY(!m_view->changesWaiting());
    }
};

QUORRIX_TEST_MAIN_WITH_SETUP(ClipboardPasteTest, startPrivateXServer())
#include "ClipboardPasteTest.moc"
