/*
 * Keeps named texts in insertion order in FItemsList, which owns them, and indexes them in FKeys
 * by upper-cased identifier; the hash holds borrowed pointers and is rebuilt whenever an item is
 * removed.
 */
#include "localization/StringValues.h"

#include "localization/Ini32SaveLoad.h"
#include "platform/Exceptions.h"

QString TStringValues::keyOf(const QString &ID)
{
    return IniSyntax::upperCase(ID);
}

TStringValue *TStringValues::Add(const QString &ID, const QString &Value)
{
    FItemsList.push_back(std::make_unique<TStringValue>(ID, Value));
    TStringValue *item = FItemsList.back().get();
    // Inserting over an existing key replaces its pointer, so the newer duplicate is found while
    // the older stays in the list.
    FKeys.insert(keyOf(ID), item);
    return item;
}

void TStringValues::Clear()
{
    FKeys.clear();
    FItemsList.clear();
}

void TStringValues::Delete(int Index)
{
    if (Index < 0 || Index >= Count())
        throw PlatformErrors::listIndex(Index);
    FItemsList.erase(FItemsList.begin() + Index);
    rebuildKeys(); // an older duplicate may become the one found
}

TStringValue *TStringValues::GetItem(const QString &ID) const
{
    return FKeys.value(keyOf(ID), nullptr);
}

TStringValue *TStringValues::Items(int Index) const
{
    if (Index < 0 || Index >= Count())
        throw PlatformErrors::listIndex(Index);
    return FItemsList[size_t(Index)].get();
}

void TStringValues::SetText(const QStringList &Lines)
{
    Clear();
    for (const QString &line : Lines) {
        // A line without "=" becomes an identifier with empty text; "A=b=c" gives identifier "A"
        // and text "b=c".
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0)
            Add(line, QString());
        else
            Add(line.left(eq), line.mid(eq + 1));
    }
}

void TStringValues::rebuildKeys()
{
    FKeys.clear();
    for (const auto &item : FItemsList)
        FKeys.insert(keyOf(item->ID()), item.get());
}
