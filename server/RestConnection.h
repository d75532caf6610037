#pragma once
// The JSON REST client of the password-reset service. TForm_Progress::RestRequest
// takes a TRestConnection: it runs DoRequest() on its worker thread, shows an
// EVerantaApi that escapes it and drops any other failure; the caller then reads
// the outcome from the connection (GetJsonValue, ResponseCode).

#include "platform/Exceptions.h"
#include "server/HTTPDataProvider.h"
#include "server/HttpClient.h"
#include "xml/TrevixXMLNode.h"

#include <QJsonObject>

#include <exception>

// An error answer of the service; the message is the service's own text.
class EVerantaApi : public Exception {
public:
    EVerantaApi(const QString &message, qint32 errorCode) : Exception(message), m_errorCode(errorCode) {}
    qint32 ErrorCode() const { return m_errorCode; }
    QString className() const override { return QStringLiteral("EVerantaApi"); }

private:
    qint32 m_errorCode;
};

enum THTTPMethod { hmPost, hmPut };

class TRestConnection {
public:
    TRestConnection();
    TRestConnection(const TRestConnection &) = delete;
    TRestConnection &operator=(const TRestConnection &) = delete;
    virtual ~TRestConnection();

    // From the client file's "reset_password" element: host and path of "url",
    // "port" (a non-number raises the variant conversion error), "protocol".
    void SetConnectionParams(const IXMLNodePtr &node);
    // Sends URL.Body with HTTPMethod to URL.URL_String(). A failure of the
    // platform's class closes the connection and goes to HandleError.
    virtual void DoRequest();
    // Status of the last answer; 0 when none arrived.
    int ResponseCode() const { return InputStream.statusCode; }
    // Safe from any thread: ends the running request at once (it fails as a
    // closed connection). Stays in force until HTTP_Client.clearAbort().
    void Abort() { HTTP_Client.abort(); }

    THTTPMethod HTTPMethod = hmPost;
    TURL URL;
    HttpClient HTTP_Client;

protected:
    // Does nothing here: a failed request ends quietly.
    virtual void HandleError(std::exception_ptr error);
    // The body of the last answer that completed.
    const QByteArray &ResponseBody() const { return InputStream.body; }

private:
    HttpResponse InputStream;
};

class TResetPasswordConnection : public TRestConnection {
public:
    // POST "passwords" with the user name, sent as typed.
    void PrepareFogotPassword(const QString &userName);
    // PUT "passwords/<id>" with code, id and the new password.
    void PrepareResetPassword(const QString &passwordResetID, const QString &resetCode,
                              const QString &password);
    // Forgets the members of earlier answers, then the request; the members
    // are those of its answer (none when it is not a JSON object or the
    // request failed), so no earlier request's id outlives a new request.
    void DoRequest() override;
    // The text of a member (a string without quotes, a number as the reader
    // wrote it back, true/false, a nested value as compact JSON); empty when
    // absent or null.
    QString GetJsonValue(const QString &pairName) const;

protected:
    // 400 raises EVerantaApi
    // with the body's "message" (the body itself when it is not JSON); every
    // other failure is raised again.
    void HandleError(std::exception_ptr error) override;

private:
    QJsonObject JSONObject;
};
