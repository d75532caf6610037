#pragma once
// The older password reminder: the trading server's "resend_password" function,
// reached with the values of the connection settings and asked through the XML
// data provider. The login dialog runs the request; these build it and read it.

#include "server/HTTPDataProvider.h"
#include "xml/Attributes.h"
#include "xml/TrevixXMLNode.h"

// Points url at the reminder: http, the host of "codebase", "ServerPort"
// (strict decimal, else EConvertError), "DASPath", "resend_password", and the
// parameters "schema$" ("DBAlias"), "login_id" and "lang", each left out when
// empty. Values travel percent-encoded in the query.
void prepareResendPassword(TURL &url, const Attributes::TAttributes &connectionSettings,
                           const QString &loginId, const QString &language);

// The "message" of the answer's root element. An answer without a root element
// raises Exception: the reminder's outcome would otherwise be an empty box.
QString resendPasswordMessage(const IXMLNodePtr &answerRoot);
