#pragma once
// The parts of a login that need no widgets: the configuration servers to
// try, the XML texts and keys the loader adds to the connection settings,
// the hand-over variable and the newest installed client for an off-line start.
// The flow itself is TForm_Zorvan::Button_OKClick (loader/LoginFlow.cpp).

#include "xml/Attributes.h"
#include "xml/TrevixXMLNode.h"

#include <QString>
#include <QStringList>

#include <exception>

// The environment variable the terminal reads its whole configuration from.
inline const QString HandOverVariable = QStringLiteral("kelm_zorvan_connection_settings");

// The first entry server's URL with the alternate host and port (0 when the
// port is empty or not a decimal number); scheme, path and query kept.
QString AlternateServerURL(const QString &templateURL, const QString &server, const QString &port);
// ConfigurationServers(), then the alternate server's URL when its "server" is
// set and the main file has an entry server to take the URL from.
QStringList ConnectionCandidates(const IXMLNodePtr &alternateServer);

// "<tag>" + each child's XML text at level 0 + "</tag>"; only the tags when
// parent is null.
QString ChildrenXML(const QString &tag, const IXMLNodePtr &parent);

// Sets a key the loader owns: exactly one line with value where the first copy
// was (appended when there was none), or no line at all for an empty value. A
// copy the server repeated would otherwise reach the terminal beside ours.
void SetLoaderKey(Attributes::TAttributes &settings, const QString &name, const QString &value);

// The cache folder of the newest complete client ("APP#..." holding
// "index.xml", with a "version.info" first line of at least 4.5), with
// trailing "/"; empty when no
// such folder exists at all. Raises the off-line message when folders exist
// but none is new enough, EConvertError for a version that is no number.
QString NewestOfflineClient(const QString &cacheRoot);
// The message of an off-line start without a usable client.
QString OfflineNotAvailableMessage();

// Sets the hand-over variable of this process (UTF-8); EOSError on failure.
void PublishSettingsText(const QString &text);

// A request the user cancelled (EHTTPDataProvider httpAborted), also when the
// progress dialog wrapped it in ESmartException.
bool IsUserCancel(std::exception_ptr error);
