// The desktop's colour preference over a private D-Bus daemon with a fake
// settings portal on it.
#include "loader/ColorScheme.h"
#include "tests/support/FakePortal.h"

#include <QDBusVariant>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

#include <optional>

namespace {

// Each test runs against the address of a private session bus; when no daemon could be started,
// the address is empty and the test is skipped.
class ColorSchemeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (bus.address().isEmpty())
            GTEST_SKIP() << "dbus-daemon is not installed (scripts/install-deps)";
        address = bus.address();
    }

    void registerPortal() { ASSERT_TRUE(bus.registerPortal(portal)); }

    // Starts a query and waits up to TimeoutMs plus 5 seconds for Answered. It yields nullopt
    // unless exactly one answer came, on the thread that owns the query, so a missing, repeated or
    // off-thread answer fails the comparison.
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

    TestSessionBus bus;
    QString address;
    FakePortal portal;
};

// Nests Value in QDBusVariant Times times; with Times 2 the value sits inside two layers.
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
    // One or two layers unwrap to a scheme; an unknown number, an int32, a string, nine layers or
    // an empty variant all give NoPreference.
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
    // Each value set on the fake portal must come back mapped: 1 to Dark, 2 to Light and 0 to
    // NoPreference.
    const std::pair<uint, TColorScheme> cases[] = {
        {1, TColorScheme::Dark}, {2, TColorScheme::Light}, {0, TColorScheme::NoPreference}};
    for (const auto &[scheme, expected] : cases) {
        portal.scheme = scheme;
        EXPECT_EQ(ask(address, 2000), expected);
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
    // A silent portal ends the query at the timeout. The answer is NoPreference, and it arrives no
    // earlier than 250 ms into the 300 ms timeout, which leaves slack for timer precision.
    EXPECT_EQ(ask(address, 300), TColorScheme::NoPreference);
    EXPECT_GE(clock.elapsed(), 250);
}

