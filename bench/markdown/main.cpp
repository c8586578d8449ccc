// Markdown to HTML on the real corpus (a programming book's Markdown, cut and repeated) and on
// generated documents of 1 to 100 MB, beside md4c and cmark-gfm (tables, strikethrough,
// autolinks, task lists) on the same bytes. Ours is what opening the file runs in the tool: the
// bytes decoded as the file loader does, then the view model's step that makes the document (line
// breaks, the HTML the preview is given, its byte count, the lines and words of the footer); the
// preview takes the HTML as the string made, so nothing is encoded after. Ours runs pinned to one
// CPU and on all of them, the peers on one. Each run is a fresh copy of this program that reads
// the input and times one call: the first of the process, or, warm, the second after an untimed
// first. A fresh program rather than a fork: a forked child would start from this parent's heap,
// whose leftovers serve some sizes of allocation from memory already paged in and not others.
//
// Usage: bench-markdown
//        bench-markdown --child ours|md4c|cmark first|warm <file>   (one run, for the parent)

#include "kit/TextFileLoader.h"
#include "tools/markdown/MarkdownToolViewModel.h"
#include "support/Corpus.h"
#include "support/Machine.h"
#include "support/SelfRun.h"
#include "support/Series.h"
#include "support/Shapes.h"
#include "support/Suite.h"
#include "support/Targets.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/resource.h>
#include <time.h>

extern "C" int md_html(const char* input, unsigned inputSize, void (*processOutput)(const char*, unsigned, void*),
                       void* userdata, unsigned parserFlags, unsigned rendererFlags);

namespace {

using namespace bench;

// md4c's HTML renderer (its header is not installed here): tables, strikethrough, task lists
// and permissive autolinks, as the GitHub dialect sets them.
constexpr unsigned kMd4cGithubDialect = 0x0004 | 0x0008 | 0x0400 | 0x0100 | 0x0200 | 0x0800;

// The same extensions on cmark-gfm's side.
const char* const kCmarkExtensions[] = {"table", "strikethrough", "autolink", "tasklist"};

QString generate(qsizetype target, quint32 seed)
{
    QRandomGenerator rng(seed);
    const QStringList words{"the", "preview", "follows", "editor", "line", "map", "scroll", "quorrix", "café", "naïve",
                            "markdown", "block", "table", "value", "x<y", "a&b", "snake_case", "übung", "日本語", "text"};
    auto word = [&] { return words[rng.bounded(int(words.size()))]; };
    auto sentence = [&] {
        QString s;
        const int n = 6 + rng.bounded(14);
        for (int k = 0; k < n; ++k) {
            if (k)
                s += u' ';
            switch (rng.bounded(24)) {
            case 0: s += "**" + word() + "**"; break;
            case 1: s += '*' + word() + '*'; break;
            case 2: s += '`' + word() + '`'; break;
            case 3: s += '[' + word() + "](https://example.com/" + word() + ')'; break;
            case 4: s += "https://quorrix.dev/docs/" + word(); break;
            case 5: s += "~~" + word() + "~~"; break;
            case 6: s += "![" + word() + "](img/" + word() + ".png)"; break;
            default: s += word();
            }
        }
        return s + '.';
    };
    QString out;
    out.reserve(target + 4096);
    int section = 0;
    while (out.size() < target) {
        out += "## Section " + QString::number(++section) + "\n\n";
        switch (rng.bounded(6)) {
        case 0:
        case 1:
            for (int k = 0, n = 2 + rng.bounded(4); k < n; ++k)
                out += sentence() + '\n';
            out += '\n';
            break;
        case 2:
            for (int k = 0, n = 3 + rng.bounded(8); k < n; ++k)
                out += QString(2 * rng.bounded(3), u' ') + (rng.bounded(3) ? "- " : "1. ") + (rng.bounded(5) ? "" : "[x] ")
                       + sentence() + '\n';
            out += '\n';
            break;
        case 3:
            out += "| Name | Size | Note |\n|:--|--:|:-:|\n";
            for (int k = 0, n = 3 + rng.bounded(10); k < n; ++k)
                out += "| " + word() + " | " + QString::number(rng.bounded(100000)) + " | " + sentence() + " |\n";
            out += '\n';
            break;
        case 4:
            out += "```cpp\n";
            for (int k = 0, n = 3 + rng.bounded(12); k < n; ++k)
                out += "    if (a < b && c > d) { return \"" + word() + "\"; }\n";
            out += "```\n\n";
            break;
        default:
            for (int k = 0, n = 1 + rng.bounded(4); k < n; ++k)
                out += "> " + sentence() + '\n';
            out += '\n';
        }
    }
    return out;
}

// What a call made, kept until its time is taken: the tool keeps the document it opens, and a
// result's release is no part of the conversion, for any side.
struct Made {
    MarkdownToolViewModel::Document document;
    QByteArray bytes;
    char* html = nullptr;
    cmark_node* tree = nullptr;
    cmark_parser* parser = nullptr;
    Made() = default;
    Made(const Made&) = delete;
    Made& operator=(const Made&) = delete;
    ~Made()
    {
        std::free(html);
        if (tree)
            cmark_node_free(tree);
        if (parser)
            cmark_parser_free(parser);
    }
};

// Ours as the tool runs it on an open: the bytes decoded as the file loader decodes them (a
// leading byte-order mark dropped) and let go of, then the view model's document made of the text.
qint64 oursOpen(QByteArray bytes, Made& made)
{
    QByteArrayView view(bytes);
    if (view.startsWith("\xEF\xBB\xBF"))
        view = view.sliced(3);
    QString decoded = TextFileLoader::decodeUTF8Repairing(view);
    bytes = QByteArray();
    made.document = MarkdownToolViewModel::openedDocument(decoded);
    return made.document.rendering.htmlByteCount;
}

// QUORRIX_BENCH_HTML names a file that a child of ours writes the HTML to, as UTF-8, after its
// figures are taken: two builds' HTML compared on the same bytes.
void keepHtml(const Made& made)
{
    const QString path = qEnvironmentVariable("QUORRIX_BENCH_HTML");
    QFile file(path);
    if (!path.isEmpty() && file.open(QIODevice::WriteOnly))
        file.write(made.document.rendering.html.toUtf8());
}

qint64 cmarkConvert(QByteArray bytes, Made& made)
{
    cmark_gfm_core_extensions_ensure_registered();
    made.parser = cmark_parser_new(CMARK_OPT_DEFAULT);
    for (const char* name : kCmarkExtensions)
        if (cmark_syntax_extension* extension = cmark_find_syntax_extension(name))
            cmark_parser_attach_syntax_extension(made.parser, extension);
    cmark_parser_feed(made.parser, bytes.constData(), size_t(bytes.size()));
    made.tree = cmark_parser_finish(made.parser);
    made.html = cmark_render_html(made.tree, CMARK_OPT_DEFAULT, cmark_parser_get_syntax_extensions(made.parser));
    return qint64(std::strlen(made.html));
}

void appendOutput(const char* text, unsigned size, void* userdata)
{
    static_cast<QByteArray*>(userdata)->append(text, qsizetype(size));
}

qint64 md4cConvert(QByteArray bytes, Made& made)
{
    made.bytes.reserve(bytes.size() + bytes.size() / 4);
    md_html(bytes.constData(), unsigned(bytes.size()), appendOutput, &made.bytes, kMd4cGithubDialect, 0);
    return made.bytes.size();
}

// The file's bytes, read the same way for every side.
QByteArray readInput(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

long minorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// One run in a child: one call timed, the first of the process or the second (warm: code,
// caches, the allocator and the pool's threads warm; the first call's result released before).
// The file is read before the clock starts but inside the memory reading: a side holds the
// document's bytes as long as it needs them, and ours lets them go once decoded, as the tool's
// file loader does. What the call made is released after its figures are taken.
int childMain(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 5)
        return 2;
    const QString side = args[2];
    const bool warm = args[3] == QLatin1String("warm");
    const QString path = args[4];
    if (!QFile::exists(path))
        return 3;
    qint64 (*work)(QByteArray, Made&) = nullptr;
    if (side == QLatin1String("ours"))
        work = oursOpen;
    else if (side == QLatin1String("md4c"))
        work = md4cConvert;
    else if (side == QLatin1String("cmark"))
        work = cmarkConvert;
    else
        return 2;
    if (warm) {
        Made first;
        if (work(readInput(path), first) < 0)
            return 4;
    }
    Made made;
    const double startMB = resetPeakMemory();
    QByteArray bytes = readInput(path);
    const long faults0 = minorFaults();
    const double wall0 = nowMs(CLOCK_MONOTONIC), cpu0 = nowMs(CLOCK_PROCESS_CPUTIME_ID);
    const qint64 out = work(std::move(bytes), made);
    const double cpu = nowMs(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
    const double wall = nowMs(CLOCK_MONOTONIC) - wall0;
    const long faults = minorFaults() - faults0;
    if (out < 0)
        return 4;
    report(QStringLiteral("wall ms"), wall);
    report(QStringLiteral("cpu ms"), cpu);
    report(QStringLiteral("peak MB"), peakResidentMB() - startMB);
    report(QStringLiteral("page faults"), double(faults));
    report(QStringLiteral("out bytes"), double(out));
    if (work == oursOpen)
        keepHtml(made);
    return 0;
}

// A run of one side in a fresh copy of this program, as the child timed it.
Sample runChild(Cores cores, const char* side, bool warm, const QString& path)
{
    std::vector<Figures> figures;
    const Sample whole = runSelf(cores, {QStringLiteral("--child"), QLatin1String(side), warm ? QStringLiteral("warm") : QStringLiteral("first"), path}, figures, Probe::none);
    const Figures& f = figures.back();
    Sample s;
    if (!whole.ok || !f.contains(QStringLiteral("wall ms")))
        return s;
    s.wallMs = f.value(QStringLiteral("wall ms"));
    s.cpuMs = f.value(QStringLiteral("cpu ms"));
    s.peakMB = f.value(QStringLiteral("peak MB"));
    s.outBytes = qint64(f.value(QStringLiteral("out bytes")));
    s.ok = true;
    s.allCores = whole.allCores;
    return s;
}

// cmark-gfm takes seconds a run from some tens of megabytes on; it is no target, so it is left out there.
constexpr qsizetype cmarkLargest = 20 << 20;

QString times(double v) { return v < 0 ? QStringLiteral("n/a") : QStringLiteral("%1x").arg(v, 0, 'f', 2); }

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && QByteArray(argv[1]) == "--child")
        return childMain(argc, argv);
    // The parent only writes the inputs and starts children.
    QCoreApplication app(argc, argv);
    QTemporaryDir tmp;
    const QString keep = qEnvironmentVariable("QUORRIX_BENCH_DIR");
    const QDir dir(keep.isEmpty() ? tmp.path() : keep);
    int written = 0;
    auto writeInput = [&](const QByteArray& bytes) {
        const QString path = dir.filePath(QStringLiteral("input-%1.md").arg(++written));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(path));
        return path;
    };
    Suite suite("bench-markdown");
    std::printf("ours = the file's bytes decoded as the tool's file loader does, then MarkdownToolViewModel::openedDocument\n"
                "(the open's step: line breaks, renderMarkdownHTML, the HTML's UTF-8 size, lines and words); md4c 0.4.8\n"
                "md_html with the GitHub dialect's flags; cmark-gfm %s with its table, strikethrough, autolink and\n"
                "tasklist extensions (up to %s). Peers run on one core (they are single-threaded). First call: the\n"
                "first in a fresh process; warm: the second, after an untimed first. What differs: the three dialects\n"
                "disagree on a few constructs, so the HTML sizes differ slightly; the work (parse the whole document,\n"
                "write all of its HTML) is the same. Peak memory counts the file's bytes on every side, from before\n"
                "they are read; ours lets them go once decoded.\n\n",
                CMARK_GFM_VERSION_STRING, qPrintable(megabytes(cmarkLargest)));
    Targets& targets = suite.targets;

    // The documents: named by what they are made of and the size asked for, made only when their
    // case runs.
    const QString book = QStringLiteral("markdown/rust-book.md");
    struct Document {
        QString name;
        std::function<QByteArray()> make; // empty: the corpus file is missing
    };
    std::vector<Document> documents{{QStringLiteral("rust-book.md, its first 1 MB"), [&] { return prefix(book, 1000000).bytes; }},
                                    {QStringLiteral("rust-book.md"), [&] { return corpusFile(book).bytes; }},
                                    {QStringLiteral("rust-book.md repeated to 10 MB"), [&] { return repeatedTo(book, 10000000).bytes; }}};
    for (const int mb : {1, 10, 100})
        documents.push_back({QStringLiteral("generated %1 MB, 20-word vocabulary").arg(mb), [mb] { return generate(sized(qsizetype(mb) << 20), 7).toUtf8(); }});
    for (const int mb : {1, 10, 100})
        documents.push_back({QStringLiteral("generated %1 MB of many different files").arg(mb), [mb] { return markdownOfManyFiles(sized(qint64(mb) << 20), 11); }});
    for (const LeftOpen open : {LeftOpen::fence, LeftOpen::htmlBlock, LeftOpen::list})
        documents.push_back({QStringLiteral("generated 10 MB with %1 near its start").arg(leftOpenName(open)),
                             [open] { return markdownLeftOpen(open, sized(10 << 20), 13); }});

    // The sides, declared once; each runs on the document in hand.
    QString path;
    qsizetype size = 0;
    auto child = [&path](Cores cores, const char* side, bool warm) {
        return [&path, cores, side, warm] { return runChild(cores, side, warm, path); };
    };
    Sides sides;
    const Sides::Id one = sides.add(QStringLiteral("ours, 1 core"), child(Cores::one, "ours", false));
    const Sides::Id all = sides.add(QStringLiteral("ours, all cores"), child(Cores::all, "ours", false));
    const Sides::Id md4c = sides.add(QStringLiteral("md4c"), child(Cores::one, "md4c", false));
    const Sides::Id warmOne = sides.add(QStringLiteral("ours, 1 core, warm"), child(Cores::one, "ours", true));
    const Sides::Id warmAll = sides.add(QStringLiteral("ours, all cores, warm"), child(Cores::all, "ours", true));
    const Sides::Id warmMd4c = sides.add(QStringLiteral("md4c, warm"), child(Cores::one, "md4c", true));
    const Sides::Id cmark = sides.add(QStringLiteral("cmark-gfm"), child(Cores::one, "cmark", false));
    sides.onlyWhen(cmark, [&size] { return size <= cmarkLargest; });

    // Every document, first call and warm: one core at least md4c's throughput; all cores never
    // slower than one, and from the whole book (2.8 MB) on at least twice md4c's; every run of
    // ours within 1.5 times its median.
    constexpr qint64 twiceFrom = 2700000;
    const Targets::Id oneCore = targets.declare(QStringLiteral("1 core at least md4c's throughput, every document, first call and warm"),
                                                QStringLiteral("no document slower"), QStringLiteral("slower on "));
    const Targets::Id allCores = targets.declare(QStringLiteral("all cores at least 2x md4c's throughput from %1 on").arg(megabytes(twiceFrom)),
                                                 QStringLiteral("no document slower"), QStringLiteral("slower on "));
    const Targets::Id allOverOne = targets.declare(QStringLiteral("all cores never slower than 1 core"), QStringLiteral("no document slower"),
                                                   QStringLiteral("slower on "));
    const Targets::Id steady = targets.declare(QStringLiteral("ours steady: slowest run at most 1.5x the median"),
                                               QStringLiteral("every run of ours"), QStringLiteral("beyond on "));
    std::vector<Sides::Results> results(documents.size());
    std::vector<qint64> sizes(documents.size());
    for (size_t i = 0; i < documents.size(); ++i) {
        if (!suite.wants(documents[i].name))
            continue;
        const QByteArray bytes = documents[i].make();
        if (skippedWithoutCorpus(bytes, documents[i].name))
            continue;
        path = writeInput(bytes);
        size = sizes[i] = bytes.size();
        const Sides::Results& r = results[i] = suite.measure(QStringLiteral("%1 (%2)").arg(documents[i].name, megabytes(size)), size, sides);
        for (const auto& [ours, peer] : {std::pair{one, md4c}, {all, md4c}, {warmOne, warmMd4c}, {warmAll, warmMd4c}})
            printRatio(r[ours], r[peer]);
        if (r.has(cmark))
            for (const Sides::Id ours : {one, all})
                printRatio(r[ours], r[cmark]);
        std::printf("\n");
        const QString& doc = documents[i].name;
        for (const bool warm : {false, true}) {
            const Series& o = r[warm ? warmOne : one];
            const Series& a = r[warm ? warmAll : all];
            const Series& peer = r[warm ? warmMd4c : md4c];
            const QString when = warm ? QStringLiteral("warm") : QStringLiteral("first");
            if (speedup(o, peer) < 1)
                targets.miss(oneCore, QStringLiteral("%1 %2 %3").arg(doc, when, times(speedup(o, peer))));
            if (size >= twiceFrom && speedup(a, peer) < 2)
                targets.miss(allCores, QStringLiteral("%1 %2 %3").arg(doc, when, times(speedup(a, peer))));
            if (!a.ok() || !o.ok() || a.medianMs() > o.medianMs())
                targets.miss(allOverOne, QStringLiteral("%1 %2 %3").arg(doc, when, times(speedup(a, o))));
            for (const Series* ours : {&o, &a}) {
                const double spread = ours->ok() && ours->medianMs() > 0 ? ours->maxMs() / ours->medianMs() : -1;
                if (spread < 0 || spread > 1.5)
                    targets.miss(steady, QStringLiteral("%1: %2 at %3").arg(ours->name, times(spread), doc));
            }
        }
    }
    targets.judge();

    // Growth: the time per byte of the book repeated to 10 MB over that of the book once, the same
    // text (its first megabyte alone is not: it costs more per byte than the rest); at most 1.1 is
    // "10 MB costs at most 11 times 1 MB".
    const size_t bookAt = 1, repeatedAt = 2; // the book once, and repeated to 10 MB
    const qint64 bookBytes = sizes[bookAt], repeatedBytes = sizes[repeatedAt];
    auto perByteGrowth = [&](Sides::Id side) { return growth(results[bookAt][side], bookBytes, results[repeatedAt][side], repeatedBytes); };
    if (!results[bookAt].empty() && !results[repeatedAt].empty()) {
        for (const auto& [where, onOne] : {std::pair{one, true}, {all, false}}) {
            const double oursGrowth = perByteGrowth(where);
            const double md4cGrowth = perByteGrowth(md4c);
            const QString detail = QStringLiteral("time per MB at %1 over that at %2: %3 (md4c %4)")
                                       .arg(megabytes(repeatedBytes), megabytes(bookBytes))
                                       .arg(oursGrowth, 0, 'f', 2).arg(md4cGrowth, 0, 'f', 2);
            if (onOne)
                targets.check(QStringLiteral("linear growth on 1 core, 10 MB at most 11x 1 MB"), oursGrowth >= 0 && oursGrowth <= 1.1, detail);
            else
                std::printf("  all cores, %s\n", qPrintable(detail));
        }
    }
    std::printf("\n");

    struct Pathological {
        const char* name;
        QString text;
    };
    QString nestedQuoteLines;
    for (int k = 1; k <= 10000; ++k)
        nestedQuoteLines += QString(std::min(k, 40), u'>') + " x\n";
    QString deepList;
    for (int k = 0; k < 10000; ++k)
        deepList += QString(k % 200, u' ') + "- item\n";
    const Pathological cases[] = {
        {"1 MB line of [", QString(1024 * 1024, u'[')},
        {"100,000 *", QString(100000, u'*')},
        {"text + 100,000 *", "a" + QString(100000, u'*')},
        {"10,000 nested >", QString(10000, u'>') + " x"},
        {"10,000 > lines", nestedQuoteLines},
        {"100,000 backticks", "a" + QString(100000, u'`')},
        {"50,000 [a](", QString("[a](").repeated(50000)},
        {"10,000 list levels", deepList},
    };
    if (std::none_of(std::begin(cases), std::end(cases), [&](const Pathological& c) { return suite.matches(QStringLiteral("pathological ") + c.name); }))
        return suite.finish();
    std::printf("\nPathological documents (ours on 1 core, first calls):\n");
    Sides pathological;
    const Sides::Id pathOurs = pathological.add(QStringLiteral("ours, 1 core"), child(Cores::one, "ours", false));
    const Sides::Id pathMd4c = pathological.add(QStringLiteral("md4c"), child(Cores::one, "md4c", false));
    const Sides::Id pathCmark = pathological.add(QStringLiteral("cmark-gfm"), child(Cores::one, "cmark", false));
    bool pathologicalFast = true;
    for (const Pathological& c : cases) {
        const QString name = QStringLiteral("pathological ") + c.name;
        if (!suite.wants(name))
            continue;
        const QByteArray bytes = c.text.toUtf8();
        path = writeInput(bytes);
        const Sides::Results r = suite.measure(name, bytes.size(), pathological);
        pathologicalFast = pathologicalFast && r[pathOurs].ok() && r[pathOurs].medianMs() < 100;
        printRatio(r[pathOurs], r[pathMd4c]);
        printRatio(r[pathOurs], r[pathCmark]);
        std::printf("\n");
    }
    targets.check(QStringLiteral("every pathological document under 100 ms"), pathologicalFast, QStringLiteral("ours on 1 core"));
    return suite.finish();
}
