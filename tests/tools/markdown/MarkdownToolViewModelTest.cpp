#include "support/BackgroundWork.h"
#include "support/PeakMemory.h"
#include "support/QuorrixTestMain.h"
#include "support/WrittenFile.h"
#include "kit/CodeTextBuffer.h"
#include "kit/TextHelpers.h"
#include "tools/markdown/MarkdownFolderAccess.h"
#include "tools/markdown/MarkdownShape.h"
#include "tools/markdown/MarkdownToolViewModel.h"
#include "tools/markdown/MarkdownWelcome.h"
#include "tools/markdown/ScrollSyncController.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest/QtTest>

class MarkdownToolViewModelTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    QUrl write(const QString& name, const QByteArray& bytes) { return writeFile(m_dir, name, bytes); }

    // Lines and words a unit at a time: LF, CR LF and a lone CR each end a line; a word is a run
    // of units other than space, tab, LF and CR.
    static MarkdownToolViewModel::Counts plainCounts(const QString& text)
    {
        MarkdownToolViewModel::Counts counts{text.isEmpty() ? 0 : 1, 0};
        bool inWord = false;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar c = text[i];
            if (c == u'\n' || (c == u'\r' && (i + 1 == text.size() || text[i + 1] != u'\n')))
                ++counts.lines;
            const bool blank = c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
            if (!blank && !inWord)
                ++counts.words;
            inWord = !blank;
        }
        return counts;
    }

    // Lets whatever the models had scheduled land, so that a test can tell nothing more comes: a
    // fresh model's two renders, one after the other, outlast every quiet time that started
    // before the first (whatever a coarse timer's slack), and then the pool's work and what it
    // posted are all done.
    static bool letEarlierWorkLand()
    {
        MarkdownToolViewModel later;
        QSignalSpy rendered(&later, &MarkdownToolViewModel::renderedHTMLChanged);
        for (int round = 0; round < 2; ++round) {
            later.setMarkdownText(QStringLiteral("# Later %1").arg(round));
            if (!rendered.wait(30000))
                return false;
        }
        return settleBackgroundWork();
    }

private slots:
    void startsWithTheWelcomeDocument()
    {
        MarkdownToolViewModel model;
        QSignalSpy html(&model, &MarkdownToolViewModel::renderedHTMLChanged);
        QCOMPARE(model.markdownText(), MarkdownWelcome::document());
        QCOMPARE(model.lineCount(), 21);
        QCOMPARE(model.renderedLineCount(), 21);
        QVERIFY(model.renderedHTML().contains("data-line"));
        QVERIFY(model.renderedHTML().contains("<table"));
        QCOMPARE(model.renderedHTMLByteCount(), model.renderedHTML().toUtf8().size());
        QVERIFY(model.fileUrl().isEmpty());
        QVERIFY(model.showEditor());
        QVERIFY(model.sync() && model.find() && model.folderAccess());
        // Rendered at once: no render of it follows.
        QVERIFY(letEarlierWorkLand());
        QCOMPARE(html.size(), 0);
    }

    void counts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("lines");
        QTest::addColumn<int>("words");
        QTest::newRow("empty") << "" << 0 << 0;
        QTest::newRow("one letter") << "a" << 1 << 1;
        QTest::newRow("letter and line feed") << "a\n" << 2 << 1;
        QTest::newRow("two line feeds") << "\n\n" << 3 << 0;
        QTest::newRow("CR LF is one break") << "one two\r\nthree\r\nfour" << 3 << 4;
        QTest::newRow("CR alone is a break") << "one\rtwo\rthree" << 3 << 3;
        QTest::newRow("CR LF CR") << "a\r\n\rb" << 3 << 2;
        QTest::newRow("runs of separators") << "  a \t\t b\n\n\nc  " << 4 << 3;
        QTest::newRow("no-break space joins") << "a\u00a0b c" << 1 << 2;
        QTest::newRow("only blanks") << "   \t " << 1 << 0;
    }
    void counts()
    {
        QFETCH(QString, text);
        QFETCH(int, lines);
        QFETCH(int, words);
        const auto counts = MarkdownToolViewModel::countLinesAndWords(text);
        QCOMPARE(counts.lines, lines);
        QCOMPARE(counts.words, words);
    }

    // Large texts are counted in stretches side by side; every cut must count as one pass does.
    void largeTextCounts_data()
    {
        QTest::addColumn<QString>("piece");
        QTest::addColumn<int>("copies");
        QTest::newRow("words and line feeds") << QStringLiteral("one two  three\n") << 200000;
        QTest::newRow("CR LF breaks") << QStringLiteral("a b\r\n") << 500000;
        QTest::newRow("CR at a piece's end") << QStringLiteral("word\r") << 400000;
        QTest::newRow("blanks of every kind") << QStringLiteral(" \t\r\n x") << 300000;
        QTest::newRow("no blanks at all") << QStringLiteral("abcdefg") << 300000;
    }
    void largeTextCounts()
    {
        QFETCH(QString, piece);
        QFETCH(int, copies);
        const QString text = piece.repeated(copies);
        const auto counts = MarkdownToolViewModel::countLinesAndWords(text);
        const auto plain = plainCounts(text);
        QCOMPARE(counts.lines, plain.lines);
        QCOMPARE(counts.words, plain.words);
    }

    // Each unit the count looks for, and units that resemble one in a byte, at every place of
    // texts up to past three of its widest steps.
    void countsAtEveryPlaceOfTheWideSteps_data()
    {
        QTest::addColumn<QString>("unit");
        for (const char16_t* unit : {u" ", u"\t", u"\n", u"\r", u"\r\n", u"\n\r", u"x", u"\u00A0", u"\u0120", u"\u0D0A", u"\u2009"})
            QTest::addRow("U+%04X%s", unsigned(unit[0]), unit[1] ? " and more" : "") << QString::fromUtf16(unit);
    }
    void countsAtEveryPlaceOfTheWideSteps()
    {
        QFETCH(QString, unit);
        const QString filler = QStringLiteral("ab c\td  e\nf\r\ngh ").repeated(8);
        for (int length = 0; length <= 72; ++length) {
            for (int at = 0; at <= length; ++at) {
                for (const QString& text : {QString(at, u'w') + unit + QString(length - at, u'z'),
                                            filler.first(at) + unit + filler.sliced(at, length - at)}) {
                    const auto counts = MarkdownToolViewModel::countLinesAndWords(text);
                    const auto plain = plainCounts(text);
                    QCOMPARE(counts.lines, plain.lines);
                    QCOMPARE(counts.words, plain.words);
                }
            }
        }
    }

    // The HTML's UTF-8 size of a large rendering is counted part by part as it is written, or,
    // after an edit, in stretches side by side, none of which may split a surrogate pair.
    void largeRenderingCountsItsBytes_data()
    {
        QTest::addColumn<QString>("piece");
        QTest::newRow("emoji only") << QStringLiteral("\U0001F600");
        QTest::newRow("emoji after one unit") << QStringLiteral("a\U0001F600");
        QTest::newRow("emoji and accents") << QStringLiteral("\U0001F600\u00e9\u65e5 ");
        QTest::newRow("paragraphs of emoji") << QStringLiteral("\U0001F600 x\n\n## \u00e9\U0001F601\n\n");
    }
    void largeRenderingCountsItsBytes()
    {
        QFETCH(QString, piece);
        const QString text = piece.repeated((qsizetype(3) << 20) / piece.size());
        const MarkdownToolViewModel::Rendering whole = MarkdownToolViewModel::render(text);
        QCOMPARE(whole.htmlByteCount, whole.html.toUtf8().size());
        const MarkdownToolViewModel::Rendering edited = MarkdownToolViewModel::render(text + QStringLiteral("\U0001F602"), whole.made);
        QCOMPARE(edited.htmlByteCount, edited.html.toUtf8().size());
    }

    // An open's document is the text with LF breaks and that text's rendering.
    void openedDocumentIsItsTextRendered_data()
    {
        QTest::addColumn<QString>("decoded");
        QTest::newRow("LF only") << QStringLiteral("# Title\n\nSome *words* here.\n");
        QTest::newRow("CR LF") << QStringLiteral("# Title\r\n\r\nSome *words*\r\nhere.");
        QTest::newRow("CR alone") << QStringLiteral("one\rtwo\r\r- item\r");
        QTest::newRow("empty") << QString();
        QTest::newRow("large, CR LF") << QStringLiteral("## Part\r\n\r\nText `code` and more text.\r\n\r\n").repeated(40000);
    }
    void openedDocumentIsItsTextRendered()
    {
        QFETCH(QString, decoded);
        const QString text = TextHelpers::normalizedLineBreaks(decoded);
        const MarkdownToolViewModel::Document document = MarkdownToolViewModel::openedDocument(decoded);
        const MarkdownToolViewModel::Rendering rendering = MarkdownToolViewModel::render(text);
        QCOMPARE(document.text, text);
        QCOMPARE(document.rendering.html, rendering.html);
        QCOMPARE(document.rendering.htmlByteCount, rendering.htmlByteCount);
        QCOMPARE(document.rendering.renderedLineCount, rendering.renderedLineCount);
        QCOMPARE(document.rendering.counts.lines, rendering.counts.lines);
        QCOMPARE(document.rendering.counts.words, rendering.counts.words);
    }

    void emptyTextRendersOneLine()
    {
        MarkdownToolViewModel model;
        QSignalSpy html(&model, &MarkdownToolViewModel::renderedHTMLChanged);
        model.setMarkdownText(QString());
        QVERIFY(html.wait(10000));
        QCOMPARE(model.lineCount(), 0);
        QCOMPARE(model.wordCount(), 0);
        QCOMPARE(model.renderedLineCount(), 1);
    }

    void quietTimeCoalescesEdits()
    {
        MarkdownToolViewModel model;
        QSignalSpy html(&model, &MarkdownToolViewModel::renderedHTMLChanged);
        // Edits in one turn of the event loop land inside the quiet time however loaded the
        // machine is.
        for (const char* text : {"# One", "# One two", "# One two three"})
            model.setMarkdownText(QString::fromLatin1(text));
        QCOMPARE(html.size(), 0);
        QVERIFY(html.wait(10000));
        QCOMPARE(html.size(), 1);
        QVERIFY(model.renderedHTML().contains("One two three"));
        QCOMPARE(model.wordCount(), 4);
        QVERIFY(letEarlierWorkLand());
        QCOMPARE(html.size(), 1);
    }

    void undoBackWithinQuietTimeRendersNothing()
    {
        MarkdownToolViewModel model;
        const QString before = model.renderedHTML();
        QSignalSpy html(&model, &MarkdownToolViewModel::renderedHTMLChanged);
        model.setMarkdownText(model.markdownText() + "x");
        // Back to the rendered text: the render the edit scheduled is dropped.
        model.setMarkdownText(MarkdownWelcome::document());
        QVERIFY(letEarlierWorkLand());
        QCOMPARE(html.size(), 0);
        QCOMPARE(model.renderedHTML(), before);
    }

    void opensAFile()
    {
        MarkdownToolViewModel model;
        bool resetCalled = false;
        model.sync()->editorToStart = [&] { resetCalled = true; };
        model.sync()->current = ScrollSyncController::Level{4, 4};
        const QUrl url = write("notes.md", "# Notes\r\n\r\nSome words here.\rLast");
        // The open publishes its rendering last of its changes.
        QSignalSpy opened(&model, &MarkdownToolViewModel::renderedHTMLChanged);
        QSignalSpy texts(&model, &MarkdownToolViewModel::markdownTextChanged);
        const qint64 opensBefore = model.folderAccess()->opens();
        model.open(url);
        QVERIFY(opened.wait(10000));
        QCOMPARE(model.fileUrl(), url);
        QCOMPARE(model.markdownText(), QString("# Notes\n\nSome words here.\nLast"));
        QCOMPARE(model.lineCount(), 4);
        QCOMPARE(model.wordCount(), 6);
        QCOMPARE(model.renderedLineCount(), 4);
        QVERIFY(model.renderedHTML().contains("Notes"));
        QVERIFY(resetCalled);
        QVERIFY(!model.sync()->current);
        QCOMPARE(model.folderAccess()->opens(), opensBefore + 1);
        QCOMPARE(model.documentFolder(), QUrl::fromLocalFile(m_dir.path()));
        QVERIFY(model.openError().isEmpty());
        // Nothing more was waiting.
        QVERIFY(letEarlierWorkLand());
        QCOMPARE(opened.size(), 1);
        QCOMPARE(texts.size(), 1);
    }

    void invalidUTF8BecomesReplacementCharacters()
    {
        MarkdownToolViewModel model;
        QSignalSpy opened(&model, &MarkdownToolViewModel::renderedHTMLChanged);
        model.open(write("latin1.md", "caf\xe9 cr\xe8me"));
        QVERIFY(opened.wait(10000));
        QCOMPARE(model.markdownText(), QString("caf\uFFFD cr\uFFFDme"));
    }

    void unreadableFileLeavesTheDocument_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("missing") << "missing.md";
        QTest::newRow("folder") << "folder.md";
    }
    void unreadableFileLeavesTheDocument()
    {
        QFETCH(QString, path);
        QDir(m_dir.path()).mkpath("folder.md");
        MarkdownToolViewModel model;
        const QString html = model.renderedHTML();
        // A pending render is cancelled by the open, even though the open fails.
        model.setMarkdownText("typed");
        QSignalSpy error(&model, &MarkdownToolViewModel::openErrorChanged);
        QSignalSpy htmlSpy(&model, &MarkdownToolViewModel::renderedHTMLChanged);
        model.open(QUrl::fromLocalFile(m_dir.filePath(path)));
        QVERIFY(error.wait(10000));
        QVERIFY(model.openError().contains(QFileInfo(path).fileName()));
        QVERIFY(letEarlierWorkLand());
        QCOMPARE(htmlSpy.size(), 0);
        QCOMPARE(model.renderedHTML(), html);
        QCOMPARE(model.markdownText(), QString("typed"));
        QVERIFY(model.fileUrl().isEmpty());
        // The next edit renders and clears the sentence.
        model.setMarkdownText("typed more");
        QVERIFY(model.openError().isEmpty());
        QVERIFY(htmlSpy.wait(10000));
    }

    void aFileThatWouldNotFitIsRefusedBeforeReading()
    {
        // A hole far beyond any machine's memory: refused at once, never read.
        const QUrl url = writeSparseFile(m_dir, "huge.md", qint64(4) << 40);
        MarkdownToolViewModel model;
        const QString html = model.renderedHTML();
        QSignalSpy error(&model, &MarkdownToolViewModel::openErrorChanged);
        model.open(url);
        QVERIFY(error.wait(10000));
        QVERIFY(model.openError().startsWith(
            QString("\u201Chuge.md\u201D was not opened: at 4194304.0 MB it would need about 8388608.0 MB of memory, "
                    "and only ")));
        QVERIFY(model.openError().endsWith(QString(" is available.")));
        QVERIFY(letEarlierWorkLand());
        QCOMPARE(model.renderedHTML(), html);
        QVERIFY(model.fileUrl().isEmpty());
        // It stands while the user types, until the next open.
        const QString sentence = model.openError();
        model.setMarkdownText(QStringLiteral("typed"));
        model.editMarkdownText(CodeTextBuffer(QStringLiteral("typed!")).snapshot());
        QCOMPARE(model.openError(), sentence);
        // The next open takes it away, and its text replaces the edited one.
        QSignalSpy textChanged(&model, &MarkdownToolViewModel::markdownTextChanged);
        model.open(write(QStringLiteral("small.md"), "# Small\n"));
        QVERIFY(model.openError().isEmpty());
        QTRY_COMPARE(model.markdownText(), QStringLiteral("# Small\n"));
        QCOMPARE(textChanged.count(), 1);
    }

    void openCancelsPendingRender()
    {
        MarkdownToolViewModel model;
        const QUrl url = write("file.md", "from the file");
        model.setMarkdownText("typed text");
        QSignalSpy html(&model, &MarkdownToolViewModel::renderedHTMLChanged);
        model.open(url);
        QVERIFY(html.wait(10000));
        QVERIFY(letEarlierWorkLand());
        QCOMPARE(html.size(), 1);
        QVERIFY(model.renderedHTML().contains("from the file"));
        QCOMPARE(model.markdownText(), QString("from the file"));
    }

    void typingWhileLoadingWins()
    {
        MarkdownToolViewModel model;
        QByteArray big;
        for (int i = 0; i < 40000; ++i)
            big += "A line of the big file with **bold** text " + QByteArray::number(i) + "\n";
        const QUrl url = write("big.md", big);
        model.open(url);
        model.setMarkdownText("typed while loading");
        // The typing renders, and the file, once read, is dropped with a sentence.
        QTRY_VERIFY_WITH_TIMEOUT(model.renderedHTML().contains("typed while loading") && !model.openError().isEmpty(), 30000);
        QVERIFY(letEarlierWorkLand());
        QCOMPARE(model.markdownText(), QString("typed while loading"));
        QVERIFY(model.renderedHTML().contains("typed while loading"));
        QVERIFY(model.fileUrl().isEmpty());
        // The user is told why the file did not open, and the sentence stands while the typing goes
        // on, until the next open.
        const QString sentence("\u201Cbig.md\u201D was not opened: the document was edited while the file was being read.");
        QCOMPARE(model.openError(), sentence);
        model.setMarkdownText("typed while loading, and on");
        QCOMPARE(model.openError(), sentence);
        QSignalSpy opened(&model, &MarkdownToolViewModel::renderedHTMLChanged);
        model.open(write("small.md", "small"));
        QVERIFY(model.openError().isEmpty());
        QVERIFY(opened.wait(10000));
        QVERIFY(model.openError().isEmpty());
    }

    void secondOpenSupersedesFirst()
    {
        MarkdownToolViewModel model;
        QByteArray big;
        for (int i = 0; i < 40000; ++i)
            big += "first file line " + QByteArray::number(i) + "\n";
        const QUrl first = write("first.md", big);
        const QUrl second = write("second.md", "second file");
        QSignalSpy opened(&model, &MarkdownToolViewModel::renderedHTMLChanged);
        QSignalSpy urls(&model, &MarkdownToolViewModel::fileUrlChanged);
        QSignalSpy texts(&model, &MarkdownToolViewModel::markdownTextChanged);
        model.open(first);
        model.open(second);
        QVERIFY(opened.wait(10000));
        QVERIFY(letEarlierWorkLand());
        QCOMPARE(opened.size(), 1);
        QCOMPARE(urls.size(), 1);
        QCOMPARE(texts.size(), 1);
        QCOMPARE(model.fileUrl(), second);
        QCOMPARE(model.markdownText(), QString("second file"));
    }

    void supersededRenderNeverReplacesNewer()
    {
        MarkdownToolViewModel model;
        QString big;
        for (int i = 0; i < 20000; ++i)
            big += QStringLiteral("old paragraph %1\n\n").arg(i);
        model.setMarkdownText(big);
        // Let the quiet time pass so the big render is running (or, on a fast machine, done),
        // then edit.
        QSignalSpy early(&model, &MarkdownToolViewModel::renderedHTMLChanged);
        QVERIFY(QTest::qWaitFor(
            [&] { return WorkPool::instance()->activeThreadCount() > 0 || !early.isEmpty(); }, 10000));
        model.setMarkdownText("new");
        QSignalSpy html(&model, &MarkdownToolViewModel::renderedHTMLChanged);
        QVERIFY(html.wait(30000));
        QVERIFY(letEarlierWorkLand());
        QCOMPARE(html.size(), 1);
        QVERIFY(model.renderedHTML().contains("new"));
        QVERIFY(!model.renderedHTML().contains("old paragraph"));
        QCOMPARE(model.lineCount(), 1);
    }

    void dropPicksAFile_data()
    {
        QTest::addColumn<QList<QUrl>>("urls");
        QTest::addColumn<QString>("expected");
        const auto file = [this](const QString& name) {
            return write(name, "x");
        };
        QDir(m_dir.path()).mkpath("docs");
        const QUrl folder = QUrl::fromLocalFile(m_dir.filePath("docs"));
        QTest::newRow("folder, image, capital MD") << QList<QUrl>{folder, file("a.png"), file("README.MD")}
                                                   << "README.MD";
        QTest::newRow("first markdown wins") << QList<QUrl>{file("b.txt"), file("c.md")} << "b.txt";
        QTest::newRow("image alone") << QList<QUrl>{file("d.png")} << "";
        QTest::newRow("only web links") << QList<QUrl>{QUrl("https://example.com/x.md")} << "";
        QTest::newRow("a text type by extension") << QList<QUrl>{file("e.png"), file("notes.rst")} << "notes.rst";
        QTest::newRow("no extension is skipped") << QList<QUrl>{file("Makefile")} << "";
        QTest::newRow("nothing") << QList<QUrl>{} << "";
    }
    void dropPicksAFile()
    {
        QFETCH(QList<QUrl>, urls);
        QFETCH(QString, expected);
        const std::optional<QUrl> picked = MarkdownToolViewModel::markdownFile(urls);
        QCOMPARE(picked ? QFileInfo(picked->toLocalFile()).fileName() : QString(), expected);
    }

    void showEditorToggles()
    {
        MarkdownToolViewModel model;
        QSignalSpy spy(&model, &MarkdownToolViewModel::showEditorChanged);
        model.setShowEditor(false);
        model.setShowEditor(false);
        QCOMPARE(spy.size(), 1);
        QVERIFY(!model.showEditor());
    }

    // A file the memory guard lets in must fit through the tool's heaviest work: opened with the
    // editor holding its text, edited twice, and rendered again each time. What a process needs whatever the
    // file (workers' stacks and arenas) is allowed besides.
    void heaviestWorkFitsTheMemoryGuard_data()
    {
        QTest::addColumn<QString>("block");
        QTest::newRow("ASCII") << QStringLiteral("## Part %1\n\nSome *text* with `code`, a [link](https://example.com) "
                                                 "and **bold** words.\n\n- one\n- two\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n"
                                                 "```\nlet x = 1;\n```\n\n");
        QTest::newRow("mixed Unicode") << QStringLiteral("## \u00C9t\u00E9 %1\n\n\u65E5\u672C\u8A9E *\u00FCber* `\u03B1\u03B2` "
                                                         "\U0001F600 [\u00E9](https://example.com)\n\n- \u00E0\n- \u00DF\n\n");
    }
    void heaviestWorkFitsTheMemoryGuard()
    {
        QFETCH(QString, block);
        const auto document = [&](qint64 bytes) {
            QByteArray out;
            for (int i = 0; out.size() < bytes; ++i)
                out += block.arg(i).toUtf8();
            return out;
        };
        const auto heaviestWork = [&](const QByteArray& bytes) {
            MarkdownToolViewModel model;
            QSignalSpy rendered(&model, &MarkdownToolViewModel::renderedHTMLChanged);
            model.open(write(QStringLiteral("big.md"), bytes));
            QVERIFY(rendered.wait(60000));
            QVERIFY(model.openError().isEmpty());
            // The editor takes the text, and the model lets go of its own once it is edited.
            CodeTextBuffer editor(model.markdownText());
            // Typing on: each render keeps what the one before changed, for the preview.
            for (const QString& typed : {QStringLiteral("# Typed\n\n"), QStringLiteral("More ")}) {
                editor.replace(0, 0, typed);
                rendered.clear();
                model.editMarkdownText(editor.snapshot());
                QVERIFY(rendered.wait(60000));
            }
            QVERIFY(model.renderedHTML().startsWith(QStringLiteral("<p")));
        };
        const std::optional<PeakMemory::Measured> measured = PeakMemory::measure(document, heaviestWork);
        if (!measured)
            QSKIP("This system keeps no resident peak to measure.");
        // Within half again of what the tool judged the document to need, from its blocks and
        // items (measured: 0.84 of the judged figure for ASCII rich in markup, 0.73 beyond it).
        const QString text = QString::fromUtf8(document(measured->fileBytes));
        const double judged = double(MarkdownShape::of(text).renderingBytes());
        QVERIFY2(measured->within(1.5 * judged / double(measured->fileBytes)), qPrintable(measured->said()));
    }
};

QUORRIX_TEST_MAIN(MarkdownToolViewModelTest)
#include "MarkdownToolViewModelTest.moc"
