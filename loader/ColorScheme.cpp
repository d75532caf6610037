/*
 * Reads the desktop's colour preference from the XDG settings portal over D-Bus and decodes the
 * reply into TColorScheme. ReadPortalColorScheme makes one blocking call on a private, uniquely
 * named connection. TColorSchemeQuery runs that call once on a worker thread and posts Answered
 * back through its own object's event loop. ColorSchemeBusAddress holds one process-wide address
 * string.
 */
#include "loader/ColorScheme.h"

#include <QAtomicInt>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QFileInfo>
#include <QThread>

namespace {

bool sessionBusKnown()
{
    // Without an address libdbus would try to launch a bus through X11; the
    // well-known socket of a systemd session is all it may use instead.
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus"));
}

} // namespace

TColorScheme ColorSchemeFromPortalValue(QVariant Value)
{
    // A nesting deeper than this is not an answer of the portal.
    for (int depth = 0; depth < 4 && Value.metaType() == QMetaType::fromType<QDBusVariant>(); ++depth)
        Value = Value.value<QDBusVariant>().variant();
    // Only a bare uint counts, so an int32 of 1 or a string gives NoPreference.
    if (Value.metaType() != QMetaType::fromType<uint>())
        return TColorScheme::NoPreference;
    switch (Value.toUInt()) {
    case 1:
        return TColorScheme::Dark;
    case 2:
        return TColorScheme::Light;
    default:
        return TColorScheme::NoPreference;
    }
}

TColorScheme ReadPortalColorScheme(const QString &BusAddress, int TimeoutMs)
{
    if (BusAddress.isEmpty() && !sessionBusKnown())
        return TColorScheme::NoPreference;
    // Each call gets its own connection name (suffix 0, then 1, and so on), so concurrent reads
    // never share or close each other's connection.
    static QAtomicInt serial;
    const QString name = QStringLiteral("zorvan-color-scheme-%1").arg(serial.fetchAndAddRelaxed(1));
    TColorScheme scheme = TColorScheme::NoPreference;
    {
        QDBusConnection bus = BusAddress.isEmpty()
                                  ? QDBusConnection::connectToBus(QDBusConnection::SessionBus, name)
                                  : QDBusConnection::connectToBus(BusAddress, name);
        if (bus.isConnected()) {
            QDBusMessage call = QDBusMessage::createMethodCall(
                QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
                QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("Read"));
            call << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme");
            const QDBusMessage reply = bus.call(call, QDBus::Block, TimeoutMs);
            if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
                scheme = ColorSchemeFromPortalValue(reply.arguments().constFirst());
        }
    }
    // Runs even when connecting failed, because connectToBus registers the name either way.
    QDBusConnection::disconnectFromBus(name);
    return scheme;
}

QString &ColorSchemeBusAddress()
{
    static QString address;
    return address;
}

TColorSchemeQuery::TColorSchemeQuery(QString BusAddress, QObject *Parent)
    : QObject(Parent), FBusAddress(std::move(BusAddress))
{
}

TColorSchemeQuery::~TColorSchemeQuery()
{
    // The worker captures this, so the object must outlive the thread; waiting here guarantees
    // that before deletion.
    if (FThread) {
        FThread->wait();
        delete FThread;
    }
}

void TColorSchemeQuery::Start(int TimeoutMs)
{
    // A second Start is ignored, so Answered comes at most once per object.
    if (FThread)
        return;
    // The address is copied into the lambda, so the worker never reads FBusAddress from another
    // thread.
    FThread = QThread::create([this, TimeoutMs, address = FBusAddress] {
        const TColorScheme scheme = ReadPortalColorScheme(address, TimeoutMs);
        QMetaObject::invokeMethod(this, [this, scheme] { emit Answered(scheme); }, Qt::QueuedConnection);
    });
    FThread->start();
}
