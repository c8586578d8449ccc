/*
 * Drives the Mermaid tool's view model with no web page behind it. Source edits are published as
 * render text after a quiet time, and outcomes reported by the page become badges, diagnostics and
 * notices. Files open in the background, dropped files are filtered, and copy and export run
 * through hooks. The tests fill in the exporter's fetchSVG and fetchPNG and the model's
 * chooseSaveLocation with replies given at once, so each result can be checked on the next line.
 * Asynchronous steps are waited for with QTRY or with waitOutScheduledRenders, which relies on
 * renders being published in the order they were scheduled.
 */
#include "support/BackgroundWork.h"
#include "support/PeakMemory.h"
#include "support/QuorrixTestMain.h"
#include "support/WrittenFile.h"
#include "kit/CodeTextBuffer.h"
#include "kit/StatusColor.h"
#include "tools/mermaid/MermaidToolViewModel.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace MermaidPageProtocol;
using MermaidExport::Format;

class MermaidToolViewModelTest : public QObject {
    Q_OBJECT

    // Until every render scheduled so far would have been published: a fresh model's edit,
    // scheduled now with the same quiet time, is published after them, and the pool is then
    // left to empty.
    static void waitOutScheduledRenders()
    {
        MermaidToolViewModel later;
        QSignalSpy published(&later, &MermaidToolViewModel::renderSourceChanged);
        later.setSource(QStringLiteral("pie\n"));
        // Ten seconds is only a ceiling: the spy's wait returns as soon as the signal comes.
        QVERIFY(published.wait(10000));
        QVERIFY(settleBackgroundWork());
    }

private slots:
    void startsWithTheStarter()
    {
        MermaidToolViewModel m;
        // The starter is pinned at 194 units and six lines, and a new model publishes it at once,
        // so renderSource equals the source before any quiet time.
        QCOMPARE(m.source().size(), 194);
        QCOMPARE(m.renderSource(), m.source());
        QCOMPARE(m.sourceMetrics().lines, 6);
        QCOMPARE(m.sourceMetrics().diagramType, QStringLiteral("flowchart"));
        // Nothing has come from the page yet: no readiness, no diagnostic, no drawn bytes, a scale
        // of 1, and none of the viewport, exporter or editor hooks installed.
        QVERIFY(!m.engineReady());
        QVERIFY(!m.diagnostic());
        QCOMPARE(m.renderedBytes(), 0);
        QCOMPARE(m.theme(), MermaidTheme::system);
        QCOMPARE(m.viewport()->scale(), 1.0);
        QVERIFY(!m.viewport()->applyFit && !m.exporter()->fetchSVG && !m.editor()->replaceAll);
    }

    // Edits within the quiet time publish once, with the last text.
    void quietTimePublishesTheLastEditOnce()
    {
        MermaidToolViewModel m;
        QSignalSpy renders(&m, &MermaidToolViewModel::renderSourceChanged);
        m.setSource(m.source() + "a");
        m.setSource(m.source() + "b");
        m.setSource(m.source() + "c");
        // Metrics follow each edit at once, and the appended letters add no line break, so the
        // count stays six.
        QCOMPARE(m.sourceMetrics().lines, 6);
        // Nothing is published synchronously while edits keep arriving within the quiet time.
        QCOMPARE(renders.count(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(renders.count(), 1, 10000);
        QVERIFY(m.renderSource().endsWith(QStringLiteral("abc")));
        // Once every scheduled render would have been published, the count must still be one, so
        // the earlier edits left no publish pending.
        waitOutScheduledRenders();
        QCOMPARE(renders.count(), 1);
    }

    void editBackToTheRenderedTextPublishesNothing()
    {
        MermaidToolViewModel m;
        QSignalSpy renders(&m, &MermaidToolViewModel::renderSourceChanged);
        const QString start = m.source();
        m.setSource(start + "x");
        // Returning to the text already rendered withdraws the pending publish instead of sending
        // the same text again.
        m.setSource(start);
        waitOutScheduledRenders();
        QCOMPARE(renders.count(), 0);
    }

    void outcomes()
    {
        MermaidToolViewModel m;
        // Before the engine reports ready, the diagram badge reads LOADING.
        QCOMPARE(m.diagramBadge()->text(), QStringLiteral("LOADING"));
        // No verdict before the engine has drawn anything.
        QVERIFY(!m.sourceBadge());
        m.applyOutcome(EngineReady{true});
        QVERIFY(m.engineReady());
        // Once the engine is ready there is no diagram badge, and there is still no source verdict
        // because nothing has been drawn.
        QVERIFY(!m.diagramBadge());
        QVERIFY(!m.sourceBadge());
        m.applyOutcome(Rendered{2048});
        QCOMPARE(m.renderedBytes(), 2048);
        QCOMPARE(m.sourceBadge()->text(), QStringLiteral("VALID"));
        QCOMPARE(m.sourceBadge()->tint(), StatusColor::green());
        m.applyOutcome(Failed{"Parse error on line 2", 2});
        QCOMPARE(m.diagnostic()->line, std::optional<qint64>(2));
        // A failure keeps the byte count of the last good drawing, and the diagram badge turns to
        // amber STALE.
        QCOMPARE(m.renderedBytes(), 2048);
        QCOMPARE(m.sourceBadge()->text(), QStringLiteral("INVALID"));
        QCOMPARE(m.diagramBadge()->text(), QStringLiteral("STALE"));
        QCOMPARE(m.diagramBadge()->tint(), StatusColor::amber());
        // An edit alone changes no verdict.
        m.setSource(m.source() + "\n");
        QCOMPARE(m.sourceBadge()->text(), QStringLiteral("INVALID"));
        m.applyOutcome(Rendered{100});
        QVERIFY(!m.diagnostic());
        QCOMPARE(m.sourceBadge()->text(), QStringLiteral("VALID"));
        // A source of only white space gets no verdict at all.
        m.setSource(QStringLiteral(" \n\t\n"));
        QVERIFY(!m.sourceBadge());
        // Losing the engine brings LOADING back.
        m.applyOutcome(EngineReady{false});
        QCOMPARE(m.diagramBadge()->text(), QStringLiteral("LOADING"));
    }

    // A render that went without settings names them; the next render without any takes its
    // notice back, but never one about something else.
    void ignoredSettingsReachTheNotice()
    {
        MermaidToolViewModel m;
        m.applyOutcome(Rendered{10, {"themeCSS", "primaryColor"}});
        // The ignored names are listed in the order given, joined by a comma and a space.
        QVERIFY(m.notice().contains(QStringLiteral("themeCSS, primaryColor")));
        m.applyOutcome(Rendered{10});
        QVERIFY(m.notice().isEmpty());
        QStringList many;
        for (int i = 0; i < 20; ++i)
            many << QStringLiteral("key%1").arg(i);
        // With twenty names, the notice lists twelve of them (key0 to key11) and then says "and 8
        // more" for the remaining 20 − 12.
        const QString notice = MermaidToolViewModel::ignoredSettingsNotice(many);
        QVERIFY(notice.contains(QStringLiteral("key11 and 8 more")));
        QVERIFY(!notice.contains(QStringLiteral("key12")));
        QTemporaryDir dir;
        // Opening a missing file is reported asynchronously, hence QTRY_VERIFY.
        m.open(QUrl::fromLocalFile(dir.filePath(QStringLiteral("none.mmd"))));
        QTRY_VERIFY(!m.notice().isEmpty());
        const QString openNotice = m.notice();
        m.applyOutcome(Rendered{10});
        // A render that ignored nothing does not clear a notice that came from opening a file.
        QCOMPARE(m.notice(), openNotice);
    }

    void diagnosticEquality()
    {
        using D = MermaidToolViewModel::Diagnostic;
        // Two diagnostics are equal only when both message and line match, and a line of 1 differs
        // from no line at all.
        QVERIFY((D{"a", {}} == D{"a", {}}));
        QVERIFY((D{"a", 1} != D{"a", {}}));
        QVERIFY((D{"a", 1} != D{"a", 2}));
        QVERIFY((D{"a", 1} != D{"b", 1}));
    }

    void openRendersAtOnceAndRequestsAFit()
    {
        QTemporaryDir dir;
        // The file is written with CR LF endings, which open as LF.
        const QUrl url = writeFile(dir, "flow.mermaid", "graph LR\r\nA-->B\r\n");
        MermaidToolViewModel m;
        int fits = 0;
        m.viewport()->requestAutoFit = [&fits] { ++fits; };
        QSignalSpy renders(&m, &MermaidToolViewModel::renderSourceChanged);
        m.open(url);
        QTRY_COMPARE(m.fileURL(), url);
        QCOMPARE(m.source(), QStringLiteral("graph LR\nA-->B\n"));
        QCOMPARE(m.renderSource(), m.source());
        // An open publishes at once, without the quiet time, and asks the viewport for exactly one
        // fit.
        QCOMPARE(renders.count(), 1);
        QCOMPARE(fits, 1);
        // Two line breaks give three lines, because the empty line after the final break counts.
        QCOMPARE(m.sourceMetrics().lines, 3);
        // Export names take the opened file's base name, "flow", with the format's extension.
        QCOMPARE(m.suggestedExportName(Format::svg), QStringLiteral("flow.svg"));
        QCOMPARE(m.suggestedExportName(Format::png), QStringLiteral("flow.png"));
    }

    void newestOpenWins()
    {
        QTemporaryDir dir;
        const QUrl first = writeFile(dir, "first.mmd", "pie\n");
        const QUrl second = writeFile(dir, "second.mmd", "gantt\n");
        MermaidToolViewModel m;
        QSignalSpy files(&m, &MermaidToolViewModel::fileURLChanged);
        m.open(first);
        m.open(second);
        // Only the second open's result lands; the processEvents rounds give the first read its
        // chance to arrive late.
        QTRY_COMPARE(m.fileURL(), second);
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
        // A single fileURLChanged shows that the first read was dropped rather than applied and
        // then replaced.
        QCOMPARE(files.count(), 1);
        QCOMPARE(m.source(), QStringLiteral("gantt\n"));
    }

    void editDuringAnOpenWins()
    {
        QTemporaryDir dir;
        const QUrl url = writeFile(dir, "late.mmd", "pie\n");
        MermaidToolViewModel m;
        m.open(url);
        m.setSource(QStringLiteral("typed"));
        // The edit sets this notice synchronously, naming the file in curly quotes.
        QCOMPARE(m.notice(), QStringLiteral("\u201Clate.mmd\u201D was not opened: the document was edited while the file "
                                            "was being read."));
        // It stands while the typing goes on, until the next open.
        const QString sentence = m.notice();
        m.setSource(QStringLiteral("typed on"));
        QCOMPARE(m.notice(), sentence);
        // Letting the read finish must neither overwrite the typed text nor set a file URL.
        for (int i = 0; i < 50; ++i)
            QCoreApplication::processEvents();
        QCOMPARE(m.source(), QStringLiteral("typed on"));
        QVERIFY(m.fileURL().isEmpty());
        QCOMPARE(m.notice(), sentence);
        m.open(url);
        // A new open clears the notice before its read completes.
        QVERIFY(m.notice().isEmpty());
        QTRY_COMPARE(m.fileURL(), url);
    }

    void unreadableFileKeepsTheDocument()
    {
        MermaidToolViewModel m;
        const QString before = m.source();
        // An unreadable path leaves the document and its empty file URL as they were, and the
        // notice names the file.
        m.open(QUrl::fromLocalFile(QStringLiteral("/nonexistent/quorrix/none.mmd")));
        QTRY_VERIFY(!m.notice().isEmpty());
        QVERIFY(m.notice().contains(QStringLiteral("none.mmd")));
        QCOMPARE(m.source(), before);
        QVERIFY(m.fileURL().isEmpty());
    }

    void binaryFileOpensAsText()
    {
        QTemporaryDir dir;
        QByteArray bytes;
        // Multiplying by 7, an odd number, visits all 256 byte values in every run of 256 bytes,
        // so the 4096 bytes hold each value sixteen times, CR and invalid UTF-8 among them.
        for (int i = 0; i < 4096; ++i)
            bytes.append(char(i * 7));
        const QUrl url = writeFile(dir, "binary.mmd", bytes);
        MermaidToolViewModel m;
        m.open(url);
        QTRY_COMPARE(m.fileURL(), url);
        // Bytes that are not UTF-8 become U+FFFD, and every CR is removed even from binary
        // content.
        QVERIFY(m.source().contains(QChar(0xFFFD)));
        QVERIFY(!m.source().contains(QLatin1Char('\r')));
    }

    void droppedFile_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("expected");
        // ".MMD" in capitals is accepted, and .mmd and .mermaid win over an earlier .txt. A .txt
        // file is taken only when no Mermaid file is offered, and any other extension, or none, is
        // refused.
        QTest::newRow("mmd after txt") << QStringList{"Notes.TXT", "flow.MMD"} << "flow.MMD";
        QTest::newRow("mermaid") << QStringList{"a.png", "b.mermaid"} << "b.mermaid";
        QTest::newRow("text alone") << QStringList{"notes.txt"} << "notes.txt";
        QTest::newRow("image alone") << QStringList{"a.png"} << "";
        QTest::newRow("no extension") << QStringList{"README"} << "";
        QTest::newRow("nothing") << QStringList{} << "";
    }
    void droppedFile()
    {
        QFETCH(QStringList, names);
        QFETCH(QString, expected);
        QList<QUrl> urls;
        for (const QString& name : names)
            urls << QUrl::fromLocalFile(QStringLiteral("/tmp/quorrix-drop/") + name);
        const std::optional<QUrl> taken = MermaidToolViewModel::acceptedFile(urls);
        // An empty expected name means that no file may be taken.
        if (expected.isEmpty())
            QVERIFY(!taken);
        else
            QCOMPARE(taken->fileName(), expected);
    }

    void droppedFolderOrWebAddressIsRefused()
    {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder.mmd")));
        // A directory is refused even with a .mmd name, and a web address is refused whatever its
        // extension.
        QVERIFY(!MermaidToolViewModel::acceptedFile({QUrl::fromLocalFile(dir.filePath("folder.mmd"))}));
        QVERIFY(!MermaidToolViewModel::acceptedFile({QUrl(QStringLiteral("https://example.com/a.mmd"))}));
    }

    void exportNameWithoutAFile()
    {
        MermaidToolViewModel m;
        // With no opened file, export names fall back to "diagram".
        QCOMPARE(m.suggestedExportName(Format::svg), QStringLiteral("diagram.svg"));
        QCOMPARE(m.suggestedExportName(Format::png), QStringLiteral("diagram.png"));
    }

    void copyAndExportWithoutThePage()
    {
        MermaidToolViewModel m;
        std::optional<bool> copied, exported;
        // With no page, the fetch hooks are empty, and both calls answer false before they return.
        m.copy(Format::svg, [&](bool ok) { copied = ok; });
        m.exportDiagram(Format::png, [&](bool ok) { exported = ok; });
        QCOMPARE(copied, std::optional<bool>(false));
        QCOMPARE(exported, std::optional<bool>(false));
    }

    void copySourceAndPNG()
    {
        MermaidToolViewModel m;
        std::optional<bool> copied;
        m.copy(Format::source, [&](bool ok) { copied = ok; });
        // Copying the source needs no page and puts the plain text on the clipboard.
        QCOMPARE(copied, std::optional<bool>(true));
        QCOMPARE(QGuiApplication::clipboard()->text(), m.source());
        // The hook answers synchronously, so the clipboard can be read on the next lines.
        m.exporter()->fetchPNG = [](MermaidExportController::PNGReply reply) {
            reply({QByteArray("\x89PNG-bytes"), {}});
        };
        m.copy(Format::png, [&](bool ok) { copied = ok; });
        const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
        QCOMPARE(mime->data(QStringLiteral("image/png")), QByteArray("\x89PNG-bytes"));
        // A PNG copy puts only the image data on the clipboard, with no text.
        QVERIFY(!mime->hasText());
    }

    void exportWritesThroughASaveFile()
    {
        QTemporaryDir dir;
        MermaidToolViewModel m;
        m.exporter()->fetchSVG = [](MermaidExportController::SVGReply reply) { reply({QStringLiteral("<svg/>"), {}}); };
        QString offered;
        // chooseSaveLocation is offered the suggested name and returns the path to write, or
        // nothing to cancel.
        m.chooseSaveLocation = [&](const QString& name, Format) -> std::optional<QString> {
            offered = name;
            return dir.filePath(QStringLiteral("out.svg"));
        };
        std::optional<bool> written;
        m.exportDiagram(Format::svg, [&](bool ok) { written = ok; });
        QCOMPARE(written, std::optional<bool>(true));
        QCOMPARE(offered, QStringLiteral("diagram.svg"));
        QFile f(dir.filePath(QStringLiteral("out.svg")));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("<svg/>"));
        // A successful write leaves no notice.
        QVERIFY(m.notice().isEmpty());
    }

    void failedWriteTellsTheUser()
    {
        MermaidToolViewModel m;
        m.exporter()->fetchPNG = [](MermaidExportController::PNGReply reply) { reply({QByteArray("png"), {}}); };
        m.chooseSaveLocation = [](const QString&, Format) -> std::optional<QString> {
            // A path under a folder that does not exist makes the write fail.
            return QStringLiteral("/nonexistent/quorrix/folder/out.png");
        };
        std::optional<bool> written;
        m.exportDiagram(Format::png, [&](bool ok) { written = ok; });
        QCOMPARE(written, std::optional<bool>(false));
        // The failure notice names only the file's name, in curly quotes, not its whole path.
        QVERIFY(m.notice().startsWith(QStringLiteral("\u201Cout.png\u201D could not be saved")));
    }

    void cancelledSaveWritesNothing()
    {
        MermaidToolViewModel m;
        m.exporter()->fetchSVG = [](MermaidExportController::SVGReply reply) { reply({QStringLiteral("<svg/>"), {}}); };
        m.chooseSaveLocation = [](const QString&, Format) -> std::optional<QString> { return std::nullopt; };
        std::optional<bool> written;
        m.exportDiagram(Format::svg, [&](bool ok) { written = ok; });
        QCOMPARE(written, std::optional<bool>(false));
        // Cancelling reports false but is no failure, so no notice is set.
        QVERIFY(m.notice().isEmpty());
    }

    void pageSentenceReachesTheUser()
    {
        MermaidToolViewModel m;
        m.exporter()->fetchPNG = [](MermaidExportController::PNGReply reply) {
            reply({std::nullopt, QStringLiteral("The diagram is too large for a PNG image.")});
        };
        bool asked = false;
        m.chooseSaveLocation = [&](const QString&, Format) -> std::optional<QString> {
            asked = true;
            return std::nullopt;
        };
        std::optional<bool> written;
        m.exportDiagram(Format::png, [&](bool ok) { written = ok; });
        QCOMPARE(written, std::optional<bool>(false));
        // A failed fetch ends the export before any save location is asked for.
        QVERIFY(!asked);
        // The page's own sentence becomes the notice word for word.
        QCOMPARE(m.notice(), QStringLiteral("The diagram is too large for a PNG image."));
    }

    void themeChanges()
    {
        MermaidToolViewModel m;
        QSignalSpy spy(&m, &MermaidToolViewModel::themeChanged);
        // Setting the theme already in use emits nothing.
        m.setTheme(MermaidTheme::system);
        QCOMPARE(spy.count(), 0);
        m.setTheme(MermaidTheme::forest);
        QCOMPARE(spy.count(), 1);
    }

    void aRefusalStandsUntilTheNextOpen()
    {
        QTemporaryDir dir;
        MermaidToolViewModel m;
        // The file reports 4 << 40 = 4,398,046,511,104 bytes, which is 4,194,304 MB at 1,048,576
        // bytes each, the figure the refusal quotes.
        m.open(writeSparseFile(dir, QStringLiteral("huge.mmd"), qint64(4) << 40));
        QTRY_VERIFY(!m.notice().isEmpty());
        const QString sentence = m.notice();
        QVERIFY2(sentence.startsWith(QStringLiteral("\u201Chuge.mmd\u201D was not opened: at 4194304.0 MB")), qPrintable(sentence));
        // An edit keeps the refusal on show; only the next open clears it.
        m.editSource(CodeTextBuffer(QStringLiteral("graph LR\nA-->C\n")).snapshot());
        QCOMPARE(m.notice(), sentence);
        m.open(writeFile(dir, "flow.mmd", "graph LR\nA-->B\n"));
        QTRY_COMPARE(m.source(), QStringLiteral("graph LR\nA-->B\n"));
        QVERIFY(m.notice().isEmpty());
    }

    // A file the memory guard lets in must fit through the tool's heaviest work: opened, with the
    // editor holding its text, and edited.
    void heaviestWorkFitsTheMemoryGuard_data()
    {
        QTest::addColumn<QString>("line");
        QTest::newRow("ASCII") << QStringLiteral("    A%1[Start here] -->|yes| B%1(Go on)\n");
        QTest::newRow("mixed Unicode") << QStringLiteral("    A%1[\u00C9t\u00E9 \u65E5\u672C] -->|\u00FC| B%1(\U0001F600)\n");
    }
    void heaviestWorkFitsTheMemoryGuard()
    {
        QFETCH(QString, line);
        // The document grows by numbered copies of the row until it reaches the asked byte size,
        // so the last row may overshoot a little.
        const auto document = [&](qint64 bytes) {
            QByteArray out = "graph LR\n";
            for (int i = 0; out.size() < bytes; ++i)
                out += line.arg(i).toUtf8();
            return out;
        };
        QTemporaryDir dir;
        // The measured work opens the file, keeps a second copy of its text in an editor buffer,
        // and publishes one edit back through the model.
        const auto heaviestWork = [&](const QByteArray& bytes) {
            MermaidToolViewModel m;
            m.open(writeFile(dir, QStringLiteral("big.mmd"), bytes));
            QTRY_VERIFY_WITH_TIMEOUT(!m.fileURL().isEmpty(), 60000);
            CodeTextBuffer editor(m.source());
            editor.replace(0, 0, QStringLiteral("%% typed\n"));
            m.editSource(editor.snapshot());
            QTRY_VERIFY_WITH_TIMEOUT(m.renderSource().startsWith(QStringLiteral("%% typed")), 60000);
        };
        // measure is given both the document maker and the work; an empty result means no resident
        // peak is available, so the test is skipped rather than failed.
        const std::optional<PeakMemory::Measured> measured = PeakMemory::measure(document, heaviestWork);
        if (!measured)
            QSKIP("This system keeps no resident peak to measure.");
        // The measured peak must fit within memoryPerFileByte, and said() explains a miss in the
        // failure message.
        QVERIFY2(measured->within(MermaidToolViewModel::memoryPerFileByte), qPrintable(measured->said()));
    }
};

QUORRIX_TEST_MAIN(MermaidToolViewModelTest)
#include "MermaidToolViewModelTest.moc"
