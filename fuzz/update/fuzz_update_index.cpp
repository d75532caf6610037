// Update indexes from a server: the name checks, FindIndexNode and
// MergePrivateIndex over arbitrary documents. No name the checks accept may
// resolve outside the application directory, every accepted path must be
// found again, and a merge of accepted indexes must stay acceptable.
#include "update/IndexNames.h"
#include "update/UpdateCache.h"

#include <QDir>

#include <cstdint>
#include <cstdlib>

namespace {

const QString kBase = QStringLiteral("/cache/APP#00000000/");

void requireInside(const QString &relativeName)
{
    const QString path = QDir::cleanPath(kBase + QString(relativeName).replace(QLatin1Char('\\'), QLatin1Char('/')));
    if (!path.startsWith(kBase) || path.size() <= kBase.size() || relativeName.contains(QChar(0)))
        std::abort();
}

// prefix: the path on disk so far; lookup: the same below the root, as FindIndexNode takes it.
void walk(const IXMLNodePtr &root, const IXMLNodePtr &element, const QString &prefix, const QString &lookup)
{
    const IXMLNodeListPtr children = element->ChildNodes();
    for (int i = 0; children && i < children->Count(); ++i) {
        const IXMLNodePtr child = children->Get(i);
        const QString kind = child->NodeName();
        if (kind != QLatin1String("file") && kind != QLatin1String("directory"))
            continue;
        const QString name = child->ReadAttribute(QStringLiteral("name"));
        requireInside(prefix + name);
        if (kind == QLatin1String("file"))
            requireInside(prefix + LocalFileName(name));
        // Below a folder whose name repeats, the first one is searched.
        const IXMLNodePtr found = FindIndexNode(lookup + name, root);
        if ((lookup.isEmpty() && !found) || (found && found->ReadAttribute(QStringLiteral("name")) != name))
            std::abort();
        if (kind == QLatin1String("directory"))
            walk(root, child, prefix + name + QLatin1Char('\\'), lookup + name + QLatin1Char('\\'));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    IXMLNodePtr target, source;
    try {
        target = LoadXMLNodeFromString(text);
        source = LoadXMLNodeFromString(text);
    } catch (const Exception &) {
        return 0; // not XML
    }
    if (target->NodeType() != ntElement)
        return 0;
    try {
        CheckIndexNames(target);
    } catch (const EUnsafeIndexName &) {
        try {
            MergePrivateIndex(target, source);
        } catch (const EUnsafeIndexName &) {
            return 0;
        }
        std::abort(); // a refused index was merged
    }
    const QString rootName = target->ReadAttribute(QStringLiteral("name"));
    const QString prefix = rootName.isEmpty() ? QString() : rootName + QLatin1Char('\\');
    walk(target, target, prefix, QString());
    MergePrivateIndex(target, source);
    CheckIndexNames(target);
    walk(target, target, prefix, QString());
    return 0;
}
