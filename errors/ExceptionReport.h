#pragma once
// The text report of an exception that the error dialog shows and copies.

#include <QDateTime>
#include <QStringList>
#include <exception>
#include <functional>

class QObject;

// The operating-system text of the report: kernel release and version.
QString WindowsVersion();
// Every line break (CR, LF, CR LF or LF CR) written as CR LF.
QString AdjustLineBreaks(const QString &Text);
// "yyyy-mm-dd hh:nn:ss" with the given time separator in place of the colons.
QString FormatRaiseTime(const QDateTime &Time, const QString &TimeSeparator);
// The user's time separator (":" when the locale's time format shows none).
QString SystemTimeSeparator();

struct TExceptionReportText {
    QString Message;   // the exception's message (the simple view)
    QStringList Lines; // the report's lines; an item may hold several lines
    QString Text;      // every item followed by CR LF
};

// Builds reports. One per error dialog; it holds the dialog's report settings.
class TExceptionReport {
public:
    QString ApplicationInfo;
    bool ShowWindowsVersion = true;
    QString LastExceptionCallStack;
    // The clock and the time separator of "RAISE TIME" (fixed in tests).
    std::function<QDateTime()> Clock = [] { return QDateTime::currentDateTime(); };
    QString TimeSeparator = SystemTimeSeparator();

    // The report of E raised in Sender. Takes E's call stack from the crash
    // reporter, preceded by a worker's saved stack and a line "..." when one
    // is waiting (which is then used up).
    TExceptionReportText MakeException(const QObject *Sender, const std::exception &E,
                                       const QString &AdditionalText);
};
