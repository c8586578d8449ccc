/*
 * Tests for CodecToolViewModel, driven the way its view drives it: each test builds a model,
 * usually wired by makeModel(), changes its input or choices, then runs the event loop until
 * transformPublished has fired a given number of times (SETTLE) and checks the published output,
 * failure, badges, metrics, hex-dump widths and clipboard. NOTHING_PUBLISHED proves that no run is
 * on its way by waiting for a second model's run to come out of the same quiet time. The memory
 * tests depend on call order: any override made with MemoryBudget::setAvailableForTests is reset
 * before the checks that can fail, and heap readings are taken only once background work has
 * settled.
 */
#include "support/BackgroundWork.h"
#include "support/CappedAddressSpace.h"
#include "support/HeapBytes.h"
#include "support/PeakMemory.h"
#include "support/QuorrixTestMain.h"
#include "kit/CodeTextBuffer.h"
#include "kit/DynamicColor.h"
#include "kit/MemoryBudget.h"
#include "kit/StatusColor.h"
#include "kit/TextHelpers.h"
#include "formats/RunParts.h"
#include "tools/codec/CodecToolViewModel.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QRandomGenerator>
#include <QSignalSpy>

#include <memory>

// Needed so that Scheme and Direction can be QTest data columns and read back with QFETCH in
// badges().
Q_DECLARE_METATYPE(Codec::Scheme)
Q_DECLARE_METATYPE(Codec::Direction)

namespace {

using Scheme = Codec::Scheme;
using Direction = Codec::Direction;

// Choices such as setScheme only emit their change signals; these connections turn each signal
// into a scheduled run. failureKeepsTheSchemeOfItsRun cuts the scheme connection so that a later
// choice leaves the shown failure in place.
std::unique_ptr<CodecToolViewModel> makeModel()
{
    auto model = std::make_unique<CodecToolViewModel>();
    // What the view does: every change of a choice requests a transform.
    QObject::connect(model.get(), &CodecToolViewModel::schemeChanged, model.get(), &CodecToolViewModel::scheduleTransform);
    QObject::connect(model.get(), &CodecToolViewModel::directionChanged, model.get(), &CodecToolViewModel::scheduleTransform);
    QObject::connect(model.get(), &CodecToolViewModel::optionsChanged, model.get(), &CodecToolViewModel::scheduleTransform);
    return model;
}

// Runs the event loop until the model has published `n` results since `published` was
// made: changes made together fall within one quiet time and lead to one result.
#define SETTLE(published, n) QTRY_COMPARE_WITH_TIMEOUT((published).count(), n, 20000)

// Nothing was requested: another model's run, requested now, comes out of the same quiet time
// after any run of this one, so once it is published and the pool has settled, nothing more is
// on its way.
#define NOTHING_PUBLISHED(published)                                                               \
    do {                                                                                           \
        const qsizetype before = (published).count();                                              \
        CodecToolViewModel later;                                                                  \
        QSignalSpy laterPublished(&later, &CodecToolViewModel::transformPublished);                \
        later.scheduleTransform();                                                                 \
        QTRY_COMPARE_WITH_TIMEOUT(laterPublished.count(), 1, 20000);                               \
        QVERIFY(settleBackgroundWork());                                                           \
        QCOMPARE((published).count(), before);                                                     \
    } while (false)

QString badgeText(const std::optional<PaneBadge>& badge)
{
    return badge ? badge->text() : QStringLiteral("<none>");
}

// The decoded sample as the output pane shows it: the JSON reindented over 8 lines.
// firstAppearanceDecodesTheSample and copy() both compare against it.
const QString kFormattedSample =
    "{\n  \"steps\" : [\n    \"base64\",\n    \"gzip\",\n    \"json\"\n  ],\n  \"tool\" : \"Encode / Decode\"\n}";

// Base64 of bytes that cycle through 0x80 to 0xE3, so the first byte, 0x80, cannot start UTF-8 and
// the result is classed as binary. For example, a size of 40 gives the bytes 0x80 to 0xA7 and 56
// Base64 characters.
QString binaryBase64(int size)
{
    // Left uninitialized because the loop writes every byte.
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char(0x80 + i % 100);
    return QString::fromLatin1(bytes.toBase64());
}

} // namespace

class CodecToolViewModelTest : public QObject {
    Q_OBJECT
private slots:
    // A bare model without the view's connections: setInput still schedules a run by itself, but
    // nothing else does.
    void startState()
    {
        CodecToolViewModel model;
        QSignalSpy published(&model, &CodecToolViewModel::transformPublished);
        QCOMPARE(model.input(), CodecToolViewModel::sampleInput());
        // Equal counts of characters and UTF-8 bytes (100 and 100) mean the sample is pure ASCII.
        QCOMPARE(model.input().size(), 100);
        QCOMPARE(model.inputByteSize(), 100);
        QCOMPARE(model.inputLineCount(), 1);
        QCOMPARE(model.scheme(), Scheme::base64);
        QCOMPARE(model.direction(), Direction::decode);
        QCOMPARE(model.options(), (Codec::Options{false, false, true, true}));
        QVERIFY(!model.output());
        QVERIFY(!model.failure());
        QCOMPARE(model.shownOutput(), QString());
        // Generation 0 means no result has been published yet.
        QCOMPARE(model.outputGeneration(), 0u);
        QCOMPARE(badgeText(model.inputBadge()), QStringLiteral("<none>"));
        // Nothing runs until the view asks.
        NOTHING_PUBLISHED(published);
        QVERIFY(!model.output());
        // Before the pane tells its width, a dump has 16 bytes a row.
        model.setInput(binaryBase64(40));
        SETTLE(published, 1);
        // fitDump has not been called yet, so the dump uses 16 bytes a row.
        QCOMPARE(model.shownBytesPerRow(), std::optional(16));
        QCOMPARE(model.shownOutput(), Codec::hexDumpText(16, *model.output()->dump));
    }

    // transformIfStale runs only when the input has moved past the last published generation,
    // which is why the second call at the end publishes nothing.
    void firstAppearanceDecodesTheSample()
    {
        auto model = makeModel();
        QSignalSpy published(model.get(), &CodecToolViewModel::transformPublished);
        model->transformIfStale();
        SETTLE(published, 1);
        QVERIFY(!model->failure());
        QVERIFY(model->output());
        QCOMPARE(model->output()->content, Codec::Content::json);
        QCOMPARE(model->output()->compression, std::optional(Inflate::Format::gzip));
        QCOMPARE(model->output()->byteCount, 59);
        QCOMPARE(model->shownOutput(), kFormattedSample);
        QCOMPARE(model->outputLineCount(), 8);
        QCOMPARE(model->outputGeneration(), 1u);
        // The output badge names the compression first, then the content.
        QCOMPARE(badgeText(model->outputBadge()), QString::fromUtf8("GZIP \xE2\x86\x92 JSON"));
        QCOMPARE(model->outputBadge()->tint(), DynamicColor::secondary());
        QCOMPARE(badgeText(model->inputBadge()), QStringLiteral("VALID"));
        QCOMPARE(model->inputBadge()->tint(), StatusColor::green());
        // Appearing again with nothing changed requests nothing.
        model->transformIfStale();
        NOTHING_PUBLISHED(published);
    }

    // Setting identical text starts no run but still advances the generation, so the next
    // transformIfStale sees the input as stale and runs.
    void sameTextRequestsNothingButAdvancesTheGeneration()
    {
        auto model = makeModel();
        QSignalSpy published(model.get(), &CodecToolViewModel::transformPublished);
        model->transformIfStale();
        SETTLE(published, 1);
        model->setInput(QString(model->input()));
        NOTHING_PUBLISHED(published);
        // The generation moved on, so the next appearance requests a run.
        model->transformIfStale();
        SETTLE(published, 2);
        QCOMPARE(model->shownOutput(), kFormattedSample);
    }

    // Three edits inside one quiet time yield a single run on the last text: "aGkh" is four Base64
    // characters, which make the three bytes of "hi!".
    void burstOfEditsPublishesOnce()
    {
        auto model = makeModel();
        QSignalSpy published(model.get(), &CodecToolViewModel::transformPublished);
        model->setInput(QStringLiteral("aA=="));
        model->setInput(QStringLiteral("aGk="));
        model->setInput(QStringLiteral("aGkh"));
        SETTLE(published, 1);
        NOTHING_PUBLISHED(published);
        QCOMPARE(model->shownOutput(), QStringLiteral("hi!"));
    }

    // 3 << 20 bytes give 4,194,304 Base64 characters, a run slow enough to be replaced while it
    // works. Only one publish, of "ok", shows that the large run's result was dropped.
    void supersededRunIsDropped()
    {
        auto model = makeModel();
        QSignalSpy published(model.get(), &CodecToolViewModel::transformPublished);
        model->setInput(binaryBase64(3 << 20));
        // Replaced before anything is published.
        model->setInput(QStringLiteral("b2s="));
        SETTLE(published, 1);
        QCOMPARE(model->shownOutput(), QStringLiteral("ok"));
    }

    void inputMetrics()
    {
        auto model = makeModel();
        QSignalSpy published(model.get(), &CodecToolViewModel::transformPublished);
        // CRLF, a lone CR and a lone LF each end one line, so this gives 4 lines. The 8 characters
        // are all ASCII, so they are also 8 bytes.
        model->setInput(QStringLiteral("a\r\nb\rc\nd"));
        QCOMPARE(model->inputLineCount(), 4);
        QCOMPARE(model->inputByteSize(), 8);
        // One character, two UTF-8 bytes.
        model->setInput(QString::fromUtf8("\xC3\xA9"));
        QCOMPARE(model->inputLineCount(), 1);
        QCOMPARE(model->inputByteSize(), 2);
        // Empty text has 0 lines, not 1.
        model->setInput(QString());
        QCOMPARE(model->inputLineCount(), 0);
        QCOMPARE(model->inputByteSize(), 0);
        // All three edits fall in one quiet time, so exactly one run results.
        SETTLE(published, 1);
    }

    void inputMetricsFollowEditsOfLongTexts()
    {
        // Counted around each change in long texts; always what counting the whole text gives.
        auto model = makeModel();
        QSignalSpy published(model.get(), &CodecToolViewModel::transformPublished);
        // A fixed seed makes each run of the test repeat the same edits.
        QRandomGenerator random(65536);
        // The two halves of a surrogate pair are separate pieces, so edits can split a pair or
        // leave a half alone. A CR can also land next to an LF and merge into one break, so a
        // count kept per change must look at the text around each change.
        const char16_t pieces[] = {u'a', u'\n', u'\r', 0xD83D, 0xDE00, u'\u00e9'};
        QString text(70000, u'x');
        for (auto& c : text)
            c = QChar(pieces[random.bounded(int(std::size(pieces)))]);
        model->setInput(text);
        for (int round = 0; round < 300; ++round) {
            const qsizetype at = random.bounded(int(text.size()));
            // Clamped so that a removal near the end never runs past the text.
            const qsizetype removed = std::min<qsizetype>(random.bounded(4), text.size() - at);
            QString inserted;
            // Zero to three random pieces are inserted.
            for (int i = random.bounded(4); i > 0; --i)
                inserted += QChar(pieces[random.bounded(int(std::size(pieces)))]);
            text.replace(at, removed, inserted);
            model->setInput(text);
            QCOMPARE(model->inputLineCount(), TextHelpers::lineCount(text));
            QCOMPARE(model->inputByteSize(), TextHelpers::utf8Length(text));
        }
        SETTLE(published, 1);
    }

    void failureThenSuccess()
    {
        auto model = makeModel();
        QSignalSpy published(model.get(), &CodecToolViewModel::transformPublished);
        model->transformIfStale();
        SETTLE(published, 1);
        // Five characters cannot form whole Base64 groups of four, so this run fails as notBase64.
        model->setInput(QStringLiteral("QUJDR"));
        SETTLE(published, 2);
        QVERIFY(!model->output());
        QVERIFY(model->failure());
        QCOMPARE(model->failure()->kind, Codec::Failure::Kind::notBase64);
        QCOMPARE(model->shownOutput(), QString());
        QCOMPARE(model->outputLineCount(), 0);
        QCOMPARE(badgeText(model->inputBadge()), QStringLiteral("INVALID"));
        QCOMPARE(model->inputBadge()->tint(), StatusColor::red());
        QCOMPARE(badgeText(model->outputBadge()), QStringLiteral("<none>"));
        // Swap needs an output, so a failure rules it out.
        QVERIFY(!model->canSwap());
        // "QUJD" is one whole group, which decodes to "ABC".
        model->setInput(QStringLiteral("QUJD"));
        SETTLE(published, 3);
        QVERIFY(!model->failure());
        QCOMPARE(model->shownOutput(), QStringLiteral("ABC"));
        QCOMPARE(badgeText(model->outputBadge()), QStringLiteral("TEXT"));
    }

    // A decode too large for the memory left ends like a failed transform: the output cleared,
    // the memory sentence shown, and no badge that calls the input valid.
    void aDecodeThatRunsOutOfMemorySaysSo()
    {
        QUORRIX_RUN_CAPPED();
        auto model = makeModel();
        QSignalSpy published(model.get(), &CodecToolViewModel::transformPublished);
        model->transformIfStale();
        SETTLE(published, 1);
        QVERIFY(model->output());
        // The worker call is made before the address-space cap, so it does not run under the
        // limit.
        runParts(256, [](qsizetype) { QThread::yieldCurrentThread(); });
        // 64 MB of Base64, whose decoding and text need several times its size.
        model->setInput(QStringLiteral("QUJD").repeated(16 << 20));
        QVERIFY(CappedAddressSpace::cap(qint64(160) << 20));
        SETTLE(published, 2);
        QVERIFY(!model->output());
        QVERIFY(model->failure());
        QCOMPARE(model->failure()->kind, Codec::Failure::Kind::outOfMemory);
        QCOMPARE(model->failure()->message(),
                 QStringLiteral("There was not enough memory to finish this, so nothing was changed."));
        // Running out of memory is not the input's fault, so the input gets neither VALID nor
        // INVALID.
        QVERIFY(!model->failure()->isInputFault());
        QCOMPARE(model->shownOutput(), QString());
        QCOMPARE(badgeText(model->inputBadge()), QStringLiteral("<none>"));
    }

    void failureKeepsTheSchemeOfItsRun()
    {
        auto model = makeModel();
        QSignalSpy published(model.get(), &CodecToolViewModel::transformPublished);
        model->setScheme(Scheme::hex);
        // Three hex digits cannot make whole bytes, which gives oddHexLength.
        model->setInput(QStringLiteral("abc"));
        SETTLE(published, 1);
        QVERIFY(model->failure());
        QCOMPARE(model->failure()->kind, Codec::Failure::Kind::oddHexLength);
        QCOMPARE(model->resultScheme(), Scheme::hex);
        // A scheme chosen after the run does not rename the failure shown.
        disconnect(model.get(), &CodecToolViewModel::schemeChanged, nullptr, nullptr);
        model->setScheme(Scheme::base64);
        QCOMPARE(model->resultScheme(), Scheme::hex);
    }

    void badges_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<Scheme>("scheme");
        QTest::addColumn<Direction>("direction");
        QTest::addColumn<QString>("inputBadge");
        QTest::addColumn<QString>("outputBadge");
        // Encoding gives no input badge: any text can be encoded.
        QTest::newRow("encode has no input badge") << "hi" << Scheme::base64 << Direction::encode << "<none>" << "BASE64";
        QTest::newRow("url encode") << "a b" << Scheme::url << Direction::encode << "<none>" << "URL";
        QTest::newRow("html encode") << "<" << Scheme::html << Direction::encode << "<none>" << "HTML";
        QTest::newRow("hex encode") << "hi" << Scheme::hex << Direction::encode << "<none>" << "HEX";
        // Blank input gives no badge on either side.
        QTest::newRow("blank decode input") << " \n\t " << Scheme::base64 << Direction::decode << "<none>" << "<none>";
        QTest::newRow("blank hex input") << " \n " << Scheme::hex << Direction::decode << "<none>" << "<none>";
        QTest::newRow("binary") << "gA==" << Scheme::base64 << Direction::decode << "VALID" << "BINARY";
        QTest::newRow("bad percent") << "%zz" << Scheme::url << Direction::decode << "INVALID" << "<none>";
        // The Base64 itself decodes, so the input is VALID. The gzip inside is damaged, so there
        // is no output badge; damagedGzipShowsTheFailure checks the failure for this same input.
        QTest::newRow("damaged gzip is valid input") << "H4sIAAAAAAAAA6tWKsnPz1GyUnLNS85PSVXQV3BJBTGUdJSKS1IL" << Scheme::base64
                                                     << Direction::decode << "VALID" << "<none>";
        // An empty encode makes no output and so has no badge.
        QTest::newRow("empty encode output") << "" << Scheme::hex << Direction::encode << "<none>" << "<none>";
    }
    void badges()
    {
        QFETCH(QString, input);
        QFETCH(Scheme, scheme);
        QFETCH(Direction, direction);
        QFETCH(QString, inputBadge);
        QFETCH(QString, outputBadge);
        auto model = makeModel();
        QSignalSpy published(model.get(), &CodecToolViewModel::transformPublished);
        // Each of these three calls schedules a run, but all three fall in one quiet time and are
        // published as one result.
        model->setScheme(scheme);
        model->setDirection(direction);
        model->setInput(input);
        SETTLE(published, 1);
        QCOMPARE(badgeText(model->inputBadge()), inputBadge);
        QCOMPARE(badgeText(model->outputBadge()), outputBadge);
    }

    void damagedGzipShowsTheFailure()
    {
        auto model = makeModel();
        QSignalSpy published(model.get(), &CodecToolViewModel::transformPublished);
        model->setInput(QStringLiteral("H4sIAAAAAAAAA6tWKsnPz1GyUnLNS85PSVXQV3BJBTGUdJSKS1IL"));
        SETTLE(published, 1);
        QVERIFY(model->failure());
        QCOMPARE(model->failure()->kind, Codec::Failure::Kind::damaged);
        QCOMPARE(model->failure()->format, Inflate::Format::gzip);
    }

    void binaryDumpFitsThePane()
    {
        auto model = makeModel();
        QSignalSpy published(model.get(), &CodecToolViewModel::transformPublished);
        // fitDump answers true only when it starts a new dump task; with no binary output there is
        // nothing to refit.
        QVERIFY(!model->fitDump(50)); // text output (nothing yet): no dump pending
        NOTHING_PUBLISHED(published);
        // The next dump comes at the width told, 8 bytes a row.
        model->setInput(binaryBase64(40));
        SETTLE(published, 1);
        QCOMPARE(model->output()->content, Codec::Content::binary);
        // outputText keeps 16 bytes a row whatever the pane shows.
        QCOMPARE(model->outputText(), Codec::hexDumpText(16, *model->output()->dump));
        QCOMPARE(model->shownOutput(), Codec::hexDumpText(8, *model->output()->dump));
        QCOMPARE(model->shownBytesPerRow(), std::optional(8));
        // The line count follows outputText: 40 bytes at 16 a row make 3 rows, where the shown 8 a
        // row would make 5.
        QCOMPARE(model->outputLineCount(), 3);

        // Narrower: a 4-byte dump is pending until its task publishes.
        QVERIFY(model->fitDump(44));
        QTRY_COMPARE(model->shownBytesPerRow(), std::optional(4));
        // The same width again starts nothing, because that dump is already shown.
        QVERIFY(!model->fitDump(44));
        QCOMPARE(model->shownOutput(), Codec::hexDumpText(4, *model->output()->dump));

        // Wider again: the output text itself, 16 bytes a row.
        model->fitDump(78);
        QTRY_COMPARE(model->shownBytesPerRow(), std::optional(16));
        QCOMPARE(model->shownOutput(), model->outputText());

        // Copy takes the 16-bytes-a-row dump whatever the pane shows.
        model->fitDump(50);
        QTRY_COMPARE(model->shownBytesPerRow(), std::optional(8));
        // copyOutput takes outputText, the 16-a-row dump, not the 8-a-row one on show.
        model->copyOutput();
        QCOMPARE(QGuiApplication::clipboard()->text(), model->outputText());
        // Binary output cannot be swapped back into the text input.
        QVERIFY(!model->canSwap());
    }

    void widthChangeWithTextStartsNoTask()
    {
        auto model = makeModel();
        QSignalSpy published(model.get(), &CodecToolViewModel::transformPublished);
        model->transformIfStale();
        SETTLE(published, 1);
        QSignalSpy shown(model.get(), &CodecToolViewModel::shownOutputChanged);
        // A text output gives fitDump nothing to refit: it returns false, shows no row width and
        // emits no change.
        QVERIFY(!model->fitDump(30));
        QVERIFY(!model->shownBytesPerRow());
        // Lets any queued shownOutputChanged arrive before the count is checked.
        QCoreApplication::processEvents();
        QCOMPARE(shown.count(), 0);
        // The next binary result comes at that width at once.
        model->setInput(binaryBase64(10));
        SETTLE(published, 2);
        // The width 30 set above applies to this later binary result at once: 4 bytes a row.
        QCOMPARE(model->shownBytesPerRow(), std::optional(4));
    }

    void swapMovesTheOutputAndTurnsTheDirection()
    {
        auto model = makeModel();
        QSignalSpy published(model.get(), &CodecToolViewModel::transformPublished);
        // The options are set before the input, and swap must keep them unchanged.
        model->setOptions(Codec::Options{false, true, true, false});
        model->setInput(QStringLiteral("aGkgdGhlcmU="));
        SETTLE(published, 1);
        QVERIFY(model->canSwap());
        // Swap moves the decoded "hi there" into the input and turns decode into encode; the
        // scheme stays.
        model->swap();
        QCOMPARE(model->input(), QStringLiteral("hi there"));
        QCOMPARE(model->direction(), Direction::encode);
        QCOMPARE(model->scheme(), Scheme::base64);
        QCOMPARE(model->options(), (Codec::Options{false, true, true, false}));
        // The swap's own run encodes the text back to the Base64 it came from.
        SETTLE(published, 2);
        QCOMPARE(model->shownOutput(), QStringLiteral("aGkgdGhlcmU="));
    }

    void copy()
    {
        auto model = makeModel();
        QSignalSpy published(model.get(), &CodecToolViewModel::transformPublished);
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        // An empty string leaves the clipboard as it was.
        CodecToolViewModel::copyToPasteboard(QString());
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
        CodecToolViewModel::copyToPasteboard(QStringLiteral("after"));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("after"));
        // Only plain text is placed on the clipboard, with no other formats.
        QCOMPARE(QGuiApplication::clipboard()->mimeData()->formats(), QStringList{QStringLiteral("text/plain")});
        // No output: nothing copied.
        model->copyOutput();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("after"));
        model->transformIfStale();
        SETTLE(published, 1);
        model->copyOutput();
        QCOMPARE(QGuiApplication::clipboard()->text(), kFormattedSample);
    }

    // A long result is shown from its own UTF-8 where it can be: what the pane is given, what
    // is copied and what shownOutput() answers are the text the UTF-16 copy made before.
    void longResultShownAsBefore_data()
    {
        QTest::addColumn<int>("direction");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("inPlace");
        // Lines of ASCII and of letters beyond it, over the length from which results are split
        // into lines off the GUI thread.
        const QByteArray mixed = QByteArray("plain words here\ncaf\xC3\xA9 \xE2\x82\xAC 3 \xF0\x9F\x98\x80\n").repeated(12000);
        QTest::newRow("Base64 of text") << int(Direction::encode) << mixed << true;
        QTest::newRow("decoded text") << int(Direction::decode) << mixed << true;
        QTest::newRow("decoded text of one long line") << int(Direction::decode) << QByteArray("x\xC3\xA9y").repeated(100000) << true;
        // Results with CR line breaks, and the short row below, are expected to be shown from a
        // UTF-16 copy instead of in place.
        QTest::newRow("decoded text with CR") << int(Direction::decode) << QByteArray("a line\r\n").repeated(40000) << false;
        QTest::newRow("decoded JSON, formatted") << int(Direction::decode)
                                                << "[" + QByteArray("{\"k\":\"caf\xC3\xA9\",\"n\":[1,2]},").repeated(20000) + "0]" << true;
        QTest::newRow("short decoded text") << int(Direction::decode) << QByteArray("short\ntext") << false;
    }
    void longResultShownAsBefore()
    {
        QFETCH(int, direction);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, inPlace);
        auto model = makeModel();
        QSignalSpy published(model.get(), &CodecToolViewModel::transformPublished);
        QString given;
        // `given` records what the pane would receive at the last change of the shown output.
        QObject::connect(model.get(), &CodecToolViewModel::shownOutputChanged, model.get(), [&] {
            // What the pane shows: the prepared lines when there are any, else the text.
            PreparedCodeText prepared = model->takeShownOutputBuffer();
            given = prepared ? prepared.snapshot().text() : model->shownOutput();
        });
        model->setDirection(Direction(direction));
        // For encode, the input is the text of `bytes`; for decode, it is their Base64. Either way
        // the run meets the lines in `bytes`.
        model->setInput(direction == int(Direction::encode) ? QString::fromUtf8(bytes) : QString::fromLatin1(bytes.toBase64()));
        SETTLE(published, 1);
        QVERIFY(model->output());
        // The text as it was made before: the result's UTF-8 decoded whole.
        const QString expected = QString::fromUtf8(model->output()->text);
        QCOMPARE(model->isShownOutputInPlace(), inPlace);
        QCOMPARE(model->shownOutput(), expected);
        QCOMPARE(model->shownOutputLength(), expected.size());
        QCOMPARE(model->outputText(), expected);
        // The pane is given normalized line breaks, while shownOutput() keeps the result's own
        // breaks.
        QCOMPARE(given, TextHelpers::normalizedLineBreaks(expected));
        QCOMPARE(model->outputLineCount(), TextHelpers::lineCount(expected));
    }

    // A long encoded result is held once, as its bytes: no UTF-16 copy of it stays beside them.
    void longResultHeldOnce()
    {
        QUORRIX_SKIP_PEAKS();
        auto model = makeModel();
        QSignalSpy published(model.get(), &CodecToolViewModel::transformPublished);
        model->setDirection(Direction::encode);
        SETTLE(published, 1);
        // 22 ASCII characters × 150,000 = 3,300,000 characters, which are also 3,300,000 UTF-8
        // bytes.
        const QString text = QStringLiteral("plain words on a line\n").repeated(150000);
        // Base64 length: (3,300,000 + 2) / 3 × 4 = 4,400,000 bytes.
        const qint64 encodedBytes = (text.size() + 2) / 3 * 4;
        // Work left from the first run must finish first, or its memory would land between the two
        // heap readings.
        QVERIFY(settleBackgroundWork());
        const qint64 start = heapBytesInUse();
        model->setInput(text);
        SETTLE(published, 2);
        QVERIFY(settleBackgroundWork());
        QCOMPARE(model->output()->text.size(), encodedBytes);
        const qint64 held = heapBytesInUse() - start;
        // The bytes (4/3 of the text); a UTF-16 copy would add twice as much again.
        QVERIFY2(held < encodedBytes * 3 / 2, qPrintable(QStringLiteral("%1 bytes held for %2 of Base64").arg(held).arg(encodedBytes)));
    }

    // A transform that would need more memory than there is is not run: the notice says so,
    // the input stays, and it runs once there is room.
    void transformAsksForMemoryFirst_data()
    {
        QTest::addColumn<int>("direction");
        QTest::addColumn<QString>("input");
        // 22 × 5,000 = 110,000 characters to encode.
        QTest::newRow("Base64 of text typed") << int(Direction::encode) << QStringLiteral("words, and more words\n").repeated(5000);
        // 80,000 bytes of text, given as 106,668 Base64 characters.
        QTest::newRow("decoding Base64") << int(Direction::decode) << QString::fromLatin1(QByteArray("some text\n").repeated(8000).toBase64());
    }
    void transformAsksForMemoryFirst()
    {
        QFETCH(int, direction);
        QFETCH(QString, input);
        auto model = makeModel();
        QSignalSpy published(model.get(), &CodecToolViewModel::transformPublished);
        model->setDirection(Direction(direction));
        model->scheduleTransform();
        SETTLE(published, 1);
        // A budget as small as the input's character count is less than either transform needs.
        MemoryBudget::setAvailableForTests(input.size());
        model->setInput(input);
        SETTLE(published, 2);
        // Reset before the checks, so that a failing check cannot leave the cap in place for later
        // tests.
        MemoryBudget::setAvailableForTests(std::nullopt);
        QVERIFY(!model->output());
        QVERIFY(model->failure());
        QCOMPARE(model->failure()->kind, Codec::Failure::Kind::outOfMemory);
        QCOMPARE(model->input(), input);
        // A new run with the budget restored now fits and succeeds.
        model->scheduleTransform();
        SETTLE(published, 3);
        QVERIFY(model->output());
        QVERIFY(!model->failure());
    }

    // An encode is judged by what its text needs: plain letters are not refused for the room
    // that a text of nothing but escaped characters would need.
    void encodeJudgedByItsText_data()
    {
        QTest::addColumn<int>("scheme");
        QTest::newRow("URL") << int(Scheme::url);
        QTest::newRow("HTML") << int(Scheme::html);
    }
    void encodeJudgedByItsText()
    {
        QFETCH(int, scheme);
        // 10 letters × 20,000 = 200,000 ASCII bytes.
        const QString letters = QStringLiteral("plainwords").repeated(20000);
        const QByteArray utf8 = letters.toUtf8();
        const Codec::Options options{};
        const qint64 need = Codec::workingBytes(utf8, Scheme(scheme), Direction::encode, options);
        // Escaping every byte would need at least twice as much.
        const QByteArray escapes(utf8.size(), '<');
        const QByteArray percents(utf8.size(), '%');
        // Same-length texts made only of characters that must be escaped need at least twice the
        // letters' figure.
        QVERIFY(2 * need <= Codec::workingBytes(Scheme(scheme) == Scheme::url ? percents : escapes, Scheme(scheme), Direction::encode, options));
        auto model = makeModel();
        QSignalSpy published(model.get(), &CodecToolViewModel::transformPublished);
        model->setScheme(Scheme(scheme));
        model->setDirection(Direction::encode);
        model->scheduleTransform();
        SETTLE(published, 1);
        // A budget of 1.5 × need lies between the two figures, so the run succeeds only if it is
        // judged by its actual text.
        MemoryBudget::setAvailableForTests(need + need / 2);
        model->setInput(letters);
        SETTLE(published, 2);
        MemoryBudget::setAvailableForTests(std::nullopt);
        QVERIFY(model->output());
        QVERIFY(!model->failure());
    }

    // What a transform is said to need covers what it makes, for every scheme both ways.
    void workingBytesCoverTheOutput()
    {
        QRandomGenerator rng(7);
        for (Scheme scheme : Codec::allSchemes) {
            // The lengths include 0 and 1 to 4 to cover partial and whole Base64 groups, plus
            // longer texts.
            for (int length : {0, 1, 2, 3, 4, 17, 100, 1000}) {
                QByteArray text(length, Qt::Uninitialized);
                for (char& c : text)
                    c = "<>&\"' az09%+=/\n"[rng.bounded(15)];
                const Codec::Options options{false, false, true, true};
                const auto encoded = Codec::transform(text, scheme, Direction::encode, options);
                // Encoding accepts any bytes, so it must always succeed.
                QVERIFY(encoded.ok());
                QVERIFY(encoded.output->text.size() <= Codec::workingBytes(text, scheme, Direction::encode, options));
                const auto decoded = Codec::transform(encoded.output->text, scheme, Direction::decode, options);
                // Some schemes may not decode their own output; the bound is checked only for the
                // decodes that succeed, and a failure names the scheme.
                if (decoded.ok())
                    QVERIFY2(decoded.output->text.size() <= Codec::workingBytes(encoded.output->text, scheme, Direction::decode, options),
                             qPrintable(Codec::rawValue(scheme)));
            }
        }
    }
};

QUORRIX_TEST_MAIN(CodecToolViewModelTest)
#include "CodecToolViewModelTest.moc"
