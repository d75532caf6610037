#pragma once
// A private D-Bus daemon and the desktop's settings portal on it, as the
// desktop's portal answers: for tests of the colour preference.

#include <QDBusContext>
#include <QDBusVariant>
#include <QObject>
#include <QProcess>
#include <QString>

// The portal's Settings interface: one value, an error, or no answer at all.
class FakePortal : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    enum class Mode { Value, NotFound, Silent };
    Mode mode = Mode::Value;
    // The colour scheme's number (1 dark, 2 light), sent as the portal's Read does.
    uint scheme = 0;

public slots:
    QDBusVariant Read(const QString &Namespace, const QString &Key);
};

class TestSessionBus {
public:
    // Starts dbus-daemon; address() is empty when it is not installed or did not start.
    TestSessionBus();
    ~TestSessionBus();
    TestSessionBus(const TestSessionBus &) = delete;
    TestSessionBus &operator=(const TestSessionBus &) = delete;

    const QString &address() const { return m_address; }
    // Puts Portal on the bus under the portal's name; false when that fails.
    bool registerPortal(FakePortal &Portal);

private:
    QProcess m_daemon;
    QString m_address;
    bool m_registered = false;
};
