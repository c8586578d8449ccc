/*
 * Tests TextFileLoader reading files as text and as raw bytes. Each load row writes its bytes to a
 * file in a temporary folder and reads it three ways: by path, by file URL, and through the UTF-8
 * reader. Each result is compared with the expected text, in which malformed input shows up as
 * U+FFFD. readBytes must return exactly what was written at sizes chosen around multiples of 2
 * MiB. Missing files, folders, non-file URLs, empty paths, a writerless pipe and endless devices
 * must give no value. Files under /proc that report size zero are read whole when short and
 * refused when they keep producing data.
 */
#include "kit/TextFileLoader.h"
#include "support/WrittenFile.h"

#include <QTemporaryDir>

#include <sys/stat.h>
#include <QtTest/QTest>

class TextFileLoaderTest : public QObject {
    Q_OBJECT
private slots:
    void load_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("expected");
        // An empty file still loads, as a value holding empty text; it is the one row where the
        // later non-null check lets a null string through.
        QTest::newRow("empty file gives empty text") << QByteArray() << QString("");
        QTest::newRow("UTF-8 exact") << QByteArray("{\"caf\xC3\xA9\": \"\xF0\x9F\x98\x80\"}\r\n")
                                     << QString::fromUtf8("{\"caf\xC3\xA9\": \"\xF0\x9F\x98\x80\"}\r\n");
        // A single undecodable byte becomes exactly one U+FFFD, and the ASCII before it is kept
        // unchanged.
        QTest::newRow("invalid byte replaced") << QByteArray("abc\xFF") << QString("abc") + QChar(0xFFFD);
        QTest::newRow("Latin-1 letters each replaced")
            << QByteArray("a\xE9" "b\xFC" "c") << QString("a") + QChar(0xFFFD) + "b" + QChar(0xFFFD) + "c";
        // The explicit length 7 keeps the literal from ending at its embedded NUL; the NUL must
        // survive as a character.
        QTest::newRow("NUL bytes kept") << QByteArray("[1,\0 2]", 7) << QString("[1,") + QChar(0) + " 2]";
        // An incomplete multi-byte sequence at the end of the file collapses into a single U+FFFD,
        // not one per byte.
        QTest::newRow("truncated sequence at the end") << QByteArray("x\xE2\x82") << QString("x") + QChar(0xFFFD);
        // The byte-order mark is removed rather than decoded, so the text starts directly with the
        // bracket.
        QTest::newRow("byte-order mark dropped") << QByteArray("\xEF\xBB\xBF[1]") << QString("[1]");
        // The broken sequence's first byte alone becomes U+FFFD, the ASCII byte after it is kept,
        // and the stray byte after that gets its own U+FFFD.
        QTest::newRow("bad continuation, then ASCII") << QByteArray("\xE2\x28\xA1z")
                                                      << QString(QChar(0xFFFD)) + "(" + QChar(0xFFFD) + "z";
        QTest::newRow("four-byte character") << QByteArray("\xF0\x9F\x98\x80\xF5") << QString::fromUtf8("\xF0\x9F\x98\x80") + QChar(0xFFFD);
        // Unlike the truncated case, each of the three bytes of a refused sequence is replaced
        // separately, giving three U+FFFD.
        QTest::newRow("encoded surrogate is refused") << QByteArray("\xED\xA0\x80") << QString(3, QChar(0xFFFD));

        // Large files are decoded in parts; characters of every length fall across the cuts.
        QByteArray large, faulty;
        QString largeText, faultyText;
        const char* pieces[] = {"plain words, ", "caf\xC3\xA9 ", "\xE6\x9D\xB1\xE4\xBA\xAC ", "\xF0\x9F\x98\x80", "\n"};
        // The loop stops once the bytes reach 3 MiB (3 << 20), so the decoder has to split the
        // file into several parts.
        for (int i = 0; large.size() < (3 << 20); ++i) {
            // The index (i * 7 + i / 3) % 5 gives an irregular order: i = 0..4 pick pieces 0, 2,
            // 4, 2, 4. Multi-byte pieces therefore land at shifting offsets relative to any fixed
            // part size.
            const char* piece = pieces[(i * 7 + i / 3) % 5];
            // Pieces average a few bytes, so i passes 100000 long before 3 MiB. Only faulty gets
            // the truncated sequence, and only faultyText gets its one U+FFFD; large and largeText
            // stay well-formed.
            if (i == 100000) {
                faulty += "\xE2\x82";
                faultyText += QChar(0xFFFD);
            }
            large += piece;
            faulty += piece;
            largeText += QString::fromUtf8(piece);
            faultyText += QString::fromUtf8(piece);
        }
        QTest::newRow("large text of many scripts") << large << largeText;
        QTest::newRow("large text with a truncated character in the middle") << faulty << faultyText;
        // A stray continuation byte after the clean large text must add exactly one U+FFFD at the
        // very end.
        QByteArray stray = large;
        stray.append("\x80");
        QTest::newRow("large text with a stray continuation byte at the end") << stray << largeText + QChar(0xFFFD);
    }
    void load()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        // writeFile returns a URL; its local path is what the path overload is given.
        const QString path = writeFile(dir, QStringLiteral("doc.json"), bytes).toLocalFile();
        const auto now = TextFileLoader::loadTextFileNow(path);
        QVERIFY(now.has_value());
        QCOMPARE(*now, expected);
        // Only an empty expected text may come back as a null QString.
        QVERIFY(!now->isNull() || expected.isEmpty());
        // value_or supplies a marker string, so a URL overload that returns nothing fails the
        // comparison visibly instead of aborting.
        QCOMPARE(TextFileLoader::loadTextFileNow(QUrl::fromLocalFile(path)).value_or(QStringLiteral("<nothing>")),
                 expected);
        // Read as UTF-8, the same text; well-formed bytes are kept as they are.
        const std::optional<QByteArray> utf8 = TextFileLoader::loadUTF8FileNow(QUrl::fromLocalFile(path));
        QVERIFY(utf8);
        QCOMPARE(QString::fromUtf8(*utf8), expected);
        // The UTF-8 reader returns the expected text re-encoded. So replacements come back as
        // U+FFFD's bytes, and for the byte-order-mark row the mark is absent from the bytes.
        QCOMPARE(*utf8, expected.toUtf8());
    }

    void readBytes_data()
    {
        QTest::addColumn<qsizetype>("size");
        QTest::newRow("empty") << qsizetype(0);
        QTest::newRow("one byte") << qsizetype(1);
        QTest::newRow("a hundred thousand bytes") << qsizetype(100000);
        QTest::newRow("under one read step") << qsizetype(300001);
        // 2 << 20 is 2097152 bytes; the neighbouring rows sit just under, at, and just past
        // multiples of it.
        QTest::newRow("one step exactly") << qsizetype(2 << 20);
        QTest::newRow("two steps and a few bytes") << qsizetype((4 << 20) + 7);
        // Read in parts side by side where there are cores for them.
        QTest::newRow("two parts and a few bytes") << qsizetype((9 << 20) + 3);
        QTest::newRow("many parts, each not a whole number of steps") << qsizetype((45 << 20) + 4097);
    }
    void readBytes()
    {
        QFETCH(qsizetype, size);
        QByteArray bytes(size, Qt::Uninitialized);
        // 131 is odd, so neighbouring bytes differ. The i / 4099 term breaks the 256-byte period
        // of i * 131, so data copied to a wrong offset that is a multiple of 256 still does not
        // match.
        for (qsizetype i = 0; i < size; ++i)
            bytes[i] = char((i * 131 + i / 4099) & 0xFF);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("t.csv"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The write must report every byte, or the file would be shorter than the size read back.
        QCOMPARE(f.write(bytes), size);
        f.close();
        const std::optional<QByteArray> read = TextFileLoader::readBytes(path);
        QVERIFY(read.has_value());
        QCOMPARE(read->size(), size);
        QVERIFY(*read == bytes);
    }

    void unreadable()
    {
        QTemporaryDir dir;
        QVERIFY(!TextFileLoader::loadTextFileNow(dir.filePath(QStringLiteral("missing.json"))));
        // A folder path is not a file to load and must give no value.
        QVERIFY(!TextFileLoader::loadTextFileNow(dir.path())); // a folder
        // A URL that is not a local file gives no value.
        QVERIFY(!TextFileLoader::loadTextFileNow(QUrl(QStringLiteral("https://example.com/a.json"))));
        QVERIFY(!TextFileLoader::loadTextFileNow(QString()));
        // A named pipe with no writer would block a plain read forever.
        const QByteArray fifo = QFile::encodeName(dir.filePath(QStringLiteral("pipe.md")));
        // mkfifo returns 0 on success; mode 0600 gives only the owner access, and nothing ever
        // opens the pipe for writing.
        QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
        QVERIFY(!TextFileLoader::loadTextFileNow(QString::fromLocal8Bit(fifo)));
        // /dev/zero never reaches an end, so the loader must give up and return nothing instead of
        // reading on.
        QVERIFY(!TextFileLoader::loadTextFileNow(QStringLiteral("/dev/zero")));
        QVERIFY(!TextFileLoader::readBytes(QString::fromLocal8Bit(fifo)));
        QVERIFY(!TextFileLoader::readBytes(QStringLiteral("/dev/zero")));
        QVERIFY(!TextFileLoader::readBytes(dir.path()));
    }

    // System files that say they are empty: a short one is read whole, one that reads on (a
    // process's page map holds gigabytes) is given up on instead of filling memory.
    void filesThatSayTheyAreEmpty_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("readable");
        QTest::newRow("a short status text") << QStringLiteral("/proc/self/status") << true;
        QTest::newRow("a page map that reads on") << QStringLiteral("/proc/self/pagemap") << false;
    }
    void filesThatSayTheyAreEmpty()
    {
        QFETCH(QString, path);
        QFETCH(bool, readable);
        QFile file(path);
        // Without a file that opens and reports size zero, the case under test cannot arise on
        // this system.
        if (!file.open(QIODevice::ReadOnly) || file.size() != 0)
            QSKIP("this system has no such file, or it tells its size");
        const std::optional<QByteArray> read = TextFileLoader::readBytes(path);
        QCOMPARE(read.has_value(), readable);
        if (readable)
            QVERIFY(!read->isEmpty());
    }
};

QTEST_GUILESS_MAIN(TextFileLoaderTest)
#include "TextFileLoaderTest.moc"
