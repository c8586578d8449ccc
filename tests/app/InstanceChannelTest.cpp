/*
 * Tests InstanceChannel, the local socket through which a later launch hands its file paths to the
 * program already running. Each test listens on a channel under a name unique to this process. It
 * then reaches that channel either through sendToRunning on a worker thread or by writing raw
 * framed bytes through a QLocalSocket, and counts pathsReceived signals with a QSignalSpy. The
 * cases cover nobody listening, a normal handover, where the default socket is placed, peers of
 * another user id, a socket file left behind, and malformed messages.
 */
#include "app/InstanceChannel.h"
#include "support/QuorrixTestMain.h"

#include <QDataStream>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtConcurrent/QtConcurrentRun>

#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

class InstanceChannelTest : public QObject {
    Q_OBJECT
    static QString uniqueName(const char* what)
    {
        // The process id keeps concurrent test runs apart, and `what` keeps each test's channel
        // apart from the others in the same run.
        return QStringLiteral("quorrix-test-%1-%2").arg(QCoreApplication::applicationPid()).arg(QLatin1String(what));
    }

    // A second launch runs in its own process; here on a worker, so this loop can answer it.
    static QFuture<bool> launch(const QString& name, const QStringList& paths)
    {
        // The lambda captures name and path list by value because the worker runs after this call
        // returns; the future yields whatever sendToRunning returned.
        return QtConcurrent::run([name, paths] { return InstanceChannel(name).sendToRunning(paths, 3000); });
    }

    // Connects to `name` and writes `message` framed as a launch frames its own.
    static bool sendFramed(QLocalSocket& socket, const QString& name, const QByteArray& message, int connectTimeout)
    {
        socket.connectToServer(name);
        if (!socket.waitForConnected(connectTimeout))
            return false;
        // QDataStream writes a QByteArray as a 32-bit length followed by its bytes, so the server
        // reads a length-prefixed frame whose content is `message`.
        QByteArray framed;
        QDataStream frame(&framed, QIODevice::WriteOnly);
        frame << message;
        socket.write(framed);
        // Flush pushes the bytes out without waiting for a reply; callers then watch the socket
        // state to see the server drop them.
        socket.flush();
        return true;
    }

private slots:
    void nothingRunningMeansThisLaunchRuns()
    {
        InstanceChannel channel(uniqueName("alone"));
        // With no listener under this name, sendToRunning fails within 200 ms, so the caller would
        // go on to run itself.
        QVERIFY(!channel.sendToRunning({QStringLiteral("/tmp/a.md")}, 200));
    }

    void aSecondLaunchHandsItsFilesOver_data()
    {
        QTest::addColumn<QStringList>("paths");
        QTest::newRow("one file") << QStringList{"/home/u/notes.md"};
        QTest::newRow("several, with spaces and non-ASCII") << QStringList{"/tmp/a b.json", "/tmp/caf\u00e9.csv"};
        // An empty list must still produce one signal carrying an empty list, as checked below.
        QTest::newRow("no file: just the window") << QStringList{};
    }
    void aSecondLaunchHandsItsFilesOver()
    {
        QFETCH(QStringList, paths);
        InstanceChannel running(uniqueName("handover"));
        QVERIFY(running.listen());
        QSignalSpy received(&running, &InstanceChannel::pathsReceived);
        QFuture<bool> second = launch(uniqueName("handover"), paths);
        QTRY_COMPARE(received.size(), 1);
        // The spy's first emission, and within it the signal's only argument.
        QCOMPARE(received.first().first().toStringList(), paths);
        // The signal can fire while the worker is still waiting for its reply, so the result is
        // only read once the future has finished.
        QTRY_VERIFY(second.isFinished());
        QVERIFY(second.result());
    }

    // The socket lies where no other user can take its name first: a folder of this user's that
    // only this user may enter.
    void theSocketLiesInAPrivateFolder_data()
    {
        QTest::addColumn<QString>("runtimeMode");  // of $XDG_RUNTIME_DIR: "private", "open" or "unset"
        QTest::addColumn<bool>("underRuntime");
        QTest::newRow("the runtime folder") << "private" << true;
        QTest::newRow("a runtime folder others may enter is not used") << "open" << false;
        QTest::newRow("no runtime folder") << "unset" << false;
    }
    void theSocketLiesInAPrivateFolder()
    {
        QFETCH(QString, runtimeMode);
        QFETCH(bool, underRuntime);
        QTemporaryDir runtime;
        QVERIFY(runtime.isValid());
        // In "open" mode the temporary folder gets permissions that let other users enter it,
        // which defaultName must refuse.
        if (runtimeMode == u"open")
            QVERIFY(QFile::setPermissions(runtime.path(), QFileDevice::Permissions(0x7777)));
        // The variable is restored right after defaultName so later tests see the original
        // environment; a null QByteArray means it was unset, as distinct from set but empty.
        const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
        if (runtimeMode == u"unset")
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        const QString name = InstanceChannel::defaultName();
        if (saved.isNull())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", saved);
        // Whichever folder is chosen, the name must be a full path.
        QVERIFY2(name.startsWith(u'/'), qPrintable(name));
        QCOMPARE(name.startsWith(runtime.path() + u'/'), underRuntime);
        const QFileInfo folder(QFileInfo(name).path());
        // The folder must be a real directory rather than a symlink, owned by this user id, and
        // with no permission bits left once the owner's and user's bits are masked off.
        QVERIFY(folder.isDir() && !folder.isSymLink());
        QCOMPARE(folder.ownerId(), uint(::getuid()));
        QCOMPARE(folder.permissions() & ~(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                            | QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser),
                 QFileDevice::Permissions());
    }

    // Paths go to, and come from, a program of this user only.
    void anotherUsersPeerIsNotTalkedTo()
    {
        const QString name = uniqueName("stranger");
        // The second argument is the user id the channel accepts as its peer; one more than ours
        // makes this process a stranger.
        InstanceChannel running(name, uint(::getuid()) + 1);
        QVERIFY(running.listen());
        QSignalSpy received(&running, &InstanceChannel::pathsReceived);
        QByteArray message;
        QDataStream out(&message, QIODevice::WriteOnly);
        // A well-formed message with the marker and a path list, so only the peer check can cause
        // it to be refused.
        out << quint32(0x51524958) << QStringList{"/tmp/a.md"};
        QLocalSocket socket;
        QVERIFY(sendFramed(socket, name, message, 3000));
        QTRY_COMPARE_WITH_TIMEOUT(socket.state(), QLocalSocket::UnconnectedState, 10000);
        QCOMPARE(received.size(), 0);

        const QString ourName = uniqueName("ours");
        InstanceChannel ours(ourName);
        QVERIFY(ours.listen());
        QSignalSpy ourReceived(&ours, &InstanceChannel::pathsReceived);
        // The reverse direction: a launch that expects a peer of another user id meets a server of
        // ours, so it must fail and the server must emit nothing.
        QFuture<bool> fromStranger = QtConcurrent::run([ourName] {
            InstanceChannel launch(ourName, uint(::getuid()) + 1);
            return launch.sendToRunning({"/tmp/b.md"}, 3000);
        });
        QTRY_VERIFY_WITH_TIMEOUT(fromStranger.isFinished(), 10000);
        QVERIFY(!fromStranger.result());
        QCOMPARE(ourReceived.size(), 0);
    }

    void aStaleSocketIsReplaced_data()
    {
        QTest::addColumn<bool>("crashed"); // the program ended without removing its socket
        QTest::newRow("ended cleanly") << false;
        QTest::newRow("crashed, its socket left behind") << true;
    }
    void aStaleSocketIsReplaced()
    {
        QFETCH(bool, crashed);
        const QString name = uniqueName("stale");
        if (crashed) {
            // Binding a Unix socket in the temporary directory and closing it without unlinking
            // leaves a socket file that nobody listens on.
            const QByteArray path = QFile::encodeName(QDir::tempPath() + u'/' + name);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            // sun_path must also hold the terminating zero, which the zero-initialised address
            // supplies.
            QVERIFY(size_t(path.size()) < sizeof address.sun_path);
            std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
            const int left = ::socket(AF_UNIX, SOCK_STREAM, 0);
            QVERIFY(left >= 0);
            QCOMPARE(::bind(left, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
            ::close(left);
            QVERIFY(QFileInfo::exists(QFile::decodeName(path)));
        } else {
            // The channel is destroyed at the end of this block, as in a clean exit.
            InstanceChannel ended(name);
            QVERIFY(ended.listen());
        }
        // In both cases the next listen must succeed and be reachable by a later launch.
        InstanceChannel next(name);
        QVERIFY(next.listen());
        QSignalSpy received(&next, &InstanceChannel::pathsReceived);
        QFuture<bool> second = launch(name, {QStringLiteral("/tmp/c.md")});
        QTRY_COMPARE(received.size(), 1);
        QTRY_VERIFY(second.isFinished());
        QVERIFY(second.result());
    }

    void strangeMessagesAreIgnored_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::newRow("not ours") << QByteArray("not-ours");
        // Our marker, then a count of four thousand million paths: nothing is reserved for them.
        QTest::newRow("huge count") << QByteArray("\x51\x52\x49\x58\xff\xff\xff\xf0", 8);
        // The marker and a count, but the bytes end before the content they announce.
        QTest::newRow("cut short") << QByteArray("\x51\x52\x49\x58\x00\x00\x00\x02\x00\x00\x00\x08" "ab", 14);
        // Our marker and a sound list, but longer than any launch sends: refused unread.
        QByteArray tooLong;
        QDataStream out(&tooLong, QIODevice::WriteOnly);
        // 600 × 1024 characters serialise as UTF-16, two bytes each, so 1,228,800 bytes, which is
        // past one megabyte.
        out << quint32(0x51524958) << QStringList{QString(600 * 1024, u'a')};
        QTest::newRow("over a megabyte") << tooLong;
    }
    void strangeMessagesAreIgnored()
    {
        QFETCH(QByteArray, message);
        const QString name = uniqueName("strange");
        InstanceChannel running(name);
        QVERIFY(running.listen());
        QSignalSpy received(&running, &InstanceChannel::pathsReceived);
        QLocalSocket socket;
        QVERIFY(sendFramed(socket, name, message, 1000));
        // The server answers every such message by closing the connection without emitting
        // anything.
        QTRY_COMPARE(socket.state(), QLocalSocket::UnconnectedState);
        QCOMPARE(received.size(), 0);
    }
};

QUORRIX_TEST_MAIN(InstanceChannelTest)
#include "InstanceChannelTest.moc"
