/*
 * Tests the main window's menus and chrome: the Edit menu's layout and shortcuts, which widget
 * Edit commands reach as the focus moves, the Open action's state across windows, the donation
 * alert's button order, the palette tint of symbols, and the central widget's minimum size. Each
 * test builds its own AppShellView over a fresh INI file from settingsPath, so no settings carry
 * from one test to the next. Helpers find a top-level menu by title, render a widget onto a
 * transparent image, and read a symbol's tint as its most opaque pixel.
 */
#include "app/ui/AcknowledgementsView.h"
#include "app/ui/AppShellView.h"
#include "app/ui/EditCommands.h"
#include "app/ui/QuorrixApp.h"
#include "app/ui/SidebarView.h"
#include "app/ui/ToolHost.h"
#include "kit/ui/CodeTextView.h"
#include "kit/ui/ContentUnavailableView.h"
#include "kit/ui/SymbolLabel.h"
#include "kit/ui/ToolView.h"
#include "support/QuorrixTestMain.h"
#include "support/ViewPart.h"
#include "tools/json/JSONToolViewModel.h"
#include "kit/ui/CodeEditor.h"
#include "tools/json/ui/JSONToolView.h"

#include <QAction>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>

// The window's menus and chrome as a user meets them.
class ShellCommandsTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    // Counts settings files so each call names a new one: commands1.ini, then commands2.ini, and
    // so on.
    int m_file = 0;
    QString settingsPath() { return m_dir.filePath(QString("commands%1.ini").arg(++m_file)); }

    // Finds a menu bar entry by its visible title. It returns nullptr when no entry matches, and
    // also when the match has no submenu.
    static QMenu* menu(QMainWindow& window, const QString& title)
    {
        // Mnemonic ampersands are dropped before comparing, so "&Edit" matches "Edit".
        for (QAction* action : window.menuBar()->actions())
            if (action->text().remove(u'&') == title)
                return action->menu();
        return nullptr;
    }

    static QColor dominantColour(const QImage& image)
    {
        // The most opaque pixel of a symbol: its tint.
        QColor best;
        // Scans every pixel. Only a strictly greater alpha replaces the best, so on a tie the
        // first pixel in row order wins.
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (!best.isValid() || c.alpha() > best.alpha())
                    best = c;
            }
        // Alpha is forced opaque so the result compares equal to an opaque QColor by its RGB
        // alone.
        best.setAlpha(255);
        return best;
    }

    // What a widget paints, on nothing.
    static QImage drawn(QWidget* widget)
    {
        // Unpainted pixels stay at alpha 0, so they never win in dominantColour.
        QImage image(widget->size(), QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        // Passing only DrawChildren leaves out the window background, so just the widget's own
        // painting lands on the image.
        widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    }

    // Copies the current application palette and changes only the window colour and the Highlight
    // colour used as accent.
    static QPalette paletteWithAccent(const QColor& window, const QColor& accent)
    {
        QPalette palette = QApplication::palette();
        palette.setColor(QPalette::Window, window);
        palette.setColor(QPalette::Highlight, accent);
        return palette;
    }

private slots:
    void editMenuHoldsTheEditingGroupThenFind()
    {
        QSettings settings(settingsPath(), QSettings::IniFormat);
        AppShellView shell(settings);
        QMenu* edit = menu(shell, "Edit");
        QVERIFY(edit);
        QStringList titles;
        for (QAction* action : edit->actions())
            titles << (action->isSeparator() ? QStringLiteral("|") : action->text());
        // Separators are recorded as "|". Indices 0, 3 and 6 are therefore Undo, Cut and Select
        // All, whose shortcuts are checked next.
        QCOMPARE(titles, QStringList({"Undo", "Redo", "|", "Cut", "Copy", "Paste", "Select All", "|", "Find"}));
        QCOMPARE(edit->actions().at(0)->shortcut(), QKeySequence(QKeySequence::Undo));
        QCOMPARE(edit->actions().at(3)->shortcut(), QKeySequence(QKeySequence::Cut));
        QCOMPARE(edit->actions().at(6)->shortcut(), QKeySequence(QKeySequence::SelectAll));
        QStringList finds;
        // The last Edit entry, Find, is expected to hold a submenu with three commands.
        for (QAction* action : edit->actions().last()->menu()->actions())
            finds << action->text();
        QCOMPARE(finds, QStringList({"Find\u2026", "Find Next", "Find Previous"}));
    }

    void undoFromTheMenuReachesTheEditorWithTheFocusElsewhere()
    {
        QSettings settings(settingsPath(), QSettings::IniFormat);
        AppShellView shell(settings);
        shell.setSelectedToolID(QStringLiteral("json"));
        shell.show();
        QApplication::setActiveWindow(&shell);
        auto* model = viewPart<ToolHost>(&shell, "host")->viewModel<JSONToolViewModel>(QStringLiteral("json"));
        QVERIFY(model);
        // The caret at 3 sits after "]", so typing a space gives "[1] ", an edit that undo can
        // revert.
        model->setText(QStringLiteral("[1]"));
        auto* jsonView = qobject_cast<JSONToolView*>(shell.toolView());
        QVERIFY(jsonView);
        CodeTextView* editor = viewPart<CodeEditor>(jsonView, "inputEditor")->textView();
        QVERIFY(editor);
        editor->setFocus();
        QTRY_VERIFY(editor->hasFocus());
        editor->setSelection(3, 3);
        QTest::keyClicks(editor, QStringLiteral(" "));
        QCOMPARE(model->text(), QStringLiteral("[1] "));
        // In a field, Edit > Undo is the field's own.
        auto* search = jsonView->findChild<QLineEdit*>();
        QVERIFY(search);
        search->setFocus();
        QTRY_VERIFY(search->hasFocus());
        auto* edits = viewPart<EditCommands>(&shell, "editCommands");
        // While the search field has focus, undo goes to the field rather than the JSON editor.
        QVERIFY(edits->target(EditCommands::Action::undo) == search);
        // The focus moves to a list (no text view): Edit > Undo still undoes the typing.
        auto* list = shell.findChild<SidebarView*>()->findChild<QListWidget*>();
        list->setFocus();
        QTRY_VERIFY(list->hasFocus());
        // With the list focused, undo falls back to the editor last used, while copy has no target
        // at all.
        QCOMPARE(edits->target(EditCommands::Action::undo), editor);
        QCOMPARE(edits->target(EditCommands::Action::copy), nullptr);
        // Undo returns the model to "[1]" and redo restores "[1] ", so both reach the same
        // editor's history.
        edits->perform(EditCommands::Action::undo);
        QCOMPARE(model->text(), QStringLiteral("[1]"));
        edits->perform(EditCommands::Action::redo);
        QCOMPARE(model->text(), QStringLiteral("[1] "));
    }

    void openFromTheAcknowledgementsWindowBringsTheMainWindowForward()
    {
        // A whole application is built here, because the test needs two top-level windows.
        QuorrixApp app;
        app.showMainWindow();
        AppShellView* shell = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* main = qobject_cast<AppShellView*>(w))
                shell = main;
        QVERIFY(shell);
        shell->setSelectedToolID(QStringLiteral("timestamp"));
        QApplication::setActiveWindow(shell);
        QTRY_COMPARE(QApplication::activeWindow(), shell);
        auto* open = viewPart<QAction>(shell, "openAction");
        // The main window's tool takes no files.
        QVERIFY(!open->isEnabled());
        app.showAcknowledgements();
        // The last top-level widget is the fallback, replaced by any AcknowledgementsView found
        // among them.
        QWidget* notices = QApplication::topLevelWidgets().last();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<AcknowledgementsView*>(w))
                notices = w;
        QApplication::setActiveWindow(notices);
        QTRY_COMPARE(QApplication::activeWindow(), notices);
        // No tool speaks for that window: Open… is on, and works from its keyboard.
        QTRY_VERIFY(open->isEnabled());
        // An application-wide shortcut context lets Open's key work while the acknowledgements
        // window is active.
        QCOMPARE(open->shortcutContext(), Qt::ApplicationShortcut);
        open->trigger();
        // Triggering Open brings the main window back to active. Its tool then takes no files
        // again, so Open goes off.
        QTRY_COMPARE(QApplication::activeWindow(), shell);
        QTRY_VERIFY(!open->isEnabled());
    }

    void donationAlertButtonsInOrder()
    {
        QSettings settings(settingsPath(), QSettings::IniFormat);
        AppShellView shell(settings);
        std::unique_ptr<QMessageBox> box(shell.makeDonationAlert());
        box->show();
        // Processing events lays the box out, so button positions are meaningful before sorting.
        QCoreApplication::processEvents();
        QList<QAbstractButton*> buttons = box->findChildren<QAbstractButton*>();
        // Hidden buttons are dropped, and the rest are sorted left to right by x position in the
        // box's coordinates. The second and third are then checked, and the total must be three.
        buttons.removeIf([](QAbstractButton* b) { return !b->isVisible(); });
        std::sort(buttons.begin(), buttons.end(), [&](QAbstractButton* a, QAbstractButton* b) {
            return a->mapTo(box.get(), QPoint()).x() < b->mapTo(box.get(), QPoint()).x();
        });
        QStringList texts;
        for (QAbstractButton* b : buttons)
            texts << b->text();
        QCOMPARE(texts.size(), 3);
        QCOMPARE(texts.at(1), QStringLiteral("Not now"));
        QCOMPARE(texts.at(2), QStringLiteral("Don't show again"));
        // The alert's text must be shown as plain text, not rich text.
        QCOMPARE(box->textFormat(), Qt::PlainText);
    }

    void symbolsTakeTheAccentAndFollowThePalette()
    {
        QSettings settings(settingsPath(), QSettings::IniFormat);
        const QPalette original = QApplication::palette();
        // The accent is set before the shell is built, so the symbols take it from the start.
        QApplication::setPalette(paletteWithAccent(QColor("#ECECEC"), QColor("#0A64D6")));
        AppShellView shell(settings);
        // The id "nothing" is expected to leave a ContentUnavailableView placeholder on screen,
        // whose symbol is checked alongside the cup.
        shell.setSelectedToolID(QStringLiteral("nothing"));
        shell.show();
        auto* cup = shell.findChild<SymbolLabel*>(QStringLiteral("donationCup"));
        auto* placeholder = shell.findChild<ContentUnavailableView*>();
        QVERIFY(cup && placeholder);
        auto* symbol = viewPart<SymbolLabel>(placeholder, "symbol");
        QCOMPARE(dominantColour(drawn(cup)), QColor("#0A64D6"));
        QCOMPARE(dominantColour(drawn(symbol)), QColor("#0A64D6"));
        // A switch to dark with another accent recolours both without rebuilding them.
        QApplication::setPalette(paletteWithAccent(QColor("#1E1E1E"), QColor("#3C9BFF")));
        QCOMPARE(dominantColour(drawn(cup)), QColor("#3C9BFF"));
        QCOMPARE(dominantColour(drawn(symbol)), QColor("#3C9BFF"));
        // Puts back the palette from before the test so later tests start from it.
        QApplication::setPalette(original);
    }

    void minimumFrameIsBelowTheMenuBar()
    {
        QSettings settings(settingsPath(), QSettings::IniFormat);
        AppShellView shell(settings);
        shell.show();
        // The central widget asks for at least 980 by 580.
        QCOMPARE(shell.centralWidget()->minimumSize(), QSize(980, 580));
        // Resizing the window to 100 by 100 asks for far less. After events are processed, the
        // central widget must still be at least its minimum.
        shell.resize(100, 100);
        QCoreApplication::processEvents();
        QVERIFY(shell.centralWidget()->width() >= 980);
        QVERIFY(shell.centralWidget()->height() >= 580);
    }
};

// The test main runs this class with no extra setup.
QUORRIX_TEST_MAIN(ShellCommandsTest)
#include "ShellCommandsTest.moc"
