/*
 * Builds the text report of an exception from small helpers: the kernel release and version, line
 * breaks rewritten as CR LF, and the raise time using the locale's time separator. MakeException
 * takes the exception's call stack from the crash reporter and puts any stack a worker saved in
 * front of it. It picks the header from the wrapped parent exception when there is one. It then
 * emits labelled items and joins them into one text.
 */
#include "errors/ExceptionReport.h"

#include "errors/CrashReporter.h"
#include "errors/SmartException.h"

#include <QLocale>
#include <QRegularExpression>
#include <sys/utsname.h>

QString WindowsVersion()
{
    // uname runs once and its text is cached, so a failing call gives an empty string for the rest
    // of the process.
    static const QString text = [] {
        utsname name{};
        if (uname(&name) != 0)
            return QString();
        return QString::fromLocal8Bit(name.release) + QLatin1Char(' ') + QString::fromLocal8Bit(name.version);
    }();
    return text;
}

QString AdjustLineBreaks(const QString &Text)
{
    const QChar cr(u'\r');
    const QChar lf(u'\n');
    QString result;
    result.reserve(Text.size());
    for (qsizetype i = 0; i < Text.size(); ++i) {
        const QChar c = Text[i];
        if (c != cr && c != lf) {
            result += c;
            continue;
        }
        // A pair of different break characters is one break.
        if (i + 1 < Text.size() && (Text[i + 1] == cr || Text[i + 1] == lf) && Text[i + 1] != c)
            ++i;
        result += QLatin1String("\r\n");
    }
    return result;
}

QString FormatRaiseTime(const QDateTime &Time, const QString &TimeSeparator)
{
    return Time.toString(QStringLiteral("yyyy-MM-dd ")) + Time.toString(QStringLiteral("HH")) + TimeSeparator
        + Time.toString(QStringLiteral("mm")) + TimeSeparator + Time.toString(QStringLiteral("ss"));
}

QString SystemTimeSeparator()
{
    // The first character between the hours and the minutes of the locale's format.
    const QString format = QLocale::system().timeFormat(QLocale::ShortFormat);
    // For "h:mm AP" the hours end at index 1, giving ":"; when the character after the hours is
    // 'm', any other letter or the end of the format, ":" is used.
    const qsizetype hours = format.indexOf(QRegularExpression(QStringLiteral("[hH]")));
    if (hours >= 0) {
        qsizetype i = hours;
        while (i < format.size() && (format[i] == u'h' || format[i] == u'H'))
            ++i;
        if (i < format.size() && format[i] != u'm' && !format[i].isLetter())
            return QString(format[i]);
    }
    return QStringLiteral(":");
}

// Kept in the hook's section so that a stack captured during on-demand processing starts at the
// first frame outside this function.
ZORVAN_HOOK_CODE TExceptionReportText TExceptionReport::MakeException(const QObject *Sender, const std::exception &E,
                                                                       const QString &AdditionalText)
{
    TCrashReporter &reporter = TCrashReporter::instance();
    LastExceptionCallStack = reporter.TakeCallStack(E);
    const QString saved = reporter.TakeSavedCallStack();
    if (!saved.isEmpty())
        LastExceptionCallStack = saved + QLatin1String("...\r\n") + LastExceptionCallStack;

    QString header;
    QString code;
    QString details;
    if (const auto *smart = dynamic_cast<const ESmartException *>(&E)) {
        // A wrapped parent supplies the class and message; code and details come only from smart
        // exceptions and stay empty otherwise.
        if (const std::exception *parent = smart->ParentException())
            header = exceptionClassName(*parent) + QLatin1String(" in ") + smart->SenderClassName()
                + QLatin1String("\r\n") + exceptionMessage(*parent);
        else
            header = exceptionClassName(E) + QLatin1String(" in ") + smart->SenderClassName();
        code = QString::number(smart->Code);
        details = smart->Details;
    } else {
        header = exceptionClassName(E) + QLatin1String(" in ") + objectClassName(Sender);
    }

    TExceptionReportText report;
    report.Message = exceptionMessage(E);
    QStringList &lines = report.Lines;
    lines << QStringLiteral("EXCEPTION") << header << QStringLiteral("CODE") << code << QStringLiteral("MESSAGE")
          << report.Message << QStringLiteral("DETAILS") << AdjustLineBreaks(details) << QStringLiteral("CALL STACK")
          << LastExceptionCallStack;
    if (ShowWindowsVersion)
        lines << QStringLiteral("WINDOWS VERSION") << WindowsVersion();
    lines << QStringLiteral("APPLICATION INFO") << ApplicationInfo << QStringLiteral("RAISE TIME")
          << FormatRaiseTime(Clock(), TimeSeparator);
    if (!AdditionalText.isEmpty())
        lines << AdditionalText;
    // Items may already hold CR LF breaks (the call stack), so each item simply gets one more.
    for (const QString &line : lines)
        report.Text += line + QLatin1String("\r\n");
    return report;
}
