/*
 * Exercises ClipboardWriter on the application clipboard. Each row first fills the clipboard with
 * text and a PNG format, then calls the writer chosen by the row's kind, then reads the clipboard
 * back. An empty input must answer false and leave the earlier text in place. A non-empty input
 * must answer true, round-trip its content, and leave no PNG format behind.
 */
#include "kit/ClipboardWriter.h"
#include "support/QuorrixTestMain.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

// Every copy of the program goes through one writer: it answers whether something was put on
// the clipboard, puts nothing for nothing, and leaves none of what was there before beside it.
class ClipboardWriterTest : public QObject {
    Q_OBJECT
private:
    static void offerSomethingElse()
    {
        // QClipboard::setMimeData takes ownership of the object, so it is not deleted here.
        auto* other = new QMimeData;
        other->setText(QStringLiteral("before"));
        // A second format lets the test see that a write removes every earlier format, not only
        // the text.
        other->setData(QStringLiteral("image/png"), QByteArray("\x89PNG", 4));
        QGuiApplication::clipboard()->setMimeData(other);
    }

private slots:
    void writesWhatItIsGiven_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("written");
        QTest::newRow("text") << "text" << QByteArray("plain words") << true;
        QTest::newRow("text beyond Latin-1") << "text" << QByteArray("na\xc3\xafve \xf0\x9f\x98\x80") << true;
        QTest::newRow("no text") << "text" << QByteArray() << false;
        QTest::newRow("UTF-8") << "utf8" << QByteArray("a\tb\n\xc3\xa9\n") << true;
        QTest::newRow("no UTF-8") << "utf8" << QByteArray() << false;
        QTest::newRow("a picture") << "image/svg+xml" << QByteArray("<svg/>") << true;
        QTest::newRow("no picture") << "image/svg+xml" << QByteArray() << false;
    }
    void writesWhatItIsGiven()
    {
        QFETCH(QString, kind);
        QFETCH(QByteArray, content);
        QFETCH(bool, written);
        offerSomethingElse();
        bool answer = false;
        // For any kind other than "text" or "utf8", the kind is the MIME type handed to writeData.
        if (kind == QLatin1String("text"))
            answer = ClipboardWriter::writeText(QString::fromUtf8(content));
        else if (kind == QLatin1String("utf8"))
            answer = ClipboardWriter::writeUtf8Text(content);
        else
            answer = ClipboardWriter::writeData(kind, content);
        // The answer must say whether anything was written: false for every empty input.
        QCOMPARE(answer, written);
        const QMimeData* now = QGuiApplication::clipboard()->mimeData();
        QVERIFY(now);
        if (!written) {
            // A refused write leaves the earlier data in place, so its text is still there.
            QCOMPARE(now->text(), QStringLiteral("before"));
            return;
        }
        // After a write, the PNG offered before must be gone along with the old text.
        QVERIFY(!now->hasFormat(QStringLiteral("image/png")));
        if (kind == QLatin1String("text") || kind == QLatin1String("utf8"))
            QCOMPARE(now->text(), QString::fromUtf8(content));
        else
            QCOMPARE(now->data(kind), content);
    }
};

QUORRIX_TEST_MAIN(ClipboardWriterTest)
#include "ClipboardWriterTest.moc"
