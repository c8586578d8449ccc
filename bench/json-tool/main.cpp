// The JSON tool end to end, offscreen, each run a fresh copy of this program on one CPU or on all
// of them: paste a document (generated minified records of 1 and 10 MB, citm_catalog.json from
// the corpus) into the input pane, wait for the formatted output, and type in both panes while a
// 1 ms timer measures the GUI thread's longest stall, beside a QPlainTextEdit given the same
// formatted text; then open a minified file of 10 MB beside jq . on it, and 100 MB files (the
// corpus's documents in one array, generated records): the time until the formatted output is
// painted, the longest GUI-thread stall, what the process holds once idle and its peak, and what
// it holds after five changes of the options.
//
// Usage: bench-json-tool            the runs above, with their targets
//        bench-json-tool --only "open and change"  the 100 MB opens alone
//        bench-json-tool memory     one 100 MB open in this process: memory and the first keystroke
//        bench-json-tool open       50 MB opens, then Minify and Format, in this process
//        bench-json-tool typing     two 10 MB pastes with typing, in this process
//        bench-json-tool profile    where a 10 MB paste's time goes, step by step
#include "kit/TextHelpers.h"
#include "kit/ui/CodeTextView.h"
#include "formats/JSONFormatter.h"
#include "formats/JSONTextMetrics.h"
#include "tools/json/JSONToolViewModel.h"
#include "kit/ui/CodeEditor.h"
#include "kit/ui/JSONColouring.h"
#include "kit/ui/JSONSyntaxHighlighter.h"
#include "tools/json/ui/JSONToolView.h"
#include "kit/ui/ToolbarSegmentedPicker.h"
#include "support/Corpus.h"
#include "support/Machine.h"
#include "support/Measure.h"
#include "support/SelfRun.h"
#include "support/Series.h"
#include "support/StallProbe.h"
#include "support/Suite.h"
#include "support/Targets.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest/QTest>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

QString minifiedDocument(qsizetype units)
{
    QString s = QStringLiteral("[");
    int i = 0;
    while (s.size() < units) {
        if (i)
            s += u',';
        s += QStringLiteral("{\"id\":%1,\"name\":\"item %1\",\"tags\":[\"a\",\"b\"],\"price\":%1.25,\"ok\":true}").arg(i);
        ++i;
    }
    s += u']';
    return s;
}

// A part of the tool's view, found by its object name as the tests find it.
template <class T>
T* part(const QWidget& view, const char* name)
{
    return view.findChild<T*>(QString::fromLatin1(name));
}

struct Figures {
    double pasteStall = 0, showAfterQuiet = 0, typingStall = 0, outputKeysStall = 0;
};

Figures runOurs(const QString& doc, int keys = 20)
{
    const qsizetype units = doc.size();
    // The formatter writes UTF-8; the editor counts UTF-16 units.
    const qsizetype formattedSize =
        QString::fromUtf8(JSONFormatter::format(doc, JSONFormatter::Indent::spaces(2), JSONFormatter::SortMode::none).text).size();
    JSONToolViewModel model;
    JSONToolView view(&model);
    view.resize(1200, 800);
    view.show();
    settle(400);
    StallProbe probe;
    Figures f;
    CodeEditor* outputEditor = part<CodeEditor>(view, "outputEditor");

    CodeTextView* input = part<CodeEditor>(view, "inputEditor")->textView();
    input->setFocus();
    input->selectAll();
    probe.start();
    QElapsedTimer clock;
    clock.start();
    input->insertPlainText(doc); // as a paste
    const qint64 pasted = clock.elapsed();
    waitUntil([&] { return outputEditor->textView()->length() == formattedSize; });
    settle(50);
    f.showAfterQuiet = clock.elapsed() - pasted - JSONToolViewModel::formatQuietMs;
    f.pasteStall = probe.stopMs();

    // Typing in the middle of the input, faster than the quiet time, then with pauses long
    // enough for the format to land between keystrokes.
    input->setSelection(units / 2, units / 2);
    probe.start();
    for (int i = 0; i < keys; ++i) {
        QTest::keyClick(input, Qt::Key_Space);
        settle(i < keys / 2 ? 60 : 400);
    }
    f.typingStall = probe.stopMs();

    CodeTextView* output = outputEditor->textView();
    output->setFocus();
    probe.start();
    for (int i = 0; i < 20; ++i) {
        QTest::keyClick(output, Qt::Key_PageDown);
        QTest::keyClick(output, Qt::Key_Right, Qt::ShiftModifier);
        settle(30);
    }
    f.outputKeysStall = probe.stopMs();
    return f;
}

Figures runBaseline(const QString& doc)
{
    const QString formatted = JSONFormatter::format(doc, JSONFormatter::Indent::spaces(2), JSONFormatter::SortMode::none).text;
    QPlainTextEdit edit;
    edit.resize(600, 800);
    edit.show();
    settle(100);
    StallProbe probe;
    Figures f;
    probe.start();
    QElapsedTimer clock;
    clock.start();
    edit.setPlainText(formatted);
    settle(50);
    f.showAfterQuiet = clock.elapsed();
    f.pasteStall = probe.stopMs();
    probe.start();
    for (int i = 0; i < 10; ++i) {
        QTest::keyClick(&edit, Qt::Key_PageDown);
        settle(30);
    }
    f.outputKeysStall = probe.stopMs();
    return f;
}

// A pretty-printed document of about `units` units: the same records, one member a line.
QString prettyDocument(qsizetype units)
{
    return JSONFormatter::format(minifiedDocument(units * 100 / 176), JSONFormatter::Indent::spaces(2),
                                 JSONFormatter::SortMode::none)
        .text;
}

struct OpenFigures {
    double bytes = 0, inputShown = 0, outputShown = 0, openStall = 0;
    double minifyShown = 0, minifyStall = 0, formatShown = 0, formatStall = 0;
};

// Opens a file of the document through the view model, as File > Open does, then switches the
// output to Minify and back to Format with the picker, each time until the editors show it.
OpenFigures runOpen(const QString& doc)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("document.json"));
    {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(doc.toUtf8());
    }
    const JSONFormatter::Outputs expected =
        JSONFormatter::outputs(doc, JSONFormatter::Indent::spaces(2), JSONFormatter::SortMode::none, nullptr, true, nullptr);
    OpenFigures f;
    f.bytes = double(QFileInfo(path).size());
    JSONToolViewModel model;
    JSONToolView view(&model);
    view.resize(1200, 800);
    view.show();
    settle(400);
    CodeEditor* inputEditor = part<CodeEditor>(view, "inputEditor");
    CodeEditor* outputEditor = part<CodeEditor>(view, "outputEditor");
    StallProbe probe;
    probe.start();
    QElapsedTimer clock;
    clock.start();
    model.open(QUrl::fromLocalFile(path));
    waitUntil([&] { return inputEditor->textView()->length() == doc.size(); });
    inputEditor->textView()->viewport()->repaint();
    f.inputShown = clock.elapsed();
    const qsizetype formattedUnits = QString::fromUtf8(expected.formatted).size();
    waitUntil([&] { return outputEditor->textView()->length() == formattedUnits; });
    outputEditor->textView()->viewport()->repaint();
    f.outputShown = clock.elapsed();
    settle(300);
    f.openStall = probe.stopMs();

    auto switchTo = [&](int segment, const QString& shown, double& time, double& stall) {
        settle(300);
        probe.start();
        clock.restart();
        part<ToolbarSegmentedPicker>(view, "outputModePicker")->segments().at(segment)->click();
        waitUntil([&] { return outputEditor->textView()->length() == shown.size(); });
        outputEditor->textView()->viewport()->repaint();
        time = clock.elapsed();
        settle(300);
        stall = probe.stopMs();
    };
    switchTo(1, expected.minified, f.minifyShown, f.minifyStall);
    switchTo(0, expected.formatted, f.formatShown, f.formatStall);
    return f;
}

void printOpen(const char* what, const OpenFigures& f)
{
    std::printf("%-26s %8.1f MB %10.0f %10.0f %10.1f %12.0f %10.1f %12.0f %10.1f\n", what, f.bytes / 1e6, f.inputShown,
                f.outputShown, f.openStall, f.minifyShown, f.minifyStall, f.formatShown, f.formatStall);
    std::fflush(stdout);
}

struct FirstKey {
    double ms = 0, holdsMB = 0;
};

// Opens a minified file of `units` bytes and waits for the formatted output; answers what the
// process holds above its size before the open once the tool is idle, and its peak, in MB. With
// `key`, then types one character in the middle of the input: how long the keystroke took, and
// what the process holds after it.
void writeMinified(qsizetype units, const QString& path)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(minifiedDocument(units).toUtf8());
}

std::pair<double, double> openMemory(qsizetype units, const QString& path, FirstKey* key = nullptr, double* formattedMs = nullptr)
{
    JSONToolViewModel model;
    JSONToolView view(&model);
    view.resize(1200, 800);
    view.show();
    settle(400);
    // The runs that finish once the file's text is in: a run for the text before is dropped then.
    int finished = 0, finishedAtText = -1;
    QObject::connect(&model, &JSONToolViewModel::formatFinished, [&] { ++finished; });
    QObject::connect(&model, &JSONToolViewModel::textChanged, [&] { finishedAtText = finished; });
    const double startMB = bench::resetPeakMemory();
    QElapsedTimer clock;
    clock.start();
    model.open(QUrl::fromLocalFile(path));
    // The model's own state only: asking an editor for its text would copy it.
    waitUntil([&] {
        return finishedAtText >= 0 && finished > finishedAtText && model.inputMetrics().bytes >= units
            && !model.isShownOutputEmpty();
    });
    if (formattedMs)
        *formattedMs = double(clock.nsecsElapsed()) / 1e6;
    // The editors take their buffers and the spare copies are made on later turns.
    settle(2000);
    const std::pair<double, double> figures{bench::residentMB() - startMB, bench::peakResidentMB() - startMB};
    if (key) {
        CodeTextView* input = part<CodeEditor>(view, "inputEditor")->textView();
        input->setFocus();
        input->setSelection(units / 2, units / 2);
        settle(100);
        QElapsedTimer clock;
        clock.start();
        QTest::keyClick(input, Qt::Key_Space);
        key->ms = double(clock.nsecsElapsed()) / 1e6;
        settle(100);
        key->holdsMB = bench::residentMB() - startMB;
    }
    return figures;
}

// What a user sees of a file opened through the tool (File > Open, the model's open()): the time
// until the formatted output is shown and painted, the longest GUI-thread stall from the open
// until the tool is idle, what the process holds above its size before the open once idle and at
// its peak; then five changes of the options as the toolbar makes them (sort ascending, indent 4,
// Minify, Format, indent 2), each waited for until shown, and what the process holds once idle
// after them: the output then has the length it had before them. Figures reported for the parent.
void openAndChange(const QString& path)
{
    JSONToolViewModel model;
    JSONToolView view(&model);
    view.resize(1200, 800);
    view.show();
    settle(400);
    int finished = 0, shown = 0, finishedAtText = -1;
    QObject::connect(&model, &JSONToolViewModel::formatFinished, [&] { ++finished; });
    QObject::connect(&model, &JSONToolViewModel::shownOutputChanged, [&] { ++shown; });
    // A run for the text before the file's is dropped once the file's text is in.
    QObject::connect(&model, &JSONToolViewModel::textChanged, [&] { finishedAtText = finished; });
    CodeTextView* output = part<CodeEditor>(view, "outputEditor")->textView();
    CodeTextView* input = part<CodeEditor>(view, "inputEditor")->textView();
    const qint64 fileBytes = QFileInfo(path).size();

    const double startMB = bench::resetPeakMemory();
    StallProbe probe;
    probe.start();
    QElapsedTimer clock;
    clock.start();
    model.open(QUrl::fromLocalFile(path));
    // The model's own state and the editors' lengths only: asking an editor for its text would
    // copy it.
    waitUntil([&] {
        return finishedAtText >= 0 && finished > finishedAtText && model.inputMetrics().bytes >= fileBytes
            && output->length() > 0;
    });
    input->viewport()->repaint();
    output->viewport()->repaint();
    const double shownMs = double(clock.nsecsElapsed()) / 1e6;
    // The editors take their buffers and the spare copies are made on later turns; the allocator
    // gives freed memory back after its quiet time.
    settle(2500);
    const double openStall = probe.stopMs();
    bench::report(QStringLiteral("formatted shown ms"), shownMs);
    bench::report(QStringLiteral("open stall ms"), openStall);
    const double idleMB = bench::residentMB() - startMB;
    bench::report(QStringLiteral("holds MB"), idleMB);
    bench::report(QStringLiteral("peak MB"), bench::peakResidentMB() - startMB);

    auto picker = [](ToolbarSegmentedPicker* p, int segment) { return [p, segment] { p->segments().at(segment)->click(); }; };
    struct Change {
        const char* name;
        std::function<void()> act;
        bool byFormat; // shown by a format run, else by the output made for the mode
    };
    const Change changes[] = {
        {"sort ascending", [&] { model.cycleSortMode(); }, true},
        {"indent 4", picker(part<ToolbarSegmentedPicker>(view, "indentPicker"), 1), true},
        {"minify", picker(part<ToolbarSegmentedPicker>(view, "outputModePicker"), 1), false},
        {"format", picker(part<ToolbarSegmentedPicker>(view, "outputModePicker"), 0), false},
        {"indent 2", picker(part<ToolbarSegmentedPicker>(view, "indentPicker"), 0), true},
    };
    bench::resetPeakMemory();
    double changeStall = 0, changeMs = 0;
    for (const Change& c : changes) {
        const int finishedBefore = finished, shownBefore = shown;
        probe.start();
        clock.restart();
        c.act();
        // Each change ends with one run or one output made for the mode, and starts nothing else.
        waitUntil([&] { return c.byFormat ? finished > finishedBefore : shown > shownBefore; });
        output->viewport()->repaint();
        changeMs = std::max(changeMs, double(clock.nsecsElapsed()) / 1e6 - (c.byFormat ? JSONToolViewModel::formatQuietMs : 0));
        settle(300);
        changeStall = std::max(changeStall, probe.stopMs());
    }
    settle(2500);
    bench::report(QStringLiteral("change shown ms"), changeMs);
    bench::report(QStringLiteral("change stall ms"), changeStall);
    bench::report(QStringLiteral("changes peak MB"), bench::peakResidentMB() - startMB);
    bench::report(QStringLiteral("after changes MB"), bench::residentMB() - startMB);
}

// One JSON array of the corpus's three documents, in turn, up to `targetBytes`.
bench::Input corpusArray(qint64 targetBytes)
{
    const QStringList names{QStringLiteral("citm_catalog.json"), QStringLiteral("canada.json"), QStringLiteral("twitter.json")};
    QList<QByteArray> files;
    for (const QString& n : names) {
        const bench::Input in = bench::corpusFile(QStringLiteral("json/") + n);
        if (in.isEmpty())
            return {};
        files << in.bytes.trimmed();
    }
    QByteArray doc("[");
    int copies = 0;
    while (doc.size() < targetBytes) {
        for (const QByteArray& f : files) {
            if (doc.size() > 1)
                doc += ",\n";
            doc += f;
        }
        ++copies;
    }
    doc += "]\n";
    return {QStringLiteral("%1 in one array, x%2 (%3)").arg(names.join(QStringLiteral(", "))).arg(copies).arg(bench::megabytes(doc.size())),
            doc};
}

} // namespace

static void profile()
{
    const QString doc = minifiedDocument(10'000'000);
    {
        CodeTextView bare;
        bare.resize(600, 800);
        bare.show();
        bare.setText(JSONToolViewModel::sampleDocument());
        settle(50);
        bare.selectAll();
        QElapsedTimer t;
        t.start();
        bare.insertPlainText(doc);
        // A paste this large comes in off the GUI thread.
        waitUntil([&] { return bare.length() == doc.size(); });
        std::printf("profile: bare paste %lld ms\n", t.restart());
        (void)bare.text();
        std::printf("profile: bare text() after paste %lld ms\n", t.restart());
        CodeEditor::Options i;
        i.largeDocument = true;
        i.colouring = std::make_shared<JSONColouring>(i.largeDocument, !i.findBar);
        CodeEditor in(i);
        in.resize(600, 800);
        in.show();
        in.setText(JSONToolViewModel::sampleDocument());
        settle(50);
        in.textView()->selectAll();
        t.restart();
        in.textView()->insertPlainText(doc);
        waitUntil([&] { return in.textView()->length() == doc.size(); });
        std::printf("profile: editor paste %lld ms\n", t.restart());
        JSONToolViewModel model;
        model.setText(in.textView()->text());
        std::printf("profile: model setText %lld ms\n", t.restart());
    }
    {
        JSONToolViewModel model;
        JSONToolView view(&model);
        view.resize(1200, 800);
        view.show();
        settle(300);
        QElapsedTimer t;
        qint64 applied = 0;
        QObject::connect(&model, &JSONToolViewModel::validationChanged, [&] { t.restart(); });
        QObject::connect(&model, &JSONToolViewModel::formatFinished, [&] { applied = t.elapsed(); });
        CodeTextView* input = part<CodeEditor>(view, "inputEditor")->textView();
        CodeEditor* outputEditor = part<CodeEditor>(view, "outputEditor");
        input->setFocus();
        input->selectAll();
        t.start();
        input->insertPlainText(doc);
        std::printf("profile: tool paste %lld ms\n", t.elapsed());
        waitUntil([&] { return outputEditor->textView()->length() >= doc.size(); });
        std::printf("profile: tool apply format result %lld ms\n", applied);
        t.restart();
        outputEditor->textView()->viewport()->repaint();
        std::printf("profile: tool output paint %lld ms\n", t.elapsed());
        input->setSelection(doc.size() / 2, doc.size() / 2);
        for (int k = 0; k < 12; ++k) {
            QElapsedTimer kt;
            kt.start();
            QTest::keyClick(input, Qt::Key_Space);
            const qint64 key = kt.elapsed();
            applied = -1;
            settle(k < 6 ? 60 : 400);
            std::printf("profile: tool keystroke %lld ms, format applied %lld ms\n", key, applied);
        }
    }
    const QString formatted = JSONFormatter::format(doc, JSONFormatter::Indent::spaces(2), JSONFormatter::SortMode::none).text;
    QElapsedTimer t;
    t.start();
    const JSONFormatter::Outputs outs = JSONFormatter::outputs(doc, JSONFormatter::Indent::spaces(2), JSONFormatter::SortMode::none, nullptr, true, nullptr);
    std::printf("profile: worker outputs %lld ms\n", t.restart());
    const JSONTextMetrics fm(outs.formatted);
    std::printf("profile: worker formatted metrics %lld ms\n", t.restart());
    const JSONTextMetrics mm(outs.minified);
    std::printf("profile: worker minified metrics %lld ms\n", t.restart());
    const CodeTextBuffer fb(outs.formatted);
    std::printf("profile: worker formatted buffer %lld ms (%lld lines)\n", t.restart(), (long long)fb.lineCount());
    const CodeTextBuffer mb(outs.minified);
    std::printf("profile: worker minified buffer %lld ms\n", t.restart());
    CodeEditor::Options o;
    o.largeDocument = true;
    o.colouring = std::make_shared<JSONColouring>(o.largeDocument, !o.findBar);
    o.isEditable = false;
    CodeEditor out(o);
    out.resize(600, 800);
    out.show();
    settle(50);
    t.start();
    out.setText(formatted);
    std::printf("profile: output setText 20M-ish %lld ms\n", t.restart());
    QString f2 = formatted;
    f2[formatted.size() / 2] = u'9';
    out.setText(f2);
    std::printf("profile: output setText one change %lld ms\n", t.restart());
    CodeEditor::Options i;
    i.largeDocument = true;
    CodeEditor in(i);
    in.resize(600, 800);
    in.show();
    in.setText(doc);
    std::printf("profile: input setText %lld ms\n", t.restart());
    QString copy = in.textView()->text();
    std::printf("profile: view text() %lld ms\n", t.restart());
    JSONToolViewModel model;
    model.setText(copy);
    std::printf("profile: model setText %lld ms\n", t.restart());
    in.textView()->setFocus();
    settle(50);
    for (int k = 0; k < 3; ++k) {
        t.restart();
        QTest::keyClick(in.textView(), Qt::Key_Space);
        std::printf("profile: input keystroke %lld ms\n", t.restart());
        settle(50);
    }
    out.textView()->setFocus();
    settle(50);
    for (int k = 0; k < 3; ++k) {
        f2[formatted.size() / 3 + k] = u'8';
        t.restart();
        out.setText(f2);
        std::printf("profile: output one change %lld ms\n", t.restart());
        settle(50);
    }
    CodeTextView bare;
    bare.resize(600, 800);
    bare.show();
    bare.setText(doc);
    settle(20);
    bare.setFocus();
    bare.setSelection(0, 0);
    t.restart();
    QTest::keyClick(&bare, Qt::Key_Space);
    std::printf("profile: bare CodeTextView keystroke in 10M line %lld ms\n", t.restart());
    QString bt = bare.text();
    std::printf("profile: bare text() after edit %lld ms\n", t.restart());
    QTest::keyClick(&bare, Qt::Key_Space);
    std::printf("profile: bare keystroke with text held %lld ms\n", t.restart());
    bool c = bt.contains(u'\r');
    std::printf("profile: contains %lld ms %d\n", t.restart(), int(c));
    JSONToolViewModel m2;
    m2.setText(bt);
    std::printf("profile: model setText %lld ms\n", t.restart());
    CodeTextView bare2;
    bare2.resize(600, 800);
    bare2.show();
    bare2.setText(formatted);
    settle(20);
    t.restart();
    bare2.replaceRange({formatted.size() / 2, 1}, QStringLiteral("9"));
    std::printf("profile: bare replaceRange in formatted %lld ms\n", t.restart());
    auto r = TextHelpers::changedRanges(formatted, f2);
    std::printf("profile: changedRanges %lld ms (%lld)\n", t.restart(), (long long)r.first.location);
    // The colouring's part in one change of the output: what to colour again, and colouring it.
    JSONSyntaxHighlighter syntax(true);
    CodeTextBuffer covered(formatted);
    syntax.applyEdit(covered, {0, formatted.size()}, formatted.size());
    covered.replace(formatted.size() / 2, 1, f2.mid(formatted.size() / 2, 1));
    t.restart();
    syntax.applyEdit(covered, {formatted.size() / 2, 1}, 0);
    std::printf("profile: colouring one change %lld ms\n", t.restart());
}

namespace {

QString readText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The modes that run in this process: a child of the default run, or one of the quick looks.
int inProcessMain(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString mode = args.value(1);
    if (mode == QLatin1String("--child-paste")) {
        // Ten keystrokes a run: the runs give the rest.
        const Figures f = runOurs(readText(args.value(2)), 10);
        bench::report(QStringLiteral("show ms"), f.showAfterQuiet);
        bench::report(QStringLiteral("paste stall ms"), f.pasteStall);
        bench::report(QStringLiteral("typing stall ms"), f.typingStall);
        bench::report(QStringLiteral("output keys stall ms"), f.outputKeysStall);
        return 0;
    }
    if (mode == QLatin1String("--child-plain")) {
        const Figures f = runBaseline(readText(args.value(2)));
        bench::report(QStringLiteral("show ms"), f.showAfterQuiet);
        bench::report(QStringLiteral("paste stall ms"), f.pasteStall);
        bench::report(QStringLiteral("output keys stall ms"), f.outputKeysStall);
        return 0;
    }
    if (mode == QLatin1String("--child-open")) {
        const QString path = args.value(2);
        double formattedMs = -1;
        const auto [holdsMB, peakMB] = openMemory(QFileInfo(path).size(), path, nullptr, &formattedMs);
        bench::report(QStringLiteral("formatted ms"), formattedMs);
        bench::report(QStringLiteral("holds MB"), holdsMB);
        bench::report(QStringLiteral("peak MB"), peakMB);
        return 0;
    }
    if (mode == QLatin1String("--child-open-changes")) {
        openAndChange(args.value(2));
        return 0;
    }
    if (argc > 1 && QByteArray(argv[1]) == "profile") {
        profile();
        return 0;
    }
    if (argc > 1 && QByteArray(argv[1]) == "typing") {
        for (int k = 0; k < 2; ++k) {
            const Figures f = runOurs(minifiedDocument(10'000'000));
            std::printf("10M: show %.0f paste stall %.1f typing stall %.1f output stall %.1f\n", f.showAfterQuiet, f.pasteStall, f.typingStall, f.outputKeysStall);
        }
        return 0;
    }
    if (argc > 1 && QByteArray(argv[1]) == "memory") {
        QTemporaryDir dir;
        FirstKey key;
        writeMinified(100'000'000, dir.filePath(QStringLiteral("open.json")));
        const auto [holdsMB, peakMB] = openMemory(100'000'000, dir.filePath(QStringLiteral("open.json")), &key);
        std::printf("open a minified file of 100 MB: holds %.0f MB once idle (%.1fx), peak %.0f MB (%.1fx); "
                    "first keystroke %.1f ms, then holds %.0f MB; %s\n",
                    holdsMB, holdsMB / 100, peakMB, peakMB / 100, key.ms, key.holdsMB, qPrintable(bench::loadNow()));
        return 0;
    }
    if (argc > 1 && QByteArray(argv[1]) == "open") {
        std::printf("%-26s %11s %10s %10s %10s %12s %10s %12s %10s\n", "open, then switch", "file", "input",
                    "output", "stall", "minify shown", "stall", "format shown", "stall");
        printOpen("minified file", runOpen(minifiedDocument(50'000'000)));
        printOpen("pretty-printed file", runOpen(prettyDocument(50'000'000)));
        return 0;
    }
    return 2;
}

} // namespace

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The parent's own options; any other first argument names a child's mode or a quick look.
    bool parent = true;
    for (int i = 1; i < argc; ++i) {
        const QByteArray a(argv[i]), before(argv[i - 1]);
        parent = parent && (a == "--quick" || a == "--list" || a == "--rounds" || a == "--only" || before == "--rounds" || before == "--only");
    }
    if (!parent)
        return inProcessMain(argc, argv);

    using namespace bench;
    // The parent writes the inputs and starts children; it starts no threads of its own.
    prepareHeadless();
    QCoreApplication app(argc, argv);
    Suite suite("bench-json-tool");
    std::printf("Paste: a document pasted into the input pane until the formatted output is shown (\"show\", less the\n"
                "%d ms quiet time), the longest GUI stall meanwhile, while typing in the input (keys 60 ms, then 400 ms\n"
                "apart) and while paging through the output. Peer: a QPlainTextEdit given the same formatted text (it\n"
                "neither parses nor formats: its \"show\" is setPlainText and a paint). Open: minified files of 10 and 100 MB\n"
                "opened through the tool until formatted; what the process holds above its size before the open, once\n"
                "idle, and its peak. Peer: jq . on the same file (a process that formats to /dev/null, no GUI), at\n"
                "10 MB only: on 100 MB it takes minutes on one core. Then 100 MB files (the corpus's three documents in\n"
                "one array, and minified records) opened until the formatted output is painted, the longest GUI stall\n"
                "until idle, held once idle and the peak; then five changes (sort, indent 4, Minify, Format, indent 2),\n"
                "each until shown, and what is held once idle after them (--only \"open and change\": these alone).\n\n",
                JSONToolViewModel::formatQuietMs);
    Targets& targets = suite.targets;
    QTemporaryDir dir;
    auto write = [&](const QString& name, const QByteArray& bytes) {
        const QString path = dir.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(path));
        return path;
    };

    // A case's document, made and written only when the case runs: its path, or empty (and said)
    // when the corpus file is missing.
    auto prepare = [&](const QString& caseName, const QString& file, const std::function<QByteArray()>& make, qint64* size = nullptr) {
        const QByteArray bytes = make();
        if (skippedWithoutCorpus(bytes, caseName))
            return QString();
        if (size)
            *size = bytes.size();
        return write(file, bytes);
    };
    const auto records = [](qint64 bytes) { return [bytes] { return minifiedDocument(sized(bytes)).toUtf8(); }; };

    {
        struct Paste {
            QString name;
            std::function<QByteArray()> make;
            bool withPeer;
            QString path = {};
            Sides::Results results = {};
        };
        std::vector<Paste> pastes{
            {QStringLiteral("paste minified records, 1 MB"), records(1'000'000), true},
            {QStringLiteral("paste minified records, 10 MB"), records(10'000'000), false},
            {QStringLiteral("paste citm_catalog.json"), [] { return corpusFile(QStringLiteral("json/citm_catalog.json")).bytes; }, true}};

        const QStringList pasteFigures{QStringLiteral("show ms"), QStringLiteral("paste stall ms"), QStringLiteral("typing stall ms"),
                                       QStringLiteral("output keys stall ms")};
        // The sides, declared once; each pastes the document in hand.
        const Paste* pasting = nullptr;
        auto paste = [&pasting](const char* mode) { return [&pasting, mode] { return QStringList{QLatin1String(mode), pasting->path}; }; };
        Sides sides;
        const Sides::Id one = sides.self(QStringLiteral("ours, 1 core"), Cores::one, paste("--child-paste"));
        const Sides::Id all = sides.self(QStringLiteral("ours, all cores"), Cores::all, paste("--child-paste"));
        const Sides::Id plain = sides.self(QStringLiteral("QPlainTextEdit"), Cores::one, paste("--child-plain"));
        sides.onlyWhen(plain, [&pasting] { return pasting->withPeer; });
        for (Paste& p : pastes) {
            if (!suite.wants(p.name) || (p.path = prepare(p.name, QStringLiteral("paste%1.json").arg(&p - pastes.data()), p.make)).isEmpty())
                continue;
            pasting = &p;
            p.results = suite.measure(QStringLiteral("%1 (%2): whole child").arg(p.name, megabytes(QFileInfo(p.path).size())), 0, sides);
            for (const QString& key : pasteFigures)
                p.results.printFigure(key, {one, all}, plain, {}, 1);
            std::printf("\n");
            std::fflush(stdout);
        }
        if (!pastes[0].results.empty() && !pastes[1].results.empty()) {
            auto show = [&](const Paste& p, Sides::Id side) { return p.results.spread(side, QStringLiteral("show ms")).median; };
            std::printf("growth, show after paste, 1 MB to 10 MB (10x the bytes): 1 core x%.1f, all cores x%.1f\n\n",
                        show(pastes[1], one) / show(pastes[0], one), show(pastes[1], all) / show(pastes[0], all));
        }
    }

    // The 10 MB open beside jq, which takes minutes on 100 MB.
    struct Open {
        QString name;
        std::function<QByteArray()> make;
        QString path = {};
        qint64 bytes = 0;
    };
    if (Open o{QStringLiteral("open minified records, 10 MB, beside jq"), records(10'000'000)};
        suite.wants(o.name) && !(o.path = prepare(o.name, QStringLiteral("open.json"), o.make, &o.bytes)).isEmpty()) {
        Sides sides;
        const Sides::Id one = sides.self(QStringLiteral("ours, 1 core"), Cores::one, [&o] { return QStringList{QStringLiteral("--child-open"), o.path}; });
        const Sides::Id all = sides.self(QStringLiteral("ours, all cores"), Cores::all, [&o] { return QStringList{QStringLiteral("--child-open"), o.path}; });
        const Sides::Id jq = sides.add(QStringLiteral("jq ."), [&o] { return runProcess(Cores::one, {QStringLiteral("jq"), QStringLiteral("."), o.path}); });
        const double fileMB = double(o.bytes) / 1e6;
        const Sides::Results r = suite.measure(
            QStringLiteral("%1 (%2): whole child (ours: start-up, open, format, 2 s idle; jq: parse and print)").arg(o.name, megabytes(o.bytes)),
            o.bytes, sides);
        std::printf("  open to formatted (ours) beside jq's whole process, ms; ours held once idle, and peaks beside jq's, MB:\n");
        for (const Sides::Id ours : {one, all})
            printRatio(r[ours].name, r.spread(ours, QStringLiteral("formatted ms")), r[jq].name, r[jq].wall(), QStringLiteral("ms"), 0);
        r.printFigure(QStringLiteral("holds MB"), {one, all}, 0);
        for (const Sides::Id ours : {one, all})
            printRatio(r[ours].name, r.spread(ours, QStringLiteral("peak MB")), r[jq].name, r[jq].peak(), QStringLiteral("MB"), 0);
        std::printf("  ours, held once idle / peak, all cores: %.1fx / %.1fx the file; jq's peak, whole process: %.1fx\n\n",
                    r.spread(all, QStringLiteral("holds MB")).median / fileMB, r.spread(all, QStringLiteral("peak MB")).median / fileMB,
                    r[jq].peakMB() / fileMB);
        std::fflush(stdout);
    }

    // Opens of 100 MB, then five changes of the options: the corpus's documents in one array,
    // and generated minified records.
    std::vector<Open> large{{QStringLiteral("open and change the corpus's documents in one array, 100 MB"),
                             [] { return corpusArray(sized(100'000'000)).bytes; }},
                            {QStringLiteral("open and change minified records, 100 MB"), records(100'000'000)}};
    const QStringList largeFigures{QStringLiteral("formatted shown ms"), QStringLiteral("open stall ms"), QStringLiteral("holds MB"),
                                   QStringLiteral("peak MB"), QStringLiteral("change shown ms"), QStringLiteral("change stall ms"),
                                   QStringLiteral("changes peak MB"), QStringLiteral("after changes MB")};
    for (size_t i = 0; i < large.size(); ++i) {
        Open& o = large[i];
        if (!suite.wants(o.name) || (o.path = prepare(o.name, QStringLiteral("large%1.json").arg(i), o.make, &o.bytes)).isEmpty())
            continue;
        // No peer: no other program keeps a 100 MB document formatted and open to changes.
        Sides sides;
        const Sides::Id ours[2] = {
            sides.self(QStringLiteral("ours, 1 core"), Cores::one, [&o] { return QStringList{QStringLiteral("--child-open-changes"), o.path}; }),
            sides.self(QStringLiteral("ours, all cores"), Cores::all, [&o] { return QStringList{QStringLiteral("--child-open-changes"), o.path}; })};
        const Sides::Results r = suite.measure(
            QStringLiteral("%1 (%2): open, then sort ascending, indent 4, Minify, Format, indent 2: whole child").arg(o.name, megabytes(o.bytes)), 0,
            sides);
        for (const QString& key : largeFigures)
            r.printFigure(key, {ours[0], ours[1]}, 0);
        auto median = [&](int side, const QString& key) { return r.spread(ours[side], key).median; };
        auto runs = [&](int side, const QString& key) { return r.spread(ours[side], key).runs; };
        const double fileMB = double(o.bytes) / 1e6;
        auto times = [&](int side, const QString& key) { return median(side, key) / fileMB; };
        auto both = [&](const QString& key, const QString& unit, double scale) {
            return QStringLiteral("1 core %1%3, all cores %2%3")
                .arg(median(0, key) / scale, 0, 'f', scale == 1 ? 0 : 1)
                .arg(median(1, key) / scale, 0, 'f', scale == 1 ? 0 : 1)
                .arg(unit);
        };
        auto within = [&](const QString& key, double limit) {
            return runs(0, key) > 0 && runs(1, key) > 0 && median(0, key) <= limit && median(1, key) <= limit;
        };
        const QString label = i == 1 ? QStringLiteral("100 MB of records") : QStringLiteral("100 MB corpus array");
        targets.check(QStringLiteral("%1: formatted shown within 1.2 s on one core").arg(label),
                      median(0, QStringLiteral("formatted shown ms")) <= 1200,
                      both(QStringLiteral("formatted shown ms"), QStringLiteral(" ms"), 1));
        targets.check(QStringLiteral("%1: at most 3x the file held once idle").arg(label), within(QStringLiteral("holds MB"), 3 * fileMB),
                      both(QStringLiteral("holds MB"), QStringLiteral("x"), fileMB));
        targets.check(QStringLiteral("%1: at most 4x the file held at the open's peak").arg(label),
                      within(QStringLiteral("peak MB"), 4 * fileMB), both(QStringLiteral("peak MB"), QStringLiteral("x"), fileMB));
        // The changes' peak is reported, not aimed at: the output shown stays while the next is
        // made, so the input and two outputs alone come to above 4x the file.
        bool back = true;
        for (int side : {0, 1})
            back = back && runs(side, QStringLiteral("after changes MB")) > 0
                && times(side, QStringLiteral("after changes MB")) <= 1.2 * times(side, QStringLiteral("holds MB"));
        targets.check(QStringLiteral("%1: back within 20 % of the idle figure after five changes").arg(label), back,
                      QStringLiteral("%1 (idle %2)").arg(both(QStringLiteral("after changes MB"), QStringLiteral("x"), fileMB),
                                                         both(QStringLiteral("holds MB"), QStringLiteral("x"), fileMB)));
        targets.check(QStringLiteral("%1: no GUI stall of 100 ms on one core, 50 ms on all, while it opens").arg(label),
                      median(0, QStringLiteral("open stall ms")) <= 100 && median(1, QStringLiteral("open stall ms")) <= 50,
                      both(QStringLiteral("open stall ms"), QStringLiteral(" ms"), 1));
        std::printf("\n");
        std::fflush(stdout);
    }
    return suite.finish();
}
