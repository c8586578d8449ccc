#include "app/ui/AppShellView.h"
#include "app/ui/WebToolsLoader.h"
#include "kit/ProgramLibrary.h"
#include "kit/ui/ContentUnavailableView.h"
#include "kit/ui/ToolView.h"
#include "support/QuorrixTestMain.h"
#include "support/ViewPart.h"

#include <QAccessible>
#include <QLabel>
#include <QRandomGenerator>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QtTest>

// The shell where the web views' library is not found: the tools whose views it holds say so in
// their pane, and the others are unaffected.
class ShellWithoutWebViewsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(ProgramLibrary::path(QStringLiteral("quorrix-web-tools.so")).isEmpty()); }

    void paneSaysWhy_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<bool>("web");
        QTest::newRow("markdown") << QStringLiteral("markdown") << true;
        QTest::newRow("mermaid") << QStringLiteral("mermaid") << true;
        QTest::newRow("json") << QStringLiteral("json") << false;
    }

    void paneSaysWhy()
    {
        QFETCH(QString, tool);
        QFETCH(bool, web);
        QTemporaryDir dir;
        QSettings settings(dir.filePath(QStringLiteral("shell.ini")), QSettings::IniFormat);
        AppShellView shell(settings);
        shell.setSelectedToolID(tool);
        shell.show();
        auto* detail = viewPart<QStackedWidget>(&shell, "detailView");
        // After the first paint the shell makes the view, or finds it cannot.
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<ToolView*>(detail->currentWidget())
                                     || qobject_cast<ContentUnavailableView*>(detail->currentWidget()),
                                 60000);
        QCOMPARE(qobject_cast<ContentUnavailableView*>(detail->currentWidget()) != nullptr, web);
        if (!web)
            return;
        // What a screen reader reads of the pane.
        QStringList read;
        for (QLabel* label : detail->currentWidget()->findChildren<QLabel*>()) {
            if (QAccessibleInterface* face = QAccessible::queryAccessibleInterface(label))
                read << face->text(QAccessible::Name);
        }
        const QString said = read.join(u' ');
        QVERIFY2(said.contains(QStringLiteral("The preview could not be loaded")), qPrintable(said));
        QVERIFY2(said.contains(QStringLiteral("quorrix-web-tools.so, is neither beside the program nor in its library folder")),
                 qPrintable(said));
        QCOMPARE(detail->currentWidget()->isVisible(), true);
    }

    // A copy of the web views' library cut short is refused before it is loaded, saying so: loaded,
    // it would end the program as its views were added.
    void damagedLibraryIsRefused()
    {
        QFile whole(QStringLiteral(QUORRIX_WEB_TOOLS_FILE));
        QVERIFY(whole.open(QIODevice::ReadOnly));
        const QByteArray bytes = whole.readAll();
        QTemporaryDir dir;
        const QString copy = dir.filePath(QStringLiteral("quorrix-web-tools.so"));
        QRandomGenerator random(63);
        for (int round = 0; round < 6; ++round) {
            const qsizetype cut = qsizetype(random.bounded(quint32(bytes.size())));
            QFile file(copy);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QCOMPARE(file.write(bytes.constData(), cut), qint64(cut));
            file.close();
            QVERIFY2(!WebToolsLoader::loadFile(copy), qPrintable(QStringLiteral("cut at %1").arg(cut)));
            QCOMPARE(WebToolsLoader::failure(),
                     QStringLiteral("Their library, %1, is damaged. Installing Quorrix again replaces it.").arg(copy));
        }
        QVERIFY(QFile::remove(copy));
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("quorrix-web-tools.so")));
        QVERIFY(!WebToolsLoader::loadFile(copy));
        QCOMPARE(WebToolsLoader::failure(), QStringLiteral("Their library, %1, cannot be read.").arg(copy));
    }
};

QUORRIX_TEST_MAIN(ShellWithoutWebViewsTest)
#include "ShellWithoutWebViewsTest.moc"
