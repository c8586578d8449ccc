#include "support/BackgroundWork.h"
#include "support/EditOrderScript.h"
#include "support/QuorrixTestMain.h"
#include "support/ViewPart.h"
#include "support/WrittenFile.h"
#include "kit/ui/CodeEditor.h"
#include "kit/ui/CodeTextView.h"
#include "tools/json/JSONToolViewModel.h"
#include "tools/json/ui/JSONTool.h"
#include "tools/json/ui/JSONToolView.h"

#include <QTemporaryDir>
#include <QTest>

#include <memory>

// The JSON tool's input takes the user's keys, pastes, undo and redo, Clear, the program's text
// and opened files (as the file manager hands them over) in the order they were asked: keys typed
// for one document never reach another.
class JSONEditOrderTest : public QObject {
    Q_OBJECT
private slots:
    void changesApplyInOrder_data();
    void changesApplyInOrder();
    void fileHandedOverDuringALargePasteOpensAsItReads();
};

namespace {

struct JSONPane {
    std::unique_ptr<JSONToolViewModel> model = std::make_unique<JSONToolViewModel>();
    std::unique_ptr<JSONToolView> view = std::make_unique<JSONToolView>(model.get());
    CodeTextView* input = viewPart<CodeEditor>(view.get(), "inputEditor")->textView();
    JSONTool opener;
    JSONPane()
    {
        view->resize(1000, 600);
        view->show();
    }
};

} // namespace

void JSONEditOrderTest::changesApplyInOrder_data()
{
    EditOrder::addRuns(4107u, 120, 24);
}

void JSONEditOrderTest::changesApplyInOrder()
{
    QFETCH(quint32, seed);
    QFETCH(bool, large);
    QFETCH(int, bursts);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    JSONPane tool;
    tool.model->setText(QString());
    QVERIFY(settleBackgroundWork());

    OrderedText model;
    EditOrderTarget target;
    EditOrder::takeUserEdits(target, tool.input);
    target.settled = [&] { return !tool.input->changesWaiting() && tool.model->text() == tool.input->text(); };
    using Result = std::function<std::optional<QString>(const QString&)>;
    // What the Clear button asks.
    target.programChanges.push_back({QStringLiteral("Clear"), [&](QRandomGenerator&) {
        tool.model->setText(QString());
        return Result([](const QString&) { return QString(); });
    }});
    target.programChanges.push_back({QStringLiteral("setText"), [&](QRandomGenerator& random) {
        const QString text = QString::fromStdU16String(EditOrder::randomText(random, random.bounded(300)));
        tool.model->setText(text);
        return Result([text](const QString&) { return text; });
    }});
    int files = 0;
    target.programChanges.push_back({QStringLiteral("open"), [&](QRandomGenerator& random) {
        const qsizetype length = large && random.bounded(3u) == 0 ? EditOrder::kLarge : qsizetype(random.bounded(300u));
        const QString text = QString::fromStdU16String(EditOrder::randomText(random, length));
        tool.opener.open(writeFile(dir, QStringLiteral("doc%1.json").arg(++files), text.toUtf8()), tool.model.get());
        return Result([text](const QString&) { return text; });
    }});
    const QString failure = EditOrder::run(target, model, seed, large, bursts);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

void JSONEditOrderTest::fileHandedOverDuringALargePasteOpensAsItReads()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray file = "{\n  \"other\": \"document\",\n  \"n\": [1, 2, 3]\n}\n";
    const QUrl url = writeFile(dir, QStringLiteral("other.json"), file);
    JSONPane tool;
    QVERIFY(settleBackgroundWork());
    // Fifty megabytes pasted over the sample, keys typed behind it, then the file is handed over
    // and more keys come.
    tool.input->selectAll();
    tool.input->insertPlainText(QString(50'000'000, QLatin1Char('7')));
    QTest::keyClicks(tool.input, QStringLiteral("before"));
    tool.opener.open(url, tool.model.get());
    QTRY_VERIFY_WITH_TIMEOUT(!tool.input->changesWaiting(), 20000);
    QVERIFY(settleBackgroundWork());
    QCOMPARE(tool.input->text(), QString::fromUtf8(file));
    QCOMPARE(tool.model->text(), QString::fromUtf8(file));
    QVERIFY(tool.model->openError().isEmpty());
    // The next key goes into the opened document, where its caret is.
    QTest::keyClick(tool.input, 'x');
    QString typed = QString::fromUtf8(file);
    typed.insert(tool.input->caretPosition() - 1, u'x');
    QCOMPARE(tool.input->text(), typed);
}

QUORRIX_TEST_MAIN(JSONEditOrderTest)
#include "JSONEditOrderTest.moc"
