#pragma once
// The update index and the cache of installed versions: where the cache
// lives, which application directory an index gets, which of its files are
// present, copied from an older installation or still to be downloaded, and
// how old directories are migrated and pruned.

#include "xml/TrevixXMLNode.h"

#include <QDateTime>
#include <QString>

#include <functional>

// The whole check of an index (names checked first, before any write).
// Afterwards the root carries "local_name" and "total_update_size" and every
// file to download carries "need_for_update"; newInstallation tells whether a
// new or incomplete directory was prepared.
// With requireDigests (a signed index) a file is copied from an older
// installation only when both indexes give it the same "sha256".
void CheckCache(const IXMLNodePtr &root, bool &newInstallation, bool requireDigests = false);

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
// beforeEntry runs with the archive's path before each archive and each of
// its entries; what it raises ends the unpacking there.
void ExtractArchives(const QString &folder, const std::function<void(const QString &archive)> &beforeEntry = {});

// An index "modified" text as seconds since the epoch, the text read as local
// time (the same value as ParseCompactDateTime, which raises for a bad text).
qint64 IndexTimeToSecs(const QString &modified);
// The file exists, its last-write second equals the element's "modified" and,
// unless the entry is a ".gz" one, its size equals the element's "size".
bool IsFileUpToDate(const QString &path, const IXMLNodePtr &element);

// What an update still has to write against what its file system has free.
struct TDiskSpace {
    QString folder; // the application directory
    qint64 needed = 0; // "size" of every marked file less what resumable leftovers hold
    qint64 free = 0;   // bytes an unprivileged process may still use there
    bool fits() const { return needed <= free; }
};
// Measured after CheckCache, before anything is downloaded.
TDiskSpace DiskSpaceForUpdate(const IXMLNodePtr &root);
// Free bytes of the file system holding folder (statvfs f_bavail); tests replace it.
extern std::function<qint64(const QString &folder)> FreeDiskSpace;

// Marks the application directory complete: the data of every file written
// into it reach the disk first, then "index.xml" is written, flushed, and its
// folder flushed, so a power cut never leaves a torn folder marked complete.
void MarkInstallationComplete(const IXMLNodePtr &root);
// Flushes the file system holding the open folder (syncfs); tests replace it.
extern std::function<int(int folderFd)> SyncFileSystem;
