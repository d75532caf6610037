#pragma once
// The registration service's wire format: the "fields" and "registrate"
// JSON-RPC request texts, the worker that posts one request, and the readers
// of its answers into the field model.

#include "platform/Exceptions.h"
#include "registration/RegistrationRec.h"
#include "server/HttpClient.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QThread>

#include <exception>
#include <memory>

// An answer that is not the JSON object the protocol needs.
ZORVAN_EXCEPTION_CLASS(ERegistrationAnswer, Exception)

// The result of a successful registration.
struct TRInfo {
    QString Login;
    QString Password;
    QString Schema;
    QString Entry;
    QString Email;
};

// Both texts byte for byte as the service expects them (blanks included).
// Params is TFields::GetParams; the provider id and the language code are
// escaped like field values.
QString FieldsRequestText(const QString &Params, const QString &ProviderId, const QString &Language);
QString RegistrateRequestText(const QString &Params, const QString &ProviderId);

// Sets the headers every registration request carries; the user agent is the
// process-wide one at this moment.
void SetupRegistrationClient(HttpClient &Http);

// The answer body as a JSON object; ERegistrationAnswer otherwise.
QJsonObject ParseAnswer(const QByteArray &Body);

// The "error" member of an answer.
struct TRegistrationError {
    int Code = 0;
    QString Message;
    QString Data; // JSON text of "data", empty when absent
    // -32001 and -32005: field values rejected, Data names the fields.
    bool IsRejection() const { return Code == -32001 || Code == -32005; }
    // The text shown for a fatal error.
    QString Text() const { return Message.isEmpty() ? Data : Message; }
};
// False when the answer has no "error" member. A code whose text is not an
// integer raises EConvertError.
bool ReadErrorAnswer(const QJsonObject &Answer, TRegistrationError &Error);

// One page read from a fields answer. Fields whose id is already held by
// Fields are dropped; a linked field shares the option list of the field it
// links to when that one is in Fields. False when the answer has no "result"
// object (Page is then left empty).
bool ReadFieldsAnswer(const QJsonObject &Answer, const TFields &Fields, TBundleFields &Page,
                      bool &Completed);

// LOGIN, PASSWORD and SCHEMA of a registration answer; ERegistrationAnswer
// when it has no "result" object.
void ReadRegistrationAnswer(const QJsonObject &Answer, TRInfo &Info);

// In the unit's own namespace: the progress dialog's worker (server/) has
// the same name.
namespace RegistrationUnit {

// Posts one request on its own thread and hands the answer body over to the
// user-interface thread, waiting until it has been processed there. It never
// touches its starter: everything goes through its two signals, so a starter
// that is destroyed meanwhile simply receives nothing (Qt removes the
// connections and any hand-over already queued, which releases the wait).
// It deletes itself when it has finished.
class TRequestThread : public QThread {
    Q_OBJECT
public:
    // Http is shared so that it outlives a starter that goes away first.
    TRequestThread(std::shared_ptr<HttpClient> Http, QString URL, QByteArray Request);

    // The error raised while posting, or null.
    std::exception_ptr RaisedException;

signals:
    // Connected blocking-queued: the worker waits for the slot.
    void AnswerReceived(const QByteArray &Body);
    void RequestFailed(std::exception_ptr Error);

protected:
    void run() override;

private:
    std::shared_ptr<HttpClient> Http;
    QString FURL;
    QByteArray Request;
};

} // namespace RegistrationUnit
