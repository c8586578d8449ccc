/*
 * Exercises the JWT tool through its real view. A Fixture builds a JWTToolViewModel and a
 * JWTToolView over it and shows the window. It uses a QSignalSpy on resultsChanged to wait for
 * each published result before a test inspects child widgets looked up by name with viewPart.
 * Tests drive the model by typing into the token and key editors or by calling setToken and
 * setKey, then call settle() before reading badges, metrics, notices and labels. A few slots test
 * single pieces directly: the tool record, the token highlighter's colour runs and JWTTimeText's
 * relative phrases. Environment variables give the source tree for fixtures and an optional folder
 * for screenshots.
 */
#include "support/BadgeText.h"
#include "support/QuorrixTestMain.h"
#include "support/RelativeTimeEdges.h"
#include "support/SystemZone.h"
#include "support/ViewPart.h"
#include "kit/CodeTextBuffer.h"
#include "kit/ui/CodeTextView.h"
#include "kit/ui/ContentUnavailableView.h"
#include "kit/ui/Metric.h"
#include "kit/ui/PaneButton.h"
#include "kit/ui/ToolPane.h"
#include "kit/ui/CodeEditor.h"
#include "tools/jwt/JWTToolViewModel.h"
#include "tools/jwt/ui/JWTPayloadPane.h"
#include "tools/jwt/ui/JWTTimeText.h"
#include "tools/jwt/ui/JWTTokenHighlighter.h"
#include "tools/jwt/ui/JWTTool.h"
#include "tools/jwt/ui/JWTToolView.h"

#include <QAccessible>
#include <QClipboard>
#include <QGuiApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QStackedWidget>
#include <QToolButton>

#include <ctime>

namespace {

// Base64url without trailing '=' padding, the encoding compact JWT segments use, returned as a
// QString.
QString b64u(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Builds a three-segment compact token, each part base64url-encoded and joined by dots, so tests
// that care only about the header or payload can leave the rest to the defaults.
QString token(const QByteArray& header, const QByteArray& payload = "{}", const QByteArray& signature = "sig")
{
    return b64u(header) + u'.' + b64u(payload) + u'.' + b64u(signature);
}

// Reads a file from the JWT fixtures folder under QUORRIX_SOURCE_DIR as UTF-8; the variable must
// point at the source tree for the RS256 test to find its token and keys.
QString fixture(const QString& name)
{
    QFile file(qEnvironmentVariable("QUORRIX_SOURCE_DIR") + QStringLiteral("/tests/tools/jwt/fixtures/") + name);
    file.open(QIODevice::ReadOnly);
    return QString::fromUtf8(file.readAll());
}

// Folds presence and text into one value, so a comparison can tell a pane with no badge (nullopt)
// from one whose badge reads a given text.
std::optional<QString> badge(const ToolPane* pane)
{
    return hasBadge(pane) ? std::optional<QString>(badgeText(pane)) : std::nullopt;
}

// Members are initialised in declaration order, so the spy is connected to the model before the
// view is built, and the constructor's settle() can consume the first result so each test starts
// with an empty spy.
struct Fixture {
    JWTToolViewModel model{nullptr, 0};
    // The results the model has published since the last settle().
    QSignalSpy results{&model, &JWTToolViewModel::resultsChanged};
    JWTToolView view{&model};
    Fixture()
    {
        // show() is what lets isVisible() come out true for parts the tests expect to see, and
        // gives screenshots a laid-out window.
        view.resize(1000, 700);
        view.show();
        settle();
    }
    // Runs the event loop until the result the last changes asked for is published: one result,
    // as changes made together lead to one run.
    void settle()
    {
        // Waits up to 10 s for the first result, then demands exactly one; clearing readies the
        // spy for the next call.
        QTRY_VERIFY_WITH_TIMEOUT(!results.isEmpty(), 10000);
        QCOMPARE(results.count(), 1);
        results.clear();
    }
    template <class T>
    T* part(const char* name) const
    {
        return viewPart<T>(&view, name);
    }
    // Accessors for the view's parts, each fetched with viewPart by the name given here.
    CodeTextView* tokenEditor() const { return part<CodeTextView>("tokenEditor"); }
    CodeEditor* keyEditor() const { return part<CodeEditor>("keyEditor"); }
    ToolPane* pane(const char* name) const { return part<ToolPane>(name); }
    JWTPayloadPane* payloadPane() const { return part<JWTPayloadPane>("payloadPane"); }
    QLabel* verdictLabel() const { return part<QLabel>("verdictLabel"); }
    QToolButton* base64Toggle() const { return part<QToolButton>("base64Toggle"); }
    PaneButton* button(const char* name) const { return part<PaneButton>(name); }
    Metric* metric(const char* name) const { return part<Metric>(name); }
    ContentUnavailableView* notice() const { return part<ContentUnavailableView>("notice"); }
    // Saved for a look when a folder is given.
    void screenshot(const QString& name)
    {
        // With no folder set nothing is written; otherwise the folder is created if needed and the
        // grabbed view is saved as <name>.png.
        const QString dir = qEnvironmentVariable("QUORRIX_SCREENSHOT_DIR");
        if (dir.isEmpty())
            return;
        QDir().mkpath(dir);
        view.grab().save(dir + u'/' + name + QStringLiteral(".png"));
    }
};

} // namespace

class JWTToolViewTest : public QObject {
    Q_OBJECT
private slots:
    // Checks the registration record: id, name, symbol, category, that the tool takes no files,
    // and that makeViewModel builds a JWTToolViewModel which makeView accepts; the unique_ptr owns
    // and frees the view.
    void toolRecord()
    {
        const JWTTool tool;
        QCOMPARE(tool.id(), "jwt");
        QCOMPARE(tool.name(), "JWT");
        QCOMPARE(tool.symbol(), "key.horizontal");
        QCOMPARE(tool.category(), ToolCategory::encoding);
        QVERIFY(!tool.acceptsFiles());
        QSettings settings;
        QObject parent;
        QObject* model = tool.makeViewModel(settings, &parent);
        QVERIFY(qobject_cast<JWTToolViewModel*>(model));
        std::unique_ptr<ToolView> view(tool.makeView(model));
        QCOMPARE(view->title(), "JWT");
        QCOMPARE(view->subtitle(), "Decoded on this computer");
    }

    // The view opens on the sample token with no key. Typing the sample's key verifies it, and
    // clearing the key returns to the no-key state.
    void sampleVerifiedWithItsSecret()
    {
        Fixture f;
        // The result side shows the splitter of result panes, not a notice, because the sample
        // decodes.
        QCOMPARE(f.part<QStackedWidget>("resultSide")->currentWidget()->metaObject()->className(), "QSplitter");
        QCOMPARE(badge(f.pane("tokenPane")), std::optional<QString>("DECODED"));
        QCOMPARE(badge(f.pane("signaturePane")), std::optional<QString>("UNCHECKED"));
        QCOMPARE(badge(f.pane("headerPane")), std::optional<QString>("HS256"));
        QCOMPARE(badge(f.payloadPane()), std::optional<QString>("NO EXPIRY"));
        QVERIFY(!f.verdictLabel()->isVisible());
        QVERIFY(f.base64Toggle()->isEnabled());
        QCOMPARE(f.metric("partsMetric")->accessibleName(), "3 parts");
        QCOMPARE(f.metric("signatureSizeMetric")->accessibleName(), "32 B signature");
        QCOMPARE(f.metric("tokenSizeMetric")->accessibleName(), "179 B");
        QCOMPARE(f.metric("keyMetric")->accessibleName(), "No key");
        QCOMPARE(f.tokenEditor()->text(), f.model.token());
        // The header is shown pretty-printed, two-space indented, with alg first.
        QVERIFY(f.part<CodeEditor>("headerEditor")->textView()->text().startsWith("{\n  \"alg\" : \"HS256\""));
        QCOMPARE(viewPart<Metric>(f.payloadPane(), "claimsMetric")->accessibleName(), "4 claims");
        QVERIFY(viewPart<QWidget>(f.payloadPane(), "timeTable")->isVisible());

        // Typing reaches the model at once, which is checked before any settle(), while the
        // verdict needs a result run, hence settle() before the badge is read.
        f.keyEditor()->textView()->insertPlainText(QStringLiteral("marblecat"));
        QCOMPARE(f.model.key(), "marblecat");
        f.settle();
        QCOMPARE(badge(f.pane("signaturePane")), std::optional<QString>("VERIFIED"));
        QVERIFY(f.verdictLabel()->isVisible());
        QCOMPARE(f.verdictLabel()->text(), "The signature matches this key.");
        QCOMPARE(f.verdictLabel()->textFormat(), Qt::PlainText);
        // The byte count is the length of the nine-letter ASCII key typed above.
        QCOMPARE(f.metric("keyMetric")->accessibleName(), "HMAC secret, 9 bytes");
        f.screenshot("jwt-sample-verified");

        // Clicking Clear empties the key; with nothing left to clear, the button is disabled.
        f.button("keyClearButton")->click();
        f.settle();
        QCOMPARE(f.metric("keyMetric")->accessibleName(), "No key");
        QVERIFY(!f.button("keyClearButton")->isEnabled());
    }

    // The verdict is an alert element named by the badge; where a reader listens, each new
    // verdict is shown to it once, so it is read out while the keys stay in the key: the
    // sample's on opening, and a token that is no JWT by its token badge.
    void verdictIsReadOut_data()
    {
        // Each row lists steps and the verdict badge expected after each step, in order.
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("verdicts");
        QTest::newRow("the sample's secret") << QStringList{"key marblecat"} << QStringList{"VERIFIED"};
        QTest::newRow("a wrong secret") << QStringList{"key marble"} << QStringList{"INVALID"};
        QTest::newRow("wrong, then right") << QStringList{"key marble", "key cat"} << QStringList{"INVALID", "VERIFIED"};
        QTest::newRow("not a JWT, then the sample") << QStringList{"token %%%.e30.x", "token sample"}
                                                     << QStringList{"MALFORMED", "UNCHECKED"};
        // Two malformed tokens in a row give the same verdict twice, which must be announced only
        // once.
        QTest::newRow("wrong, not a JWT, not a JWT again")
            << QStringList{"key marble", "token %%%.e30.x", "token ***.e30.y"} << QStringList{"INVALID", "MALFORMED", "MALFORMED"};
    }
    void verdictIsReadOut()
    {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, verdicts);
        // Static because installUpdateHandler takes a plain function pointer, so the lambda cannot
        // capture; it is reset for every data row.
        static QStringList heard;
        heard.clear();
        // Records the name of each badgeView that is shown with the alert role, that is, each
        // announcement a listener would receive.
        QAccessible::installUpdateHandler([](QAccessibleEvent* event) {
            if (event->type() != QAccessible::ObjectShow || !event->object()
                || event->object()->objectName() != QLatin1String("badgeView"))
                return;
            QAccessibleInterface* face = QAccessible::queryAccessibleInterface(event->object());
            if (face && face->role() == QAccessible::AlertMessage)
                heard.append(face->text(QAccessible::Name));
        });
        // Removes the handler however the test ends, including an early return from a failed
        // QCOMPARE, so later slots run without it.
        auto cleanup = qScopeGuard([] { QAccessible::installUpdateHandler(nullptr); });
        // Notices go out only where accessibility is on: the run under a display with the
        // accessibility bus checks them as well.
        const bool announcing = QGuiApplication::platformName() == QLatin1String("xcb")
            && QTest::qWaitFor([] { return QAccessible::isActive(); }, 10000);
        Fixture f;
        const QString sample = f.model.token();
        QWidget* badgeView = viewPart<QWidget>(f.pane("signaturePane"), "badgeView");
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(badgeView);
        // Before any step the signature badge is an alert with no children, and its name is the
        // opening verdict.
        QCOMPARE(face->role(), QAccessible::AlertMessage);
        QCOMPARE(face->text(QAccessible::Name), QStringLiteral("UNCHECKED"));
        QCOMPARE(face->childCount(), 0);
        // Announcements start with the opening UNCHECKED and gain a verdict only when it differs
        // from the last one. For the last row, INVALID, MALFORMED, MALFORMED becomes UNCHECKED,
        // INVALID, MALFORMED.
        QStringList expected{QStringLiteral("UNCHECKED")};
        for (qsizetype i = 0; i < steps.size(); ++i) {
            // A step is "key <text>" or "token <text>". Key text is inserted at the editor's
            // cursor and so adds to earlier text: "marble" then "cat" makes the sample's key,
            // which gives VERIFIED after INVALID. "token sample" restores the opening token.
            const QString value = steps[i].section(u' ', 1);
            if (steps[i].startsWith(u"key"))
                f.keyEditor()->textView()->insertPlainText(value);
            else
                f.model.setToken(value == QLatin1String("sample") ? sample : value);
            f.settle();
            // A malformed token has no signature badge, so the verdict is then read from the token
            // pane.
            const std::optional<QString> shown = badge(f.pane("signaturePane")) ? badge(f.pane("signaturePane"))
                                                                               : badge(f.pane("tokenPane"));
            QCOMPARE(shown, std::optional<QString>(verdicts[i]));
            if (expected.last() != verdicts[i])
                expected.append(verdicts[i]);
        }
        // The heard list is compared only where announcements are live; elsewhere the badges above
        // are still checked.
        if (announcing)
            QCOMPARE(heard, expected);
    }

    void rs256VerifiedWithPEM()
    {
        Fixture f;
        QString rs;
        const QString list = fixture("tokens.json");
        // Pulls the RS256 token out of the JSON fixture by text search: find the entry's name,
        // then the next "token": " after it, skip those 10 characters, and take everything up to
        // the closing quote.
        const qsizetype at = list.indexOf("\"RS256 rsa2048\"");
        const qsizetype start = list.indexOf("\"token\": \"", at) + 10;
        rs = list.mid(start, list.indexOf(u'"', start) - start);
        f.model.setToken(rs);
        f.settle();
        // For this token the Base64 toggle is disabled, unlike for the HS256 sample and the HS512
        // token below.
        QVERIFY(!f.base64Toggle()->isEnabled());
        QCOMPARE(f.tokenEditor()->text(), rs);
        // A PEM RSA public key verifies it, and the key metric reports the key's kind and size.
        f.model.setKey(fixture("rsa2048.pub.pem"));
        f.settle();
        QCOMPARE(badge(f.pane("signaturePane")), std::optional<QString>("VERIFIED"));
        QCOMPARE(f.metric("keyMetric")->accessibleName(), "RSA public key, 2048 bits");
        f.screenshot("jwt-rs256-pem-verified");
        // An EC key is the wrong kind for RS256, so the verdict is BAD KEY rather than INVALID,
        // with the reason in the verdict label.
        f.model.setKey(fixture("ec256.pub.pem"));
        f.settle();
        QCOMPARE(badge(f.pane("signaturePane")), std::optional<QString>("BAD KEY"));
        QCOMPARE(f.verdictLabel()->text(), "Not an RSA public key, which RS256 needs.");
    }

    void expiredToken()
    {
        Fixture f;
        // Expired in November 2023, before any run of this test.
        f.model.setToken(token(R"({"alg":"HS512","typ":"JWT"})", R"({"sub":"x","exp":1700000000,"iat":"soon"})"));
        f.settle();
        // An HS512 token keeps the Base64 toggle enabled.
        QVERIFY(f.base64Toggle()->isEnabled());
        QCOMPARE(badge(f.payloadPane()), std::optional<QString>("EXPIRED"));
        QWidget* table = viewPart<QWidget>(f.payloadPane(), "timeTable");
        QStringList texts;
        // Every time-table label must be plain text, so values taken from the token are never read
        // as markup.
        for (QLabel* label : table->findChildren<QLabel*>()) {
            QCOMPARE(label->textFormat(), Qt::PlainText);
            texts << label->text();
        }
        QVERIFY(texts.contains("Expires"));
        QVERIFY(texts.contains("Issued"));
        // The string "soon" for iat gets this note instead of a date.
        QVERIFY(texts.contains("Not a number of seconds"));
        f.screenshot("jwt-expired");
    }

    // The date is the user's wall time at that moment, daylight saving included; the tooltip
    // keeps the moment in UTC. Local times in the morning read the same on 12- and 24-hour clocks.
    void timeClaimsInTheUserZone_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<qint64>("exp");
        QTest::addColumn<QString>("wallTime");
        QTest::addColumn<QString>("toolTip");
        // Each row picks an exp that reads a morning wall time in the given zone, while the
        // tooltip keeps UTC. The two New York rows show the same local time an hour apart in UTC:
        // 14:52:47 in standard time, 13:52:47 with daylight saving.
        QTest::newRow("New York, standard time") << QByteArray("America/New_York") << qint64(1768488767)
                                                 << "9:52:47" << "exp: 2026-01-15T14:52:47Z";
        QTest::newRow("New York, daylight saving") << QByteArray("America/New_York") << qint64(1784123567)
                                                   << "9:52:47" << "exp: 2026-07-15T13:52:47Z";
        // Kolkata is five and a half hours ahead, so 04:22:47 UTC reads 9:52:47 there.
        QTest::newRow("Kolkata, half-hour offset") << QByteArray("Asia/Kolkata") << qint64(1784089367)
                                                   << "9:52:47" << "exp: 2026-07-15T04:22:47Z";
        // 20:22:47 UTC plus 5:30 crosses midnight and reads 1:52:47 on the following day.
        QTest::newRow("Kolkata, next day there") << QByteArray("Asia/Kolkata") << qint64(1784060567)
                                                 << "1:52:47" << "exp: 2026-07-14T20:22:47Z";
        QTest::newRow("UTC") << QByteArray("UTC") << qint64(1784109167) << "9:52:47"
                             << "exp: 2026-07-15T09:52:47Z";
    }
    void timeClaimsInTheUserZone()
    {
        QFETCH(QByteArray, zone);
        QFETCH(qint64, exp);
        QFETCH(QString, wallTime);
        QFETCH(QString, toolTip);
        // Saves TZ together with whether it was set at all, so the guard can restore the exact
        // state, unsetting it if it was absent.
        const QByteArray savedZone = qgetenv("TZ");
        const bool hadZone = qEnvironmentVariableIsSet("TZ");
        const auto restore = qScopeGuard([&] {
            if (hadZone)
                qputenv("TZ", savedZone);
            else
                qunsetenv("TZ");
            // tzset() makes the C library reread TZ after each change; without it the zone in
            // effect would not follow the variable.
            tzset();
        });
        qputenv("TZ", zone);
        tzset();
        Fixture f;
        // A token whose payload holds only exp, with the row's value.
        f.model.setToken(token(R"({"alg":"HS256"})", "{\"exp\":" + QByteArray::number(exp) + "}"));
        f.settle();
        QLabel* date = nullptr;
        // Finds the date label by its tooltip prefix; if several match, the last one wins.
        for (QLabel* label : viewPart<QWidget>(f.payloadPane(), "timeTable")->findChildren<QLabel*>())
            if (label->toolTip().startsWith(u"exp: "))
                date = label;
        QVERIFY(date);
        QCOMPARE(date->toolTip(), toolTip);
        // contains rather than equality, since the label holds more than the time; on failure the
        // message shows the label's text.
        QVERIFY2(date->text().contains(wallTime), qPrintable(date->text()));
    }

    // A claim's phrase at every unit's edge, from its value in seconds as a JSON number: the same
    // as every other tool's (the Timestamp tool runs the same table).
    void relativeTimeEdges_data() { addRelativeTimeEdges(); }
    void relativeTimeEdges()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QString, now);
        QFETCH(QString, moment);
        QFETCH(QString, expected);
        // A fixed US English locale keeps number formatting in the expected phrases stable.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        const SystemZone system(zone);
        // The moment in milliseconds becomes seconds printed with three decimals and parsed back,
        // the way a JSON number claim would arrive: 1500 ms gives "1.500", which parses to 1.5.
        const double claim = QByteArray::number(double(isoMilliseconds(moment)) / 1000.0, 'f', 3).toDouble();
        QCOMPARE(JWTTimeText::relative(claim, isoMilliseconds(now)), expected);
    }

    void notAJWTAndEmpty()
    {
        Fixture f;
        // "a.b" has two dot-separated parts, so the result side shows the Not a JWT notice and its
        // description counts the parts.
        f.model.setToken(QStringLiteral("a.b"));
        f.settle();
        QCOMPARE(viewPart<QLabel>(f.part<QStackedWidget>("resultSide")->currentWidget()->findChild<ContentUnavailableView*>(), "title")->text(),
                 "Not a JWT");
        QCOMPARE(viewPart<QLabel>(f.notice(), "description")->text(),
                 "A JWT has three parts separated by dots, or five when it is encrypted. This has 2 parts.");
        QCOMPARE(badge(f.pane("tokenPane")), std::optional<QString>("MALFORMED"));
        // A malformed token gets no signature badge at all, and the parts metric is hidden.
        QCOMPARE(badge(f.pane("signaturePane")), std::nullopt);
        QVERIFY(!f.metric("partsMetric")->isVisibleTo(&f.view));
        f.screenshot("jwt-not-a-jwt");

        // Clearing brings back the empty state: the paste prompt, no token badge, 0 B, a hidden
        // signature size and a disabled Clear.
        f.button("tokenClearButton")->click();
        f.settle();
        QCOMPARE(viewPart<QLabel>(f.notice(), "title")->text(), "Paste a JWT");
        QCOMPARE(badge(f.pane("tokenPane")), std::nullopt);
        QVERIFY(!f.button("tokenClearButton")->isEnabled());
        QCOMPARE(f.metric("tokenSizeMetric")->accessibleName(), "0 B");
        QVERIFY(!f.metric("signatureSizeMetric")->isVisibleTo(&f.view));
    }

    // Clear asked while a large paste into a field is still on its way comes after the paste:
    // the field ends empty, and so does what the tool checks.
    void clearAfterALargePasteEmptiesTheField_data()
    {
        QTest::addColumn<QString>("field");
        QTest::newRow("token") << QStringLiteral("token");
        QTest::newRow("key") << QStringLiteral("key");
    }
    void clearAfterALargePasteEmptiesTheField()
    {
        QFETCH(QString, field);
        Fixture f;
        const bool token = field == u"token";
        // Something to clear: the button is off on an empty field.
        if (!token) {
            f.model.setKey(QStringLiteral("a secret"));
            f.settle();
        }
        CodeTextView* editor = token ? f.tokenEditor() : f.keyEditor()->textView();
        editor->selectAll();
        // Replaces the field's text with 524,288 (1 << 19) characters, so the change is still
        // pending when Clear is clicked right after it.
        editor->insertPlainText(QString(1 << 19, QLatin1Char('a')));
        f.button(token ? "tokenClearButton" : "keyClearButton")->click();
        // First the editor's pending changes must drain, then the model must become empty; the
        // editor's length is checked last, so a paste landing after the clear would fail here.
        QTRY_VERIFY_WITH_TIMEOUT(!editor->changesWaiting(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(token ? f.model.isTokenEmpty() : f.model.isKeyEmpty(), 10000);
        QCOMPARE(editor->length(), 0);
    }

    void payloadKinds()
    {
        Fixture f;
        JWTPayloadPane* pane = f.payloadPane();
        auto* stack = viewPart<QStackedWidget>(pane, "stack");
        // The notice shown for a payload that has no text.
        const auto notice = [stack] { return qobject_cast<ContentUnavailableView*>(stack->currentWidget()); };
        auto* copy = viewPart<PaneButton>(pane, "copyButton");
        auto* size = viewPart<Metric>(pane, "sizeMetric");
        auto* claims = viewPart<Metric>(pane, "claimsMetric");
        auto* textEditor = viewPart<CodeEditor>(pane, "textEditor");
        auto* timeTable = viewPart<QWidget>(pane, "timeTable");
        // The payload is two bytes that are not valid UTF-8, so the pane shows a notice with the
        // byte count and hides Copy.
        f.model.setToken(token(R"({"alg":"HS256"})", "\xff\xfe"));
        f.settle();
        QCOMPARE(viewPart<QLabel>(notice(), "description")->text(), "2 bytes that are neither JSON nor UTF-8 text.");
        QVERIFY(!copy->isVisibleTo(pane));
        QCOMPARE(size->accessibleName(), "2 B");
        // An empty payload segment reads as a detached payload.
        f.model.setToken(token(R"({"alg":"HS256"})", ""));
        f.settle();
        QCOMPARE(viewPart<QLabel>(notice(), "title")->text(), "Detached payload");
        // Five segments with an empty second one make an encrypted token. The payload size is the
        // fourth segment's 10 bytes ("ciphertext"), and no signature size is shown.
        f.model.setToken(b64u(R"({"alg":"dir","enc":"A128GCM"})") + "..aXY." + b64u("ciphertext") + ".dGFn");
        f.settle();
        QCOMPARE(viewPart<QLabel>(notice(), "title")->text(), "Encrypted payload");
        QCOMPARE(size->accessibleName(), "10 B");
        QCOMPARE(f.metric("partsMetric")->accessibleName(), "5 parts");
        QVERIFY(!f.metric("signatureSizeMetric")->isVisibleTo(&f.view));
        // Plain text goes to the text editor, with Copy shown but no claim count.
        f.model.setToken(token(R"({"alg":"HS256"})", "plain words"));
        f.settle();
        QCOMPARE(stack->currentWidget(), textEditor);
        QCOMPARE(textEditor->textView()->text(), "plain words");
        QVERIFY(copy->isVisibleTo(pane));
        QVERIFY(!claims->isVisibleTo(pane));
        copy->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), "plain words");
        // Copy confirms with "Copied" and turns back to "Copy" on its own within 5 s.
        QCOMPARE(copy->text(), "Copied");
        QTRY_COMPARE_WITH_TIMEOUT(copy->text(), QStringLiteral("Copy"), 5000);
        // A JSON array has no claims, so there is neither an expiry badge nor a time table.
        f.model.setToken(token(R"({"alg":"HS256"})", "[1]"));
        f.settle();
        QCOMPARE(badge(pane), std::nullopt);
        QVERIFY(!timeTable->isVisibleTo(pane));
        // An exp of 1700000000000 is in milliseconds: it counts as one claim, and a tooltip in the
        // time table warns about the unit.
        f.model.setToken(token(R"({"alg":"HS256"})", "{\"exp\":1700000000000}"));
        f.settle();
        QCOMPARE(claims->accessibleName(), "1 claim");
        bool warned = false;
        for (QLabel* label : timeTable->findChildren<QLabel*>())
            warned |= label->toolTip() == "This looks like milliseconds. RFC 7519 wants seconds since 1970.";
        QVERIFY(warned);
        // Its date, tens of thousands of years ahead, still says how far it is.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        // QTRY is used since the phrase is read from labels that may fill in after the result; the
        // pattern allows the grouping commas of the English locale.
        const auto saysYears = [timeTable] {
            const QRegularExpression years(QStringLiteral("^in [0-9,]+ years$"));
            for (const QLabel* label : timeTable->findChildren<QLabel*>())
                if (years.match(label->text()).hasMatch())
                    return true;
            return false;
        };
        QTRY_VERIFY(saysYears());
    }

    void tokenSegmentsColoured()
    {
        JWTTokenHighlighter highlighter;
        // Positions: a0 .1 b2 .3 .4 c5 .6 d7 .8 e9 .10 f11. The empty segment between the dots at
        // 3 and 4 still counts, so c is segment 3.
        const CodeTextBuffer buffer(u"a.b..c.d.e.f");
        QList<CodeTextRun> runs;
        highlighter.runs(buffer, 0, buffer.length(), runs);
        // Gives the foreground of the last run that covers the position, or an invalid QColor if
        // none does.
        auto colourAt = [&](qsizetype position) {
            QColor colour;
            for (const CodeTextRun& run : runs)
                if (run.from <= position && position < run.to)
                    colour = run.foreground;
            return colour;
        };
        QCOMPARE(colourAt(0), JWTTokenHighlighter::segmentColour(0, false));
        QCOMPARE(colourAt(1), JWTTokenHighlighter::dotColour(false));
        QCOMPARE(colourAt(2), JWTTokenHighlighter::segmentColour(1, false));
        QCOMPARE(colourAt(4), JWTTokenHighlighter::dotColour(false));
        QCOMPARE(colourAt(5), JWTTokenHighlighter::segmentColour(3, false));
        // f, the seventh segment, is expected in segmentColour(4), the colour d gets.
        QCOMPARE(colourAt(11), JWTTokenHighlighter::segmentColour(4, false));
        QCOMPARE(JWTTokenHighlighter::segmentColour(0, false), QColor(0xD0, 0x2B, 0x30));
        QCOMPARE(JWTTokenHighlighter::dotColour(true), QColor(0x8A, 0x8A, 0x8A));
        // A slice after the fifth segment starts in the fifth colour.
        runs.clear();
        highlighter.runs(buffer, 10, buffer.length(), runs);
        QCOMPARE(colourAt(11), JWTTokenHighlighter::segmentColour(4, false));
        // Starting with a dot: the text after it takes the second colour.
        JWTTokenHighlighter other;
        runs.clear();
        other.runs(CodeTextBuffer(u".x"), 0, 2, runs);
        QCOMPARE(colourAt(0), JWTTokenHighlighter::dotColour(false));
        QCOMPARE(colourAt(1), JWTTokenHighlighter::segmentColour(1, false));
    }

    void hugeQuotedTextIsShortened()
    {
        Fixture f;
        // The header badge shows the million-character alg cut to 2001 characters.
        const QByteArray kid(3'000'000, 'k');
        f.model.setToken(token("{\"alg\":\"" + QByteArray(1'000'000, 'A') + "\"}"));
        f.settle();
        QCOMPARE(badgeText(f.pane("headerPane")).size(), 2001);
        f.model.setToken(token("{\"alg\":\"HS256\",\"kid\":\"" + kid + "\"}"));
        // An empty key set gives a verdict longer than the 3,000,000-character kid. The model
        // keeps it whole while the label shows 2001 characters ending in an ellipsis.
        f.model.setKey(QStringLiteral("{\"keys\":[]}"));
        f.settle();
        QVERIFY(f.model.verdict().size() > kid.size());
        QCOMPARE(f.verdictLabel()->text().size(), 2001);
        QVERIFY(f.verdictLabel()->text().endsWith(QChar(0x2026)));
    }

    void typedTokenReachesTheModelRepaired()
    {
        Fixture f;
        f.tokenEditor()->selectAll();
        // A lone high surrogate is not valid UTF-16; the model receives it as U+FFFD at once,
        // before any result.
        f.tokenEditor()->insertPlainText(QString(QChar(0xD800)) + QStringLiteral("x"));
        QCOMPARE(f.model.token(), QString(QChar(0xFFFD)) + QStringLiteral("x"));
        f.settle();
    }
    void modelFollowsTheEditors_data()
    {
        QTest::addColumn<bool>("key");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("set");
        QTest::newRow("token, another text") << false << QStringLiteral("a.b.c") << QStringLiteral("x.y.z");
        QTest::newRow("token, the typed text again") << false << QStringLiteral("a.b") << QStringLiteral("a.b");
        // Each row pairs a typed text with one the program sets: a different text, the same text,
        // or an empty one.
        QTest::newRow("token, an empty text") << false << QStringLiteral("a") << QString();
        QTest::newRow("key, another text") << true << QStringLiteral("secret") << QStringLiteral("other");
        QTest::newRow("key, the typed text again") << true << QStringLiteral("k\ney") << QStringLiteral("k\ney");
        QTest::newRow("key, an empty text") << true << QStringLiteral("k") << QString();
    }

    void modelFollowsTheEditors()
    {
        QFETCH(bool, key);
        QFETCH(QString, typed);
        QFETCH(QString, set);
        Fixture f;
        CodeTextView* editor = key ? f.keyEditor()->textView() : f.tokenEditor();
        const auto modelText = [&] { return key ? f.model.key() : f.model.token(); };
        editor->setFocus();
        editor->selectAll();
        editor->insertPlainText(typed);
        QCOMPARE(editor->text(), typed);
        QCOMPARE(modelText(), editor->text());

        // Everything typed is taken away again: the model holds the empty text too.
        editor->selectAll();
        // Delete on a full selection must empty the model as well, not only the editor.
        QTest::keyClick(editor, Qt::Key_Delete);
        QCOMPARE(editor->text(), QString());
        QCOMPARE(modelText(), QString());
        f.settle();

        editor->insertPlainText(typed);
        QCOMPARE(modelText(), typed);
        // The user's edit stays undoable; a changed text from the program is set anew (the model
        // reports no change for an equal one).
        QVERIFY(editor->canUndo());
        if (key)
            f.model.setKey(set);
        else
            f.model.setToken(set);
        // Setting "a.b" over typed "a.b" leaves undo available, while "x.y.z" over "a.b.c", or an
        // empty text over "a", replaces the text and drops undo.
        QCOMPARE(editor->canUndo(), set == typed);
        QCOMPARE(editor->text(), set);
        QCOMPARE(modelText(), set);
        f.settle();
    }

    void repairedTokenIsShown()
    {
        Fixture f;
        CodeTextView* editor = f.tokenEditor();
        editor->selectAll();
        // Besides the model, the editor itself shows the repaired text.
        editor->insertPlainText(QStringLiteral("a.") + QChar(0xD800));
        const QString repaired = QStringLiteral("a.") + QChar(0xFFFD);
        QCOMPARE(f.model.token(), repaired);
        QCOMPARE(editor->text(), repaired);
        f.settle();
    }
};

QUORRIX_TEST_MAIN(JWTToolViewTest)
#include "JWTToolViewTest.moc"
