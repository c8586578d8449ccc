/*
 * Runs one data-driven test for the Markdown, JSON and Mermaid tools. Each row builds that tool's
 * view model and view in a window, types into the tool's text editor, and then opens an empty
 * temporary file through the model. It checks that the model text and the editor both become
 * empty, and that one later keystroke leaves exactly "x" in both. The modelText and open closures
 * hide which model type is in use, so the same steps serve all three rows.
 */
#include "tools/markdown/ui/MarkdownSchemeHandler.h"
#include "kit/ui/CodeTextView.h"
#include "support/QuorrixTestMain.h"
#include "support/ViewPart.h"
#include "tools/json/JSONToolViewModel.h"
#include "kit/ui/CodeEditor.h"
#include "tools/json/ui/JSONToolView.h"
#include "tools/markdown/MarkdownToolViewModel.h"
#include "tools/markdown/ui/MarkdownTextEditor.h"
#include "tools/markdown/ui/MarkdownToolView.h"
#include "tools/mermaid/MermaidToolViewModel.h"
#include "tools/mermaid/ui/MermaidEditor.h"
#include "tools/mermaid/ui/MermaidToolView.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <functional>
#include <memory>

// Every editor that opens files: after the user has typed, opening an empty file shows an empty
// editor, and what is typed next is all the document holds.
class OpenEmptyFileTest : public QObject {
    Q_OBJECT
private slots:
    void emptyFileAfterTyping_data()
    {
        // Each row's "tool" value picks the file extension, the model and view types, and the
        // editor lookup in the test below.
        QTest::addColumn<QString>("tool");
        QTest::newRow("markdown") << QStringLiteral("markdown");
        QTest::newRow("json") << QStringLiteral("json");
        QTest::newRow("mermaid") << QStringLiteral("mermaid");
    }

    void emptyFileAfterTyping()
    {
        QFETCH(QString, tool);
        // The directory and the file in it are removed when the test returns.
        QTemporaryDir dir;
        // The extension comes from the tool name: "markdown" gives empty.md, "json" gives
        // empty.json, and anything else, here "mermaid", gives empty.mmd.
        const QString path = dir.filePath(QStringLiteral("empty.") + (tool == QLatin1String("markdown") ? "md" : tool == QLatin1String("json") ? "json" : "mmd"));
        QFile file(path);
        // Opening write-only and closing at once leaves a zero-byte file on disk.
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();

        // The model outlives the view that shows it.
        std::shared_ptr<QObject> model;
        // The window is declared after model, so it and its views are destroyed first.
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        std::function<QString()> modelText;
        std::function<void(const QUrl&)> open;
        CodeTextView* editor = nullptr;
        if (tool == QLatin1String("markdown")) {
            auto m = std::make_shared<MarkdownToolViewModel>();
            auto* view = new MarkdownToolView(m.get());
            layout->addWidget(view);
            // The Markdown editor is used as a CodeTextView directly, while the JSON and Mermaid
            // editors hand theirs out through textView().
            editor = viewPart<MarkdownTextEditor>(view, "editor");
            modelText = [m] { return m->markdownText(); };
            open = [m](const QUrl& url) { m->open(url); };
            model = m;
        } else if (tool == QLatin1String("json")) {
            auto m = std::make_shared<JSONToolViewModel>();
            auto* view = new JSONToolView(m.get());
            layout->addWidget(view);
            editor = viewPart<CodeEditor>(view, "inputEditor")->textView();
            modelText = [m] { return m->text(); };
            open = [m](const QUrl& url) { m->open(url); };
            model = m;
        } else {
            auto m = std::make_shared<MermaidToolViewModel>();
            auto* view = new MermaidToolView(m.get());
            layout->addWidget(view);
            editor = viewPart<MermaidEditor>(view, "editor")->textView();
            modelText = [m] { return m->source(); };
            open = [m](const QUrl& url) { m->open(url); };
            model = m;
        }
        window.resize(1000, 700);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        editor->setFocus();
        // The caret goes to the end so the typed letters append. That is why the check below uses
        // endsWith rather than an exact match.
        editor->setSelection(editor->length(), editor->length());
        QTest::keyClicks(editor, "typed");
        // The check is retried for up to 5 seconds, since the model's text need not follow within
        // keyClicks itself.
        QTRY_VERIFY_WITH_TIMEOUT(modelText().endsWith(QLatin1String("typed")), 5000);

        open(QUrl::fromLocalFile(path));
        // Opening gets the longest wait. The model must read the file before its text can empty.
        QTRY_VERIFY_WITH_TIMEOUT(modelText().isEmpty(), 10000);
        // The editor's length is checked apart from the model, so stale text left in the view
        // fails here.
        QTRY_COMPARE_WITH_TIMEOUT(editor->length(), qsizetype(0), 5000);
        QCOMPARE(editor->text(), QString());

        // Focus is set again so the keystroke reaches the editor wherever the open left it.
        editor->setFocus();
        QTest::keyClicks(editor, "x");
        QCOMPARE(editor->text(), QStringLiteral("x"));
        QTRY_COMPARE_WITH_TIMEOUT(modelText(), QStringLiteral("x"), 5000);
        // This is checked again after the model has caught up. A write-back from model to editor
        // that changed the text would show here.
        QCOMPARE(editor->text(), QStringLiteral("x"));
    }
};

// The Markdown scheme is registered in the test main's setup, before the view is built.
QUORRIX_TEST_MAIN_WITH_SETUP(OpenEmptyFileTest, MarkdownSchemeHandler::registerScheme())
#include "OpenEmptyFileTest.moc"
