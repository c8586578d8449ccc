/*
 * Drives JSONToolViewModel through Qt Test: each test slot builds a fresh model, feeds it text,
 * files, queries, modes or selections, and checks what it reports once its background runs or
 * deferred updates have landed. The static helpers turn the model's signals into waits:
 * formatFinished marks a finished format run, searchResultChanged a finished search, and
 * nextBuffer polls for a prepared output buffer. Formatting is scheduled after a quiet time, and
 * search, selection and sort-mode changes land on later event-loop turns. So tests either wait on
 * a signal, poll with QTRY_*, or call waitOutScheduledRuns before counting runs. File tests write
 * real files into a QTemporaryDir and open them by URL.
 */
#include "support/BackgroundWork.h"
#include "support/QuorrixTestMain.h"
#include "support/WrittenFile.h"
#include "tools/json/JSONToolViewModel.h"
#include "kit/CodeTextBuffer.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTemporaryDir>

using Pane = JSONToolViewModel::Pane;
using OutputMode = JSONToolViewModel::OutputMode;
using JSONFormatter::SortMode;

// Each private slot is a test function, and a slot named X_data supplies the rows that X is run
// with, per Qt Test's convention.
class JSONToolViewModelTest : public QObject {
    Q_OBJECT

    static void waitForFormat(JSONToolViewModel& m)
    {
        // The spy exists before the wait, so any formatFinished emitted during the wait counts,
        // whichever run it comes from. A QVERIFY failure returns only from this helper, so the
        // caller carries on after the failure is recorded.
        QSignalSpy spy(&m, &JSONToolViewModel::formatFinished);
        QVERIFY(spy.wait(3000));
    }
    static void setTextAndFormat(JSONToolViewModel& m, const QString& text)
    {
        // Setting the text schedules the run that the wait then catches.
        m.setText(text);
        waitForFormat(m);
    }
    static void waitForSearch(JSONToolViewModel& m)
    {
        // Fails the calling test if no search result comes within three seconds.
        QSignalSpy spy(&m, &JSONToolViewModel::searchResultChanged);
        QVERIFY(spy.wait(3000));
    }
    // Until every run scheduled so far would have finished: a fresh model's first run, scheduled
    // now with the same quiet time, starts after them, and the pool is then left to empty.
    static void waitOutScheduledRuns()
    {
        // A throwaway model whose only job is to schedule one run behind all the others.
        JSONToolViewModel later;
        QSignalSpy finished(&later, &JSONToolViewModel::formatFinished);
        // On a fresh model this is what schedules the first format, as formatsAfterTheQuietTime
        // shows.
        later.refreshIfStale();
        QVERIFY(finished.wait(10000));
        // Fails the caller if the background work does not settle.
        QVERIFY(settleBackgroundWork());
    }
    static QString formatted(const QString& text)
    {
        // Reference output with a two-space indent and no sorting, which the model's formatted
        // output is compared against. The formatter's UTF-8 text is turned back into a QString.
        return QString::fromUtf8(JSONFormatter::format(text, JSONFormatter::Indent::spaces(2), SortMode::none).text);
    }

    // The next buffer of the shown output, once one is ready (QTRY_* would take it twice); none
    // when the deadline passes, which the caller's check reports.
    static std::optional<CodeTextBuffer> nextBuffer(JSONToolViewModel& m)
    {
        std::optional<CodeTextBuffer> buffer;
        (void)QTest::qWaitFor([&] {
            // take() moves the buffer out, so a later call for the same output finds nothing.
            buffer = m.takeShownOutputBuffer().take();
            return buffer.has_value();
        }, 10000);
        return buffer;
    }

private slots:
    void preparedOutputBuffer_data()
    {
        // With 3 items the array is small and with 3000 large; expected says whether a prepared
        // buffer exists right after the format.
        QTest::addColumn<int>("items");
        QTest::addColumn<bool>("minified");
        QTest::addColumn<bool>("expected");
        QTest::newRow("small document: none") << 3 << false << false;
        QTest::newRow("large document, formatted") << 3000 << false << true;
        QTest::newRow("large document, minified") << 3000 << true << true;
    }
    // A large output comes with its lines split off the GUI thread, exactly the shown output,
    // handed over once; the other output is made, with its lines, when it is switched to, so
    // that switching between the outputs never splits a text on the GUI thread.
    void preparedOutputBuffer()
    {
        QFETCH(int, items);
        QFETCH(bool, minified);
        QFETCH(bool, expected);
        JSONToolViewModel m;
        // Set before the first format, so that first run makes the minified output.
        if (minified)
            m.setOutputMode(OutputMode::minified);
        QString doc = QStringLiteral("[");
        for (int i = 0; i < items; ++i)
            doc += QStringLiteral("%1{\"id\":%2,\"name\":\"item %2\",\"ok\":true}").arg(i ? "," : "").arg(i);
        doc += u']';
        setTextAndFormat(m, doc);
        QVERIFY(!m.shownOutput().isEmpty());
        // For the small row nothing was prepared, and the test stops there.
        std::optional<CodeTextBuffer> buffer = m.takeShownOutputBuffer().take();
        QCOMPARE(buffer.has_value(), expected);
        if (!expected)
            return;
        QCOMPARE(buffer->text(), m.shownOutput());
        // A second take finds nothing, because the buffer is handed over once.
        QVERIFY(!m.takeShownOutputBuffer());

        // The other output is made when it is switched to.
        const OutputMode other = minified ? OutputMode::formatted : OutputMode::minified;
        // The other output is made in the background, so its buffer is polled for rather than
        // taken at once.
        m.setOutputMode(other);
        buffer = nextBuffer(m);
        QVERIFY(buffer);
        QCOMPARE(buffer->text(), m.shownOutput());
        // Only the formatted output has line breaks; the minified one is a single line.
        QCOMPARE(m.shownOutput().contains(u'\n'), other == OutputMode::formatted);

        // After a small change the buffers are those of the new outputs.
        setTextAndFormat(m, QString(doc).replace(QStringLiteral("item 7\""), QStringLiteral("item 8\"")));
        // Both modes are visited, so each output is made from the edited document rather than kept
        // from before the change.
        for (OutputMode mode : {OutputMode::formatted, OutputMode::minified}) {
            m.setOutputMode(mode);
            buffer = nextBuffer(m);
            QVERIFY(buffer);
            QCOMPARE(buffer->text(), m.shownOutput());
            QVERIFY(buffer->text().contains(QStringLiteral("item 8")));
        }
    }
    void startsWithTheSampleUnformatted()
    {
        JSONToolViewModel m;
        // The spy exists from construction, so any run the model starts on its own would be
        // counted.
        QSignalSpy finished(&m, &JSONToolViewModel::formatFinished);
        QCOMPARE(m.inputMetrics(), JSONTextMetrics(6, 103));
        QVERIFY(m.shownOutput().isEmpty());
        // The badge reads INVALID while validation holds no error, because nothing has been parsed
        // yet.
        QCOMPARE(m.inputBadge()->text(), QStringLiteral("INVALID"));
        QVERIFY(!m.validation().error);
        // Nothing is formatted until the tool is shown.
        waitOutScheduledRuns();
        QCOMPARE(finished.count(), 0);
    }

    void formatsAfterTheQuietTime()
    {
        JSONToolViewModel m;
        QSignalSpy finished(&m, &JSONToolViewModel::formatFinished);
        m.refreshIfStale();
        // Nothing before the quiet time has passed: the run is only scheduled.
        QCOMPARE(finished.count(), 0);
        QVERIFY(m.shownOutput().isEmpty());
        // The first run is on the sample, which formats as valid JSON with four top-level keys.
        QVERIFY(finished.wait(10000));
        QCOMPARE(m.inputBadge()->text(), QStringLiteral("VALID"));
        QCOMPARE(m.validation().topLevelKeyCount, std::optional<qsizetype>(4));
        // The formatter puts a space on both sides of each colon, as in "tool" : "JSON". QVERIFY2
        // prints the output if the check fails.
        QVERIFY2(m.shownOutput().startsWith(QStringLiteral("{\n  \"tool\" : \"JSON\",")), qPrintable(m.shownOutput()));
        // Nothing changed: a second display starts no run.
        m.refreshIfStale();
        // Waiting out every scheduled run makes the count mean something: a second run, had one
        // been scheduled, would have finished by now.
        waitOutScheduledRuns();
        QCOMPARE(finished.count(), 1);
        // No new text is set, yet the minified output is made on demand and has no line breaks.
        m.setOutputMode(OutputMode::minified);
        QTRY_VERIFY_WITH_TIMEOUT(!m.shownOutput().isEmpty() && !m.shownOutput().contains(u'\n'), 10000);
    }

    // A run makes only the output on show, telling the verdict once; the other output comes
    // when it is switched to.
    void outputOnShowArrivesFirst_data()
    {
        // The mode travels as an int, and the test takes 1 - mode as the other mode, so the two
        // modes are expected to be the values 0 and 1.
        QTest::addColumn<int>("mode");
        QTest::addColumn<QStringList>("order");
        QTest::newRow("formatted on show") << int(OutputMode::formatted) << QStringList{"formatted", "minified"};
        QTest::newRow("minified on show") << int(OutputMode::minified) << QStringList{"minified", "formatted"};
    }
    void outputOnShowArrivesFirst()
    {
        QFETCH(int, mode);
        QFETCH(QStringList, order);
        JSONToolViewModel m;
        // A first run on the sample, so that the run checked below is the one for the new
        // document.
        m.refreshIfStale();
        waitForFormat(m);
        m.setOutputMode(OutputMode(mode));
        QStringList arrived;
        // arrived records the order in which the two outputs' metrics change from here on.
        connect(&m, &JSONToolViewModel::formattedMetricsChanged, this, [&] { arrived << QStringLiteral("formatted"); });
        connect(&m, &JSONToolViewModel::minifiedMetricsChanged, this, [&] { arrived << QStringLiteral("minified"); });
        QSignalSpy verdicts(&m, &JSONToolViewModel::validationChanged);
        const QString document = QStringLiteral("{\"b\": [1, 2], \"a\": {\"c\": null}}");
        const QString minified = QStringLiteral("{\"b\":[1,2],\"a\":{\"c\":null}}");
        setTextAndFormat(m, document);
        // Right after the run only the output on show has arrived, and validationChanged has fired
        // once.
        QCOMPARE(arrived, order.mid(0, 1));
        QCOMPARE(verdicts.count(), 1);
        // The sort mode is none, so "b" stays before "a" in both outputs.
        QCOMPARE(m.shownOutput(), OutputMode(mode) == OutputMode::minified ? minified : formatted(document));
        // Switching brings the second output but no new verdict, so the count stays at one.
        m.setOutputMode(OutputMode(1 - mode));
        QTRY_COMPARE_WITH_TIMEOUT(arrived, order, 10000);
        QCOMPARE(verdicts.count(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(m.shownOutput(), OutputMode(mode) == OutputMode::minified ? formatted(document) : minified,
                                  10000);
    }

    void onlyTheLastKeystrokeFormats()
    {
        JSONToolViewModel m;
        QSignalSpy finished(&m, &JSONToolViewModel::formatFinished);
        QString text = QStringLiteral("[1");
        // Keystrokes in one turn of the event loop: each lands inside the quiet time however
        // loaded the machine is, and supersedes the one before.
        for (int i = 0; i < 5; ++i) {
            text += QStringLiteral(",2");
            // Each text is closed with ']' so every keystroke is valid JSON; after five passes the
            // last one is [1,2,2,2,2,2].
            m.setText(text + u']');
        }
        QCOMPARE(finished.count(), 0);
        QVERIFY(finished.wait(10000));
        // No second run comes.
        waitOutScheduledRuns();
        QCOMPARE(finished.count(), 1);
        // The output is that of the last text, so the earlier keystrokes were dropped, not
        // formatted late.
        QCOMPARE(m.shownOutput(), formatted(text + u']'));
        m.setOutputMode(OutputMode::minified);
        QTRY_COMPARE_WITH_TIMEOUT(m.shownOutput(), QStringLiteral("[1,2,2,2,2,2]"), 10000);
    }

    void invalidInputEmptiesTheOutput_data()
    {
        QTest::addColumn<QString>("input");
        // blank marks whitespace-only input, which gives neither a badge nor an error, while the
        // malformed rows give both.
        QTest::addColumn<bool>("blank");
        QTest::newRow("unclosed") << QStringLiteral("{\"a\": ") << false;
        QTest::newRow("trailing comma") << QStringLiteral("[1,]") << false;
        QTest::newRow("blank") << QStringLiteral(" \n\t") << true;
    }
    void invalidInputEmptiesTheOutput()
    {
        QFETCH(QString, input);
        QFETCH(bool, blank);
        JSONToolViewModel m;
        // A valid document with a selected output match comes first, so the test can see both
        // cleared.
        setTextAndFormat(m, QStringLiteral("{\"a\": 1}"));
        QVERIFY(!m.shownOutput().isEmpty());
        m.setSearchQuery(QStringLiteral("a"));
        waitForSearch(m);
        m.revealMatch(true);
        QVERIFY(m.selection(Pane::output).length > 0);
        setTextAndFormat(m, input);
        QVERIFY(m.shownOutput().isEmpty());
        // The output selection collapses to the start.
        QCOMPARE(m.selection(Pane::output), (TextRange{0, 0}));
        // The matches found in the output before are not the emptied output's.
        QVERIFY(m.outputMatches().isEmpty());
        QCOMPARE(m.inputBadge().has_value(), !blank);
        QCOMPARE(m.validation().error.has_value(), !blank);
        if (!blank)
            QVERIFY(m.validation().error->contains(QStringLiteral("line 1")));
        QCOMPARE(m.text(), input); // a failed format never changes the input
    }

    void unchangedOutputKeepsSelectionAndGeneration()
    {
        JSONToolViewModel m;
        setTextAndFormat(m, QStringLiteral("{\"only\": [3, 1]}"));
        m.setSearchQuery(QStringLiteral("only"));
        waitForSearch(m);
        m.revealMatch(true);
        const TextRange selected = m.selection(Pane::output);
        QVERIFY(selected.length > 0);
        QSignalSpy shown(&m, &JSONToolViewModel::shownOutputChanged);
        // The array [3, 1] keeps its order and the object has one key, so ascending sort leaves
        // the formatted text as it was.
        m.setSortMode(SortMode::ascending);
        m.scheduleFormat();
        waitForFormat(m);
        // The same output: it is not shown anew, and its selection and matches stand.
        QCOMPARE(shown.count(), 0);
        QCOMPARE(m.selection(Pane::output), selected);
        // The match list still holds just the one match, and it is the selected range.
        QCOMPARE(m.outputMatches(), JSONSearch::MatchList{selected});
    }

    void searchCountsMatchesInBothPanes()
    {
        JSONToolViewModel m;
        // "name" appears once as a key and once as a value, so each pane has two matches.
        setTextAndFormat(m, QStringLiteral("{\"name\": \"name\", \"b\": \"Émile\"}"));
        m.setSearchQuery(QStringLiteral("name"));
        // The search runs later, so right after the query is set there is no status yet, or no
        // match is listed.
        QVERIFY(!m.matchStatus(Pane::input) || m.inputMatches().isEmpty());
        waitForSearch(m);
        QCOMPARE(m.inputMatches().size(), 2);
        QCOMPARE(m.outputMatches().size(), 2);
        QCOMPARE(*m.matchStatus(Pane::input), QStringLiteral("2 matches"));
        // In keys scope only the key "name" counts, leaving one match.
        m.setSearchScope(JSONSearch::Scope::keys);
        m.scheduleSearch();
        waitForSearch(m);
        QCOMPARE(m.inputMatches().size(), 1);
        m.setSearchQuery(QStringLiteral("e"));
        // The wait lets the keys search for "e" land before the scope changes.
        waitForSearch(m);
        // In values scope, "name" holds one e and "Émile" two, for three in all; the keys are left
        // out.
        m.setSearchScope(JSONSearch::Scope::values);
        m.scheduleSearch();
        waitForSearch(m);
        // Accents are ignored: "e" finds the É.
        QCOMPARE(m.inputMatches().size(), 3);
    }

    void findNextSelectsAndWraps()
    {
        JSONToolViewModel m;
        // Two equal values give two matches in each pane.
        setTextAndFormat(m, QStringLiteral("[\"ab\", \"ab\"]"));
        m.setSearchQuery(QStringLiteral("ab"));
        waitForSearch(m);
        // The output is the active pane at first.
        m.revealMatch(true);
        QVERIFY(!m.inputReveal());
        const TextRange first = m.outputMatches().at(0);
        QCOMPARE(m.selection(Pane::output), first);
        QCOMPARE(m.outputReveal()->range, first);
        QCOMPARE(*m.matchStatus(Pane::output), QStringLiteral("1 of 2 matches"));
        // Two more steps forward go to the second match, then round to the first.
        m.revealMatch(true);
        m.revealMatch(true);
        QCOMPARE(m.selection(Pane::output), first); // wrapped
        // The serial grows with every reveal, backward ones too.
        const int serial = m.outputReveal()->serial;
        m.revealMatch(false);
        // Going back from the first match wraps to the last one, which is the second.
        QCOMPARE(m.selection(Pane::output), m.outputMatches().at(1));
        QVERIFY(m.outputReveal()->serial > serial);
    }

    void findNextBeforeTheSearchRunUsesTheTypedQuery_data()
    {
        QTest::addColumn<int>("padding");
        // The large row puts 70 000 'a's before "xy" in one string.
        QTest::addColumn<bool>("atOnce"); // a large text is not searched on the GUI thread
        QTest::newRow("small") << 0 << true;
        QTest::newRow("large") << 70000 << false;
    }
    void findNextBeforeTheSearchRunUsesTheTypedQuery()
    {
        QFETCH(int, padding);
        QFETCH(bool, atOnce);
        JSONToolViewModel m;
        // The match sits at the end of the only value, after the padding.
        setTextAndFormat(m, QStringLiteral("[\"%1xy\"]").arg(QString(padding, u'a')));
        QSignalSpy beeps(&m, &JSONToolViewModel::beep);
        m.setSearchQuery(QStringLiteral("xy"));
        // Find Next is asked before any search result exists.
        m.revealMatch(true);
        // For the small text the match is found at once. For the large one the selection stays
        // empty until the background search lands and then becomes the two-character match.
        QCOMPARE(m.selection(Pane::output).length, atOnce ? 2 : 0);
        QTRY_COMPARE(m.selection(Pane::output).length, 2);
        QCOMPARE(m.outputReveal()->range, m.selection(Pane::output));
        // Neither row beeps, since the typed query does find a match.
        QCOMPARE(beeps.count(), 0);
    }

    void findNextWithAStaleInputListBeeps()
    {
        JSONToolViewModel m;
        setTextAndFormat(m, QStringLiteral("[\"xy\"]"));
        m.setSearchQuery(QStringLiteral("xy"));
        waitForSearch(m);
        // A caret in the input makes it the active pane.
        m.selectionChanged({1, 0}, Pane::input);
        QTRY_COMPARE_WITH_TIMEOUT(m.selection(Pane::input), (TextRange{1, 0}), 10000);
        // The text changes after the search, so the input's match list no longer fits the text
        // when Find Next is asked.
        m.setText(QStringLiteral("[\"xy\", 1]"));
        QSignalSpy beeps(&m, &JSONToolViewModel::beep);
        // Find Next in the input then beeps once and leaves the caret and the reveal as they were.
        m.revealMatch(true);
        QCOMPARE(beeps.count(), 1);
        QCOMPARE(m.selection(Pane::input), (TextRange{1, 0}));
        QVERIFY(!m.inputReveal());
    }

    void emptyQueryClearsOnTheNextTurn()
    {
        JSONToolViewModel m;
        // No format is awaited, so the search works on the input text alone.
        m.setText(QStringLiteral("[\"xy\"]"));
        m.setSearchQuery(QStringLiteral("xy"));
        waitForSearch(m);
        QSignalSpy spy(&m, &JSONToolViewModel::searchResultChanged);
        // The empty query clears the results on a later turn, well within 100 ms.
        m.setSearchQuery(QString());
        QVERIFY(spy.wait(100));
        // With no query there is no match status at all.
        QVERIFY(!m.matchStatus(Pane::input));
        // Cleared already: nothing more is searched.
        m.setSearchQuery(QString());
        m.scheduleSearch();
        QVERIFY(settleBackgroundWork());
        QCOMPARE(spy.count(), 1);
    }

    void selectionReportsAreDeferred()
    {
        JSONToolViewModel m;
        // The report is applied on a later turn, so right after it the stored selection is still
        // empty.
        m.selectionChanged({3, 2}, Pane::input);
        QCOMPARE(m.selection(Pane::input), (TextRange{0, 0}));
        QTRY_COMPARE_WITH_TIMEOUT(m.selection(Pane::input), (TextRange{3, 2}), 10000);
        // The input is the active pane now: Find Next moves in it (the output is still empty).
        m.setSearchQuery(QStringLiteral("JSON"));
        m.revealMatch(true);
        QVERIFY(m.inputReveal());
        QVERIFY(!m.outputReveal());
    }

    void copy_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<bool>("copied");
        QTest::newRow("text") << QStringLiteral("[1]") << true;
        // An empty input copies nothing and leaves the clipboard as it was.
        QTest::newRow("empty") << QString() << false;
    }
    void copy()
    {
        QFETCH(QString, input);
        QFETCH(bool, copied);
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        JSONToolViewModel m;
        m.setText(input);
        // Copying the input works before any format has run.
        QCOMPARE(m.copyInput(), copied);
        QCOMPARE(QGuiApplication::clipboard()->text(), copied ? input : QStringLiteral("before"));
        // The empty text also gets a format run, which this wait needs.
        waitForFormat(m);
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        QCOMPARE(m.copyOutput(), copied);
        // [1] formats as three lines with a two-space indent.
        QCOMPARE(QGuiApplication::clipboard()->text(), copied ? QStringLiteral("[\n  1\n]") : QStringLiteral("before"));
    }

    void editorsHoldTheTexts_data()
    {
        QTest::addColumn<int>("items");
        QTest::newRow("small document") << 3;
        QTest::newRow("large document, outputs made off the GUI thread") << 3000;
    }
    // With editors attached the model reads the texts back from them: copies, searches and
    // switches of the output mode see what the editors show, and a detached model keeps both.
    void editorsHoldTheTexts()
    {
        QFETCH(int, items);
        QString doc = QStringLiteral("[");
        for (int i = 0; i < items; ++i)
            doc += QStringLiteral("%1{\"id\":%2,\"name\":\"item %2\"}").arg(i ? "," : "").arg(i);
        doc += u']';
        // The expected outputs are made directly with the same indent and sort mode that the
        // model's outputs are compared against.
        const JSONFormatter::Outputs expected =
            JSONFormatter::outputs(doc, JSONFormatter::Indent::spaces(2), SortMode::none, nullptr, true, nullptr);
        JSONToolViewModel m;
        // Stand-ins for the editors: each shows what the model hands it.
        CodeTextBuffer input(m.text()), output(m.shownOutput());
        // Each change of the model's text or shown output is copied into a local buffer. A
        // prepared buffer is taken when there is one, else one is built from shownOutput.
        connect(&m, &JSONToolViewModel::textChanged, this, [&] { input = CodeTextBuffer(m.text()); });
        connect(&m, &JSONToolViewModel::shownOutputChanged, this, [&] {
            output = m.takeShownOutputBuffer().take().value_or(CodeTextBuffer(m.shownOutput()));
        });
        // The sources capture the local buffers by reference, so they are detached before the test
        // drops those buffers.
        m.setInputSource([&] { return input.snapshot(); });
        m.setOutputSource([&] { return output.snapshot(); });

        m.setText(doc);
        waitForFormat(m);
        QCOMPARE(m.text(), doc);
        // The editor's buffer got the formatted text through shownOutputChanged.
        QCOMPARE(output.text(), expected.formatted);
        QCOMPARE(m.shownOutput(), expected.formatted);
        QVERIFY(!m.isShownOutputEmpty());
        QVERIFY(m.copyOutput());
        QCOMPARE(QGuiApplication::clipboard()->text(), expected.formatted);

        m.setSearchQuery(QStringLiteral("item 2"));
        waitForSearch(m);
        QVERIFY(!m.inputMatches().isEmpty());
        // Each pane finds the same values. With 3 items only "item 2" matches, once in each; with
        // 3000, "item 20" and the rest match too.
        QCOMPARE(m.outputMatches().size(), m.inputMatches().size());

        // Each output is made again once the editor shows the other one.
        for (int round = 0; round < 2; ++round) {
            m.setOutputMode(OutputMode::minified);
            QTRY_COMPARE_WITH_TIMEOUT(output.text(), expected.minified, 10000);
            QCOMPARE(m.shownOutput(), expected.minified);
            m.setOutputMode(OutputMode::formatted);
            QTRY_COMPARE_WITH_TIMEOUT(output.text(), expected.formatted, 10000);
            QCOMPARE(m.shownOutput(), expected.formatted);
        }

        m.setInputSource(nullptr);
        m.setOutputSource(nullptr);
        // The buffers are emptied, so the texts checked next can only come from the model itself.
        input = CodeTextBuffer();
        output = CodeTextBuffer();
        QCOMPARE(m.text(), doc);
        QCOMPARE(m.shownOutput(), expected.formatted);
    }

    void sortModeCycles_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        // The cycle runs none, ascending, descending, then back to none.
        QTest::newRow("none") << int(SortMode::none) << int(SortMode::ascending);
        QTest::newRow("ascending") << int(SortMode::ascending) << int(SortMode::descending);
        QTest::newRow("descending") << int(SortMode::descending) << int(SortMode::none);
    }
    void sortModeCycles()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        JSONToolViewModel m;
        m.setSortMode(SortMode(from));
        m.cycleSortMode();
        QCOMPARE(int(m.sortMode()), from); // applied on a later turn
        // One pass of the event loop is enough for the cycle to apply.
        QCoreApplication::processEvents();
        QCOMPARE(int(m.sortMode()), to);
    }

    void open_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        // Each row pairs the file's bytes with the text the model should show.
        QTest::newRow("utf-8") << QByteArray("{\"k\": \"\xC3\xA9\"}") << QStringLiteral("{\"k\": \"é\"}");
        // An invalid byte becomes U+FFFD, the replacement character.
        QTest::newRow("invalid utf-8") << QByteArray("[\"abc\xFF\"]") << QStringLiteral("[\"abc\uFFFD\"]");
        // CR LF line breaks become LF.
        QTest::newRow("crlf") << QByteArray("[1,\r\n2]") << QStringLiteral("[1,\n2]");
    }
    void open()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QTemporaryDir dir;
        const QUrl url = writeFile(dir, QStringLiteral("doc.json"), bytes);

        JSONToolViewModel m;
        // Mode and query are set before the open to check that opening keeps them.
        m.setOutputMode(OutputMode::minified);
        m.setSearchQuery(QStringLiteral("k"));
        QSignalSpy changed(&m, &JSONToolViewModel::textChanged);
        m.open(url);
        // The file is read in the background, and textChanged marks its arrival.
        QVERIFY(changed.wait(3000));
        QCOMPARE(m.text(), text);
        QCOMPARE(m.fileUrl(), url);
        QCOMPARE(m.outputMode(), OutputMode::minified);
        QCOMPARE(m.searchQuery(), QStringLiteral("k"));
        waitForFormat(m);
        // A format runs after the open with no refreshIfStale call.
        QCOMPARE(m.inputBadge()->text(), QStringLiteral("VALID"));
    }

    // A large file arrives with its lines already split, and is formatted at once: the quiet
    // time is for typing. Line breaks are made LF off the GUI thread too.
    void openLargeFile_data()
    {
        QTest::addColumn<QString>("lineEnd");
        QTest::addColumn<QString>("name");
        QTest::newRow("CR LF, ASCII") << QStringLiteral("\r\n") << QStringLiteral("item");
        QTest::newRow("LF, text beyond ASCII") << QStringLiteral("\n") << QStringLiteral("été 😀 東京");
    }
    void openLargeFile()
    {
        QFETCH(QString, lineEnd);
        QFETCH(QString, name);
        QString doc = QStringLiteral("[") + lineEnd;
        // 4000 objects, one per line, with ids 0 to 3999.
        for (int i = 0; i < 4000; ++i)
            doc += QStringLiteral("%1{\"id\": %2, \"name\": \"%3 %2\"}").arg(i ? "," : "").arg(i).arg(name) + lineEnd;
        doc += u']';
        QTemporaryDir dir;
        const QUrl url = writeFile(dir, QStringLiteral("large.json"), doc.toUtf8());

        JSONToolViewModel m;
        QSignalSpy changed(&m, &JSONToolViewModel::textChanged);
        std::optional<CodeTextBuffer> input;
        // The input buffer is taken in the textChanged handler, the first moment it exists.
        connect(&m, &JSONToolViewModel::textChanged, this, [&] { input = m.takeInputBuffer().take(); });
        m.open(url);
        QVERIFY(changed.wait(3000));
        const QString lf = QString(doc).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        QCOMPARE(m.text(), lf);
        QVERIFY(input);
        QCOMPARE(input->text(), lf);
        // The input buffer, too, is handed over only once.
        QVERIFY(!m.takeInputBuffer());
        waitForFormat(m);
        QCOMPARE(m.inputBadge()->text(), QStringLiteral("VALID"));
        // The large file's output also comes with a prepared buffer.
        const std::optional<CodeTextBuffer> output = m.takeShownOutputBuffer().take();
        QVERIFY(output);
        QCOMPARE(output->text(), m.shownOutput());
        QVERIFY(m.shownOutput().contains(QStringLiteral("\"%1 3999\"").arg(name)));
        QCOMPARE(m.shownOutput(), formatted(lf));

        // An edit replaces the file's text as the formatter's input.
        const QString edited = QStringLiteral("{\"a\":") + lf + u'}';
        // Both edits pass a snapshot of the final text, the whole of edited.
        const auto snapshot = [edited] { return CodeTextBuffer(edited).snapshot(); };
        // The first edit inserts {"a": at offset 0; the second puts the closing brace at
        // edited.size() - 1, which is where it ends up as the last character.
        m.editText(TextEdit{0, 0, QStringLiteral("{\"a\":")}, snapshot);
        m.editText(TextEdit{edited.size() - 1, 0, QStringLiteral("}")}, snapshot);
        waitForFormat(m);
        QCOMPARE(m.text(), edited);
        QCOMPARE(m.inputBadge()->text(), QStringLiteral("VALID"));
        QVERIFY(m.shownOutput().startsWith(QStringLiteral("{\n  \"a\" : [")));
    }

    void openOfAMissingFileKeepsTheDocument()
    {
        JSONToolViewModel m;
        QSignalSpy error(&m, &JSONToolViewModel::openErrorChanged);
        // A path that does not exist, so the read fails.
        m.open(QUrl::fromLocalFile(QStringLiteral("/nonexistent/quorrix/none.json")));
        QVERIFY(error.wait(3000));
        // The sample stays as the text, and no file URL is taken.
        QCOMPARE(m.text(), JSONToolViewModel::sampleDocument());
        QVERIFY(m.fileUrl().isEmpty());
        QVERIFY(m.openError().contains(QStringLiteral("none.json")));
        // Typing clears this open error, unlike the refusals in the two tests below.
        m.setText(QStringLiteral("[]"));
        QVERIFY(m.openError().isEmpty());
    }

    void typingWhileLoadingWins()
    {
        QTemporaryDir dir;
        // 200 000 repeats of "1," make a file of 400 003 bytes, large enough that the text set in
        // the same turn comes before the read returns.
        const QUrl url = writeFile(dir, QStringLiteral("big.json"), "[" + QByteArray("1,").repeated(200000) + "1]");
        JSONToolViewModel m;
        QSignalSpy error(&m, &JSONToolViewModel::openErrorChanged);
        m.open(url);
        // Typed in the same turn as the open: the typing stands, and the user hears why.
        m.setText(QStringLiteral("[\"typed\"]"));
        // The sentence is set at once, in the same turn as the typing.
        QCOMPARE(m.openError(), QStringLiteral("\u201Cbig.json\u201D was not opened: the document was edited while the "
                                               "file was being read."));
        // It stands while the typing goes on.
        const QString sentence = m.openError();
        m.setText(QStringLiteral("[\"typed\", 2]"));
        QCOMPARE(m.openError(), sentence);
        waitForFormat(m);
        // The dropped read has come back by now, and changed nothing.
        QVERIFY(settleBackgroundWork());
        // The typed text stands, and the file's URL was never taken.
        QCOMPARE(m.text(), QStringLiteral("[\"typed\", 2]"));
        QVERIFY(m.fileUrl().isEmpty());
        QCOMPARE(m.openError(), sentence);
        // The next open takes it away.
        m.open(writeFile(dir, QStringLiteral("small.json"), "[]"));
        QVERIFY(m.openError().isEmpty());
        QTRY_COMPARE(m.text(), QStringLiteral("[]"));
        QVERIFY(m.openError().isEmpty());
    }

    // The sentence about a file too big for the memory stands while the user types, until the
    // next open.
    void aRefusalStandsUntilTheNextOpen()
    {
        QTemporaryDir dir;
        JSONToolViewModel m;
        QSignalSpy error(&m, &JSONToolViewModel::openErrorChanged);
        // 4 << 40 bytes make a sparse file of 4 TiB, which at 2^20 bytes per MB is the 4194304.0
        // MB in the sentence.
        m.open(writeSparseFile(dir, QStringLiteral("huge.json"), qint64(4) << 40));
        QVERIFY(error.wait(10000));
        const QString sentence = m.openError();
        QVERIFY2(sentence.startsWith(QStringLiteral("\u201Chuge.json\u201D was not opened: at 4194304.0 MB")), qPrintable(sentence));
        // Neither setText nor editText clears the sentence.
        m.setText(QStringLiteral("[1]"));
        const auto snapshot = [] { return CodeTextBuffer(QStringLiteral("[12]")).snapshot(); };
        m.editText(TextEdit{2, 0, QStringLiteral("2")}, snapshot);
        QCOMPARE(m.openError(), sentence);
        m.open(writeFile(dir, QStringLiteral("small.json"), "[]"));
        // The new open clears the sentence before the small file has arrived.
        QVERIFY(m.openError().isEmpty());
        QTRY_COMPARE(m.text(), QStringLiteral("[]"));
    }
};

// Registers this class as the program's test; the .moc include below is needed because the
// Q_OBJECT class is declared in this .cpp file.
QUORRIX_TEST_MAIN(JSONToolViewModelTest)
#include "JSONToolViewModelTest.moc"
