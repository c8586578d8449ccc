#include "app/ui/AppShellView.h"
#include "app/ui/QuorrixApp.h"
#include "app/ui/ToolList.h"
#include "kit/ui/CodeTextView.h"
#include "kit/ui/ContentUnavailableView.h"
#include "kit/ui/Tool.h"
#include "kit/ui/ToolView.h"
#include "support/PrivateXServer.h"
#include "support/QuorrixTestMain.h"
#include "support/ViewPart.h"
#include "tools/csv/ui/CSVFiltersPopover.h"
#include "tools/csv/ui/CSVToolView.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

// Every text field of the window and of its Open dialog, pasted into in every way while another
// X client owns the clipboard and answers only when the test lets it: the window keeps turning
// while the owner is silent, and the text comes in once it answers. An owner that never answers
// leaves the field as it was, with the key typed after the paste.
class FieldPasteWalkTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<QuorrixApp> m_app;
    AppShellView* m_shell = nullptr;
    int m_pastes = 0;
    QSet<const QWidget*> m_walked;

    // Where a field's keys go: the spin box or combo box around it, else the field.
    static QWidget* keysTo(QWidget* field)
    {
        QWidget* parent = field->parentWidget();
        return qobject_cast<QAbstractSpinBox*>(parent) || qobject_cast<QComboBox*>(parent) ? parent : field;
    }
    // Where its clicks go: a text edit's viewport, else the field.
    static QWidget* clicksTo(QWidget* field)
    {
        if (auto* area = qobject_cast<QAbstractScrollArea*>(field))
            return area->viewport();
        return field;
    }
    static QString textOf(const QWidget* field)
    {
        if (auto* line = qobject_cast<const QLineEdit*>(field))
            return line->text();
        if (auto* plain = qobject_cast<const QPlainTextEdit*>(field))
            return plain->toPlainText();
        return static_cast<const QTextEdit*>(field)->toPlainText();
    }
    // The fields a user can type into under `root`: shown, enabled, editable.
    static QList<QWidget*> fieldsUnder(const QWidget* root)
    {
        QList<QWidget*> fields;
        for (QLineEdit* field : root->findChildren<QLineEdit*>())
            if (field->isVisible() && field->isEnabled() && !field->isReadOnly())
                fields << field;
        for (QPlainTextEdit* field : root->findChildren<QPlainTextEdit*>())
            if (field->isVisible() && field->isEnabled() && !field->isReadOnly())
                fields << field;
        for (QTextEdit* field : root->findChildren<QTextEdit*>())
            if (field->isVisible() && field->isEnabled() && !field->isReadOnly())
                fields << field;
        return fields;
    }
    static QString nameOf(const QWidget* field)
    {
        QString name = field->objectName();
        for (const QObject* up = field; up && name.size() < 200; up = up->parent())
            name = (up->objectName().isEmpty() ? QString::fromLatin1(up->metaObject()->className()) : up->objectName())
                + u'/' + name;
        return name;
    }

    void pasteAs(const QString& way, QWidget* field, const SelectionOwner& owner)
    {
        if (way == u"keys") {
            QTest::keyClick(keysTo(field), Qt::Key_V, Qt::ControlModifier);
        } else if (way == u"shift insert") {
            QTest::keyClick(keysTo(field), Qt::Key_Insert, Qt::ShiftModifier);
        } else if (way == u"context menu") {
            const int asked = owner.requests();
            bool shown = false;
            QTimer::singleShot(0, [&] {
                QMenu* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                QVERIFY(menu);
                shown = true;
                // The menu opened without asking the owner.
                QCOMPARE(owner.requests(), asked);
                for (QAction* action : menu->actions())
                    if (action->text().remove(u'&') == u"Paste")
                        action->trigger();
                menu->close();
            });
            QWidget* at = clicksTo(field);
            QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(4, 4), at->mapToGlobal(QPoint(4, 4)));
            QApplication::sendEvent(at, &event);
            QVERIFY(shown);
        } else {
            QWidget* at = clicksTo(field);
            QTest::mouseClick(at, Qt::MiddleButton, {}, QPoint(4, std::min(at->height() / 2, 8)));
        }
    }

    // Pastes into every field under `root` not walked yet, in every way.
    void walk(const QWidget* root, const QString& where)
    {
        const QList<QWidget*> fields = fieldsUnder(root);
        QVERIFY2(!fields.isEmpty(), qPrintable(where));
        for (QWidget* field : fields) {
            if (m_walked.contains(field))
                continue;
            m_walked.insert(field);
            for (const QString& way : {QStringLiteral("keys"), QStringLiteral("shift insert"),
                                       QStringLiteral("context menu"), QStringLiteral("middle button")}) {
                // Digits, which a spin box takes too.
                const QString text = QString::number(++m_pastes);
                const QString context = where + QStringLiteral(": ") + nameOf(field) + QStringLiteral(", ") + way;
                SelectionOwner owner(text, 0);
                owner.hold(true);
                QVERIFY(owner.owns());
                QTRY_VERIFY_WITH_TIMEOUT(!QGuiApplication::clipboard()->ownsClipboard()
                                             && !QGuiApplication::clipboard()->ownsSelection(),
                                         10000);
                field->setFocus();
                const QString before = textOf(field);
                const EventLoopTicks ticks;
                pasteAs(way, field, owner);
                if (QTest::currentTestFailed())
                    return;
                // The owner is asked and stays silent, and the window goes on meanwhile.
                QTRY_VERIFY2_WITH_TIMEOUT(owner.requests() >= 1, qPrintable(context), 10000);
                const int asked = ticks.count();
                QTRY_VERIFY2_WITH_TIMEOUT(ticks.count() >= asked + 3, qPrintable(context), 10000);
                QVERIFY2(textOf(field) == before, qPrintable(context));
                owner.hold(false);
                QTRY_VERIFY2_WITH_TIMEOUT(textOf(field).contains(text),
                                          qPrintable(context + QStringLiteral(": ") + textOf(field)), 10000);
                QVERIFY(settleClipboardQuestions());
            }
        }
    }

    // An owner that never answers: the key typed behind the paste comes in once the paste gave
    // up, and nothing else.
    void neverAnswered(QWidget* field, const QString& where)
    {
        SelectionOwner owner(QStringLiteral("never"), -1);
        QVERIFY(owner.owns());
        QTRY_VERIFY_WITH_TIMEOUT(!QGuiApplication::clipboard()->ownsClipboard(), 10000);
        field->setFocus();
        QTest::keyClick(keysTo(field), Qt::Key_End);
        const QString before = textOf(field);
        const EventLoopTicks ticks;
        QTest::keyClick(keysTo(field), Qt::Key_V, Qt::ControlModifier);
        QTest::keyClick(keysTo(field), Qt::Key_K);
        QTRY_VERIFY2_WITH_TIMEOUT(ticks.count() >= 10, qPrintable(where), 10000);
        QVERIFY2(owner.answered() == 0, qPrintable(where));
        QVERIFY(settleClipboardQuestions());
        QCOMPARE(textOf(field), before + u'k');
    }

    ToolView* showTool(const QString& id)
    {
        m_shell->setSelectedToolID(id);
        auto* detail = viewPart<QStackedWidget>(m_shell, "detailView");
        // After the first paint the shell makes the view, or finds it cannot.
        if (!QTest::qWaitFor(
                [&] {
                    return qobject_cast<ToolView*>(detail->currentWidget())
                        || qobject_cast<ContentUnavailableView*>(detail->currentWidget());
                },
                60000))
            return nullptr;
        return qobject_cast<ToolView*>(detail->currentWidget());
    }

private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != u"xcb")
            QSKIP("No X server to test against (Xvfb is not installed).");
        // As the program starts.
        m_app = std::make_unique<QuorrixApp>();
        m_app->showMainWindow();
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* shell = qobject_cast<AppShellView*>(top))
                m_shell = shell;
        QVERIFY(m_shell);
        QVERIFY(QTest::qWaitForWindowExposed(m_shell));
    }

    void cleanupTestCase() { m_app.reset(); }

    // The fields each tool shows, with its editor's find bar where it has one.
    void everyToolsFields()
    {
        QAction* find = nullptr;
        for (QAction* action : m_shell->findChildren<QAction*>())
            if (action->text() == QStringLiteral("Find\u2026"))
                find = action;
        QVERIFY(find);
        for (const Tool* tool : toolList()) {
            QVERIFY(showTool(tool->id()));
            if (!fieldsUnder(m_shell).isEmpty())
                walk(m_shell, tool->id());
            for (CodeTextView* editor : m_shell->findChildren<CodeTextView*>()) {
                if (!editor->isVisible())
                    continue;
                QApplication::setActiveWindow(m_shell);
                editor->setFocus();
                find->trigger();
                if (!fieldsUnder(m_shell).isEmpty())
                    walk(m_shell, tool->id() + QStringLiteral(" find"));
                break;
            }
            if (QTest::currentTestFailed())
                return;
        }
        QVERIFY(m_walked.size() >= 4);
    }

    // The Timestamp tool's zone picker, in its popup.
    void timestampZonePicker()
    {
        QVERIFY(showTool(QStringLiteral("timestamp")));
        auto* input = viewPart<QLineEdit>(m_shell, "inputField");
        input->selectAll();
        QTest::keyClicks(input, QStringLiteral("1790380800"));
        QToolButton* add = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT([&] {
            for (QToolButton* button : m_shell->findChildren<QToolButton*>())
                if (button->isVisible() && button->text() == QStringLiteral("Add Zone"))
                    add = button;
            return add != nullptr;
        }(), 10000);
        add->click();
        QWidget* picker = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((picker = QApplication::activePopupWidget()) != nullptr, 10000);
        walk(picker, QStringLiteral("zone picker"));
        picker->close();
    }

    // The CSV tool's column filters, in their popover.
    void csvColumnFilters()
    {
        const QString path = m_dir.filePath(QStringLiteral("table.csv"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("name,size,kind\nalpha,1,x\nbeta,2,y\n");
        file.close();
        auto* csv = qobject_cast<CSVToolView*>(showTool(QStringLiteral("csv")));
        QVERIFY(csv);
        m_shell->openUrl(QUrl::fromLocalFile(path));
        CSVFiltersPopover* popover = csv->showFiltersPopover();
        QTRY_COMPARE_WITH_TIMEOUT(fieldsUnder(popover).size(), 3, 10000);
        walk(popover, QStringLiteral("column filters"));
        if (QTest::currentTestFailed())
            return;
        neverAnswered(fieldsUnder(popover).first(), QStringLiteral("column filter"));
        popover->hide();
    }

    // Fields of every kind in a window made after the start, as a dialog of Qt's would be.
    void fieldsMadeLater()
    {
        QDialog dialog(m_shell);
        auto* layout = new QVBoxLayout(&dialog);
        auto* box = new QComboBox;
        box->setEditable(true);
        auto* spin = new QSpinBox;
        spin->setRange(0, std::numeric_limits<int>::max());
        auto* real = new QDoubleSpinBox;
        real->setDecimals(0);
        real->setRange(0, 1e15);
        for (QWidget* field : {static_cast<QWidget*>(new QLineEdit), static_cast<QWidget*>(spin),
                               static_cast<QWidget*>(real), static_cast<QWidget*>(box),
                               static_cast<QWidget*>(new QPlainTextEdit), static_cast<QWidget*>(new QTextEdit)})
            layout->addWidget(field);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(fieldsUnder(&dialog).size(), 6);
        walk(&dialog, QStringLiteral("later"));
        if (QTest::currentTestFailed())
            return;
        // The text edits, whose keys go to the edit and clicks to its viewport.
        neverAnswered(dialog.findChild<QPlainTextEdit*>(), QStringLiteral("plain text edit"));
    }

    // The Open dialog, as File > Open shows it: Qt's own dialog here, with a file name field.
    void openDialog()
    {
        QVERIFY(showTool(QStringLiteral("csv")));
        QApplication::setActiveWindow(m_shell);
        QTRY_COMPARE(QApplication::activeWindow(), m_shell);
        viewPart<QAction>(m_shell, "openAction")->trigger();
        QFileDialog* dialog = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((dialog = m_shell->findChild<QFileDialog*>()) && dialog->isVisible(), 10000);
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        QVERIFY(name && name->isVisible());
        walk(dialog, QStringLiteral("open dialog"));
        if (QTest::currentTestFailed())
            return;
        neverAnswered(name, QStringLiteral("open dialog's file name"));
        dialog->reject();
    }
};

QUORRIX_TEST_MAIN_WITH_SETUP(FieldPasteWalkTest, startPrivateXServer())
#include "FieldPasteWalkTest.moc"
