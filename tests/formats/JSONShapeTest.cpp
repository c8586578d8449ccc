/*
 * Checks JSONShape against the printer on 2000 random documents. The pretty size, the minified
 * size and the line count it computes must equal those of the output that JSONFormatter actually
 * prints. Reading the same document as a QString or as UTF-8 bytes must give equal fields. A new
 * seed is drawn on each run and goes into every failure message so a failing document can be
 * rebuilt.
 */
#include "support/QuorrixTestMain.h"
#include "formats/JSONFormatter.h"
#include "formats/JSONShape.h"

#include <QRandomGenerator>

// The one-pass counts against the printer itself: the pretty and minified sizes it foretells
// are the sizes printed, for random documents of every kind of value, read as UTF-8 or as text.
class JSONShapeTest : public QObject {
    Q_OBJECT

    // A random value: nested containers (empty ones too), keys and strings beyond ASCII and
    // with escapes, integers and literals, blanks between tokens.
    static void value(QRandomGenerator& random, QString& out, int depth)
    {
        // One time in three adds a blank: space (two of the four slots), line feed or tab;
        // bounded(4) never reaches the terminating null.
        const auto blank = [&] {
            static const char16_t kBlanks[] = u"  \n\t";
            if (random.bounded(3) == 0)
                out += QChar(kBlanks[random.bounded(4)]);
        };
        // Strings hold up to five pool pieces, mixing two-, three- and four-byte UTF-8 characters
        // with the escapes \n and \".
        const auto text = [&] {
            static const QStringList kPool = {QStringLiteral("a"), QStringLiteral(" "), QStringLiteral("\u00E9"),
                                              QStringLiteral("\u65E5"), QStringLiteral("\U0001F600"),
                                              QStringLiteral("\\n"), QStringLiteral("\\\"")};
            out += u'"';
            for (int n = random.bounded(6); n > 0; --n)
                out += kPool[random.bounded(int(kPool.size()))];
            out += u'"';
        };
        blank();
        // Beyond depth 6 only scalars (kinds 0 to 2) are chosen, which bounds the nesting.
        const int kind = depth > 6 ? random.bounded(3) : random.bounded(5);
        switch (kind) {
        case 0:
            // Integers run from -500 to 99499, so negative signs appear too.
            out += QString::number(random.bounded(100000) - 500);
            break;
        case 1:
            out += random.bounded(3) == 0 ? QStringLiteral("null") : random.bounded(2) ? QStringLiteral("true") : QStringLiteral("false");
            break;
        case 2:
            text();
            break;
        case 3:
        case 4: {
            const bool object = kind == 4;
            out += object ? u'{' : u'[';
            // Up to four members, and zero gives an empty container.
            for (int n = random.bounded(5), k = 0; k < n; ++k) {
                if (k)
                    out += u',';
                if (object) {
                    blank();
                    text();
                    blank();
                    out += u':';
                }
                value(random, out, depth + 1);
            }
            blank();
            out += object ? u'}' : u']';
        }
        }
        blank();
    }

private slots:
    void foretellsThePrintedSizes()
    {
        const quint32 seed = QRandomGenerator::global()->generate();
        QRandomGenerator random(seed);
        for (int round = 0; round < 2000; ++round) {
            QString doc;
            value(random, doc, 0);
            // The indent runs from 1 to 8 spaces.
            const int indent = 1 + random.bounded(8);
            const JSONShape fromText = JSONShape::of(doc, indent);
            const JSONShape fromUtf8 = JSONShape::of(doc.toUtf8(), indent);
            const QString context = QStringLiteral("seed %1, round %2: %3").arg(seed).arg(round).arg(doc);
            const QByteArray pretty = JSONFormatter::format(doc, JSONFormatter::Indent::spaces(indent), JSONFormatter::SortMode::none).text;
            const QByteArray minified = JSONFormatter::minify(doc).text;
            QVERIFY2(!pretty.isEmpty(), qPrintable(context));
            QVERIFY2(fromText.prettyBytes() == pretty.size(), qPrintable(context + QStringLiteral(" %1 %2").arg(fromText.prettyBytes()).arg(pretty.size())));
            QVERIFY2(fromText.minifiedBytes() == minified.size(), qPrintable(context));
            // The printed text must have one more line than it has line feeds.
            QVERIFY2(fromText.lines == pretty.count('\n') + 1, qPrintable(context));
            // Read either way, the text is the same text.
            QCOMPARE(fromUtf8.bytes, fromText.bytes);
            QCOMPARE(fromUtf8.units, fromText.units);
            QCOMPARE(fromUtf8.prettyBytes(), fromText.prettyBytes());
            QCOMPARE(fromUtf8.printedDecodedUnits, fromText.printedDecodedUnits);
            QCOMPARE(fromUtf8.decodedUnits, fromText.decodedUnits);
        }
    }
};

QUORRIX_TEST_MAIN(JSONShapeTest)
#include "JSONShapeTest.moc"
