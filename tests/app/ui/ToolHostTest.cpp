/*
 * Checks the tool registry that ToolHost serves through static functions: the ordered list of
 * tools, lookup by id and by file extension, the sidebar's categories and the tool that opens
 * first. Most checks take ToolHost::allTools() as the reference and derive what each other lookup
 * must return from it, so they hold for whatever tools the list holds. Only the data-driven rows
 * name fixed tools and extensions. Two tests build a ToolHost on settings in a temporary folder,
 * to check the view models it makes and how it routes an opened file.
 */
#include "kit/ui/Tool.h"
#include "app/ui/ToolHost.h"
#include "support/QuorrixTestMain.h"

#include <QSignalSpy>
#include <QTemporaryDir>

class ToolHostTest : public QObject {
    Q_OBJECT
private slots:
    // The list follows QUORRIX_TOOLS, the one list of the tools, whose entries are their ids.
    void listFollowsTheOneList()
    {
        QStringList ids;
        for (const Tool* tool : ToolHost::allTools())
            ids << tool->id();
        // QUORRIX_TOOL_IDS is a single comma-separated string; splitting it gives the expected ids
        // in order.
        QCOMPARE(ids, QString(QUORRIX_TOOL_IDS).split(QLatin1Char(',')));
        QCOMPARE(QSet<QString>(ids.cbegin(), ids.cend()).size(), ids.size());
        // Also catches a stray comma in the macro: splitting "a,b," gives a trailing empty entry.
        QVERIFY(!ids.contains(QString()));
    }

    void eachTool_data()
    {
        QTest::addColumn<int>("index");
        // One row per tool, named by its id; the index lets the test compare a tool with those
        // before it.
        for (int i = 0; i < ToolHost::allTools().size(); ++i)
            QTest::newRow(qPrintable(ToolHost::allTools()[i]->id())) << i;
    }
    void eachTool()
    {
        QFETCH(int, index);
        const Tool* tool = ToolHost::allTools()[index];
        // Compared as pointers: looking a tool up by its own id must give back that very object.
        QCOMPARE(ToolHost::tool(tool->id()), tool);
        QVERIFY(!tool->name().isEmpty());
        QVERIFY(!tool->symbol().isEmpty());
        QVERIFY(ToolCategories::all().contains(tool->category()));
        QCOMPARE(tool->acceptsFiles(), !tool->acceptedExtensions().isEmpty());
        for (const QString& extension : tool->acceptedExtensions()) {
            // Extensions are kept bare and in lower case, as "md", never ".md" or "MD".
            QVERIFY2(!extension.isEmpty() && extension == extension.toLower() && !extension.contains(QLatin1Char('.')),
                     qPrintable(extension));
            // Also shows that no tool before it in the list takes the same extension.
            QCOMPARE(ToolHost::toolID(extension).value_or(QString()), tool->id());
            // Lookup by extension ignores case, so the upper-case form finds the same tool.
            QCOMPARE(ToolHost::toolID(extension.toUpper()).value_or(QString()), tool->id());
        }
        // Each pair of tools is compared once, the later against the earlier, so names are unique.
        for (int other = 0; other < index; ++other)
            QVERIFY(ToolHost::allTools()[other]->name() != tool->name());
    }

    // Every section of the sidebar has a tool, and the sections hold each tool once, in list order.
    void categoriesPartitionTheList()
    {
        qsizetype total = 0;
        // The expected list is filtered from allTools(), which keeps list order, and
        // tools(category) must match it order included.
        for (ToolCategory category : ToolCategories::all()) {
            QList<const Tool*> expected;
            for (const Tool* tool : ToolHost::allTools()) {
                if (tool->category() == category)
                    expected << tool;
            }
            QVERIFY2(!expected.isEmpty(), qPrintable(ToolCategories::rawValue(category)));
            QCOMPARE(ToolHost::tools(category), expected);
            total += expected.size();
        }
        // The sums agree only if no category is listed twice and no tool falls outside every
        // listed category.
        QCOMPARE(total, ToolHost::allTools().size());
    }

    void firstTool()
    {
        QList<const Tool*> asking;
        for (const Tool* tool : ToolHost::allTools()) {
            if (tool->opensFirst())
                asking << tool;
        }
        QVERIFY(asking.size() <= 1);
        // With no tool asking to open first, the first tool in the list opens.
        QCOMPARE(&ToolHost::firstTool(), asking.isEmpty() ? ToolHost::allTools().first() : asking.first());
    }

    void hostMakesEveryViewModel()
    {
        QTemporaryDir dir;
        QSettings settings(dir.filePath("s.ini"), QSettings::IniFormat);
        ToolHost host(settings);
        QSet<QObject*> made;
        for (const Tool* tool : ToolHost::allTools()) {
            QObject* model = host.viewModel(tool->id());
            // Each model is parented to the host, so it lives and dies with the host.
            QVERIFY2(model && model->parent() == &host, qPrintable(tool->id()));
            made.insert(model);
        }
        // As many distinct objects as tools: no two tools share a model.
        QCOMPARE(made.size(), ToolHost::allTools().size());
        QVERIFY(host.supportPrompt());
    }

    void toolById_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("found");
        QTest::newRow("jwt") << "jwt" << "jwt";
        // Ids match exactly, unlike extensions: "Markdown" finds nothing.
        QTest::newRow("capital M") << "Markdown" << "";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("foreign") << "foo" << "";
    }
    void toolById()
    {
        QFETCH(QString, id);
        QFETCH(QString, found);
        const Tool* tool = ToolHost::tool(id);
        QCOMPARE(tool ? tool->id() : QString(), found);
    }

    void toolForExtension_data()
    {
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QString>("id");
        QTest::newRow("md") << "md" << "markdown";
        QTest::newRow("MD") << "MD" << "markdown";
        QTest::newRow("Md") << "Md" << "markdown";
        QTest::newRow("txt") << "txt" << "markdown";
        QTest::newRow("text") << "text" << "markdown";
        QTest::newRow("mkdn") << "mkdn" << "markdown";
        QTest::newRow("tsv") << "tsv" << "csv";
        QTest::newRow("mermaid") << "mermaid" << "mermaid";
        QTest::newRow("mmd") << "mmd" << "mermaid";
        QTest::newRow("JSON") << "JSON" << "json";
        // The dot is not stripped, and 282 shows spaces are not trimmed either.
        QTest::newRow("dot kept") << ".md" << "";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("gz") << "gz" << "";
        QTest::newRow("no trimming") << " md" << "";
    }
    void toolForExtension()
    {
        QFETCH(QString, extension);
        QFETCH(QString, id);
        // value_or turns "no tool" into an empty string, so rows can expect "".
        QCOMPARE(ToolHost::toolID(extension).value_or(QString()), id);
    }

    void categoryRawValues()
    {
        QCOMPARE(ToolCategories::rawValue(ToolCategory::text), QString("text"));
        QCOMPARE(ToolCategories::rawValue(ToolCategory::encoding), QString("encoding"));
        QCOMPARE(ToolCategories::sectionTitle(ToolCategory::data), QString("DATA"));
    }

    void openRoutesByLastExtension_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("id");
        QTest::newRow("data.JSON") << "data.JSON" << "json";
        // Only the last extension counts: "archive.tar.gz" is looked up as "gz", which no tool
        // takes.
        QTest::newRow("archive.tar.gz") << "archive.tar.gz" << "";
        QTest::newRow("no extension") << "Makefile" << "";
        QTest::newRow("README.MD") << "README.MD" << "markdown";
    }
    void openRoutesByLastExtension()
    {
        QFETCH(QString, fileName);
        QFETCH(QString, id);
        QTemporaryDir dir;
        QSettings settings(dir.filePath("s.ini"), QSettings::IniFormat);
        ToolHost host(settings);
        // The file is never created, so the expected ids show the choice comes from the name
        // alone.
        const QUrl url = QUrl::fromLocalFile(dir.filePath(fileName));
        QCOMPARE(host.open(url).value_or(QString()), id);
    }
};

QUORRIX_TEST_MAIN(ToolHostTest)
#include "ToolHostTest.moc"
