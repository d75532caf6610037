#pragma once
// The application object with an exception hook: an exception that escapes an
// event handler reaches OnException instead of the event loop.

#include <QApplication>

#include <exception>
#include <functional>

class TApplication : public QApplication {
    Q_OBJECT
public:
    TApplication(int &Argc, char **Argv) : QApplication(Argc, Argv) {}

    bool notify(QObject *Receiver, QEvent *Event) override;

    // Null: the exception is shown by ShowException.
    std::function<void(QObject *Sender, std::exception_ptr E)> OnException;
};

// An EInformationException in a plain message box, anything else in the error
// dialog (simple view).
void ShowException(QObject *Sender, std::exception_ptr E);
// A message box without icon titled with the application's name.
void ShowPlainMessage(const QString &Message);
