/*
 * Implements the fake settings portal's Read and a throwaway session bus for it: TestSessionBus
 * starts its own dbus-daemon, registerPortal connects to it under a fixed connection name and
 * exports a FakePortal there, and the portal answers according to its mode.
 */
#include "tests/support/FakePortal.h"

#include <QDBusConnection>
#include <QStandardPaths>

namespace {
const QString connectionName = QStringLiteral("fake-portal");
}

QDBusVariant FakePortal::Read(const QString &Namespace, const QString &Key)
{
    if (mode == Mode::Silent) {
        // With no later reply the caller waits until its own D-Bus timeout.
        setDelayedReply(true); // and never replies
        return {};
    }
    // Only the appearance color-scheme key is served; any other key gets the portal's NotFound
    // error.
    if (mode == Mode::NotFound || Namespace != u"org.freedesktop.appearance" || Key != u"color-scheme") {
        sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"), QStringLiteral("not found"));
        return {};
    }
    // Read wraps the value in a second variant.
    return QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant::fromValue(scheme))));
}

TestSessionBus::TestSessionBus()
{
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
        return;
    m_daemon.start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    // --print-address=1 writes the bus address to stdout; without a line within ten seconds the
    // address stays empty.
    if (m_daemon.waitForReadyRead(10000))
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
}

TestSessionBus::~TestSessionBus()
{
    if (m_registered)
        QDBusConnection::disconnectFromBus(connectionName);
    m_daemon.kill();
    m_daemon.waitForFinished();
}

bool TestSessionBus::registerPortal(FakePortal &Portal)
{
    QDBusConnection bus = QDBusConnection::connectToBus(m_address, connectionName);
    m_registered = true;
    return bus.isConnected()
           && bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &Portal,
                                 QDBusConnection::ExportAllSlots)
           && bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
}
