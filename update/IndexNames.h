#pragma once
// Names in an update index come from a server: before anything is written,
// every name must be one plain path component, so that no entry can reach
// outside its application directory.

#include "platform/Exceptions.h"
#include "xml/TrevixXMLNode.h"

#include <QString>

// A name that would leave the application directory; the message names the entry.
ZORVAN_EXCEPTION_CLASS(EUnsafeIndexName, Exception)

// Deepest folder nesting an index may have: the walks recurse once per level.
constexpr int kMaxIndexDepth = 64;

// True for one plain component: not empty, not "." or "..", no "\", "/" or
// NUL, no drive prefix ("C:").
bool IsPlainIndexComponent(QStringView name);
// The local name of an index file name: without a final ".gz" in any letter case.
QString LocalFileName(const QString &name);
// Raises EUnsafeIndexName for the first "directory" or "file" whose name (or,
// for a file, its local name) is no plain component, for a non-empty root
// name that is none, and for folders nested deeper than kMaxIndexDepth.
// Other elements are left to the walks, which refuse them by name.
void CheckIndexNames(const IXMLNodePtr &root);
// Makes the folder when missing. Something other than a folder in its place
// (a link above all, through which writes would land elsewhere) raises
// EUnsafeIndexName; a failure to make it raises EOSError.
void MakeIndexFolder(const QString &path);
