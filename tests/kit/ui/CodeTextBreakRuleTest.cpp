#include "kit/ui/CodeTextBreakRule.h"
#include "kit/ui/CodeTextView.h"
#include "support/QuorrixTestMain.h"

#include <QRandomGenerator>
#include <QTest>
#include <QTextLayout>

// Where the rule says a row's first word ends is where Qt's layout, wrapping as the view does,
// ends a row that has room for that word and no more.
class CodeTextBreakRuleTest : public QObject {
    Q_OBJECT
private slots:
    void firstWordEndsWhereTheLayoutEndsARow_data();
    void firstWordEndsWhereTheLayoutEndsARow();
};

namespace {

// The start of the layout's second row, `text` laid out at `width`; the text's size when one row.
qsizetype secondRow(const QString& text, const QFont& font, qreal charWidth, qreal width)
{
    QTextLayout layout(text, font);
    layout.setTextOption(CodeTextBreakRule::option(true, charWidth));
    layout.beginLayout();
    for (QTextLine l = layout.createLine(); l.isValid(); l = layout.createLine())
        l.setLineWidth(width);
    layout.endLayout();
    return layout.lineCount() > 1 ? layout.lineAt(1).textStart() : text.size();
}

} // namespace

void CodeTextBreakRuleTest::firstWordEndsWhereTheLayoutEndsARow_data()
{
    QTest::addColumn<QStringList>("pieces");
    QTest::newRow("prose") << QStringList{QStringLiteral("word"), QStringLiteral(" "), QStringLiteral(", "),
        QStringLiteral("-"), QStringLiteral("—"), QStringLiteral("x"), QStringLiteral("  ")};
    QTest::newRow("numbers and JSON") << QStringList{QStringLiteral("7"), QStringLiteral("93,"), QStringLiteral(" "),
        QStringLiteral("[["), QStringLiteral("]"), QStringLiteral("\":"), QStringLiteral("{\""), QStringLiteral("1.5")};
    QTest::newRow("URLs") << QStringList{QStringLiteral("https://"), QStringLiteral("a/"), QStringLiteral("?q=1&"),
        QStringLiteral(" "), QStringLiteral("b.c"), QStringLiteral("_d")};
    QTest::newRow("tabs and no-break spaces") << QStringList{QStringLiteral("\t"), QStringLiteral("key"), QStringLiteral(" "),
        QStringLiteral("\u00A0"), QStringLiteral(":"), QStringLiteral("\u202F")};
    QTest::newRow("emoji and ideographs") << QStringList{QStringLiteral("😀"), QStringLiteral("👨‍👩‍👧"), QStringLiteral("🇫🇷"),
        QStringLiteral(" "), QStringLiteral("漢字"), QStringLiteral("。"), QStringLiteral("ab")};
}

void CodeTextBreakRuleTest::firstWordEndsWhereTheLayoutEndsARow()
{
    QFETCH(QStringList, pieces);
    const quint32 seed = quint32(qHash(pieces.join(QString())));
    QRandomGenerator random(seed);
    const QFont font = CodeTextView::defaultFont();
    const qreal charWidth = QFontMetricsF(font).horizontalAdvance(QLatin1Char('x'));
    int checked = 0;
    for (int i = 0; i < 400; ++i) {
        QString text;
        for (int n = 2 + random.bounded(12); n > 0; --n)
            text += pieces.at(random.bounded(int(pieces.size())));
        text += QStringLiteral(" tail");
        const qsizetype b = CodeTextBreakRule::firstWordEnd(text);
        // A row starts after the spaces that end the row before.
        if (b <= 0 || text[0].isSpace())
            continue;
        ++checked;
        QTextLayout whole(text, font);
        whole.setTextOption(CodeTextBreakRule::option(false, charWidth));
        whole.beginLayout();
        const QTextLine line = whole.createLine();
        whole.endLayout();
        const qreal w = line.cursorToX(int(b));
        const QString where = QStringLiteral("seed %1, case %2, \"%3\", the word ending at %4").arg(seed).arg(i).arg(text).arg(b);
        // Room for the word: the row ends after it and the spaces that follow it, no later.
        const qsizetype next = secondRow(text, font, charWidth, w + charWidth / 4);
        bool spaces = next >= b;
        for (qsizetype k = b; spaces && k < next; ++k)
            spaces = text[k].isSpace() && text[k].decompositionTag() != QChar::NoBreak;
        QVERIFY2(spaces, qPrintable(where + QStringLiteral(": the row ends at %1").arg(next)));
        // No room: the row is cut inside the word, as full as it can be (no earlier place to end);
        // a row holds one character at the least.
        if (whole.nextCursorPosition(0) >= b)
            continue;
        const qreal narrow = w - charWidth / 4;
        const qsizetype cut = secondRow(text, font, charWidth, narrow);
        QVERIFY2(cut < b && (cut == 0 || line.cursorToX(whole.nextCursorPosition(int(cut))) > narrow),
            qPrintable(where + QStringLiteral(": cut at %1").arg(cut)));
    }
    QVERIFY(checked > 100);
}

QUORRIX_TEST_MAIN(CodeTextBreakRuleTest)
#include "CodeTextBreakRuleTest.moc"
