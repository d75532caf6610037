#pragma once
// Ordered table of named texts; identifiers are looked up ignoring case.

#include <QHash>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

class TStringValue {
public:
    TStringValue(const QString &ID, const QString &Value) : FID(ID), FValue(Value) {}
    const QString &ID() const { return FID; }
    const QString &Value() const { return FValue; }
    void SetID(const QString &ID) { FID = ID; }
    void SetValue(const QString &Value) { FValue = Value; }

private:
    QString FID;
    QString FValue;
};

class TStringValues {
public:
    TStringValues() = default;
    TStringValues(const TStringValues &) = delete;
    TStringValues &operator=(const TStringValues &) = delete;

    // Always appends, even for a known identifier (the newest one is then found).
    TStringValue *Add(const QString &ID, const QString &Value);
    void Clear();
    void Delete(int Index);
    // Null when absent; with duplicates, the most recently added.
    TStringValue *GetItem(const QString &ID) const;
    int Count() const { return int(FItemsList.size()); }
    TStringValue *Items(int Index) const;
    // Lines "ID=Text", split at the first "=" (a form description's preset).
    void SetText(const QStringList &Lines);

private:
    static QString keyOf(const QString &ID);
    void rebuildKeys();

    std::vector<std::unique_ptr<TStringValue>> FItemsList;
    QHash<QString, TStringValue *> FKeys;
};
