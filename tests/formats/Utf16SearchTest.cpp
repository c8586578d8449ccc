/*
 * Checks each Utf16Search routine against plainFind, a linear scan that returns the first index at
 * or after `from` whose unit is in a wanted set, or the text's size when there is none. Each text
 * is 'a's, one test unit, then 'b's, so the only possible hits are the test unit's own units.
 * findEscapable, findEither and findAnyOf return pointers, which are compared as offsets from
 * `base`. indexOfUnit answers -1 where plainFind answers the size.
 */
#include "formats/Utf16Search.h"
#include "support/QuorrixTestMain.h"

// Each search against a unit-at-a-time twin, with the unit looked for (or one that resembles it
// in a byte) at every place of texts up to past two of the widest steps, from starts on and off
// a step. The "_narrow" run covers the loops of processors without AVX2.

namespace {

// The six units presentAmong reports on: bit k of its answer stands for marks.chars[k], the same
// way the expected mask is built below.
constexpr Utf16Search::AsciiSet marks(u"&<>`:/");

qsizetype plainFind(QStringView text, qsizetype from, QStringView wanted)
{
    for (qsizetype i = from; i < text.size(); ++i) {
        if (wanted.contains(text[i]))
            return i;
    }
    // No match gives the end offset, which equals `end - base` for the pointer searches.
    return text.size();
}

} // namespace

class Utf16SearchTest : public QObject {
    Q_OBJECT
private slots:
    void searchesMatchTheirPlainTwin_data()
    {
        QTest::addColumn<QString>("unit");
        for (const char16_t* unit : {u"&", u">", u"`", u"://", u":/"})
            QTest::newRow(QString::fromUtf16(unit).toUtf8().constData()) << QString::fromUtf16(unit);
        // These units share a byte with a searched unit in their high or low half. A vector search
        // must not report a unit from a single matching byte.
        for (const char16_t unit : {char16_t(0x3C00), char16_t(0x013C), char16_t(0xFF26), char16_t(0x0000)})
            QTest::addRow("U+%04X", unsigned(unit)) << QString(QChar(unit));
    }
    void searchesMatchTheirPlainTwin()
    {
        QFETCH(QString, unit);
        for (int length = 0; length <= 72; ++length) {
            for (int at = 0; at <= length; ++at) {
                const QString text = QString(at, u'a') + unit + QString(length - at, u'b');
                const char16_t* const base = reinterpret_cast<const char16_t*>(text.utf16());
                const char16_t* const end = base + text.size();
                // Starts past the text's end are skipped, and the list rises, so `break` ends it.
                // For example, length 0 with a one-unit test unit gives a text of size 1, so only
                // the start 0 runs.
                for (const qsizetype from : {0, 3, 8, 17}) {
                    if (from > text.size())
                        break;
                    QCOMPARE(Utf16Search::findEscapable(base + from, end) - base, plainFind(text, from, u"&<>"));
                    QCOMPARE(Utf16Search::findEscapable(base + from, end, u'`') - base, plainFind(text, from, u"&<>`"));
                    QCOMPARE(Utf16Search::findEither(base + from, end, u':', u'/') - base, plainFind(text, from, u":/"));
                    QCOMPARE(Utf16Search::findAnyOf(base + from, end, u'`', u'~', u'/', u'>') - base, plainFind(text, from, u"`~/>"));
                    const qsizetype gt = plainFind(text, from, u">");
                    // The plain scan's "not found" is the size, so it is turned into indexOfUnit's
                    // -1 before comparing.
                    QCOMPARE(Utf16Search::indexOfUnit(text, u'>', from), gt == text.size() ? -1 : gt);
                }
                unsigned present = 0;
                for (int k = 0; k < 6; ++k) {
                    if (text.contains(QChar(marks.chars[k])))
                        present |= 1u << k;
                }
                QCOMPARE(Utf16Search::presentAmong(text, marks), present);
                QCOMPARE(Utf16Search::containsSchemeSeparator(text), text.contains(QStringLiteral("://")));
            }
        }
    }
};

QUORRIX_TEST_MAIN(Utf16SearchTest)
#include "Utf16SearchTest.moc"
