// Feeds arbitrary bytes to the INI store as a file and runs every read and
// write operation on what it loaded, with names taken from the file itself.
#include "localization/Ini32SaveLoad.h"
#include "localization/PropertySaveLoad.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

namespace {

// The static directory is created once per process and reused by every input; each run overwrites
// the same file in it.
QTemporaryDir &tempDir()
{
    static QTemporaryDir dir;
    return dir;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = tempDir().filePath(QStringLiteral("f.ini"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return 0;
        f.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    TPropertySaveLoad store(path);

    QStringList sections, names, values;
    store.ReadSections(sections);
    // The section count must agree with the list that ReadSections returns.
    if (store.SectionCount() != sections.size())
        __builtin_trap();
    // Appending "New" and the empty name exercises lookups and writes on sections that may not
    // exist.
    sections << QStringLiteral("New") << QString();
    int n = 0;
    for (const QString &section : std::as_const(sections)) {
        // Only the first 64 sections are exercised, which bounds the time spent on inputs with
        // many sections.
        if (++n > 64)
            break;
        store.ReadSectionNames(section, names);
        store.ReadSectionValues(section, values);
        if (names.size() != values.size())
            __builtin_trap();
        store.SectionExists(section);
        for (const QString &name : std::as_const(names)) {
            store.ReadString(section, name, QStringLiteral("d"));
            store.ReadInteger(section, name, 0);
            store.ReadBoolean(section, name, false);
            store.ReadFloat(section, name, 0);
            store.ReadStrings(section, name, QStringLiteral(";"), {});
        }
        // A key name taken from the file makes the write hit an existing key; "k" is used when the
        // section has none.
        const QString key = names.isEmpty() ? QStringLiteral("k") : names.front();
        store.WriteString(section, key, QStringLiteral("v"));
        // Read-back is required only for a section that exists and a key that is non-empty,
        // already trimmed and free of '=', since other keys cannot be stored as written.
        if (store.ReadString(section, key, QString()) != QStringLiteral("v") && store.SectionExists(section)
            && !key.isEmpty() && IniSyntax::trim(key) == key && !key.contains(u'='))
            __builtin_trap(); // a written key must read back
        store.WriteInteger(section, QStringLiteral("i"), 42);
        store.WriteFloat(section, QStringLiteral("f"), 1.5);
        store.WriteStrings(section, QStringLiteral("l"), QStringLiteral(";"), {QStringLiteral("a")});
        store.DeleteKey(section, key);
        try {
            // A rename the store refuses raises a std::exception, which is tolerated here.
            store.RenameSection(section, section + QStringLiteral("2"));
        } catch (const std::exception &) {
        }
        // Every third section's renamed copy is deleted, so deletion is exercised as well.
        if (n % 3 == 0)
            store.DeleteSection(section + QStringLiteral("2"));
    }
    // The saved file is reopened through the other loader class, so the written text must load
    // there too.
    store.SaveToFile();
    TIni32SaveLoad reloaded(path);
    QStringList again;
    reloaded.ReadSections(again);
    return 0;
}
