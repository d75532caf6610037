/*
 * Routes exceptions thrown during event handling either to a caller-set hook or to a dialog.
 * notify wraps Qt's dispatch. ShowException rethrows the caught exception to learn its type, then
 * picks a plain message box or the error form's simple view.
 */
#include "loader/Application.h"

#include "errors/Form_SmartException.h"
#include "errors/SmartException.h"
#include "loader/CommonUtils.h"
#include "localization/Unit_Language.h"
#include "platform/ApplicationTitle.h"

bool TApplication::notify(QObject *Receiver, QEvent *Event)
{
    try {
        return QApplication::notify(Receiver, Event);
    } catch (...) {
        if (OnException)
            OnException(Receiver, std::current_exception());
        else
            ShowException(Receiver, std::current_exception());
    }
    // Reached only after an exception was caught, so the event counts as not handled.
    return false;
}

void ShowPlainMessage(const QString &Message)
{
    // Falls back to a literal "OK" when no language is loaded yet, such as for an error raised
    // during startup.
    const QString ok = Language() ? Language()->Get(QStringLiteral("mbOK")) : QStringLiteral("OK");
    ShowMessageDialog(ApplicationTitle(), Message, TMsgDlgType::Custom, {ok}, QMessageBox::Ok);
}

void ShowException(QObject *Sender, std::exception_ptr E)
{
    try {
        std::rethrow_exception(E);
    } catch (const EInformationException &Info) {
        ShowPlainMessage(Info.message());
    } catch (const std::exception &Error) {
        Form_SmartException()->MakeException(Sender, Error, true, QString());
        Form_SmartException()->ShowSimple();
    } catch (...) {
        const Exception unknown(QStringLiteral("Unknown exception"));
        Form_SmartException()->MakeException(Sender, unknown, true, QString());
        Form_SmartException()->ShowSimple();
    }
}
