/*
 * Drives the Encode / Decode tool's view against its view model. Each test shows the view, changes
 * the model or clicks named parts, then waits with SETTLE for exactly one published transform
 * before checking pane badges, footer metrics, option toggles, the notice card and editor text.
 * Fixture owns the model and the view, and a signal spy collects publications between waits.
 * Widgets are found by object name through viewPart, so each check depends on those names. Some
 * checks sit before SETTLE on purpose, to see what the view shows while a run is still pending.
 */
#include "support/BadgeText.h"
#include "support/DrawnText.h"
#include "support/QuorrixTestMain.h"
#include "support/ViewPart.h"
#include "kit/ByteSizeLabel.h"
#include "kit/TextHelpers.h"
#include "kit/ui/Metric.h"
#include "kit/ui/NoticeCard.h"
#include "kit/ui/PaneButton.h"
#include "kit/ui/ToolPane.h"
#include "kit/ui/ToolbarSegmentedPicker.h"
#include "tools/codec/CodecToolViewModel.h"
#include "tools/codec/ui/CodecTool.h"
#include "tools/codec/ui/CodecToolView.h"
#include "kit/ui/CodeEditor.h"
#include "kit/ui/CodeTextView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QSet>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <memory>

// Lets scheme and direction values be QTest data columns in toggles_data.
Q_DECLARE_METATYPE(Codec::Scheme)
Q_DECLARE_METATYPE(Codec::Direction)

namespace {

// Members initialise in declaration order: the model, then the spy on it, then the view, which is
// made in the constructor so the spy already listens when the view first asks for a run.
struct Fixture {
    std::unique_ptr<CodecToolViewModel> model = std::make_unique<CodecToolViewModel>();
    // The results the model has published since the last wait for one.
    QSignalSpy published{model.get(), &CodecToolViewModel::transformPublished};
    std::unique_ptr<CodecToolView> view;
    Fixture()
    {
        view = std::make_unique<CodecToolView>(model.get());
        view->resize(1000, 600);
        view->show();
    }
};

// Runs the event loop until the result the last changes asked for is published: one result, as
// changes made together fall within one quiet time.
#define SETTLE(f)                                                                                  \
    do {                                                                                           \
        QTRY_VERIFY_WITH_TIMEOUT(!(f).published.isEmpty(), 20000);                                 \
        QCOMPARE((f).published.count(), 1);                                                        \
        (f).published.clear();                                                                     \
        QCoreApplication::processEvents();                                                         \
    } while (false)

CodeEditor* inputEditor(const CodecToolView& view) { return viewPart<CodeEditor>(&view, "inputEditor"); }
CodeEditor* outputEditor(const CodecToolView& view) { return viewPart<CodeEditor>(&view, "outputEditor"); }

// How many colours the output's text is drawn in, from a paint of it: one when it is plain, more
// when it is coloured as JSON.
int drawnColours(const CodecToolView& view)
{
    QSet<QRgb> colours;
    // Pieces holding only whitespace are skipped, so blank runs drawn in another colour do not
    // change the count.
    for (const DrawnText& piece : drawnText(*outputEditor(view)->textView()->viewport()))
        if (!piece.text.trimmed().isEmpty())
            colours.insert(piece.colour.rgba());
    return int(colours.size());
}
ToolPane* inputPane(const CodecToolView& view) { return viewPart<ToolPane>(&view, "inputPane"); }
ToolPane* outputPane(const CodecToolView& view) { return viewPart<ToolPane>(&view, "outputPane"); }
PaneButton* button(const CodecToolView& view, const char* name) { return viewPart<PaneButton>(&view, name); }
ToolbarSegmentedPicker* picker(const CodecToolView& view, const char* name)
{
    return viewPart<ToolbarSegmentedPicker>(&view, name);
}

// The toggles in their fixed order: URL-safe, plus as space, Unpack, Format JSON.
QList<QToolButton*> optionToggles(const CodecToolView& view)
{
    QList<QToolButton*> toggles;
    // Lookup follows a fixed order, so optionToggles(view)[2] is Unpack and [3] is Format JSON, as
    // the tests below index them.
    for (const char* name : {"urlSafeToggle", "plusForSpaceToggle", "unpackToggle", "formatJSONToggle"})
        toggles << viewPart<QToolButton>(&view, name);
    return toggles;
}

QStringList shownToggles(const CodecToolView& view)
{
    QStringList titles;
    for (QToolButton* toggle : optionToggles(view)) {
        // Hidden toggles are left out, so the list holds only those the current scheme and
        // direction offer.
        if (!toggle->isHidden())
            titles << toggle->text();
    }
    return titles;
}

// The footer texts as they read.
QStringList inputMetricTexts(const CodecToolView& view)
{
    // The accessible names carry each metric as it reads, such as "1 line" or "100 B".
    return {viewPart<Metric>(&view, "inputLinesMetric")->accessibleName(), viewPart<Metric>(&view, "inputBytesMetric")->accessibleName()};
}

// A binary result hides the output's line count.
QStringList outputMetricTexts(const CodecToolView& view)
{
    QStringList texts;
    const Metric* lines = viewPart<Metric>(&view, "outputLinesMetric");
    if (!lines->isHidden())
        texts << lines->accessibleName();
    texts << viewPart<Metric>(&view, "outputBytesMetric")->accessibleName();
    return texts;
}

NoticeCard* notice(const CodecToolView& view) { return viewPart<NoticeCard>(&view, "notice"); }
bool isNoticeShown(const CodecToolView& view) { return !notice(view)->isHidden(); }
QString noticeHeadline(const CodecToolView& view) { return notice(view)->headline()->text(); }
QString noticeMessage(const CodecToolView& view) { return notice(view)->message()->text(); }

} // namespace

class CodecToolViewTest : public QObject {
    Q_OBJECT
private slots:
    void registration()
    {
        // Checks the tool's identity, then that makeViewModel and makeView produce the codec
        // types; the view is held in a unique_ptr so the slot deletes it.
        const CodecTool tool;
        QCOMPARE(tool.id(), QStringLiteral("codec"));
        QCOMPARE(tool.name(), QStringLiteral("Encode / Decode"));
        QCOMPARE(tool.symbol(), QStringLiteral("arrow.left.arrow.right"));
        QCOMPARE(tool.category(), ToolCategory::encoding);
        QVERIFY(tool.acceptedExtensions().isEmpty());
        QSettings settings;
        QObject host;
        QObject* viewModel = tool.makeViewModel(settings, &host);
        QVERIFY(qobject_cast<CodecToolViewModel*>(viewModel));
        std::unique_ptr<ToolView> view(tool.makeView(viewModel));
        QVERIFY(qobject_cast<CodecToolView*>(view.get()));
    }

    void firstShowDecodesTheSample()
    {
        Fixture f;
        // The first publication is the default sample, decoded from Base64 and unpacked from gzip
        // to JSON.
        SETTLE(f);
        QCOMPARE(f.view->title(), QStringLiteral("Encode / Decode"));
        QCOMPARE(f.view->subtitle(), QString::fromUtf8("Decode \xC2\xB7 Base64"));
        // Format JSON is on by default, so the output begins with indented JSON.
        QVERIFY(outputEditor(*f.view)->textView()->text().startsWith(QStringLiteral("{\n  \"steps\" : [")));
        // Painting can follow the result, hence QTRY; more than one colour means JSON highlighting
        // is drawn.
        QTRY_VERIFY(drawnColours(*f.view) > 1);
        QCOMPARE(outputMetricTexts(*f.view), (QStringList{"8 lines", "59 B"}));
        QCOMPARE(inputMetricTexts(*f.view), (QStringList{"1 line", "100 B"}));
        QCOMPARE(badgeText(inputPane(*f.view)), QStringLiteral("VALID"));
        QCOMPARE(badgeText(outputPane(*f.view)), QString::fromUtf8("GZIP \xE2\x86\x92 JSON"));
        QVERIFY(!isNoticeShown(*f.view));
        // When decoding Base64, only Unpack and Format JSON are offered.
        QCOMPARE(shownToggles(*f.view), (QStringList{"Unpack", "Format JSON"}));
    }

    void toggles_data()
    {
        QTest::addColumn<Codec::Scheme>("scheme");
        QTest::addColumn<Codec::Direction>("direction");
        QTest::addColumn<QStringList>("toggles");
        using S = Codec::Scheme;
        using D = Codec::Direction;
        // Each row lists the toggles shown for a scheme and direction in optionToggles' order;
        // html and hex encoding show none.
        QTest::newRow("base64 encode") << S::base64 << D::encode << QStringList{"URL-safe"};
        QTest::newRow("base64 decode") << S::base64 << D::decode << QStringList{"Unpack", "Format JSON"};
        QTest::newRow("url encode") << S::url << D::encode << QStringList{"+ as space"};
        QTest::newRow("url decode") << S::url << D::decode << QStringList{"+ as space", "Format JSON"};
        QTest::newRow("html encode") << S::html << D::encode << QStringList{};
        QTest::newRow("html decode") << S::html << D::decode << QStringList{"Format JSON"};
        QTest::newRow("hex encode") << S::hex << D::encode << QStringList{};
        QTest::newRow("hex decode") << S::hex << D::decode << QStringList{"Unpack", "Format JSON"};
    }
    void toggles()
    {
        QFETCH(Codec::Scheme, scheme);
        QFETCH(Codec::Direction, direction);
        QFETCH(QStringList, toggles);
        Fixture f;
        f.model->setScheme(scheme);
        f.model->setDirection(direction);
        // Toggles and subtitle follow the model at once, before any run; the SETTLE after them
        // drains the single result that both changes together ask for.
        QCOMPARE(shownToggles(*f.view), toggles);
        QCOMPARE(f.view->subtitle(), Codec::title(direction) + QString::fromUtf8(" \xC2\xB7 ") + Codec::title(scheme));
        SETTLE(f);
    }

    void hiddenToggleKeepsItsValue()
    {
        Fixture f;
        SETTLE(f);
        // Unpack starts checked in the default Base64 decode.
        QVERIFY(optionToggles(*f.view)[2]->isChecked());
        // Segment 0 of the direction picker is Encode, as the model's direction confirms on the
        // next line.
        picker(*f.view, "directionPicker")->segments()[0]->click();
        QCOMPARE(f.model->direction(), Codec::Direction::encode);
        QVERIFY(optionToggles(*f.view)[2]->isHidden());
        SETTLE(f);
        // Encoded output is plain Base64, so the badge shows no unpack step.
        QCOMPARE(badgeText(outputPane(*f.view)), QStringLiteral("BASE64"));
        picker(*f.view, "directionPicker")->segments()[1]->click();
        QVERIFY(!optionToggles(*f.view)[2]->isHidden());
        // While hidden for encoding, Unpack kept its checked state and the model kept inflate on,
        // so switching back restores both.
        QVERIFY(optionToggles(*f.view)[2]->isChecked());
        QVERIFY(f.model->options().inflate);
        SETTLE(f);
    }

    void switchingAToggleReruns()
    {
        Fixture f;
        SETTLE(f);
        // SETTLE never clears this second spy, so it counts every publication from the click
        // onward; a count of one means the toggle caused a single rerun.
        QSignalSpy published(f.model.get(), &CodecToolViewModel::transformPublished);
        optionToggles(*f.view)[3]->click(); // Format JSON off
        QVERIFY(!f.model->options().formatJSON);
        SETTLE(f);
        QCOMPARE(published.count(), 1);
        // With Format JSON off the output is shown as text, and the paint drops to one colour.
        QCOMPARE(badgeText(outputPane(*f.view)), QString::fromUtf8("GZIP \xE2\x86\x92 TEXT"));
        QTRY_COMPARE(drawnColours(*f.view), 1);
    }

    void failureNotice()
    {
        Fixture f;
        SETTLE(f);
        // Segment 3 is Hex, and "abc" has three digits, an odd number, so it cannot decode.
        picker(*f.view, "schemePicker")->segments()[3]->click(); // Hex
        f.model->setInput(QStringLiteral("abc"));
        SETTLE(f);
        QVERIFY(isNoticeShown(*f.view));
        QCOMPARE(noticeHeadline(*f.view), QStringLiteral("Not Hex"));
        QCOMPARE(noticeMessage(*f.view), QStringLiteral("Hex takes two digits per byte, and this has an odd number of digits."));
        // A failed run leaves the output empty with only the byte metric shown, and disables both
        // copy and swap.
        QCOMPARE(outputEditor(*f.view)->textView()->text(), QString());
        QCOMPARE(outputMetricTexts(*f.view), QStringList{"0 B"});
        QVERIFY(!button(*f.view, "outputCopyButton")->isEnabled());
        QVERIFY(!button(*f.view, "swapButton")->isEnabled());
        QCOMPARE(badgeText(inputPane(*f.view)), QStringLiteral("INVALID"));
        // Until the next run publishes, the headline names the scheme that failed.
        picker(*f.view, "schemePicker")->segments()[0]->click();
        // The scheme is now Base64, but the notice still reads "Not Hex" because it belongs to the
        // last published result.
        QCOMPARE(noticeHeadline(*f.view), QStringLiteral("Not Hex"));
        SETTLE(f);
        QVERIFY(!isNoticeShown(*f.view)); // "abc" is Base64
        f.model->setInput(QStringLiteral("QUJDR"));
        SETTLE(f);
        // The headline names the scheme of the run that failed.
        QCOMPARE(noticeHeadline(*f.view), QStringLiteral("Not Base64"));

        f.model->setInput(QStringLiteral("H4sIAAAAAAAAA6tWKsnPz1GyUnLNS85PSVXQV3BJBTGUdJSKS1IL"));
        SETTLE(f);
        // Valid Base64 whose bytes will not unpack: the input badge stays VALID while the notice
        // reports the unpack failure.
        QCOMPARE(noticeHeadline(*f.view), QStringLiteral("Could not unpack"));
        QCOMPARE(badgeText(inputPane(*f.view)), QStringLiteral("VALID"));
        // A good input hides the notice again.
        f.model->setInput(QStringLiteral("aGk="));
        SETTLE(f);
        QVERIFY(!isNoticeShown(*f.view));
    }

    void binaryOutput()
    {
        Fixture f;
        f.model->setInput(QStringLiteral("gIGCg4SFhoeIiYqLjI2Oj5CRkpOUlZaXmJmam5ydnp8="));
        SETTLE(f);
        // A binary result hides the line count, so only the byte count shows, and Swap is off
        // because the output is not text.
        QCOMPARE(outputMetricTexts(*f.view), QStringList{"32 B"});
        QCOMPARE(badgeText(outputPane(*f.view)), QStringLiteral("BINARY"));
        QVERIFY(!button(*f.view, "swapButton")->isEnabled());
        QCOMPARE(button(*f.view, "outputCopyButton")->toolTip(),
                 QStringLiteral("Copy the hex dump with 16 bytes a row, as hexdump -C prints it"));
        // The editor gets its text after the result publishes, so QTRY waits for it to match
        // shownOutput.
        QTRY_COMPARE(outputEditor(*f.view)->textView()->text(), f.model->shownOutput());
        QTRY_COMPARE(drawnColours(*f.view), 1);
    }

    void inputButtons()
    {
        Fixture f;
        SETTLE(f);
        QVERIFY(button(*f.view, "inputCopyButton")->isEnabled());
        button(*f.view, "inputCopyButton")->click();
        // Copy puts the whole input on the clipboard and relabels only its own button as Copied,
        // which reverts within five seconds.
        QCOMPARE(QGuiApplication::clipboard()->text(), CodecToolViewModel::sampleInput());
        QCOMPARE(button(*f.view, "inputCopyButton")->text(), QStringLiteral("Copied"));
        QCOMPARE(button(*f.view, "outputCopyButton")->text(), QStringLiteral("Copy"));
        QTRY_COMPARE_WITH_TIMEOUT(button(*f.view, "inputCopyButton")->text(), QStringLiteral("Copy"), 5000);
        // Clear empties the model at once, and with the input empty both copy and clear turn off.
        button(*f.view, "clearButton")->click();
        QCOMPARE(f.model->input(), QString());
        QCOMPARE(inputMetricTexts(*f.view), (QStringList{"0 lines", "0 B"}));
        QVERIFY(!button(*f.view, "inputCopyButton")->isEnabled());
        QVERIFY(!button(*f.view, "clearButton")->isEnabled());
        SETTLE(f);
    }

    void swapButton()
    {
        Fixture f;
        f.model->setInput(QStringLiteral("aGkgdGhlcmU="));
        SETTLE(f);
        QVERIFY(button(*f.view, "swapButton")->isEnabled());
        // Swap puts the decoded text into the input and turns the direction to Encode, so the next
        // run encodes it back to the original Base64.
        button(*f.view, "swapButton")->click();
        QCOMPARE(inputEditor(*f.view)->textView()->text(), QStringLiteral("hi there"));
        QCOMPARE(f.view->subtitle(), QString::fromUtf8("Encode \xC2\xB7 Base64"));
        SETTLE(f);
        QCOMPARE(outputEditor(*f.view)->textView()->text(), QStringLiteral("aGkgdGhlcmU="));
    }

    // After the user's own text has been transformed, a text the program sets replaces it
    // whole: input, counts and output follow.
    // A paste of megabytes comes in after the call returns; the model takes it with its line
    // breaks made LF and its lone surrogates replaced, and transforms that.
    void largePasteReachesTheModel()
    {
        Fixture f;
        SETTLE(f);
        CodeTextView* editor = inputEditor(*f.view)->textView();
        const QString before = editor->text();
        // 100000 copies of a Base64 line ending in CRLF, followed by a lone low surrogate and a
        // bare CR.
        const QString pasted = QStringLiteral("aGk=\r\n").repeated(100000) + QChar(0xDC00) + QStringLiteral("\r");
        editor->setFocus();
        editor->selectAll();
        QApplication::clipboard()->setText(pasted);
        editor->paste();
        // When paste() returns, the editor still holds the old text; the paste lands while SETTLE
        // runs the event loop.
        QCOMPARE(editor->text(), before);
        SETTLE(f);
        const QString normalised = TextHelpers::normalizedLineBreaks(pasted);
        QCOMPARE(editor->text(), normalised);
        // The model's copy also has the lone surrogate replaced, so it ends in U+FFFD followed by
        // the LF that took the final CR's place.
        QCOMPARE(f.model->input(), TextHelpers::repairedUTF16(normalised));
        QVERIFY(f.model->input().endsWith(QStringLiteral("\uFFFD\n")));
    }

    void programTextAfterTypedText_data()
    {
        QTest::addColumn<bool>("swap");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QStringList>("metrics");
        QTest::addColumn<QString>("output");
        // Each row clicks Clear or Swap after typed text has been transformed, and gives the
        // input, metrics and output expected afterward.
        QTest::newRow("cleared") << false << QString() << QStringList{"0 lines", "0 B"} << QString();
        QTest::newRow("swapped") << true << QStringLiteral("hi\nthere") << QStringList{"2 lines", "8 B"}
                                 << QStringLiteral("aGkKdGhlcmU=");
    }
    void programTextAfterTypedText()
    {
        QFETCH(bool, swap);
        QFETCH(QString, input);
        QFETCH(QStringList, metrics);
        QFETCH(QString, output);
        Fixture f;
        SETTLE(f);
        CodeTextView* editor = inputEditor(*f.view)->textView();
        editor->setFocus();
        editor->selectAll();
        editor->insertPlainText(QStringLiteral("aGkKdGhlcmU="));
        SETTLE(f);
        // The typed Base64 decodes to two lines before either button is clicked.
        QCOMPARE(f.model->shownOutput(), QStringLiteral("hi\nthere"));
        if (swap)
            button(*f.view, "swapButton")->click();
        else
            button(*f.view, "clearButton")->click();
        // The program's text replaces the editor's at once, before the next result publishes.
        QCOMPARE(f.model->input(), input);
        QCOMPARE(editor->text(), input);
        QCOMPARE(inputMetricTexts(*f.view), metrics);
        SETTLE(f);
        QCOMPARE(f.model->shownOutput(), output);
        QCOMPARE(outputEditor(*f.view)->textView()->text(), output);
    }

    // What the editor holds, one byte a character for Latin-1 lines and UTF-16 for the rest,
    // reaches the transform as the UTF-8 of what was typed.
    void typedTextIsEncodedAsItsUtf8_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::newRow("ASCII") << QStringLiteral("plain words");
        QTest::newRow("Latin-1 beyond ASCII") << QStringLiteral(u"caf\u00E9 \u00FF\u00A0\u0080");
        QTest::newRow("beyond Latin-1") << QStringLiteral(u"\u20AC and \U0001F600");
        QTest::newRow("lines of both kinds") << QStringLiteral(u"na\u00EFve\n\u20AC12\n\nend\u00E9");
        QTest::newRow("line breaks only") << QStringLiteral("\n\n");
        // Long enough to be counted off the GUI thread, from the UTF-8.
        QTest::newRow("long text of both kinds") << QStringLiteral(u"caf\u00E9 au lait\n\u20AC 3\n").repeated(6000);
        // Its Base64 long enough to be shown from the result's own bytes.
        QTest::newRow("longer text of both kinds") << QStringLiteral(u"caf\u00E9 au lait\n\u20AC 3\n").repeated(20000);
    }
    void typedTextIsEncodedAsItsUtf8()
    {
        QFETCH(QString, typed);
        Fixture f;
        SETTLE(f);
        // Switches to Encode, so each typed text must come back as the Base64 of its UTF-8.
        f.model->setDirection(Codec::Direction::encode);
        SETTLE(f);
        CodeTextView* editor = inputEditor(*f.view)->textView();
        editor->setFocus();
        editor->selectAll();
        editor->insertPlainText(typed);
        SETTLE(f);
        QCOMPARE(f.model->shownOutput(), QString::fromLatin1(typed.toUtf8().toBase64()));
        QCOMPARE(outputEditor(*f.view)->textView()->text(), f.model->shownOutput());
        // Lines and bytes both come from the typed text, with the byte count taken from its UTF-8,
        // so "é" counts as two bytes.
        const qsizetype lines = TextHelpers::lineCount(typed);
        QCOMPARE(inputMetricTexts(*f.view),
                 (QStringList{QStringLiteral("%1 %2").arg(lines).arg(lines == 1 ? "line" : "lines"),
                              byteSizeLabel(typed.toUtf8().size())}));
    }

    void typingRequestsATransform()
    {
        Fixture f;
        SETTLE(f);
        // After the editor is emptied from code, text inserted into its view must still start a
        // run.
        inputEditor(*f.view)->setText(QString());
        inputEditor(*f.view)->textView()->insertPlainText(QStringLiteral("b2s="));
        SETTLE(f);
        QCOMPARE(outputEditor(*f.view)->textView()->text(), QStringLiteral("ok"));
    }
    void modelFollowsTheInputEditor_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("set");
        // The rows set a different text, the same text that was typed, and an empty text.
        QTest::newRow("another text") << QStringLiteral("b2s=") << QStringLiteral("aGk=");
        QTest::newRow("the typed text again") << QStringLiteral("a\nb") << QStringLiteral("a\nb");
        QTest::newRow("an empty text") << QStringLiteral("x") << QString();
    }

    void modelFollowsTheInputEditor()
    {
        QFETCH(QString, typed);
        QFETCH(QString, set);
        Fixture f;
        SETTLE(f);
        CodeTextView* input = inputEditor(*f.view)->textView();
        input->setFocus();
        input->selectAll();
        input->insertPlainText(typed);
        // Small typed text reaches the model synchronously, before any run publishes.
        QCOMPARE(input->text(), typed);
        QCOMPARE(f.model->input(), input->text());

        // Everything typed is taken away again: the model holds the empty text too.
        input->selectAll();
        // Delete with everything selected empties the editor, and the model follows at once.
        QTest::keyClick(input, Qt::Key_Delete);
        QCOMPARE(input->text(), QString());
        QCOMPARE(f.model->input(), QString());
        SETTLE(f);

        input->insertPlainText(typed);
        QCOMPARE(f.model->input(), typed);
        // The user's edit stays undoable; a program set, even of an equal text, is set anew.
        QVERIFY(input->canUndo());
        f.model->setInput(set);
        // A text set from the program, even one equal to the current text, clears the undo
        // history.
        QVERIFY(!input->canUndo());
        QCOMPARE(input->text(), set);
        SETTLE(f);
        QCOMPARE(outputEditor(*f.view)->textView()->text(), f.model->shownOutput());
    }
};

QUORRIX_TEST_MAIN(CodecToolViewTest)
#include "CodecToolViewTest.moc"
