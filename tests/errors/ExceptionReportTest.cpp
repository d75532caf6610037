// Report texts, whole, with a fixed clock; the worker's saved stack joined in
// front of the wrapping exception's.
#include "errors/CrashReporter.h"
#include "errors/ExceptionReport.h"
#include "errors/SmartException.h"

#include "PrintQString.h"

#include <gtest/gtest.h>

#include <QObject>
#include <thread>

// The sender whose class name the reports print after "in".
class TForm_Test : public QObject {
};

// Overrides className, so reports show ENetworkFailure instead of the base class.
class ENetworkFailure : public Exception {
public:
    using Exception::Exception;
    QString className() const override { return QStringLiteral("ENetworkFailure"); }
};

namespace {

const QString crlf = QStringLiteral("\r\n");

class ExceptionReportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Whole texts need an empty call stack: an inactive reporter gives one.
        TCrashReporter::instance().Uninstall();
        report.ApplicationInfo = QStringLiteral("Zorvan 1.0.0.1");
        // The fixed clock and separator make the RAISE TIME line exact: 2024-03-05 07:08:09.
        report.Clock = [] { return QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9)); };
        report.TimeSeparator = QStringLiteral(":");
    }
    void TearDown() override { TCrashReporter::instance().Install(); }

    // The closing sections of every report here: OS text, application info and raise time, each
    // heading followed by its value and a CRLF.
    QString tail() const
    {
        return QStringLiteral("WINDOWS VERSION\r\n") + WindowsVersion() + crlf
            + QStringLiteral("APPLICATION INFO\r\nZorvan 1.0.0.1\r\nRAISE TIME\r\n2024-03-05 07:08:09\r\n");
    }

    TExceptionReport report;
    TForm_Test form;
};

} // namespace

TEST_F(ExceptionReportTest, PlainExceptionInAForm)
{
    const EConvertError error(QStringLiteral("'x' is not a valid integer value"));
    // Empty CODE and DETAILS values still print their heading followed by an empty line.
    const TExceptionReportText text = report.MakeException(&form, error, QString());
    EXPECT_EQ(text.Text, QStringLiteral("EXCEPTION\r\nEConvertError in TForm_Test\r\nCODE\r\n\r\n"
                                        "MESSAGE\r\n'x' is not a valid integer value\r\nDETAILS\r\n\r\n"
                                        "CALL STACK\r\n\r\n")
                             + tail());
    EXPECT_EQ(text.Message, QStringLiteral("'x' is not a valid integer value"));
    // 16 lines: eight headings and eight values, three of the values empty.
    EXPECT_EQ(text.Lines.size(), 16);
}

TEST_F(ExceptionReportTest, WrappedNetworkFailureShowsTheParentAndTheDetails)
{
    std::exception_ptr cause;
    try {
        throw ENetworkFailure(QStringLiteral("Connection refused"));
    } catch (...) {
        cause = std::current_exception();
    }
    ESmartException wrapped(&form, cause);
    wrapped.setMessage(QStringLiteral("Could not connect to the server."));
    // Mixed breaks in Details come out as CRLF. \n\r and \r\n each count as one break, and the
    // trailing CRLF plus the section's own gives an empty line.
    wrapped.Details = QStringLiteral("URL: http://127.0.0.1/cfg\nHeaders:\rA: 1\n\rB: 2\r\n");
    // Sender of the report is another object: the wrapper's own sender counts.
    QObject application;
    // The EXCEPTION section names the parent's class and the wrapper's sender, then the parent's
    // message. CODE shows the wrapper's 0 and MESSAGE its own text, and the extra text follows the
    // tail on a line of its own.
    EXPECT_EQ(report.MakeException(&application, wrapped, QStringLiteral("extra")).Text,
              QStringLiteral("EXCEPTION\r\nENetworkFailure in TForm_Test\r\nConnection refused\r\nCODE\r\n0\r\n"
                             "MESSAGE\r\nCould not connect to the server.\r\n"
                             "DETAILS\r\nURL: http://127.0.0.1/cfg\r\nHeaders:\r\nA: 1\r\nB: 2\r\n\r\n"
                             "CALL STACK\r\n\r\n")
                  + tail() + QStringLiteral("extra\r\n"));
}

TEST_F(ExceptionReportTest, WrapperWithoutParentAndWithoutOsSection)
{
    ESmartException wrapped(&form);
    wrapped.Code = -5;
    report.ShowWindowsVersion = false;
    // Without a parent, the class is ESmartException and the message is INTERNAL EXCEPTION. With
    // ShowWindowsVersion off, the OS section is left out entirely, and a null report sender still
    // shows the wrapper's own sender.
    EXPECT_EQ(report.MakeException(nullptr, wrapped, QString()).Text,
              QStringLiteral("EXCEPTION\r\nESmartException in TForm_Test\r\nCODE\r\n-5\r\n"
                             "MESSAGE\r\nINTERNAL EXCEPTION\r\nDETAILS\r\n\r\nCALL STACK\r\n\r\n"
                             "APPLICATION INFO\r\nZorvan 1.0.0.1\r\nRAISE TIME\r\n2024-03-05 07:08:09\r\n"));
}

TEST_F(ExceptionReportTest, ForeignExceptionUsesItsTypeAndWhat)
{
    const std::out_of_range error("vector::_M_range_check");
    // A standard exception shows its demangled type and its what() text, and CODE stays empty.
    const QString text = report.MakeException(&form, error, QString()).Text;
    EXPECT_TRUE(text.startsWith(QStringLiteral("EXCEPTION\r\nstd::out_of_range in TForm_Test\r\nCODE\r\n\r\n"
                                               "MESSAGE\r\nvector::_M_range_check\r\n")));
}

TEST(ReportPieces, LineBreaksBecomeCrLf)
{
    const struct {
        const char *in, *out;
    } cases[] = {
        {"a\rb\nc\r\nd\n\re", "a\r\nb\r\nc\r\nd\r\ne"},
        {"\r\r", "\r\n\r\n"},
        {"\n\n", "\r\n\r\n"},
        {"\r\n\r\n", "\r\n\r\n"},
        {"\n\r\n", "\r\n\r\n"},
        {"plain", "plain"},
        {"", ""},
    };
    // \n\r and \r\n each make one break, and every other \r or \n is a break of its own; for
    // example, "\n\r\n" gives two breaks.
    for (const auto &c : cases)
        EXPECT_EQ(AdjustLineBreaks(QString::fromLatin1(c.in)), QString::fromLatin1(c.out)) << c.in;
}

TEST(ReportPieces, RaiseTimeUsesTheTimeSeparator)
{
    const QDateTime afternoon(QDate(987, 11, 30), QTime(23, 4, 5));
    // The year is padded to four digits, so 987 gives 0987. The separator replaces only the colons
    // of the time.
    EXPECT_EQ(FormatRaiseTime(afternoon, QStringLiteral(":")), QStringLiteral("0987-11-30 23:04:05"));
    EXPECT_EQ(FormatRaiseTime(afternoon, QStringLiteral(".")), QStringLiteral("0987-11-30 23.04.05"));
}

TEST(ReportPieces, OsTextIsKernelReleaseAndVersion)
{
    // The text is the kernel release, which contains a dot, then a space and the version.
    const QStringList parts = WindowsVersion().split(u' ');
    ASSERT_GE(parts.size(), 2);
    EXPECT_TRUE(parts[0].contains(u'.'));
}

// ---- a worker failure wrapped on the user-interface thread --------------

static const int workerThrowLine = __LINE__ + 3;
// noinline keeps the worker's throw as a frame of its own, named in the first stack line.
[[gnu::noinline]] static void workerFails()
{
    throw ENetworkFailure(QStringLiteral("Connection reset"));
}

static const int wrapThrowLine = __LINE__ + 6;
// Throws a copy of the wrapper on this thread, so the reporter records a second stack here.
[[gnu::noinline]] static void wrapOnUiThread(QObject *Sender, std::exception_ptr Failure)
{
    ESmartException wrapped(Sender, std::move(Failure));
    wrapped.setMessage(QStringLiteral("Could not connect to the server."));
    wrapped.Details = QStringLiteral("URL: http://127.0.0.1/cfg");
    throw wrapped;
}

TEST(WorkerFailureReport, WorkerStackThenDotsThenWrappingStack)
{
    TCrashReporter::instance().Install();
    // Empties the single saved slot, so only this worker's save is found.
    TCrashReporter::instance().TakeSavedCallStack();
    std::exception_ptr failure;
    std::thread worker([&] {
        try {
            workerFails();
        } catch (const std::exception &e) {
            SaveCallStack(e); // the worker's handler, before handing the failure over
            failure = std::current_exception();
        }
    });
    worker.join();
    ASSERT_FALSE(TCrashReporter::instance().SavedCallStack().isEmpty());

    TForm_Test form;
    TExceptionReport report;
    try {
        wrapOnUiThread(&form, failure);
    } catch (const ESmartException &e) {
        // The CALL STACK section is the worker's saved stack, a line of dots, and then the stack
        // of the wrapper's throw.
        const QString text = report.MakeException(&form, e, QString()).Text;
        const QString workerTop = QStringLiteral("test_errors=>ExceptionReportTest.cpp=>workerFails=>%1\r\n").arg(workerThrowLine);
        const QString wrapTop = QStringLiteral("test_errors=>ExceptionReportTest.cpp=>wrapOnUiThread=>%1\r\n").arg(wrapThrowLine);
        const qsizetype stackAt = text.indexOf(QStringLiteral("CALL STACK\r\n"));
        ASSERT_GE(stackAt, 0);
        // Cuts out the section body. 12 is the length of "CALL STACK\r\n", and the body ends
        // before the CRLF that precedes WINDOWS VERSION, so it keeps its own trailing CRLF.
        const QString stack = text.mid(stackAt + 12, text.indexOf(QStringLiteral("\r\nWINDOWS VERSION")) - stackAt - 12);
        EXPECT_TRUE(stack.startsWith(workerTop)) << stack.toStdString();
        const qsizetype dots = stack.indexOf(QStringLiteral("\r\n...\r\n"));
        ASSERT_GT(dots, 0) << stack.toStdString();
        // 7 is the length of "\r\n...\r\n", so the wrapper's top line starts right after the dots.
        EXPECT_EQ(stack.mid(dots + 7, wrapTop.size()), wrapTop) << stack.toStdString();
        EXPECT_TRUE(stack.endsWith(crlf));
        // The report also keeps the joined stack in LastExceptionCallStack.
        EXPECT_EQ(report.LastExceptionCallStack, stack);
        // Used up: the next report has no worker part.
        EXPECT_TRUE(TCrashReporter::instance().SavedCallStack().isEmpty());
        EXPECT_FALSE(report.MakeException(&form, e, QString()).Text.contains(QStringLiteral("\r\n...\r\n")));
    }
}
