// CodeTextView beside QPlainTextEdit on the same documents, font and window (offscreen,
// 1000x700, wrap on): the time to show a document, keystrokes and arrows (95th percentile), and
// the steps of a change of wrap width. Every run is a fresh copy of this program, ours pinned to
// one CPU and on all, the peer on one, the sides interleaved; each figure is the median of the
// runs with their range, beside the CPU time and peak memory of the measured part.
//
// Usage: bench-code-view [--no-baseline]   (QUORRIX_BENCH_ROUNDS: more runs)
#include "kit/CodeTextHighlighter.h"
#include "kit/ui/CodeTextView.h"

#include "support/Corpus.h"
#include "support/Machine.h"
#include "support/Measure.h"
#include "support/SelfRun.h"
#include "support/Series.h"
#include "support/Suite.h"
#include "support/Targets.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QScrollBar>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// Colours digits and quotes of the slice being drawn, as a highlighter must.
class ClassHighlighter : public CodeTextHighlighter {
public:
    // The slice is copied out of the buffer, but each run is placed at its absolute position (from
    // + i), not at its place in the slice. Each digit or double quote gets a run one UTF-16 unit
    // wide. Everything else adds nothing, so a slice with neither leaves `out` unchanged.
    void runs(const CodeTextLines& buffer, qsizetype from, qsizetype to, QList<CodeTextRun>& out) const override
    {
        const QString text = buffer.mid(from, to - from);
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar c = text[i];
            if (c.isDigit())
                out.append({from + i, from + i + 1, QColor(0xB85000), {}, false});
            else if (c == QLatin1Char('"'))
                out.append({from + i, from + i + 1, QColor(0x1F7F36), {}, false});
        }
    }
};

// Eight sequences, several made of more than one code point, so one visible emoji spans many
// UTF-16 units.
const QStringList kEmoji = {QStringLiteral("👨‍👩‍👧"), QStringLiteral("🇫🇷"), QStringLiteral("👍🏽"), QStringLiteral("❤️"),
    QStringLiteral("🏳️‍🌈"), QStringLiteral("😀"), QStringLiteral("🇯🇵"), QStringLiteral("🧑🏿‍💻")};

QString emojiScreen()
{
    // About 1,500 emoji on one screen: 45 short lines of 34 sequences.
    QString s;
    for (int line = 0; line < 300; ++line) {
        for (int i = 0; i < 34; ++i)
            s += kEmoji[(line + i) % kEmoji.size()];
        s += QLatin1Char('\n');
    }
    return s;
}

QString emojiLine()
{
    // There are twelve pieces. Stepping by (i * 7) % 12 visits all of them in each twelve steps,
    // because 7 and 12 share no factor: 0, 7, 2, 9, 4, …
    const QStringList pieces = kEmoji + QStringList{QStringLiteral("漢字かな"), QStringLiteral("e\u0301a\u0308 "),
        QStringLiteral("한국어 "), QStringLiteral("word ")};
    QString s;
    // Nothing here adds a newline, so the whole text stays one line. left() cuts it to exactly
    // 50,000 UTF-16 units.
    for (int i = 0; s.size() < 50'000; ++i)
        s += pieces[(i * 7) % pieces.size()];
    return s.left(50'000);
}

QString prose(qsizetype units, int wordsPerParagraph = 90)
{
    static const char* words[] = {"the ", "licence ", "Markdown ", "full ", "a ", "documentation, ", "of ", "\"quoted\" ",
        "42 ", "https://example.com/path ", "and "};
    QString s;
    s.reserve(units + 64);
    // The loop stops only once the size reaches `units`, so the text can pass it by one word and a
    // paragraph break. The reserve of units + 64 covers that.
    for (int i = 0; s.size() < units; ++i) {
        // The i / 11 term shifts the order after every eleven words, so the sequence does not
        // repeat with period 11. For example, i = 0 gives "the " and i = 11 gives (77 + 1) % 11 =
        // 1, "licence ".
        s += QLatin1String(words[(i * 7 + i / 11) % 11]);
        // A blank line follows every wordsPerParagraph-th word. With the default 90, that is after
        // words 89, 179 and so on.
        if (i % wordsPerParagraph == wordsPerParagraph - 1)
            s += QStringLiteral("\n\n");
    }
    return s;
}

QString paragraphs(int count)
{
    QString s;
    // Each item is a line and paragraph of its own: "Item 0.\n", "Item 1.\n", and so on.
    for (int i = 0; i < count; ++i)
        s += QStringLiteral("Item %1.\n").arg(i);
    return s;
}

QString oneLine(qsizetype units)
{
    QString s;
    s.reserve(units + 64);
    s += QLatin1Char('[');
    // The objects follow one another with no newline, so the whole result is one line.
    for (int i = 0; s.size() < units; ++i)
        s += QStringLiteral("{\"id\":%1,\"name\":\"item\",\"on\":true},").arg(i);
    return s;
}

// Uses nanoseconds so that sub-millisecond keystrokes still give a figure.
double ms(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }

void key(QWidget* target, Qt::Key k, const QString& text)
{
    // sendEvent delivers synchronously, so the widget has handled both events before key()
    // returns. The caller's timer therefore includes the handling.
    QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, k, Qt::NoModifier, text);
    QApplication::sendEvent(target, &release);
}

// Takes the vector by value, so sorting leaves the caller's samples alone. The rank is round(p ×
// (n − 1)), clamped to the last index. For 40 keys at 0.95: 0.95 × 39 + 0.5 = 37.55, giving index
// 37. For three width steps at 0.5: 1.5 gives index 1, the middle.
double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

int processThreads()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("Threads:"))
            return line.mid(8).trimmed().toInt();
    return 0;
}

// The highest thread count seen in this child. It is sampled after each key and arrow pair, and
// reported as "threads".
int g_peakThreads = 0;

// The widget-specific parts of one run.
struct Subject {
    std::function<void(const QString&)> set;
    std::function<void(qsizetype)> place; // caret there, scrolled into view
    // Receives the key events.
    QWidget* focus = nullptr;
    // Repainted synchronously after each step, so every timing includes painting.
    QWidget* paint = nullptr;
    QWidget* window = nullptr;
};

// In the child: the document shown, typed into and (with `resize`) narrowed and widened; the
// figures go to the parent.
void measure(Subject& s, const QString& text, int keystrokes, bool resize)
{
    // Peak memory is reported above this starting point, so the document made before measure()
    // does not count.
    const double startMB = bench::resetPeakMemory();
    // Process CPU time, summed over all threads, not wall time.
    const double cpu0 = bench::nowMs(CLOCK_PROCESS_CPUTIME_ID);
    QElapsedTimer t;
    t.start();
    s.set(text);
    s.paint->repaint();
    bench::report(QStringLiteral("shown ms"), ms(t));
    std::vector<double> keys, arrows;
    for (int i = 0; i < keystrokes; ++i) {
        // Six positions spread through the text, each shifted by i. For 700,000 units: i = 0 gives
        // 100,000, i = 1 gives 200,001, and i = 6 returns to the first spot as 100,006.
        const qsizetype at = text.size() / 7 * (1 + i % 6) + i;
        // Placing the caret and its repaint happen before the timer restarts, so scrolling into
        // view is not counted as keystroke time.
        s.place(at);
        s.paint->repaint();
        t.restart();
        key(s.focus, Qt::Key_X, QStringLiteral("x"));
        s.paint->repaint();
        keys.push_back(ms(t));
        t.restart();
        key(s.focus, Qt::Key_Right, QString());
        s.paint->repaint();
        arrows.push_back(ms(t));
        g_peakThreads = std::max(g_peakThreads, processThreads());
    }
    bench::report(QStringLiteral("key p95 ms"), percentile(keys, 0.95));
    bench::report(QStringLiteral("arrow p95 ms"), percentile(arrows, 0.95));
    if (resize) {
        // A window being narrowed and widened again, step by step.
        std::vector<double> steps;
        // Narrowed twice, then back to the window's starting width of 1000. processEvents lets
        // each resize be laid out before the timed repaint.
        for (int w : {960, 900, 1000}) {
            t.restart();
            s.window->resize(w, 700);
            QApplication::processEvents();
            s.paint->repaint();
            steps.push_back(ms(t));
        }
        // With three steps, the median is the middle one after sorting. The worst step is reported
        // beside it.
        bench::report(QStringLiteral("width change ms"), percentile(steps, 0.5));
        bench::report(QStringLiteral("width change worst ms"), *std::max_element(steps.begin(), steps.end()));
    }
    bench::report(QStringLiteral("cpu ms"), bench::nowMs(CLOCK_PROCESS_CPUTIME_ID) - cpu0);
    bench::report(QStringLiteral("peak MB"), bench::peakResidentMB() - startMB);
    bench::report(QStringLiteral("threads"), g_peakThreads);
}

void ours(const QString& text, int keystrokes, bool resize)
{
    CodeTextView view;
    ClassHighlighter highlighter;
    view.addHighlighter(&highlighter);
    view.resize(1000, 700);
    view.show();
    // Lets the first show and layout finish before measure() starts timing.
    QApplication::processEvents();
    Subject s;
    // The lambdas capture the local view by reference, so they are valid only during this call.
    s.set = [&](const QString& t) { view.setText(t); };
    s.place = [&](qsizetype at) {
        // An empty selection at `at` is a caret there.
        view.setSelection(at, at);
        view.scrollToPosition(at);
    };
    s.focus = &view;
    s.paint = view.viewport();
    s.window = &view;
    measure(s, text, keystrokes, resize);
}

void plain(const QString& text, int keystrokes, bool resize)
{
    QPlainTextEdit edit;
    // Same font and wrapping as ours: at the widget's width, at word boundaries, or anywhere when
    // a word does not fit.
    edit.setFont(CodeTextView::defaultFont());
    edit.setLineWrapMode(QPlainTextEdit::WidgetWidth);
    edit.setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    edit.resize(1000, 700);
    edit.show();
    QApplication::processEvents();
    Subject s;
    s.set = [&](const QString& t) { edit.setPlainText(t); };
    s.place = [&](qsizetype at) {
        QTextCursor c(edit.document());
        // characterCount() counts the closing paragraph separator, so count − 1 is the last
        // position a cursor can take. The value is narrowed to the int QTextCursor takes.
        c.setPosition(int(std::min<qsizetype>(at, edit.document()->characterCount() - 1)));
        edit.setTextCursor(c);
        edit.ensureCursorVisible();
    };
    s.focus = &edit;
    s.paint = edit.viewport();
    s.window = &edit;
    measure(s, text, keystrokes, resize);
}

QString fromCorpus(const bench::Input& input) { return QString::fromUtf8(input.bytes); }

struct Document {
    QString name;
    const char* target;
    std::function<QString()> make; // made in the child that shows it
    int keystrokes;
    // The keystrokes given to QPlainTextEdit, kept lower than ours where it is slow. For one 1 MB
    // line, that is 3 against 40.
    int baselineKeystrokes;
    bool resize;
    double shownMs = -1, keyMs = -1, widthMs = -1; // the targets, -1 where there is none
};

std::vector<Document> documents()
{
    using bench::corpusFile;
    using bench::repeated;
    // Fields in order: name, target text, maker, our keystrokes, the peer's keystrokes, resize,
    // then the shown, key and width targets. Trailing targets left out stay −1; the emoji rows set
    // only keyMs = 16.
    return {
        {QStringLiteral("1,500 emoji on a screen, short lines"), "key p95 <= 16 ms", emojiScreen, 40, 20, false, -1, 16},
        {QStringLiteral("one line of 50,000 emoji, CJK, marks"), "key p95 <= 16 ms", emojiLine, 40, 10, false, -1, 16},
        {QStringLiteral("1 MB of prose paragraphs"), "shown <= 50 ms, key p95 <= 8 ms", [] { return prose(bench::sized(1'000'000)); }, 40, 20, false, 50, 8},
        {QStringLiteral("100,000 short paragraphs"), "shown <= 50 ms, key p95 <= 8 ms", [] { return paragraphs(bench::counted(100'000)); }, 40, 20, false, 50, 8},
        {QStringLiteral("one 1 MB line"), "shown <= 50 ms, key p95 <= 16 ms", [] { return oneLine(bench::sized(1'000'000)); }, 40, 3, false, 50, 16},
        {QStringLiteral("rust-book.md (2.8 MB)"), "shown <= 50 ms, key p95 <= 8 ms",
         [] { return fromCorpus(corpusFile(QStringLiteral("markdown/rust-book.md"))); }, 40, 20, false, 50, 8},
        {QStringLiteral("tweets.csv x5 (11.9 MB), wrap width changes"), "width change <= 50 ms",
         [] { return fromCorpus(repeated(QStringLiteral("csv/tweets.csv"), 5)); }, 10, 2, true, -1, -1, 50},
        {QStringLiteral("10 MB document, wrap width changes"), "width change <= 50 ms", [] { return prose(bench::sized(10'000'000)); }, 10, 2, true, -1, -1, 50},
        {QStringLiteral("10 MB of short paragraphs, wrap width changes"), "width change <= 50 ms",
         [] { return prose(bench::sized(10'000'000), 3); }, 10, 2, true, -1, -1, 50},
    };
}

int childMain(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const std::vector<Document> all = documents();
    // The arguments follow the child lambda in main: [1] "--child", [2] the side, [3] the
    // document's index.
    const int index = args.value(3).toInt();
    if (index < 0 || index >= int(all.size()))
        return 2;
    const Document& d = all[size_t(index)];
    // The text is made here from the index, so the parent passes only a number.
    const QString text = d.make();
    // An empty text ends the child with 3 before any widget is made.
    if (text.isEmpty())
        return 3;
    // Any side other than "ours" runs QPlainTextEdit with the peer's keystroke count.
    if (args.value(2) == QLatin1String("ours"))
        ours(text, d.keystrokes, d.resize);
    else
        plain(text, d.baselineKeystrokes, d.resize);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Set before either the parent or a child constructs its application, since the platform is
    // chosen then.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    bench::prepareHeadless();
    if (argc > 1 && QByteArray(argv[1]) == "--child")
        return childMain(argc, argv);

    // The parent only starts children: it starts no threads of its own.
    QCoreApplication app(argc, argv);
    const bool baseline = !app.arguments().contains(QStringLiteral("--no-baseline"));
    bench::Suite suite("bench-code-view");
    const int rounds = suite.rounds();
    std::printf("CodeTextView beside QPlainTextEdit: 1000x700 offscreen, wrap at words. Ours pinned to one CPU\n"
                "and on all, the peer (single-threaded, on the GUI thread) on one; %d interleaved runs, each in a\n"
                "fresh child. Figures: median (min-max) of the runs; CPU time and peak memory of the measured\n"
                "part (shown, typed, resized), not the child's start-up.\n\n",
                rounds);
    const std::vector<Document> all = documents();
    bench::Targets& targets = suite.targets;
    int peakThreads = 0;
    // The sides, declared once; each child opens the document in hand.
    QString index;
    // Both lambdas capture `index` by reference, so each run's arguments carry whichever document
    // index is set when the run starts.
    auto child = [&index](const char* side) { return [&index, side] { return QStringList{QStringLiteral("--child"), QLatin1String(side), index}; }; };
    bench::Sides sides;
    const bench::Sides::Id one = sides.self(QStringLiteral("ours, 1 core"), bench::Cores::one, child("ours"));
    const bench::Sides::Id every = sides.self(QStringLiteral("ours, all cores"), bench::Cores::all, child("ours"));
    const bench::Sides::Id plain = sides.self(QStringLiteral("QPlainTextEdit"), bench::Cores::one, child("plain"));
    // The QPlainTextEdit side runs only without --no-baseline.
    sides.onlyWhen(plain, [baseline] { return baseline; });
    for (size_t i = 0; i < all.size(); ++i) {
        const Document& d = all[i];
        if (!suite.wants(d.name))
            continue;
        // Must be set before suite.measure, which starts the children that read it.
        index = QString::number(i);
        const bench::Sides::Results r = suite.measure(QStringLiteral("%1 (target %2): whole child").arg(d.name, QLatin1String(d.target)), 0, sides);
        // The width figures exist only for documents that resize; asking for them otherwise would
        // print figures no child reported.
        QStringList keys{QStringLiteral("shown ms"), QStringLiteral("key p95 ms"), QStringLiteral("arrow p95 ms")};
        if (d.resize)
            keys << QStringLiteral("width change ms") << QStringLiteral("width change worst ms");
        keys << QStringLiteral("cpu ms") << QStringLiteral("peak MB");
        for (const QString& key : keys)
            r.printFigure(key, {one, every}, plain);
        for (const bench::Sides::Id side : {one, every})
            peakThreads = std::max(peakThreads, int(r.spread(side, QStringLiteral("threads")).max));
        // Each target holds for ours on one core and on all.
        auto check = [&](const QString& key, double limit, const QString& what) {
            // A target of −1 means none, so no check is made.
            if (limit < 0)
                return;
            const double onOne = r.spread(one, key).median, onAll = r.spread(every, key).median;
            // Passes only when both medians are non-negative and within the limit. For a 50 ms
            // target, medians of 42 and 38 pass, while 55 on one core fails.
            targets.check(QStringLiteral("%1: %2 within %3 ms").arg(d.name, what).arg(limit), onOne >= 0 && onAll >= 0 && onOne <= limit && onAll <= limit,
                          QStringLiteral("1 core %1 ms, all cores %2 ms").arg(onOne, 0, 'f', 2).arg(onAll, 0, 'f', 2));
        };
        check(QStringLiteral("shown ms"), d.shownMs, QStringLiteral("shown"));
        check(QStringLiteral("key p95 ms"), d.keyMs, QStringLiteral("key p95"));
        // Checked against the median over runs of each run's worst step, not its median step.
        check(QStringLiteral("width change worst ms"), d.widthMs, QStringLiteral("every width change step"));
        std::printf("\n");
    }
    // Our view lays out and paints on the GUI thread; the process's other threads are Qt's own
    // and, for texts of a megabyte or more, the pool task that prepares spare text storage.
    if (!suite.listing())
        std::printf("Threads of our view's process while it worked: at most %d.\n", peakThreads);
    return suite.finish();
}
