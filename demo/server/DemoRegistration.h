#pragma once
// The demo's registration service (JSON-RPC 2.0 over POST): the account-type
// page, a page of personal data, a page with date, country, phone and a
// required agreement with a link to the terms, then the new credentials.
// Texts come in the request's language (German for "de..."); an e-mail
// address that is malformed, or begins with "used@" (taken), is rejected
// with -32005 naming the field.
//
//   POST /registration   "fields" and "registrate"
//   GET  /terms.html     the terms behind the agreement's link

#include "tests/support/TestServer.h"

#include <QJsonObject>

#include <atomic>
#include <mutex>

class DemoRegistration {
public:
    explicit DemoRegistration(TestServer &Server);

    static constexpr char kUsedEmailPrefix[] = "used@";

    // The answer body to one request body (tests wrap it in routes of their own).
    QByteArray Answer(const QByteArray &RequestBody);

private:
    QJsonObject answer(const QJsonObject &Request);
    QJsonObject fieldsResult(const QJsonObject &Fields, const QString &Language) const;
    QJsonObject credentials(const QJsonObject &Fields);

    TestServer &m_server;
    std::atomic<int> m_nextAccount{1001};
    std::mutex m_lock;
    QString m_language; // of the last "fields" request
};
