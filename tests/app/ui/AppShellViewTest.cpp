/*
 * Tests the main window, AppShellView, and what surrounds it. The checks are that launch arguments
 * turn into paths and the chosen tool persists in QSettings, that the sidebar has the right
 * contents and selection and the placeholder appears, and that opened files are routed. Further
 * checks cover ShellStyle's icons, when the tool view is made, the Open action, and the
 * acknowledgements view with its bundled notices. Each test gets its own INI file in a temporary
 * directory, so no settings pass from one test to the next, and window parts are reached through
 * findChild or viewPart by object name.
 */
#include "app/ui/AcknowledgementsView.h"
#include "kit/ui/CodeTextLayout.h"
#include "kit/ui/CodeTextView.h"
#include "app/ui/AppShellView.h"
#include "app/ui/QuorrixApp.h"
#include "app/ui/ShellStyle.h"
#include "app/ui/SidebarView.h"
#include "app/ui/ToolHost.h"
#include "kit/ui/ContentUnavailableView.h"
#include "kit/ui/Tool.h"
#include "kit/ui/ToolView.h"
#include "support/QuorrixTestMain.h"
#include "support/ViewPart.h"
#include "tools/jwt/JWTVerifierLibrary.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTemporaryDir>

#include <memory>

class AppShellViewTest : public QObject {
    Q_OBJECT
private:
    // m_dir lives as long as the test object; settingsPath numbers files from 1, so every call
    // returns a fresh, empty file.
    QTemporaryDir m_dir;
    int m_file = 0;
    QString settingsPath() { return m_dir.filePath(QString("shell%1.ini").arg(++m_file)); }

    static QStringList sidebarTexts(AppShellView& shell)
    {
        QStringList texts;
        // Takes the first SidebarView and the first QListWidget inside it.
        auto* list = shell.findChild<SidebarView*>()->findChild<QListWidget*>();
        for (int row = 0; row < list->count(); ++row)
            texts << list->item(row)->text();
        return texts;
    }

    // The tool the window shows, as its sidebar marks it chosen; empty when it marks none.
    static QString selectedTool(AppShellView& shell)
    {
        const QList<QListWidgetItem*> chosen =
            shell.findChild<SidebarView*>()->findChild<QListWidget*>()->selectedItems();
        // Zero or several selected rows both count as no tool chosen.
        if (chosen.size() != 1)
            return {};
        // Maps the row's display name back to a tool id through the host's list of tools.
        for (const Tool* tool : ToolHost::allTools())
            if (tool->name() == chosen.first()->text())
                return tool->id();
        return {};
    }

    static QAction* openAction(AppShellView& shell) { return viewPart<QAction>(&shell, "openAction"); }

    // Answers the window's alerts, which wait for a click, and notes what each said.
    class AlertAnswers : public QObject {
    public:
        // A filter on the application sees events for every object, so a message box made anywhere
        // in the window is caught.
        AlertAnswers() { qApp->installEventFilter(this); }
        QStringList said;
        // A file's name is the user's text: every alert shows it as it is.
        bool allPlainText = true;

    protected:
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            auto* box = qobject_cast<QMessageBox*>(watched);
            if (box && event->type() == QEvent::Show) {
                said << box->text() << box->informativeText();
                allPlainText = allPlainText && box->textFormat() == Qt::PlainText;
                // Queued, so done() runs from the box's own event loop after the show completes,
                // and the call that showed it returns Ok instead of waiting for a click.
                QMetaObject::invokeMethod(box, [box] { box->done(QMessageBox::Ok); }, Qt::QueuedConnection);
            }
            // Returning false lets the box handle its Show event as usual.
            return false;
        }
    };

private slots:
    // Launch arguments that name files become absolute paths; options such as the web engine's
    // are left out, up to a "--".
    void launchArgumentsBecomePaths_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("paths");
        // Relative names resolve against the current directory.
        const QString here = QDir::currentPath();
        QTest::newRow("relative file") << QStringList{"notes.md"} << QStringList{here + "/notes.md"};
        QTest::newRow("absolute file") << QStringList{"/tmp/a.json"} << QStringList{"/tmp/a.json"};
        QTest::newRow("file URL kept") << QStringList{"file:///tmp/b.csv"} << QStringList{"file:///tmp/b.csv"};
        QTest::newRow("web engine option left out")
            << QStringList{"--disable-gpu", "/tmp/d.mmd"} << QStringList{"/tmp/d.mmd"};
        // "-x" comes before "--" and is dropped as an option; after it, "-odd.md" is taken as a
        // relative file name.
        QTest::newRow("after --, a name with a dash is a file")
            << QStringList{"-x", "--", "-odd.md"} << QStringList{here + "/-odd.md"};
    }
    void launchArgumentsBecomePaths()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, paths);
        QCOMPARE(QuorrixApp::absolutePaths(arguments), paths);
    }

    // An empty settings file starts on markdown. The inner scope destroys the window and its
    // settings before the file is reopened, and sync() writes "csv" to disk first.
    void startsOnMarkdownAndRemembersTheSelection()
    {
        const QString path = settingsPath();
        {
            QSettings settings(path, QSettings::IniFormat);
            AppShellView shell(settings);
            QCOMPARE(selectedTool(shell), QString("markdown"));
            shell.setSelectedToolID("csv");
            settings.sync();
        }
        QSettings settings(path, QSettings::IniFormat);
        AppShellView shell(settings);
        QCOMPARE(selectedTool(shell), QString("csv"));
        // The csv tool accepts files, so Open is enabled.
        QVERIFY(openAction(shell)->isEnabled());
    }

    void sidebarSections()
    {
        QSettings settings(settingsPath(), QSettings::IniFormat);
        AppShellView shell(settings);
        // Each section's title, then its tools in list order.
        QStringList sections;
        // The expected list is built from the same category and tool order the sidebar uses.
        for (ToolCategory category : ToolCategories::all()) {
            sections << ToolCategories::sectionTitle(category);
            for (const Tool* tool : ToolHost::tools(category))
                sections << tool->name();
        }
        QCOMPARE(sidebarTexts(shell), sections);
        // The window shows before the tool's view is made.
        QCOMPARE(shell.windowTitle(), QString("Quorrix"));
        // The tool on screen names the window: its document, then what it is.
        QVERIFY(shell.toolView());
        // Asking for toolView() above makes the view, and the title then follows it.
        QCOMPARE(shell.windowTitle(), QString("Untitled \u2014 Markdown"));
        // An id no tool has returns the title to the program's name.
        shell.setSelectedToolID(QStringLiteral("nothing"));
        QCOMPARE(shell.windowTitle(), QString("Quorrix"));
        QVERIFY(shell.minimumSizeHint().width() >= 980 && shell.minimumSizeHint().height() >= 580);
    }

    void choosingARowSelectsTheTool()
    {
        QSettings settings(settingsPath(), QSettings::IniFormat);
        AppShellView shell(settings);
        auto* list = shell.findChild<SidebarView*>()->findChild<QListWidget*>();
        // Setting the current row alone selects the tool, and the same QSettings object reads back
        // the stored id at once.
        list->setCurrentRow(sidebarTexts(shell).indexOf("JWT"));
        // The window took the choice: it keeps it for the next launch.
        QCOMPARE(settings.value("selectedToolID").toString(), QString("jwt"));
        // The JWT tool accepts no files, so Open is disabled.
        QVERIFY(!shell.activeToolOpensFiles());
        QVERIFY(!openAction(shell)->isEnabled());
        // Section headers cannot be chosen.
        QVERIFY(!(list->item(0)->flags() & Qt::ItemIsSelectable));
    }

    void unknownSelectionShowsThePlaceholder()
    {
        QSettings settings(settingsPath(), QSettings::IniFormat);
        // Stored before the window is built, so the window reads an id that no tool has.
        settings.setValue("selectedToolID", "foo");
        AppShellView shell(settings);
        // No view is made; instead the detailView stack shows a ContentUnavailableView with the
        // texts below.
        QVERIFY(!shell.toolView());
        auto* placeholder =
            qobject_cast<ContentUnavailableView*>(viewPart<QStackedWidget>(&shell, "detailView")->currentWidget());
        QVERIFY(placeholder);
        QCOMPARE(viewPart<QLabel>(placeholder, "title")->text(), QString("Pick a tool"));
        QCOMPARE(viewPart<QLabel>(placeholder, "description")->text(),
                 QString("Choose a tool from the sidebar to get started."));
        QVERIFY(!shell.activeToolOpensFiles());
        auto* list = shell.findChild<SidebarView*>()->findChild<QListWidget*>();
        QVERIFY(list->selectedItems().isEmpty());
    }

    void opensFilesPerTool_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("opens");
        // One row per registered tool, with each tool's own acceptsFiles as the expected value.
        for (const Tool* tool : ToolHost::allTools())
            QTest::newRow(qPrintable(tool->id())) << tool->id() << tool->acceptsFiles();
    }
    void opensFilesPerTool()
    {
        QFETCH(QString, id);
        QFETCH(bool, opens);
        QSettings settings(settingsPath(), QSettings::IniFormat);
        AppShellView shell(settings);
        shell.setSelectedToolID(id);
        QCOMPARE(shell.activeToolOpensFiles(), opens);
        QCOMPARE(openAction(shell)->isEnabled(), opens);
    }

    void openedFilesAreRouted_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("informative");
        // Extensions match regardless of case, so "notes.MD" goes to markdown and ".tsv" goes to
        // csv. An unknown extension leaves the current tool chosen and raises an alert that quotes
        // the extension as typed; a name with no extension shows an empty one after the dot.
        QTest::newRow("notes.MD") << "notes.MD" << "markdown" << "" << "";
        QTest::newRow("table.tsv") << "table.tsv" << "csv" << "" << "";
        QTest::newRow("data.xyz") << "data.xyz" << "codec" << QString::fromUtf8("Quorrix cannot open “data.xyz”.")
                                  << "No tool accepts the .xyz extension.";
        QTest::newRow("notes.XYZ keeps its case")
            << "notes.XYZ" << "codec" << QString::fromUtf8("Quorrix cannot open “notes.XYZ”.")
            << "No tool accepts the .XYZ extension.";
        QTest::newRow("no extension") << "Makefile" << "codec" << QString::fromUtf8("Quorrix cannot open “Makefile”.")
                                      << "No tool accepts the . extension.";
    }
    void openedFilesAreRouted()
    {
        QFETCH(QString, fileName);
        QFETCH(QString, selected);
        QFETCH(QString, message);
        QFETCH(QString, informative);
        QSettings settings(settingsPath(), QSettings::IniFormat);
        AppShellView shell(settings);
        // Starting from codec makes a failed routing visible as no change of tool.
        shell.setSelectedToolID("codec");
        // Made before openUrl so the filter is in place when an alert shows.
        AlertAnswers alerts;
        QFile file(m_dir.filePath(fileName));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("# Title\n");
        file.close();
        // The file exists with some content; routing is expected to depend on the name alone.
        shell.openUrl(QUrl::fromLocalFile(file.fileName()));
        QCOMPARE(selectedTool(shell), selected);
        if (message.isEmpty())
            QVERIFY(alerts.said.isEmpty());
        else
            QCOMPARE(alerts.said, QStringList({message, informative}));
        // With no alert at all, allPlainText stays true.
        QVERIFY(alerts.allPlainText);
    }

    void nonFileUrlsAreIgnored()
    {
        QSettings settings(settingsPath(), QSettings::IniFormat);
        AppShellView shell(settings);
        shell.setSelectedToolID("jwt");
        AlertAnswers alerts;
        // A URL that is not a local file changes nothing and raises no alert.
        shell.openUrl(QUrl("https://quorrix.example/readme.md"));
        QCOMPARE(selectedTool(shell), QString("jwt"));
        QVERIFY(alerts.said.isEmpty());
    }

    // The program's style reads the bars' overflow icon only when it is drawn; drawn, it is the
    // wrapped style's own, in either direction, and every other icon passes through.
    void shellStyleIconsMatchTheStyle_data()
    {
        QTest::addColumn<int>("icon");
        QTest::addColumn<int>("direction"); // of the option; -1: no option
        QTest::newRow("menu bar overflow, no option") << int(QStyle::SP_ToolBarHorizontalExtensionButton) << -1;
        QTest::newRow("horizontal overflow, right to left")
            << int(QStyle::SP_ToolBarHorizontalExtensionButton) << int(Qt::RightToLeft);
        QTest::newRow("vertical overflow, left to right")
            << int(QStyle::SP_ToolBarVerticalExtensionButton) << int(Qt::LeftToRight);
        QTest::newRow("another icon passes through") << int(QStyle::SP_ArrowBack) << int(Qt::RightToLeft);
    }
    void shellStyleIconsMatchTheStyle()
    {
        QFETCH(int, icon);
        QFETCH(int, direction);
        const QString key = QStringLiteral("fusion");
        ShellStyle shell(key);
        // A plain style of the same key is the reference that ShellStyle's icons must equal pixel
        // for pixel at 16 × 16.
        std::unique_ptr<QStyle> plain(QStyleFactory::create(key));
        QStyleOption option;
        option.direction = Qt::LayoutDirection(direction);
        // A direction of -1 passes no option at all.
        const QStyleOption* given = direction < 0 ? nullptr : &option;
        const auto which = QStyle::StandardPixmap(icon);
        const QImage expected = plain->standardIcon(which, given).pixmap(16, 16).toImage();
        // Guards against both images being null, which would compare equal.
        QVERIFY(!expected.isNull());
        QCOMPARE(shell.standardIcon(which, given).pixmap(16, 16).toImage(), expected);
    }

    void shownWindowMakesItsWebToolViewAfterPainting()
    {
        QSettings settings(settingsPath(), QSettings::IniFormat);
        AppShellView shell(settings);
        shell.show();
        // Nobody asks for the view: the window makes it once the web views' library has loaded.
        QTRY_COMPARE_WITH_TIMEOUT(shell.windowTitle(), QString("Untitled \u2014 Markdown"), 60000);
        auto* made = shell.findChild<ToolView*>();
        QVERIFY(made);
        // It is the view on screen, and the one the window hands out.
        QCOMPARE(viewPart<QStackedWidget>(&shell, "detailView")->currentWidget(), static_cast<QWidget*>(made));
        QCOMPARE(shell.toolView(), made);
    }

    void openActionPostsOpenFileLater()
    {
        QSettings settings(settingsPath(), QSettings::IniFormat);
        AppShellView shell(settings);
        shell.setSelectedToolID(QStringLiteral("json"));
        shell.show();
        // The tool on screen asks for the file once the window has come forward.
        openAction(shell)->trigger();
        // Straight after the trigger there is no dialog yet; it appears once the event loop runs.
        QVERIFY(!shell.findChild<QFileDialog*>());
        QTRY_VERIFY(shell.findChild<QFileDialog*>());
        // Rejecting the dialog closes it so the test does not wait on it.
        shell.findChild<QFileDialog*>()->reject();
    }

    void acknowledgementsText_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("present");
        // Empty input decodes to empty text, so it counts as present; the last two rows are byte
        // sequences that are not valid UTF-8.
        QTest::newRow("empty") << QByteArray() << true;
        QTest::newRow("utf-8") << QByteArray("# Notices\n\xc2\xa9 2026") << true;
        QTest::newRow("not utf-8") << QByteArray("caf\xe9") << false;
        QTest::newRow("truncated sequence") << QByteArray("\xe2\x82") << false;
    }
    void acknowledgementsText()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, present);
        QCOMPARE(AcknowledgementsView::decodeNotices(bytes).has_value(), present);
    }

    void acknowledgementsFont()
    {
        // Monospaced at 12 pixels, regular weight, read-only, wrapped at words.
        AcknowledgementsView view;
        auto* text = view.findChild<CodeTextView*>();
        QVERIFY(text);
        // The font is checked both on the widget and on its text layout, which draws with its own
        // font.
        QCOMPARE(text->font().pixelSize(), 12);
        QCOMPARE(text->font().weight(), QFont::Normal);
        QVERIFY(text->font().fixedPitch());
        QVERIFY(text->isReadOnly());
        QVERIFY(text->textLayout().wraps());
        QCOMPARE(text->textLayout().font().pixelSize(), 12);
    }

    void bundledNoticesNameTheLibraries_data()
    {
        // A library the program links is mapped into this process, which runs the same code;
        // OpenSSL's comes with the JWT tool's signature checks, loaded at the first check.
        QTest::addColumn<QString>("library");
        QTest::addColumn<QString>("linked");
        QTest::addColumn<QString>("licence");
        QTest::newRow("Qt") << "## Qt 6" << "/libQt6Core.so" << "LGPL-3.0-only";
        QTest::newRow("OpenSSL") << "## OpenSSL 3" << "/libcrypto.so" << "Apache License";
        QTest::newRow("zlib") << "## zlib" << "/libz.so" << "Jean-loup Gailly and Mark Adler";
        QTest::newRow("ICU") << "## ICU" << "/libicuuc.so" << "Copyright \u00a9 1991-2022 Unicode, Inc.";
        QTest::newRow("ICU i18n") << "## ICU" << "/libicui18n.so" << "Permission is hereby granted";
        QTest::newRow("Mermaid, bundled") << "## Mermaid" << QString() << "MIT License";
    }
    void bundledNoticesNameTheLibraries()
    {
        QFETCH(QString, library);
        QFETCH(QString, linked);
        QFETCH(QString, licence);
        // The signature check loads the crypto library, so it is mapped before the maps file is
        // read.
        if (linked == QLatin1String("/libcrypto.so"))
            QVERIFY(JWTVerifierLibrary::checkSignature());
        if (!linked.isEmpty()) {
            // /proc/self/maps lists every file mapped into this process, which is how a linked
            // library is confirmed.
            QFile maps(QStringLiteral("/proc/self/maps"));
            QVERIFY(maps.open(QIODevice::ReadOnly));
            QVERIFY2(QString::fromUtf8(maps.readAll()).contains(linked), qPrintable(linked));
        }
        // noticesText returns an optional, and a missing value fails the test.
        const auto& text = AcknowledgementsView::noticesText();
        QVERIFY(text);
        const qsizetype heading = text->indexOf(library);
        QVERIFY2(heading >= 0, qPrintable(library));
        // The section runs from the heading to the next "\n## " or to the end of the text, so a
        // licence under another library's heading does not count.
        const qsizetype next = text->indexOf(QStringLiteral("\n## "), heading + 1);
        QVERIFY2(text->sliced(heading, (next < 0 ? text->size() : next) - heading).contains(licence), qPrintable(licence));
    }
};

QUORRIX_TEST_MAIN(AppShellViewTest)
#include "AppShellViewTest.moc"
