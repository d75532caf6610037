#include "loader/CommonUtils.h"

#include "errors/SmartException.h"

#include <chrono>

void OpenInBrowser(const QString &url)
{
    // The opener returns once the browser has the URL. One that is still
    // running after the wait is running the browser itself: not a failure.
    constexpr std::chrono::milliseconds kOpenerWait(2000);
    const int error = RunAndWaitBriefly(QStringLiteral("xdg-open"), {url}, kOpenerWait);
    if (error == 0)
        return;
    ESmartException failure(nullptr);
    failure.setMessage(QStringLiteral(
        "Could not open browser window.\r\nPlease make sure your browser is configured to check if it is the "
        "default browser, and then try again.\r\n\r\nIf the problem persists, please contact technical "
        "support.\r\nPlease be ready to provide the full text of this error. (Click \"Details\", and then "
        "copy, paste, and save the text.)"));
    failure.Details = QStringLiteral("URL: ") + url + QStringLiteral("\r\nError code: ") + QString::number(error);
    throw failure;
}
