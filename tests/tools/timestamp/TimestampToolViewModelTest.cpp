/*
 * Checks the timestamp tool's view model through its public slots and signals. Each model is built
 * over a QSettings file of its own in a temporary directory, unless a test shares one on purpose.
 * Parses run after a quiet time and are announced by `parseApplied`, so tests wait on that signal;
 * `settleBackgroundWork` confirms that no late result follows. Nothing is parsed until
 * `refreshIfStale` or an edit asks for it, and a changed input or system zone makes the next
 * showing parse again. The saved zone list lives in the settings and is reloaded, cleaned of
 * unknown ids, by each new model.
 */
#include "support/BackgroundWork.h"
#include "support/QuorrixTestMain.h"
#include "support/SystemZone.h"
#include "tools/timestamp/TimestampToolViewModel.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace Timestamp;
// Registers UnitChoice with Qt's metatype system, which QTest::addColumn and QFETCH need for a
// column of that type.
Q_DECLARE_METATYPE(Timestamp::UnitChoice)

class TimestampToolViewModelTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Counts the settings files made so far, so each one gets a new name and no test sees
    // another's stored zones.
    int m_files = 0;

    std::unique_ptr<QSettings> freshSettings()
    {
        return std::make_unique<QSettings>(m_dir.filePath(QStringLiteral("s%1.ini").arg(++m_files)),
                                           QSettings::IniFormat);
    }
    // The spy only records signals sent after it is built, so this must be called before the parse
    // lands. It fails the test if nothing arrives within 10 s.
    static void waitForParse(TimestampToolViewModel& m)
    {
        QSignalSpy spy(&m, &TimestampToolViewModel::parseApplied);
        QVERIFY(spy.wait(10000));
    }
    // Returns once every parse scheduled before the call has been applied: another model's
    // parse, scheduled now, comes out of the same quiet time after them, and the pool is then
    // left to settle.
    void settleParses()
    {
        auto s = freshSettings();
        TimestampToolViewModel later(*s);
        QSignalSpy applied(&later, &TimestampToolViewModel::parseApplied);
        // Scheduled by hand because a newly built model reads nothing on its own.
        later.scheduleParse();
        QVERIFY(applied.wait(10000));
        QVERIFY(settleBackgroundWork());
    }

private slots:
    void startsWithNowAndNoResult()
    {
        SystemZone zone("Europe/Paris");
        auto s = freshSettings();
        TimestampToolViewModel m(*s);
        QSignalSpy applied(&m, &TimestampToolViewModel::parseApplied);
        // The starting input is the current time as Unix seconds, so it is non-empty and all
        // digits.
        QVERIFY(isDigits(m.input()) && !m.input().isEmpty());
        QCOMPARE(m.unit(), UnitChoice::automatic);
        QVERIFY(!m.parsed());
        // No failure either: each has its sentence.
        QCOMPARE(m.statusText(), QStringLiteral(" "));
        QVERIFY(!m.readingBadge());
        // Nothing is read before the first showing.
        settleParses();
        QCOMPARE(applied.size(), 0);
        m.refreshIfStale();  // the first showing
        QVERIFY(applied.wait(10000));
        QVERIFY(m.parsed());
        QCOMPARE(m.matchingRowLabel().value_or(QString()), QStringLiteral("Unix seconds"));
        QCOMPARE(m.statusText(),
                 QStringLiteral("Read as seconds since 1970, judged by its size. Choose a unit to read it otherwise."));
        // Nothing changed: showing the view again parses nothing.
        m.refreshIfStale();
        settleParses();
        QCOMPARE(applied.size(), 1);
        // Another system zone since the last parse: parses again.
        zone.set("Asia/Tokyo");
        m.refreshIfStale();
        QVERIFY(applied.wait(10000));
        QCOMPARE(applied.size(), 2);
    }

    // A burst of typing parses only its last text; earlier results never show.
    void quietTimeAndSupersededParses()
    {
        SystemZone zone("UTC");
        auto s = freshSettings();
        TimestampToolViewModel m(*s);
        QSignalSpy applied(&m, &TimestampToolViewModel::parseApplied);
        // All five edits fall within one quiet time, so only the last text, a valid seconds value,
        // is parsed and applied.
        for (const char* text : {"1", "17", "179", "not a date", "1790380800"})
            m.replaceInput(QString::fromLatin1(text));
        QTRY_COMPARE_WITH_TIMEOUT(applied.size(), 1, 10000);
        QCOMPARE(m.parsed()->instant, (Instant{1790380800, 0}));
        // After the background work has settled, the count is still 1: none of the replaced texts
        // produced a late result.
        QVERIFY(settleBackgroundWork());
        QCOMPARE(applied.size(), 1);
        // Every replacement counts, one that leaves the text as it was too: the next showing
        // reads it afresh.
        m.replaceInput(m.input());
        m.refreshIfStale();
        QVERIFY(applied.wait(10000));
        QCOMPARE(applied.size(), 2);
    }

    void quietTimeDefault()
    {
        auto s = freshSettings();
        TimestampToolViewModel m(*s);
        QSignalSpy applied(&m, &TimestampToolViewModel::parseApplied);
        QElapsedTimer sinceEdit;
        sinceEdit.start();
        m.replaceInput(QStringLiteral("12"));
        QVERIFY(!m.parsed());  // nothing yet: the quiet time has not passed
        QVERIFY(applied.wait(10000));
        // parseQuietMs is in milliseconds and nsecsElapsed in nanoseconds, hence the factor
        // 1000000.
        QVERIFY(sinceEdit.nsecsElapsed() >= TimestampToolViewModel::parseQuietMs * 1000000LL);
        QCOMPARE(m.parsed()->instant.seconds, 12);
    }

    void status_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<UnitChoice>("unit");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("badge");
        QTest::addColumn<QString>("matching");
        QTest::addColumn<bool>("reads");  // a moment, rather than a failure
        // Columns: input, chosen unit, expected status sentence, badge text, matching row label,
        // and whether a moment was read. An empty badge or label means none.
        QTest::newRow("empty") << "" << UnitChoice::automatic << "Paste a Unix timestamp or a date, or choose Now."
                               << "" << "" << false;
        // Twenty digits fall outside years 1 to 9999 in every unit, so this is a failure with its
        // own badge.
        QTest::newRow("out of range") << "99999999999999999999" << UnitChoice::automatic
                                      << "Outside the years 1 to 9999, which is as far as ISO 8601 and RFC 2822 go."
                                      << "OUT OF RANGE" << "" << false;
        QTest::newRow("unrecognised") << "soon" << UnitChoice::automatic
                                      << "Not a timestamp or a date this tool reads. Try Unix time (1790380800), ISO "
                                         "8601 (2026-09-26T12:00:00Z) or RFC 2822 (Sat, 26 Sep 2026 12:00:00 GMT)."
                                      << "UNREADABLE" << "" << false;
        QTest::newRow("chosen unit") << "1790380800000" << UnitChoice::milliseconds
                                     << "Read as milliseconds since 1970." << "MILLISECONDS" << "Unix milliseconds"
                                     << true;
        QTest::newRow("guessed unit") << "1790380800000" << UnitChoice::automatic
                                      << "Read as milliseconds since 1970, judged by its size. Choose a unit to read it "
                                         "otherwise."
                                      << "MILLISECONDS" << "Unix milliseconds" << true;
        QTest::newRow("iso with offset") << "2026-09-26T12:00:00Z" << UnitChoice::automatic << "Read as ISO 8601."
                                         << "ISO 8601" << "ISO 8601, UTC" << true;
        // With no offset in the text it is read in the system zone, which the status names. No row
        // matches, because every ISO row prints an offset.
        QTest::newRow("iso local") << "2026-09-26 12:00" << UnitChoice::automatic
                                   << "Read as ISO 8601. It gives no offset, so it is read as local time in "
                                      "America/Havana."
                                   << "ISO 8601" << "" << true;
        QTest::newRow("rfc with zone") << "Sat, 26 Sep 2026 12:00:00 GMT" << UnitChoice::automatic
                                       << "Read as RFC 2822." << "RFC 2822" << "HTTP date" << true;
        QTest::newRow("rfc local") << "26 Sep 2026 12:00" << UnitChoice::automatic
                                   << "Read as RFC 2822. It gives no zone, so it is read as local time in "
                                      "America/Havana."
                                   << "RFC 2822" << "" << true;
    }
    void status()
    {
        QFETCH(QString, input);
        QFETCH(UnitChoice, unit);
        QFETCH(QString, status);
        QFETCH(QString, badge);
        QFETCH(QString, matching);
        QFETCH(bool, reads);
        SystemZone zone("America/Havana");
        auto s = freshSettings();
        TimestampToolViewModel m(*s);
        // The unit is set before the input, so the parse this test waits for reads with the chosen
        // unit.
        m.setUnit(unit);
        m.replaceInput(input);
        m.scheduleParse();
        waitForParse(m);
        QCOMPARE(m.statusText(), status);
        QCOMPARE(m.readingBadge() ? m.readingBadge()->text() : QString(), badge);
        QCOMPARE(m.matchingRowLabel().value_or(QString()), matching);
        QCOMPARE(m.parsed().has_value(), reads);
    }

    // The status line names the zone the moment was read in, even after the system's changed.
    void statusNamesTheZoneOfTheParse()
    {
        SystemZone zone("Asia/Tokyo");
        auto s = freshSettings();
        TimestampToolViewModel m(*s);
        m.replaceInput(QStringLiteral("2026-09-26"));
        waitForParse(m);
        // currentZone follows the system at once, while the status keeps the zone that was in
        // force when the text was read.
        zone.set("Europe/Paris");
        QCOMPARE(QString::fromUtf8(m.currentZone().id()), QStringLiteral("Europe/Paris"));
        QVERIFY(m.statusText().endsWith(QStringLiteral("Asia/Tokyo.")));
    }

    void nowResetsTheUnit()
    {
        auto s = freshSettings();
        TimestampToolViewModel m(*s);
        QSignalSpy applied(&m, &TimestampToolViewModel::parseApplied);
        m.setUnit(UnitChoice::nanoseconds);
        m.replaceInput(QStringLiteral("x"));
        // setNow replaces the unreadable text and resets the unit to automatic. The parse
        // scheduled for "x" is superseded, so only one result is applied.
        m.setNow();
        QCOMPARE(m.unit(), UnitChoice::automatic);
        // Only the last reading is applied.
        QVERIFY(applied.wait(10000));
        QVERIFY(settleBackgroundWork());
        QCOMPARE(applied.size(), 1);
        QVERIFY(m.parsed().has_value());
        QCOMPARE(m.statusText(),
                 QStringLiteral("Read as seconds since 1970, judged by its size. Choose a unit to read it otherwise."));
    }

    void zonesRoundTrip_data()
    {
        QTest::addColumn<QStringList>("zones");
        QTest::newRow("one zone") << QStringList{"Asia/Tokyo"};
        QTest::newRow("several zones") << QStringList{"Asia/Tokyo", "Europe/Paris", "America/St_Johns"};
    }
    // Saved zones come back, in order, in a new window after a restart.
    void zonesRoundTrip()
    {
        QFETCH(QStringList, zones);
        // A named file rather than freshSettings, so a second QSettings can reopen the same path
        // after the first model is gone.
        const QString path = m_dir.filePath(QStringLiteral("round%1.ini").arg(++m_files));
        {
            QSettings s(path, QSettings::IniFormat);
            TimestampToolViewModel m(s);
            for (const QString& z : zones)
                m.addZone(z);
            // Adding a zone that is already saved and adding an unknown id both leave the list
            // unchanged.
            m.addZone(zones.first());           // twice: no change
            m.addZone(QStringLiteral("Nowhere/Land"));  // no such zone: no change
            QCOMPARE(m.zones(), zones);
        }
        // The inner block has destroyed the first model and its QSettings, so this one reads what
        // was written to the file.
        QSettings s(path, QSettings::IniFormat);
        TimestampToolViewModel m(s);
        QCOMPARE(m.zones(), zones);
        for (const QString& z : zones)
            m.removeZone(z);
        QVERIFY(m.zones().isEmpty());
        QSettings again(path, QSettings::IniFormat);
        // loadZones reads straight from a store, showing that removals reached the file and not
        // just the model's copy.
        QCOMPARE(TimestampToolViewModel::loadZones(again), QStringList{});
    }

    // Two windows share one store: an add in one survives a remove in the other.
    void twoWindows()
    {
        auto s = freshSettings();
        // Both models share one QSettings. Each change has to work on what the store holds, or b's
        // remove would drop a's later add of Lima.
        TimestampToolViewModel a(*s), b(*s);
        a.addZone(QStringLiteral("Asia/Tokyo"));
        b.addZone(QStringLiteral("Europe/Paris"));
        a.addZone(QStringLiteral("America/Lima"));
        b.removeZone(QStringLiteral("Europe/Paris"));
        QCOMPARE(b.zones(), (QStringList{"Asia/Tokyo", "America/Lima"}));
    }

    void otherZoneRowsAndSuggestions()
    {
        SystemZone zone("Europe/Paris");
        auto s = freshSettings();
        // Stored before the model is built. The unknown id "Gone/Zone" is dropped on loading, and
        // the order of the others is kept.
        s->setValue(TimestampToolViewModel::zonesKey, QStringList{"Asia/Kolkata", "Gone/Zone", "America/St_Johns"});
        TimestampToolViewModel m(*s);
        QCOMPARE(m.zones(), (QStringList{"Asia/Kolkata", "America/St_Johns"}));
        // With nothing parsed yet there is no moment to show, so there are no rows for the other
        // zones.
        QVERIFY(m.otherZoneRows().isEmpty());
        m.replaceInput(QStringLiteral("1790380800"));
        waitForParse(m);
        const QList<Row> rows = m.otherZoneRows();
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0], (Row{"Asia/Kolkata", "2026-09-26T05:30:00+05:30"}));
        QCOMPARE(rows[1], (Row{"America/St_Johns", "2026-09-25T21:30:00-02:30"}));
        const QStringList all = m.zoneSuggestions(QString());
        // Suggestions leave out zones already saved, the system zone, and UTC and GMT.
        for (const char* excluded : {"Asia/Kolkata", "America/St_Johns", "Europe/Paris", "UTC", "GMT"})
            QVERIFY(!all.contains(QString::fromLatin1(excluded)));
        // Abbreviations are searched too, and the best match comes first. The lower-case "new"
        // also finds a zone by part of its id.
        QCOMPARE(m.zoneSuggestions(QStringLiteral("jst")).value(0), QStringLiteral("Asia/Tokyo"));
        QVERIFY(m.zoneSuggestions(QStringLiteral("new")).contains(QStringLiteral("America/New_York")));
    }

    void copyEmptyLeavesTheClipboard()
    {
        auto s = freshSettings();
        TimestampToolViewModel m(*s);
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        // Copying empty text returns false and leaves the clipboard as it was.
        QVERIFY(!m.copy(QString()));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
        QVERIFY(m.copy(QStringLiteral("1790380800")));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("1790380800"));
    }
};

QUORRIX_TEST_MAIN(TimestampToolViewModelTest)
#include "TimestampToolViewModelTest.moc"
