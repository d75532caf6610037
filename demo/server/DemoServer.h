#pragma once
// The demo's server on 127.0.0.1: the configuration request per entry, the
// update folders of DemoContent, the password reset over REST and the older
// reminder. Every answer is built from the request alone, except the pending
// password resets.
//
//   GET  /config?entry=E          demo: works; closed: "exception"; broken: no
//                                 update key; cached: an "empty" index
//   GET  /update/..., /private/..., /empty/...   files and index.xml
//   POST /passwords               {"username": U} -> {"passwordResetID": ...}
//   PUT  /passwords/<id>          {"code", "passwordResetID", "password"}
//   GET  /das/resend_password     ?schema$=demo&login_id=U&lang=L -> <answer message=.../>
//   POST /registration, GET /terms.html   the registration service (DemoRegistration)

#include "demo/server/DemoRegistration.h"
#include "tests/support/TestServer.h"

#include <map>
#include <mutex>

class DemoServer {
public:
    // The verification code every reset accepts; the server says so on stderr.
    static constexpr char kResetCode[] = "123456";

    // Serves the folder built by buildDemoContent; port 0 takes a free one.
    DemoServer(int port, const QString &contentRoot);
    int port() const { return m_server.port(); }
    // Slows every answer down so that the loader's dialogs can be watched.
    void setAnswerDelay(int milliseconds) { m_server.setAnswerDelay(milliseconds); }

private:
    void answerConfig(const httplib::Request &req, httplib::Response &res) const;
    void answerCodeRequest(const httplib::Request &req, httplib::Response &res);
    void answerReset(const httplib::Request &req, httplib::Response &res);
    void answerReminder(const httplib::Request &req, httplib::Response &res) const;
    QString settingsFor(const QString &entry) const;

    TestServer m_server;
    DemoRegistration m_registration{m_server};
    std::mutex m_lock;
    std::map<QString, QString> m_pendingResets; // id -> user name
    int m_nextResetId = 1;
};
