#pragma once
// The configuration server's name=value answer as the connection settings,
// and the checks and keys the login flow reads from it before it adds its own.

#include "xml/Attributes.h"

#include <QByteArray>
#include <QString>

// Replaces every line of settings with the answer: bytes in the 8-bit code
// page, lines ending in CR, LF or CR LF, names and values trimmed.
void loadConnectionSettings(Attributes::TAttributes &settings, const QByteArray &answer);

// An "exception" key raises EInformationException with its value; without the
// key named updateUrlKey, Exception "Bad connection settings:" with the request
// URL and the settings' text.
void checkConnectionSettings(const Attributes::TAttributes &settings, const QString &updateUrlKey,
                             const QString &requestUrl);

// Base URL of the private update index: "tarvo_private_update_url" +
// "private_resource_path" + "/" when the path is not empty, else empty text.
// An absent base raises the list's "No such attribute" error.
QString privateIndexURL(const Attributes::TAttributes &settings);
