#include "server/Unit_Progress.h"

#include "errors/Form_SmartException.h"
#include "errors/SmartException.h"
#include "localization/PropertyManager.h"
#include "localization/Unit_Language.h"
#include "platform/DialogUtils.h"
#include "platform/ProcessUtils.h"
#include "ui_Unit_Progress.h"

#include <QCoreApplication>

#include <unistd.h>

TForm_Progress *Form_Progress = nullptr;

void TRequestThread::run()
{
    RaisedException = nullptr;
    try {
        DoRequest();
    } catch (const std::exception &E) {
        TForm_SmartException::SaveCallStack(E);
        RaisedException = std::current_exception();
    } catch (...) {
        // Anything else too: an exception left on this thread would end the
        // process, and the dialog must close in any case.
        RaisedException = std::current_exception();
    }
    QMetaObject::invokeMethod(FForm, &TForm_Progress::CloseByWorker, Qt::BlockingQueuedConnection);
}

void TRequestThread::DoRequest()
{
    if (HTTPDataProvider)
        FForm->HTTPResponse = HTTPDataProvider->GetString();
    else if (XMLDataProvider)
        XMLDataProvider->GetXMLData();
    else
        RestConnection->DoRequest();
}

TForm_Progress::TForm_Progress(QWidget *AOwner)
    : QDialog(AOwner), FUi(std::make_unique<Ui::TForm_Progress>())
{
    FUi->setupUi(this);
    setObjectName(QStringLiteral("Form_Progress"));
    Image = FUi->Image;
    Label_Status = FUi->Label_Status;
    Panel_Action = FUi->Panel_Action;
    Button_Break = FUi->Button_Break;
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint);
    setModal(true);

    RestartProgram = [] {
        RunProgram(QCoreApplication::applicationFilePath(), QString());
        ::_exit(0);
    };
    connect(Button_Break, &QPushButton::clicked, this, &TForm_Progress::Button_BreakClick);

    FPropertyManager = new TPropertyManager(this);
    FPropertyManager->LanguageSection = QStringLiteral("Form_Progress");
    FPropertyManager->SetCommonLineSeparator(QStringLiteral("\\n"));
    FPropertyManager->LanguageAutoLoad = altAfterCreate;
    FPropertyManager->FormCreated();
    Form_Progress = this;
}

TForm_Progress::~TForm_Progress()
{
    if (Form_Progress == this)
        Form_Progress = nullptr;
}

void TForm_Progress::HTTPRequest(THTTPDataProvider *Provider)
{
    TRequestThread thread(this);
    thread.HTTPDataProvider = Provider;
    RunRequest(thread, &Provider->URL);
}

void TForm_Progress::XMLRequest(TXMLDataProvider *Provider)
{
    TRequestThread thread(this);
    thread.XMLDataProvider = Provider;
    RunRequest(thread, &Provider->HTTP.URL);
}

void TForm_Progress::RestRequest(TRestConnection *Connection)
{
    TRequestThread thread(this);
    thread.RestConnection = Connection;
    RunRequest(thread, nullptr);
}

void TForm_Progress::RunRequest(TRequestThread &Thread, const TURL *URL)
{
    Thread.start();
    exec();
    Thread.wait();
    if (!Thread.RaisedException)
        return;
    if (URL)
        RaiseConnectionError(Thread.RaisedException, *URL);
    ShowRestError(Thread.RaisedException);
}

void TForm_Progress::RaiseConnectionError(std::exception_ptr Cause, const TURL &URL)
{
    ESmartException error(this, Cause);
    error.setMessage(Language()->Get(QStringLiteral("ServerConnectionError")));
    error.Details = QStringLiteral("URL: ") + URL.URL_String();
    throw error;
}

void TForm_Progress::ShowRestError(std::exception_ptr Cause)
{
    try {
        std::rethrow_exception(Cause);
    } catch (const EVerantaApi &E) {
        ShowMessageDialog(Language()->Get(QStringLiteral("Error")), E.message(), TMsgDlgType::Error,
                          {Language()->Get(QStringLiteral("mbOK"))}, QMessageBox::Ok);
    } catch (...) {
        // Other REST failures are silent: the caller reads the connection's result.
    }
}

void TForm_Progress::Button_BreakClick()
{
    RestartProgram();
}

void TForm_Progress::CloseByWorker()
{
    done(QDialog::Accepted);
}
