/*
 * Checks the CSVParser functions against fixed expectations, against a byte-at-a-time reference
 * reader and against generated tables. It covers delimiter detection, tokenizing into rows and
 * cells, header and letter names, numeric column flags, UTF-8 repair and cell text conversion. The
 * helpers in the anonymous namespace build the references: cellsOf and namesOf read a Document
 * back, padded widens expected rows to the table's shape, plainReading tokenizes a text on its
 * own, and randomTable and raggedTable generate large texts. Most checks are QTest data-driven
 * pairs: a slot ending in _data fills named columns, and the slot of the same name without the
 * suffix fetches them once per row.
 */
#include "support/QuorrixTestMain.h"
#include "formats/WorkPool.h"
#include "tools/csv/CSVParser.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

#include <algorithm>
#include <string>
#include <vector>

using namespace CSVParser;

namespace {
// Reads every cell through Document::cell by row and by column up to columnCount, so each returned
// row has the table's full width; the tests compare it against expectations padded to that width.
QList<QStringList> cellsOf(const Document& d)
{
    QList<QStringList> out;
    for (qsizetype r = 0; r < d.rowCount(); ++r) {
        QStringList cells;
        for (qsizetype c = 0; c < d.columnCount(); ++c)
            cells.append(d.cell(r, c));
        out.append(cells);
    }
    return out;
}
// Collects the column names in column order, as the document reports them after header handling or
// letter naming.
QStringList namesOf(const Document& d)
{
    QStringList names;
    for (const Column& c : d.columns())
        names.append(c.name);
    return names;
}
using Rows = QList<QStringList>;
// Turns a UTF-8 byte literal into a QString, for data rows whose text holds non-ASCII bytes.
QString q(const char* utf8) { return QString::fromUtf8(utf8); }
// Every row given as many cells as the widest, the missing ones empty: the table's shape.
Rows padded(Rows rows)
{
    // Example: {{"a"},{"1","2","3"}} gives a width of 3, so the first row becomes {"a","",""}; an
    // empty list stays empty.
    qsizetype width = 0;
    for (const QStringList& row : rows)
        width = std::max(width, row.size());
    for (QStringList& row : rows) {
        while (row.size() < width)
            row.append(QString());
    }
    return rows;
}
// A plain reading of the same rules, a byte at a time, with ASCII blanks only: a quote opens a
// quoted cell where the cell so far is blank; within quotes a doubled quote is one, CR or CRLF a
// line feed; a line holding one empty cell is no row.
std::vector<std::vector<std::string>> plainReading(const QByteArray& text)
{
    // rows collects finished rows, row holds the cells of the line being read and cell the bytes
    // of the current cell; quoted is true from an opening quote until its closing one.
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> row;
    std::string cell;
    bool quoted = false;
    // True while the cell so far holds only spaces and tabs, and also when it is empty; this
    // decides whether a quote opens a quoted cell.
    const auto blank = [&cell] { return cell.find_first_not_of(" \t") == std::string::npos; };
    // Ends the line by pushing its last cell. The row is kept unless it is exactly one empty cell,
    // so an empty line or a line of "" gives nothing, while a line of blanks is a row.
    const auto endRow = [&] {
        row.push_back(cell);
        if (!(row.size() == 1 && row.front().empty()))
            rows.push_back(row);
        row.clear();
        cell.clear();
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // next is 0 past the end and matches none of the characters tested below, so a final CR or
        // quote is read alone.
        const char next = i + 1 < text.size() ? text[i + 1] : 0;
        if (quoted) {
            // Inside quotes a CR becomes LF and also swallows an LF right after it, so CR LF and a
            // lone CR both give a single LF.
            if (c == '\r') {
                cell += '\n';
                i += next == '\n';
            } else if (c == '"' && next == '"') {
                cell += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                cell += c;
            }
        } else if (c == '"') {
            // Blanks before an opening quote are dropped. For   "a,b"  ,c the two leading blanks
            // are cleared, a,b is read quoted, and the two blanks after the close are appended,
            // giving the row {"a,b  ","c"}.
            if (blank()) {
                cell.clear();
                quoted = true;
            } else {
                // A quote after other text is an ordinary byte, so ab"c" stays ab"c".
                cell += c;
            }
        } else if (c == '\n' || c == '\r') {
            endRow();
            // Outside quotes CR LF ends one row, not two, and a lone CR ends a row by itself.
            i += c == '\r' && next == '\n';
        } else if (c == ',') {
            row.push_back(cell);
            cell.clear();
        } else {
            cell += c;
        }
    }
    // At the end of the text the last row is closed only if it has begun; a trailing line break
    // has already closed it, so "a\n" gives one row. An unclosed quote leaves quoted true, so
    // everything after it lands in the last cell.
    if (!cell.empty() || !row.empty())
        endRow();
    return rows;
}

// Rows of every kind of cell, and the ways a text may mislead a guess at where a row starts.
QByteArray randomTable(quint32 seed, const QString& shape)
{
    QRandomGenerator rng(seed);
    // word() gives 1 to 8 copies of one lowercase letter.
    const auto word = [&rng] { return QByteArray(1 + rng.bounded(8), char('a' + rng.bounded(26))); };
    QByteArray text;
    // Adds five mebibytes of empty lines ahead of the header; the plain reading drops them all as
    // empty lines.
    if (shape == u"blank lines first")
        text += QByteArray(5 << 20, '\n');
    text += "id,name,amount,note,tail\n";
    // The "small" shape stops near 4000 bytes and every other shape near 9 MiB. The loops append
    // whole rows, so the text ends somewhat past the size.
    const qint64 size = shape == u"small" ? 4000 : 9 << 20;
    // The "wide numbers" shape fills the whole size here with 60-column rows, so the general loop
    // below adds nothing for it. About one cell in 30 is empty and the others are signed integers
    // with an optional fraction; column 7 turns to text when "n/a" is drawn, at 1 in 5000 per row.
    while (shape == u"wide numbers" && text.size() < size) {
        for (int c = 0; c < 60; ++c) {
            if (c)
                text += ',';
            if (c == 7 && rng.bounded(5000) == 0)
                text += "n/a";
            else if (rng.bounded(30))
                text += QByteArray::number(int(rng.bounded(100000)) - 50000) + (rng.bounded(2) ? "." + QByteArray::number(rng.bounded(100)) : "");
        }
        // One row in 200 ends with CR LF.
        text += rng.bounded(200) ? "\n" : "\r\n";
    }
    while (text.size() < size) {
        // Rarely, the row gets a quoted second cell of 150000 lines, each holding a word, a comma
        // and a doubled quote, so the lines inside the cell look like rows with delimiters and
        // quotes.
        if (shape == u"a quoted cell over several parts" && rng.bounded(20000) == 0) {
            text += "1,\"";
            for (int line = 0; line < 150000; ++line)
                text += word() + ",\"\" \n";
            text += "\",2\n";
            continue;
        }
        // One row in 50 is preceded by an empty line or by a line of "", and the plain reading
        // drops both.
        if (rng.bounded(50) == 0)
            text += rng.bounded(2) ? "\n" : "\"\"\r\n";
        text += QByteArray::number(rng.bounded(100000)) + ',';
        // The second cell takes one of seven forms: quoted with a delimiter inside; quoted with
        // LF, CR LF and an empty line inside; blanks, then quoted text with a doubled quote and
        // text after the close; a quote inside unquoted text; empty; or, in the two remaining
        // cases, a plain word.
        switch (rng.bounded(7)) {
        case 0: text += '"' + word() + ", " + word() + '"'; break;
        case 1: text += "\"" + word() + "\n" + word() + "\r\n\n" + word() + '"'; break;
        case 2: text += "  \"" + word() + "\"\"" + word() + "\"" + word(); break;
        case 3: text += word() + '"' + word(); break;
        case 4: break;
        default: text += word();
        }
        text += ',' + QByteArray::number(rng.bounded(1000)) + '.' + QByteArray::number(rng.bounded(100));
        // Two rows in three get a quoted fourth cell ending in a line break, plus a plain fifth
        // cell, so rows have either three or five cells under the five-name header.
        if (rng.bounded(3))
            text += ",\"" + word().repeated(1 + rng.bounded(40)) + "\n\"," + word();
        text += rng.bounded(4) ? "\n" : "\r\n";
    }
    // The extra quote lands wherever byte 200 falls. The expected table comes from the plain
    // reading, whatever that quote does to the rows after it.
    if (shape == u"an unclosed quote early")
        text.insert(200, '"');
    return text;
}
// Ragged rows of every kind of cell (quoted, with delimiters, line breaks and doubled quotes
// inside, text after a closing quote, empty, UTF-8), each row's text grown to a length drawn
// around the store's bounds: a byte per cell up to 256 bytes a row, two below 16384, more past.
QByteArray raggedTable(QRandomGenerator& rng, qsizetype size, QByteArrayView delimiter)
{
    // Cell forms drawn at random. Their commas become the delimiter, so "a,b" puts a delimiter
    // inside quotes whatever the delimiter is.
    static const QByteArray kinds[] = {"w", "", "\"a,b\"", "\"l1\nl2\r\nl3\"", "\"q\"\"q\"", "\"x\"tail", "  \"s\" ",
                                       "\xC3\xA9t\xC3\xA9", "\"\"", "\"\xE2\x82\xAC\"", "\"cr\rcr\""};
    static const qsizetype bounds[] = {0, 256, 1 << 14};
    QByteArray text;
    while (text.size() < size) {
        // One row in four aims at 0 to 59 bytes. The others aim within 6 bytes of one of the
        // bounds 0, 256 and 16384, for instance 250 to 262 around 256.
        const qsizetype target = rng.bounded(4) == 0 ? qsizetype(rng.bounded(60))
                                                     : bounds[rng.bounded(3)] + qsizetype(rng.bounded(13)) - 6;
        const qsizetype rowStart = text.size();
        const int cells = 1 + int(rng.bounded(12));
        for (int c = 0; c < cells; ++c) {
            if (c)
                text += delimiter.toByteArray();
            QByteArray cell = kinds[rng.bounded(int(std::size(kinds)))];
            text += QByteArray(cell).replace(',', delimiter.toByteArray());
        }
        // Grown by a plain last cell to the length drawn, where the row is short of it.
        const qsizetype missing = target - (text.size() - rowStart) - delimiter.size();
        if (missing > 0)
            text += delimiter.toByteArray() + QByteArray(missing, 'p');
        // One row in five ends with CR LF.
        text += rng.bounded(5) ? "\n" : "\r\n";
    }
    return text;
}
} // namespace

// Registers std::optional<char32_t> with Qt's meta-type system so that documents_data can use it
// as a QTest column type.
Q_DECLARE_METATYPE(std::optional<char32_t>)

class CSVParserTest : public QObject {
    Q_OBJECT
private slots:
    // detection() checks each text twice, once with detectDelimiter alone and once with parseCSV
    // given no delimiter. Comma is the answer where no candidate appears, or where the text holds
    // nothing but line breaks.
    void detection_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<uint>("expected");
        QTest::newRow("semicolons on two lines score 2002") << "a;b;c\n1;2;3" << uint(';');
        QTest::newRow("tie between comma and semicolon: comma listed first") << "a,b;c" << uint(',');
        QTest::newRow("no candidate at all") << "hello\nworld" << uint(',');
        QTest::newRow("only empty lines") << "\n\n\r\n" << uint(',');
        QTest::newRow("empty text") << "" << uint(',');
        QTest::newRow("tabs") << "a\tb\n1\t2\n" << uint('\t');
        QTest::newRow("pipes") << "a|b|c\n1|2|3\n" << uint('|');
        // Outside quotes each line holds one semicolon and no comma, so the quoted commas must not
        // be counted.
        QTest::newRow("delimiters inside quotes do not count") << "\"a,b,c\";d\n\"1,2\";3" << uint(';');
        QTest::newRow("ragged sample: agreement beats a large first count")
            << "a,b,c,d,e,f\n1;2\n3;4\n5;6" << uint(';');
        QTest::newRow("ragged sample: a larger first count wins at equal agreement")
            << "a,b,c\n1,2\nx;y;z;w\np;q" << uint(';');
        // The comma lines all come after the fifth non-empty line, so they must not sway the
        // result; the empty second line is not one of the five.
        QTest::newRow("only five non-empty lines are read")
            << "a;b\n\n1;2\n3;4\n5;6\n7;8\nx,y,z\nx,y,z\nx,y,z\nx,y,z\nx,y,z\nx,y,z" << uint(';');
        QTest::newRow("a line break inside quotes stays in the line") << "\"x\ny\";1\n2;3" << uint(';');
        QTest::newRow("a first count of 1000 reaches into the thousands")
            << QString(1000, u';') + u'\n' + QStringLiteral("a,b\nc;d") << uint(';');
        QTest::newRow("byte-order mark ignored") << q("\xEF\xBB\xBFx|y\n1|2") << uint('|');
    }
    void detection()
    {
        QFETCH(QString, text);
        QFETCH(uint, expected);
        QCOMPARE(uint(detectDelimiter(text.toUtf8())), expected);
        // Here the header is set to true; the delimiter found must not depend on that.
        QCOMPARE(uint(parseCSV(text.toUtf8(), std::nullopt, true).delimiter()), expected);
    }

    void detectionReadsWholeLinesHoweverLong_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<uint>("expected");
        // Cut after its first megabytes, the first line would hold one semicolon and no comma,
        // and the semicolon would win.
        const QByteArray filler(3 << 20, 'x');
        QTest::newRow("a first line of megabytes counts its commas at the end")
            << "p;" + filler + ",q,r,s\n1,2,3,4;5\n6,7,8,9;0\n" << uint(',');
        // Outside the quoted field the first line holds two semicolons and one pipe, and the later
        // lines one of each, so the pipe counts one on every line.
        QTest::newRow("a quoted first field of megabytes")
            << "\"" + filler + "\";a;b|c\n1|2;3\n4|5;6\n" << uint('|');
        // The open quote swallows every later line break. That leaves one line with no delimiter
        // outside quotes, so the comma default comes back.
        QTest::newRow("an unterminated quote takes everything into one line")
            << "\"" + filler + "\n1;2\n3;4\n" << uint(',');
    }
    void detectionReadsWholeLinesHoweverLong()
    {
        QFETCH(QByteArray, text);
        QFETCH(uint, expected);
        QCOMPARE(uint(detectDelimiter(text)), expected);
        // Here the header is set to false, and the same delimiter is expected.
        QCOMPARE(uint(parseCSV(text, std::nullopt, false).delimiter()), expected);
    }

    void byteOrderMarksAfterTheFirstAreKept_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("header");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<Rows>("rows");
        // U+FEFF as a one-character QString. Only a mark at the very start of the text is dropped;
        // each later one is kept as cell or name text.
        const QString bom(QChar(0xFEFF));
        QTest::newRow("at the start of a header name and of a cell")
            << QByteArray("a,\xEF\xBB\xBF" "b\n\xEF\xBB\xBF" "1,2\n") << true << QStringList{"a", bom + "b"}
            << Rows{{bom + "1", "2"}};
        QTest::newRow("a second mark at the start of the text")
            << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF" "a,b\n1,2") << true << QStringList{bom + "a", "b"} << Rows{{"1", "2"}};
        // Without a header the names fall back to the letters A and B, and the ill-formed byte
        // reads as U+FFFD.
        QTest::newRow("a second mark at the start of ill-formed text")
            << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF" "a,\xFF\n") << false << QStringList{"A", "B"}
            << Rows{{bom + "a", QString(QChar(0xFFFD))}};
        QTest::newRow("two marks at the start of a cell")
            << QByteArray("x\n\xEF\xBB\xBF\xEF\xBB\xBF" "y\n") << true << QStringList{"x"} << Rows{{bom + bom + "y"}};
        QTest::newRow("a mark alone in a quoted cell") << QByteArray("x\n\"\xEF\xBB\xBF\"\n") << true
                                                      << QStringList{"x"} << Rows{{bom}};
    }
    void byteOrderMarksAfterTheFirstAreKept()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, header);
        QFETCH(QStringList, names);
        QFETCH(Rows, rows);
        // As given, and as a file is read: repaired first, then parsed without a second look.
        for (const TextState state : {TextState::asRead, TextState::repaired}) {
            // In the repaired state the text goes through repairedUtf8 before parsing, and the
            // state tells parseCSV so.
            const QByteArray text = state == TextState::asRead ? bytes : repairedUtf8(bytes);
            const Document d = parseCSV(text, std::nullopt, header, nullptr, state);
            QCOMPARE(namesOf(d), names);
            QCOMPARE(cellsOf(d), rows);
            for (qsizetype r = 0; r < d.rowCount(); ++r) {
                for (qsizetype c = 0; c < d.columnCount(); ++c)
                    QCOMPARE(d.cell(r, c), rows[r][c]);
            }
        }
        // With a given delimiter and no header, a mark after the first cell stays at the start of
        // the second cell.
        QCOMPARE(cellsOf(parseCSV(QByteArray("x,\xEF\xBB\xBFy"), U',', false)),
                 (Rows{{"x", QString(QChar(0xFEFF)) + "y"}}));
    }

    void sampleLinesSkipEmptyLines()
    {
        // The non-empty lines, in order, are a, b (after a CR LF and a lone CR), the quoted "c\nd"
        // as one line, e, f and g. Asking for five stops before g.
        const QByteArray text = "\n\na\r\n\rb\n\"c\nd\"\ne\nf\ng";
        const QList<QByteArrayView> lines = sampleLines(text, 5);
        QCOMPARE(lines.size(), 5);
        QCOMPARE(lines[0], QByteArrayView("a"));
        QCOMPARE(lines[2], QByteArrayView("\"c\nd\""));
        QCOMPARE(lines[4], QByteArrayView("f"));
        // The comma inside quotes is not counted, which leaves 2.
        QCOMPARE(countDelimiter("a,\"b,c\",d", U','), 2);
        QCOMPARE(countDelimiter("", U','), 0);
    }

    void tokenizing_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<Rows>("expected");
        // Each text is parsed with a comma delimiter and no header, and the rows are compared
        // before any padding.
        QTest::newRow("doubled quote inside quotes")
            << "\"say \"\"hi\"\"\",2" << Rows{{"say \"hi\"", "2"}};
        QTest::newRow("blanks before an opening quote dropped, after the closing one kept")
            << "  \"a,b\"  ,c" << Rows{{"a,b  ", "c"}};
        QTest::newRow("quote inside an unquoted field is ordinary") << "ab\"c\",d" << Rows{{"ab\"c\"", "d"}};
        QTest::newRow("text after a closing quote joins the field") << "\"ab\" c,d" << Rows{{"ab c", "d"}};
        QTest::newRow("trailing delimiter gives a last empty field") << "a,b,\n1,2," << Rows{{"a", "b", ""}, {"1", "2", ""}};
        QTest::newRow("missing final line break") << "a,b\n1,2" << Rows{{"a", "b"}, {"1", "2"}};
        QTest::newRow("final line break adds no row") << "a,b\n1,2\n" << Rows{{"a", "b"}, {"1", "2"}};
        QTest::newRow("line break inside quotes") << "\"a\nb\",c" << Rows{{"a\nb", "c"}};
        // The quote after a, never closes, so the line break and the next line's comma all become
        // text of the second cell.
        QTest::newRow("unterminated quote takes the rest")
            << "a,\"b,c\nd,e" << Rows{{"a", "b,c\nd,e"}};
        QTest::newRow("quote at the very end closes") << "a,\"b\"" << Rows{{"a", "b"}};
        QTest::newRow("fields are not trimmed") << " a , b " << Rows{{" a ", " b "}};
        QTest::newRow("empty quoted field") << "\"\",x" << Rows{{"", "x"}};
        QTest::newRow("no-break space before a quote is a blank") << q("\xC2\xA0\"a\",b") << Rows{{"a", "b"}};
        QTest::newRow("CR LF and CR inside quotes become LF") << "\"a\r\nb\rc\",d" << Rows{{"a\nb\nc", "d"}};
        QTest::newRow("empty text") << "" << Rows{};
        QTest::newRow("an empty line is no row") << "a\n\nb" << Rows{{"a"}, {"b"}};
    }
    void tokenizing()
    {
        QFETCH(QString, text);
        QFETCH(Rows, expected);
        // Second parse with every CR LF and lone CR turned into LF. The rows must not change,
        // since outside quotes both end a row and inside quotes both become LF.
        QString normalised = text;
        normalised.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
        QCOMPARE(cellsOf(parseCSV(text.toUtf8(), U',', false)), expected);
        QCOMPARE(cellsOf(parseCSV(normalised.toUtf8(), U',', false)), expected);
    }

    // Covers delimiters of one and of two UTF-8 bytes.
    void stopsOnEveryByteOfABlock_data()
    {
        QTest::addColumn<QString>("delimiter");
        QTest::newRow("comma") << QStringLiteral(",");
        QTest::newRow("semicolon") << QStringLiteral(";");
        QTest::newRow("two-byte delimiter") << QStringLiteral("\u00A7");
    }

    void stopsOnEveryByteOfABlock()
    {
        // Fields of every length up to past two 64-byte blocks: each kind of stop falls on every
        // position of a block, and near the end of the text.
        QFETCH(QString, delimiter);
        QString text;
        Rows expected;
        // Example: length 4 gives xxxx,"yyyy""z\r\nw", followed by CR LF (4 % 3 is 1), and the
        // expected row is {"xxxx", "yyyy\"z\nw", ""}; the trailing delimiter adds the empty third
        // cell.
        for (int length = 0; length < 140; ++length) {
            const QString plain(length, u'x'), quoted(length % 67, u'y');
            text += plain + delimiter + u'"' + quoted + QStringLiteral("\"\"z\r\nw\"") + delimiter
                + (length % 3 ? QStringLiteral("\r\n") : QStringLiteral("\n"));
            expected.append({plain, quoted + QStringLiteral("\"z\nw"), QString()});
        }
        // toUcs4().first() gives the delimiter's code point.
        const Document document = parseCSV(text.toUtf8(), delimiter.toUcs4().first(), false);
        QCOMPARE(cellsOf(document), expected);
    }

    // One byte that stops a scan, at every position of texts up to past three 64-byte blocks,
    // among digits, so that the numeric check of a cell reads its sixteen bytes too; after an
    // opening quote, the quoted scan's stops the same.
    void everyStopAtEveryPlaceOfTheWideSteps_data()
    {
        // Row names are percent-encoded so that control bytes and quotes print readably.
        QTest::addColumn<QByteArray>("stop");
        for (const char* stop : {",", "\"", "\n", "\r", "\r\n", "\"\"", ".", "-", "+", "e", " ", "\xC2\xA2", "\",", "\"\n", "\"\r"})
            QTest::newRow(QByteArray(stop).toPercentEncoding().constData()) << QByteArray(stop);
    }
    void everyStopAtEveryPlaceOfTheWideSteps()
    {
        QFETCH(QByteArray, stop);
        // Without an opener the stop sits in an unquoted cell. With the opener it sits in a quoted
        // cell, which runs to the end of the text unless a closing quote follows.
        for (const QByteArray& opener : {QByteArray(), QByteArray("\"")}) {
            for (int length = 0; length <= 200; ++length) {
                for (int at = 0; at <= length; ++at) {
                    // Example: no opener, length 2 and at 1 with the stop "," give "1,2,3", which
                    // the plain reading takes as the single row {"1","2","3"}.
                    const QByteArray text = opener + QByteArray(at, '1') + stop + QByteArray(length - at, '2') + ",3";
                    const std::vector<std::vector<std::string>> expected = plainReading(text);
                    // The same with a two-byte delimiter, whose first byte "\xC2\xA2" shares.
                    const QByteArray section = "\xC2\xA7";
                    for (const QByteArray& delimiter : {QByteArray(","), section}) {
                        // Every comma in the text becomes the delimiter, also those inside stops
                        // such as ",". The delimiter passed is the first UTF-16 unit, which for
                        // these single-unit characters is the code point.
                        const Document d = parseCSV(QByteArray(text).replace(",", delimiter), QString::fromUtf8(delimiter).front().unicode(), false);
                        // Only the row count must match the plain reading exactly; a row shorter
                        // than the table must read empty past its last cell.
                        QCOMPARE(d.rowCount(), qsizetype(expected.size()));
                        for (qsizetype c = 0; c < d.columnCount(); ++c) {
                            bool numbers = false, other = false;
                            for (qsizetype r = 0; r < d.rowCount(); ++r) {
                                const std::vector<std::string>& row = expected[size_t(r)];
                                const QByteArray want = size_t(c) < row.size() ? QByteArray::fromStdString(row[size_t(c)]) : QByteArray();
                                QVERIFY2(d.cellUtf8(r, c) == QByteArray(want).replace(",", delimiter), text.constData());
                                // numbers and other record whether any non-blank cell passes or
                                // fails isNumberText, so the column flag must equal numbers &&
                                // !other.
                                if (!trimmedBlanks(QByteArrayView(want)).isEmpty())
                                    (isNumberText(trimmedBlanks(QByteArrayView(want))) ? numbers : other) = true;
                            }
                            QVERIFY2(d.columns()[c].isNumeric == (numbers && !other), text.constData());
                        }
                    }
                }
            }
        }
    }

    // The store keeps most cells as places in the text and copies the rest; rows too long for
    // its short records are kept another way, also when a row turns long after copied cells.
    void storedCellsReadBackAsWritten_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<Rows>("expected"); // before padding
        // Nine cells of distinct forms, with kindCells their readings; for example "e"f loses its
        // leading blanks and keeps the f after the close, and "g" keeps its trailing blank.
        const QByteArray kinds = "a,\"b\",\"c\"\"d\",\"\",  \"e\"f, \"g\" ,\"h\r\ni\",,\"j\nk\"";
        const QStringList kindCells{"a", "b", "c\"d", "", "ef", "g ", "h\ni", "", "j\nk"};
        // 20000 bytes, past the 16384 bound that raggedTable draws around, so each row holding
        // this cell is a long row.
        const QByteArray longCell(20000, 'x');
        const QString longText = QString::fromLatin1(longCell);
        QTest::newRow("every kind of cell") << kinds + "\r\n1,2\n" << Rows{kindCells, {"1", "2"}};
        // The last line y, " opens a quote after a blank and never closes it, so its second cell
        // reads empty and the row is {"y",""}.
        QTest::newRow("cells that read right from their place alone")
            << QByteArray("p,\"q\",,\"\",\"r\ns\",u\"v\",\"w,x\",nnnnnnnnn\xC2\xA0mmmmmmmmm\ny, \"")
            << Rows{{"p", "q", "", "", "r\ns", "u\"v\"", "w,x", q("nnnnnnnnn\xC2\xA0mmmmmmmmm")}, {"y", ""}};
        QTest::newRow("every kind of cell after a long one")
            << longCell + "," + kinds + "\n1,2\n" + kinds << Rows{QStringList{longText} + kindCells, {"1", "2"}, kindCells};
        QTest::newRow("a long cell after every kind") << kinds + "," + longCell + "," + kinds + "\n1,\"2\"\"\"\n"
                                                      << Rows{kindCells + QStringList{longText} + kindCells, {"1", "2\""}};
        QTest::newRow("a doubled quote at the very end") << QByteArray("a,\"b\"\"") << Rows{{"a", "b\""}};
        QTest::newRow("long rows one after another") << (longCell + "\n").repeated(5) + kinds + "\n1,2"
                                                     << Rows(5, QStringList{longText}) + Rows{kindCells, {"1", "2"}};
        QByteArray aroundByteEnds;
        Rows aroundByteEndsRows;
        // Lengths 248 to 262 put each row's end on every byte around 256; the second row of each
        // pair ends in an empty quoted cell.
        for (int length = 248; length <= 262; ++length) {
            aroundByteEnds += QByteArray(length, 'y') + ",\"q\"\"\",z\n" + QByteArray(length, 'w') + ",\"\"\n";
            aroundByteEndsRows.append({QString(length, u'y'), "q\"", "z"});
            aroundByteEndsRows.append({QString(length, u'w'), ""});
        }
        QTest::newRow("rows ending about the 256th byte, a quoted cell last") << aroundByteEnds << aroundByteEndsRows;
        // The 20000 blanks come before an opening quote, so they are dropped and the line holds
        // one empty cell, which makes no row.
        QTest::newRow("a long line of blanks and an empty quoted field is no row")
            << "a\n" + QByteArray(20000, ' ') + "\"\"\n\"b\"\"\",c\n" << Rows{{"a"}, {"b\"", "c"}};
    }
    void storedCellsReadBackAsWritten()
    {
        QFETCH(QByteArray, text);
        QFETCH(Rows, expected);
        // Runs once with a comma and once with a two-byte delimiter.
        for (const char32_t delimiter : {U',', U'\u00A7'}) {
            const QString mark = QString::fromUcs4(&delimiter, 1);
            // Every comma becomes the delimiter, also those inside quotes.
            const QString delimited = QString::fromUtf8(text).replace(u',', mark);
            // Commas inside quotes are cell text, and turn into the other delimiter with the rest.
            Rows wanted = padded(expected);
            for (QStringList& row : wanted)
                row.replaceInStrings(QStringLiteral(","), mark);
            const Document d = parseCSV(delimited.toUtf8(), delimiter, false);
            QCOMPARE(cellsOf(d), wanted);
        }
    }

    // An empty optional in the delimiter column means the delimiter is detected.
    void documents_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<char32_t>>("delimiter");
        QTest::addColumn<bool>("header");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<Rows>("rows");
        QTest::newRow("semicolons detected, header named")
            << "a;b;c\n1;2;3" << std::optional<char32_t>() << true << QStringList{"a", "b", "c"} << Rows{{"1", "2", "3"}};
        QTest::newRow("mixed line endings") << "x,y\r\n1,2\r3,4" << std::optional<char32_t>() << false
                                            << QStringList{"A", "B"} << Rows{{"x", "y"}, {"1", "2"}, {"3", "4"}};
        QTest::newRow("short data row padded") << "a,b,c\n1" << std::optional<char32_t>() << true
                                              << QStringList{"a", "b", "c"} << Rows{{"1", "", ""}};
        // The third column has no header cell, so it takes its letter C.
        QTest::newRow("long data row widens the table")
            << "a,b\n1,2,3" << std::optional<char32_t>() << true << QStringList{"a", "b", "C"} << Rows{{"1", "2", "3"}};
        // Header cells that are empty or hold only blanks take the letter of their position (B,
        // C), while " x " keeps its blanks.
        QTest::newRow("blank header cells take letters; blanks around a name kept")
            << "id,, \t, x \n1,2,3,4" << std::optional<char32_t>() << true << QStringList{"id", "B", "C", " x "}
            << Rows{{"1", "2", "3", "4"}};
        QTest::newRow("header only: columns, no rows")
            << "a,b" << std::optional<char32_t>() << true << QStringList{"a", "b"} << Rows{};
        QTest::newRow("empty quoted line dropped like an empty line")
            << "a\n\"\"\n\nb" << std::optional<char32_t>() << false << QStringList{"A"} << Rows{{"a"}, {"b"}};
        QTest::newRow("a line of blanks is a row") << "a\n   \nb" << std::optional<char32_t>() << false
                                                   << QStringList{"A"} << Rows{{"a"}, {"   "}, {"b"}};
        QTest::newRow("given delimiter wins over detection")
            << "a;b,c\n1;2,3" << std::optional<char32_t>(U',') << true << QStringList{"a;b", "c"} << Rows{{"1;2", "3"}};
        QTest::newRow("tab delimiter") << "a\tb\n1\t\"x\ty\"" << std::optional<char32_t>(U'\t') << true
                                       << QStringList{"a", "b"} << Rows{{"1", "x\ty"}};
        QTest::newRow("byte-order mark dropped") << q("\xEF\xBB\xBFname\nx") << std::optional<char32_t>() << true
                                                 << QStringList{"name"} << Rows{{"x"}};
        // The QString holds a NUL through QChar(0), so the text does not stop there.
        QTest::newRow("NUL characters are kept") << QString(QStringLiteral("a,b\n1,")) + QChar(0) + u'z'
                                                 << std::optional<char32_t>() << true << QStringList{"a", "b"}
                                                 << Rows{{"1", QString(QChar(0)) + u'z'}};
        QTest::newRow("quote in an unquoted field, then a break")
            << "a,b\"c\nd,e" << std::optional<char32_t>() << false << QStringList{"A", "B"} << Rows{{"a", "b\"c"}, {"d", "e"}};
    }
    void documents()
    {
        QFETCH(QString, text);
        QFETCH(std::optional<char32_t>, delimiter);
        QFETCH(bool, header);
        QFETCH(QStringList, names);
        QFETCH(Rows, rows);
        const Document d = parseCSV(text.toUtf8(), delimiter, header);
        QCOMPARE(namesOf(d), names);
        QCOMPARE(cellsOf(d), rows);
        // Each column's id must equal its index.
        for (qsizetype i = 0; i < d.columnCount(); ++i)
            QCOMPARE(d.columns()[i].id, i);
    }

    // None of these texts makes a row: the mark alone is dropped as the leading mark, and empty
    // lines and lines of "" are no rows.
    void emptyDocuments_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("only a byte-order mark") << QByteArray("\xEF\xBB\xBF");
        QTest::newRow("only line breaks") << QByteArray("\n\r\n\r\n\n");
        QTest::newRow("only empty quoted fields") << QByteArray("\"\"\n\"\"\n");
    }
    void emptyDocuments()
    {
        QFETCH(QByteArray, bytes);
        for (bool header : {true, false}) {
            const Document d = parseCSV(bytes, std::nullopt, header);
            QCOMPARE(d.columnCount(), 0);
            QCOMPARE(d.rowCount(), 0);
            // With nothing to detect from, the delimiter reported is the comma.
            QCOMPARE(uint(d.delimiter()), uint(','));
        }
    }

    void everyParseIsANewDocument()
    {
        const Document a = parseCSV(QByteArray("a\n1"), std::nullopt, true);
        const Document b = parseCSV(QByteArray("a\n1"), std::nullopt, true);
        // The same text, yet another document; a copy is the same one.
        QVERIFY(a.id() != b.id());
        QCOMPARE(cellsOf(a), cellsOf(b));
        const Document copy = a;
        QCOMPARE(copy.id(), a.id());
    }

    void columnLetters_data()
    {
        QTest::addColumn<qint64>("index");
        QTest::addColumn<QString>("name");
        // Names count as in spreadsheets, with AA after Z. There are 26 one-letter and 676
        // two-letter names, so index 702 = 26 + 676 is the first three-letter name, AAA.
        QTest::newRow("0") << qint64(0) << "A";
        QTest::newRow("25") << qint64(25) << "Z";
        QTest::newRow("26") << qint64(26) << "AA";
        QTest::newRow("27") << qint64(27) << "AB";
        QTest::newRow("51") << qint64(51) << "AZ";
        QTest::newRow("52") << qint64(52) << "BA";
        QTest::newRow("701") << qint64(701) << "ZZ";
        QTest::newRow("702") << qint64(702) << "AAA";
        QTest::newRow("18277") << qint64(18277) << "ZZZ";
        QTest::newRow("18278") << qint64(18278) << "AAAA";
    }
    void columnLetters()
    {
        QFETCH(qint64, index);
        QFETCH(QString, name);
        QCOMPARE(columnLetterName(index), name);
    }

    void numbers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("isNumber");
        // doubleFromString and isNumberText must agree on every row.
        QTest::newRow("exponent") << "1e3" << true;
        QTest::newRow("negative fraction") << "-0.5" << true;
        QTest::newRow("plus sign") << "+7" << true;
        QTest::newRow("leading point") << ".5" << true;
        QTest::newRow("trailing point") << "5." << true;
        QTest::newRow("hexadecimal") << "0x1A" << true;
        QTest::newRow("hexadecimal float") << "0x1.8p1" << true;
        QTest::newRow("inf") << "inf" << true;
        QTest::newRow("Infinity") << "-Infinity" << true;
        QTest::newRow("nan") << "NaN" << true;
        QTest::newRow("nan with payload") << "nan(123)" << true;
        QTest::newRow("comma decimal") << "1,5" << false;
        QTest::newRow("unit") << "12 kg" << false;
        QTest::newRow("currency") << "$3" << false;
        QTest::newRow("line break after digits") << "12\n" << false;
        QTest::newRow("leading blank") << " 1" << false;
        // A value past the double range, or a nonzero literal that rounds to zero, counts as text;
        // a subnormal and a literal zero with a huge exponent still count as numbers.
        QTest::newRow("overflow") << "1e999" << false;
        QTest::newRow("underflow to zero") << "1e-400" << false;
        QTest::newRow("subnormal is still a number") << "1e-310" << true;
        QTest::newRow("many digits") << QString(400, u'9') << false;
        QTest::newRow("zero with a huge exponent") << "0e99999" << true;
        QTest::newRow("bare exponent") << "1e" << false;
        QTest::newRow("bare sign") << "-" << false;
        QTest::newRow("bare point") << "." << false;
        QTest::newRow("bare hex prefix") << "0x" << false;
        QTest::newRow("infinite word cut short") << "infin" << false;
        QTest::newRow("empty") << "" << false;
    }
    void numbers()
    {
        QFETCH(QString, text);
        QFETCH(bool, isNumber);
        QCOMPARE(doubleFromString(text.toUtf8()).has_value(), isNumber);
        QCOMPARE(isNumberText(text.toUtf8()), isNumber);
    }

    void numberValues()
    {
        QCOMPARE(*doubleFromString(QByteArrayView("1e3")), 1000.0);
        QCOMPARE(*doubleFromString(QByteArrayView("0x10")), 16.0);
        QCOMPARE(*doubleFromString(QByteArrayView("-0.5")), -0.5);
    }

    void numericColumns_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<bool>>("numeric");
        // Empty lines and cells of blanks are skipped, so 1 and 2.5 alone decide the column.
        QTest::newRow("blank cells skipped") << "n\n1\n\n2.5\n  \n" << QList<bool>{true};
        QTest::newRow("only blanks is text") << "n,m\n ,x\n\t,y" << QList<bool>{false, false};
        QTest::newRow("one word spoils it") << "n\n1\nn/a" << QList<bool>{false};
        QTest::newRow("blanks around a number") << "n\n 42 \n7" << QList<bool>{true};
        // The second data row gives column b a padded empty cell, which counts as blank.
        QTest::newRow("padded cells count as blank") << "a,b\n1,2\n3" << QList<bool>{true, true};
        QTest::newRow("a quoted number with a line break is text") << "n\n\"12\n\"" << QList<bool>{false};
        QTest::newRow("no-break spaces trimmed") << q("n\n\xC2\xA0" "5\xE3\x80\x80") << QList<bool>{true};
        QTest::newRow("signs and bare points around digits") << "a,b,c,d\n+5,5.,.5,-\n-0.25,1e3,0x1p3,." << QList<bool>{true, true, true, false};
        QTest::newRow("a lone sign or point is text") << "a,b\n1,2\n+,." << QList<bool>{false, false};
        // Cells with sixteen bytes or more of text after their start, read sixteen at a time.
        const QString tail = QStringLiteral(",a long cell of words that follows\n");
        QTest::newRow("sixteen at a time: numbers") << "a,b\n+5" + tail + "-.5" + tail + "1234567890123.45" + tail
                                                    << QList<bool>{true, false};
        QTest::newRow("sixteen at a time: two points") << "a,b\n1" + tail + "1.2.3" + tail << QList<bool>{false, false};
        QTest::newRow("sixteen at a time: a sign inside") << "a,b\n1" + tail + "5-1" + tail << QList<bool>{false, false};
        QTest::newRow("sixteen at a time: digits after a lone sign") << "a,b\n1" + tail + "-,5 and words that follow\n"
                                                                     << QList<bool>{false, false};
        // Seventeen digits still parse as a double, so column a stays numeric.
        QTest::newRow("sixteen at a time: seventeen digits") << "a,b\n12345678901234567" + tail + "1e3" + tail
                                                             << QList<bool>{true, false};
        QTest::newRow("sixteen at a time: a quoted number") << "a,b\n\"2.5\"" + tail + "\"x\"\"\"" + tail
                                                            << QList<bool>{false, false};
    }
    void numericColumns()
    {
        QFETCH(QString, text);
        QFETCH(QList<bool>, numeric);
        // Parses with a comma delimiter and the first row as header.
        const Document d = parseCSV(text.toUtf8(), U',', true);
        QList<bool> flags;
        for (const Column& c : d.columns())
            flags.append(c.isNumeric);
        QCOMPARE(flags, numeric);
        // The rule read off the cells: some cell holds a number once trimmed, and every cell
        // that is not blank does.
        QList<bool> byRule;
        for (qsizetype c = 0; c < d.columnCount(); ++c) {
            bool any = false, all = true;
            for (qsizetype r = 0; r < d.rowCount(); ++r) {
                const QByteArrayView trimmed = trimmedBlanks(d.cellUtf8(r, c));
                if (trimmed.isEmpty())
                    continue;
                any = true;
                all = all && isNumberText(trimmed);
            }
            byRule.append(any && all);
        }
        QCOMPARE(byRule, numeric);
    }

    // Wide tables of numbers and of cells that only look like them (signs, points, exponents,
    // blanks, quotes, long digit runs), under headers of every length, so that each cell's end
    // falls on every place of a 64-byte block: the cells and the numeric columns as the plain
    // reading and the whole-text number test give them.
    void numericTablesAtEveryPlace_data()
    {
        // Each row sets the delimiter, the line end and the column count.
        QTest::addColumn<QByteArray>("delimiter");
        QTest::addColumn<QByteArray>("rowEnd");
        QTest::addColumn<int>("columns");
        QTest::newRow("comma, 1 column") << QByteArray(",") << QByteArray("\n") << 1;
        QTest::newRow("comma, CR LF, 2 columns") << QByteArray(",") << QByteArray("\r\n") << 2;
        QTest::newRow("comma, 3 columns") << QByteArray(",") << QByteArray("\n") << 3;
        QTest::newRow("comma, 50 columns") << QByteArray(",") << QByteArray("\n") << 50;
        QTest::newRow("semicolon, 119 columns") << QByteArray(";") << QByteArray("\n") << 119;
        QTest::newRow("tab, 200 columns") << QByteArray("\t") << QByteArray("\n") << 200;
        QTest::newRow("comma, CR LF, 20 columns") << QByteArray(",") << QByteArray("\r\n") << 20;
        QTest::newRow("two-byte delimiter, 10 columns") << QByteArray("\xC2\xA7") << QByteArray("\n") << 10;
    }
    void numericTablesAtEveryPlace()
    {
        QFETCH(QByteArray, delimiter);
        QFETCH(QByteArray, rowEnd);
        QFETCH(int, columns);
        const char* const odd[] = {"1.2.3", "5-1", "-", ".", "+", "1e", "12 kg", "x", "--1", "+-1", ".e1", "1.5.",
                                   "\"a\"\"b\"", "0x", "inf1", "\"12\n\""};
        // shift runs from 0 to 71 and lengthens the first header name by that many bytes, moving
        // every later byte one place at a time across more than a 64-byte block.
        for (int shift = 0; shift < 72; ++shift) {
            // Seeded from shift and the column count, so each run is reproducible.
            QRandomGenerator rng(quint32(shift * 7919 + columns));
            const auto digits = [&rng](int count) {
                QByteArray d;
                for (int k = 0; k < count; ++k)
                    d += char('0' + rng.bounded(10));
                return d;
            };
            const auto number = [&]() -> QByteArray {
                // "+-".mid with 0 to 3 gives "+", "-" or, for 2 and 3, nothing, so half the
                // numbers have no sign.
                const QByteArray sign = QByteArray("+-").mid(rng.bounded(4), 1);
                // One number in twelve has 50 to 74 digits; the rest have 0 to 7.
                const int length = rng.bounded(12) == 0 ? 50 + rng.bounded(25) : rng.bounded(8);
                const QByteArray whole = digits(length), fraction = rng.bounded(3) ? QByteArray() : "." + digits(rng.bounded(6));
                // A number with no digits before the point and none after it gets "7" as its whole
                // part, so "-" and "-." become "-7" and "-7.", and plain always holds a digit.
                const QByteArray plain = sign + (whole.isEmpty() && fraction.size() < 2 ? QByteArray("7") : whole) + fraction;
                // The cell is empty, a number with blanks around it, a number with an exponent and
                // an optional sign, a quoted number, "-inf" or "0x1F", or blanks only; the eight
                // remaining cases of fourteen give a plain number.
                switch (rng.bounded(14)) {
                case 0: return QByteArray();
                case 1: return " " + plain + "  ";
                case 2: return plain + "e" + QByteArray("+-").mid(rng.bounded(3), 1) + digits(1 + rng.bounded(3));
                case 3: return "\"" + plain + "\"";
                case 4: return QByteArray(rng.bounded(2) ? "-inf" : "0x1F");
                case 5: return QByteArray(1 + rng.bounded(3), ' ');
                default: return plain;
                }
            };
            // Some columns take one cell that is not a number, in some row.
            std::vector<int> oddRow(size_t(columns), -1), oddKind(size_t(columns), 0);
            for (int c = 0; c < columns; ++c) {
                if (rng.bounded(3) == 0) {
                    oddRow[size_t(c)] = rng.bounded(12);
                    // oddKind can also equal the size of odd, and that extra value picks the 400
                    // nines.
                    oddKind[size_t(c)] = rng.bounded(int(std::size(odd)) + 1);
                }
            }
            QByteArray text = "h" + QByteArray(shift, 'x');
            for (int c = 1; c < columns; ++c)
                text += ",c" + QByteArray::number(c);
            text += "\n";
            for (int r = 0; r < 12; ++r) {
                for (int c = 0; c < columns; ++c) {
                    if (c)
                        text += ',';
                    if (oddRow[size_t(c)] != r)
                        text += number();
                    else if (oddKind[size_t(c)] < int(std::size(odd)))
                        text += odd[oddKind[size_t(c)]];
                    else
                        text += QByteArray(400, '9'); // past the double range
                }
                text += "\n";
            }
            // The plain reading uses the comma and LF text, while the parser gets the delimiter
            // and line end swapped in. No cell changes, because no cell holds a comma and CR LF
            // inside quotes reads as LF.
            const std::vector<std::vector<std::string>> expected = plainReading(text);
            const Document d = parseCSV(QByteArray(text).replace(",", delimiter).replace("\n", rowEnd),
                                        QString::fromUtf8(delimiter).front().unicode(), true);
            // The header row is not a data row.
            QCOMPARE(d.rowCount(), qsizetype(expected.size()) - 1);
            QCOMPARE(d.columnCount(), qsizetype(columns));
            for (qsizetype c = 0; c < d.columnCount(); ++c) {
                bool numbers = false, other = false;
                for (qsizetype r = 0; r < d.rowCount(); ++r) {
                    // Indexing by column assumes each plainly read row has a cell per column. Each
                    // generated row has columns - 1 commas and closes every quote it opens.
                    const QByteArray want = QByteArray::fromStdString(expected[size_t(r) + 1][size_t(c)]);
                    QVERIFY2(d.cellUtf8(r, c) == want, text.constData());
                    if (!trimmedBlanks(QByteArrayView(want)).isEmpty())
                        (isNumberText(trimmedBlanks(QByteArrayView(want))) ? numbers : other) = true;
                }
                QVERIFY2(d.columns()[c].isNumeric == (numbers && !other), text.constData());
            }
        }
    }

    // The published suite's records, read with the header row's names as keys. The suite keeps
    // CR LF inside a quoted field; this parser makes every line break LF, and says so here.
    void spectrum_data()
    {
        // Adds one row per .csv file, named without its ".csv". The slot fails when the
        // environment variable leads to no vectors.
        QTest::addColumn<QString>("name");
        const QDir dir(qEnvironmentVariable("QUORRIX_SOURCE_DIR") + QStringLiteral("/tests/vectors/csv-spectrum/csvs"));
        const QStringList files = dir.entryList({QStringLiteral("*.csv")}, QDir::Files, QDir::Name);
        if (files.isEmpty())
            QFAIL("csv-spectrum vectors not found");
        for (const QString& f : files)
            QTest::newRow(qPrintable(f)) << f.chopped(4);
    }
    void spectrum()
    {
        QFETCH(QString, name);
        const QString base = qEnvironmentVariable("QUORRIX_SOURCE_DIR") + QStringLiteral("/tests/vectors/csv-spectrum/");
        QFile csv(base + QStringLiteral("csvs/") + name + QStringLiteral(".csv"));
        QFile json(base + QStringLiteral("json/") + name + QStringLiteral(".json"));
        QVERIFY(csv.open(QIODevice::ReadOnly));
        QVERIFY(json.open(QIODevice::ReadOnly));
        // Parses with a comma delimiter and the header row as names.
        const Document d = parseCSV(csv.readAll(), U',', true);
        const QJsonDocument parsed = QJsonDocument::fromJson(json.readAll());
        // One suite file holds its single record as an object, not in an array.
        const QJsonArray expected = parsed.isArray() ? parsed.array() : QJsonArray{parsed.object()};
        // One JSON record per data row, each mapping header names to cell text.
        QCOMPARE(d.rowCount(), expected.size());
        for (qsizetype r = 0; r < d.rowCount(); ++r) {
            const QJsonObject record = expected[r].toObject();
            // Each record must have one key per column.
            QCOMPARE(d.columnCount(), record.size());
            for (const Column& c : d.columns()) {
                QString want = record.value(c.name).toString();
                // The suite's expectation disagrees with its own file on this one value.
                if (name == u"location_coordinates" && c.name == u"Contact Phone Number")
                    want = QStringLiteral("2095257564");
                want.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
                QCOMPARE(d.cell(r, c.id), want);
            }
        }
    }

    void badInput_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<qsizetype>("rows");
        QTest::addColumn<qsizetype>("columns");
        QTest::newRow("only blank lines") << QByteArray("\n\n\n") << qsizetype(0) << qsizetype(0);
        QTest::newRow("mixed CR, LF and CR LF") << QByteArray("a,b\r1,2\n3,4\r\n5,6") << qsizetype(3) << qsizetype(2);
        // The header "a" is followed by rows of three and two cells, giving 2 rows and a width of
        // 3.
        QTest::newRow("ragged rows") << QByteArray("a\n1,2,3\n4,5\n") << qsizetype(2) << qsizetype(3);
        QTest::newRow("unterminated quote to the end") << QByteArray("a,b\n1,\"2\n3,4\n") << qsizetype(1) << qsizetype(2);
        QTest::newRow("invalid UTF-8") << QByteArray("a\n\xFF\xFE\xC3\n") << qsizetype(1) << qsizetype(1);
        // The length 11 keeps the bytes after the first NUL, where a C string would stop.
        QTest::newRow("binary bytes") << QByteArray("\x00\x01\x02,\xFF\n\x7F\x80\"\x00", 11) << qsizetype(1)
                                      << qsizetype(2);
        // A lone quote opens an empty quoted cell at the end of the text, which gives no row.
        QTest::newRow("lone quote") << QByteArray("\"") << qsizetype(0) << qsizetype(0);
        QTest::newRow("surrogate bytes") << QByteArray("h\n\xED\xA0\x80") << qsizetype(1) << qsizetype(1);
    }
    void badInput()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(qsizetype, rows);
        QFETCH(qsizetype, columns);
        const Document d = parseCSV(bytes, std::nullopt, true);
        QCOMPARE(d.rowCount(), rows);
        QCOMPARE(d.columnCount(), columns);
        for (qsizetype r = 0; r < d.rowCount(); ++r) {
            for (qsizetype c = 0; c < d.columnCount(); ++c)
                QVERIFY(QString::fromUtf8(d.cellUtf8(r, c)).toUtf8() == d.cellUtf8(r, c)); // well-formed UTF-8
        }
    }

    void repairAcrossLongTexts_data()
    {
        QTest::addColumn<QByteArray>("sequence");
        QTest::newRow("three-byte character") << QByteArray("\xE2\x82\xAC");
        QTest::newRow("four-byte character") << QByteArray("\xF0\x9F\x98\x80");
        QTest::newRow("cut-short sequence") << QByteArray("\xE2\x82");
        QTest::newRow("four continuation bytes") << QByteArray("\x80\x80\x80\x80");
        QTest::newRow("overlong form") << QByteArray("\xC0\xAF");
        QTest::newRow("encoded surrogate") << QByteArray("\xED\xA0\x80");
    }

    void repairAcrossLongTexts()
    {
        // Long texts are checked in parts: the sequence falls on every side of a part's end.
        QFETCH(QByteArray, sequence);
        // Nine positions from 32762 to 32770 in 70000 bytes put the sequence before, across and
        // after byte 32768.
        for (qsizetype at = 32762; at <= 32770; ++at) {
            QByteArray bytes(70000, 'a');
            bytes.replace(at, sequence.size(), sequence);
            // The reference is Utf8Decoder::decodeReplacing with any mark kept, encoded back to
            // UTF-8.
            const QByteArray expected = Utf8Decoder::decodeReplacing(bytes, Utf8Decoder::ByteOrderMark::keep).toUtf8();
            QCOMPARE(repairedUtf8(bytes), expected);
        }
    }

    void wellFormednessAtEveryPlace_data()
    {
        QTest::addColumn<QByteArray>("sequence");
        QTest::newRow("two-byte character") << QByteArray("\xC3\xA9");
        QTest::newRow("last before the surrogates") << QByteArray("\xED\x9F\xBF");
        QTest::newRow("last scalar") << QByteArray("\xF4\x8F\xBF\xBF");
        QTest::newRow("four-byte character") << QByteArray("\xF0\x9F\x98\x80");
        QTest::newRow("lone continuation byte") << QByteArray("\x80");
        QTest::newRow("overlong two-byte form") << QByteArray("\xC1\xBF");
        QTest::newRow("overlong three-byte form") << QByteArray("\xE0\x9F\xBF");
        QTest::newRow("overlong four-byte form") << QByteArray("\xF0\x8F\xBF\xBF");
        QTest::newRow("encoded surrogate") << QByteArray("\xED\xA0\x80");
        QTest::newRow("past U+10FFFF") << QByteArray("\xF4\x90\x80\x80");
        QTest::newRow("no lead byte past F4") << QByteArray("\xF5\x80\x80\x80");
        QTest::newRow("cut short by ASCII") << QByteArray("\xE2\x82" "a");
        QTest::newRow("cut short by a lead byte") << QByteArray("\xF0\x9F\xC3\xA9");
    }

    void wellFormednessAtEveryPlace()
    {
        // The check goes many bytes a step through ASCII: the sequence falls at every place of a
        // step, and at the very end of the text, where a long one is cut short.
        QFETCH(QByteArray, sequence);
        // Positions 0 to 70 before the sequence.
        for (qsizetype at = 0; at <= 70; ++at) {
            const QByteArray before(at, 'a');
            for (const QByteArray& bytes : {before + sequence, before + sequence + QByteArray(40, 'a'),
                                            before + sequence.first(sequence.size() - 1)}) {
                const QByteArray expected = Utf8Decoder::decodeReplacing(bytes, Utf8Decoder::ByteOrderMark::keep).toUtf8();
                QCOMPARE(repairedUtf8(bytes), expected);
            }
        }
    }

    void cellTextAtEveryPlace_data()
    {
        QTest::addColumn<QByteArray>("sequence");
        QTest::newRow("ASCII alone") << QByteArray("x");
        QTest::newRow("two-byte character") << QByteArray("\xC3\xA9");
        QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF");
        QTest::newRow("four-byte character") << QByteArray("\xF0\x9F\x98\x80");
        QTest::newRow("lone continuation byte") << QByteArray("\x80");
        QTest::newRow("cut short") << QByteArray("\xE2\x82");
        QTest::newRow("NUL and DEL") << QByteArray("\x00\x7F", 2);
        QTest::newRow("three characters") << QByteArray("\xE6\x9D\xB1\xC3\xA9\xF0\x9F\x98\x80");
    }

    void cellTextAtEveryPlace()
    {
        // ASCII cells are widened a word at a time: the sequence falls at every place of a word,
        // in cells of every length around it and around the longest cell widened so.
        QFETCH(QByteArray, sequence);
        // Seeded with the sequence's hash, so each row's texts are the same on every run.
        QRandomGenerator rng(quint32(qHash(sequence)));
        std::vector<qsizetype> lengths;
        for (qsizetype n = 0; n <= 40; ++n)
            lengths.push_back(n);
        // Adds lengths within 9 of kShortAsciiCell on both sides.
        for (qsizetype n = kShortAsciiCell - 9; n <= kShortAsciiCell + 9; ++n)
            lengths.push_back(n);
        for (const qsizetype length : lengths) {
            QByteArray ascii(length, Qt::Uninitialized);
            for (char& c : ascii)
                c = char(rng.bounded(0x20, 0x7F));
            // The ASCII text alone must convert the same both ways before any sequence goes in.
            QCOMPARE(textFromUtf8(ascii), textFromUtf8Decoded(ascii));
            // For lengths past 40 only the first and last 20 places are tried.
            for (qsizetype at = 0; at <= length && (length <= 40 || at < 20 || at > length - 20); ++at) {
                const QByteArray cell = ascii.left(at) + sequence + ascii.mid(at);
                QCOMPARE(textFromUtf8(cell), textFromUtf8Decoded(cell));
            }
        }
    }

    void invalidUtf8IsReplaced()
    {
        const Document d = parseCSV(QByteArray("h\nx\xFFy"), std::nullopt, true);
        // The bad byte reads as U+FFFD between its neighbours.
        QCOMPARE(d.cell(0, 0), QString::fromUtf16(u"x\uFFFDy"));
        // The leading mark goes, and the cut-short last byte becomes the three UTF-8 bytes of
        // U+FFFD.
        QCOMPARE(repairedUtf8(QByteArray("\xEF\xBB\xBF" "a\xC3")), QByteArray("a\xEF\xBF\xBD"));
    }

    void tenThousandColumns()
    {
        // One header name and 10000 data cells: the header names column 0, and the other columns
        // take letters.
        QByteArray text = "x\n";
        for (int i = 0; i < 10000; ++i)
            text += (i ? "," : "") + QByteArray::number(i);
        text += "\nlast";
        const Document d = parseCSV(text, std::nullopt, true);
        QCOMPARE(d.columnCount(), 10000);
        // Worked: 9999 % 26 = 15 gives P and 9999 / 26 = 384; (384 - 1) % 26 = 19 gives T and 383
        // / 26 = 14; 14 - 1 = 13 gives N, so the name is NTP.
        QCOMPARE(d.columns()[9999].name, QStringLiteral("NTP"));
        QCOMPARE(d.rowCount(), 2);
        QCOMPARE(d.cell(0, 9999), QStringLiteral("9999"));
        // "last" fills only column 0, so the rest of row 1 reads empty.
        QCOMPARE(d.cell(1, 9999), QString());
        QCOMPARE(d.cell(1, 0), QStringLiteral("last"));
        // Column 0 holds "0" and "last", so it is text; column 5 holds "5" and a padded empty
        // cell, so it is numeric.
        QVERIFY(!d.columns()[0].isNumeric);
        QVERIFY(d.columns()[5].isNumeric);
    }

    void tenMegabyteCell()
    {
        // The quoted cell holds 10 MiB of y followed by a doubled quote and z, which reads as 10
        // MiB + 2 bytes once the doubled quote becomes one.
        QByteArray text = "a,b\n\"";
        text += QByteArray(10 << 20, 'y');
        text += "\"\"z\",2\n";
        const Document d = parseCSV(text, std::nullopt, true);
        QCOMPARE(d.rowCount(), 1);
        QCOMPARE(d.cellUtf8(0, 0).size(), (10 << 20) + 2);
        QVERIFY(d.cellUtf8(0, 0).endsWith("y\"z"));
        QCOMPARE(d.cell(0, 1), QStringLiteral("2"));
    }

    void manyQuotesInOneUnquotedFieldStayLinear()
    {
        QByteArray text = "a";
        // Each quote follows non-blank text, so it is ordinary and the whole text is one cell of 1
        // + 400000 bytes.
        for (int i = 0; i < 200000; ++i)
            text += " \"";
        const Document d = parseCSV(text, U',', false);
        QCOMPARE(d.rowCount(), 1);
        QCOMPARE(d.cellUtf8(0, 0).size(), text.size());
    }

    // Large texts are read in parts side by side; the table is the one a plain reading makes.
    void largeTablesReadAsAPlainReadingDoes_data()
    {
        QTest::addColumn<quint32>("seed");
        QTest::addColumn<QString>("shape");
        for (const char* shape : {"small", "rows of every kind", "a quoted cell over several parts", "blank lines first",
                                  "an unclosed quote early", "wide numbers"}) {
            for (quint32 seed : {1u, 2u})
                QTest::addRow("%s, seed %u", shape, seed) << seed << QString::fromLatin1(shape);
        }
    }
    void largeTablesReadAsAPlainReadingDoes()
    {
        QFETCH(quint32, seed);
        QFETCH(QString, shape);
        // Parses with a comma delimiter and a header, so the first row of the plain reading gives
        // the names.
        const QByteArray text = randomTable(seed, shape);
        const std::vector<std::vector<std::string>> expected = plainReading(text);
        const Document d = parseCSV(text, U',', true);
        QVERIFY(!expected.empty());
        // The width counts the header row too, and the table is as wide as its widest row.
        size_t width = 0;
        for (const auto& row : expected)
            width = std::max(width, row.size());
        QCOMPARE(d.columnCount(), qsizetype(width));
        QCOMPARE(d.rowCount(), qsizetype(expected.size()) - 1);
        for (qsizetype c = 0; c < d.columnCount(); ++c) {
            const std::vector<std::string>& header = expected.front();
            // Trimming lets a name of blanks fall to its letter; the generated header has no
            // blanks around its names, so a real name is unchanged.
            const QString name = size_t(c) < header.size() ? QString::fromStdString(header[size_t(c)]).trimmed() : QString();
            QCOMPARE(d.columns()[c].name, name.isEmpty() ? columnLetterName(c) : name);
            bool numbers = false, text = false;
            for (size_t r = 1; r < expected.size(); ++r) {
                const QByteArrayView cell = trimmedBlanks(size_t(c) < expected[r].size() ? QByteArrayView(expected[r][size_t(c)]) : QByteArrayView());
                if (!cell.isEmpty())
                    (isNumberText(cell) ? numbers : text) = true;
            }
            QCOMPARE(d.columns()[c].isNumeric, numbers && !text);
        }
        for (qsizetype r = 0; r < d.rowCount(); ++r) {
            const std::vector<std::string>& row = expected[size_t(r) + 1];
            for (qsizetype c = 0; c < d.columnCount(); ++c) {
                const QByteArrayView want = size_t(c) < row.size() ? QByteArrayView(row[size_t(c)]) : QByteArrayView();
                // The failure message quotes at most 80 bytes of each cell.
                if (d.cellUtf8(r, c) != want)
                    QFAIL(qPrintable(QStringLiteral("row %1, column %2: \"%3\" where \"%4\" was read plainly")
                                         .arg(r).arg(c).arg(QString::fromUtf8(d.cellUtf8(r, c).first(std::min<qsizetype>(80, d.cellUtf8(r, c).size()))),
                                                            QString::fromUtf8(want.first(std::min<qsizetype>(80, want.size()))))));
            }
        }
    }

    // A row read whole gives the cells read one by one: every kind of cell, every row length
    // about the store's bounds, one part and several read side by side.
    void rowsReadWholeAsCellByCell_data()
    {
        QTest::addColumn<quint32>("seed");
        QTest::addColumn<qsizetype>("size");
        QTest::addColumn<QString>("delimiter");
        for (quint32 seed = 1; seed <= 6; ++seed)
            QTest::addRow("seed %u, small, comma", seed) << seed << qsizetype(200000) << QStringLiteral(",");
        QTest::addRow("seed 7, small, section sign") << 7u << qsizetype(200000) << QStringLiteral("\u00A7");
        // The text runs 1 MiB past WorkPool::kSplitText, the case the row name calls reading in
        // parts.
        QTest::addRow("seed 8, in parts, comma") << 8u << qsizetype(WorkPool::kSplitText + (1 << 20)) << QStringLiteral(",");
    }
    void rowsReadWholeAsCellByCell()
    {
        QFETCH(quint32, seed);
        QFETCH(qsizetype, size);
        QFETCH(QString, delimiter);
        QRandomGenerator rng(seed);
        const QByteArray mark = delimiter.toUtf8();
        const QByteArray text = raggedTable(rng, size, mark);
        // With a header the first text row becomes names, so data rows shift by one.
        for (const bool header : {false, true}) {
            const Document d = parseCSV(text, delimiter.toUcs4().front(), header);
            QVERIFY(d.rowCount() > 0);
            // cells starts with one stale entry; any leftover would fail the comparisons, so
            // rowUtf8 must replace the vector's contents.
            std::vector<QByteArrayView> cells{QByteArrayView("stale")};
            for (qsizetype r = 0; r < d.rowCount(); ++r) {
                d.rowUtf8(r, cells);
                // A row read whole may stop before trailing columns, and those columns must read
                // empty one by one.
                QVERIFY2(qsizetype(cells.size()) <= d.columnCount(), qPrintable(QStringLiteral("row %1").arg(r)));
                for (qsizetype c = 0; c < d.columnCount(); ++c) {
                    const QByteArrayView whole = c < qsizetype(cells.size()) ? cells[size_t(c)] : QByteArrayView();
                    if (whole != d.cellUtf8(r, c))
                        QFAIL(qPrintable(QStringLiteral("seed %1, header %2, row %3, column %4: \"%5\" where \"%6\" alone")
                                             .arg(seed).arg(header).arg(r).arg(c)
                                             .arg(QString::fromUtf8(whole.first(std::min<qsizetype>(60, whole.size()))),
                                                  QString::fromUtf8(d.cellUtf8(r, c).first(std::min<qsizetype>(60, d.cellUtf8(r, c).size()))))));
                }
            }
            // Rows -1 and rowCount lie outside the table, and reading either must leave the vector
            // empty.
            for (const qsizetype outside : {qsizetype(-1), d.rowCount()}) {
                d.rowUtf8(outside, cells);
                QVERIFY(cells.empty());
            }
        }
    }

    void cancelledParseGivesNothing()
    {
        // The flag is set before the call, so the parse is cancelled from its start; 300000 rows
        // of "1,2,3\n" make 1.8 MB of text.
        std::atomic_bool cancelled{true};
        QByteArray text;
        for (int i = 0; i < 300000; ++i)
            text += "1,2,3\n";
        const Document d = parseCSV(text, std::nullopt, true, &cancelled);
        QCOMPARE(d.columnCount(), 0);
    }

    void trimming()
    {
        // Spaces, tabs and the other blank sequences shown are trimmed from both ends, while the
        // inner blank stays.
        QCOMPARE(trimmedBlanks(QByteArrayView(" \t a b \xE3\x80\x80")), QByteArrayView("a b"));
        QCOMPARE(trimmedBlanks(QByteArrayView("\xC2\xA0")), QByteArrayView(""));
        // Line feeds are not blanks and stay.
        QCOMPARE(trimmedBlanks(QByteArrayView("\n1\n")), QByteArrayView("\n1\n"));
        // The QString overload trims the same way.
        QCOMPARE(trimmedBlanks(QString::fromUtf16(u"\u2003x\t")), QStringLiteral("x"));
    }
};

// Runs the test class through the project's test main; the moc include supplies the meta-object
// code the Q_OBJECT class needs.
QUORRIX_TEST_MAIN(CSVParserTest)
#include "CSVParserTest.moc"
