/*
 * Holds the cancel message behind a mutex so that any thread reads or writes a whole string; the
 * holder is built on the first call of texts().
 */
#include "localization/RequestTexts.h"

#include <mutex>

namespace {

struct RequestTexts {
    std::mutex lock;
    QString cancelMessage = QStringLiteral("Request to server was cancelled by user");
};

RequestTexts &texts()
{
    static RequestTexts t;
    return t;
}

} // namespace

QString HTTPCancelMessage()
{
    std::lock_guard guard(texts().lock);
    return texts().cancelMessage;
}

void SetHTTPCancelMessage(const QString &message)
{
    std::lock_guard guard(texts().lock);
    texts().cancelMessage = message;
}
