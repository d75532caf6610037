/*
 * Builds the two JSON-RPC request texts, configures the HTTP client, and reads the service's
 * answers into the field model. TRequestThread posts one request away from the user-interface
 * thread. An answer body goes through ParseAnswer first, then ReadErrorAnswer, and only after that
 * through ReadFieldsAnswer or ReadRegistrationAnswer. Options are read as val1/val2 pairs, and a
 * linked field takes the option list of a field already held.
 */
#include "registration/RegistrationUnit.h"

#include "errors/CrashReporter.h"
#include "platform/Conversions.h"
#include "server/HTTPDataProvider.h"

#include <QJsonArray>
#include <QJsonDocument>

// Params is spliced in as the members of the "fields" object, so it must already be JSON text;
// only the provider id and the language are escaped. With Params "a":"1" the text begins
// {"jsonrpc": "2.0", "method": "fields", "params": {"fields": {"a":"1"},"providerId": "...
QString FieldsRequestText(const QString &Params, const QString &ProviderId, const QString &Language)
{
    return QStringLiteral("{\"jsonrpc\": \"2.0\", \"method\": \"fields\", \"params\": {\"fields\": {") + Params +
           QStringLiteral("},") + QStringLiteral("\"providerId\": \"") + JSONEscapeString(ProviderId) +
           QStringLiteral("\", \"language\":\"") + JSONEscapeString(Language) +
           QStringLiteral("\"}, \"id\":\"1\"}");
}

// Same shape as the fields request, but with method "registrate" and no language member.
QString RegistrateRequestText(const QString &Params, const QString &ProviderId)
{
    return QStringLiteral("{\"jsonrpc\": \"2.0\", \"method\": \"registrate\", \"params\": {\"fields\": {") +
           Params + QStringLiteral("},") + QStringLiteral("\"providerId\": \"") + JSONEscapeString(ProviderId) +
           QStringLiteral("\"}, \"id\":\"1\"}");
}

void SetupRegistrationClient(HttpClient &Http)
{
    Http.userAgent = HTTPUserAgent();
    Http.setRequestHeader("Accept", "text/javascript");
    Http.setRequestHeader("Content-Type", "application/json");
    Http.setRequestHeader("Content-Encoding", "utf-8");
}

// Two distinct failures: text that is not JSON at all, whose message carries Qt's parse error, and
// valid JSON whose top level is an array or a scalar.
QJsonObject ParseAnswer(const QByteArray &Body)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(Body, &error);
    if (error.error != QJsonParseError::NoError)
        throw ERegistrationAnswer(QStringLiteral("The registration service's answer is not JSON: ") +
                                  error.errorString());
    if (!document.isObject())
        throw ERegistrationAnswer(QStringLiteral("The registration service's answer is not a JSON object"));
    return document.object();
}

bool ReadErrorAnswer(const QJsonObject &Answer, TRegistrationError &Error)
{
    const auto it = Answer.constFind(QStringLiteral("error"));
    if (it == Answer.constEnd())
        return false;
    // An "error" member that is not an object reads as an empty object, so its code, message and
    // data are then read from absent values.
    const QJsonObject error = it->toObject();
    Error.Code = StrToInt(JSONValueText(error.value(QStringLiteral("code"))));
    Error.Message = JSONValueText(error.value(QStringLiteral("message")));
    Error.Data = JSONText(error.value(QStringLiteral("data")));
    return true;
}

// Only a JSON boolean true counts; the string "true" or the number 1 both read as false.
static bool isTrue(const QJsonValue &value)
{
    return value.isBool() && value.toBool();
}

static void readOptions(const QJsonValue &value, TRField &field)
{
    // With no "value" member the option list is left as it was.
    if (value.isUndefined())
        return;
    // A scalar becomes a single option with the same text on both sides of the pair.
    if (!value.isArray()) {
        const QString text = JSONValueText(value);
        field.Value->append({text, text});
        return;
    }
    const QJsonArray options = value.toArray();
    for (const QJsonValue &option : options) {
        // Each element is read as a val1/val2 pair; an element that is not an object reads as an
        // empty object, giving an option built from absent values.
        const QJsonObject pair = option.toObject();
        field.Value->append({JSONValueText(pair.value(QStringLiteral("val1"))),
                             JSONValueText(pair.value(QStringLiteral("val2")))});
    }
    // Only two or more options turn the field into a drop-down list; a one-element array keeps the
    // type named by "type".
    if (options.size() > 1)
        field.FieldType = ftArray;
}

static std::unique_ptr<TRField> readField(const QJsonObject &object, const TFields &fields)
{
    auto field = std::make_unique<TRField>();
    field->Id = JSONValueText(object.value(QStringLiteral("id")));
    field->Name = JSONValueText(object.value(QStringLiteral("name")));
    field->Hint = JSONValueText(object.value(QStringLiteral("hint")));
    field->Link = JSONValueText(object.value(QStringLiteral("link")));
    field->Hidden = isTrue(object.value(QStringLiteral("hidden")));
    field->Required = isTrue(object.value(QStringLiteral("required")));
    field->FieldType = TRField::StrToFieldType(JSONValueText(object.value(QStringLiteral("type"))));
    readOptions(object.value(QStringLiteral("value")), *field);
    // Runs after readOptions, so a link to a field already held replaces whatever options the
    // answer sent. A link to an unknown id, or to a field on this same page, keeps the field's own
    // options.
    if (!field->Link.isEmpty()) {
        if (const TRField *linked = fields.GetFieldById(field->Link))
            field->Value = linked->Value;
    }
    return field;
}

bool ReadFieldsAnswer(const QJsonObject &Answer, const TFields &Fields, TBundleFields &Page, bool &Completed)
{
    const QJsonValue result = Answer.value(QStringLiteral("result"));
    // Completed and Page are left untouched in this case.
    if (!result.isObject())
        return false;
    const QJsonObject object = result.toObject();
    Completed = isTrue(object.value(QStringLiteral("completed")));
    // A missing or non-array "fields" member yields an empty page while the function still returns
    // true.
    const QJsonArray items = object.value(QStringLiteral("fields")).toArray();
    for (const QJsonValue &item : items) {
        if (!item.isObject())
            continue;
        std::unique_ptr<TRField> field = readField(item.toObject(), Fields);
        // A field whose id is already held is dropped, so fields the service sends again do not
        // appear twice.
        if (!Fields.IsExistField(*field))
            Page.Add(std::move(field));
    }
    return true;
}

void ReadRegistrationAnswer(const QJsonObject &Answer, TRInfo &Info)
{
    const QJsonValue result = Answer.value(QStringLiteral("result"));
    if (!result.isObject())
        throw ERegistrationAnswer(QStringLiteral("The registration answer holds no result"));
    const QJsonObject object = result.toObject();
    // Only these three members are filled; Entry and Email of Info are not set here.
    Info.Login = JSONValueText(object.value(QStringLiteral("LOGIN")));
    Info.Password = JSONValueText(object.value(QStringLiteral("PASSWORD")));
    Info.Schema = JSONValueText(object.value(QStringLiteral("SCHEMA")));
}

// ---- TRequestThread ----

RegistrationUnit::TRequestThread::TRequestThread(std::shared_ptr<HttpClient> AHttp, QString URL, QByteArray ARequest)
    : Http(std::move(AHttp)), FURL(std::move(URL)), Request(std::move(ARequest))
{
    // The worker deletes itself once run returns, so any pointer to it kept elsewhere must be a
    // guarded one.
    connect(this, &QThread::finished, this, &QObject::deleteLater);
}

void RegistrationUnit::TRequestThread::run()
{
    // Cleared first, so that a failure from an earlier run does not resurface.
    RaisedException = nullptr;
    try {
        HttpResponse response;
        Http->perform("POST", FURL, Request, response);
        // Emitted inside the try; the hand-over waits for the user-interface thread's slot before
        // run continues.
        emit AnswerReceived(response.body);
    } catch (const std::exception &e) {
        // Only std::exception values get their call stack saved; other thrown types are just
        // captured.
        SaveCallStack(e);
        RaisedException = std::current_exception();
    } catch (...) {
        RaisedException = std::current_exception();
    }
    // A starter that has gone leaves the last reference here: its connection
    // closes now rather than when this object is deleted.
    Http.reset();
    // Reported after the client is released, and only when posting failed; a successful answer
    // emits only AnswerReceived.
    if (RaisedException)
        emit RequestFailed(RaisedException);
}
