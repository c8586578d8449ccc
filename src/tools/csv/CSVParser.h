#pragma once

#include "formats/Utf8Decoder.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QUuid>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

// Turns CSV or TSV text into a table of named columns and padded rows. Never fails: text without
// rows gives a document without columns.
//
// The table is built for files of hundreds of megabytes: the cells are read in place from the
// parsed UTF-8 text, which the document keeps, and made into strings only when someone asks.
namespace CSVParser {

struct Column {
    qint64 id = 0; // the index of the column's cell in every row
    QString name;
    bool isNumeric = false;
    bool operator==(const Column&) const = default;
};

struct Table; // the compact cell store

// Well-formed UTF-8 as a string, a U+FEFF at its start kept: only the text's first one is a
// byte-order mark, and the parser has removed that already.
QString textFromUtf8(QByteArrayView utf8);
// The same by the general decoder alone, for every text.
QString textFromUtf8Decoded(QByteArrayView utf8);
// Up to this many bytes, an ASCII text is widened byte for byte, without the decoder.
constexpr qsizetype kShortAsciiCell = 4096;

class Document {
public:
    Document(); // no columns, no rows, comma, no header

    const QUuid& id() const;
    const QList<Column>& columns() const;
    qsizetype columnCount() const { return columns().size(); }
    qsizetype rowCount() const;
    char32_t delimiter() const;

    // Cells of a data row; a cell past the row's stored cells (a padded one) is empty.
    QByteArrayView cellUtf8(qsizetype row, qsizetype column) const;
    QString cell(qsizetype row, qsizetype column) const { return textFromUtf8(cellUtf8(row, column)); }
    // Every stored cell of a data row in order, the row found once rather than once a cell: for
    // readers of whole rows. `cells` is refilled; a cell past its end is a padded one, empty.
    void rowUtf8(qsizetype row, std::vector<QByteArrayView>& cells) const;

    // For the parser.
    explicit Document(std::shared_ptr<const Table> table);

private:
    std::shared_ptr<const Table> m_table;
};

// `text` is the file's text as UTF-8 (a leading byte-order mark is dropped, ill-formed sequences
// are replaced by U+FFFD). No delimiter: detected from a bounded sample. A set `cancelled` stops
// the work early and gives an empty document that nobody should show.
// `repaired`: the text came from repairedUtf8(), so it is not checked again and a U+FEFF at its
// start is a character, not a byte-order mark.
// The document shares `text` rather than copying it.
enum class TextState { asRead, repaired };
Document parseCSV(const QByteArray& text, std::optional<char32_t> delimiter, bool hasHeader,
                  const std::atomic_bool* cancelled = nullptr, TextState state = TextState::asRead);

// Delimiter detection over the first five non-empty lines, however long they are.
char32_t detectDelimiter(QByteArrayView text);
QList<QByteArrayView> sampleLines(QByteArrayView text, int limit);
int countDelimiter(QByteArrayView line, char32_t delimiter);

QString columnLetterName(qint64 index);

// The whole text as a double by strtod's rules in the C locale: no leading blank, nothing left
// over; out of range (1e999, 1e-400) is not a number.
std::optional<double> doubleFromString(QByteArrayView utf8);
// Whether doubleFromString() would succeed, without computing the value where it can.
bool isNumberText(QByteArrayView utf8);

// Spaces and tabs: the Unicode space separators and U+0009.
QByteArrayView trimmedBlanks(QByteArrayView utf8);
QString trimmedBlanks(const QString& text);
bool isBlank(char32_t c);

// The text as UTF-8 the parser reads: the byte-order mark dropped, ill-formed sequences replaced.
QByteArray repairedUtf8(QByteArray bytes);

} // namespace CSVParser
