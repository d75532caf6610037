#pragma once
// The update index and the cache of installed versions: where the cache
// lives, which application directory an index gets, which of its files are
// present, copied from an older installation or still to be downloaded, and
// how old directories are migrated and pruned.

#include "xml/TrevixXMLNode.h"

#include <QDateTime>
#include <QString>

// The whole check of an index (names checked first, before any write).
// Afterwards the root carries "local_name" and "total_update_size" and every
// file to download carries "need_for_update"; newInstallation tells whether a
// new or incomplete directory was prepared.
void CheckCache(const IXMLNodePtr &root, bool &newInstallation);

// $XDG_DATA_HOME (else ~/.local/share) + "/" + the name of the executable's
// folder + "/"; made when missing. The executable's folder itself when it is "/".
QString GetCacheRoot();
// Copies each "APP#..." folder of the current directory into the cache once,
// marking the source with the time 1999-12-31 00:00:00.
void MigrateOldCache(const QString &cacheRoot);
// "APP#" + the CRC-32 of the index text, 8 upper-case hex digits.
QString AppDirectoryName(const IXMLNodePtr &root);
// Name of the most recently used application directory; raises when there is none.
QString NewestAppDirectory(const QString &cacheRoot = GetCacheRoot());
// Deletes the least recently used application directory when there are more than 10.
void DeleteOldestAppDirectory(const QString &cacheRoot);
// The node reached by following relativeName ("\"-separated) from root, by
// the first child of each component's name; null when a component is missing.
IXMLNodePtr FindIndexNode(const QString &relativeName, const IXMLNodePtr &root);
// Merges the private index into the public one; a private file replaces a
// public one of the same path and is marked "private". The source's names are
// checked first: an unsafe one raises EUnsafeIndexName and changes nothing.
void MergePrivateIndex(const IXMLNodePtr &target, const IXMLNodePtr &source);
// Unpacks every ".7z" archive under folder (any letter case) into its own
// folder; folders whose name starts with "." are skipped, links never followed.
void ExtractArchives(const QString &folder);

// An index "modified" text as seconds since the epoch, the text read as local
// time (the same value as ParseCompactDateTime, which raises for a bad text).
qint64 IndexTimeToSecs(const QString &modified);
// The file exists and its last-write second equals the element's "modified".
bool IsFileUpToDate(const QString &path, const IXMLNodePtr &element);
