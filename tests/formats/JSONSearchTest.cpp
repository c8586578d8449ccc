/*
 * Tests the JSON search: which ranges a query matches under each scope, whether text fed in parts
 * finds what the whole text finds, moving to the next or previous match, the status text and index
 * of a selection, and the raw names of scopes. Match lists are compared as "location+length"
 * strings built by ranges, so every expected column uses that form. Locations and lengths count
 * UTF-16 units. The random test uses a fixed seed, so a failing round shows up again on every run.
 */
#include "support/QuorrixTestMain.h"
#include "formats/JSONSearch.h"

#include <QRandomGenerator>

using namespace JSONSearch;

// Registers Scope as a metatype so it can be a QTest column type in addColumn and QFETCH.
Q_DECLARE_METATYPE(JSONSearch::Scope)

namespace {
// Renders a match list as space-separated "location+length" pairs: {1,1} and {3,1} become "1+1
// 3+1", and an empty list becomes the empty string.
QString ranges(const MatchList& list)
{
    QStringList parts;
    for (const TextRange& r : list)
        parts << QStringLiteral("%1+%2").arg(r.location).arg(r.length);
    return parts.join(u' ');
}
} // namespace

class JSONSearchTest : public QObject {
    Q_OBJECT
private slots:
    // Pins the default locale to US English so the digit grouping in statusText is predictable,
    // with 1234 printed as "1,234".
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void matchesByScope_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("query");
        QTest::addColumn<Scope>("scope");
        QTest::addColumn<QString>("expected");
        // The same word serves as key and value so the scope rows can tell them apart: the key's
        // letters start at 2 and the value's at 10.
        const QString nameDoc = QStringLiteral("{\"name\": \"name\"}");
        QTest::newRow("empty query") << "abc" << "" << Scope::all << "";
        QTest::newRow("no trimming") << "a b" << " b" << Scope::all << "1+2";
        // É sits at unit 1 and é at unit 3, and both match "e", so case and accents are folded
        // away.
        QTest::newRow("case and accents ignored") << QString::fromUtf8("x\xC3\x89y\xC3\xA9") << "e" << Scope::all << "1+1 3+1";
        QTest::newRow("accented query matches plain") << "Eve" << QString::fromUtf8("\xC3\xA9") << Scope::all << "0+1 2+1";
        // The combining acute at unit 2 follows the e, so the match covers both units: 1+2.
        QTest::newRow("combining mark belongs to the match") << QString::fromUtf8("ae\xCC\x81z") << "e" << Scope::all << "1+2";
        QTest::newRow("upper-case query") << "Hello HELLO" << "HELLO" << Scope::all << "0+5 6+5";
        // After a match at 0+2 the search resumes at 2, so the occurrence starting at 1 is never
        // reported.
        QTest::newRow("never overlapping") << "aaaa" << "aa" << Scope::all << "0+2 2+2";
        QTest::newRow("name in all") << nameDoc << "name" << Scope::all << "2+4 10+4";
        QTest::newRow("name in keys") << nameDoc << "name" << Scope::keys << "2+4";
        QTest::newRow("name in values") << nameDoc << "name" << Scope::values << "10+4";
        QTest::newRow("key with a line feed before its colon") << "{\"k\"  \n : 1}" << "k" << Scope::keys << "2+1";
        QTest::newRow("string at the very end is a value") << "[\"k\"" << "k" << Scope::values << "2+1";
        QTest::newRow("tru in values") << "[true]" << "tru" << Scope::values << "1+3";
        // "truth" is no literal token, so the values scope finds nothing, while the all scope
        // still finds the bare substring.
        QTest::newRow("truth is not a value") << "truth" << "tru" << Scope::values << "";
        QTest::newRow("truth found in all") << "truth" << "tru" << Scope::all << "0+3";
        // The whole number -1.5e+3 counts as one value token, so "5e" matches inside it at 4.
        QTest::newRow("number is one value token") << "[-1.5e+3]" << "5e" << Scope::values << "4+2";
        // A match that runs from a key into the colon and value belongs to neither scope and is
        // dropped; only the all scope keeps it.
        QTest::newRow("straddling match dropped") << "{\"a\":1}" << "a\":1" << Scope::keys << "";
        QTest::newRow("straddling match dropped in values") << "{\"a\":1}" << "a\":1" << Scope::values << "";
        QTest::newRow("straddling kept in all") << "{\"a\":1}" << "a\":1" << Scope::all << "2+4";
        // The string opened at 1 ends at the line feed, so "x" at 6 begins a fresh string that the
        // colon makes a key.
        QTest::newRow("unterminated string stops at line end")
            << "[\"ab\n\"x\": 1]" << "x" << Scope::keys << "6+1";
        QTest::newRow("escaped quote stays inside") << "{\"a\\\"b\": 1}" << "b" << Scope::keys << "5+1";
        QTest::newRow("keys of nested objects") << "{\"a\":{\"ab\":\"ab\"}}" << "ab" << Scope::keys << "7+2";
        // The lone surrogate at 1 matches nothing but does not stop the matches on either side of
        // it.
        QTest::newRow("lone surrogate in text") << QString("a") + QChar(0xD800) + "a" << "a" << Scope::all << "0+1 2+1";
        // Each emoji takes two UTF-16 units, so the x sits at 2.
        QTest::newRow("astral characters") << QString::fromUtf8("\xF0\x9F\x98\x80x\xF0\x9F\x98\x80") << "x" << Scope::all
                                           << "2+1";
    }
    void matchesByScope()
    {
        QFETCH(QString, text);
        QFETCH(QString, query);
        QFETCH(Scope, scope);
        QFETCH(QString, expected);
        QCOMPARE(ranges(matches(query, text, scope)), expected);
    }

    // The search folds a text piece by piece; folding it whole is its plain twin. Every piece
    // size and cut between parts, over texts with marks, astral and lone surrogates.
    void piecewiseFoldingFindsWhatWholeFoldingFinds_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<Scope>("scope");
        QTest::newRow("one letter") << "e" << Scope::all;
        QTest::newRow("accented pair") << QString::fromUtf8("\xC3\xA9" "a") << Scope::all;
        QTest::newRow("astral") << QString::fromUtf8("\xF0\x9F\x98\x80") << Scope::all;
        QTest::newRow("across a colon, keys") << "e\": " << Scope::keys;
        QTest::newRow("values") << "ea" << Scope::values;
        QTest::newRow("a word in values") << "ru" << Scope::values;
        QTest::newRow("a number in values") << "1" << Scope::values;
    }
    void piecewiseFoldingFindsWhatWholeFoldingFinds()
    {
        QFETCH(QString, query);
        QFETCH(Scope, scope);
        // The pieces include combining marks, a lone high and a lone low surrogate that may pair
        // up or stay alone, quotes, backslashes, line ends and word fragments, so random texts hit
        // folding and token edges at piece borders.
        const QStringList alphabet = {"e", "E", "a", QString::fromUtf8("\xC3\xA9"), QString::fromUtf8("e\xCC\x81"),
                                      QString::fromUtf8("\xCC\x81"), QString::fromUtf8("\xF0\x9F\x98\x80"),
                                      QString(QChar(0xD83D)), QString(QChar(0xDE00)), "\"", ":", " ", "\n", "\r", "{", "1",
                                      "-", "\\", "true", "nul", "truest", "e\": "};
        // Length counts alphabet entries, not units, because several entries are longer than one
        // unit.
        QRandomGenerator random(7);
        for (int round = 0; round < 60; ++round) {
            QString text;
            const int length = int(random.bounded(28));
            for (int i = 0; i < length; ++i)
                text += alphabet[int(random.bounded(alphabet.size()))];
            // plainMatches folds the whole text at once and serves as the reference result.
            const QString expected = ranges(plainMatches(query, text, scope));
            // Each piece size is passed last to matches, and every cut from 0 to the text size
            // splits the text in two, with empty parts at either end included.
            for (const qsizetype piece : {1, 2, 3, 7}) {
                for (qsizetype cut = 0; cut <= text.size(); ++cut) {
                    // Parts go to the callback in order, and the && feeds the second part only if
                    // the callback returned true for the first.
                    const PartReader parts = [&](const std::function<bool(QStringView)>& part) {
                        part(QStringView(text).first(cut)) && part(QStringView(text).sliced(cut));
                    };
                    const QString found = ranges(matches(query, parts, scope, nullptr, piece));
                    if (found != expected)
                        QFAIL(qPrintable(QStringLiteral("round %1, piece %2, cut %3: %4 instead of %5")
                                             .arg(round)
                                             .arg(piece)
                                             .arg(cut)
                                             .arg(found, expected)));
                }
            }
            // The whole-text overload must agree with the reference as well.
            QCOMPARE(ranges(matches(query, text, scope)), expected);
        }
    }

    void navigation_data()
    {
        QTest::addColumn<int>("selectionLocation");
        QTest::addColumn<int>("selectionLength");
        QTest::addColumn<bool>("forward");
        QTest::addColumn<int>("expected");
        // Against matches at 10+2 and 20+2: going forward from 22 wraps to 10, and going back from
        // 5 wraps to 20.
        QTest::newRow("next wraps") << 22 << 0 << true << 10;
        QTest::newRow("previous wraps") << 5 << 0 << false << 20;
        QTest::newRow("next from the first match") << 10 << 2 << true << 20;
        QTest::newRow("next from inside a gap") << 13 << 0 << true << 20;
        QTest::newRow("previous from the second match") << 20 << 2 << false << 10;
        // A match that ends right at the caret counts as the previous one: 12 going back gives 10.
        QTest::newRow("previous right after a match") << 12 << 0 << false << 10;
    }
    void navigation()
    {
        QFETCH(int, selectionLocation);
        QFETCH(int, selectionLength);
        QFETCH(bool, forward);
        QFETCH(int, expected);
        const MatchList list{{10, 2}, {20, 2}};
        const auto t = target({selectionLocation, selectionLength}, list, forward);
        QVERIFY(t);
        QCOMPARE(t->location, qsizetype(expected));
        // An empty list yields no target.
        QVERIFY(!target({0, 0}, {}, true));
    }

    void status_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("currentLocation");
        QTest::addColumn<int>("currentLength");
        QTest::addColumn<QString>("expected");
        QTest::newRow("none") << 0 << 0 << 0 << "No matches";
        // Matches sit at i*10 with length 1, and "k of n" appears only when the selection equals a
        // match exactly, so length 0 or location 21 gives just the count; the singular form is
        // used for one match.
        QTest::newRow("one, selected") << 1 << 0 << 1 << "1 of 1 match";
        QTest::newRow("one, selection shorter") << 1 << 0 << 0 << "1 match";
        QTest::newRow("twelve, third selected") << 12 << 20 << 1 << "3 of 12 matches";
        QTest::newRow("twelve, none selected") << 12 << 21 << 1 << "12 matches";
        // Location 12330 is match index 1233, shown as the 1,234th of 1,234.
        QTest::newRow("grouping") << 1234 << 12330 << 1 << "1,234 of 1,234 matches";
    }
    void status()
    {
        QFETCH(int, count);
        QFETCH(int, currentLocation);
        QFETCH(int, currentLength);
        QFETCH(QString, expected);
        MatchList list;
        for (int i = 0; i < count; ++i)
            list.append({i * 10, 1});
        QCOMPARE(statusText(list, {currentLocation, currentLength}), expected);
    }

    void counterFollowsRealSearch()
    {
        // "id" occurs as a key, as the start of the key "ids", as an array value and as the value
        // "Id", so all four are matched.
        const QString text = QStringLiteral("{\"id\": 1, \"ids\": [\"id\"], \"x\": \"Id\"}");
        const MatchList list = matches(QStringLiteral("id"), text, Scope::all);
        QCOMPARE(list.size(), 4);
        QCOMPARE(statusText(list, list[1]), QStringLiteral("2 of 4 matches"));
        // list[1] is the match in "ids", the second of two keys; list[2] is the array value, the
        // first of two values.
        QCOMPARE(statusText(matches(QStringLiteral("id"), text, Scope::keys), list[1]), QStringLiteral("2 of 2 matches"));
        QCOMPARE(statusText(matches(QStringLiteral("id"), text, Scope::values), list[2]), QStringLiteral("1 of 2 matches"));
        // index finds the exact match; the same location with a different length gives no index.
        QCOMPARE(*index(list[3], list), 3);
        QVERIFY(!index({list[3].location, 1}, list));
    }

    void scopes()
    {
        QCOMPARE(rawValue(Scope::keys), QStringLiteral("keys"));
        QCOMPARE(scopeFromRawValue(QStringLiteral("values")), std::optional<Scope>(Scope::values));
        // Parsing a raw value is case-sensitive, so "Keys" is rejected.
        QVERIFY(!scopeFromRawValue(QStringLiteral("Keys")));
        QCOMPARE(std::size(allScopes), size_t(3));
    }
};

QUORRIX_TEST_MAIN(JSONSearchTest)
#include "JSONSearchTest.moc"
