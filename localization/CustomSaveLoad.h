/*
 * Subclasses hold the file's contents in a form of their own and answer section and key queries
 * from it; LoadFromFile and SaveToFile move those contents between memory and FFileName. Edits
 * change only the in-memory contents until SaveToFile is called.
 */
#pragma once
// Abstract sectioned key/value store bound to one file.

#include <QString>
#include <QStringList>

// smIni32, with value 0, is the enum's only member.
enum TSaveLoadModule { smIni32 = 0 };

class TCustomSaveLoad {
public:
    explicit TCustomSaveLoad(const QString &FileName) : FFileName(FileName) {}
    virtual ~TCustomSaveLoad() = default;
    // Copying is deleted, so a store is passed around by pointer or reference; the virtual
    // destructor lets it be deleted through a base pointer.
    TCustomSaveLoad(const TCustomSaveLoad &) = delete;
    TCustomSaveLoad &operator=(const TCustomSaveLoad &) = delete;

    virtual void DeleteKey(const QString &Section, const QString &Ident) = 0;
    virtual void DeleteSection(const QString &Section) = 0;
    virtual QString ReadString(const QString &Section, const QString &Ident, const QString &Default) = 0;
    virtual void WriteString(const QString &Section, const QString &Ident, const QString &Value) = 0;
    virtual bool SectionExists(const QString &Section) = 0;
    virtual int SectionCount() = 0;
    // The list operations clear Strings first.
    virtual void ReadSections(QStringList &Strings) = 0;
    virtual void ReadSectionNames(const QString &Section, QStringList &Strings) = 0;
    virtual void ReadSectionValues(const QString &Section, QStringList &Strings) = 0;
    virtual void SaveToFile() = 0;
    virtual void LoadFromFile() = 0;
    virtual void RenameSection(const QString &OldSectionName, const QString &NewSectionName) = 0;

    const QString &FileName() const { return FFileName; }
    // Only the name changes; nothing is read or written until the next LoadFromFile or SaveToFile.
    void SetFileName(const QString &FileName) { FFileName = FileName; }

protected:
    QString FFileName; // relative paths resolve against the current directory
};
