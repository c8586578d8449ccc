#include "support/PrivateXServer.h"
#include "support/QuorrixTestMain.h"
#include "kit/ui/TextFieldEditQueue.h"
#include "kit/ui/TextFieldPaste.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QRandomGenerator>
#include <QVBoxLayout>

// The changes to a one-line field, in a random order, against a second field that is given the
// same changes with the field's own paste of a clipboard that answers at once: keys, pastes that
// answer at once (the program's own clipboard) and late (another X client), undo and redo, and
// the program's setText and clear. The field must read as the second one whenever no paste of
// it waits, and once every paste is in.
class TextFieldOrderTest : public QObject {
    Q_OBJECT

    enum class Pastes { instant, late, mixed };

    std::unique_ptr<QWidget> m_window;
    QLineEdit* m_field = nullptr;
    QLineEdit* m_plain = nullptr;
    std::vector<std::unique_ptr<SelectionOwner>> m_owners;

    bool waiting() const
    {
        const TextFieldEditQueue* queue = TextFieldEditQueue::find(m_field);
        return queue && queue->waiting();
    }
    static QString state(const QLineEdit* field)
    {
        return QStringLiteral("%1|cursor %2|selected %3|undo %4|redo %5")
            .arg(field->text())
            .arg(field->cursorPosition())
            .arg(field->selectedText())
            .arg(field->isUndoAvailable())
            .arg(field->isRedoAvailable());
    }
    void both(const std::function<void(QLineEdit*)>& change)
    {
        change(m_field);
        change(m_plain);
    }
    static QString word(QRandomGenerator& random)
    {
        static const QString letters = QStringLiteral("ab5 1é-");
        QString text;
        for (int n = int(random.bounded(6)); n > 0; --n)
            text += letters[int(random.bounded(letters.size()))];
        return text;
    }
    // Pastes `text` into both: the field as the user does, the other through its own paste.
    void paste(const QString& text, bool late)
    {
        QClipboard* clipboard = QGuiApplication::clipboard();
        if (late) {
            // The program lets go of the clipboard first: it may not hear that another took it.
            clipboard->clear();
            // Each paste its own owner, which answers each question after a while; the next
            // owner takes over only once this one was asked everything.
            m_owners.push_back(std::make_unique<SelectionOwner>(text, 30));
            const SelectionOwner& owner = *m_owners.back();
            QVERIFY(owner.owns());
            QTRY_VERIFY_WITH_TIMEOUT(!clipboard->ownsClipboard(), 10000);
            const int asked = owner.requests();
            QTest::keyClick(m_field, Qt::Key_V, Qt::ControlModifier);
            if (waiting())
                QTRY_VERIFY_WITH_TIMEOUT(owner.requests() >= asked + 2, 10000);
        } else {
            clipboard->setText(text);
            QVERIFY(clipboard->ownsClipboard());
            QTest::keyClick(m_field, Qt::Key_V, Qt::ControlModifier);
        }
        m_plain->paste();
    }

private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != u"xcb")
            QSKIP("No X server to test against (Xvfb is not installed).");
        TextFieldPaste::install();
    }

    void init()
    {
        m_window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(m_window.get());
        m_field = new QLineEdit;
        m_plain = new QLineEdit;
        layout->addWidget(m_field);
        layout->addWidget(m_plain);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    void cleanup()
    {
        QVERIFY(settleClipboardQuestions());
        m_window.reset();
        m_owners.clear();
    }

    void followsThePlainOrder_data()
    {
        QTest::addColumn<Pastes>("pastes");
        QTest::addColumn<quint32>("seed");
        for (quint32 seed : {1u, 2u, 3u}) {
            QTest::addRow("instant pastes, seed %u", seed) << Pastes::instant << seed;
            QTest::addRow("late pastes, seed %u", seed) << Pastes::late << seed;
            QTest::addRow("mixed pastes, seed %u", seed) << Pastes::mixed << seed;
        }
    }
    void followsThePlainOrder()
    {
        QFETCH(Pastes, pastes);
        QFETCH(quint32, seed);
        QRandomGenerator random(seed);
        QStringList steps;
        const auto compare = [&](const char* when) {
            const QString got = state(m_field), want = state(m_plain);
            // The messages of a failure are cut short: the states first, then the latest steps.
            QVERIFY2(got == want, qPrintable(QStringLiteral("seed %1, %2 (step %3)\n  field: %4\n  plain: %5\n  after: %6")
                                                 .arg(seed)
                                                 .arg(QLatin1String(when))
                                                 .arg(steps.size())
                                                 .arg(got, want, steps.mid(std::max<qsizetype>(0, steps.size() - 12))
                                                                     .join(QStringLiteral(", ")))));
        };
        static const Qt::Key moves[] = {Qt::Key_Backspace, Qt::Key_Delete, Qt::Key_Left, Qt::Key_Right,
                                        Qt::Key_Home,      Qt::Key_End};
        for (int i = 0; i < 70; ++i) {
            const quint32 kind = random.bounded(100);
            if (kind < 35) {
                static const QString typed = QStringLiteral("ab5 1-");
                const QChar c = typed[int(random.bounded(typed.size()))];
                steps << QStringLiteral("type '%1'").arg(c);
                both([c](QLineEdit* field) { QTest::keyClicks(field, QString(c)); });
            } else if (kind < 50) {
                const Qt::Key key = moves[random.bounded(int(std::size(moves)))];
                const bool shift = random.bounded(3) == 0;
                steps << QStringLiteral("key %1%2").arg(shift ? QStringLiteral("shift ") : QString()).arg(int(key), 0, 16);
                both([key, shift](QLineEdit* field) {
                    QTest::keyClick(field, key, shift ? Qt::ShiftModifier : Qt::NoModifier);
                });
            } else if (kind < 58) {
                steps << QStringLiteral("undo");
                both([](QLineEdit* field) { QTest::keySequence(field, QKeySequence::Undo); });
            } else if (kind < 63) {
                steps << QStringLiteral("redo");
                both([](QLineEdit* field) { QTest::keySequence(field, QKeySequence::Redo); });
            } else if (kind < 67) {
                const QString text = word(random);
                steps << QStringLiteral("setText '%1'").arg(text);
                both([&text](QLineEdit* field) { field->setText(text); });
            } else if (kind < 70 && waiting()) {
                // The program writes back the text the field shows, as a view synced from its
                // model does: a change too, though the text stays as it was.
                const QString shown = m_field->text();
                steps << QStringLiteral("setText shown '%1'").arg(shown);
                both([&shown](QLineEdit* field) { field->setText(shown); });
            } else if (kind < 70) {
                // A clear() keeps the history: one while a paste waits would leave out of it the
                // keys that waited, which the program's change dropped (the text is the same).
                steps << QStringLiteral("clear");
                both([](QLineEdit* field) { field->clear(); });
            } else if (kind >= 70) {
                const QString text = word(random);
                const bool late = pastes == Pastes::late || (pastes == Pastes::mixed && random.bounded(2) == 0);
                steps << QStringLiteral("%1 paste '%2'").arg(late ? QStringLiteral("late") : QStringLiteral("instant"), text);
                paste(text, late);
                if (QTest::currentTestFailed())
                    return;
            }
            if (!waiting())
                compare("a step");
        }
        QTRY_VERIFY_WITH_TIMEOUT(!waiting(), 10000);
        compare("the last paste");
        // The histories too.
        for (int i = 0; i < 8; ++i) {
            steps << QStringLiteral("undo");
            both([](QLineEdit* field) { QTest::keySequence(field, QKeySequence::Undo); });
            compare("undoing");
        }
    }

    // Tab leaves a field whose paste waits at once: the keys after it are the next field's, and
    // the paste still lands in the field it was asked for.
    void tabLeavesAtOnce()
    {
        SelectionOwner owner(QStringLiteral("late"), 0);
        owner.hold(true);
        QVERIFY(owner.owns());
        QTRY_VERIFY_WITH_TIMEOUT(!QGuiApplication::clipboard()->ownsClipboard(), 10000);
        m_window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        m_field->setFocus();
        QTest::keyClick(m_field, Qt::Key_V, Qt::ControlModifier);
        QVERIFY(waiting());
        QTest::keyClick(m_field, Qt::Key_Tab);
        QTRY_COMPARE(QApplication::focusWidget(), m_plain);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_X);
        QCOMPARE(m_plain->text(), QStringLiteral("x"));
        owner.hold(false);
        QTRY_COMPARE_WITH_TIMEOUT(m_field->text(), QStringLiteral("late"), 10000);
    }
};

QUORRIX_TEST_MAIN_WITH_SETUP(TextFieldOrderTest, startPrivateXServer())
#include "TextFieldOrderTest.moc"
