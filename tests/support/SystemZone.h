#pragma once
#include <QByteArray>
#include <QtGlobal>

#include <ctime>

// The system's time zone, set through TZ for as long as this lives, the way a user changes it
// while the program runs; the program asks the system for its zone afresh each time, so a test
// can move it between two readings. The zone before comes back at the end.
class SystemZone {
public:
    explicit SystemZone(const QByteArray& zone) : m_saved(qgetenv("TZ")), m_wasSet(qEnvironmentVariableIsSet("TZ"))
    {
        set(zone);
    }
    ~SystemZone()
    {
        if (m_wasSet)
            qputenv("TZ", m_saved);
        else
            qunsetenv("TZ");
        tzset();
    }
    SystemZone(const SystemZone&) = delete;
    SystemZone& operator=(const SystemZone&) = delete;

    void set(const QByteArray& zone)
    {
        qputenv("TZ", zone);
        tzset();
    }

private:
    QByteArray m_saved;
    bool m_wasSet;
};
