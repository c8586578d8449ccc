#include "support/EditOrderScript.h"
#include "kit/ui/CodeTextView.h"

#include <QTest>

// Every change to the text of a view, in whatever order keys, pastes (small, or large enough to be
// prepared off the GUI thread), undo, redo and the program's setText come, applies in the order
// asked, as a plain model applies them.
class CodeTextEditOrderTest : public QObject {
    Q_OBJECT
private slots:
    void changesApplyInOrder_data();
    void changesApplyInOrder();
};

void CodeTextEditOrderTest::changesApplyInOrder_data()
{
    EditOrder::addRuns(20261213u, 160, 30);
}

void CodeTextEditOrderTest::changesApplyInOrder()
{
    QFETCH(quint32, seed);
    QFETCH(bool, large);
    QFETCH(int, bursts);
    CodeTextView view;
    view.resize(500, 300);
    view.show();
    OrderedText model;
    EditOrderTarget target;
    EditOrder::takeUserEdits(target, &view);
    // An opened document, set by the program.
    target.programChanges.push_back({QStringLiteral("setText"), [&](QRandomGenerator& random) {
        const QString doc = QString::fromStdU16String(EditOrder::randomText(random, random.bounded(300)));
        view.setText(doc);
        return std::function<std::optional<QString>(const QString&)>([doc](const QString&) { return doc; });
    }});
    const QString failure = EditOrder::run(target, model, seed, large, bursts);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

QTEST_MAIN(CodeTextEditOrderTest)
#include "CodeTextEditOrderTest.moc"
