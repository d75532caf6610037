// The crash-reporter layer: stacks recorded at every throw, taken once,
// forgotten with their exception; entry lines and their admission rules.
#include "errors/CrashReporter.h"
#include "errors/SmartException.h"

#include "PrintQString.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// Each test starts with the reporter installed, DLL lines shown and the saved slot emptied, so no
// stack from an earlier test carries over.
class CrashReporterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TCrashReporter::instance().Install();
        TCrashReporter::instance().SetCallStackOptions(csoShowDLLs);
        TCrashReporter::instance().TakeSavedCallStack();
    }
    // Restores the options in case a test changed them.
    void TearDown() override { TCrashReporter::instance().SetCallStackOptions(csoShowDLLs); }
};

// Splits a formatted stack into its entries. Each entry ends with CRLF, so the empty piece after
// the last one is dropped; for example, "a\r\nb\r\n" gives [a, b].
QStringList stackLines(const QString &Text)
{
    QStringList lines = Text.split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace

// Thrown at a known line, from a function of known name.
static const int plainThrowLine = __LINE__ + 3;
// noinline keeps this function as a frame of its own, so its name and the line of its throw head
// the recorded stack.
[[gnu::noinline]] static void throwPlain(const QString &Text)
{
    throw Exception(Text);
}

// vector::at past the end throws from inside the standard library, not from this file, yet the
// stack must still reach this caller.
[[gnu::noinline]] static int readPastEnd(const std::vector<int> &Values)
{
    return Values.at(Values.size()); // libstdc++ throws std::out_of_range
}

TEST_F(CrashReporterTest, StackOfAThrowStartsAtTheThrowAndIsTakenOnce)
{
    try {
        throwPlain(QStringLiteral("x"));
    } catch (const Exception &e) {
        // The top entry is the throw site, given as module, file, function and line; the next
        // entry is the test body that called it.
        const QStringList lines = stackLines(TCrashReporter::instance().TakeCallStack(e));
        ASSERT_GE(lines.size(), 2);
        EXPECT_EQ(lines[0], QStringLiteral("test_errors=>CrashReporterTest.cpp=>throwPlain=>%1").arg(plainThrowLine));
        EXPECT_TRUE(lines[1].startsWith(QStringLiteral("test_errors=>CrashReporterTest.cpp=>CrashReporterTest_")))
            << lines[1].toStdString();
        // Taken: a second request finds no stored stack of the throw (it gets
        // the stack of the request itself, processed on demand).
        EXPECT_FALSE(TCrashReporter::instance().TakeCallStack(e).contains(QStringLiteral("=>throwPlain=>")));
    }
}

TEST_F(CrashReporterTest, ThrowsInsideSharedLibrariesAreRecorded)
{
    try {
        readPastEnd({1, 2});
    } catch (const std::out_of_range &e) {
        // The throw happens inside the C++ runtime library, yet the recorded stack still contains
        // the caller readPastEnd.
        const QString stack = TCrashReporter::instance().TakeCallStack(e);
        EXPECT_TRUE(stack.contains(QStringLiteral("=>readPastEnd=>"))) << stack.toStdString();
    }
}

TEST_F(CrashReporterTest, ThrowOnAnotherThreadKeepsThatThreadsStack)
{
    // The exception object crosses threads through an exception_ptr, while its stack was recorded
    // on the worker.
    std::exception_ptr failure;
    std::thread worker([&] {
        try {
            throwPlain(QStringLiteral("worker"));
        } catch (...) {
            failure = std::current_exception();
        }
    });
    worker.join();
    try {
        std::rethrow_exception(failure);
    } catch (const Exception &e) {
        const QStringList lines = stackLines(TCrashReporter::instance().TakeCallStack(e));
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_TRUE(lines[0].contains(QStringLiteral("=>throwPlain=>")));
        // The worker's stack ends in the thread start, not in this thread's main().
        EXPECT_FALSE(lines.join(u'\n').contains(QStringLiteral("=>main=>")));
        EXPECT_FALSE(lines.join(u'\n').contains(QStringLiteral("_Test.TestBody=>")));
    }
}

TEST_F(CrashReporterTest, StacksAreForgottenWhenTheirExceptionIsFreed)
{
    // Compared with the earlier count rather than with zero, because other exceptions may still be
    // stored.
    const int before = TCrashReporter::instance().StoredCount();
    // Fifty exceptions, each caught and destroyed, must leave the count unchanged, so each stack
    // is dropped together with its exception.
    for (int i = 0; i < 50; ++i) {
        try {
            throwPlain(QStringLiteral("swallowed"));
        } catch (const Exception &) {
        }
    }
    EXPECT_EQ(TCrashReporter::instance().StoredCount(), before);

    // A new exception at a freed one's address gets its own stack, not the old one.
    try {
        readPastEnd({});
    } catch (const std::exception &e) {
        EXPECT_FALSE(TCrashReporter::instance().TakeCallStack(e).contains(QStringLiteral("throwPlain")));
    }
}

TEST_F(CrashReporterTest, ConcurrentThrowsOnSeveralThreadsKeepTheirOwnStacks)
{
    const int before = TCrashReporter::instance().StoredCount();
    constexpr int threads = 4;
    constexpr int throwsPerThread = 200;
    // Each worker keeps only its last exception, i = 199. That i is odd, so the kept one is always
    // a throwPlain; all the others are destroyed when caught.
    std::vector<std::exception_ptr> kept(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([t, &kept] {
            for (int i = 0; i < throwsPerThread; ++i) {
                try {
                    if (i % 2)
                        throwPlain(QStringLiteral("swallowed"));
                    else
                        readPastEnd({});
                } catch (...) {
                    if (i == throwsPerThread - 1)
                        kept[t] = std::current_exception();
                }
            }
        });
    for (std::thread &worker : workers)
        worker.join();
    // Only the kept exceptions are still stored.
    EXPECT_EQ(TCrashReporter::instance().StoredCount(), before + threads);
    // Rethrowing each kept exception reads its stack. Nulling the pointer then drops the last
    // reference, so the final count is back to before.
    for (std::exception_ptr &failure : kept) {
        try {
            std::rethrow_exception(failure);
        } catch (const Exception &e) {
            const QString stack = TCrashReporter::instance().TakeCallStack(e);
            EXPECT_TRUE(stack.startsWith(QStringLiteral("test_errors=>CrashReporterTest.cpp=>throwPlain=>")))
                << stack.toStdString();
        }
        failure = nullptr;
    }
    EXPECT_EQ(TCrashReporter::instance().StoredCount(), before);
}

TEST_F(CrashReporterTest, ParentKeptByTheWrapperKeepsItsStack)
{
    std::exception_ptr parent;
    try {
        throwPlain(QStringLiteral("cause"));
    } catch (...) {
        parent = std::current_exception();
    }
    // The wrapper holds the parent's exception_ptr. Nulling the local pointer shows that the
    // wrapper alone keeps the parent, and with it the parent's stack, alive.
    ESmartException wrapper(nullptr, parent);
    parent = nullptr;
    ASSERT_NE(wrapper.ParentException(), nullptr);
    EXPECT_TRUE(TCrashReporter::instance().TakeCallStack(*wrapper.ParentException()).contains(QStringLiteral("=>throwPlain=>")));
}

TEST_F(CrashReporterTest, SavedStackIsASingleSlotReplacedByTheNextSave)
{
    // Two saves in a row, first from throwPlain and then from readPastEnd; only the second
    // survives.
    for (const char *text : {"first", "second"}) {
        try {
            if (qstrcmp(text, "first") == 0)
                throwPlain(QString::fromLatin1(text));
            else
                readPastEnd({});
        } catch (const std::exception &e) {
            SaveCallStack(e);
        }
    }
    // Taking the saved stack also empties the slot.
    const QString saved = TCrashReporter::instance().TakeSavedCallStack();
    EXPECT_TRUE(saved.contains(QStringLiteral("=>readPastEnd=>")));
    EXPECT_FALSE(saved.contains(QStringLiteral("=>throwPlain=>")));
    EXPECT_TRUE(TCrashReporter::instance().SavedCallStack().isEmpty());
}

// Resident memory of this process in kB, read from the VmRSS line of /proc/self/status; for
// example, "VmRSS:   51234 kB" gives 51234. Returns 0 when the file cannot be read or has no such
// line, so without /proc both readings below are 0.
static qint64 residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

TEST_F(CrashReporterTest, WorkersSavingStacksLeaveNoSymbolTablesBehind)
{
    // Symbol lookup builds a table of the debug information per thread (tens
    // of megabytes); a worker that saves its stack must not build one.
    auto failOnWorker = [] {
        std::thread worker([] {
            try {
                throwPlain(QStringLiteral("worker"));
            } catch (const std::exception &e) {
                SaveCallStack(e);
            }
        });
        worker.join();
        return TCrashReporter::instance().TakeSavedCallStack();
    };
    ASSERT_TRUE(failOnWorker().contains(QStringLiteral("=>throwPlain=>"))); // this thread's table is built now
    const qint64 before = residentKb();
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE(failOnWorker().contains(QStringLiteral("=>throwPlain=>")));
    // Eight more worker saves may grow resident memory by less than 32 MB, which is 32 × 1024 kB.
    EXPECT_LT(residentKb() - before, 32 * 1024);
}

// noinline keeps this as a frame of its own, so the stack taken on request shows reportFromHere at
// the top.
[[gnu::noinline]] static QString reportFromHere(const Exception &E)
{
    return TCrashReporter::instance().TakeCallStack(E);
}

TEST_F(CrashReporterTest, ExceptionNeverThrownGetsTheStackOfTheRequestWhenNothingWasDelivered)
{
    const Exception never(QStringLiteral("built, not thrown"));
    TCrashReporter::instance().TakeCallStack(nullptr); // clears the delivered mark
    // NotifyHandled being false confirms that nothing was delivered, so the reporter falls back to
    // the stack of the TakeCallStack call itself.
    ASSERT_FALSE(TCrashReporter::instance().NotifyHandled());
    const QStringList lines = stackLines(reportFromHere(never));
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines[0].contains(QStringLiteral("=>reportFromHere=>"))) << lines[0].toStdString();
}

TEST_F(CrashReporterTest, NotifyCrashReporterStoresTheCallersStack)
{
    const Exception e(QStringLiteral("notified"));
    // NotifyCrashReporter stores its caller's stack for e and sets NotifyHandled, so the top entry
    // is this test body instead of a throw site.
    NotifyCrashReporter(e);
    EXPECT_TRUE(TCrashReporter::instance().NotifyHandled());
    EXPECT_TRUE(stackLines(TCrashReporter::instance().TakeCallStack(e))
                    .value(0)
                    .startsWith(QStringLiteral("test_errors=>CrashReporterTest.cpp=>CrashReporterTest_NotifyCrashReporter")));
}

TEST_F(CrashReporterTest, InactiveReporterRecordsNothing)
{
    // Once uninstalled, the reporter records no throws and TakeCallStack gives empty text. The
    // Install at the end restores it for the other tests.
    TCrashReporter::instance().Uninstall();
    try {
        throwPlain(QStringLiteral("unseen"));
    } catch (const Exception &e) {
        EXPECT_TRUE(TCrashReporter::instance().TakeCallStack(e).isEmpty());
    }
    TCrashReporter::instance().Install();
}

TEST(CallStackFormat, AdmitsEntriesByDetailOptionsAndThread)
{
    // Builds an entry whose line number is set to its detail level, so each expected line shows
    // which entry was admitted; for example, =>4 is the ddSourceCode entry.
    auto entry = [](TDebugDetail Detail, quint64 Thread = 7, bool Running = true) {
        TDebugInfo info;
        info.DebugDetail = Detail;
        info.ModuleName = QStringLiteral("/opt/zorvan/lib/libnet.so.1");
        info.ThreadID = Thread;
        info.RunningThread = Running;
        info.UnitName = QStringLiteral("Net.cpp");
        info.ClassName = QStringLiteral("TNet");
        info.ProcedureName = QStringLiteral("Get");
        info.Line = static_cast<int>(Detail);
        return info;
    };
    // Seven entries: one for each detail level on running thread 7, a source-code entry on thread
    // 8, and one on thread 7 that is not marked running.
    const QList<TDebugInfo> entries = {entry(ddNone),          entry(ddModule),           entry(ddProcedure),
                                       entry(ddUnitAndProcedure), entry(ddSourceCode),       entry(ddSourceCode, 8),
                                       entry(ddSourceCode, 7, false)};
    const QString procedure = QStringLiteral("libnet.so.1=>Net.cpp=>TNet.Get=>2\r\n");
    const QString unit = QStringLiteral("libnet.so.1=>Net.cpp=>TNet.Get=>3\r\n");
    const QString source = QStringLiteral("libnet.so.1=>Net.cpp=>TNet.Get=>4\r\n");
    // With no options, only thread 7's running source-code entry is written. csoShowDLLs adds the
    // procedure-level entry (=>2), and csoShowRuntimePackages adds the unit-level entry (=>3).
    // ddNone, ddModule, thread 8 and the non-running entry appear in no case, and the module path
    // is cut down to its file name.
    struct Case {
        TCallStackOptions options;
        QString expected;
    } cases[] = {
        {{}, source},
        {csoShowDLLs, procedure + source},
        {csoShowRuntimePackages, unit + source},
        {csoShowDLLs | csoShowRuntimePackages, procedure + unit + source},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FormatCallStack(entries, 7, c.options), c.expected) << c.options.toInt();

    // Without a class name, the procedure stands alone between the unit and the line. An empty
    // entry list formats to empty text.
    TDebugInfo freeFunction = entry(ddSourceCode);
    freeFunction.ClassName.clear();
    EXPECT_EQ(FormatCallStack({freeFunction}, 7, {}), QStringLiteral("libnet.so.1=>Net.cpp=>Get=>4\r\n"));
    EXPECT_EQ(FormatCallStack({}, 7, csoShowDLLs), QString());
}

TEST(CallStackFormat, SplitsDemangledNames)
{
    const struct {
        const char *demangled, *className, *procedure;
    } cases[] = {
        {"main", "", "main"},
        {"throwPlain(QString const&)", "", "throwPlain"},
        {"TForm_SmartException::ShowSimple()", "TForm_SmartException", "ShowSimple"},
        {"ns::TClass::Get(int, char const*) const", "ns::TClass", "Get"},
        {"std::vector<int, std::allocator<int> >::at(unsigned long)", "std::vector<int, std::allocator<int> >", "at"},
        {"void ns::apply<std::pair<int, int> >(std::pair<int, int>&&)", "ns", "apply<std::pair<int, int> >"},
        {"(anonymous namespace)::helper()", "(anonymous namespace)", "helper"},
        {"QString::operator<(QString const&) const", "QString", "operator<"},
        {"Foo::operator()(int) [clone .cold]", "Foo", "operator()"},
        {"run()::{lambda()#1}::operator()() const", "run()::{lambda()#1}", "operator()"},
        {"std::_Function_handler<void (), X>::_M_invoke(std::_Any_data const&)",
         "std::_Function_handler<void (), X>", "_M_invoke"},
    };
    // For example, "Foo::operator()(int) [clone .cold]" gives Foo and operator(), and in "void
    // ns::apply<…>(…)" the leading return type belongs to neither part.
    for (const auto &c : cases) {
        QString className, procedure;
        SplitFunctionName(QString::fromLatin1(c.demangled), className, procedure);
        EXPECT_EQ(className, QString::fromLatin1(c.className)) << c.demangled;
        EXPECT_EQ(procedure, QString::fromLatin1(c.procedure)) << c.demangled;
    }
}

TEST(SmartExceptionClass, TakesTheParentsMessageAndKeepsTheParentAlive)
{
    QObject sender;
    std::exception_ptr cause;
    try {
        throw EOSError(2, QStringLiteral("No such file"));
    } catch (...) {
        cause = std::current_exception();
    }
    // The wrapper takes its message from a std::exception parent and keeps the parent through its
    // exception_ptr. Code, details and XML details start out empty.
    const ESmartException wrapped(&sender, cause);
    cause = nullptr; // the wrapper alone keeps the parent
    EXPECT_EQ(wrapped.message(), QStringLiteral("No such file"));
    ASSERT_NE(dynamic_cast<const EOSError *>(wrapped.ParentException()), nullptr);
    EXPECT_EQ(dynamic_cast<const EOSError *>(wrapped.ParentException())->errorCode(), 2);
    EXPECT_EQ(wrapped.Code, 0);
    EXPECT_TRUE(wrapped.Details.isEmpty());
    EXPECT_EQ(wrapped.XMLDetails, nullptr);
    EXPECT_EQ(wrapped.Sender(), &sender);
    EXPECT_EQ(wrapped.SenderClassName(), QStringLiteral("QObject"));

    // Without a parent the message falls back to INTERNAL EXCEPTION, and without a sender the
    // class name is empty.
    const ESmartException bare(nullptr);
    EXPECT_EQ(bare.message(), QStringLiteral("INTERNAL EXCEPTION"));
    EXPECT_EQ(bare.ParentException(), nullptr);
    EXPECT_TRUE(bare.SenderClassName().isEmpty());

    // A parent that is no std::exception is kept but has no message to take.
    const ESmartException odd(nullptr, std::make_exception_ptr(42));
    EXPECT_EQ(odd.message(), QStringLiteral("INTERNAL EXCEPTION"));
    // A parent that is not a std::exception is not exposed through ParentException.
    EXPECT_EQ(odd.ParentException(), nullptr);
}
