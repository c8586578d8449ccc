#include "app/ui/AppShellView.h"
#include "kit/ProgramLibrary.h"
#include "kit/ui/ContentUnavailableView.h"
#include "kit/ui/ToolView.h"
#include "support/QuorrixTestMain.h"
#include "support/ViewPart.h"

#include <QAccessible>
#include <QLabel>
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
};

QUORRIX_TEST_MAIN(ShellWithoutWebViewsTest)
#include "ShellWithoutWebViewsTest.moc"
