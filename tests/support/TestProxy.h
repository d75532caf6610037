#pragma once
// A forwarding HTTP proxy on 127.0.0.1 for the proxy tests: it takes plain
// http requests in absolute-URI form, asks for credentials with one scheme
// (407 with Proxy-Authenticate) and forwards accepted requests to the origin.

#include <httplib.h>

#include <QByteArray>
#include <QList>

#include <mutex>
#include <thread>

class TestProxy {
public:
    enum class Scheme { None, Basic, Digest };

    // Starts listening at once; Scheme::None lets every request through.
    TestProxy(Scheme scheme, QByteArray user, QByteArray password);
    ~TestProxy();
    TestProxy(const TestProxy &) = delete;
    TestProxy &operator=(const TestProxy &) = delete;

    int port() const { return m_port; }
    // The Proxy-Authorization value of every request in order of arrival
    // (empty for a request without one).
    QList<QByteArray> authorizations() const;
    int forwardedCount() const;

private:
    bool accepted(const httplib::Request &request, const QByteArray &authorization) const;
    void forward(const httplib::Request &request, httplib::Response &response);

    const Scheme m_scheme;
    const QByteArray m_user;
    const QByteArray m_password;
    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
    mutable std::mutex m_lock;
    QList<QByteArray> m_authorizations;
    int m_forwarded = 0;
};
