#include "server/Unit_Progress.h"

#include "errors/Form_SmartException.h"
#include "errors/SmartException.h"
#include "localization/PropertyManager.h"
#include "platform/Accessibility.h"
#include "localization/Unit_Language.h"
#include "platform/DialogUtils.h"
#include "platform/ProcessUtils.h"
#include "ui_Unit_Progress.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <utility>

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
    InstallAccessibility();
    FUi->setupUi(this);
    setObjectName(QStringLiteral("Form_Progress"));
    Image = FUi->Image;
    Label_Status = FUi->Label_Status;
    Panel_Action = FUi->Panel_Action;
    Button_Break = FUi->Button_Break;
    // A title and no title-bar buttons: no maximize, and the size is fixed on showing.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setModal(true);
    connect(Button_Break, &QPushButton::clicked, this, &TForm_Progress::Button_BreakClick);
    FHideTimer.setSingleShot(true);
    FHideTimer.setInterval(0);
    connect(&FHideTimer, &QTimer::timeout, this, &QWidget::hide);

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
    RunHTTPRequest(thread, *Provider, [Provider] { Provider->Abort(); });
}

void TForm_Progress::XMLRequest(TXMLDataProvider *Provider)
{
    TRequestThread thread(this);
    thread.XMLDataProvider = Provider;
    RunHTTPRequest(thread, Provider->HTTP, [Provider] { Provider->Abort(); });
}

void TForm_Progress::RunHTTPRequest(TRequestThread &Thread, THTTPDataProvider &HTTP,
                                    const std::function<void()> &Abort)
{
    // A cancel before the request starts, or between the attempts of a retry,
    // still ends it as aborted.
    std::function<bool()> previous = std::exchange(HTTP.cancelRequested, [&Thread] { return Thread.Cancelled.load(); });
    try {
        RunRequest(Thread, &HTTP.URL, Abort);
    } catch (...) {
        HTTP.cancelRequested = std::move(previous);
        throw;
    }
    HTTP.cancelRequested = std::move(previous);
}

void TForm_Progress::RestRequest(TRestConnection *Connection)
{
    TRequestThread thread(this);
    thread.RestConnection = Connection;
    Connection->HTTP_Client.clearAbort();
    RunRequest(thread, nullptr, [Connection] { Connection->Abort(); });
}

void TForm_Progress::RunRequest(TRequestThread &Thread, const TURL *URL, std::function<void()> Abort)
{
    FHideTimer.stop();
    if (!isVisible()) {
        ShowCentred();
        // What the dialog waits for, told without moving the focus from Cancel.
        setAccessibleDescription(Label_Status->text());
        AnnounceNameChange(Label_Status);
    }
    QEventLoop wait;
    FWait = &wait;
    FThread = &Thread;
    FAbort = std::move(Abort);
    Thread.start();
    wait.exec(QEventLoop::DialogExec);
    FWait = nullptr;
    FThread = nullptr;
    FAbort = nullptr;
    Thread.wait();
    // The next request of the same flow usually follows at once: the dialog
    // stays where it is until the event loop runs without one.
    FHideTimer.start();
    if (!Thread.RaisedException)
        return;
    if (URL)
        RaiseConnectionError(Thread.RaisedException, *URL);
    ShowRestError(Thread.RaisedException);
}

void TForm_Progress::ShowCentred()
{
    // The window manager draws the title in a bold font beside its icon and buttons.
    QFont titleFont = font();
    titleFont.setBold(true);
    constexpr int titleBarAllowance = 96;
    const int titleWidth = QFontMetrics(titleFont).horizontalAdvance(windowTitle()) + titleBarAllowance;
    const int width = std::max({255, titleWidth, minimumSizeHint().width()});
    setFixedSize(width, std::max(81, heightForWidth(width)));
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    show();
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
        hide();
        ShowMessageDialog(Language()->Get(QStringLiteral("Error")), E.message(), TMsgDlgType::Error,
                          {Language()->Get(QStringLiteral("mbOK"))}, QMessageBox::Ok);
    } catch (...) {
        // Other REST failures are silent: the caller reads the connection's result.
    }
}

void TForm_Progress::Button_BreakClick()
{
    if (!FThread)
        return;
    FThread->Cancelled = true;
    if (FAbort)
        FAbort();
}

void TForm_Progress::reject()
{
    Button_BreakClick();
}

void TForm_Progress::closeEvent(QCloseEvent *Event)
{
    Event->ignore();
    Button_BreakClick();
}

void TForm_Progress::CloseByWorker()
{
    if (FWait)
        FWait->quit();
}
