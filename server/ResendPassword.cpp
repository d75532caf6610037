/*
 * Builds the request of the older password reminder from the connection settings, and reads the
 * text of its answer. prepareResendPassword fills a caller's TURL, which the caller sends through
 * its data provider. resendPasswordMessage then takes the root element of the XML answer.
 */
#include "server/ResendPassword.h"

#include "platform/Conversions.h"

void prepareResendPassword(TURL &url, const Attributes::TAttributes &connectionSettings,
                           const QString &loginId, const QString &language)
{
    TURL codebase;
    // Only the host is taken from "codebase". The protocol is always http, and the port comes from
    // "ServerPort", so a scheme or port inside "codebase" has no effect.
    codebase.SetURL(connectionSettings.Values(QStringLiteral("codebase")));
    url.Protocol = QStringLiteral("http");
    url.Host = codebase.Host;
    url.Port = DecimalToInt(connectionSettings.Values(QStringLiteral("ServerPort")));
    url.Path = connectionSettings.Values(QStringLiteral("DASPath"));
    url.Document = QStringLiteral("resend_password");
    // Parameters left from an earlier use of the same url would otherwise travel with this
    // request.
    url.ClearParameters();
    url.Parameters.SetValues(QStringLiteral("schema$"), connectionSettings.Values(QStringLiteral("DBAlias")));
    url.Parameters.SetValues(QStringLiteral("login_id"), loginId);
    url.Parameters.SetValues(QStringLiteral("lang"), language);
}

QString resendPasswordMessage(const IXMLNodePtr &answerRoot)
{
    if (!answerRoot)
        throw Exception(QStringLiteral("The password reminder answered without a message."));
    return answerRoot->ReadAttribute(QStringLiteral("message"));
}
