#include "support/QuorrixTestMain.h"
#include "tools/markdown/MarkdownText.h"

// The converter's searches go eight to thirty-two units a step; these put each unit they look
// for, and units that only resemble one in a byte, at every place of texts up to past three of
// the widest steps, from several starts, against searches a unit at a time. Run once more with
// the narrow loops (the "_narrow" test), they cover both widths.

namespace {

constexpr MarkdownText::AsciiSet inlineMarks(u"`[!:*_~");

const char16_t* plainFind(const char16_t* p, const char16_t* end, std::initializer_list<char16_t> wanted)
{
    for (; p < end; ++p) {
        for (const char16_t w : wanted) {
            if (*p == w)
                return p;
        }
    }
    return end;
}

} // namespace

class MarkdownTextTest : public QObject {
    Q_OBJECT
private slots:
    void searchesAtEveryPlaceOfTheWideSteps_data()
    {
        QTest::addColumn<QString>("unit");
        for (const char16_t* unit : {u"&", u"<", u">", u"`", u":", u"/", u"://", u":/", u"*", u"_", u"~", u"[", u"!"})
            QTest::newRow(QString::fromUtf16(unit).toUtf8().constData()) << QString::fromUtf16(unit);
        // Units a narrowing or a byte compare could mistake for one of those.
        for (const char16_t unit : {char16_t(0x2600), char16_t(0x0126), char16_t(0x013A), char16_t(0x012A), char16_t(0x802A),
                                    char16_t(0xFF3C), char16_t(0x3C00), char16_t(0x0000), char16_t(0x00FF)})
            QTest::addRow("U+%04X", unsigned(unit)) << QString(QChar(unit));
    }
    void searchesAtEveryPlaceOfTheWideSteps()
    {
        QFETCH(QString, unit);
        for (int length = 0; length <= 104; ++length) {
            for (int at = 0; at <= length; ++at) {
                const QString text = QString(at, u'x') + unit + QString(length - at, u'y');
                const char16_t* const base = reinterpret_cast<const char16_t*>(text.utf16());
                const char16_t* const end = base + text.size();
                for (const qsizetype from : {0, 1, 7, 8, 9, 16, 17}) {
                    if (from > text.size())
                        break;
                    const char16_t* const p = base + from;
                    QCOMPARE(MarkdownText::findEscapable(p, end) - base, plainFind(p, end, {u'&', u'<', u'>'}) - base);
                    QCOMPARE(MarkdownText::findEscapable(p, end, u'`') - base, plainFind(p, end, {u'&', u'<', u'>', u'`'}) - base);
                    QCOMPARE(MarkdownText::findEither(p, end, u':', u'/') - base, plainFind(p, end, {u':', u'/'}) - base);
                    const qsizetype star = plainFind(p, end, {u'*'}) - base;
                    QCOMPARE(MarkdownText::indexOfUnit(text, u'*', from), star == text.size() ? -1 : star);
                }
                unsigned present = 0;
                for (const QChar c : text) {
                    if (c.unicode() < 0x80)
                        present |= inlineMarks.of[c.unicode()];
                }
                QCOMPARE(MarkdownText::presentAmong(text, inlineMarks), present);
                QCOMPARE(MarkdownText::containsSchemeSeparator(text), text.contains(QStringLiteral("://")));
            }
        }
    }
};

QUORRIX_TEST_MAIN(MarkdownTextTest)
#include "MarkdownTextTest.moc"
