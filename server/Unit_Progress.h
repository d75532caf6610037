#pragma once
// The modal progress dialog through which every server request of the login
// flow runs: a worker thread does the blocking request while the dialog waits
// modally; the worker ends the wait. Cancel, Escape and closing the window
// abort the request in place. Consecutive requests of one flow keep the
// dialog up: it goes when the event loop next runs without a request.

#include "server/HTTPDataProvider.h"
#include "server/RestConnection.h"
#include "server/XMLDataProvider.h"

#include <QDialog>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>

class QEventLoop;
class QLabel;
class QPushButton;
class TForm_Progress;
class TPropertyManager;
namespace Ui {
class TForm_Progress;
}

// One request on its own thread; exactly one of the three request fields is set.
class TRequestThread : public QThread {
    Q_OBJECT
public:
    explicit TRequestThread(TForm_Progress *Form) : FForm(Form) {}

    THTTPDataProvider *HTTPDataProvider = nullptr;
    TXMLDataProvider *XMLDataProvider = nullptr;
    TRestConnection *RestConnection = nullptr;
    // The failure that ended the request.
    std::exception_ptr RaisedException;
    // Set by a cancel; a request that starts afterwards ends as aborted.
    std::atomic<bool> Cancelled = false;

protected:
    void run() override; // Execute

private:
    void DoRequest();
    TForm_Progress *FForm;
};

class TForm_Progress : public QDialog {
    Q_OBJECT
public:
    explicit TForm_Progress(QWidget *AOwner = nullptr);
    ~TForm_Progress() override;

    // Each returns when the request has ended. An HTTP or XML failure raises
    // ESmartException "ServerConnectionError" wrapping the cause, with
    // "URL: <url>" as details (a cancel wraps EHTTPDataProvider httpAborted);
    // a REST failure never raises (an EVerantaApi is shown in a message box,
    // others, a cancel included, are dropped).
    void HTTPRequest(THTTPDataProvider *Provider);
    void XMLRequest(TXMLDataProvider *Provider);
    void RestRequest(TRestConnection *Connection);

    // The body of the last plain HTTP request.
    QByteArray HTTPResponse;

    TPropertyManager *PropertyManager() const { return FPropertyManager; }

    QLabel *Image;
    QLabel *Label_Status;
    QWidget *Panel_Action;
    QPushButton *Button_Break;

public slots:
    // Aborts the running request; the worker then ends the wait.
    void Button_BreakClick();
    // The worker's synchronized close.
    void CloseByWorker();
    // Escape cancels like the button; only the worker ends the wait.
    void reject() override;

protected:
    // Closing the window cancels too.
    void closeEvent(QCloseEvent *Event) override;

private:
    // Runs the prepared thread under the modal wait; Abort stops its request
    // from the user-interface thread. The request's URL names HTTP and XML
    // failures (null for REST).
    void RunRequest(TRequestThread &Thread, const TURL *URL, std::function<void()> Abort);
    void RunHTTPRequest(TRequestThread &Thread, THTTPDataProvider &HTTP, const std::function<void()> &Abort);
    // Shown at the centre of the screen, wide enough for its title.
    void ShowCentred();
    void RaiseConnectionError(std::exception_ptr Cause, const TURL &URL);
    void ShowRestError(std::exception_ptr Cause);

    std::unique_ptr<Ui::TForm_Progress> FUi;
    TPropertyManager *FPropertyManager;
    QEventLoop *FWait = nullptr;
    std::function<void()> FAbort; // set while a request runs
    TRequestThread *FThread = nullptr;
    QTimer FHideTimer;
};

// The one progress dialog (created at start-up), or null.
extern TForm_Progress *Form_Progress;
