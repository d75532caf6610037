#pragma once
// The registration form's conversation without its widgets: the state, the
// pages received, the account types, the request to send in each state and
// how each answer changes them. The form (its editors, page display and view
// update) sits on top: it calls Start, SendRequest and SelectAccountType and
// follows the signals. Everything runs on the user-interface thread except
// the network exchange of each request, on its own TRequestThread. Slots
// run inside the session's calls: one that ends the form uses deleteLater.

#include "registration/RegistrationRec.h"
#include "registration/RegistrationUnit.h"
#include "xml/TrevixXMLNode.h"

#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

enum TRegistrationState {
    rsInit,
    rsStarted,
    rsFieldsComplete,
    rsRegistrateBegin,
    rsRegistrateEnd,
    rsError,
    rsWarningFields,
    rsWarningRegistrate
};

// One account type the user can choose.
struct TRegistrationEntry {
    QString Name;  // shown
    QString Value; // sent
    std::optional<QString> RegOffice;

    // An entry node of the login dialog ("name", "value", "regoffice").
    static TRegistrationEntry FromNode(const IXMLNodePtr &Node);
    // Value, followed by a colon and RegOffice when the entry has one.
    QString MemberValue() const;
};

class RegistrationSession : public QObject {
    Q_OBJECT
public:
    explicit RegistrationSession(QObject *Parent = nullptr);
    // A pending request is aborted and its answer discarded.
    ~RegistrationSession() override;

    // Set before Start.
    QString URL;
    QString ProviderId;
    QString Language;
    // The login dialog's account types; without them the list is built from
    // the options of the first field the service sends.
    void SetEntries(QList<TRegistrationEntry> Entries);

    // Removes every page, sets rsInit and sends the first request.
    void Start();
    // The request of the current state ("close" in rsRegistrateEnd and rsError
    // is CloseRequested). Ignored, returning false, while a request is pending:
    // the one HTTP client serves one request at a time.
    bool SendRequest();
    // Discards every page but page 0, gives the account-type field the chosen
    // entry's value (empty beyond the list) and asks for the next page.
    // Refused, returning false, while a request is pending or before page 0.
    bool SelectAccountType(int Index);
    // The answer processing; also what the worker hands its body to.
    void HandleAnswer(const QByteArray &Body);

    TRegistrationState State() const { return FState; }
    TFields &Fields() { return FFields; }
    bool RequestCompleted() const { return FRequestCompleted; }
    const TRInfo &RegistrationInfo() const { return FRegistrationInfo; }
    const QByteArray &Response() const { return FResponse; }
    const QList<TRegistrationEntry> &AccountTypes() const { return FAccountTypes; }
    int AccountTypeIndex() const { return FAccountTypeIndex; }
    bool RequestPending() const { return FRequestPending; }
    // The worker of the pending request, if any (it deletes itself).
    RegistrationUnit::TRequestThread *PendingRequest() const { return FRequest; }
    HttpClient &Http() { return *FHttp; }

signals:
    // Every state change (also to the same state): the view is updated.
    void StateChanged(TRegistrationState State);
    // The account types were rebuilt from the first field's options.
    void AccountTypesChanged();
    // Every page after page 0 was freed; the first page is displayed next.
    void PagesDiscarded();
    // A page was added by a fields answer: the last page is shown.
    void PageAdded();
    // The service rejected field values; the fields are marked and the
    // current page is shown again with the message as caption.
    void FieldsRejected(const QString &Message);
    // The service ended the registration with this message (state rsError).
    void RegistrationFailed(const QString &Message);
    // The form should close (sending in rsRegistrateEnd or rsError).
    void CloseRequested();
    // A transport failure or an answer that could not be read; for the
    // application's error handler. The state is unchanged.
    void RequestFailed(std::exception_ptr Error);

protected:
    // Starts the worker; a seam for the fuzz target, which answers through
    // HandleAnswer itself.
    virtual void StartRequest(const QByteArray &RequestText);

private:
    void SetState(TRegistrationState State);
    void Send(const QString &RequestText);
    void ProcessAnswer();
    void HandleError(const QJsonObject &Answer);
    void ReadFirstPage(const QJsonObject &Answer);
    void ReadNextPage(const QJsonObject &Answer);
    void ReadCredentials(const QJsonObject &Answer);
    void BuildAccountTypes(const TRField &First);
    void OnRequestFailed(std::exception_ptr Error);

    TRegistrationState FState = rsInit;
    std::shared_ptr<HttpClient> FHttp;
    TFields FFields;
    bool FRequestCompleted = false;
    TRInfo FRegistrationInfo;
    QByteArray FResponse;
    std::optional<QList<TRegistrationEntry>> FEntries;
    QList<TRegistrationEntry> FAccountTypes;
    int FAccountTypeIndex = 0;
    bool FRequestPending = false;
    QPointer<RegistrationUnit::TRequestThread> FRequest;
};
