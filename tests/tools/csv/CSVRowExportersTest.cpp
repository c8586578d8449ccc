/*
 * Checks csvRowsAsUtf8, which writes chosen rows of a parsed CSV document as JSON, Markdown or
 * tab-separated text, using only the columns passed and in the row order given. documentOf builds
 * a header-less document from lists of cells, copyOf decodes the UTF-8 output, and allRowsOf lists
 * every row in file order; each data-driven case feeds these into one format and compares the
 * exact text. Further cases check how numbers from numeric columns are written and that they read
 * back as the same double, that a large shuffled copy equals a row-by-row model and reports
 * progress for every row, and that a set cancellation flag gives empty output.
 */
#include "support/QuorrixTestMain.h"
#include "tools/csv/CSVParser.h"
#include "tools/csv/CSVRowExporters.h"

#include <QJsonDocument>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numeric>
#include <random>

using namespace CSVParser;

namespace {
// The third field is the numeric flag; the exporters write numbers only for columns that have it
// set, as the JSON rows show.
Column text(qint64 id, const QString& name) { return Column{id, name, false}; }
Column number(qint64 id, const QString& name) { return Column{id, name, true}; }
using Columns = QList<Column>;
using Cells = QList<QStringList>;

// A document whose data rows hold these cells, each row as many as it is given, every cell
// quoted so that it reads back as written.
Document documentOf(const Cells& rows)
{
    QByteArray text;
    for (const QStringList& row : rows) {
        for (qsizetype c = 0; c < row.size(); ++c) {
            if (c)
                text += ',';
            // Quotes inside a cell are doubled, CSV style, so quotes, commas, blanks and line
            // breaks all read back unchanged.
            text += '"' + row[c].toUtf8().replace("\"", "\"\"") + '"';
        }
        text += '\n';
    }
    // No header line, so every given row is a data row; zero rows gives empty text and an empty
    // document.
    return parseCSV(text, U',', false);
}

// The copy of the document's rows at these positions, as text.
QString copyOf(CSVCopyFormat format, const Document& d, const std::vector<qint32>& ids, const Columns& columns)
{
    return textFromUtf8(csvRowsAsUtf8(format, d, ids, columns));
}

// Every row in file order.
std::vector<qint32> allRowsOf(const Document& d)
{
    std::vector<qint32> ids(size_t(d.rowCount()));
    // Row ids 0, 1, 2 ... up to rowCount - 1.
    std::iota(ids.begin(), ids.end(), 0);
    return ids;
}
} // namespace

class CSVRowExportersTest : public QObject {
    Q_OBJECT
private slots:
    void json_data()
    {
        QTest::addColumn<Cells>("rows");
        QTest::addColumn<Columns>("columns");
        QTest::addColumn<QString>("expected");
        QTest::newRow("text and a whole number")
            << Cells{{"Alice", "98"}} << Columns{text(0, "Name"), number(1, "Score")}
            << "[\n  {\n    \"Name\" : \"Alice\",\n    \"Score\" : 98\n  }\n]";
        // A whole value is written without its fraction: 98.0 becomes 98.
        QTest::newRow("98.0 is written whole") << Cells{{"98.0"}} << Columns{number(0, "n")}
                                               << "[\n  {\n    \"n\" : 98\n  }\n]";
        QTest::newRow("fractions and exponents") << Cells{{"0.1"}, {"1e3"}, {"-2.5e-7"}} << Columns{number(0, "n")}
                                                 << "[\n  {\n    \"n\" : 0.1\n  },\n  {\n    \"n\" : 1000\n  },\n  {\n    \"n\" : -2.5e-07\n  }\n]";
        // A cell that is no number stays a JSON string even in a numeric column.
        QTest::newRow("blank cell of a numeric column stays text")
            << Cells{{" "}} << Columns{number(0, "n")} << "[\n  {\n    \"n\" : \" \"\n  }\n]";
        // Blanks are trimmed before the numeric cell becomes 42, while the text column keeps " 42
        // " as it is.
        QTest::newRow("blanks around a number in a numeric column")
            << Cells{{" 42 ", " 42 "}} << Columns{number(0, "n"), text(1, "t")}
            << "[\n  {\n    \"n\" : 42,\n    \"t\" : \" 42 \"\n  }\n]";
        // JSON has no NaN or infinity, so these cells are written as strings, while 3 stays a
        // number.
        QTest::newRow("non-finite numbers are written as their text")
            << Cells{{"nan"}, {"-inf"}, {"3"}} << Columns{number(0, "n")}
            << "[\n  {\n    \"n\" : \"nan\"\n  },\n  {\n    \"n\" : \"-inf\"\n  },\n  {\n    \"n\" : 3\n  }\n]";
        // JSON members are unique by name: both columns write to one "x", and the later column's
        // value wins.
        QTest::newRow("same name twice: one member, the later value")
            << Cells{{"a", "b"}} << Columns{text(0, "x"), text(1, "x")} << "[\n  {\n    \"x\" : \"b\"\n  }\n]";
        // The repeated name stays at its first place, before Score, but holds the later column's
        // value "x".
        QTest::newRow("same name twice, apart: the member where the name first occurs, the later value")
            << Cells{{"Alice", "98", "x"}} << Columns{text(0, "Name"), number(1, "Score"), text(2, "Name")}
            << "[\n  {\n    \"Name\" : \"x\",\n    \"Score\" : 98\n  }\n]";
        QTest::newRow("escapes") << Cells{{"q\"b\\s/n\nt\tc\x01"}} << Columns{text(0, "k/")}
                                 << "[\n  {\n    \"k\\/\" : \"q\\\"b\\\\s\\/n\\nt\\tc\\u0001\"\n  }\n]";
        QTest::newRow("non-ASCII written as it is") << Cells{{QString::fromUtf8("caf\xC3\xA9")}} << Columns{text(0, "w")}
                                                    << QString::fromUtf8("[\n  {\n    \"w\" : \"caf\xC3\xA9\"\n  }\n]");
        // With no rows the array is written on one line, with no line breaks.
        QTest::newRow("no rows") << Cells{} << Columns{text(0, "a")} << "[]";
        QTest::newRow("no columns") << Cells{{"a"}, {"b"}} << Columns{} << "[\n  {},\n  {}\n]";
        // Column 3 is beyond the row's only cell, so its value is an empty string.
        QTest::newRow("missing cell is empty text") << Cells{{"x"}} << Columns{text(3, "d")}
                                                    << "[\n  {\n    \"d\" : \"\"\n  }\n]";
        // Only the columns passed are written, so column 1 is left out.
        QTest::newRow("hidden columns left out") << Cells{{"1", "2", "3"}} << Columns{text(0, "a"), text(2, "c")}
                                                 << "[\n  {\n    \"a\" : \"1\",\n    \"c\" : \"3\"\n  }\n]";
    }
    void json()
    {
        QFETCH(Cells, rows);
        QFETCH(Columns, columns);
        QFETCH(QString, expected);
        const Document d = documentOf(rows);
        QCOMPARE(d.rowCount(), rows.size());
        // The row count check first shows that documentOf kept every given row apart.
        QCOMPARE(copyOf(CSVCopyFormat::json, d, allRowsOf(d), columns), expected);
    }

    // A cell of a column the parser finds numeric, and the member's value as written.
    void jsonNumbers_data()
    {
        QTest::addColumn<QString>("cell");
        QTest::addColumn<QString>("expected");
        QTest::newRow("zero") << "0" << "0";
        QTest::newRow("negative zero keeps its sign") << "-0" << "-0";
        QTest::newRow("1e15 whole") << "1e15" << "1000000000000000";
        QTest::newRow("1e16 whole") << "1e16" << "10000000000000000";
        // 2^53 + 1 has no exact double, so the nearest one, 2^53, is written.
        QTest::newRow("past 2^53: the nearest double") << "9007199254740993" << "9007199254740992";
        // Only as many significant digits as the double needs are kept, then padded with zeros up
        // to the decimal point.
        QTest::newRow("24 digits: the double's shortest digits, then zeros")
            << "123456789012345678901234" << "123456789012345690000000";
        QTest::newRow("negative whole") << "-1e20" << "-100000000000000000000";
        QTest::newRow("fraction") << "1.5" << "1.5";
        // Small fractions use exponent form with two exponent digits, while whole numbers are
        // written out in full, even 1e300.
        QTest::newRow("small fraction") << "1e-7" << "1e-07";
        QTest::newRow("1e300 whole") << "1e300" << "1" + QString(300, u'0');
        QTest::newRow("largest double") << "1.7976931348623157e308" << "17976931348623157" + QString(292, u'0');
        QTest::newRow("nan as text") << "nan" << "\"nan\"";
        QTest::newRow("inf as text") << "inf" << "\"inf\"";
        // The parser reads hexadecimal, so the member is the value 16, not the text.
        QTest::newRow("hexadecimal") << "0x10" << "16";
        QTest::newRow("leading zeros") << "007" << "7";
        QTest::newRow("1.0 whole") << "1.0" << "1";
        QTest::newRow("1e3 whole") << "1e3" << "1000";
        // Blanks around the number, of more than one kind, are trimmed before it is read.
        QTest::newRow("blanks around") << QString::fromUtf8("\xC2\xA0 1e16\t") << "10000000000000000";
    }
    void jsonNumbers()
    {
        QFETCH(QString, cell);
        QFETCH(QString, expected);
        // A header "n" and one data cell, so the document has one row and one column.
        const Document d = parseCSV("n\n" + cell.toUtf8() + '\n', U',', true);
        QCOMPARE(d.rowCount(), 1);
        // Precondition for every row: the parser must judge the column numeric, or the cell would
        // be written as a string.
        QVERIFY(d.columns().first().isNumeric);
        const QString json = copyOf(CSVCopyFormat::json, d, allRowsOf(d), d.columns());
        QCOMPARE(json, "[\n  {\n    \"n\" : " + expected + "\n  }\n]");
        // The output must also be valid JSON to Qt's reader.
        QVERIFY(!QJsonDocument::fromJson(json.toUtf8()).isNull());
        // A number written reads back as the cell's double.
        const std::optional<double> value = doubleFromString(trimmedBlanks(QByteArrayView(cell.toUtf8())));
        // Non-finite values are written as strings, so only finite ones are read back.
        if (value && std::isfinite(*value)) {
            const std::string text = expected.toStdString();
            double written = 0;
            // from_chars must consume the whole expected text, so it holds nothing but a number.
            QVERIFY(std::from_chars(text.data(), text.data() + text.size(), written).ptr == text.data() + text.size());
            // The sign check catches "-0", which compares equal to 0 but must keep its sign.
            QCOMPARE(std::signbit(written), std::signbit(*value));
            QCOMPARE(written, *value);
        }
    }

    void markdown_data()
    {
        QTest::addColumn<Cells>("rows");
        QTest::addColumn<Columns>("columns");
        QTest::addColumn<QString>("expected");
        QTest::newRow("name and score") << Cells{{"Alice", "98"}} << Columns{text(0, "Name"), number(1, "Score")}
                                        << "| Name | Score |\n| --- | --- |\n| Alice | 98 |\n";
        // Bars become \| and line breaks become spaces, in the header as in the cells, so each row
        // stays one table line.
        QTest::newRow("bars escaped, line breaks made blanks")
            << Cells{{"a|b", "x\ny"}} << Columns{text(0, "p|q"), text(1, "r")}
            << "| p\\|q | r |\n| --- | --- |\n| a\\|b | x y |\n";
        // With no rows the header and divider lines are still written, unlike the tab-separated
        // form.
        QTest::newRow("no rows: the two header lines") << Cells{} << Columns{text(0, "a")} << "| a |\n| --- |\n";
        // With no columns there is no table at all, not even a header.
        QTest::newRow("no columns: empty") << Cells{{"a"}} << Columns{} << "";
        // Cells are not trimmed, even in a numeric column: " 1 " sits between the usual single
        // spaces.
        QTest::newRow("cells kept as they are") << Cells{{" 1 "}} << Columns{number(0, "n")} << "| n |\n| --- |\n|  1  |\n";
    }
    void markdown()
    {
        QFETCH(Cells, rows);
        QFETCH(Columns, columns);
        QFETCH(QString, expected);
        const Document d = documentOf(rows);
        QCOMPARE(d.rowCount(), rows.size());
        QCOMPARE(copyOf(CSVCopyFormat::markdown, d, allRowsOf(d), columns), expected);
    }

    void tsv_data()
    {
        QTest::addColumn<Cells>("rows");
        QTest::addColumn<Columns>("columns");
        QTest::addColumn<QString>("expected");
        // Lines are joined by line feeds, with none after the last row.
        QTest::newRow("header and rows, no final break")
            << Cells{{"1", "2"}, {"3", "4"}} << Columns{text(0, "a"), text(1, "b")} << "a\tb\n1\t2\n3\t4";
        // Tabs and line feeds in cells and header names become spaces, so columns and rows stay
        // apart.
        QTest::newRow("tabs and line feeds become blanks")
            << Cells{{"a\tb\nc"}} << Columns{text(0, "x\ty")} << "x y\na b c";
        QTest::newRow("no rows: nothing") << Cells{} << Columns{text(0, "a")} << "";
        QTest::newRow("no columns: nothing") << Cells{{"a"}} << Columns{} << "";
        // A missing cell is written empty, so the line still has a tab for each column after the
        // first.
        QTest::newRow("missing cell") << Cells{{"1"}} << Columns{text(0, "a"), text(1, "b")} << "a\tb\n1\t";
    }
    void tsv()
    {
        QFETCH(Cells, rows);
        QFETCH(Columns, columns);
        QFETCH(QString, expected);
        const Document d = documentOf(rows);
        QCOMPARE(d.rowCount(), rows.size());
        QCOMPARE(copyOf(CSVCopyFormat::tsv, d, allRowsOf(d), columns), expected);
    }

    // Rows are written in the order given, whatever their order in the file, each cell read from
    // its place in the document's store.
    void rowsInTheOrderGiven()
    {
        // Alice's Note holds a quoted line break and Bob's Note a tab, so each format must show
        // its own handling.
        const Document d = parseCSV(QByteArray("Name,Score,Note\nAlice,98,\"a|b\nc\"\nBob,7.5,x\tz\n"), U',', true);
        const std::vector<qint32> ids{1, 0};
        const Columns columns = d.columns();
        QCOMPARE(copyOf(CSVCopyFormat::json, d, ids, columns),
                 QStringLiteral("[\n  {\n    \"Name\" : \"Bob\",\n    \"Score\" : 7.5,\n    \"Note\" : \"x\\tz\"\n  },\n"
                                "  {\n    \"Name\" : \"Alice\",\n    \"Score\" : 98,\n    \"Note\" : \"a|b\\nc\"\n  }\n]"));
        QCOMPARE(copyOf(CSVCopyFormat::markdown, d, ids, columns),
                 QStringLiteral("| Name | Score | Note |\n| --- | --- | --- |\n| Bob | 7.5 | x\tz |\n| Alice | 98 | a\\|b c |\n"));
        // The tab-separated form turns both the tab and the line break into spaces.
        QCOMPARE(copyOf(CSVCopyFormat::tsv, d, ids, columns), QStringLiteral("Name\tScore\tNote\nBob\t7.5\tx z\nAlice\t98\ta|b c"));
        // With only the Score column, each object holds one member.
        QCOMPARE(copyOf(CSVCopyFormat::json, d, ids, {columns[1]}),
                 QStringLiteral("[\n  {\n    \"Score\" : 7.5\n  },\n  {\n    \"Score\" : 98\n  }\n]"));
    }

    // Copies of many rows are written in parts side by side; joined, they are the text a plain
    // row-by-row writer gives, for rows in any order and any subset of columns.
    void largeCopiesMatchAPlainWriter_data()
    {
        QTest::addColumn<CSVCopyFormat>("format");
        QTest::newRow("JSON") << CSVCopyFormat::json;
        QTest::newRow("Markdown") << CSVCopyFormat::markdown;
        QTest::newRow("tab-separated") << CSVCopyFormat::tsv;
    }
    void largeCopiesMatchAPlainWriter()
    {
        QFETCH(CSVCopyFormat, format);
        // Fixed seed, so the cells, row choice and order repeat on every run.
        std::mt19937 random(25);
        // The pieces include characters each format escapes or replaces, multi-byte UTF-8, blanks
        // and a control character.
        const char* pieces[] = {"a", "|", "\n", "\t", "\"", "/", "\\", "\xC3\xA9", "\xEF\xBB\xBF", " ", "7", "\x01"};
        QByteArray text = "k,n,t\n";
        const int rowCount = 40000;
        for (int r = 0; r < rowCount; ++r) {
            QByteArray cell;
            for (int i = int(random() % 6); i > 0; --i)
                cell += pieces[random() % std::size(pieces)];
            // Columns: k cycles 0 to 999, n is a whole number from -1000 to 999 followed by ".5",
            // t is zero to five random pieces, quoted.
            text += QByteArray::number(r % 1000) + ',' + QByteArray::number(int(random() % 2000) - 1000) + ".5,\"" +
                    cell.replace("\"", "\"\"") + "\"\n";
        }
        const Document d = parseCSV(text, U',', true);
        QCOMPARE(d.rowCount(), rowCount);
        std::vector<qint32> ids;
        for (qint32 r = 0; r < rowCount; ++r) {
            // Keeps about three rows in four; the shuffle then puts them out of file order.
            if (random() % 4)
                ids.push_back(r);
        }
        std::shuffle(ids.begin(), ids.end(), random);
        // Columns in reverse order, t before n, and k left out.
        const Columns columns{d.columns()[2], d.columns()[1]};
        // The plain writer: one row after another, the way the rules put it.
        auto escaped = [](QString cell, bool json) {
            if (!json)
                return cell;
            QString out;
            for (const QChar c : cell) {
                switch (c.unicode()) {
                case '"': out += "\\\""; break;
                case '\\': out += "\\\\"; break;
                case '/': out += "\\/"; break;
                case '\n': out += "\\n"; break;
                case '\t': out += "\\t"; break;
                case 1: out += "\\u0001"; break;
                default: out += c;
                }
            }
            return out;
        };
        QString expected;
        if (format == CSVCopyFormat::json) {
            QStringList objects;
            for (const qint32 id : ids) {
                const QString number = d.cell(id, 1).chopped(2) + ".5";
                objects << "  {\n    \"t\" : \"" + escaped(d.cell(id, 2), true) + "\",\n    \"n\" : " +
                               (number.startsWith("-0") ? "-0.5" : number) + "\n  }";
            }
            expected = "[\n" + objects.join(",\n") + "\n]";
        } else if (format == CSVCopyFormat::markdown) {
            expected = "| t | n |\n| --- | --- |\n";
            for (const qint32 id : ids)
                expected += "| " + d.cell(id, 2).replace("|", "\\|").replace('\n', ' ') + " | " + d.cell(id, 1) + " |\n";
        } else {
            expected = "t\tn";
            for (const qint32 id : ids)
                expected += "\n" + d.cell(id, 2).replace('\t', ' ').replace('\n', ' ') + "\t" + d.cell(id, 1);
        }
        std::atomic<qsizetype> reported{0};
        // Progress may arrive from parts written side by side in any order; the compare-exchange
        // loop keeps only the largest count seen.
        const QByteArray copied = csvRowsAsUtf8(format, d, ids, columns, nullptr, [&](qsizetype done) {
            qsizetype seen = reported.load();
            while (done > seen && !reported.compare_exchange_weak(seen, done)) {
            }
        });
        QCOMPARE(textFromUtf8(copied), expected);
        // The final progress count equals the number of rows copied.
        QCOMPARE(reported.load(), qsizetype(ids.size()));
    }

    void aCancelledCopyGivesNothing()
    {
        QByteArray text = "a\n";
        for (int r = 0; r < 50000; ++r)
            text += "x\n";
        const Document d = parseCSV(text, U',', true);
        std::vector<qint32> ids(size_t(d.rowCount()));
        std::iota(ids.begin(), ids.end(), 0);
        // Set before the call, so the copy must come back empty.
        const std::atomic_bool cancelled{true};
        QVERIFY(csvRowsAsUtf8(CSVCopyFormat::json, d, ids, d.columns(), &cancelled).isEmpty());
        // The same call without the flag is not empty, so the empty result above comes from
        // cancellation alone.
        QVERIFY(!csvRowsAsUtf8(CSVCopyFormat::json, d, ids, d.columns()).isEmpty());
    }
};

QUORRIX_TEST_MAIN(CSVRowExportersTest)
#include "CSVRowExportersTest.moc"
