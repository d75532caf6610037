/*
 * Checks the names of an update index before anything is written, and makes the folders it needs.
 * CheckIndexNames checks the root name, then checkChildren recurses through "directory" and "file"
 * elements. It builds a backslash path for error messages and stops at kMaxIndexDepth levels.
 * MakeIndexFolder works apart from the walk: it makes one folder and refuses an existing entry
 * that lstat does not report as a folder.
 */
#include "update/IndexNames.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>

namespace {

QString describe(const QString &path)
{
    return QStringLiteral("Unsafe name in the update index: \"%1\"").arg(path);
}

const QString kFileKind = QStringLiteral("file");
const QString kDirectoryKind = QStringLiteral("directory");
const QString kNameAttribute = QStringLiteral("name");

// The local name of a plain name differs only when a ".gz" was taken off.
bool isPlainLocalName(const QString &name)
{
    // For "data.gz" the local name "data" is checked as well. A bare ".gz" leaves an empty local
    // name and is refused. For "data" the sizes match and no second check is made.
    const QString local = LocalFileName(name);
    return local.size() == name.size() || IsPlainIndexComponent(local);
}

void checkChildren(const IXMLNodePtr &element, const QString &prefix, int depth)
{
    const IXMLNodeListPtr children = element->ChildNodes();
    // A null child list counts as no children.
    for (int i = 0; children && i < children->Count(); ++i) {
        const IXMLNodePtr child = children->Get(i);
        const QString &kind = child->NodeName();
        const bool isFile = kind == kFileKind;
        if (!isFile && kind != kDirectoryKind)
            continue;
        const QString name = child->ReadAttribute(kNameAttribute);
        if (!IsPlainIndexComponent(name) || (isFile && !isPlainLocalName(name)))
            throw EUnsafeIndexName(describe(prefix + name));
        if (!isFile) {
            // The root's children are at depth 0, so at most 64 folder levels below the root are
            // walked before this raises.
            if (depth >= kMaxIndexDepth)
                throw EUnsafeIndexName(describe(prefix + name) + QStringLiteral(": folders nested too deep"));
            checkChildren(child, prefix + name + QLatin1Char('\\'), depth + 1);
        }
    }
}

} // namespace

bool IsPlainIndexComponent(QStringView name)
{
    if (name.isEmpty() || name == u"." || name == u"..")
        return false;
    const bool separatorOrNul = std::any_of(name.begin(), name.end(), [](QChar c) {
        return c == u'\\' || c == u'/' || c.isNull();
    });
    // "C:x" and "c:" are refused as drive prefixes; "1:x" passes, since only a letter before the
    // colon counts.
    return !separatorOrNul && !(name.size() >= 2 && name[1] == u':' && name[0].isLetter());
}

QString LocalFileName(const QString &name)
{
    // Only the last suffix goes: "a.gz.gz" gives "a.gz".
    return name.endsWith(QLatin1String(".gz"), Qt::CaseInsensitive) ? name.chopped(3) : name;
}

void CheckIndexNames(const IXMLNodePtr &root)
{
    const QString rootName = root->ReadAttribute(QStringLiteral("name"));
    if (!rootName.isEmpty() && !IsPlainIndexComponent(rootName))
        throw EUnsafeIndexName(describe(rootName));
    checkChildren(root, rootName.isEmpty() ? QString() : rootName + QLatin1Char('\\'), 0);
}

void MakeIndexFolder(const QString &path)
{
    // Without a trailing "/", which would make lstat follow a link.
    QString bare = path;
    // Keeps a lone "/"; "a/b//" becomes "a/b".
    while (bare.size() > 1 && bare.endsWith(QLatin1Char('/')))
        bare.chop(1);
    const QByteArray native = QFile::encodeName(bare);
    // lstat runs only after mkdir fails with EEXIST, so an existing link is seen as a link, not
    // followed, and is refused.
    if (mkdir(native.constData(), 0777) == 0)
        return;
    const int error = errno;
    struct stat info;
    if (error != EEXIST || lstat(native.constData(), &info) != 0)
        throw EOSError(error);
    if (!S_ISDIR(info.st_mode))
        throw EUnsafeIndexName(QStringLiteral("Unsafe folder for the update: \"%1\" is no folder").arg(path));
}
