#pragma once
// A store for one file plus typed reads and writes; owns the store.

#include "localization/CustomSaveLoad.h"

#include <QString>
#include <QStringList>
#include <memory>

// Items joined with the separator, not escaped.
QString ListToString(const QStringList &List, const QString &Separator);
// Splits at every (case-sensitive) separator, each item trimmed; empty items
// count except a trailing one. An empty separator never matches.
QStringList StringToList(const QString &Text, const QString &Separator);

class TPropertySaveLoad {
public:
    TPropertySaveLoad(const QString &FileName, TSaveLoadModule SaveLoadModule = smIni32);
    ~TPropertySaveLoad(); // never saves
    TPropertySaveLoad(const TPropertySaveLoad &) = delete;
    TPropertySaveLoad &operator=(const TPropertySaveLoad &) = delete;

    QString ReadString(const QString &Section, const QString &Name, const QString &DefaultValue);
    void WriteString(const QString &Section, const QString &Name, const QString &Value);
    void DeleteKey(const QString &Section, const QString &Name);
    void DeleteSection(const QString &Section);
    void RenameSection(const QString &OldSectionName, const QString &NewSectionName);
    bool SectionExists(const QString &Section);
    int SectionCount();
    void ReadSections(QStringList &Strings);
    void ReadSectionNames(const QString &Section, QStringList &Strings);
    void ReadSectionValues(const QString &Section, QStringList &Strings);
    void SaveToFile();
    void LoadFromFile();

    // "1" / "0"; reads any non-zero integer as true, anything else not an integer as the default.
    void WriteBoolean(const QString &Section, const QString &Name, bool Value);
    bool ReadBoolean(const QString &Section, const QString &Name, bool DefaultValue);
    // Reads decimal, "$" hex or "0x" hex; anything else (or out of range) yields the default.
    void WriteInteger(const QString &Section, const QString &Name, int Value);
    int ReadInteger(const QString &Section, const QString &Name, int DefaultValue);
    // Locale decimal separator, up to 15 significant digits.
    void WriteFloat(const QString &Section, const QString &Name, double Value);
    double ReadFloat(const QString &Section, const QString &Name, double DefaultValue);
    void WriteStrings(const QString &Section, const QString &Name, const QString &Separator, const QStringList &Value);
    QStringList ReadStrings(const QString &Section, const QString &Name, const QString &Separator,
                            const QStringList &DefValue);

    QString FileName() const;
    // A different name (case-sensitive) reloads; a missing new file keeps the old lines.
    void SetFileName(const QString &FileName);
    TSaveLoadModule SaveLoadModule() const { return FSaveLoadModule; }
    TCustomSaveLoad *SaveLoader() const { return FSaveLoader.get(); }

private:
    std::unique_ptr<TCustomSaveLoad> FSaveLoader;
    TSaveLoadModule FSaveLoadModule;
};

// The float text WriteFloat writes, with the given decimal separator.
QString FloatToIniText(double Value, QChar DecimalSeparator);
