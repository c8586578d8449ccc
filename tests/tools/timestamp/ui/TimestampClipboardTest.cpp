#include "support/PrivateXServer.h"
#include "support/QuorrixTestMain.h"
#include "support/ViewPart.h"
#include "kit/ui/PaneButton.h"
#include "tools/timestamp/TimestampToolViewModel.h"
#include "tools/timestamp/ui/TimestampClipboardWatch.h"
#include "tools/timestamp/ui/TimestampToolView.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

// The paste button against a real X server (see support/PrivateXServer.h).

namespace {

// The longest time the GUI thread went without running its event loop.
class StallMeter {
public:
    StallMeter()
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            m_longest = std::max(m_longest, m_sinceTick.restart());
        });
        m_sinceTick.start();
        m_timer.start();
    }
    qint64 longestMs() const { return std::max(m_longest, m_sinceTick.elapsed()); }

private:
    QTimer m_timer;
    QElapsedTimer m_sinceTick;
    qint64 m_longest = 0;
};

}  // namespace

class TimestampClipboardTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<QSettings> m_settings;
    std::unique_ptr<TimestampToolViewModel> m_model;
    std::unique_ptr<QWidget> m_window;
    TimestampToolView* m_view = nullptr;

    PaneButton* pasteButton() const { return viewPart<PaneButton>(m_view, "pasteButton"); }
    TimestampClipboardWatch* clipboardWatch() const
    {
        return viewPart<TimestampClipboardWatch>(m_view, "clipboardWatch");
    }

    void settleClipboardQuestions() { QVERIFY(::settleClipboardQuestions(m_view)); }

    // The shell hides a tool's view inside its window when another tool is chosen.
    void showAgain()
    {
        m_view->hide();
        m_view->show();
    }

private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != u"xcb")
            QSKIP("No X server to test against (Xvfb is not installed).");
    }

    void init()
    {
        m_settings = std::make_unique<QSettings>(m_dir.filePath(QStringLiteral("s.ini")), QSettings::IniFormat);
        m_model = std::make_unique<TimestampToolViewModel>(*m_settings);
        m_window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(m_window.get());
        m_view = new TimestampToolView(m_model.get());
        layout->addWidget(m_view);
        m_window->show();
        m_window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    }

    void cleanup()
    {
        m_window.reset();
        m_model.reset();
    }

    // The text comes over X from the clipboard's owner (here Qt's own connection, which sends
    // a large text in pieces), and is trimmed.
    void pasteReadsTheOwnersText_data()
    {
        QTest::addColumn<QString>("clipboard");
        QTest::addColumn<QString>("input");
        QTest::newRow("blanks around a number") << "  1790380800000\n" << "1790380800000";
        QTest::newRow("non-ASCII") << "2026-09-26T12:00:00Z → UTC" << "2026-09-26T12:00:00Z → UTC";
        QTest::newRow("4 MB, in pieces") << QString(4 << 20, u' ') + QStringLiteral("1790380800") << "1790380800";
    }
    void pasteReadsTheOwnersText()
    {
        QFETCH(QString, clipboard);
        QFETCH(QString, input);
        QGuiApplication::clipboard()->setText(clipboard);
        QTRY_VERIFY_WITH_TIMEOUT(pasteButton()->isEnabled(), 10000);
        pasteButton()->click();
        QTRY_COMPARE_WITH_TIMEOUT(m_model->input(), input, 10000);
        QCOMPARE(viewPart<QLineEdit>(m_view, "inputField")->text(), input);
    }

    // An owner that never answers turns the button off once its time is up, and the window
    // keeps running all along: nothing on the GUI thread waits for it.
    void silentOwnerNeverStallsTheWindow()
    {
        QGuiApplication::clipboard()->setText(QStringLiteral("1790380800"));
        QTRY_VERIFY_WITH_TIMEOUT(pasteButton()->isEnabled(), 10000);
        StallMeter meter;
        SelectionOwner owner(QStringLiteral("1790380800"), -1);
        QVERIFY(owner.owns());
        QTRY_VERIFY_WITH_TIMEOUT(!pasteButton()->isEnabled(), 10000);
        // Showing the view again and pasting while the owner is silent ask it again.
        showAgain();
        QSignalSpy read(clipboardWatch(), &TimestampClipboardWatch::textRead);
        clipboardWatch()->readText();
        // The read ends once the owner's time is up, with nothing read.
        settleClipboardQuestions();
        QCOMPARE(read.count(), 0);
        QVERIFY(!pasteButton()->isEnabled());
        // A generous bound: a wait on the owner lasts seconds.
        QVERIFY2(meter.longestMs() < 1000, qPrintable(QStringLiteral("stalled %1 ms").arg(meter.longestMs())));
        // A new owner that answers brings the button back.
        QGuiApplication::clipboard()->setText(QStringLiteral("1790380800"));
        QTRY_VERIFY_WITH_TIMEOUT(pasteButton()->isEnabled(), 10000);
    }

    // An owner whose answer comes after the reader gave up turns the button off; its late answer
    // is not taken for the answer to the next question, which finds the text, and the paste
    // reads it.
    void lateOwnerLeavesTheButtonCurrent()
    {
        SelectionOwner owner(QStringLiteral("2026-09-26T12:00:00Z"), TimestampClipboardWatch::ownerTimeoutMs + 500, 1);
        QVERIFY(owner.owns());
        QTRY_VERIFY_WITH_TIMEOUT(!pasteButton()->isEnabled(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(owner.answered() >= 1, 10000);
        showAgain();
        QTRY_VERIFY_WITH_TIMEOUT(pasteButton()->isEnabled(), 10000);
        pasteButton()->click();
        QTRY_COMPARE_WITH_TIMEOUT(m_model->input(), QStringLiteral("2026-09-26T12:00:00Z"), 10000);
    }

    // Hidden, or in a window that is not active, the view does not look at the clipboard; it
    // looks again when it can be used.
    void watchesOnlyWhileUsable()
    {
        PaneButton* paste = pasteButton();
        QGuiApplication::clipboard()->setText(QStringLiteral("1790380800"));
        QTRY_VERIFY_WITH_TIMEOUT(paste->isEnabled(), 10000);
        // Watching: a change is seen.
        QGuiApplication::clipboard()->clear();
        QTRY_VERIFY_WITH_TIMEOUT(!paste->isEnabled(), 10000);
        QGuiApplication::clipboard()->setText(QStringLiteral("1790380800"));
        QTRY_VERIFY_WITH_TIMEOUT(paste->isEnabled(), 10000);

        // In a window that is not active: a change goes unseen, until the window is active again.
        QWidget other;
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        settleClipboardQuestions();
        QGuiApplication::clipboard()->clear();
        settleClipboardQuestions();
        QVERIFY(paste->isEnabled());
        m_window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        QTRY_VERIFY_WITH_TIMEOUT(!paste->isEnabled(), 10000);
        QGuiApplication::clipboard()->setText(QStringLiteral("1790380800"));
        QTRY_VERIFY_WITH_TIMEOUT(paste->isEnabled(), 10000);

        // Hidden: the same, until it is shown again.
        m_view->hide();
        settleClipboardQuestions();
        QGuiApplication::clipboard()->clear();
        settleClipboardQuestions();
        QVERIFY(paste->isEnabled());
        m_view->show();
        QTRY_VERIFY_WITH_TIMEOUT(!paste->isEnabled(), 10000);
    }
};

QUORRIX_TEST_MAIN_WITH_SETUP(TimestampClipboardTest, startPrivateXServer())
#include "TimestampClipboardTest.moc"
