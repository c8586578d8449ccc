// Validate, pretty-print (2 spaces) and minify, from the file's bytes to UTF-8 bytes, on the
// three standard documents of the corpus and on generated ones from 1 to 100 MB, beside RapidJSON
// and simdjson on the same bytes. Ours runs pinned to one CPU and on all of them; each run is a
// child process of its own, timed on its first call and, in other children, on a second call
// after an untimed first.

#include "kit/TextFileLoader.h"
#include "formats/Utf8Encoder.h"
#include "formats/JSONDocument.h"
#include "formats/JSONFormatter.h"
#include "formats/JSONParser.h"
#include "support/Corpus.h"
#include "support/Machine.h"
#include "support/Shapes.h"
#include "support/Suite.h"

#include <QCoreApplication>
#include <QRandomGenerator>

#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <simdjson.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <time.h>

#define QUORRIX_TEXT(x) #x
#define QUORRIX_STRING(x) QUORRIX_TEXT(x)

namespace {

using namespace bench;

// A realistic document: records as a web service sends them, with text in several scripts and
// emoji (raw and as \u escapes), escaped quotes, line breaks and solidi, coordinates and prices
// as floats of every length, timestamps, nulls and nesting.
QByteArray generateRealistic(qint64 target, quint32 seed)
{
    QRandomGenerator rng(seed);
    QByteArray out;
    out.reserve(target + 8192);
    const char* texts[] = {"Grüße aus Köln, schönes Wetter heute", "Привет, как дела? Всё хорошо",
                           "東京タワーからの眺め、最高でした", "今天的天气非常好，我们去公园散步吧",
                           "서울의 밤은 아름답습니다", "Καλημέρα από την Αθήνα", "مرحبا بكم في الموقع",
                           "Loved it \\ud83d\\ude00 would \\\\ come again", "He said \\\"hi\\\" and left\\nNew line",
                           "Price dropped to 12,50 € 🎉🔥", "naïve café résumé façade", "plain ascii words only here"};
    const char* names[] = {"Jürgen", "Анна", "佐藤", "王芳", "김민준", "Σοφία", "أحمد", "O\\u2019Brien", "Zoë 🌸", "sam_smith"};
    const char* tags[] = {"travel", "café", "東京", "новости", "🎉", "deal\\tnow", "\\u00e9t\\u00e9", "music"};
    auto text = [&] { return QByteArray(texts[rng.bounded(int(std::size(texts)))]); };
    auto name = [&] { return QByteArray(names[rng.bounded(int(std::size(names)))]); };
    auto tag = [&] { return QByteArray(tags[rng.bounded(int(std::size(tags)))]); };
    out += "{\"meta\": {\"source\": \"https:\\/\\/api.example.org\\/v2\\/items\", \"generated\": \"2026-12-09T05:20:00Z\"},\n \"items\": [\n";
    qint64 id = 0;
    while (out.size() < target) {
        if (id)
            out += ",\n";
        out += "  {\"id\": " + QByteArray::number(100000000 + id) + ", \"user\": {\"name\": \"" + name() + "\", ";
        out += "\"verified\": " + QByteArray(rng.bounded(2) ? "true" : "false") + ", \"followers\": "
               + QByteArray::number(rng.bounded(5000000)) + "}, ";
        out += "\"text\": \"" + text() + " " + text() + "\", ";
        out += "\"url\": \"https:\\/\\/example.org\\/p\\/" + QByteArray::number(rng.generate(), 36) + "\", ";
        out += "\"location\": {\"type\": \"Point\", \"coordinates\": ["
               + QByteArray::number(rng.generateDouble() * 360 - 180, 'g', 17) + ", "
               + QByteArray::number(rng.generateDouble() * 180 - 90, 'g', 9) + "]}, ";
        out += "\"price\": " + QByteArray::number(rng.bounded(100000) / 100.0, 'f', 2) + ", \"rating\": "
               + QByteArray::number(rng.generateDouble() * 5, 'g', 3) + ", \"ratio\": "
               + QByteArray::number(rng.generateDouble() / 1e6, 'e', 4) + ", ";
        out += "\"tags\": [";
        const int tags = rng.bounded(5);
        for (int t = 0; t < tags; ++t)
            out += (t ? ", \"" : "\"") + tag() + "\"";
        out += "], \"reply_to\": " + (rng.bounded(3) ? QByteArray("null") : QByteArray::number(rng.bounded(1000000)));
        out += ", \"created\": \"2026-" + QByteArray::number(1 + rng.bounded(12)) + "-" + QByteArray::number(1 + rng.bounded(28))
               + "T12:00:00+01:00\"}";
        ++id;
    }
    out += "\n]}\n";
    return out;
}

// The peer's pretty and compact writers take the reader's events; numbers pass through as
// their text, as ours keeps them.
constexpr unsigned kPeerFlags = rapidjson::kParseNumbersAsStringsFlag | rapidjson::kParseValidateEncodingFlag;

enum class Op { validate, pretty, minify };

qint64 rapidRun(Op op, const QByteArray& bytes)
{
    rapidjson::Reader reader;
    rapidjson::StringStream in(bytes.constData());
    if (op == Op::validate) {
        rapidjson::BaseReaderHandler<> handler;
        return reader.Parse<kPeerFlags>(in, handler).IsError() ? -1 : 0;
    }
    rapidjson::StringBuffer buffer;
    bool ok;
    if (op == Op::pretty) {
        rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
        writer.SetIndent(' ', 2);
        ok = !reader.Parse<kPeerFlags>(in, writer).IsError();
    } else {
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        ok = !reader.Parse<kPeerFlags>(in, writer).IsError();
    }
    return ok ? qint64(buffer.GetSize()) : -1;
}

// The peer's other way: the whole Document built from the events, then written by Accept; its
// numbers are parsed and written again from their values.
qint64 rapidDocumentRun(Op op, const QByteArray& bytes)
{
    rapidjson::Document document;
    if (document.Parse<rapidjson::kParseValidateEncodingFlag>(bytes.constData(), size_t(bytes.size())).HasParseError())
        return -1;
    if (op == Op::validate)
        return 0;
    rapidjson::StringBuffer buffer;
    if (op == Op::pretty) {
        rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
        writer.SetIndent(' ', 2);
        document.Accept(writer);
    } else {
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        document.Accept(writer);
    }
    return qint64(buffer.GetSize());
}

// simdjson has no pretty printer (3.0); its minify here parses (validating) and writes the DOM
// back, so numbers are written again from their binary values. One parser serves every call of
// the process, as the library is meant to be used: a warm call reuses its buffers. The input
// comes padded, made once before any call is timed, as a program using the library keeps it.
qint64 simdRun(Op op, const simdjson::padded_string& padded)
{
    static simdjson::dom::parser parser;
    simdjson::dom::element root;
    if (parser.parse(padded).get(root) != simdjson::SUCCESS)
        return -1;
    if (op == Op::validate)
        return 0;
    return qint64(simdjson::minify(root).size());
}

// Ours, as the tool runs it: the bytes checked as it opens a file (kept as they are when they
// are well-formed UTF-8), then the verdict alone, or the tool's formatting run
// (JSONFormatter::outputOnShow, as JSONToolViewModel asks for it), which prints UTF-8.
qint64 oursRun(Op op, const QByteArray& bytes)
{
    const QByteArray utf8 = TextFileLoader::repairedUTF8(bytes);
    if (op == Op::validate)
    {
        // The JSON tool's verdict with keys in source order, its default: no tape is built.
        JSONDocument document;
        return JSONParser::parse(utf8, &document, false).error ? -1 : 0;
    }
    const bool pretty = op == Op::pretty;
    std::atomic_bool cancelled{false};
    // The tool's own run: the verdict and the one text on show.
    const JSONFormatter::Outputs shown = JSONFormatter::outputOnShow(
        utf8, JSONFormatter::Indent::spaces(2), JSONFormatter::SortMode::none, &cancelled, pretty);
    if (!shown.validation.isValid)
        return -1;
    return pretty ? shown.formatted.size() : shown.minified.size();
}

QString times(double v) { return v < 0 ? QStringLiteral("n/a") : QStringLiteral("%1x").arg(v, 0, 'f', 2); }

QString ms(double v) { return QString::number(v, 'f', 2); }

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    Suite suite("bench-json");
    std::printf("From the file's bytes (in memory) to UTF-8 bytes. ours = UTF-8 check as the tool opens a file,\n"
                "then JSONParser::parse without the tape (the JSON tool's verdict with keys in source order), or\n"
                "the tool's formatting run (JSONFormatter::outputs with the output on show, pretty with 2 spaces or\n"
                "minified, handed over first and the other left unprinted, as the view model asks for it), printing\n"
                "UTF-8 from the checked bytes. RapidJSON %s = Reader (numbers kept as text,\n"
                "UTF-8 validated) into PrettyWriter / Writer, or into a handler that drops the events; RapidJSON\n"
                "Document = the Document parsed (numbers as values), then written by Accept.\n"
                "simdjson %s = DOM parse with one parser reused by every call of the child (validates; the\n"
                "input padded once before the timed calls, as a program using it keeps its input) and, for minify,\n"
                "the DOM written back (what differs: numbers are written again from doubles); no pretty printer.\n"
                "Peers run on one core (single-threaded). \"first\": the first call in a fresh child, as the tool\n"
                "meets a document (every side's buffers are fresh pages there). \"warm\": a second call in a child,\n"
                "after an untimed first; its peak is above what the child held when it began.\n"
                "Cases are named \"<document>, <validate|pretty|minify>\"; options: --only <text>, --list, --quick.\n\n",
                RAPIDJSON_VERSION_STRING, QUORRIX_STRING(SIMDJSON_VERSION));
    const struct {
        Op op;
        const char* name;
    } ops[] = {{Op::validate, "validate"}, {Op::pretty, "pretty"}, {Op::minify, "minify"}};
    const auto caseName = [](const QString& input, const char* op) { return QStringLiteral("%1, %2").arg(input, QLatin1String(op)); };
    // A generated document, made only when one of its cases will run; named by the size asked
    // for, so that a case has one name in every run (--quick cuts the bytes).
    const auto generatedOnce = [&](const QString& what, const std::function<QByteArray()>& make) {
        const QString name = QStringLiteral("generated ") + what;
        const bool wanted = !suite.listing()
            && std::any_of(std::begin(ops), std::end(ops), [&](const auto& o) { return suite.matches(caseName(name, o.name)); });
        return Input{name, wanted ? make() : QByteArray()};
    };

    std::vector<Input> inputs;
    for (const char* name : {"json/canada.json", "json/citm_catalog.json", "json/twitter.json"})
        if (Input file = corpusFile(QString::fromLatin1(name)); !file.isEmpty())
            inputs.push_back(std::move(file));
    if (inputs.empty())
        std::printf("(no corpus found: set QUORRIX_BENCH_CORPUS; real documents skipped)\n\n");
    const struct {
        int megabytes;
        quint32 seed;
    } sizes[] = {{1, 7}, {10, 17}, {50, 57}, {100, 97}};
    const size_t firstGenerated = inputs.size();
    for (const auto& [mb, seed] : sizes) {
        const QString name = QStringLiteral("records of a web service, %1 MB").arg(mb);
        inputs.push_back(generatedOnce(name, [&] { return generateRealistic(sized(qint64(mb) << 20), seed); }));
    }
    const size_t small = firstGenerated, large = inputs.size() - 1;
    for (const JSONShape shape : allJSONShapes())
        for (const auto& [bytes, size] : {std::pair{qint64(1000), "1 KB"}, {qint64(10) * 1000, "10 KB"}, {qint64(100) * 1000, "100 KB"},
                                           {qint64(1000) * 1000, "1 MB"}, {qint64(100) * 1000 * 1000, "100 MB"}}) {
            const QString name = QStringLiteral("%1, %2").arg(jsonShapeName(shape), QLatin1String(size));
            inputs.push_back(generatedOnce(name, [&] { return jsonShaped(shape, sized(bytes), 5); }));
        }

    for (const auto& [op, opName] : ops) {
        // An operation none of whose cases run declares no targets: they would read as met.
        if (!suite.listing() && std::none_of(inputs.begin(), inputs.end(), [&](const Input& in) { return suite.matches(caseName(in.name, opName)); }))
            continue;
        const QString what = QLatin1String(opName);
        Targets& targets = suite.targets;
        const Targets::Id firstTarget = targets.declare(
            QStringLiteral("%1, first call, at least RapidJSON's throughput on 1 core (Reader and Document), every document").arg(what),
            QStringLiteral("no document slower"), QStringLiteral("slower on "));
        const Targets::Id warmTarget = targets.declare(
            QStringLiteral("%1, warm, at least RapidJSON's throughput on 1 core (Reader and Document), every document").arg(what),
            QStringLiteral("no document slower"), QStringLiteral("slower on "));
        const Targets::Id coreTarget = targets.declare(QStringLiteral("%1 on all cores never slower than on one").arg(what),
                                                       QStringLiteral("no document slower"), QStringLiteral("slower on "));
        const Targets::Id spreadTarget = targets.declare(QStringLiteral("%1: our slowest run at most 1.5x our median").arg(what),
                                                         QStringLiteral("every series within"), QStringLiteral("beyond on "));
        Targets::Id simdTarget;
        if (op != Op::pretty)
            simdTarget = targets.declare(
                QStringLiteral("%1, warm, at least simdjson's throughput on 1 core (one parser reused%2), every document")
                    .arg(what, op == Op::minify ? QStringLiteral(", its DOM minified") : QString()),
                QStringLiteral("no document slower"), QStringLiteral("slower on "));
        Targets::Id memoryTarget;
        if (op == Op::pretty)
            memoryTarget = targets.declare(QStringLiteral("pretty memory at most twice RapidJSON's"), QStringLiteral("every document within"),
                                           QStringLiteral("beyond on "));

        // The sides, once for every document: each reads the document in hand.
        const QByteArray* current = nullptr;
        simdjson::padded_string padded;
        const Op o = op;
        Sides sides;
        const Sides::FirstAndWarm rapid = sides.firstAndWarm([&current, o] { return oursRun(o, *current); }, QStringLiteral("RapidJSON"),
                                                             [&current, o] { return rapidRun(o, *current); });
        const std::function<qint64()> document = [&current, o] { return rapidDocumentRun(o, *current); };
        const Sides::Id documentFirst = sides.first(QStringLiteral("RapidJSON Document"), Cores::one, document);
        const Sides::Id documentWarm = sides.warm(QStringLiteral("RapidJSON Document warm"), Cores::one, document);
        Sides::Id simdFirst, simdWarm;
        if (op != Op::pretty) {
            const std::function<qint64()> simd = [&padded, o] { return simdRun(o, padded); };
            simdFirst = sides.first(QStringLiteral("simdjson"), Cores::one, simd);
            simdWarm = sides.warm(QStringLiteral("simdjson warm"), Cores::one, simd);
        }

        std::vector<Sides::Results> measured(inputs.size());
        for (size_t i = 0; i < inputs.size(); ++i) {
            const Input& input = inputs[i];
            if (!suite.wants(caseName(input.name, opName)))
                continue;
            current = &input.bytes;
            if (op != Op::pretty)
                padded = simdjson::padded_string(input.bytes.constData(), size_t(input.bytes.size()));
            measured[i] = suite.measure(caseName(input.name, opName), input.bytes.size(), sides);
            const Sides::Results& s = measured[i];
            const Series &one = s[rapid.one], &all = s[rapid.all], &warmOne = s[rapid.warmOne], &warmAll = s[rapid.warmAll];
            const Series &peer = s[rapid.peer], &warmPeer = s[rapid.warmPeer];
            const double first = speedup(one, peer), warm = speedup(warmOne, warmPeer);
            const double firstDocument = speedup(one, s[documentFirst]), warmDocument = speedup(warmOne, s[documentWarm]);
            for (const auto& [ours, peerSide] : {std::pair{&one, &peer}, {&all, &peer}, {&warmOne, &warmPeer}, {&warmAll, &warmPeer},
                                                 {&one, &s[documentFirst]}, {&warmOne, &s[documentWarm]}})
                printRatio(*ours, *peerSide);
            if (s.has(simdFirst)) {
                printRatio(one, s[simdFirst]);
                printRatio(warmOne, s[simdWarm]);
                const double simdWarmRatio = speedup(warmOne, s[simdWarm]);
                if (simdWarmRatio < 1)
                    targets.miss(simdTarget, QStringLiteral("%1 %2").arg(input.name, times(simdWarmRatio)));
            }
            if (op == Op::pretty) {
                std::printf("  peak memory, then less the code and file pages mapped meanwhile:\n");
                printRatio(one.name, one.peak(), peer.name, peer.peak(), QStringLiteral("MB"), 1);
                printRatio(one.name, one.privatePeak(), peer.name, peer.privatePeak(), QStringLiteral("MB"), 1);
            }
            std::printf("\n");
            const QString name = input.name;
            if (first < 1 || firstDocument < 1)
                targets.miss(firstTarget, QStringLiteral("%1 %2 / %3").arg(name, times(first), times(firstDocument)));
            if (warm < 1 || warmDocument < 1)
                targets.miss(warmTarget, QStringLiteral("%1 %2 / %3").arg(name, times(warm), times(warmDocument)));
            if (all.medianMs() > one.medianMs() || warmAll.medianMs() > warmOne.medianMs())
                targets.miss(coreTarget, QStringLiteral("%1 (first %2 vs %3 ms, warm %4 vs %5 ms)")
                                             .arg(name, ms(all.medianMs()), ms(one.medianMs()), ms(warmAll.medianMs()), ms(warmOne.medianMs())));
            for (const Series* ourSeries : {&one, &all, &warmOne, &warmAll})
                if (ourSeries->maxMs() > 1.5 * ourSeries->medianMs())
                    targets.miss(spreadTarget, QStringLiteral("%1, %2 (%3 ms over %4)")
                                                   .arg(name, ourSeries->name, ms(ourSeries->maxMs()), ms(ourSeries->medianMs())));
            // The document's memory: a first call also maps the code it runs (1.5 MB of Qt, the C++
            // library and its unwinder for the tool's throw), the same whatever the document.
            if (op == Op::pretty && one.privatePeakMB() > 2 * peer.privatePeakMB())
                targets.miss(memoryTarget, QStringLiteral("%1 (%2 MB vs %3 MB)")
                                               .arg(name, QString::number(one.privatePeakMB(), 'f', 1),
                                                    QString::number(peer.privatePeakMB(), 'f', 1)));
        }
        // Time per MB at the largest generated records over that at the smallest.
        if (!measured[small].empty() && !measured[large].empty()) {
            auto g = [&](Sides::Id side) {
                return growth(measured[small][side], inputs[small].bytes.size(), measured[large][side], inputs[large].bytes.size());
            };
            std::printf("%s growth, time per MB at 100 MB over that at 1 MB (1 = linear): ours 1 core %.2f, all cores %.2f, "
                        "RapidJSON %.2f\n",
                        opName, g(rapid.one), g(rapid.all), g(rapid.peer));
        }
        targets.judge();
        std::printf("\n");
    }
    return suite.finish();
}
