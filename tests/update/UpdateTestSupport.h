#pragma once
// A private cache for each test: XDG_DATA_HOME and the current directory point
// into a temporary folder, so the cache root is <tmp>/data/<test folder>/.

#include "xml/TrevixXMLNode.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

class CacheTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    static IXMLNodePtr index(const char *xml);
    // Writes the file (folders made) with that last-write time.
    static void writeFile(const QString &path, const QByteArray &bytes, const QDateTime &modified = {});
    static QByteArray readFile(const QString &path);
    static qint64 mtime(const QString &path);
    // A folder's entries, recursively, as relative paths; hidden ones included.
    static QStringList tree(const QString &folder);
    // "20240102030405" as a local time.
    static QDateTime stamp(const char *compact);

    QTemporaryDir m_temp;
    QString m_cacheRoot;
    QString m_outside; // a folder beside the cache that no update may touch

private:
    QString m_oldCurrent;
    QByteArray m_oldDataHome;
};
