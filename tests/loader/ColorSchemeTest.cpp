// The desktop's colour preference over a private D-Bus daemon with a fake
// settings portal on it, as the desktop's portal answers.
#include "loader/ColorScheme.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

#include <optional>

namespace {

// The portal's Settings interface: one value, an error, or no answer at all.
class FakePortal : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    enum class Mode { Value, NotFound, Silent };
    Mode mode = Mode::Value;
    QVariant value;

public slots:
    QDBusVariant Read(const QString &Namespace, const QString &Key)
    {
        if (mode == Mode::Silent) {
            setDelayedReply(true); // and never replies
            return {};
        }
        if (mode == Mode::NotFound || Namespace != u"org.freedesktop.appearance" || Key != u"color-scheme") {
            sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"), QStringLiteral("not found"));
            return {};
        }
        return QDBusVariant(value);
    }
};

class ColorSchemeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
            GTEST_SKIP() << "dbus-daemon is not installed (scripts/install-deps)";
        daemon.start(QStringLiteral("dbus-daemon"),
                     {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        ASSERT_TRUE(daemon.waitForReadyRead(10000)) << "dbus-daemon did not start";
        address = QString::fromUtf8(daemon.readLine()).trimmed();
        ASSERT_FALSE(address.isEmpty());
    }

    void TearDown() override
    {
        if (portalRegistered)
            QDBusConnection::disconnectFromBus(QStringLiteral("fake-portal"));
        daemon.kill();
        daemon.waitForFinished();
    }

    void registerPortal()
    {
        QDBusConnection bus = QDBusConnection::connectToBus(address, QStringLiteral("fake-portal"));
        portalRegistered = true;
        ASSERT_TRUE(bus.isConnected());
        ASSERT_TRUE(bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portal,
                                       QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
    }

    std::optional<TColorScheme> ask(const QString &Address, int TimeoutMs)
    {
        TColorSchemeQuery query(Address);
        QSignalSpy answered(&query, &TColorSchemeQuery::Answered);
        bool onCallersThread = false;
        QObject::connect(&query, &TColorSchemeQuery::Answered,
                         [&] { onCallersThread = QThread::currentThread() == query.thread(); });
        query.Start(TimeoutMs);
        if (!answered.wait(TimeoutMs + 5000) || answered.size() != 1 || !onCallersThread)
            return std::nullopt;
        return answered.first().first().value<TColorScheme>();
    }

    QProcess daemon;
    QString address;
    FakePortal portal;
    bool portalRegistered = false;
};

QVariant wrapped(const QVariant &Value, int Times)
{
    QVariant v = Value;
    for (int i = 0; i < Times; ++i)
        v = QVariant::fromValue(QDBusVariant(v));
    return v;
}

} // namespace

TEST(ColorSchemeValueTest, UnwrapsTheVariantsOfReadAndReadOne)
{
    const struct {
        QVariant value;
        TColorScheme expected;
    } cases[] = {
        {wrapped(QVariant::fromValue(1u), 2), TColorScheme::Dark},
        {wrapped(QVariant::fromValue(1u), 1), TColorScheme::Dark},
        {QVariant::fromValue(2u), TColorScheme::Light},
        {wrapped(QVariant::fromValue(0u), 2), TColorScheme::NoPreference},
        {wrapped(QVariant::fromValue(7u), 1), TColorScheme::NoPreference},
        {wrapped(QVariant::fromValue(1), 1), TColorScheme::NoPreference}, // int32, not the portal's uint32
        {wrapped(QVariant(QStringLiteral("dark")), 1), TColorScheme::NoPreference},
        {wrapped(QVariant::fromValue(1u), 9), TColorScheme::NoPreference},
        {QVariant(), TColorScheme::NoPreference},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ColorSchemeFromPortalValue(c.value), c.expected) << c.value.typeName();
}

TEST_F(ColorSchemeTest, ThePortalsAnswerArrivesOnTheCallersThreadOnce)
{
    registerPortal();
    const struct {
        QVariant value;
        TColorScheme expected;
    } cases[] = {
        {QVariant::fromValue(QDBusVariant(QVariant::fromValue(1u))), TColorScheme::Dark},
        {QVariant::fromValue(QDBusVariant(QVariant::fromValue(2u))), TColorScheme::Light},
        {QVariant::fromValue(QDBusVariant(QVariant::fromValue(0u))), TColorScheme::NoPreference},
    };
    for (const auto &c : cases) {
        portal.value = c.value;
        EXPECT_EQ(ask(address, 2000), c.expected);
    }
}

TEST_F(ColorSchemeTest, NoPortalNoKeyOrNoBusIsNoPreference)
{
    // No service on the bus.
    EXPECT_EQ(ask(address, 2000), TColorScheme::NoPreference);
    // A portal without the key.
    portal.mode = FakePortal::Mode::NotFound;
    registerPortal();
    EXPECT_EQ(ask(address, 2000), TColorScheme::NoPreference);
    // No bus at that address.
    EXPECT_EQ(ask(QStringLiteral("unix:path=/nonexistent/zorvan-bus"), 2000), TColorScheme::NoPreference);
}

TEST_F(ColorSchemeTest, APortalThatNeverAnswersEndsAtTheTimeout)
{
    portal.mode = FakePortal::Mode::Silent;
    registerPortal();
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(ask(address, 300), TColorScheme::NoPreference);
    EXPECT_GE(clock.elapsed(), 250);
}

#include "ColorSchemeTest.moc"
