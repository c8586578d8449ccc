// Two figures of the editors' text, each beside peers doing the same work in the same run:
//  1. Scrolling one long wrapped paragraph in the small editors (CodeTextView): the cost of one
//     scroll step and repaint, beside QPlainTextEdit doing the same, and beside laying the whole
//     paragraph out anew per frame (what a redraw would cost if it re-laid the paragraph).
//  2. Line counting (LF, CR and CR LF once each) beside a plain count of line feeds and wc -l.
// Both for growing input, generated and real, so growth is visible. Every run is a child process
// of its own; those with widgets make their application after the fork.

#include "kit/TextHelpers.h"
#include "kit/ui/CodeTextView.h"
#include "support/Corpus.h"
#include "support/Machine.h"
#include "support/Series.h"
#include "support/Suite.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextLayout>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

using namespace bench;

QString paragraphOfLines(int lines)
{
    // About 60 characters per wrapped line at the bench's width.
    const QString words = QStringLiteral("lorem ipsum dolor sit amet consectetur adipiscing elit sed do ");
    QString text;
    text.reserve(lines * words.size());
    for (int i = 0; i < lines; ++i)
        text += words;
    return text;
}

// A real document's prose as one paragraph: its line breaks become spaces.
QString joinedParagraph(const QByteArray& bytes, qsizetype characters)
{
    QString text = QString::fromUtf8(bytes).left(characters);
    text.replace(u'\r', u' ').replace(u'\n', u' ');
    return text;
}

std::unique_ptr<QApplication> makeApplication()
{
    static int argc = 1;
    static char name[] = "bench-kit-text";
    static char* argv[] = {name, nullptr};
    return std::make_unique<QApplication>(argc, argv);
}

QFont benchFont()
{
    QFont font = QApplication::font();
    font.setPixelSize(13);
    return font;
}

template <class View>
double scrollFrames(View& view, int frames)
{
    QScrollBar* bar = view.verticalScrollBar();
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < frames; ++i) {
        bar->setValue(int(qint64(bar->maximum()) * i / frames));
        view.viewport()->repaint();
    }
    return double(timer.nsecsElapsed()) / 1000.0 / frames;
}

enum class Scroller { ours, plain, relayout };

// What a scrolling child reports beside its Sample: microseconds per frame.
struct Frames {
    double micros = -1;
};

qint64 scrollChild(Scroller who, const QString& text, int frames, Frames& report)
{
    auto app = makeApplication();
    const QFont font = benchFont();
    if (who == Scroller::relayout) {
        // The width QPlainTextEdit's viewport leaves at 400 px with its scroll bar, less its
        // document margins.
        QPlainTextEdit sizing;
        sizing.setFont(font);
        sizing.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        sizing.resize(400, 300);
        sizing.show();
        QCoreApplication::processEvents();
        const qreal width = sizing.viewport()->width() - 8;
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < frames; ++i) {
            QTextLayout layout(text, font);
            QTextOption option;
            option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
            layout.setTextOption(option);
            layout.beginLayout();
            qreal y = 0;
            for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
                line.setLineWidth(width);
                line.setPosition(QPointF(0, y));
                y += line.height();
            }
            layout.endLayout();
        }
        report.micros = double(timer.nsecsElapsed()) / 1000.0 / frames;
        return text.size();
    }
    auto run = [&](auto& view) {
        view.setFont(font);
        view.resize(400, 300);
        view.show();
        QCoreApplication::processEvents();
        scrollFrames(view, 3); // warm-up
        report.micros = scrollFrames(view, frames);
        return view.verticalScrollBar()->maximum() > 0 ? qint64(text.size()) : qint64(-1);
    };
    if (who == Scroller::plain) {
        QPlainTextEdit editor;
        editor.setPlainText(text);
        return run(editor);
    }
    CodeTextView view;
    view.setWrapEnabled(true);
    view.setText(text);
    return run(view);
}

double medianOf(std::vector<double> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace

int main(int argc, char* argv[])
{
    (void)argc;
    (void)argv;
    // No application object here: the children with widgets make theirs after the fork.
    prepareHeadless();
    // The book's few characters in scripts no installed font shapes fully would warn once per
    // font and child.
    qputenv("QT_LOGGING_RULES", "qt.qpa.fonts.warning=false");
    Suite suite("bench-kit-text");

    std::printf("== Scrolling one wrapped paragraph (per frame: scroll step + repaint, 400x300 view, 13 px font)\n"
                "ours = CodeTextView, wrap on; QPlainTextEdit = the same text, size and font; relayout = a QTextLayout of\n"
                "  the whole paragraph made anew per frame at the same width, nothing painted. Run = the whole child\n"
                "  (application, view, text, 3 frames to warm, then the frames timed); per frame = the timed frames.\n"
                "  QPlainTextEdit and relayout stop at 10,000 lines: past that one of their frames takes about half\n"
                "  a second, too long to repeat.\n\n");
    // The cases: each paragraph scrolled, and each text counted; a text is made only when its case
    // runs.
    struct Paragraph {
        QString name;
        std::function<QString()> make; // empty: the corpus file is missing
        bool peers;
        QString text = {};
    };
    std::vector<Paragraph> paragraphs;
    for (int lines : {200, 1000, 10000, 40000})
        paragraphs.push_back({QStringLiteral("scroll generated, %1 wrapped lines").arg(lines), [lines] { return paragraphOfLines(lines); }, lines <= 10000});
    paragraphs.push_back({QStringLiteral("scroll rust-book.md, its first 62,000 characters joined into one paragraph"), [] {
                              const Input book = corpusFile(QStringLiteral("markdown/rust-book.md"));
                              return book.isEmpty() ? QString() : joinedParagraph(book.bytes, 62000);
                          },
                          true});

    Frames& frames = sharedWithChildren<Frames>();
    double firstOurs = -1, lastOurs = -1, firstPlain = -1, lastPlain = -1;
    // The sides, declared once; each scrolls the paragraph in hand. perFrame: each side's
    // microseconds a frame, one a run.
    const Paragraph* scrolling = nullptr;
    std::vector<double> perFrame[4];
    // Fewer frames (longCount) on paragraphs longer than longFrom characters.
    auto side = [&](Scroller who, Cores cores, int slot, int count, int longCount, qsizetype longFrom) {
        return [&, who, cores, slot, count, longCount, longFrom] {
            const Paragraph& p = *scrolling;
            const int frameCount = p.text.size() > longFrom ? longCount : count;
            frames = Frames{};
            const Sample s = runForked(cores, [&] { return scrollChild(who, p.text, frameCount, frames); });
            if (s.ok)
                perFrame[slot].push_back(frames.micros);
            return s;
        };
    };
    enum Slot { oneSlot, allSlot, plainSlot, relayoutSlot };
    Sides sides;
    const Sides::Id one = sides.add(QStringLiteral("ours, 1 core"), side(Scroller::ours, Cores::one, oneSlot, 30, 20, 1000000));
    const Sides::Id all = sides.add(QStringLiteral("ours, all cores"), side(Scroller::ours, Cores::all, allSlot, 30, 20, 1000000));
    const Sides::Id plain = sides.add(QStringLiteral("QPlainTextEdit"), side(Scroller::plain, Cores::one, plainSlot, 30, 10, 300000));
    const Sides::Id relayout = sides.add(QStringLiteral("relayout"), side(Scroller::relayout, Cores::one, relayoutSlot, 5, 1, 300000));
    for (const Sides::Id peer : {plain, relayout})
        sides.onlyWhen(peer, [&] { return scrolling->peers; });
    for (Paragraph& p : paragraphs) {
        if (!suite.wants(p.name))
            continue;
        if ((p.text = p.make()).isEmpty()) {
            std::printf("(no corpus found: set QUORRIX_BENCH_CORPUS; the real paragraph skipped)\n\n");
            continue;
        }
        scrolling = &p;
        for (std::vector<double>& v : perFrame)
            v.clear();
        const Sides::Results r = suite.measure(QStringLiteral("%1 (%2 characters)").arg(p.name).arg(p.text.size()), 0, sides);
        std::printf("  us per frame:\n");
        for (const auto& [ours, oursSlot] : {std::pair{one, oneSlot}, {all, allSlot}}) {
            if (!r.has(plain)) {
                std::printf("  %s %s us (no peer on this paragraph)\n", qPrintable(r[ours].name), qPrintable(spreadOf(perFrame[oursSlot]).text()));
                continue;
            }
            for (const auto& [peer, peerSlot] : {std::pair{plain, plainSlot}, {relayout, relayoutSlot}})
                printRatio(r[ours].name, spreadOf(perFrame[oursSlot]), r[peer].name, spreadOf(perFrame[peerSlot]), QStringLiteral("us"), 1);
        }
        std::printf("\n");
        if (p.name.startsWith(u"scroll generated")) {
            if (firstOurs < 0)
                firstOurs = medianOf(perFrame[oneSlot]), firstPlain = medianOf(perFrame[plainSlot]);
            lastOurs = medianOf(perFrame[oneSlot]);
            if (p.peers)
                lastPlain = medianOf(perFrame[plainSlot]);
        }
    }
    if (firstOurs > 0)
        std::printf("Growth of a frame, 1 core: ours x%.1f from 200 to 40,000 lines; QPlainTextEdit x%.1f from 200 to 10,000\n\n",
                    lastOurs / firstOurs, firstPlain > 0 ? lastPlain / firstPlain : -1.0);

    std::printf("== Line counting (LF, CR, CR LF once each)\n"
                "ours = TextHelpers::lineCount over the text in memory (UTF-16); count = QString::count(u'\\n') over the\n"
                "  same text (line feeds only); wc -l = a process over the text's UTF-8 file (line feeds only, start-up\n"
                "  and reading included; its peak includes this process's share at the fork, named as an empty\n"
                "  program's peak with each case). Run = one count in a child.\n\n");
    QTemporaryDir tmp;
    const QString file = tmp.filePath(QStringLiteral("text"));
    struct Text {
        QString name;
        std::function<Input()> make; // empty: the corpus file is missing
        bool generated = false;
    };
    std::vector<Text> texts;
    for (int mb : {1, 10, 50})
        texts.push_back({QStringLiteral("count lines, %1 MiB of CR LF lines").arg(mb), [mb] {
                             QByteArray text;
                             const QByteArray line = "{\"key\": \"value\", \"n\": 12345},\r\n";
                             text.reserve(mb * 1048576 + line.size());
                             while (text.size() < mb * 1048576)
                                 text += line;
                             return generated(QStringLiteral("%1 MiB of CR LF lines").arg(mb), text);
                         },
                         true});
    for (const char* file : {"markdown/rust-book.md", "csv/tweets.csv"})
        texts.push_back({QStringLiteral("count lines, %1 repeated to 10 MB").arg(QLatin1String(file).mid(QLatin1String(file).indexOf(u'/') + 1)),
                         [file] { return repeatedTo(QLatin1String(file), 10000000); }});
    std::vector<std::pair<qint64, Series>> oursGenerated;
    for (const Text& t : texts) {
        if (!suite.wants(t.name))
            continue;
        const Input input = t.make();
        if (skippedWithoutCorpus(input.bytes, t.name))
            continue;
        const QString text = QString::fromUtf8(input.bytes);
        writeFile(file, input.bytes);
        Sides counts;
        const Sides::Id countOne = counts.add(QStringLiteral("ours, 1 core"), [&] { return runForked(Cores::one, [&] { return qint64(TextHelpers::lineCount(text)); }); });
        const Sides::Id countAll = counts.add(QStringLiteral("ours, all cores"), [&] { return runForked(Cores::all, [&] { return qint64(TextHelpers::lineCount(text)); }); });
        const Sides::Id count = counts.add(QStringLiteral("count('\\n')"), [&] { return runForked(Cores::one, [&] { return qint64(text.count(u'\n')); }); });
        const Sides::Id wc = counts.add(QStringLiteral("wc -l"), [&] { return runProcess(Cores::one, {"wc", "-l", file}); });
        const Sides::Results s = suite.measure(QStringLiteral("%1 (%2)").arg(t.name, input.name), input.bytes.size(), counts);
        std::printf("  %lld lines; an empty program's peak here: %.0f MB\n", (long long)s[countOne].outBytes(), runProcess(Cores::one, {"true"}).peakMB);
        for (const Sides::Id ours : {countOne, countAll})
            printRatio(s[ours], s[count]);
        printRatio(s[countOne], s[wc]);
        std::printf("\n");
        if (t.generated)
            oursGenerated.push_back({input.bytes.size(), s[countOne]});
    }
    if (oursGenerated.size() == 3)
        std::printf("Growth per byte, ours on 1 core (1 = linear): 10 MiB over 1 MiB %.2f, 50 MiB over 10 MiB %.2f\n",
                    growth(oursGenerated[0].second, oursGenerated[0].first, oursGenerated[1].second, oursGenerated[1].first),
                    growth(oursGenerated[1].second, oursGenerated[1].first, oursGenerated[2].second, oursGenerated[2].first));
    // It checks no target: the figures are comparisons only.
    return suite.finish();
}
