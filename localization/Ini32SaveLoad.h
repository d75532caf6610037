#pragma once
// INI text file held in memory as its list of lines. Edits touch single lines;
// everything else (blank lines, free text, sections nobody asks for) stays
// verbatim. Nothing reaches the disk until SaveToFile.

#include "localization/CustomSaveLoad.h"

#include <QHash>

class TIni32SaveLoad : public TCustomSaveLoad {
public:
    // Loads the file at once when it exists.
    explicit TIni32SaveLoad(const QString &FileName);
    ~TIni32SaveLoad() override; // never saves

    void DeleteKey(const QString &Section, const QString &Name) override;
    void DeleteSection(const QString &Section) override;
    QString ReadString(const QString &Section, const QString &Name, const QString &DefaultValue) override;
    void WriteString(const QString &Section, const QString &Name, const QString &Value) override;
    bool SectionExists(const QString &Section) override;
    int SectionCount() override; // header lines, duplicates included
    void ReadSections(QStringList &Strings) override;
    // Key names of one section (non-empty names, duplicates included).
    void ReadSectionNames(const QString &Section, QStringList &Strings) override;
    // Bare values of one section, paired by index with ReadSectionNames.
    void ReadSectionValues(const QString &Section, QStringList &Strings) override;
    // Collapses runs of empty lines, drops older copies of duplicated sections,
    // writes UTF-8 with a byte-order mark and CR LF. Raises EFCreateError.
    void SaveToFile() override;
    // A missing file leaves the lines as they are.
    void LoadFromFile() override;
    // Raises Exception "Section \"<old>\" does not exist" when Old cannot be addressed.
    void RenameSection(const QString &OldSectionName, const QString &NewSectionName) override;

    // The lines as held in memory (for tests and tools).
    const QStringList &Lines() const { return FFileBuffer; }

private:
    qsizetype findSection(const QString &Section);
    // Names (or values) of the named keys of a section, in file order.
    void collectKeys(const QString &Section, QStringList &Strings, bool values);
    qsizetype nextHeader(qsizetype from) const;
    void changed() { FIndexValid = false; }
    void rebuildIndex();

    QStringList FFileBuffer;
    // Upper-cased whole line -> index of its last occurrence; only lines that
    // begin with "[" and end with "]" can ever be addressed, so only those are kept.
    QHash<QString, qsizetype> FIndex;
    int FHeaderCount = 0;
    bool FIndexValid = false;
};

// INI syntax helpers shared by the store and its tests.
namespace IniSyntax {
// Removes every character <= U+0020 from both ends.
QString trim(QStringView text);
bool isHeader(QStringView line);
// Section name of a header line (trimmed text between the outer brackets).
QString sectionName(QStringView line);
// Upper case letter by letter, never changing the length (ß stays ß), the
// way section names and identifiers are matched ignoring case.
QString upperCase(QStringView text);
// Splits a body line at its first "="; false when there is none.
bool splitKeyLine(QStringView line, QString &name, QString &value);
} // namespace IniSyntax
