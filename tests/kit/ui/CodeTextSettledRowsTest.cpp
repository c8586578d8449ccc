#include "kit/CodeTextBuffer.h"
#include "kit/ui/CodeTextLayout.h"
#include "kit/ui/CodeTextLongLine.h"
#include "kit/ui/CodeTextView.h"
#include "support/QuorrixTestMain.h"

#include <QDeadlineTimer>
#include <QKeyEvent>
#include <QRandomGenerator>
#include <QTest>

#include <algorithm>
#include <vector>

// Whatever edits a long line went through, once its rows have settled they are those of a view
// that laid the same text out afresh at the same width.
class CodeTextSettledRowsTest : public QObject {
    Q_OBJECT
private slots:
    void editsSettleToTheFreshRows_data();
    void editsSettleToTheFreshRows();
};

namespace {

QString word(QRandomGenerator& random)
{
    // Numbers too, whose spaces the break chances do not all count ("[1,2 3]").
    if (random.bounded(5) == 0)
        return QString::number(random.bounded(100000)) + (random.bounded(2) ? QStringLiteral(",") : QString());
    QString w;
    const int n = 1 + random.bounded(random.bounded(4) == 0 ? 24 : 9);
    for (int i = 0; i < n; ++i)
        w += QChar(u'a' + random.bounded(26));
    return w;
}

// One piece of a line of `kind`: prose, JSON, URLs, emoji or tabs.
QString piece(const QString& kind, QRandomGenerator& random)
{
    if (kind == QLatin1String("prose")) {
        static const QStringList joins = {QStringLiteral(" "), QStringLiteral(" "), QStringLiteral(", "),
            QStringLiteral(". "), QStringLiteral("  "), QStringLiteral("—"), QStringLiteral("-")};
        return word(random) + joins.at(random.bounded(int(joins.size())));
    }
    if (kind == QLatin1String("json")) {
        switch (random.bounded(4)) {
        case 0: return QStringLiteral("\"%1\":\"%2\",").arg(word(random), word(random));
        case 1: return QStringLiteral("\"%1\":%2,").arg(word(random)).arg(random.bounded(1000000));
        case 2: return QStringLiteral("{\"%1\":[%2,%3],").arg(word(random)).arg(random.bounded(99)).arg(random.bounded(99));
        default: return QStringLiteral("\"%1\": true}, ").arg(word(random));
        }
    }
    if (kind == QLatin1String("urls")) {
        QString url = random.bounded(2) ? QStringLiteral("https://") : QStringLiteral("see ");
        for (int i = random.bounded(5); i >= 0; --i)
            url += word(random) + (random.bounded(3) ? QStringLiteral("/") : QStringLiteral("?q=1&r="));
        return url + QLatin1Char(' ');
    }
    if (kind == QLatin1String("emoji")) {
        static const QStringList emoji = {QStringLiteral("👨‍👩‍👧"), QStringLiteral("🇫🇷"), QStringLiteral("👍🏽"),
            QStringLiteral("❤️"), QStringLiteral("😀"), QStringLiteral(" "), QStringLiteral("漢字")};
        return random.bounded(3) ? emoji.at(random.bounded(int(emoji.size()))) : word(random) + QLatin1Char(' ');
    }
    return word(random) + (random.bounded(3) ? QStringLiteral("\t") : QStringLiteral(" \t"));
}

// The starts of line 0's rows, every row found.
std::vector<qsizetype> rowStarts(CodeTextView& view)
{
    CodeTextLayout& layout = view.textLayout();
    std::vector<qsizetype> starts;
    for (qint64 r = 0; r < layout.rowsOfLine(0); ++r)
        starts.push_back(layout.rowRange(0, r).first);
    return starts;
}

void show(CodeTextView& view, int width)
{
    // The same width whether or not the text has been measured yet.
    view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    view.resize(width, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
}

} // namespace

void CodeTextSettledRowsTest::editsSettleToTheFreshRows_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("slow"); // shaping forced slow (1), fast (0), or judged from the text (-1)
    QTest::addColumn<bool>("plain"); // rows found again from the row before the edited one, always
    QTest::addColumn<int>("shortest"); // units of the line
    QTest::addColumn<int>("longest");
    for (const char* kind : {"prose", "json", "urls", "emoji", "tabs"})
        for (const int slow : {0, 1})
            QTest::addRow("%s, %s shaping", kind, slow ? "slow" : "fast") << QString::fromLatin1(kind) << slow << false << 5000 << 20000;
    for (const char* kind : {"prose", "emoji"})
        QTest::addRow("%s, plain edits", kind) << QString::fromLatin1(kind) << -1 << true << 5000 << 20000;
    // Lines of several stretches, whose starts edits move.
    for (const char* kind : {"prose", "json"})
        QTest::addRow("%s, stretches", kind) << QString::fromLatin1(kind) << -1 << false << 30000 << 60000;
}

void CodeTextSettledRowsTest::editsSettleToTheFreshRows()
{
    QFETCH(QString, kind);
    QFETCH(int, slow);
    QFETCH(bool, plain);
    QFETCH(int, shortest);
    QFETCH(int, longest);
    const quint32 seed = quint32(qHash(kind)) ^ quint32(slow + 7) ^ quint32(longest);
    QRandomGenerator random(seed);
    CodeTextLongLine::setSlowShaping(slow < 0 ? std::nullopt : std::optional<bool>(slow == 1));
    CodeTextLongLine::setPlainEdits(plain);
    const auto restore = qScopeGuard([] {
        CodeTextLongLine::setSlowShaping(std::nullopt);
        CodeTextLongLine::setPlainEdits(false);
    });
    const qsizetype length = shortest + random.bounded(longest - shortest);
    QString line;
    while (line.size() < length)
        line += piece(kind, random);
    const int width = 300 + random.bounded(300);
    CodeTextView view;
    show(view, width);
    view.setText(line);
    view.setFocus();
    CodeTextLayout& layout = view.textLayout();
    // More edits where asked, to measure how often rows differ.
    const int edits = std::max(longest > 20000 ? 12 : 24, qEnvironmentVariableIntValue("SETTLED_ROWS_EDITS"));
    int differ = 0;
    QString first;
    for (int e = 0; e < edits; ++e) {
        // A burst of keys, as typing leaves no time to settle between them, mostly near row
        // starts: at one, just before it, inside the row's first word, or further in.
        qsizetype at = 0;
        for (int burst = 1 + random.bounded(6); burst > 0; --burst) {
            if (burst == 1 || random.bounded(3) == 0) {
                // Anywhere in the line, or in the rows around the last edit.
                const qint64 rows = layout.rowsOfLine(0);
                const qint64 row = at == 0 || random.bounded(2) ? random.bounded(int(rows))
                    : std::clamp<qint64>(layout.rowOfPosition(at, false) + random.bounded(6) - 2, 0, rows - 1);
                at = layout.rowRange(0, row).first;
                const int where = random.bounded(5);
                for (int k = where >= 3 ? 1 + random.bounded(4) : where == 2 ? 1 + random.bounded(40) : 0; k > 0; --k)
                    at = layout.nextCursorPosition(at);
                if (where == 1 && at > 0)
                    at = layout.previousCursorPosition(at);
                view.setSelection(at, at);
                view.scrollToPosition(at);
            }
            const int op = random.bounded(8);
            if (op == 0) {
                QTest::keyClick(&view, Qt::Key_Backspace);
            } else if (op == 1) {
                QTest::keyClick(&view, Qt::Key_Delete);
            } else if (op == 2) {
                view.insertPlainText(piece(kind, random) + piece(kind, random) + piece(kind, random));
            } else {
                static const QStringList typed = {QStringLiteral(" "), QStringLiteral("x"), QStringLiteral("\t"),
                    QStringLiteral("w"), QStringLiteral(" "), QStringLiteral("😀"), QStringLiteral("-")};
                QKeyEvent key(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, typed.at(random.bounded(int(typed.size()))));
                QApplication::sendEvent(&view, &key);
            }
            view.viewport()->repaint();
            if (random.bounded(2))
                QCoreApplication::processEvents();
        }
        // Settled: the view's idle work (a zero timer) has found every row left to find.
        QDeadlineTimer deadline(20000);
        while (layout.estimating() && !deadline.hasExpired())
            QCoreApplication::processEvents();
        QVERIFY(!layout.estimating());
        CodeTextView fresh;
        show(fresh, width);
        fresh.setText(view.text());
        const std::vector<qsizetype> settled = rowStarts(view);
        const std::vector<qsizetype> expected = rowStarts(fresh);
        if (settled != expected) {
            ++differ;
            size_t i = 0;
            while (i < settled.size() && i < expected.size() && settled[i] == expected[i])
                ++i;
            if (first.isEmpty())
                first = QStringLiteral("seed %1, edit %2 at %3: row %4 starts at %5, fresh at %6")
                            .arg(seed).arg(e).arg(at).arg(i)
                            .arg(i < settled.size() ? settled[i] : -1)
                            .arg(i < expected.size() ? expected[i] : -1);
        }
    }
    qInfo("%s: %d of %d edits settled to rows other than fresh", qPrintable(kind), differ, edits);
    QVERIFY2(differ == 0, qPrintable(first));
}

QUORRIX_TEST_MAIN(CodeTextSettledRowsTest)
#include "CodeTextSettledRowsTest.moc"
