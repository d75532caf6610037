/*
 * Runs the request and answer conversation with the registration service. FState decides both what
 * SendRequest sends and how ProcessAnswer reads the reply. Start resets to rsInit and asks for the
 * first page, which gives the account types. Each later fields answer adds a page until the
 * service reports completion, and the next send is then the registrate request, whose answer fills
 * RegistrationInfo. FRequestPending allows one request at a time. An answer arrives through a
 * blocking queued connection, so the emitting thread waits while HandleAnswer runs in the
 * session's thread.
 */
#include "registration/RegistrationSession.h"

TRegistrationEntry TRegistrationEntry::FromNode(const IXMLNodePtr &Node)
{
    TRegistrationEntry entry{Node->ReadAttribute(QStringLiteral("name")),
                             Node->ReadAttribute(QStringLiteral("value")), std::nullopt};
    if (Node->HasAttribute(QStringLiteral("regoffice")))
        entry.RegOffice = Node->ReadAttribute(QStringLiteral("regoffice"));
    return entry;
}

QString TRegistrationEntry::MemberValue() const
{
    // Value "demo" with RegOffice "eu" gives "demo:eu".
    return RegOffice ? Value + u':' + *RegOffice : Value;
}

RegistrationSession::RegistrationSession(QObject *Parent)
    : QObject(Parent), FHttp(std::make_shared<HttpClient>())
{
    SetupRegistrationClient(*FHttp);
}

RegistrationSession::~RegistrationSession()
{
    // The worker keeps the client alive and finds no receiver for its answer.
    if (FRequestPending)
        FHttp->abort();
}

void RegistrationSession::SetEntries(QList<TRegistrationEntry> Entries)
{
    // Preset entries are also the account types, which the first answer then does not rebuild.
    FAccountTypes = Entries;
    FEntries = std::move(Entries);
}

void RegistrationSession::SetState(TRegistrationState State)
{
    FState = State;
    emit StateChanged(State);
}

void RegistrationSession::Start()
{
    if (FRequestPending)
        return;
    // The pages of an earlier run are dropped, and the first account type is selected again.
    FFields.TruncatePages(0);
    FAccountTypeIndex = 0;
    SetState(rsInit);
    SendRequest();
}

bool RegistrationSession::SendRequest()
{
    if (FRequestPending)
        return false;
    switch (FState) {
    case rsInit:
        Send(FieldsRequestText(QString(), ProviderId, Language));
        return true;
    case rsWarningFields:
        // The state goes back to rsStarted, so the answer to this resend is read as the next page.
        SetState(rsStarted);
        [[fallthrough]];
    case rsStarted:
        Send(FieldsRequestText(FFields.GetParams(), ProviderId, Language));
        return true;
    case rsFieldsComplete:
    case rsWarningRegistrate:
        Send(RegistrateRequestText(FFields.GetParams(), ProviderId));
        // The state is set after Send, which only starts the request.
        SetState(rsRegistrateBegin);
        return true;
    case rsRegistrateBegin:
        return false;
    case rsRegistrateEnd:
    case rsError:
        emit CloseRequested();
        return false;
    }
    return false;
}

void RegistrationSession::Send(const QString &RequestText)
{
    FRequestPending = true;
    // Pending is set before the worker starts, so any send made meanwhile is refused.
    StartRequest(RequestText.toUtf8());
}

void RegistrationSession::StartRequest(const QByteArray &RequestText)
{
    auto *worker = new RegistrationUnit::TRequestThread(FHttp, URL, RequestText);
    connect(worker, &RegistrationUnit::TRequestThread::AnswerReceived, this, &RegistrationSession::HandleAnswer,
            Qt::BlockingQueuedConnection);
    // A failure is only queued, not blocking. The session clears pending and passes the error on.
    connect(worker, &RegistrationUnit::TRequestThread::RequestFailed, this, &RegistrationSession::OnRequestFailed,
            Qt::QueuedConnection);
    FRequest = worker;
    worker->start();
}

void RegistrationSession::OnRequestFailed(std::exception_ptr Error)
{
    FRequestPending = false;
    emit RequestFailed(Error);
}

void RegistrationSession::HandleAnswer(const QByteArray &Body)
{
    // Cleared first: processing the first answer sends the next request.
    FRequestPending = false;
    FResponse = Body;
    try {
        ProcessAnswer();
    } catch (...) {
        // An exception from reading the answer is reported as a failed request and does not escape
        // into the blocking connection.
        emit RequestFailed(std::current_exception());
    }
}

void RegistrationSession::ProcessAnswer()
{
    const QJsonObject answer = ParseAnswer(FResponse);
    // A rejection or an error changes FState, so the switch reaches default and adds no page.
    HandleError(answer);
    switch (FState) {
    case rsInit:
        ReadFirstPage(answer);
        break;
    case rsStarted:
        ReadNextPage(answer);
        break;
    case rsRegistrateBegin:
        ReadCredentials(answer);
        break;
    default:
        break;
    }
}

void RegistrationSession::HandleError(const QJsonObject &Answer)
{
    TRegistrationError error;
    if (!ReadErrorAnswer(Answer, error))
        return;
    if (error.IsRejection()) {
        FFields.MarkFields(error.Data);
        // After the fields were complete, a rejection concerns the registration, and the next send
        // repeats the registrate request. Otherwise it repeats the fields request.
        SetState(FRequestCompleted ? rsWarningRegistrate : rsWarningFields);
        emit FieldsRejected(error.Message);
    } else {
        SetState(rsError);
        emit RegistrationFailed(error.Text());
    }
}

void RegistrationSession::ReadFirstPage(const QJsonObject &Answer)
{
    auto page = std::make_unique<TBundleFields>();
    ReadFieldsAnswer(Answer, FFields, *page, FRequestCompleted);
    if (page->Count() > 0) {
        TRField *first = page->Items(0);
        if (FEntries)
            first->Id = QStringLiteral("entry");
        else
            BuildAccountTypes(*first);
        FFields.AddBundle(std::move(page));
        // This already sends the request for the second page. Pending was cleared in HandleAnswer,
        // so it is not refused.
        SelectAccountType(0);
    }
    // A first answer without fields leaves no page and ends in rsError.
    SetState(FFields.PageCount() == 0 ? rsError : rsStarted);
}

void RegistrationSession::BuildAccountTypes(const TRField &First)
{
    FAccountTypes.clear();
    for (const TFieldOption &option : *First.Value)
        FAccountTypes.append({option.Value, option.Key, std::nullopt});
    emit AccountTypesChanged();
}

bool RegistrationSession::SelectAccountType(int Index)
{
    // Refused while a request is pending or before the first page exists.
    if (FRequestPending || FFields.PageCount() == 0)
        return false;
    FFields.TruncatePages(1);
    FAccountTypeIndex = Index;
    emit PagesDiscarded();
    const TBundleFields *first = FFields.Page(0);
    if (first->Count() > 0) {
        const bool known = Index >= 0 && Index < FAccountTypes.size();
        // An index out of range, such as -1, leaves the account field empty.
        first->Items(0)->SetCurrentValue(known ? FAccountTypes.at(Index).MemberValue() : QString());
    }
    SetState(rsStarted);
    SendRequest();
    return true;
}

void RegistrationSession::ReadNextPage(const QJsonObject &Answer)
{
    auto page = std::make_unique<TBundleFields>();
    bool completed = false;
    if (!ReadFieldsAnswer(Answer, FFields, *page, completed))
        return;
    FRequestCompleted = completed;
    // The completing page is still added, and the next send becomes the registrate request.
    if (completed)
        SetState(rsFieldsComplete);
    FFields.AddBundle(std::move(page));
    emit PageAdded();
}

void RegistrationSession::ReadCredentials(const QJsonObject &Answer)
{
    ReadRegistrationAnswer(Answer, FRegistrationInfo);
    const bool known = FAccountTypeIndex >= 0 && FAccountTypeIndex < FAccountTypes.size();
    FRegistrationInfo.Entry = known ? FAccountTypes.at(FAccountTypeIndex).Name : QString();
    // This is empty when no field has the id "email".
    FRegistrationInfo.Email = FFields.GetFieldValueById(QStringLiteral("email"));
    SetState(rsRegistrateEnd);
}
