#include "tools/markdown/MarkdownShape.h"

#include "support/QuorrixTestMain.h"

#include <QRandomGenerator>
#include <QtTest>

namespace {

QString randomDocument(QRandomGenerator& random, int lines)
{
    const QStringList pieces{QStringLiteral("plain words"), QStringLiteral("- item"), QStringLiteral("  * nested"), QStringLiteral("12. ordered"),
                             QStringLiteral("1."), QStringLiteral("> quoted > twice"), QStringLiteral(">> deeper"), QStringLiteral("| a | b |"),
                             QStringLiteral("|---|---|"), QStringLiteral("# heading"), QStringLiteral("```"), QStringLiteral("~~~"),
                             QString(), QStringLiteral("   "), QStringLiteral("\r"), QStringLiteral("text \xE6\x97\xA5\xE6\x9C\xAC")};
    QString text;
    for (int k = 0; k < lines; ++k) {
        text += pieces.at(random.bounded(int(pieces.size())));
        // Now and then a line long enough for the scan's wide steps.
        if (random.bounded(4) == 0)
            text += QString(random.bounded(80), u'w');
        text += u'\n';
    }
    if (random.bounded(2))
        text.chop(1);
    return text;
}

bool operator==(const MarkdownShape& a, const MarkdownShape& b)
{
    return a.units == b.units && a.lines == b.lines && a.blocks == b.blocks && a.topBlocks == b.topBlocks
           && a.listItems == b.listItems && a.tableCells == b.tableCells && a.quoteMarks == b.quoteMarks;
}

} // namespace

class MarkdownShapeTest : public QObject {
    Q_OBJECT

private slots:
    // The lines are found many units a step up to a unit the scan stops at, and one after another
    // from there. U+0001 stops the scan where 'x' does not, and counts as 'x' does: put at the end
    // of each line in turn, the two give the same shape wherever the switch falls.
    void scanAndPlainWalkAgree()
    {
        QRandomGenerator random(6311);
        for (int round = 0; round < 60; ++round) {
            const QString text = randomDocument(random, 1 + random.bounded(40));
            for (qsizetype at = text.indexOf(u'\n'); at >= 0; at = text.indexOf(u'\n', at + 1)) {
                QString stopping = text, passing = text;
                stopping.insert(at, QChar(1));
                passing.insert(at, u'x');
                QVERIFY2(MarkdownShape::of(stopping) == MarkdownShape::of(passing), qPrintable(QStringLiteral("round %1, at %2").arg(round).arg(at)));
            }
            // A CR first: every line after it is walked the plain way.
            const MarkdownShape scanned = MarkdownShape::of(text);
            MarkdownShape plain = MarkdownShape::of(QStringLiteral("\r\n") + text);
            plain.units -= 2;
            plain.lines -= 1;
            QVERIFY(plain == scanned);
        }
    }

    void counts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("lines");
        QTest::addColumn<qint64>("blocks");
        QTest::addColumn<qint64>("listItems");
        QTest::newRow("empty") << QString() << qint64(0) << qint64(0) << qint64(0);
        QTest::newRow("a final line feed adds no line") << QStringLiteral("a\n") << qint64(1) << qint64(1) << qint64(0);
        QTest::newRow("lone line feed") << QStringLiteral("\n") << qint64(1) << qint64(0) << qint64(0);
        QTest::newRow("items and a paragraph") << QStringLiteral("- a\n- b\n\npara\nstill") << qint64(5) << qint64(3) << qint64(2);
        QTest::newRow("CR line feeds") << QStringLiteral("- a\r\n\r\npara\r\n") << qint64(3) << qint64(2) << qint64(1);
    }
    void counts()
    {
        QFETCH(QString, text);
        QFETCH(qint64, lines);
        QFETCH(qint64, blocks);
        QFETCH(qint64, listItems);
        const MarkdownShape shape = MarkdownShape::of(text);
        QCOMPARE(qint64(shape.lines), lines);
        QCOMPARE(qint64(shape.blocks), blocks);
        QCOMPARE(qint64(shape.listItems), listItems);
    }
};

QUORRIX_TEST_MAIN(MarkdownShapeTest)
#include "MarkdownShapeTest.moc"
