// Answers of the password-reset service: each input is served once as a
// success and once as a 400 answer to the real client over loopback. A success
// adds members without losing earlier ones; a 400 always becomes EVerantaApi.
#include "server/RestConnection.h"
#include "tests/support/TestServer.h"

#include <cstdint>
#include <cstdlib>
#include <mutex>

namespace {

struct Fixture {
    TestServer server;
    std::mutex lock;
    std::string body;

    Fixture()
    {
        for (const auto &[path, status] : {std::pair{"/ok/passwords", 200}, std::pair{"/bad/passwords", 400}}) {
            const int code = status;
            server.route("POST", QString::fromLatin1(path), [this, code](const httplib::Request &, httplib::Response &res) {
                std::lock_guard guard(lock);
                res.status = code;
                res.set_content(body, "application/json");
            });
        }
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Fixture *fixture = new Fixture;
    {
        std::lock_guard guard(fixture->lock);
        fixture->body.assign(reinterpret_cast<const char *>(data), size);
    }
    TResetPasswordConnection rest;
    rest.URL.SetURL(fixture->server.url(QStringLiteral("/ok/")));
    rest.PrepareFogotPassword(QStringLiteral("seed"));
    rest.DoRequest();
    const QString id = rest.GetJsonValue(QStringLiteral("passwordResetID"));
    rest.DoRequest(); // the same answer again changes nothing
    if (rest.GetJsonValue(QStringLiteral("passwordResetID")) != id)
        std::abort();

    rest.URL.Path = QStringLiteral("/bad/");
    try {
        rest.DoRequest();
        std::abort();
    } catch (const EVerantaApi &e) {
        if (e.ErrorCode() != 400)
            std::abort();
    }
    if (!rest.GetJsonValue(QStringLiteral("passwordResetID")).isEmpty())
        std::abort();
    return 0;
}
