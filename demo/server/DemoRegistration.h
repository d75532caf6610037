#pragma once
// The demo's registration service (JSON-RPC 2.0 over POST): the account-type
// page, a page of personal data, a page with date, country, phone and a
// required agreement with a link to the terms, then the new credentials.
// An e-mail address beginning with "used@" is rejected as already taken.
//
//   POST /registration   "fields" and "registrate"
//   GET  /terms.html     the terms behind the agreement's link

#include "tests/support/TestServer.h"

#include <QJsonObject>

#include <atomic>

class DemoRegistration {
public:
    explicit DemoRegistration(TestServer &Server);

    static constexpr char kUsedEmailPrefix[] = "used@";

    // The answer body to one request body (tests wrap it in routes of their own).
    QByteArray Answer(const QByteArray &RequestBody);

private:
    QJsonObject answer(const QJsonObject &Request);
    QJsonObject fieldsResult(const QJsonObject &Fields) const;
    QJsonObject credentials(const QJsonObject &Fields);

    TestServer &m_server;
    std::atomic<int> m_nextAccount{1001};
};
