#include "support/BackgroundWork.h"
#include "support/EstimateInChild.h"
#include "support/CappedAddressSpace.h"
#include "support/PeakMemory.h"
#include "support/QuorrixTestMain.h"
#include "support/WrittenFile.h"
#include "tools/json/JSONToolViewModel.h"
#include "tools/json/ui/JSONToolView.h"
#include "formats/JSONShape.h"
#include "kit/MemoryBudget.h"

#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>

using OutputMode = JSONToolViewModel::OutputMode;
using JSONFormatter::Indent;
using JSONFormatter::SortMode;

namespace {

enum class Shape { nestedText, deep, tinyNumbers, longStrings, wideObject, mixed };
const char* const kShapeNames[] = {"nested text", "deep", "tiny numbers", "long strings", "wide object", "mixed"};
enum class Operation { open, indent, sort, minify, search };
const char* const kOperationNames[] = {"open", "indent", "sort", "minify", "search"};
constexpr Operation kGuarded[] = {Operation::open, Operation::indent, Operation::sort, Operation::minify, Operation::search};

// Dense JSON of one shape, about `size` bytes, drawn from `seed`.
class DenseJSON {
public:
    DenseJSON(Shape shape, quint32 seed) : m_shape(shape), m_random(seed) {}

    QByteArray make(qsizetype size)
    {
        QByteArray out;
        out.reserve(size + 4096);
        if (m_shape == Shape::wideObject) {
            out += '{';
            for (int k = 0; out.size() < size; ++k)
                out += (k ? ",\"" : "\"") + QByteArray::number(m_random.bounded(1 << 30), 36) + "\":" + scalar();
            return out + '}';
        }
        out += '[';
        for (bool first = true; out.size() < size; first = false) {
            if (!first)
                out += ',';
            value(out, 0);
        }
        return out + ']';
    }

private:
    QByteArray text(int units)
    {
        // Latin, Latin-1, other scripts and an astral character, as the dense documents mix them.
        static const char16_t kPool[] = u"aé日ßжπ한e\u00FC\u4E2D";
        QString s;
        for (int i = 0; i < units; ++i) {
            if (m_random.bounded(40) == 0)
                s += QStringLiteral("\U0001F600");
            else
                s += QChar(kPool[m_random.bounded(int(std::size(kPool)) - 1)]);
        }
        return '"' + s.toUtf8() + '"';
    }
    QByteArray scalar()
    {
        switch (m_random.bounded(5)) {
        case 0:
            return "null";
        case 1:
            return "true";
        case 2:
            return QByteArray::number(m_random.bounded(10));
        case 3:
            return QByteArray::number(m_random.generateDouble() * 100, 'g', 4);
        }
        return text(1 + m_random.bounded(3));
    }
    void value(QByteArray& out, int depth)
    {
        switch (m_shape) {
        case Shape::nestedText:
            if (depth < 3 && m_random.bounded(3) == 0) {
                out += '{';
                const int n = 1 + m_random.bounded(3);
                for (int k = 0; k < n; ++k) {
                    out += (k ? "," : "") + text(1 + m_random.bounded(2)) + ':';
                    value(out, depth + 1);
                }
                out += '}';
            } else {
                out += text(1 + m_random.bounded(2));
            }
            return;
        case Shape::deep: {
            const int levels = 1 + m_random.bounded(400);
            for (int k = 0; k < levels; ++k)
                out += m_random.bounded(2) ? "[" : "{\"k\":";
            out += scalar();
            // Closed in the opposite order, read back from what was opened.
            for (qsizetype at = out.size() - 1, closed = 0; closed < levels; --at) {
                if (out[at] == '[' || out[at] == '{') {
                    out += out[at] == '[' ? ']' : '}';
                    ++closed;
                }
            }
            return;
        }
        case Shape::tinyNumbers:
            out += QByteArray::number(m_random.bounded(10));
            return;
        case Shape::longStrings:
            out += text(200 + m_random.bounded(4000));
            return;
        case Shape::wideObject:
            return;
        case Shape::mixed:
            switch (m_random.bounded(4)) {
            case 0:
                out += scalar();
                return;
            case 1:
                if (depth < 6) {
                    out += '[';
                    const int n = m_random.bounded(5);
                    for (int k = 0; k < n; ++k) {
                        out += k ? "," : "";
                        value(out, depth + 1);
                    }
                    out += ']';
                    return;
                }
                out += "[]";
                return;
            case 2:
                if (depth < 6) {
                    out += '{';
                    const int n = m_random.bounded(5);
                    for (int k = 0; k < n; ++k) {
                        out += (k ? "," : "") + text(1 + m_random.bounded(6)) + ':';
                        value(out, depth + 1);
                    }
                    out += '}';
                    return;
                }
                out += "{}";
                return;
            }
            out += text(m_random.bounded(60));
            return;
        }
    }

    Shape m_shape;
    QRandomGenerator m_random;
};

bool waitFor(QObject* sender, const char* signal)
{
    QSignalSpy spy(sender, signal);
    return spy.wait(60000) && settleBackgroundWork();
}

// Starts the operation on a model that has the document open; answers the signal that ends it.
const char* startOperation(JSONToolViewModel& m, Operation op)
{
    switch (op) {
    case Operation::open:
        break;
    case Operation::indent:
        m.setIndent(Indent::spaces(8));
        m.refreshIfStale();
        return SIGNAL(formatFinished());
    case Operation::sort:
        m.setSortMode(SortMode::ascending);
        m.refreshIfStale();
        return SIGNAL(formatFinished());
    case Operation::minify:
        m.setOutputMode(OutputMode::minified);
        return SIGNAL(shownOutputChanged());
    case Operation::search:
        m.setSearchQuery(QStringLiteral("a"));
        return SIGNAL(searchResultChanged());
    }
    return nullptr;
}

} // namespace

class JSONToolMemoryTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    // The size a test affords for a shape: a deep one prints at hundreds of times its size.
    static qsizetype affordable(Shape shape, qsizetype size) { return shape == Shape::deep ? size / 10 : size; }

    // Opens `doc` with memory to spare; false when it did not open.
    bool openDocument(JSONToolViewModel& m, const QByteArray& doc)
    {
        MemoryBudget::setAvailableForTests(std::nullopt);
        m.open(writeFile(m_dir, QStringLiteral("dense.json"), doc));
        return waitFor(&m, SIGNAL(formatFinished())) && m.openError().isEmpty();
    }

private slots:
    void cleanup() { MemoryBudget::setAvailableForTests(std::nullopt); }

    // With less memory available than a dense document's work needs (no more than the file's
    // own size), every heavy operation ends in the sentence, the document stays as it was and
    // can still be edited; an open of such a file is refused with the file's sentence.
    void heavyWorkOnADenseDocumentIsRefused_data()
    {
        EstimateInChild::addShapeRows(kShapeNames);
    }
    void heavyWorkOnADenseDocumentIsRefused()
    {
        QFETCH(int, shape);
        const quint32 caseSeed = EstimateInChild::seed() + quint32(shape);
        QRandomGenerator random(caseSeed);
        // Large enough to be worked on off the GUI thread, a deep one too.
        const qsizetype size = 280000 + random.bounded(400000);
        const QByteArray doc = DenseJSON(Shape(shape), caseSeed).make(shape == int(Shape::deep) ? size / 4 : size);
        const QString context = QStringLiteral("seed %1, %2 bytes").arg(caseSeed).arg(doc.size());
        for (const Operation op : kGuarded) {
            JSONToolViewModel m;
            QVERIFY2(openDocument(m, doc), qPrintable(context));
            const QString shown = m.shownOutput();
            const QString text = m.text();
            // Less than the file itself: whatever is printed from it holds more than that.
            MemoryBudget::setAvailableForTests(doc.size() / 2);
            QSignalSpy said(&m, &JSONToolViewModel::openErrorChanged);
            if (op == Operation::open) {
                m.open(writeFile(m_dir, QStringLiteral("other.json"), doc));
            } else {
                startOperation(m, op);
            }
            QVERIFY2(said.wait(10000), qPrintable(context + QStringLiteral(", ") + QLatin1String(kOperationNames[int(op)])));
            QVERIFY(settleBackgroundWork());
            const QString sentence = op == Operation::open
                                         ? QStringLiteral("\u201Cother.json\u201D was not opened: at ")
                                         : QStringLiteral("There is not enough memory for this document: it would need about ");
            QVERIFY(m.inputMatches().isEmpty() && m.outputMatches().isEmpty());
            QVERIFY2(m.openError().startsWith(sentence), qPrintable(context + QStringLiteral(": ") + m.openError()));
            QCOMPARE(m.text(), text);
            QCOMPARE(m.shownOutput(), shown);
            QCOMPARE(m.outputMode(), OutputMode::formatted);
            // Still the user's to edit.
            MemoryBudget::setAvailableForTests(std::nullopt);
            m.setSearchQuery(QString());
            m.setText(QStringLiteral("[1]"));
            QVERIFY(waitFor(&m, SIGNAL(formatFinished())));
            QCOMPARE(m.shownOutput(), QString::fromUtf8(JSONFormatter::format(QStringLiteral("[1]"), m.indent(), m.sortMode()).text));
        }
    }

    // A search lists its matches only when they fit in what is available: exactly when the
    // plain search's count does, else it says so and lists none.
    void aSearchListsOnlyWhatFits()
    {
        QRandomGenerator random(EstimateInChild::seed());
        for (int round = 0; round < 12; ++round) {
            const auto shape = Shape(random.bounded(int(std::size(kShapeNames))));
            const QByteArray doc = DenseJSON(shape, EstimateInChild::seed() + quint32(round)).make(shape == Shape::deep ? 70000 : 200000);
            JSONToolViewModel m;
            QVERIFY(openDocument(m, doc));
            const QString query = QStringLiteral("a");
            const qsizetype count = JSONSearch::plainMatches(query, m.text(), JSONSearch::Scope::all).size()
                                    + JSONSearch::plainMatches(query, m.shownOutput(), JSONSearch::Scope::all).size();
            // Around the count that just fits.
            const qint64 room = JSONToolViewModel::bytesPerMatch * qMax<qint64>(0, count + random.bounded(-20, 20));
            MemoryBudget::setAvailableForTests(JSONToolViewModel::searchingBytes(m.text().size()) + room);
            QSignalSpy searched(&m, &JSONToolViewModel::searchResultChanged);
            m.setSearchQuery(query);
            QVERIFY(searched.wait(10000));
            const QString context = QStringLiteral("seed %1, round %2, %3 matches, room for %4").arg(EstimateInChild::seed()).arg(round).arg(count).arg(room / JSONToolViewModel::bytesPerMatch);
            if (count * JSONToolViewModel::bytesPerMatch <= room) {
                QVERIFY2(m.openError().isEmpty(), qPrintable(context));
                QCOMPARE(m.inputMatches().size() + m.outputMatches().size(), count);
            } else {
                QVERIFY2(m.openError() == QStringLiteral("The matches were not listed: there is not enough memory for so many."),
                         qPrintable(context + QStringLiteral(": ") + m.openError()));
                QVERIFY(m.inputMatches().isEmpty() && m.outputMatches().isEmpty());
            }
        }
    }

    // Under a real cap on the address space (in a child process), work whose need is beyond
    // what is left ends in a sentence, never in the end of the program.
    void aCappedAddressSpaceEndsInTheSentence()
    {
        QUORRIX_RUN_CAPPED();
        const QByteArray doc = DenseJSON(Shape::deep, EstimateInChild::seed()).make(300000);
        JSONToolViewModel m;
        QVERIFY(openDocument(m, doc));
        // Its output is tens of megabytes: compared by its measures, as a copy would not fit.
        const JSONTextMetrics shown = m.shownMetrics();
        QVERIFY(CappedAddressSpace::cap(qint64(64) << 20));
        QSignalSpy said(&m, &JSONToolViewModel::openErrorChanged);
        startOperation(m, Operation::indent);
        QVERIFY(said.wait(30000));
        QVERIFY2(m.openError().startsWith(QStringLiteral("There is not enough memory for this document")),
                 qPrintable(QStringLiteral("seed %1: %2").arg(EstimateInChild::seed()).arg(m.openError())));
        QCOMPARE(m.shownMetrics(), shown);
    }

    // Each estimate against the peak the work measured in a fresh process, shape by shape.
    void estimatesFollowTheDocument_data()
    {
        QTest::addColumn<int>("shape");
        QTest::addColumn<int>("op");
        for (int shape = 0; shape < int(std::size(kShapeNames)); ++shape)
            for (const Operation op : kGuarded)
                QTest::addRow("%s, %s", kShapeNames[shape], kOperationNames[int(op)]) << shape << int(op);
    }
    void estimatesFollowTheDocument()
    {
        QUORRIX_SKIP_PEAKS();
        QFETCH(int, shape);
        QFETCH(int, op);
        const quint32 caseSeed = EstimateInChild::seed() + quint32(shape);
        QByteArray output;
        const std::optional<EstimateInChild::Measured> measured =
            EstimateInChild::measure("measureOneCase", QStringLiteral("%1 %2 %3 %4").arg(shape).arg(op).arg(caseSeed).arg(affordable(Shape(shape), 1000000)), &output);
        QVERIFY2(measured, output.constData());
        const double estimate = measured->estimate, peak = measured->peak;
        qInfo("%s, %s: estimate %.1f MB, peak %.1f MB (x%.2f), seed %u", kShapeNames[shape], kOperationNames[op],
              estimate / 1e6, peak / 1e6, estimate / peak, caseSeed);
        // Within half again either way: short, the work could end the program; above, a file that
        // fits would be refused.
        QVERIFY2(measured->within(1.5), output.constData());
    }

    // Run in a child of its own: prints the measures of one case (named by the environment).
    void measureOneCase()
    {
        const QList<QByteArray> given = EstimateInChild::givenCase();
        if (given.size() != 4)
            QSKIP("run by the estimate test only");
        const auto shape = Shape(given[0].toInt());
        const auto op = Operation(given[1].toInt());
        QByteArray doc = DenseJSON(shape, given[2].toUInt()).make(given[3].toLongLong());
        const JSONShape measures = JSONShape::of(doc, op == Operation::indent ? 8 : 2);
        const QUrl url = writeFile(m_dir, QStringLiteral("dense.json"), doc);
        doc = QByteArray();
        JSONToolViewModel m;
        JSONToolView view(&m);
        view.resize(900, 600);
        view.show();
        qint64 base = 0;
        if (op == Operation::open) {
            QVERIFY(PeakMemory::start(base));
            m.open(url);
            QVERIFY(waitFor(&m, SIGNAL(formatFinished())));
        } else {
            m.open(url);
            QVERIFY(waitFor(&m, SIGNAL(formatFinished())));
            QVERIFY(PeakMemory::start(base));
            QVERIFY(waitFor(&m, startOperation(m, op)));
        }
        QCoreApplication::processEvents();
        const qint64 peak = PeakMemory::peakSince(base);
        QVERIFY(m.openError().isEmpty());
        // A search is judged as it goes: what it holds beside its lists, then each match.
        const qint64 matches = m.inputMatches().size() + m.outputMatches().size();
        const qint64 estimate = op == Operation::open     ? measures.openingBytes(true, false)
                                : op == Operation::search ? JSONToolViewModel::searchingBytes(m.text().size())
                                                                + JSONToolViewModel::bytesPerMatch * matches
                                                          : measures.printingBytes(op != Operation::minify, op == Operation::sort);
        EstimateInChild::report(estimate, peak);
    }
};

QUORRIX_TEST_MAIN(JSONToolMemoryTest)
#include "JSONToolMemoryTest.moc"
