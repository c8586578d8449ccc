#include "support/BackgroundWork.h"
#include "support/EstimateInChild.h"
#include "support/PeakMemory.h"
#include "support/QuorrixTestMain.h"
#include "support/WrittenFile.h"
#include "tools/markdown/MarkdownShape.h"
#include "tools/markdown/MarkdownToolViewModel.h"
#include "kit/MemoryBudget.h"

#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace {

enum class Shape { listItems, paragraphs, headings, tables, quotes, nestedLists, prose, mixed };
const char* const kShapeNames[] = {"list items", "paragraphs", "headings", "tables", "quotes", "nested lists", "prose", "mixed"};

// Dense Markdown of one shape, about `size` units, drawn from `seed`.
class DenseMarkdown {
public:
    DenseMarkdown(Shape shape, quint32 seed) : m_shape(shape), m_random(seed) {}

    QString make(qsizetype size)
    {
        QString out;
        out.reserve(size + 1024);
        while (out.size() < size)
            block(out, m_shape == Shape::mixed ? Shape(m_random.bounded(int(Shape::mixed))) : m_shape);
        return out;
    }

private:
    QString word(int most)
    {
        static const char16_t kPool[] = u"abcdeé日ßжπ";
        QString s;
        const int n = 1 + m_random.bounded(most);
        for (int i = 0; i < n; ++i)
            s += QChar(kPool[m_random.bounded(int(std::size(kPool)) - 1)]);
        return s;
    }
    void block(QString& out, Shape shape)
    {
        switch (shape) {
        case Shape::listItems:
            out += (m_random.bounded(2) ? QStringLiteral("- ") : QStringLiteral("1. ")) + word(1) + u'\n';
            return;
        case Shape::paragraphs:
            out += word(1) + QStringLiteral("\n\n");
            return;
        case Shape::headings:
            out += QString(1 + m_random.bounded(6), u'#') + u' ' + word(2) + u'\n';
            return;
        case Shape::tables: {
            const int columns = 1 + m_random.bounded(6);
            QString head = QStringLiteral("|"), rule = QStringLiteral("|");
            for (int c = 0; c < columns; ++c) {
                head += word(2) + u'|';
                rule += QStringLiteral("-|");
            }
            out += head + u'\n' + rule + u'\n';
            for (int r = m_random.bounded(40); r >= 0; --r) {
                QString row = QStringLiteral("|");
                for (int c = 0; c < columns; ++c)
                    row += word(1) + u'|';
                out += row + u'\n';
            }
            out += u'\n';
            return;
        }
        case Shape::quotes:
            out += QString(1 + m_random.bounded(3), u'>') + u' ' + word(1) + QStringLiteral("\n\n");
            return;
        case Shape::nestedLists:
            out += QString(2 * m_random.bounded(6), u' ') + QStringLiteral("- ") + word(1) + u'\n';
            return;
        case Shape::prose:
            for (int w = 5 + m_random.bounded(60); w > 0; --w)
                out += word(8) + (m_random.bounded(9) ? QStringLiteral(" ") : QStringLiteral(" *em* "));
            out += QStringLiteral("\n\n");
            return;
        case Shape::mixed:
            return;
        }
    }

    Shape m_shape;
    QRandomGenerator m_random;
};

} // namespace

enum class Operation { open, render };
const char* const kOperationNames[] = {"open", "render"};

class MarkdownToolMemoryTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    // Opens `doc` with memory to spare; false when it did not open.
    bool openDocument(MarkdownToolViewModel& m, const QString& doc)
    {
        MemoryBudget::setAvailableForTests(std::nullopt);
        QSignalSpy rendered(&m, &MarkdownToolViewModel::renderedHTMLChanged);
        m.open(writeFile(m_dir, QStringLiteral("dense.md"), doc.toUtf8()));
        return rendered.wait(30000) && settleBackgroundWork() && m.openError().isEmpty() && m.markdownText() == doc;
    }

private slots:

    // The most a text of a length could need is never less than what any text of it needs: the
    // dense shapes, and texts made of the characters that count most (a one-character line is a
    // block, a cell and a quote mark at once).
    void theMostIsNeverExceeded()
    {
        QRandomGenerator random(EstimateInChild::seed());
        const QString parts[] = {QStringLiteral("|"), QStringLiteral(">"), QStringLiteral("- a"), QStringLiteral("1."),
                                 QStringLiteral("\n"), QStringLiteral("# h"), QStringLiteral("a"), QStringLiteral("> |")};
        for (int round = 0; round < 200; ++round) {
            QString text;
            if (round % 2 == 0) {
                const auto shape = Shape(random.bounded(int(std::size(kShapeNames))));
                text = DenseMarkdown(shape, EstimateInChild::seed() + quint32(round)).make(1 + random.bounded(5000));
            } else {
                const int length = 1 + random.bounded(400);
                while (text.size() < length)
                    text += parts[random.bounded(int(std::size(parts)))];
            }
            const MarkdownShape shape = MarkdownShape::of(text);
            QVERIFY2(shape.pageBytes() <= MarkdownShape::mostPageBytes(text.size()), qPrintable(QStringLiteral("round %1").arg(round)));
            QVERIFY2(shape.renderingBytes() <= MarkdownShape::mostRenderingBytes(text.size()),
                     qPrintable(QStringLiteral("round %1").arg(round)));
        }
    }
    void cleanup() { MemoryBudget::setAvailableForTests(std::nullopt); }

    // With less memory available than a dense document's render needs (no more than the text
    // itself), an edit's render ends in the sentence with the last preview kept and the text as
    // typed, and an open of such a file is refused with the file's sentence.
    void aRenderThatWouldNotFitIsRefused_data()
    {
        EstimateInChild::addShapeRows(kShapeNames);
    }
    void aRenderThatWouldNotFitIsRefused()
    {
        QFETCH(int, shape);
        const quint32 caseSeed = EstimateInChild::seed() + quint32(shape);
        QRandomGenerator random(caseSeed);
        const QString doc = DenseMarkdown(Shape(shape), caseSeed).make(100000 + random.bounded(200000));
        const QString context = QStringLiteral("seed %1, %2 units").arg(caseSeed).arg(doc.size());
        MarkdownToolViewModel m;
        QVERIFY2(openDocument(m, doc), qPrintable(context));
        const QString html = m.renderedHTML();
        MemoryBudget::setAvailableForTests(doc.size());
        QSignalSpy said(&m, &MarkdownToolViewModel::openErrorChanged);
        const QString typed = QStringLiteral("# Typed\n\n") + doc;
        m.setMarkdownText(typed);
        QVERIFY2(said.wait(10000), qPrintable(context));
        QVERIFY(settleBackgroundWork());
        QVERIFY2(m.openError().startsWith(QStringLiteral("There is not enough memory for this document: it would need about ")),
                 qPrintable(context + QStringLiteral(": ") + m.openError()));
        QCOMPARE(m.markdownText(), typed);
        QCOMPARE(m.renderedHTML(), html);
        said.clear();
        m.open(writeFile(m_dir, QStringLiteral("other.md"), doc.toUtf8()));
        QVERIFY(said.wait(10000));
        QVERIFY2(m.openError().startsWith(QStringLiteral("\u201Cother.md\u201D was not opened: at ")), qPrintable(m.openError()));
        QCOMPARE(m.markdownText(), typed);
        // With memory again, the text renders as it stands.
        MemoryBudget::setAvailableForTests(std::nullopt);
        QSignalSpy rendered(&m, &MarkdownToolViewModel::renderedHTMLChanged);
        m.setMarkdownText(QStringLiteral("*a*"));
        QVERIFY(rendered.wait(10000));
        QVERIFY(m.renderedHTML().contains(QStringLiteral("<em>a</em>")));
    }

    // When the page of a dense document would not fit but its render does, the preview says so
    // in place of the document; the counts are the document's. Judged by the rule, at a random
    // figure between what the render and the page need.
    void aPageThatWouldNotFitIsNotShown()
    {
        QRandomGenerator random(EstimateInChild::seed());
        for (int round = 0; round < 8; ++round) {
            const auto shape = Shape(random.bounded(int(std::size(kShapeNames))));
            const QString doc = DenseMarkdown(shape, EstimateInChild::seed() + quint32(round)).make(50000 + random.bounded(100000));
            const MarkdownShape measures = MarkdownShape::of(doc);
            const qint64 low = measures.renderingBytes(), high = measures.pageBytes();
            const qint64 available = low + qint64(random.generateDouble() * double(qMax<qint64>(0, high - low) * 2));
            MarkdownToolViewModel m;
            MemoryBudget::setAvailableForTests(available);
            QSignalSpy rendered(&m, &MarkdownToolViewModel::renderedHTMLChanged);
            m.setMarkdownText(doc);
            const QString context = QStringLiteral("seed %1, round %2, %3").arg(EstimateInChild::seed()).arg(round).arg(QLatin1String(kShapeNames[int(shape)]));
            QVERIFY2(rendered.wait(10000), qPrintable(context));
            QVERIFY2(m.openError().isEmpty(), qPrintable(context + m.openError()));
            QCOMPARE(m.lineCount(), MarkdownToolViewModel::countLinesAndWords(doc).lines);
            const bool said = m.renderedHTML().contains(QStringLiteral("This document is too large to preview: its page would need about "));
            QVERIFY2(said == (high > available), qPrintable(context));
            if (!said)
                QCOMPARE(m.renderedHTML(), MarkdownToolViewModel::render(doc).html);
        }
    }

    // Each estimate against the peak the work measured in a fresh process, shape by shape.
    void estimatesFollowTheDocument_data()
    {
        QTest::addColumn<int>("shape");
        QTest::addColumn<int>("op");
        for (int shape = 0; shape < int(std::size(kShapeNames)); ++shape)
            for (int op = 0; op < int(std::size(kOperationNames)); ++op)
                QTest::addRow("%s, %s", kShapeNames[shape], kOperationNames[op]) << shape << op;
    }
    void estimatesFollowTheDocument()
    {
        QUORRIX_SKIP_PEAKS();
        QFETCH(int, shape);
        QFETCH(int, op);
        const quint32 caseSeed = EstimateInChild::seed() + quint32(shape);
        QByteArray output;
        const std::optional<EstimateInChild::Measured> measured =
            EstimateInChild::measure("measureOneCase", QStringLiteral("%1 %2 %3 %4").arg(shape).arg(op).arg(caseSeed).arg(600000), &output);
        QVERIFY2(measured, output.constData());
        const double estimate = measured->estimate, peak = measured->peak;
        qInfo("%s, %s: estimate %.1f MB, peak %.1f MB (x%.2f), seed %u", kShapeNames[shape], kOperationNames[op],
              estimate / 1e6, peak / 1e6, estimate / peak, caseSeed);
        // Within half again either way. A render after an edit reuses the blocks the edit did not
        // reach, which the estimate does not count on: it is only never short.
        QVERIFY2(Operation(op) == Operation::open ? measured->within(1.5) : measured->neverShort(1.5), output.constData());
    }

    // Run in a child of its own by the test above: prints the estimate and the peak of one case.
    void measureOneCase()
    {
        const QList<QByteArray> given = EstimateInChild::givenCase();
        if (given.size() != 4)
            QSKIP("run by the estimate test only");
        const auto op = Operation(given[1].toInt());
        QString doc = DenseMarkdown(Shape(given[0].toInt()), given[2].toUInt()).make(given[3].toLongLong());
        const MarkdownShape measures = MarkdownShape::of(doc);
        const QUrl url = writeFile(m_dir, QStringLiteral("dense.md"), doc.toUtf8());
        MarkdownToolViewModel m;
        QSignalSpy rendered(&m, &MarkdownToolViewModel::renderedHTMLChanged);
        qint64 base = 0;
        qint64 estimate = measures.renderingBytes();
        if (op == Operation::open) {
            doc = QString();
            QVERIFY(PeakMemory::start(base));
            m.open(url);
        } else {
            QVERIFY(openDocument(m, doc));
            rendered.clear();
            // The edited text is the model's to hold; the text before is let go as it lands.
            doc.prepend(u'x');
            estimate = MarkdownToolViewModel::renderingNeed(MarkdownShape::of(doc), MarkdownIncrementalRender(m.markdownText()));
            m.setMarkdownText(doc);
            doc = QString();
            QVERIFY(PeakMemory::start(base));
        }
        QVERIFY(rendered.wait(60000));
        QVERIFY(settleBackgroundWork());
        const qint64 peak = PeakMemory::peakSince(base);
        QVERIFY(m.openError().isEmpty());
        EstimateInChild::report(estimate, peak);
    }
};

QUORRIX_TEST_MAIN(MarkdownToolMemoryTest)
#include "MarkdownToolMemoryTest.moc"
