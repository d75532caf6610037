/*
 * Turns the configuration server's raw answer into the settings list. It rejects answers that
 * report an error or lack the update URL key, and derives the private index URL from two keys.
 */
#include "loader/ConnectionAnswer.h"

#include "errors/SmartException.h"
#include "platform/CodePage.h"

void loadConnectionSettings(Attributes::TAttributes &settings, const QByteArray &answer)
{
    settings.SetText(AnsiToString(answer));
    settings.Normalize();
}

void checkConnectionSettings(const Attributes::TAttributes &settings, const QString &updateUrlKey,
                             const QString &requestUrl)
{
    const QString exception = QStringLiteral("exception");
    // Checked first, so a server-reported exception wins even when the update key is present too.
    if (settings.Contains(exception))
        throw EInformationException(settings.Values(exception));
    if (!settings.Contains(updateUrlKey)) {
        throw Exception(QStringLiteral("Bad connection settings:\r\n") + requestUrl + QStringLiteral("\r\n") +
                        settings.Text());
    }
}

QString privateIndexURL(const Attributes::TAttributes &settings)
{
    if (settings.Values(QStringLiteral("private_resource_path")).isEmpty())
        return {};
    // For example, a base "X/" and a path "p" give "X/p/".
    return settings.GetString(QStringLiteral("tarvo_private_update_url")) +
           settings.GetString(QStringLiteral("private_resource_path")) + QLatin1Char('/');
}
