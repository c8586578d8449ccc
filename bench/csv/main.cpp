// Parsing CSV, and parse + sort + write, from a file to a file, on generated tables (10 columns:
// quoted fields with commas, quotes and line breaks, numbers, dates, non-ASCII words; and numbers
// alone, 119 columns wide; 1 to 200 columns, numeric and quoted) and on every file of the
// corpus once and repeated to 10 and 100 MB, beside libcsv and
// Python's csv module for parsing and Miller for parse + sort + write. Ours runs pinned to one CPU
// and on all of them; every run is a child process of its own, timing the first call or, warm,
// a second after an untimed first.

#include "kit/TextFileLoader.h"
#include "tools/csv/CSVParser.h"
#include "tools/csv/CSVRefinement.h"
#include "support/Corpus.h"
#include "support/Machine.h"
#include "support/Shapes.h"
#include "support/Suite.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <csv.h>

#include <cstdio>
#include <vector>

namespace {

using namespace bench;

const char* const kColumns = "id,name,city,quantity,price,date,status,score,code,note\n";
constexpr int kNumericColumn = 4; // price
constexpr int kTextColumn = 1;    // name

QByteArray generate(qint64 target, quint32 seed)
{
    QRandomGenerator rng(seed);
    const char* first[] = {"Anna", "Bo", "Chen", "Dmitri", "Eve", "Farah", "Gus", "Hana", "Ivo", "Jules"};
    const char* last[] = {"Smith", "Okafor", "Larsen", "Nakamura", "Novak", "Silva", "Weiss", "Kowalski"};
    const char* cities[] = {"Z\xC3\xBCrich", "S\xC3\xA3o Paulo", "Krak\xC3\xB3w", "\xE6\x9D\xB1\xE4\xBA\xAC", "Oslo",
                            "Montr\xC3\xA9" "al", "Reykjav\xC3\xADk", "Lyon"};
    const char* statuses[] = {"active", "pending", "inactive"};
    const char* words[] = {"alpha", "beta", "gamma", "delta", "caf\xC3\xA9", "na\xC3\xAFve", "epsilon", "zeta"};
    QByteArray out;
    out.reserve(target + 4096);
    out += kColumns;
    qint64 id = 0;
    while (out.size() < target) {
        out += QByteArray::number(id++);
        out += ',';
        const int kind = rng.bounded(10);
        const QByteArray name = QByteArray(first[rng.bounded(10)]) + ' ' + last[rng.bounded(8)];
        if (kind == 0)
            out += "\"" + name + ", Jr.\"";
        else if (kind == 1)
            out += "\"" + name + " \"\"the second\"\"\"";
        else if (kind == 2)
            out += "\"" + name + "\nsecond line\"";
        else
            out += name;
        out += ',';
        out += cities[rng.bounded(8)];
        out += ',';
        out += QByteArray::number(rng.bounded(100000));
        out += ',';
        out += QByteArray::number(rng.bounded(1000000) / 100.0, 'f', 2);
        out += ',';
        out += QByteArray::number(2000 + rng.bounded(26)) + '-' + QByteArray::number(10 + rng.bounded(3)) + '-'
            + QByteArray::number(10 + rng.bounded(18));
        out += ',';
        out += statuses[rng.bounded(3)];
        out += ',';
        out += QByteArray::number(rng.generateDouble() * 200 - 100, 'f', 3);
        out += ',';
        out += "AB-" + QByteArray::number(rng.bounded(10000));
        out += ',';
        out += QByteArray(words[rng.bounded(8)]) + ' ' + words[rng.bounded(8)];
        out += '\n';
    }
    return out;
}

// A wide table of numbers, as statistics offices publish them: counts, shares with one to four
// decimals, signed changes, and now and then an empty cell.
QByteArray generateNumbers(qint64 target, quint32 seed, int columns)
{
    QRandomGenerator rng(seed);
    QByteArray out;
    out.reserve(target + 8192);
    for (int c = 0; c < columns; ++c) {
        if (c)
            out += ',';
        out += "v" + QByteArray::number(c + 1);
    }
    out += '\n';
    while (out.size() < target) {
        for (int c = 0; c < columns; ++c) {
            if (c)
                out += ',';
            if (rng.bounded(40) == 0)
                continue;
            switch (c % 4) {
            case 0: out += QByteArray::number(rng.bounded(1000000)); break;
            case 1: out += QByteArray::number(rng.bounded(10000) / 100.0, 'f', 1 + c % 3); break;
            case 2: out += QByteArray::number(rng.generateDouble() * 20 - 10, 'f', 4); break;
            default: out += QByteArray::number(rng.bounded(100)); break;
            }
        }
        out += '\n';
    }
    return out;
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// What the user waits for when opening: the file's bytes read as the tool reads them, repaired as
// UTF-8, parsed, and the first screen of cells made into strings.
CSVParser::Document openDocument(const QString& path)
{
    const QByteArray bytes = CSVParser::repairedUtf8(TextFileLoader::readBytes(path).value_or(QByteArray()));
    CSVParser::Document document = CSVParser::parseCSV(bytes, std::nullopt, true, nullptr, CSVParser::TextState::repaired);
    qsizetype shown = 0;
    for (qsizetype r = 0; r < std::min<qsizetype>(60, document.rowCount()); ++r)
        for (qsizetype c = 0; c < document.columnCount(); ++c)
            shown += document.cell(r, c).size();
    return shown >= 0 ? document : CSVParser::Document();
}

qint64 oursParse(const QString& path) { return openDocument(path).rowCount(); }

// What Copy Visible, a filter over every column and an export read after the open: every cell of
// every row, a row at a time as they read them.
qint64 oursEveryCell(const QString& path)
{
    const CSVParser::Document document = openDocument(path);
    std::vector<QByteArrayView> cells;
    qint64 bytes = 0;
    for (qsizetype row = 0; row < document.rowCount(); ++row) {
        document.rowUtf8(row, cells);
        for (const QByteArrayView cell : cells)
            bytes += cell.size();
    }
    return bytes;
}

void appendField(QByteArray& out, QByteArrayView cell)
{
    if (cell.contains(',') || cell.contains('"') || cell.contains('\n') || cell.contains('\r')) {
        out += '"';
        for (const char c : cell) {
            if (c == '"')
                out += '"';
            out += c;
        }
        out += '"';
    } else {
        out += cell;
    }
}

// Open, sort by one column, write the rows in that order as CSV (a writer of this benchmark's:
// the tool itself copies rows out but writes no CSV file).
qint64 oursSortWrite(const QString& in, const QString& out, qint64 column)
{
    const CSVParser::Document document = openDocument(in);
    std::vector<qint32> rows(size_t(document.rowCount()));
    for (qint32 i = 0; i < qint32(rows.size()); ++i)
        rows[size_t(i)] = i;
    if (!CSVRefinement::sortRows(document, rows, {{column, true}}))
        return -1;
    QByteArray text;
    text.reserve(QFileInfo(in).size() + 1024);
    for (qsizetype c = 0; c < document.columnCount(); ++c) {
        if (c)
            text += ',';
        appendField(text, document.columns()[c].name.toUtf8());
    }
    text += '\n';
    for (const qint32 r : rows) {
        for (qsizetype c = 0; c < document.columnCount(); ++c) {
            if (c)
                text += ',';
            appendField(text, document.cellUtf8(r, c));
        }
        text += '\n';
    }
    return writeFile(out, text) ? text.size() : -1;
}

struct Counts {
    qint64 fields = 0;
    qint64 rows = 0;
    qint64 bytes = 0;
};

// libcsv hands each field's bytes (unquoted, copied into its buffer) and each row's end.
// It reads the file the way ours does, so that the two differ in parsing alone.
qint64 libcsvParse(const QString& path)
{
    const QByteArray bytes = TextFileLoader::readBytes(path).value_or(QByteArray());
    csv_parser parser;
    if (csv_init(&parser, 0) != 0)
        return -1;
    Counts counts;
    auto field = [](void* data, size_t size, void* userdata) {
        (void)data;
        auto* c = static_cast<Counts*>(userdata);
        ++c->fields;
        c->bytes += qint64(size);
    };
    auto row = [](int, void* userdata) { ++static_cast<Counts*>(userdata)->rows; };
    const bool ok = csv_parse(&parser, bytes.constData(), size_t(bytes.size()), field, row, &counts) == size_t(bytes.size())
                    && csv_fini(&parser, field, row, &counts) == 0;
    csv_free(&parser);
    return ok ? counts.rows : -1;
}

// Tables of every width, numeric and quoted, 10 MB each.
constexpr int kShapeColumns[] = {1, 5, 20, 50, 200};
QString shapeFile(int columns, CSVCells cells)
{
    return QStringLiteral("%1-%2-columns.csv").arg(cells == CSVCells::numeric ? QStringLiteral("numeric") : QStringLiteral("quoted")).arg(columns);
}

// A table measured: named by what it is made of and the size asked for (the same in every run),
// its bytes made only when one of its cases runs.
struct Doc {
    QString file;
    QString name;
    int mb;
    qint64 sortColumn;
    QString sortField;
    std::function<QByteArray()> make; // empty bytes: the corpus file is missing
};

QString times(double v) { return v < 0 ? QStringLiteral("n/a") : QStringLiteral("%1x").arg(v, 0, 'f', 2); }

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    Suite suite("bench-csv");
    QTemporaryDir tmp;
    const QString keep = qEnvironmentVariable("QUORRIX_BENCH_DIR");
    const QDir dir(keep.isEmpty() ? tmp.path() : keep);
    const Sample floor = runProcess(Cores::one, {"true"});
    const Sample pyStart = runProcess(Cores::one, {"python3", "-c", "import csv, sys"});
    const Sample mlrStart = runProcess(Cores::one, {"mlr", "-n", "put", "end{}"});
    std::printf("Parse: ours = read the file as the tool does (TextFileLoader::readBytes), repair it as UTF-8,\n"
                "  CSVParser::parseCSV, the first 60 rows as strings (what opening shows); libcsv %d.%d = read the file the same way, csv_parse with callbacks counting fields and rows (it\n"
                "  copies each field into its buffer, makes no strings); Python csv = a whole python3 process building\n"
                "  the list of rows, one str per cell (start-up %.0f ms included).\n"
                "Sort: ours = open as above, CSVRefinement::sortRows on one column, every row written as CSV to a file;\n"
                "  Miller = mlr --icsv --ocsv sort (start-up %.0f ms included), output to a file. What differs: ours\n"
                "  compares text case-insensitively by locale with digit runs by value, Miller -f by bytes.\n"
                "Peers run on one core. Peak of in-process sides: what the child held above its start; of programs:\n"
                "their max RSS, which here starts at %.1f MB (an empty program's).\n\n",
                CSV_MAJOR, CSV_MINOR, pyStart.wallMs, mlrStart.wallMs, floor.peakMB);
    const auto mbytes = [](int mb) { return sized(qint64(mb) * 1000 * 1000); };
    std::vector<Doc> docs;
    for (int mb : {1, 10, 100})
        docs.push_back({dir.filePath(QStringLiteral("generated-%1.csv").arg(mb)), QStringLiteral("generated table, 10 columns, %1 MB").arg(mb), mb,
                        kTextColumn, QStringLiteral("name"), [=] { return generate(mbytes(mb), 7 + mb); }});
    for (int mb : {10, 100})
        docs.push_back({dir.filePath(QStringLiteral("numbers-%1.csv").arg(mb)), QStringLiteral("generated numbers, 119 columns, %1 MB").arg(mb), mb,
                        -1, QString(), [=] { return generateNumbers(mbytes(mb), 3 + mb, 119); }});
    const struct {
        const char* corpus;
        qint64 sortColumn;
        const char* sortField;
    } corpora[] = {{"tweets", 5, "screen_name"}, {"raw-polls", -1, ""}, {"marvel-wikia-data", -1, ""}};
    if (corpusDir().isEmpty())
        std::printf("(no corpus found: set QUORRIX_BENCH_CORPUS; real documents skipped)\n\n");
    else
        for (const auto& [corpus, sortColumn, sortField] : corpora)
            for (int mb : {1, 10, 100}) {
                // 1 "MB": the file once, as it is.
                const QString path = QStringLiteral("csv/%1.csv").arg(QLatin1String(corpus));
                docs.push_back({dir.filePath(QStringLiteral("%1-%2.csv").arg(QLatin1String(corpus)).arg(mb)),
                                QStringLiteral("%1.csv, rows repeated to %2 MB").arg(QLatin1String(corpus)).arg(mb), mb, sortColumn,
                                QLatin1String(sortField), [=] { return csvRowsRepeatedTo(path, qint64(mb) * 1000 * 1000).bytes; }});
            }
    for (const int columns : kShapeColumns)
        for (const CSVCells cells : {CSVCells::numeric, CSVCells::quoted})
            docs.push_back({dir.filePath(shapeFile(columns, cells)),
                            QStringLiteral("generated %1 table, %2 column%3, 10 MB")
                                .arg(cells == CSVCells::numeric ? "numeric" : "quoted")
                                .arg(columns)
                                .arg(columns == 1 ? "" : "s"),
                            10, -1, QString(), [=] { return csvTable(columns, cells, mbytes(10), 11 + columns); }});

    // The cases: every table parsed; the 10 MB tables with a text column also sorted and written
    // beside Miller, whose sort takes half a minute per 100 MB.
    struct SortCase {
        const Doc* doc;
        qint64 column;
        QString field;
        bool numeric;
    };
    std::vector<SortCase> sorts;
    for (const Doc& doc : docs) {
        if (doc.mb != 10 || doc.sortColumn < 0)
            continue;
        sorts.push_back({&doc, doc.sortColumn, doc.sortField, false});
        if (doc.sortField == u"name")
            sorts.push_back({&doc, kNumericColumn, QStringLiteral("price"), true});
    }
    const auto parseName = [](const Doc& doc) { return QStringLiteral("parse %1").arg(doc.name); };
    // Every cell read after the open, on the tables of 10 MB and the widest of 100 MB.
    const auto everyCellName = [](const Doc& doc) { return QStringLiteral("parse and read every cell, %1").arg(doc.name); };
    const auto readsEveryCell = [](const Doc& doc) { return doc.mb == 10 || doc.name.contains(u"119 columns"); };
    const auto sortName = [](const SortCase& c) { return QStringLiteral("sort by %1 and write, %2").arg(c.field, c.doc->name); };
    // Tables are written from a child: this process stays small, so that the programs it starts do
    // not count its pages as theirs. Only those a case that runs reads.
    if (!suite.listing())
        runForked(Cores::all, [&] {
            for (const Doc& doc : docs)
                if (suite.matches(parseName(doc)) || (readsEveryCell(doc) && suite.matches(everyCellName(doc)))
                    || std::any_of(sorts.begin(), sorts.end(), [&](const SortCase& c) { return c.doc == &doc && suite.matches(sortName(c)); }))
                    if (const QByteArray bytes = doc.make(); !bytes.isEmpty())
                        writeFile(doc.file, bytes);
            return qint64(0);
        });

    Targets& targets = suite.targets;
    const Targets::Id firstTarget = targets.declare(QStringLiteral("parse, first call, at least libcsv's throughput on 1 core, every table"),
                                                    QStringLiteral("no table slower"), QStringLiteral("slower on "));
    const Targets::Id warmTarget = targets.declare(QStringLiteral("parse, warm, at least libcsv's throughput on 1 core, every table"),
                                                   QStringLiteral("no table slower"), QStringLiteral("slower on "));
    const Targets::Id coreTarget = targets.declare(QStringLiteral("parse on all cores never slower than on one"),
                                                   QStringLiteral("no table slower"), QStringLiteral("slower on "));
    const Targets::Id spreadTarget = targets.declare(QStringLiteral("parse: our slowest run at most 1.5x our median"),
                                                     QStringLiteral("every series within"), QStringLiteral("beyond on "));
    const QString out = dir.filePath(QStringLiteral("out.csv"));
    std::vector<Series> oursOneCore(docs.size());
    // The sides, once for every table: each reads the table in hand.
    QString path;
    bool withPython = false;
    Sides sides;
    const Sides::FirstAndWarm libcsv = sides.firstAndWarm([&path] { return oursParse(path); }, QStringLiteral("libcsv"),
                                                          [&path] { return libcsvParse(path); });
    const Sides::Id python = sides.add(QStringLiteral("python3 csv.reader"), [&] {
        return runProcess(Cores::one, {"python3", "-c",
                                       "import csv, sys\n"
                                       "with open(sys.argv[1], newline='', encoding='utf-8', errors='replace') as f:\n"
                                       "    rows = list(csv.reader(f))\n",
                                       path});
    });
    sides.onlyWhen(python, [&withPython] { return withPython; });
    for (const Doc& doc : docs) {
        if (!suite.wants(parseName(doc)) || !QFile::exists(doc.file))
            continue;
        const qint64 size = QFileInfo(doc.file).size();
        path = doc.file;
        // Python takes seconds per 10 MB: beyond that its rate is known and the benchmark's time is
        // better spent elsewhere.
        withPython = doc.mb <= 10;
        const Sides::Results s = suite.measure(QStringLiteral("%1 (%2)").arg(parseName(doc), megabytes(size)), size, sides);
        const Series &one = s[libcsv.one], &all = s[libcsv.all], &warmOne = s[libcsv.warmOne], &warmAll = s[libcsv.warmAll];
        oursOneCore[size_t(&doc - docs.data())] = one;
        const double first = speedup(one, s[libcsv.peer]), warm = speedup(warmOne, s[libcsv.warmPeer]);
        for (const auto& [ours, peer] : {std::pair{libcsv.one, libcsv.peer}, {libcsv.all, libcsv.peer}, {libcsv.warmOne, libcsv.warmPeer},
                                         {libcsv.warmAll, libcsv.warmPeer}})
            printRatio(s[ours], s[peer]);
        if (s.has(python))
            printRatio(one, s[python]);
        std::printf("\n");
        if (first < 1)
            targets.miss(firstTarget, QStringLiteral("%1 %2").arg(doc.name, times(first)));
        if (warm < 1)
            targets.miss(warmTarget, QStringLiteral("%1 %2").arg(doc.name, times(warm)));
        if (all.medianMs() > one.medianMs() || warmAll.medianMs() > warmOne.medianMs())
            targets.miss(coreTarget, QStringLiteral("%1 (first %2 vs %3 ms, warm %4 vs %5 ms)")
                                         .arg(doc.name, QString::number(all.medianMs(), 'f', 1), QString::number(one.medianMs(), 'f', 1),
                                              QString::number(warmAll.medianMs(), 'f', 1), QString::number(warmOne.medianMs(), 'f', 1)));
        for (const Series* ourSeries : {&one, &all, &warmOne, &warmAll})
            if (ourSeries->maxMs() > 1.5 * ourSeries->medianMs())
                targets.miss(spreadTarget, QStringLiteral("%1, %2 (%3 ms over %4)")
                                               .arg(doc.name, ourSeries->name, QString::number(ourSeries->maxMs(), 'f', 1),
                                                    QString::number(ourSeries->medianMs(), 'f', 1)));
    }
    const Targets::Id cellsTarget = targets.declare(
        QStringLiteral("parse and read every cell, first call and warm, at least libcsv's throughput on 1 core"),
        QStringLiteral("no table slower"), QStringLiteral("slower on "));
    Sides cellSides;
    const Sides::FirstAndWarm cellsVsLibcsv = cellSides.firstAndWarm([&path] { return oursEveryCell(path); },
                                                                     QStringLiteral("libcsv"), [&path] { return libcsvParse(path); });
    for (const Doc& doc : docs) {
        if (!readsEveryCell(doc) || !suite.wants(everyCellName(doc)) || !QFile::exists(doc.file))
            continue;
        const qint64 size = QFileInfo(doc.file).size();
        path = doc.file;
        const Sides::Results s = suite.measure(QStringLiteral("%1 (%2)").arg(everyCellName(doc), megabytes(size)), size, cellSides);
        for (const auto& [ours, peer] : {std::pair{cellsVsLibcsv.one, cellsVsLibcsv.peer}, {cellsVsLibcsv.warmOne, cellsVsLibcsv.warmPeer}})
            printRatio(s[ours], s[peer]);
        std::printf("\n");
        const double first = speedup(s[cellsVsLibcsv.one], s[cellsVsLibcsv.peer]);
        const double warm = speedup(s[cellsVsLibcsv.warmOne], s[cellsVsLibcsv.warmPeer]);
        if (first < 1 || warm < 1)
            targets.miss(cellsTarget, QStringLiteral("%1 %2 / %3").arg(doc.name, times(first), times(warm)));
    }
    targets.judge();

    // The first three are the generated 1, 10 and 100 MB tables.
    if (std::all_of(oursOneCore.begin(), oursOneCore.begin() + 3, [](const Series& s) { return !s.samples.empty(); }))
        std::printf("parse growth on 1 core, time per MB (1 = linear): 10 MB over 1 MB %.2f, 100 MB over 10 MB %.2f\n\n",
                    growth(oursOneCore[0], QFileInfo(docs[0].file).size(), oursOneCore[1], QFileInfo(docs[1].file).size()),
                    growth(oursOneCore[1], QFileInfo(docs[1].file).size(), oursOneCore[2], QFileInfo(docs[2].file).size()));

    // Parse + sort + write, beside Miller doing the same.
    const SortCase* sorting = nullptr;
    Sides sortSides;
    auto oursSort = [&](Cores cores) {
        return [&, cores] {
            QFile::remove(out);
            return runForked(cores, [&] { return oursSortWrite(sorting->doc->file, out, sorting->column); });
        };
    };
    const Sides::Id sortOne = sortSides.add(QStringLiteral("ours, 1 core"), oursSort(Cores::one));
    const Sides::Id sortAll = sortSides.add(QStringLiteral("ours, all cores"), oursSort(Cores::all));
    const Sides::Id miller = sortSides.add(QStringLiteral("mlr sort"), [&] {
        return runProcess(Cores::one, {"mlr", "--icsv", "--ocsv", "sort", sorting->numeric ? "-nf" : "-f", sorting->field, sorting->doc->file}, out);
    });
    for (const SortCase& c : sorts) {
        if (!suite.wants(sortName(c)) || !QFile::exists(c.doc->file))
            continue;
        sorting = &c;
        const Sides::Results s = suite.measure(QStringLiteral("%1 (parse + sort + write; Miller: sort %2)")
                                                   .arg(sortName(c), c.numeric ? QStringLiteral("-nf") : QStringLiteral("-f")),
                                               QFileInfo(c.doc->file).size(), sortSides);
        printRatio(s[sortOne], s[miller]);
        printRatio(s[sortAll], s[miller]);
        std::printf("\n");
    }
    return suite.finish();
}
