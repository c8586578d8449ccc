#include "app/ui/AppShellView.h"
#include "app/ui/QuorrixApp.h"
#include "app/ui/SidebarView.h"
#include "kit/ui/CodeTextView.h"
#include "kit/ui/FocusRing.h"
#include "kit/ui/ToolView.h"
#include "support/FocusFrame.h"
#include "support/QuorrixTestMain.h"
#include "support/ViewPart.h"
#include "tools/timestamp/ui/TimestampToolView.h"

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QToolButton>

// The window driven with the keyboard alone: Tab reaches every control of each tool and comes
// back to the sidebar, Shift+Tab walks the same way back, every editor is left as its kind
// says without a character typed, and choosing a tool with the arrows leaves the keys in the
// sidebar.
class KeyboardPathsTest : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    int m_file = 0;
    QString settingsPath() { return m_dir.filePath(QString("keys%1.ini").arg(++m_file)); }

    static QListWidget* sidebarList(AppShellView& shell)
    {
        return shell.findChild<SidebarView*>()->findChild<QListWidget*>();
    }

    // Runs the events already posted (a focus change the view queued, say): one more posted call
    // comes after them.
    static bool postedEventsRan()
    {
        bool ran = false;
        QMetaObject::invokeMethod(qApp, [&ran] { ran = true; }, Qt::QueuedConnection);
        return QTest::qWaitFor([&ran] { return ran; }, 10000);
    }

    // What a screen reader calls the widget: its own name, or for a page's render widget the
    // web view's; a text view speaks its text.
    static QString spokenName(QWidget* w)
    {
        for (QWidget* named = w; named; named = named->parentWidget()) {
            if (QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(named)) {
                QString name = iface->text(QAccessible::Name);
                if (name.isEmpty() && iface->textInterface())
                    name = iface->textInterface()->text(0, 40);
                if (!name.isEmpty())
                    return name;
            }
            if (named->focusProxy() != w && !(named->parentWidget() && named->parentWidget()->inherits("QWebEngineView")))
                break;
        }
        return {};
    }

    static QString describe(QWidget* w)
    {
        if (!w)
            return QStringLiteral("(nothing)");
        return QStringLiteral("%1 \"%2\"").arg(QString::fromLatin1(w->metaObject()->className()), spokenName(w));
    }

    // The tool's controls that Tab should reach: shown, enabled, taking Tab focus, and not
    // handing their focus to another widget.
    static QSet<QWidget*> tabStops(QWidget* view)
    {
        QSet<QWidget*> stops;
        for (QWidget* w : view->findChildren<QWidget*>()) {
            if (w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy())
                stops.insert(w);
        }
        return stops;
    }

    // A text view that types tabs says how to leave it instead: a user learns it from there.
    static bool typesTab(QWidget* w)
    {
        QAccessibleInterface* iface = w ? QAccessible::queryAccessibleInterface(w) : nullptr;
        return iface && iface->role() == QAccessible::EditableText && !iface->state().readOnly
            && iface->text(QAccessible::Description).contains(QStringLiteral("Ctrl+Tab"));
    }

    // The editors of a tool that Tab reaches, with the text each holds, read as a screen reader
    // reads it.
    static QList<std::pair<QWidget*, QString>> editorTexts(QWidget* view)
    {
        QList<std::pair<QWidget*, QString>> texts;
        for (QWidget* w : tabStops(view)) {
            QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
            if (iface && iface->role() == QAccessible::EditableText && iface->textInterface())
                texts.append({w, textOf(w)});
        }
        std::sort(texts.begin(), texts.end());
        return texts;
    }

    static QString textOf(QWidget* w)
    {
        QAccessibleTextInterface* text = QAccessible::queryAccessibleInterface(w)->textInterface();
        return text->text(0, text->characterCount());
    }

    // Moves the keys on from where they are as the widget there says: Ctrl+Tab out of a view
    // that types tabs, Tab out of anything else, and Shift+Tab back.
    static QWidget* leave(bool forwards)
    {
        QWidget* at = QApplication::focusWidget();
        if (forwards)
            QTest::keyClick(at, Qt::Key_Tab, typesTab(at) ? Qt::ControlModifier : Qt::NoModifier);
        else
            QTest::keyClick(at, Qt::Key_Backtab, Qt::ShiftModifier);
        return QApplication::focusWidget();
    }

    // Opens the window on `tool` with everything that comes later (pages, results) in place.
    static ToolView* openTool(AppShellView& shell, int controls)
    {
        shell.resize(1300, 850);
        shell.show();
        if (!QTest::qWaitForWindowActive(&shell))
            return nullptr;
        ToolView* view = shell.toolView();
        if (!view || !QTest::qWaitFor([view] { return view->isVisible(); }))
            return nullptr;
        // A page's render widget comes with its page.
        for (QWidget* web : view->findChildren<QWidget*>()) {
            if (web->inherits("QWebEngineView") && !QTest::qWaitFor([web] { return web->focusProxy(); }, 60000))
                return nullptr;
        }
        // The view takes its render widget's keys a turn after it came.
        if (!postedEventsRan())
            return nullptr;
        // The caller compares the count.
        (void)QTest::qWaitFor([view, controls] { return tabStops(view).size() == controls; }, 10000);
        return view;
    }

    // Presses Tab (or Shift+Tab) until the focus is back on `home`; a view that types tabs is
    // left with Ctrl+Tab going forwards. Every pane of `tool` shows the focus frame, around
    // itself or around the area it scrolls, while it has the keys.
    static QList<QWidget*> walk(QWidget* home, const QWidget* tool, bool forwards, QString* failure)
    {
        QList<QWidget*> stops;
        for (int step = 0; step < 120; ++step) {
            QWidget* at = QApplication::focusWidget();
            // (A header row frames the column its keys act on.)
            auto* pane = qobject_cast<QAbstractScrollArea*>(at);
            if (pane && !qobject_cast<QHeaderView*>(pane) && tool->isAncestorOf(pane)
                && !showsFocusFrame(pane, pane->rect(), pane->palette())
                && !showsFocusFrame(pane, pane->viewport()->geometry(), pane->palette())) {
                *failure = describe(at) + QStringLiteral(" shows no focus frame");
                return stops;
            }
            // A page draws no focus of its own: its view wears a ring while it has it.
            QWidget* ringed = at && at->parentWidget() && at->parentWidget()->inherits("QWebEngineView")
                ? at->parentWidget() : nullptr;
            if (ringed) {
                FocusRing* ring = ringed->findChild<FocusRing*>(QString(), Qt::FindDirectChildrenOnly);
                if (!ring || !ring->isVisible()) {
                    *failure = describe(at) + QStringLiteral(" shows no focus");
                    return stops;
                }
            }
            QWidget* now = leave(forwards);
            if (now == home)
                return stops;
            if (!now || now == at || stops.contains(now)) {
                *failure = QStringLiteral("the keys stay on %1 after %2").arg(describe(now), describe(at));
                return stops;
            }
            stops.append(now);
        }
        *failure = QStringLiteral("Tab never comes back to the sidebar");
        return stops;
    }

private slots:
    // First in the file: the first showing of the Timestamp view in this process.
    void choosingTheTimestampToolWithTheArrowsKeepsTheKeysInTheSidebar()
    {
        QVERIFY(!TimestampToolView::hasShownBefore);
        QSettings settings(settingsPath(), QSettings::IniFormat);
        settings.setValue("selectedToolID", "csv");
        AppShellView shell(settings);
        shell.resize(1200, 800);
        shell.show();
        QVERIFY(QTest::qWaitForWindowActive(&shell));
        QVERIFY(shell.toolView());
        QListWidget* list = sidebarList(shell);
        list->setFocus();
        QTRY_VERIFY(list->hasFocus());
        QTest::keyClick(list, Qt::Key_Down);
        // The window took the choice: it keeps it for the next launch.
        QCOMPARE(settings.value("selectedToolID").toString(), QString("timestamp"));
        auto* view = qobject_cast<TimestampToolView*>(shell.toolView());
        QVERIFY(view);
        QTRY_VERIFY(view->isVisible());
        QVERIFY(postedEventsRan());
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(list));
        QVERIFY(!viewPart<QLineEdit>(view, "inputField")->hasFocus());
    }

    void tabReachesEveryControlAndComesBack_data()
    {
        QTest::addColumn<QString>("tool");
        // The tool's controls once its sample is worked out (the results bring some).
        QTest::addColumn<int>("controls");
        QTest::newRow("Markdown") << "markdown" << 5;
        QTest::newRow("Mermaid") << "mermaid" << 11;
        QTest::newRow("JSON") << "json" << 13;
        QTest::newRow("CSV") << "csv" << 13;
        QTest::newRow("Timestamp") << "timestamp" << 22;
        QTest::newRow("Encode / Decode") << "codec" << 14;
        QTest::newRow("JWT") << "jwt" << 8;
    }
    void tabReachesEveryControlAndComesBack()
    {
        QFETCH(QString, tool);
        QFETCH(int, controls);
        QSettings settings(settingsPath(), QSettings::IniFormat);
        settings.setValue("selectedToolID", tool);
        AppShellView shell(settings);
        ToolView* view = openTool(shell, controls);
        QVERIFY(view);
        QCOMPARE(tabStops(view).size(), qsizetype(controls));
        const QList<std::pair<QWidget*, QString>> texts = editorTexts(view);
        QListWidget* list = sidebarList(shell);
        list->setFocus();
        QTRY_VERIFY(list->hasFocus());

        QString failure;
        const QList<QWidget*> forwards = walk(list, view, true, &failure);
        QStringList seen;
        for (QWidget* w : forwards)
            seen << describe(w);
        qInfo().noquote() << tool << "Tab order:" << seen.join(QStringLiteral(" → "));
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        // Every control of the tool is on the way, and only the sidebar's besides.
        QSet<QWidget*> reached;
        for (QWidget* w : forwards) {
            QVERIFY2(w->isVisible() && w->isEnabled(), qPrintable(describe(w)));
            QVERIFY2(view->isAncestorOf(w) || shell.findChild<SidebarView*>()->isAncestorOf(w),
                     qPrintable(describe(w) + " is neither the tool's nor the sidebar's"));
            // Text views are named by their own accessibility interface, tested with it; a page
            // speaks its content.
            const bool page = w->parentWidget() && w->parentWidget()->inherits("QWebEngineView");
            if (!qobject_cast<CodeTextView*>(w) && !page)
                QVERIFY2(!spokenName(w).isEmpty(), qPrintable(describe(w) + " has no name"));
            if (view->isAncestorOf(w))
                reached.insert(w);
        }
        QCOMPARE(reached, tabStops(view));
        QString backFailure;
        QList<QWidget*> backwards = walk(list, view, false, &backFailure);
        QVERIFY2(backFailure.isEmpty(), qPrintable(backFailure));
        std::reverse(backwards.begin(), backwards.end());
        QCOMPARE(backwards, forwards);
        // The keys went through every editor and changed nothing of the user's.
        QCOMPARE(editorTexts(view), texts);
    }

    void editorsTakeTabByWhatTheyHold_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<int>("controls");
        // Documents type a tab and are left with Ctrl+Tab; fields of one value, where a tab is
        // never part of the value, and read-only views are left with Tab. In alphabetical order.
        QTest::addColumn<QStringList>("kinds");
        QTest::newRow("Markdown") << "markdown" << 5 << QStringList{"document"};
        QTest::newRow("Mermaid") << "mermaid" << 11 << QStringList{"document"};
        QTest::newRow("JSON") << "json" << 13 << QStringList{"document", "field", "read-only"};
        QTest::newRow("CSV") << "csv" << 13 << QStringList{"field"};
        QTest::newRow("Timestamp") << "timestamp" << 22 << QStringList{"field"};
        QTest::newRow("Encode / Decode") << "codec" << 14 << QStringList{"document", "read-only"};
        QTest::newRow("JWT") << "jwt" << 8 << QStringList{"field", "field", "read-only", "read-only"};
    }
    void editorsTakeTabByWhatTheyHold()
    {
        QFETCH(QString, tool);
        QFETCH(int, controls);
        QFETCH(QStringList, kinds);
        QSettings settings(settingsPath(), QSettings::IniFormat);
        settings.setValue("selectedToolID", tool);
        AppShellView shell(settings);
        ToolView* view = openTool(shell, controls);
        QVERIFY(view);
        QStringList found;
        for (const auto& [editor, before] : editorTexts(view)) {
            QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(editor);
            const QString description = iface->text(QAccessible::Description);
            const QString kind = iface->state().readOnly ? QStringLiteral("read-only")
                : typesTab(editor)                       ? QStringLiteral("document")
                                                         : QStringLiteral("field");
            found << kind;
            const QByteArray where = (describe(editor) + QStringLiteral(", a ") + kind).toUtf8();
            // Only a view that types tabs speaks of them.
            QVERIFY2(description.contains(QRegularExpression(QStringLiteral("\\bTab\\b"))) == (kind == "document"), where);
            editor->setFocus();
            QTRY_VERIFY(editor->hasFocus());

            if (kind == "document") {
                // Tab types a tab where the caret is, and the keys stay; undo takes it back.
                const int caret = iface->textInterface()->cursorPosition();
                QTest::keyClick(editor, Qt::Key_Tab);
                QCOMPARE(QApplication::focusWidget(), editor);
                QCOMPARE(textOf(editor), QString(before).insert(caret, u'\t'));
                QTest::keyClick(editor, Qt::Key_Z, Qt::ControlModifier);
                QCOMPARE(textOf(editor), before);
            }
            // Forwards out and Shift+Tab back in, then backwards out (Ctrl+Shift+Tab out of a
            // document) and forwards back in, without a character typed on the way.
            QWidget* next = leave(true);
            QVERIFY2(next && next != editor, where);
            QCOMPARE(textOf(editor), before);
            QCOMPARE(leave(false), editor);
            if (kind == "document")
                QTest::keyClick(editor, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
            else
                QTest::keyClick(editor, Qt::Key_Backtab, Qt::ShiftModifier);
            QWidget* previous = QApplication::focusWidget();
            QVERIFY2(previous && previous != editor, where);
            QCOMPARE(textOf(editor), before);
            QCOMPARE(leave(true), editor);
            QCOMPARE(textOf(editor), before);
        }
        found.sort();
        QCOMPARE(found, kinds);
    }

    // Ctrl+F takes the keys from wherever they are in the tool to its toolbar's search.
    void findKeysReachTheToolbarSearch_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("search");
        QTest::newRow("CSV") << "csv" << "Search all columns";
        QTest::newRow("JSON") << "json" << "Find";
    }
    void findKeysReachTheToolbarSearch()
    {
        QFETCH(QString, tool);
        QFETCH(QString, search);
        QSettings settings(settingsPath(), QSettings::IniFormat);
        settings.setValue("selectedToolID", tool);
        AppShellView shell(settings);
        shell.resize(1300, 850);
        shell.show();
        QVERIFY(QTest::qWaitForWindowActive(&shell));
        ToolView* view = shell.toolView();
        QVERIFY(view);
        QTRY_VERIFY(view->isVisible());
        QListWidget* list = sidebarList(shell);
        list->setFocus();
        QTRY_VERIFY(list->hasFocus());
        // Into the tool: its first control, past the sidebar's.
        for (int step = 0; step < 10 && !view->isAncestorOf(QApplication::focusWidget()); ++step)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QVERIFY(view->isAncestorOf(QApplication::focusWidget()));
        QVERIFY(!qobject_cast<QLineEdit*>(QApplication::focusWidget()));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F, Qt::ControlModifier);
        QTRY_COMPARE(spokenName(QApplication::focusWidget()), search);
        QVERIFY(qobject_cast<QLineEdit*>(QApplication::focusWidget()));
    }
};

QUORRIX_TEST_MAIN(KeyboardPathsTest)
#include "KeyboardPathsTest.moc"
