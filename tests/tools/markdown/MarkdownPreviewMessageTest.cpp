/*
 * Checks how messages from the preview page are decoded into a scroll or a layout. A body is
 * written as JSON, turned into Qt variants and passed to MarkdownPreviewMessage::decode. Malformed
 * input must yield no value; good input is checked field by field. A layout's line map is judged
 * by sampling it both ways and comparing it with a MarkdownLineMap built from the expected rows.
 * layoutWith starts from one valid layout body and changes or drops a single field, so each
 * rejected row differs from a message that decodes in that field only. The value readers
 * previewNumber, previewBool and previewNumberPair are tested on their own.
 */
#include "tools/markdown/MarkdownPreviewMessage.h"

#include <QJsonDocument>
#include <QtTest>

#include <algorithm>
#include <optional>
#include <utility>

namespace {

// Bodies are written as JSON and handed over as the page's values would arrive: maps, lists,
// doubles and booleans.
QVariant body(const char* json)
{
    // A typo in a test body stops the run at once; otherwise it would become an invalid variant,
    // which decode also rejects, and a rejection row would pass for the wrong reason.
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        qFatal("bad test JSON: %s", json);
    return document.toVariant();
}

// The base body decodes as given: one row [0,10,1,30], three lines, height 300, viewport 100.
QVariant layoutWith(const QString& field, const QVariant& value)
{
    QVariantMap map = body(R"({"kind":"layout","tops":[[0,10,1,30]],"lineCount":3,"height":300,
                                "viewport":100,"scrollY":0,"userScroll":false})")
                          .toMap();
    // Passing an invalid QVariant removes the field, which is how the "missing" rows are built.
    if (value.isValid())
        map.insert(field, value);
    else
        map.remove(field);
    return map;
}

// Where two maps first disagree, empty when they take every line to the same place and back:
// lines sampled at quarters over the document and a little beyond, places at every twentieth of
// its height and a little beyond.
QString mapDifference(const MarkdownLineMap& actual, const MarkdownLineMap& expected, qint64 lineCount, double height)
{
    // Steps of 0.25 are exact in binary, so the exact comparisons below see no drift; for three
    // lines this samples 21 lines, from -1 to 4.
    for (double line = -1; line <= double(lineCount) + 1; line += 0.25)
        if (actual.yForLine(line) != expected.yForLine(line))
            return QStringLiteral("line %1: y %2, expected %3").arg(line).arg(actual.yForLine(line)).arg(expected.yForLine(line));
    // For height 300 the step is 15, sampling y from -15 to 315.
    for (double y = -height / 20; y <= height * 21 / 20; y += height / 20)
        if (actual.lineForY(y) != expected.lineForY(y))
            return QStringLiteral("y %1: line %2, expected %3").arg(y).arg(actual.lineForY(y)).arg(expected.lineForY(y));
    return {};
}

// The scroll a message holds, if it is one.
std::optional<std::pair<double, bool>> scrollOf(const MarkdownPreviewMessage& message)
{
    // A layout message gives nullopt, so comparing with an expected pair fails on a wrong kind as
    // well as on wrong values.
    const auto* scroll = std::get_if<MarkdownPreviewMessage::Scroll>(&message.value);
    return scroll ? std::optional(std::pair(scroll->y, scroll->user)) : std::nullopt;
}

} // namespace

class MarkdownPreviewMessageTest : public QObject {
    Q_OBJECT
private slots:
    void rejected_data();
    void rejected();
    void scroll();
    void layout();
    void layoutRows();
    void rowsInRuns_data();
    void rowsInRuns();
    void layoutWithoutRows();
    void flatLayoutRows_data();
    void flatLayoutRows();
    void jsonValues();
    void readers();
};

void MarkdownPreviewMessageTest::rejected_data()
{
    QTest::addColumn<QVariant>("message");
    QTest::newRow("string") << QVariant("layout");
    QTest::newRow("array") << body("[1,2]");
    QTest::newRow("null") << QVariant::fromValue(nullptr);
    QTest::newRow("invalid") << QVariant();
    QTest::newRow("empty dictionary") << body("{}");
    QTest::newRow("no kind") << body(R"({"y":1,"user":true})");
    QTest::newRow("kind not a string") << body(R"({"kind":1,"y":1,"user":true})");
    // The kind is matched with its case.
    QTest::newRow("kind other case") << layoutWith("kind", "Layout");
    QTest::newRow("unknown kind") << body(R"({"kind":"zoom"})");
    QTest::newRow("scroll user number") << body(R"({"kind":"scroll","y":120,"user":0})");
    QTest::newRow("scroll y boolean") << body(R"({"kind":"scroll","y":true,"user":false})");
    // 2e9 is beyond the range the number reader accepts; readers() shows 1e9 accepted and -1e9 - 1
    // refused.
    QTest::newRow("scroll y too large") << body(R"({"kind":"scroll","y":2e9,"user":false})");
    QTest::newRow("scroll y string") << body(R"({"kind":"scroll","y":"1","user":false})");
    QTest::newRow("scroll without user") << body(R"({"kind":"scroll","y":1})");
    // lineCount must be a whole number of at least one; layout() shows that 1 decodes.
    QTest::newRow("line count zero") << layoutWith("lineCount", 0.0);
    QTest::newRow("line count fraction") << layoutWith("lineCount", 2.5);
    QTest::newRow("line count negative") << layoutWith("lineCount", -3.0);
    QTest::newRow("line count boolean") << layoutWith("lineCount", true);
    QTest::newRow("line count missing") << layoutWith("lineCount", QVariant());
    QTest::newRow("height negative") << layoutWith("height", -1.0);
    QTest::newRow("viewport negative") << layoutWith("viewport", -0.5);
    QTest::newRow("scrollY missing") << layoutWith("scrollY", QVariant());
    QTest::newRow("userScroll number") << layoutWith("userScroll", 1.0);
    QTest::newRow("tops an object") << layoutWith("tops", QVariantMap{{"a", 1}});
    QTest::newRow("tops missing") << layoutWith("tops", QVariant());
    QTest::newRow("height infinite") << layoutWith("height", std::numeric_limits<double>::infinity());
}

void MarkdownPreviewMessageTest::rejected()
{
    QFETCH(QVariant, message);
    QVERIFY(!MarkdownPreviewMessage::decode(message).has_value());
}

void MarkdownPreviewMessageTest::scroll()
{
    // Unknown fields such as "extra" are ignored.
    const auto message = MarkdownPreviewMessage::decode(body(R"({"kind":"scroll","y":120,"user":false,"extra":"x"})"));
    QVERIFY(message.has_value());
    QCOMPARE(scrollOf(*message), std::optional(std::pair(120.0, false)));
    // A scroll's y may be negative, unlike a layout's height or viewport.
    const auto negative = MarkdownPreviewMessage::decode(body(R"({"kind":"scroll","y":-4.5,"user":true})"));
    QVERIFY(negative.has_value());
    QCOMPARE(std::get<MarkdownPreviewMessage::Scroll>(negative->value).y, -4.5);
}

void MarkdownPreviewMessageTest::layout()
{
    // A negative scrollY is kept as given.
    const auto message = MarkdownPreviewMessage::decode(layoutWith("scrollY", -40.0));
    QVERIFY(message.has_value());
    const auto* layout = std::get_if<MarkdownPreviewMessage::Layout>(&message->value);
    QVERIFY(layout);
    QCOMPARE(layout->documentHeight, 300.0);
    QCOMPARE(layout->viewportHeight, 100.0);
    QCOMPARE(layout->scrollY, -40.0);
    QCOMPARE(layout->userScroll, false);
    // Built from the same four numbers, in the same order, as the body's row [0,10,1,30].
    const MarkdownLineMap::Block row{0, 10, MarkdownLineMap::Block::End{1, 30}};
    QCOMPARE(mapDifference(layout->map, MarkdownLineMap({row}, 3, 300), 3, 300), QString());
    QVERIFY(MarkdownPreviewMessage::decode(layoutWith("lineCount", 1.0)).has_value());
}

void MarkdownPreviewMessageTest::layoutRows()
{
    // Malformed rows are dropped and the message still decodes: "x" is not a list, "a" and true
    // are not numbers, and [1,5,2] has only three entries. Only the first and last rows remain.
    const auto message = MarkdownPreviewMessage::decode(
        layoutWith("tops", body(R"([[0,10,1,30],"x",[1,"a",2,50],[2,true,3,60],[1,5,2],[2,60,3,80]])")));
    QVERIFY(message.has_value());
    const auto& layout = std::get<MarkdownPreviewMessage::Layout>(message->value);
    const MarkdownLineMap::Block first{0, 10, MarkdownLineMap::Block::End{1, 30}};
    const MarkdownLineMap::Block last{2, 60, MarkdownLineMap::Block::End{3, 80}};
    QCOMPARE(mapDifference(layout.map, MarkdownLineMap({first, last}, 3, 300), 3, 300), QString());
}

void MarkdownPreviewMessageTest::flatLayoutRows_data()
{
    QTest::addColumn<QVariant>("tops");
    QTest::addColumn<bool>("decodes");
    // A flat list is read four numbers to a row. A bad number drops just its row, but a length
    // that is not a multiple of four rejects the whole message.
    QTest::newRow("as nested") << body(R"([[0,10,1,30],[2,60,3,80]])") << true;
    QTest::newRow("flat") << body("[0,10,1,30,2,60,3,80]") << true;
    QTest::newRow("flat, a bad row dropped") << body(R"([0,10,1,30,1,"a",2,50,2,60,3,80])") << true;
    QTest::newRow("flat, rows cut short") << body("[0,10,1,30,2,60,3]") << false;
    // Text rows are comma-separated numbers; fractions and exponents are read, and "Infinity"
    // drops its row.
    QTest::newRow("text") << QVariant(QStringLiteral("0,10,1,30,2,60,3,80")) << true;
    QTest::newRow("text with fractions and exponents") << QVariant(QStringLiteral("0,1e1,1,30.0,2,6e+1,3,80")) << true;
    QTest::newRow("text, a bad row dropped") << QVariant(QStringLiteral("0,10,1,30,1,x,2,50,2,60,3,80")) << true;
    QTest::newRow("text, an endless number drops its row") << QVariant(QStringLiteral("0,10,1,30,1,Infinity,2,50,2,60,3,80")) << true;
    QTest::newRow("text, rows cut short") << QVariant(QStringLiteral("0,10,1,30,2,60,3")) << false;
    // Split at commas, this gives seven fields, one short of two rows, like the cut-short row
    // above.
    QTest::newRow("text, no separator") << QVariant(QStringLiteral("0,10,1,30 2,60,3,80")) << false;
}

// Rows sent as one run of numbers, four to a row, make the same map as rows of their own.
void MarkdownPreviewMessageTest::flatLayoutRows()
{
    QFETCH(QVariant, tops);
    QFETCH(bool, decodes);
    const auto message = MarkdownPreviewMessage::decode(layoutWith("tops", tops));
    QCOMPARE(message.has_value(), decodes);
    if (!decodes)
        return;
    const MarkdownLineMap::Block first{0, 10, MarkdownLineMap::Block::End{1, 30}};
    const MarkdownLineMap::Block last{2, 60, MarkdownLineMap::Block::End{3, 80}};
    QCOMPARE(mapDifference(std::get<MarkdownPreviewMessage::Layout>(message->value).map,
                           MarkdownLineMap({first, last}, 3, 300), 3, 300),
             QString());
}

void MarkdownPreviewMessageTest::rowsInRuns_data()
{
    QTest::addColumn<QVariant>("runs");
    QTest::addColumn<bool>("decodes");
    // Each run is three numbers: a row count, an amount added to tops and an amount added to
    // lines. Here the rows [0,5,1,25] and [1,10,2,30] get +5/+0 and +50/+1, becoming [0,10,1,30]
    // and [2,60,3,80].
    QTest::newRow("two runs") << QVariant(QStringLiteral("1,5,0,1,50,1")) << true;
    // A run counting zero rows consumes none and leaves the following runs in step.
    QTest::newRow("an empty run") << QVariant(QStringLiteral("1,5,0,0,7,7,1,50,1")) << true;
    QTest::newRow("too few rows counted") << QVariant(QStringLiteral("1,5,0")) << false;
    // The counts must add up to the number of rows exactly: 1 is too few and 1+2 too many for two
    // rows.
    QTest::newRow("too many rows counted") << QVariant(QStringLiteral("1,5,0,2,50,1")) << false;
    // 0.5 and 1.5 add up to two, but each count must itself be whole.
    QTest::newRow("a count not whole") << QVariant(QStringLiteral("0.5,5,0,1.5,50,1")) << false;
    QTest::newRow("a run cut short") << QVariant(QStringLiteral("1,5,0,1,50")) << false;
    // Runs are accepted only as text.
    QTest::newRow("not text") << body("[1,5,0,1,50,1]") << false;
}

// Rows whose tops are relative to their run and whose lines owe the run's shift make the same
// map as rows sent whole.
void MarkdownPreviewMessageTest::rowsInRuns()
{
    QFETCH(QVariant, runs);
    QFETCH(bool, decodes);
    QVariantMap map = layoutWith("tops", QStringLiteral("0,5,1,25,1,10,2,30")).toMap();
    map.insert(QStringLiteral("runs"), runs);
    const auto message = MarkdownPreviewMessage::decode(map);
    QCOMPARE(message.has_value(), decodes);
    if (!decodes)
        return;
    const MarkdownLineMap::Block first{0, 10, MarkdownLineMap::Block::End{1, 30}};
    const MarkdownLineMap::Block last{2, 60, MarkdownLineMap::Block::End{3, 80}};
    QCOMPARE(mapDifference(std::get<MarkdownPreviewMessage::Layout>(message->value).map,
                           MarkdownLineMap({first, last}, 3, 300), 3, 300),
             QString());
}

void MarkdownPreviewMessageTest::layoutWithoutRows()
{
    // An empty string counts as no rows, just as an empty list does.
    QVERIFY(MarkdownPreviewMessage::decode(layoutWith("tops", QString())).has_value());
    const auto message = MarkdownPreviewMessage::decode(layoutWith("tops", QVariantList{}));
    QVERIFY(message.has_value());
    // No rows: one straight line from the top to the line count at the document's height.
    const MarkdownLineMap& map = std::get<MarkdownPreviewMessage::Layout>(message->value).map;
    for (const double line : {-1.0, 0.0, 1.5, 3.0, 4.0})
        QCOMPARE(map.yForLine(line), std::clamp(line, 0.0, 3.0) * 100);
}

void MarkdownPreviewMessageTest::jsonValues()
{
    const QJsonDocument document = QJsonDocument::fromJson(R"({"kind":"scroll","y":7,"user":true})");
    // A QJsonObject wrapped in a QVariant is accepted as well as a QVariantMap.
    const auto message = MarkdownPreviewMessage::decode(QVariant::fromValue(document.object()));
    QVERIFY(message.has_value());
    QCOMPARE(scrollOf(*message), std::optional(std::pair(7.0, true)));
    // Integers as the bridge may deliver them.
    const auto integers = MarkdownPreviewMessage::decode(QVariantMap{{"kind", "scroll"}, {"y", qlonglong(3)}, {"user", false}});
    QVERIFY(integers.has_value());
}

void MarkdownPreviewMessageTest::readers()
{
    // A number must be a numeric value of at most 1e9 in size. Booleans, invalid values and
    // strings holding digits are refused.
    QCOMPARE(previewNumber(QVariant(5.5)), std::optional<double>(5.5));
    QCOMPARE(previewNumber(QVariant(1e9)), std::optional<double>(1e9));
    QVERIFY(!previewNumber(QVariant(-1e9 - 1)));
    QVERIFY(!previewNumber(QVariant(true)));
    QVERIFY(!previewNumber(QVariant()));
    QVERIFY(!previewNumber(QVariant("3")));
    QCOMPARE(previewBool(QVariant(true)), std::optional<bool>(true));
    // previewBool refuses the integer 1; only a real boolean counts.
    QVERIFY(!previewBool(QVariant(1)));
    QVERIFY(!previewBool(QVariant()));
    const auto pair = previewNumberPair(body("[12, -3]"));
    QVERIFY(pair.has_value());
    QCOMPARE(pair->first, 12.0);
    QCOMPARE(pair->second, -3.0);
    // A pair must be a list of exactly two numbers.
    QVERIFY(!previewNumberPair(body("[1]")));
    QVERIFY(!previewNumberPair(body("[1,2,3]")));
    QVERIFY(!previewNumberPair(body("[1,true]")));
    QVERIFY(!previewNumberPair(QVariant(1.0)));
}

QTEST_GUILESS_MAIN(MarkdownPreviewMessageTest)
#include "MarkdownPreviewMessageTest.moc"
