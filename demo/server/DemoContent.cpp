/*
 * Builds the files the demo server hands out below one root folder and the index.xml that
 * describes each update. Without a publisher, buildDemoContent lays out the updates itself with
 * readme.txt gzipped, then writes unsigned indexes through buildUpdateIndex, which walks each
 * folder recursively. With a publisher, the same files go under source/, the external tool builds
 * and signs both update folders, and only the "empty" index is signed here with the same key.
 * Generated files and archive entries are stamped with kContentTime, while the copied terminal
 * keeps its own time.
 */
#include "demo/server/DemoContent.h"

#include "platform/Exceptions.h"
#include "platform/FileUtils.h"
#include "publish/PublishKeys.h"
#include "tests/support/TestServer.h"
#include "update/IndexSignature.h"
#include "xml/XML_Utils.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <archive.h>
#include <archive_entry.h>

#include <cstdio>
#include <memory>

namespace {

// No time spec is given, so this is local time; an index built from these files records their
// "modified" as 20240301093000.
const QDateTime kContentTime(QDate(2024, 3, 1), QTime(9, 30, 0));

// Creates the parent folders, writes the bytes, then stamps kContentTime, so an index built later
// lists the same time whichever day the demo runs.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    WriteFileBytes(path, bytes);
    SetFileTimeStamp(path, kContentTime);
}

// Lets the unique_ptr free the libarchive writer on every path, including the throw after a failed
// open.
struct ArchiveDeleter {
    void operator()(archive *a) const { archive_write_free(a); }
};

// A 7z archive of name -> content entries, regular files with mode 0644.
void write7z(const QString &path, const QList<std::pair<QString, QByteArray>> &entries)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    std::unique_ptr<archive, ArchiveDeleter> a(archive_write_new());
    archive_write_set_format_7zip(a.get());
    // libarchive's own error text is added to the exception; the deleter still frees the writer.
    if (archive_write_open_filename(a.get(), QFile::encodeName(path).constData()) != ARCHIVE_OK)
        throw Exception(QStringLiteral("Cannot write ") + path + QStringLiteral(": ") +
                        QString::fromUtf8(archive_error_string(a.get())));
    // Names containing slashes, such as help/index.txt, become folders inside the archive; each
    // entry declares its size and the fixed mtime before its data.
    for (const auto &[name, bytes] : entries) {
        archive_entry *entry = archive_entry_new();
        archive_entry_set_pathname(entry, name.toUtf8().constData());
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0644);
        archive_entry_set_size(entry, bytes.size());
        archive_entry_set_mtime(entry, kContentTime.toSecsSinceEpoch(), 0);
        archive_write_header(a.get(), entry);
        archive_write_data(a.get(), bytes.constData(), size_t(bytes.size()));
        archive_entry_free(entry);
    }
    // The file is finished only at close, so the time is stamped afterwards; stamping earlier
    // would be undone by the final writes.
    if (archive_write_close(a.get()) != ARCHIVE_OK)
        throw Exception(QStringLiteral("Cannot write ") + path);
    SetFileTimeStamp(path, kContentTime);
}

// The old copy is removed first because QFile::copy does not overwrite an existing file.
void copyTerminal(const QString &from, const QString &to)
{
    QDir().mkpath(QFileInfo(to).absolutePath());
    QFile::remove(to);
    if (!QFile::copy(from, to))
        throw Exception(QStringLiteral("Cannot copy the demo terminal from ") + from);
    // The loader compares times in whole seconds; the copy keeps the original's.
    SetFileTimeStamp(to, QFileInfo(from).lastModified());
}

// Lists directories before files, each group in name order, recursing into subfolders. top is true
// only for the folder being indexed, so only its own index.xml is skipped; index.xml files deeper
// down are listed. An empty folder such as logs/ yields a directory element with no children.
void addEntries(const IXMLNodePtr &parent, const QDir &dir, bool top)
{
    const QFileInfoList entries =
        dir.entryInfoList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot, QDir::Name | QDir::DirsFirst);
    for (const QFileInfo &info : entries) {
        if (top && info.fileName() == QStringLiteral("index.xml"))
            continue;
        if (info.isDir()) {
            IXMLNodePtr directory = parent->AddChild(QStringLiteral("directory"));
            directory->WriteAttribute(QStringLiteral("name"), info.fileName());
            addEntries(directory, QDir(info.filePath()), false);
            continue;
        }
        // A zero-byte file aborts the whole build with an exception.
        if (info.size() < 1)
            throw Exception(QStringLiteral("An update file must not be empty: ") + info.filePath());
        IXMLNodePtr file = parent->AddChild(QStringLiteral("file"));
        file->WriteAttribute(QStringLiteral("name"), info.fileName());
        file->WriteAttribute(QStringLiteral("size"), info.size());
        // Converted to local time and written as 14 digits, matching the fixed stamp, e.g.
        // 20240301093000.
        file->WriteAttribute(QStringLiteral("modified"),
                             info.lastModified().toLocalTime().toString(QStringLiteral("yyyyMMddHHmmss")));
    }
}

// Runs after the folder is laid out; since addEntries skips the top index.xml, a rerun does not
// list the previous index in the new one.
void writeIndex(const QString &folder)
{
    SaveXMLNodeToFile(folder + QStringLiteral("/index.xml"), buildUpdateIndex(folder), true);
}

} // namespace

IXMLNodePtr buildUpdateIndex(const QString &folder)
{
    IXMLNodePtr root = CreateXMLElementNode(QStringLiteral("index"));
    addEntries(root, QDir(folder), true);
    return root;
}

namespace {

// Stored plain or gzipped depending on the branch in layOutUpdates.
const QByteArray kReadme = "Zorvan demo terminal.\r\n"
                           "This file was downloaded compressed and unpacked by the loader.\r\n"
                           "The demo terminal shows the settings the loader handed over to it:\r\n"
                           "the connection settings of the account type, the user's choices and the loader's own keys.\r\n";

// The two updates as their publisher has them: readme.txt plain, unless the
// server writes its index itself and the file must be stored compressed.
void layOutUpdates(const QString &update, const QString &privateUpdate, const QString &terminalPath, bool gzipReadme)
{
    writeFile(update + QStringLiteral("/version.info"), "4.6-1\r\n");
    // Gzipped only when this code writes the index itself; with a publisher the tool's --gzip
    // compresses the plain source instead.
    if (gzipReadme)
        writeFile(update + QStringLiteral("/readme.txt.gz"), TestServer::gzip(kReadme));
    else
        writeFile(update + QStringLiteral("/readme.txt"), kReadme);
    // Left empty on purpose; it appears in the index as a directory element with no children.
    QDir().mkpath(update + QStringLiteral("/logs"));
    copyTerminal(terminalPath, update + QStringLiteral("/terminal/") + QString::fromUtf16(kDemoTerminalName));
    write7z(update + QStringLiteral("/terminal/help.7z"),
            {{QStringLiteral("help/index.txt"), "Demo help, unpacked from help.7z.\r\n"},
             {QStringLiteral("help/keys.txt"), "F1 help\r\nF9 new order\r\n"}});
    // The private update holds only this one file below terminal/.
    writeFile(privateUpdate + QStringLiteral("/terminal/branding.txt"), "Demo Broker Ltd.\r\n");
}

// Clears the output folder first so files from an earlier run cannot linger, then runs "build
// source out --sign key --gzip" with stderr forwarded. A timeout after 120000 ms (two minutes), a
// crash or a nonzero exit code throws. stdout is read only after the tool has finished.
void publish(const DemoPublisher &publisher, const QString &source, const QString &out)
{
    QDir(out).removeRecursively();
    QProcess tool;
    tool.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    tool.start(publisher.tool, {QStringLiteral("build"), source, out, QStringLiteral("--sign"), publisher.key,
                                QStringLiteral("--gzip")});
    if (!tool.waitForFinished(120000) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
        throw Exception(QStringLiteral("%1 could not publish %2").arg(publisher.tool, source));
    std::fprintf(stderr, "demo server: %s", tool.readAllStandardOutput().constData());
}

// The "empty" index, signed: with update keys the loader takes nothing unsigned.
void writeSignedEmptyIndex(const QString &folder, const QString &keyPath)
{
    // Carries the current publish time, so unlike the unsigned empty index this file differs on
    // each run.
    const IXMLNodePtr empty = CreateXMLElementNode(QStringLiteral("empty"));
    empty->WriteAttribute(QStringLiteral("published"), FormatPublished(QDateTime::currentSecsSinceEpoch()));
    const QString index = folder + QStringLiteral("/index.xml");
    SaveXMLNodeToFile(index, empty, true);
    // The signature is computed over the bytes read back from disk after saving, so it covers the
    // file exactly as written; it is stored in base64 with a trailing newline.
    WriteFileBytes(index + IndexSignatureSuffix,
                   SignBytes(LoadPrivateKey(keyPath).get(), ReadFileBytes(index)).toBase64() + '\n');
}

} // namespace

void buildDemoContent(const QString &root, const QString &terminalPath, const std::optional<DemoPublisher> &publisher)
{
    const QString update = root + QStringLiteral("/update");
    const QString privateUpdate = root + QStringLiteral("/private/demo");
    // The empty folder is created up front for both branches.
    QDir().mkpath(root + QStringLiteral("/empty"));
    if (publisher) {
        const QString source = root + QStringLiteral("/source");
        layOutUpdates(source + QStringLiteral("/update"), source + QStringLiteral("/private/demo"), terminalPath, false);
        publish(*publisher, source + QStringLiteral("/update"), update);
        publish(*publisher, source + QStringLiteral("/private/demo"), privateUpdate);
        writeSignedEmptyIndex(root + QStringLiteral("/empty"), publisher->key);
        // Returns early so the unsigned indexes below never overwrite the tool's signed output.
        return;
    }
    layOutUpdates(update, privateUpdate, terminalPath, true);
    writeIndex(update);
    writeIndex(privateUpdate);
    // The unsigned "empty" index has no attributes.
    SaveXMLNodeToFile(root + QStringLiteral("/empty/index.xml"), CreateXMLElementNode(QStringLiteral("empty")), true);
}
