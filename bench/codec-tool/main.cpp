// The running Encode / Decode tool, offscreen: Base64 of gzip'd JSON pasted into the Input pane
// until the formatted output is shown (after the 0.15 s quiet time), and the longest stall of the
// GUI thread meanwhile; on the largest of them also typing in the input and moving through the
// output. Beside it: the same work by command-line tools (base64 -d | gzip -dc | jq .), and the
// bare kit text view given the same formatted text. Last, 50 MB of Base64 of plain text pasted
// until its decoded text is shown, beside base64 -d: the longest GUI-thread stall meanwhile. Each run is a child process of its own that
// makes its application after the fork. Then 52 MB of plain text pasted and encoded to
// Base64 until the encoding is shown: what the process holds once idle and at its peak as
// multiples of the text's UTF-8 size, and how long keys typed while the paste goes in wait to
// show. With QUORRIX_SCREENSHOT_DIR set, it also saves pictures
// of the sample, a hex dump and a failure.

#include "kit/ui/CodeTextView.h"
#include "tools/codec/CodecToolViewModel.h"
#include "tools/codec/ui/CodecToolView.h"
#include "kit/ui/CodeEditor.h"
#include "support/Corpus.h"
#include "support/Machine.h"
#include "support/Series.h"
#include "support/StallProbe.h"
#include "support/Targets.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include "support/Measure.h"

#include "support/Deflated.h"
#include "support/PauseProbe.h"
#include "support/Suite.h"
#include "support/ViewPart.h"

#include <algorithm>
#include <array>
#include <memory>
#include <cstdio>
#include <vector>

namespace {

using namespace bench;

constexpr int quietMs = 150;

// Records as a service sends them, with random identifiers that keep gzip near 2:1.
QByteArray jsonDocument(qint64 target)
{
    QRandomGenerator rng(13);
    QByteArray out = "[";
    int id = 0;
    while (out.size() < target) {
        if (id)
            out += ',';
        out += "{\"id\":" + QByteArray::number(id++) + ",\"token\":\"" + QByteArray::number(rng.generate64(), 36)
               + QByteArray::number(rng.generate64(), 36) + "\",\"score\":" + QByteArray::number(rng.bounded(100000))
               + ",\"tags\":[\"a" + QByteArray::number(rng.bounded(1000)) + "\",\"b\"],\"ok\":true}";
    }
    out += ']';
    return out;
}

// Lines of words as people write them, a few accented letters among them: a paste of Base64
// whose decoded text is shown as it is.
QByteArray plainText(qint64 target)
{
    QRandomGenerator rng(29);
    const char* words[] = {"alpha", "beta", "gamma", "caf\xC3\xA9", "path/to/file", "100%", "a+b=c", "it's", "Tom & Jerry"};
    QByteArray out;
    out.reserve(target + 64);
    int inLine = 0;
    while (out.size() < target) {
        out += words[rng.bounded(int(std::size(words)))];
        out += ++inLine % 12 ? ' ' : '\n';
    }
    out.truncate(target);
    while (!out.isEmpty() && static_cast<unsigned char>(out.back()) >= 0x80)
        out.chop(1);
    return out;
}

// A corpus file `copies` times as the elements of one array: one document, as pasted.
Input jsonArrayOf(const QString& relativePath, int copies)
{
    const Input one = corpusFile(relativePath);
    if (one.isEmpty())
        return {};
    QByteArray bytes = "[";
    for (int i = 0; i < copies; ++i)
        bytes += (i ? "," : "") + one.bytes;
    bytes += ']';
    return {QStringLiteral("%1 x%2 as one array (%3)").arg(QFileInfo(relativePath).fileName()).arg(copies).arg(megabytes(bytes.size())),
            bytes};
}

// Counts the results the model publishes, so a wait can ask for the one after a change.
struct Publications {
    explicit Publications(CodecToolViewModel& model)
    {
        QObject::connect(&model, &CodecToolViewModel::transformPublished, &model, [this] { ++count; });
    }
    // Waits for a result published after `seen` of them.
    void waitPast(int seen) const
    {
        waitUntil([&] { return count > seen; });
        settle(30);
    }
    int count = 0;
};

// What a child running the tool reports beside its Sample.
struct ToolRun {
    double insertMs = -1;    // the paste into the Input pane
    double shownMs = -1;     // from then to the formatted output shown, less the quiet time
    double pasteStallMs = -1;
    double slowestKeyMs = -1;
    double typingStallMs = -1;
    double outputStallMs = -1;
    double bareMs = -1;      // the bare view given the formatted text
    bool formatted = false;
    bool shown = false;      // the output pane shows what the model published
    qint64 outputBytes = 0;
    qint64 shownChars = 0;
    // Encoding a paste: what the process holds above its size before the paste once idle, and
    // its peak, in MB; the keys typed while the paste went in, and the longest of them took to
    // be in the text (from the key to the view's change).
    double idleMB = -1;
    double peakMB = -1;
    double keysDuring = -1;
    double slowestEchoMs = -1;
};

QApplication* makeApplication()
{
    static int argc = 1;
    static char name[] = "bench-codec-tool";
    static char* argv[] = {name, nullptr};
    return new QApplication(argc, argv);
}

// Keys typed every `everyMs` while `typing` answers true, and how long each took to be in the
// text: a key held behind a paste on its way shows when the paste is in and the key's turn comes.
struct EchoTyping {
    EchoTyping(CodeTextView* view, std::function<bool()> typing, int everyMs = 20)
        : m_view(view), m_typing(std::move(typing))
    {
        m_clock.start();
        QObject::connect(view, &CodeTextView::textChanged, &m_timer, [this](qsizetype, qsizetype added, qsizetype change) {
            // One unit in, after a key of ours: the oldest key still waiting is now in the text.
            if (added == 1 && change == 1 && m_echoed < m_typed.size())
                slowestMs = std::max(slowestMs, (m_clock.nsecsElapsed() - m_typed[m_echoed++]) / 1e6);
        });
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (!m_typing()) {
                m_timer.stop();
                return;
            }
            m_typed.push_back(m_clock.nsecsElapsed());
            QTest::keyClick(m_view, Qt::Key_A);
        });
        m_timer.start(everyMs);
    }
    int typed() const { return int(m_typed.size()); }
    bool allEchoed() const { return m_echoed == m_typed.size() && !m_timer.isActive(); }
    double slowestMs = 0;

private:
    CodeTextView* m_view;
    std::function<bool()> m_typing;
    QElapsedTimer m_clock;
    QTimer m_timer;
    std::vector<qint64> m_typed;
    size_t m_echoed = 0;
};

qint64 runTool(const QString& given, bool typeAndMove, bool json, bool encode, ToolRun& report)
{
    const double startMB = resetPeakMemory();
    // A string of the child's own, as the clipboard hands a paste over: the parent's, shared at
    // the fork, costs a fault a page on its first reading, which no real paste pays.
    QString pasted(given.constData(), given.size());
    const qsizetype pastedLength = pasted.size();
    std::unique_ptr<QApplication> app(makeApplication());
    CodecToolViewModel model;
    Publications published(model);
    CodecToolView view(&model);
    view.resize(1200, 800);
    view.show();
    published.waitPast(0);
    if (encode) {
        model.setDirection(Codec::Direction::encode);
        published.waitPast(1);
    }

    StallProbe probe;
    CodeTextView* input = viewPart<CodeEditor>(&view, "inputEditor")->textView();
    input->setFocus();
    input->selectAll();
    probe.start();
    QElapsedTimer clock;
    clock.start();
    const int before = published.count;
    input->insertPlainText(pasted);
    report.insertMs = clock.nsecsElapsed() / 1e6;
    std::unique_ptr<EchoTyping> echo;
    if (encode) {
        // The clipboard's string goes once the paste has it.
        pasted = QString();
        // Keys typed until the paste is in, at the end of the pasted text.
        echo = std::make_unique<EchoTyping>(input, [&] { return input->length() < pastedLength; });
    }
    waitUntil([&] { return published.count > before && model.output() && (!echo || echo->allEchoed()); });
    // Lengths while waiting: a whole copy of the pane's tens of megabytes at every wake would be
    // a stall of the benchmark's own; the texts are compared once, after the probe.
    // The editor is looked up once the result is published: a result of another kind brings a new one.
    CodeEditor* shownIn = viewPart<CodeEditor>(&view, "outputEditor");
    waitUntil([&] { return shownIn->textView()->length() == model.shownOutputLength(); });
    report.shownMs = clock.nsecsElapsed() / 1e6 - report.insertMs - quietMs;
    // What the paste leaves to do once its result is shown (the panes' Latin-1 copies taken
    // back, rows estimated) counts too.
    settle(500);
    report.pasteStallMs = probe.stopMs();
    if (echo) {
        report.keysDuring = echo->typed();
        report.slowestEchoMs = echo->slowestMs;
        // The editors take their buffers, spare copies are made on later turns, and the allocator
        // gives freed memory back after its quiet time.
        settle(2500);
        report.idleMB = residentMB() - startMB;
        report.peakMB = peakResidentMB() - startMB;
    }
    report.shown = shownIn->textView()->text() == model.shownOutput();
    report.formatted = model.output() && model.output()->content == (json ? Codec::Content::json : Codec::Content::text)
        && (!encode || model.shownOutputLength() == (model.inputByteSize() + 2) / 3 * 4);
    report.outputBytes = model.output() ? model.output()->byteCount : 0;
    report.shownChars = model.shownOutputLength();
    if (!report.shown)
        return -1;
    if (!typeAndMove)
        return report.formatted ? report.outputBytes : -1;

    // Typing in the middle of the input, faster than the quiet time, then waiting for each
    // transform to land.
    input->setSelection(pasted.size() / 2, pasted.size() / 2);
    probe.start();
    QElapsedTimer keys;
    double slowestKey = 0;
    for (int i = 0; i < 4; ++i) {
        // Each keystroke supersedes the run of the one before: only the last one's is published.
        const int typed = published.count;
        keys.start();
        QTest::keyClick(input, Qt::Key_A);
        slowestKey = std::max(slowestKey, keys.nsecsElapsed() / 1e6);
        if (i < 3)
            settle(60);
        else
            published.waitPast(typed);
    }
    report.typingStallMs = probe.stopMs();
    report.slowestKeyMs = slowestKey;
    settle(30);

    CodeTextView* output = viewPart<CodeEditor>(&view, "outputEditor")->textView();
    output->setFocus();
    probe.start();
    for (int i = 0; i < 20; ++i) {
        QTest::keyClick(output, Qt::Key_PageDown);
        QTest::keyClick(output, Qt::Key_Right, Qt::ShiftModifier);
        settle(30);
    }
    report.outputStallMs = probe.stopMs();

    // The bare kit text view given the same formatted text at once.
    const QString text = model.output() ? model.output()->text : QString();
    CodeTextView bare;
    bare.resize(600, 800);
    bare.show();
    settle(50);
    clock.start();
    bare.setText(text);
    bare.repaint();
    report.bareMs = clock.nsecsElapsed() / 1e6;
    return report.formatted ? report.outputBytes : -1;
}

void screenshots(const QString& folder)
{
    std::unique_ptr<QApplication> app(makeApplication());
    QDir().mkpath(folder);
    CodecToolViewModel model;
    Publications published(model);
    CodecToolView view(&model);
    view.resize(1100, 640);
    view.show();
    settle(300);
    published.waitPast(0);
    view.grab().save(QDir(folder).filePath(QStringLiteral("codec-sample.png")));
    QByteArray binary(300, Qt::Uninitialized);
    for (int i = 0; i < binary.size(); ++i)
        binary[i] = char((i * 37) & 0xFF);
    model.setInput(QString::fromLatin1(binary.toBase64()));
    published.waitPast(1);
    view.grab().save(QDir(folder).filePath(QStringLiteral("codec-hexdump.png")));
    model.setInput(QStringLiteral("SGVsbG8*"));
    published.waitPast(2);
    view.grab().save(QDir(folder).filePath(QStringLiteral("codec-failure.png")));
    std::printf("screenshots in %s\n", qPrintable(folder));
}

double medianOf(std::vector<double> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// "504 ms (480-530)" of one figure of every run.
QString spread(const std::vector<ToolRun>& runs, double ToolRun::*field)
{
    std::vector<double> v;
    for (const ToolRun& r : runs)
        if (r.*field >= 0)
            v.push_back(r.*field);
    if (v.empty())
        return QStringLiteral("n/a");
    const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
    return QStringLiteral("%1 ms (%2-%3)").arg(medianOf(v), 0, 'f', 1).arg(*lo, 0, 'f', 1).arg(*hi, 0, 'f', 1);
}

double median(const std::vector<ToolRun>& runs, double ToolRun::*field)
{
    std::vector<double> v;
    for (const ToolRun& r : runs)
        if (r.*field >= 0)
            v.push_back(r.*field);
    return medianOf(v);
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace

int main(int argc, char** argv)
{
    (void)argc;
    (void)argv;
    // No application object here: every run makes its own after the fork.
    prepareHeadless();
    Suite suite("bench-codec-tool");
    std::printf("ours = the tool in a child of its own: application, view, the paste into the Input pane, until the\n"
                "  Output pane shows the formatted JSON. Run = that whole child; \"shown\" = from the end of the paste to\n"
                "  the output shown, less the %d ms quiet time; stall = the longest gap of a 1 ms timer on the GUI thread\n"
                "  from the paste to half a second after the output is shown.\n"
                "peer = the same work by command-line tools: sh -c 'base64 -d IN | gzip -dc | jq .' to a file, the three\n"
                "  processes on one core, peak = the largest one's. What differs: jq indents by 2 and shows nothing;\n"
                "  ours formats as the tool does and lays out the start of the text in a view.\n"
                "On the largest paste the child then types (three keys faster than the quiet time, one more left to\n"
                "  land), moves through the output (20 pages), and gives a bare CodeTextView the same formatted text\n"
                "  at once (setText + repaint), the floor of showing it.\n"
                "The encoded paste: 52 MB of plain text into the Input pane set to Base64 encode; a key typed every 20 ms\n"
                "  until the paste is in, each timed from the key to its change of the text; memory = the child's resident\n"
                "  size above its size before the paste, 2.5 s after the output is shown (idle) and its highest (peak),\n"
                "  the clipboard's UTF-16 string of the paste included, as multiples of the text's UTF-8 size.\n\n",
                quietMs);
    Targets& targets = suite.targets;
    QTemporaryDir tmp;
    const QString out = tmp.filePath(QStringLiteral("out"));

    // The cases: each paste named by what it is made of, its text made only when it runs.
    struct Paste {
        QString name;
        std::function<QByteArray()> source; // the JSON gzip'd, or the plain text; empty when missing
        bool typeAndMove = false;
        bool json = true; // gzip'd JSON, else plain text shown as decoded
        bool encode = false; // the plain text itself pasted and encoded to Base64
        QString text{};   // what is pasted, made as the case begins
    };
    std::vector<Paste> pastes = {
        {QStringLiteral("gzip'd generated records, %1").arg(megabytes(qint64(24) << 16)),
         [] { return jsonDocument(sized(qint64(24) << 16)); }},
        {QStringLiteral("gzip'd generated records, %1").arg(megabytes(qint64(24) << 20)),
         [] { return jsonDocument(sized(qint64(24) << 20)); }, true},
        {QStringLiteral("gzip'd citm_catalog.json twice in an array"),
         [] { return jsonArrayOf(QStringLiteral("json/citm_catalog.json"), 2).bytes; }},
        // The largest paste: Base64 of plain text, decoded and shown as it is.
        {QStringLiteral("generated lines of text, 50 MB of Base64"), [] { return plainText(sized(50000000) / 4 * 3); }, false, false},
        // Plain text pasted as it is and encoded: memory held and at peak, keys typed meanwhile.
        {QStringLiteral("generated lines of text, 52 MB pasted and encoded to Base64"), [] { return plainText(sized(52000000)); }, false,
         false, true},
    };

    ToolRun& report = sharedWithChildren<ToolRun>();
    // The sides, declared once; each runs on the paste in hand. runs[0] and runs[1]: what the
    // tool reported on 1 core and on all.
    const QString in = tmp.filePath(QStringLiteral("pasted"));
    const Paste* pasting = nullptr;
    std::vector<ToolRun> runs[2];
    auto tool = [&](Cores cores, int i) {
        return [&, cores, i] {
            report = ToolRun{};
            const Paste& paste = *pasting;
            const Sample s = probed([&] { return runForked(cores, [&] { return runTool(paste.text, paste.typeAndMove, paste.json, paste.encode, report); }); });
            runs[i].push_back(report);
            return s;
        };
    };
    Sides sides;
    const Sides::Id ours[2] = {sides.add(QStringLiteral("ours, 1 core"), tool(Cores::one, 0)),
                               sides.add(QStringLiteral("ours, all cores"), tool(Cores::all, 1))};
    const Sides::Id jsonPeer = sides.add(QStringLiteral("base64|gzip|jq"), [&] {
        return runProcess(Cores::one, {"sh", "-c", "base64 -d \"$1\" | gzip -dc | jq .", "sh", in}, out);
    });
    const Sides::Id textPeer = sides.add(QStringLiteral("base64 -d"), [&] { return runProcess(Cores::one, {"base64", "-d", in}, out); });
    const Sides::Id encodePeer = sides.add(QStringLiteral("base64 -w0"), [&] { return runProcess(Cores::one, {"base64", "-w0", in}, out); });
    sides.onlyWhen(jsonPeer, [&] { return pasting->json; });
    sides.onlyWhen(textPeer, [&] { return !pasting->json && !pasting->encode; });
    sides.onlyWhen(encodePeer, [&] { return pasting->encode; });
    std::vector<Sides::Results> results(pastes.size());
    std::vector<std::array<double, 2>> shownMedians(pastes.size());
    for (Paste& paste : pastes) {
        if (!suite.wants(paste.name))
            continue;
        const QByteArray source = paste.source();
        if (skippedWithoutCorpus(source, paste.name))
            continue;
        paste.text = paste.encode ? QString::fromUtf8(source) : QString::fromLatin1((paste.json ? deflated(source, 31) : source).toBase64());
        writeFile(in, paste.encode ? source : paste.text.toLatin1());
        pasting = &paste;
        runs[0].clear();
        runs[1].clear();
        const Sides::Results s = suite.measure(paste.encode ? QStringLiteral("%1: %2 of UTF-8").arg(paste.name, megabytes(source.size()))
                                                            : QStringLiteral("%1: %2 of Base64 of %3").arg(paste.name, megabytes(paste.text.size()), megabytes(source.size())),
                                               paste.encode ? source.size() : paste.text.size(), sides);
        const Series& peer = s[paste.json ? jsonPeer : paste.encode ? encodePeer : textPeer];
        const ToolRun& last = runs[0].empty() ? ToolRun{} : runs[0].back();
        std::printf("  output: %s%s, %lld bytes decoded, %lld characters shown (the peer wrote %lld bytes; its\n"
                    "  peak includes this process's share at the fork: an empty program's peak here is %.0f MB)\n",
                    last.formatted ? (paste.json ? "formatted JSON" : paste.encode ? "Base64" : "text") : (paste.json ? "NOT formatted" : "NOT text"),
                    last.shown ? "" : ", NOT shown in the pane", (long long)last.outputBytes, (long long)last.shownChars,
                    (long long)peer.outBytes(), runProcess(Cores::one, {"true"}).peakMB);
        if (paste.encode) {
            // Floor: the input editor's text, Latin-1 for this text (1x), and the Base64 shown
            // in the output editor, Latin-1 too (4/3x).
            const double textMB = source.size() / 1e6;
            for (int i : {0, 1}) {
                const QString where = i ? QStringLiteral("all cores") : QStringLiteral("1 core");
                const bool shownAll = !runs[i].empty() && std::all_of(runs[i].begin(), runs[i].end(), [](const ToolRun& r) { return r.shown && r.formatted; });
                const double idle = median(runs[i], &ToolRun::idleMB) / textMB, peak = median(runs[i], &ToolRun::peakMB) / textMB;
                const double echo = median(runs[i], &ToolRun::slowestEchoMs);
                std::printf("  %s: held once idle %.2fx the text, peak %.2fx (floor 2.33x: the input's and the output's\n"
                            "    Latin-1 text in their editors); %.0f keys typed while the paste went in, slowest shown after %.1f ms\n",
                            qPrintable(where), idle, peak, median(runs[i], &ToolRun::keysDuring), echo);
                // A quick run's text is too small for its multiples to say anything: the process's
                // own growth outweighs it.
                if (suite.quick())
                    continue;
                targets.check(QStringLiteral("52 MB paste encoded: held once idle at most 3x the text, %1").arg(where),
                              shownAll && idle > 0 && idle <= 3, QStringLiteral("%1x median%2").arg(idle, 0, 'f', 2).arg(shownAll ? "" : ", NOT shown"));
                targets.check(QStringLiteral("52 MB paste encoded: peak at most 4x the text, %1").arg(where), shownAll && peak > 0 && peak <= 4,
                              QStringLiteral("%1x median").arg(peak, 0, 'f', 2));
                targets.check(QStringLiteral("52 MB paste encoded: keys typed meanwhile shown within 50 ms, %1").arg(where),
                              echo >= 0 && echo <= 50, QStringLiteral("%1 ms median").arg(echo, 0, 'f', 1));
            }
        } else if (!paste.json) {
            // The largest paste: how long the GUI thread is held while it goes in and its text comes out.
            for (int i : {0, 1}) {
                const double stall = median(runs[i], &ToolRun::pasteStallMs);
                const double limit = i ? 50 : 100;
                const bool shownAll = std::all_of(runs[i].begin(), runs[i].end(), [](const ToolRun& r) { return r.shown && r.formatted; });
                targets.check(QStringLiteral("%1 MB paste of Base64: no GUI stall over %2 ms from the paste until it settles, %3")
                                  .arg(paste.text.size() / 1e6, 0, 'f', 0).arg(limit).arg(i ? "all cores" : "1 core"),
                              s[ours[i]].ok() && shownAll && stall >= 0 && stall <= limit,
                              QStringLiteral("%1 ms median%2").arg(stall, 0, 'f', 1).arg(shownAll ? "" : ", NOT shown"));
            }
        }
        for (int i : {0, 1})
            std::printf("  %s: paste %s, then shown %s; GUI stall during paste %s\n", i ? "all cores" : "1 core   ",
                        qPrintable(spread(runs[i], &ToolRun::insertMs)), qPrintable(spread(runs[i], &ToolRun::shownMs)),
                        qPrintable(spread(runs[i], &ToolRun::pasteStallMs)));
        // The encoded paste's run waits for its idle reading: its whole run is no figure.
        if (!paste.encode) {
            std::printf("  whole run:\n");
            for (const Sides::Id side : ours)
                printRatio(s[side], peer);
        }
        if (paste.typeAndMove) {
            for (int i : {0, 1})
                std::printf("  %s: the bare view given the formatted text shows it in %s\n", i ? "all cores" : "1 core   ",
                            qPrintable(spread(runs[i], &ToolRun::bareMs)));
            for (int i : {0, 1})
                std::printf("  %s: slowest keystroke %s, GUI stall while typing %s, moving in output %s\n", i ? "all cores" : "1 core   ",
                            qPrintable(spread(runs[i], &ToolRun::slowestKeyMs)), qPrintable(spread(runs[i], &ToolRun::typingStallMs)),
                            qPrintable(spread(runs[i], &ToolRun::outputStallMs)));
            for (int i : {0, 1}) {
                const QString where = i ? QStringLiteral("all cores") : QStringLiteral("1 core");
                const bool formatted = std::all_of(runs[i].begin(), runs[i].end(), [](const ToolRun& r) { return r.formatted; });
                const double shown = median(runs[i], &ToolRun::shownMs);
                targets.check(QStringLiteral("%1 MB paste to formatted output within 1000 ms, %2").arg(paste.text.size() / 1e6, 0, 'f', 1).arg(where),
                              s[ours[i]].ok() && formatted && shown < 1000,
                              QStringLiteral("%1 ms median%2").arg(shown, 0, 'f', 0).arg(formatted ? "" : ", NOT formatted"));
                const double key = median(runs[i], &ToolRun::slowestKeyMs);
                targets.check(QStringLiteral("slowest keystroke under 50 ms, %1").arg(where), key >= 0 && key < 50,
                              QStringLiteral("%1 ms median").arg(key, 0, 'f', 1));
                const double typing = median(runs[i], &ToolRun::typingStallMs);
                targets.check(QStringLiteral("GUI stall while typing under 50 ms, %1").arg(where), typing >= 0 && typing < 50,
                              QStringLiteral("%1 ms median").arg(typing, 0, 'f', 1));
                const double moving = median(runs[i], &ToolRun::outputStallMs);
                targets.check(QStringLiteral("GUI stall moving in the output under 50 ms, %1").arg(where), moving >= 0 && moving < 50,
                              QStringLiteral("%1 ms median").arg(moving, 0, 'f', 1));
            }
        }
        std::printf("\n");
        const size_t at = size_t(&paste - pastes.data());
        results[at] = s;
        shownMedians[at] = {median(runs[0], &ToolRun::shownMs), median(runs[1], &ToolRun::shownMs)};
    }
    if (!results[0].empty() && !results[1].empty()) {
        const double small = pastes[0].text.size(), large = pastes[1].text.size();
        auto shownGrowth = [&](int i) {
            return shownMedians[0][i] > 0 && shownMedians[1][i] > 0 ? (shownMedians[1][i] / large) / (shownMedians[0][i] / small) : -1;
        };
        std::printf("Growth from %s to %s of pasted Base64, time per byte (1 = linear): shown 1 core %.2f, all cores %.2f;\n"
                    "  whole run (its start included) 1 core %.2f, all cores %.2f; peer %.2f\n",
                    qPrintable(megabytes(qint64(small))), qPrintable(megabytes(qint64(large))), shownGrowth(0), shownGrowth(1),
                    growth(results[0][ours[0]], qint64(small), results[1][ours[0]], qint64(large)),
                    growth(results[0][ours[1]], qint64(small), results[1][ours[1]], qint64(large)),
                    growth(results[0][jsonPeer], qint64(small), results[1][jsonPeer], qint64(large)));
    }

    const QString folder = qEnvironmentVariable("QUORRIX_SCREENSHOT_DIR");
    if (!folder.isEmpty())
        runForked(Cores::all, [&] { return screenshots(folder), qint64(0); });
    return suite.finish();
}
