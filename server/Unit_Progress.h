#pragma once
// The modal progress dialog through which every server request of the login
// flow runs: a worker thread does the blocking request while the dialog waits
// modally; the worker closes it. Cancel does not abort: it restarts the loader.

#include "server/HTTPDataProvider.h"
#include "server/RestConnection.h"
#include "server/XMLDataProvider.h"

#include <QDialog>
#include <QThread>

#include <exception>
#include <functional>
#include <memory>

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
    // "URL: <url>" as details; a REST failure never raises (an EVerantaApi
    // is shown in a message box, others are dropped).
    void HTTPRequest(THTTPDataProvider *Provider);
    void XMLRequest(TXMLDataProvider *Provider);
    void RestRequest(TRestConnection *Connection);

    // The body of the last plain HTTP request.
    QByteArray HTTPResponse;
    // Cancel's action; by default a fresh instance of the loader is started
    // and this process ends with status 0.
    std::function<void()> RestartProgram;

    TPropertyManager *PropertyManager() const { return FPropertyManager; }

    QLabel *Image;
    QLabel *Label_Status;
    QWidget *Panel_Action;
    QPushButton *Button_Break;

public slots:
    void Button_BreakClick();
    // The worker's synchronized close.
    void CloseByWorker();
    // Escape and the window's close button must not end the wait: only the
    // worker does.
    void reject() override {}

private:
    // Runs the prepared thread under the modal wait; the request's URL names
    // HTTP and XML failures (null for REST).
    void RunRequest(TRequestThread &Thread, const TURL *URL);
    void RaiseConnectionError(std::exception_ptr Cause, const TURL &URL);
    void ShowRestError(std::exception_ptr Cause);

    std::unique_ptr<Ui::TForm_Progress> FUi;
    TPropertyManager *FPropertyManager;
};

// The one progress dialog (created at start-up), or null.
extern TForm_Progress *Form_Progress;
