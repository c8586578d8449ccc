#include "support/BackgroundWork.h"
#include "support/EditOrderScript.h"
#include "support/QuorrixTestMain.h"
#include "support/ViewPart.h"
#include "kit/ui/CodeEditor.h"
#include "kit/ui/CodeTextView.h"
#include "kit/ui/PaneButton.h"
#include "tools/codec/Codec.h"
#include "tools/codec/CodecToolViewModel.h"
#include "tools/codec/ui/CodecToolView.h"

#include <QTest>

#include <memory>

// The Codec tool's input takes the user's keys, pastes, undo and redo, Clear, Swap and the
// program's own input in the order they were asked, each against the input as it stands then.
class CodecEditOrderTest : public QObject {
    Q_OBJECT
private slots:
    void changesApplyInOrder_data();
    void changesApplyInOrder();
    void clearRightAfterALargePasteEmptiesTheInput();
};

namespace {

struct Tool {
    std::unique_ptr<CodecToolViewModel> model = std::make_unique<CodecToolViewModel>();
    std::unique_ptr<CodecToolView> view = std::make_unique<CodecToolView>(model.get());
    CodeTextView* input = viewPart<CodeEditor>(view.get(), "inputEditor")->textView();
    Tool()
    {
        view->resize(1000, 600);
        view->show();
    }
};

} // namespace

void CodecEditOrderTest::changesApplyInOrder_data()
{
    EditOrder::addRuns(6110u, 120, 24);
}

void CodecEditOrderTest::changesApplyInOrder()
{
    QFETCH(quint32, seed);
    QFETCH(bool, large);
    QFETCH(int, bursts);
    Tool tool;
    // Base64 both ways: a swap of an encoded text gives the text back, and typing into it often
    // makes input that does not decode, which Swap leaves alone.
    tool.model->setScheme(Codec::Scheme::base64);
    tool.model->setDirection(Codec::Direction::encode);
    tool.model->setOptions(Codec::Options{false, false, false, false});
    tool.model->setInput(QString());
    QVERIFY(settleBackgroundWork());
    Codec::Direction direction = Codec::Direction::encode;

    OrderedText model;
    EditOrderTarget target;
    EditOrder::takeUserEdits(target, tool.input);
    target.text = [&] { return tool.input->text(); };
    target.settled = [&] { return !tool.input->changesWaiting() && tool.model->input() == tool.input->text(); };
    using Result = std::function<std::optional<QString>(const QString&)>;
    // What the Clear button asks (the button itself is off while the tool knows the input empty).
    target.programChanges.push_back({QStringLiteral("Clear"), [&](QRandomGenerator&) {
        tool.model->setInput(QString());
        return Result([](const QString&) { return QString(); });
    }});
    // Swap: the input becomes its output (when there is text to take) and the direction turns.
    const auto swapped = [&](const QString& now) -> std::optional<QString> {
        const Codec::Result r = Codec::transform(Codec::utf8Of(now), Codec::Scheme::base64, direction,
                                                 Codec::Options{false, false, false, false});
        if (!r.ok() || r.output->content == Codec::Content::binary || r.output->text.isEmpty())
            return std::nullopt;
        direction = direction == Codec::Direction::encode ? Codec::Direction::decode : Codec::Direction::encode;
        return QString::fromUtf8(r.output->text);
    };
    target.programChanges.push_back({QStringLiteral("Swap"), [&](QRandomGenerator&) {
        tool.model->swap();
        return Result(swapped);
    }});
    // Typing into encoded text seldom leaves text that decodes: this input, when decoding, is
    // encoded text swapped back at once.
    target.programChanges.push_back({QStringLiteral("setInput"), [&](QRandomGenerator& random) {
        QString text = QString::fromStdU16String(EditOrder::randomText(random, random.bounded(200)));
        const bool decode = direction == Codec::Direction::decode;
        if (decode)
            text = QString::fromLatin1(text.toUtf8().toBase64());
        tool.model->setInput(text);
        if (decode)
            tool.model->swap();
        return Result([text, decode, swapped](const QString&) { return decode ? swapped(text).value_or(text) : text; });
    }});
    const QString failure = EditOrder::run(target, model, seed, large, bursts);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

void CodecEditOrderTest::clearRightAfterALargePasteEmptiesTheInput()
{
    Tool tool;
    QVERIFY(settleBackgroundWork());
    // Ten megabytes of Base64, pasted over the sample; Clear comes while the paste is prepared.
    tool.input->selectAll();
    tool.input->insertPlainText(QString(10'000'000, QLatin1Char('Q')));
    PaneButton* clear = viewPart<PaneButton>(tool.view.get(), "clearButton");
    QVERIFY(clear->isEnabled());
    clear->click();
    QVERIFY(settleBackgroundWork());
    QTRY_VERIFY(!tool.input->changesWaiting());
    QVERIFY(settleBackgroundWork());
    QCOMPARE(tool.input->length(), 0);
    QVERIFY(tool.model->input().isEmpty());
    // Typing goes on in the empty input.
    QTest::keyClick(tool.input, 'A');
    QTRY_COMPARE(tool.model->input(), QStringLiteral("A"));
    QCOMPARE(tool.input->text(), QStringLiteral("A"));
}

QUORRIX_TEST_MAIN(CodecEditOrderTest)
#include "CodecEditOrderTest.moc"
