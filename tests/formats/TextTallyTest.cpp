#include "support/QuorrixTestMain.h"
#include "formats/TextTally.h"

#include <QRandomGenerator>

using Loop = TextTally::Loop;

class TextTallyTest : public QObject {
    Q_OBJECT

    // Every loop over every stretch boundary a test picks must agree with the plain one, and
    // stretches must add up to the whole.
    static void compareLoops(const QString& text)
    {
        const qsizetype n = text.size();
        const TextTally plain = TextTally::ofStretch(text, 0, n, Loop::plain);
        QCOMPARE(TextTally::ofStretch(text, 0, n, Loop::sse2), plain);
        QCOMPARE(TextTally::ofStretch(text, 0, n, Loop::widest), plain);
        for (const qsizetype cut : {n / 3, n / 2, n - 1}) {
            if (cut <= 0)
                continue;
            for (const Loop loop : {Loop::widest, Loop::sse2}) {
                TextTally sum = TextTally::ofStretch(text, 0, cut, loop);
                sum += TextTally::ofStretch(text, cut, n, loop);
                QCOMPARE(sum, plain);
            }
        }
    }

private slots:
    void counts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qsizetype>("breaks");
        QTest::addColumn<qsizetype>("words");
        QTest::addColumn<qsizetype>("carriageReturns");
        QTest::newRow("empty") << QString() << qsizetype(0) << qsizetype(0) << qsizetype(0);
        QTest::newRow("CR LF is one break") << QStringLiteral("one two\r\nthree") << qsizetype(1) << qsizetype(3) << qsizetype(1);
        QTest::newRow("lone CR at the end") << QStringLiteral("a\r") << qsizetype(1) << qsizetype(1) << qsizetype(1);
        QTest::newRow("runs of blanks") << QStringLiteral("  a \t\t b\n\n\nc  ") << qsizetype(3) << qsizetype(3) << qsizetype(0);
        QTest::newRow("no-break space joins") << QStringLiteral("a\u00a0b c") << qsizetype(0) << qsizetype(2) << qsizetype(0);
    }
    void counts()
    {
        QFETCH(QString, text);
        QFETCH(qsizetype, breaks);
        QFETCH(qsizetype, words);
        QFETCH(qsizetype, carriageReturns);
        for (const Loop loop : {Loop::widest, Loop::sse2, Loop::plain}) {
            const TextTally tally = TextTally::ofStretch(text, 0, text.size(), loop);
            QCOMPARE(tally.breaks, breaks);
            QCOMPARE(tally.words, words);
            QCOMPARE(tally.carriageReturns, carriageReturns);
        }
        QCOMPARE(TextTally::of(text), TextTally::ofStretch(text, 0, text.size(), Loop::plain));
    }

    // Each unit the count looks for, and units resembling one in a byte, at every place of texts
    // past three of the widest steps, on blanks and on letters; and texts of the unit alone
    // around the lengths at which the lanes are flushed.
    void loopsAgreeAtEveryPlace_data()
    {
        QTest::addColumn<QString>("unit");
        for (const char16_t* unit : {u" ", u"\t", u"\n", u"\r", u"\r\n", u"\n\r", u"x", u"\u00A0", u"\u0120", u"\u0D0A", u"\u0A0D"})
            QTest::addRow("U+%04X%s", unsigned(unit[0]), unit[1] ? " and more" : "") << QString::fromUtf16(unit);
    }
    void loopsAgreeAtEveryPlace()
    {
        QFETCH(QString, unit);
        for (int length = 0; length <= 56; ++length) {
            for (int at = 0; at <= length; ++at) {
                for (const QChar filler : {QChar(u'w'), QChar(u' '), QChar(u'\r')})
                    compareLoops(QString(at, filler) + unit + QString(length - at, u'z'));
            }
        }
        for (const qsizetype flush : {qsizetype(0x7FFF) * 8, qsizetype(0x7FFF) * 16}) {
            for (qsizetype length = flush - 18; length <= flush + 18; length += 3)
                compareLoops(QString(length, unit.front()) + unit);
        }
    }

    // Large random texts are counted in stretches side by side, as one plain pass counts them.
    void largeTextsSplitAsOnePass()
    {
        QRandomGenerator random(6113);
        const char16_t alphabet[] = {u'a', u' ', u'\t', u'\r', u'\n', u'b', 0x00A0};
        for (int round = 0; round < 3; ++round) {
            const qsizetype size = random.bounded(1 << 20, 5 << 20);
            QString text(size, Qt::Uninitialized);
            for (qsizetype i = 0; i < size; ++i)
                text[i] = QChar(alphabet[random.bounded(int(std::size(alphabet)))]);
            QCOMPARE(TextTally::of(text), TextTally::ofStretch(text, 0, size, Loop::plain));
        }
    }
};

QUORRIX_TEST_MAIN(TextTallyTest)
#include "TextTallyTest.moc"
