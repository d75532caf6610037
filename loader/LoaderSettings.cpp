/*
 * Loads and queries the loader's three XML settings files, which LoadSettings parses into the
 * MainSettings, ClientSettings and UserSettings globals. LoadSettings has to run before the
 * readers can return real values. Because the child and attribute helpers treat a null root as an
 * empty element, most readers return defaults rather than failing. Only the user file is written,
 * by SaveUserSettings and CreateDefaultUserSettings, and the proxy helpers keep its password in
 * encoded form. Language identifiers are converted both ways between Windows-style codes and
 * locale names to choose the start language.
 */
#include "LoaderSettings.h"

#include "loader/PasswordCipher.h"
#include "localization/Unit_Language.h"
#include "platform/Conversions.h"
#include "platform/Exceptions.h"
#include "server/Fx_DataCasting.h"
#include "xml/XML_Utils.h"

#include <QFileInfo>

#include <algorithm>

#include <utility>

// Null until LoadSettings sets them. If LoadSettings throws midway, earlier roots may already be
// set while later ones are still null.
IXMLNodePtr MainSettings;
IXMLNodePtr ClientSettings;
IXMLNodePtr UserSettings;

namespace {

IXMLNodePtr loadSettingsFile(const QString &fileName)
{
    IXMLNodePtr root = LoadXMLNodeFromFile(fileName);
    // Rejects a document whose root node is not an element, since the readers call attributes on
    // the root.
    if (root->NodeType() != ntElement)
        throw Exception(QStringLiteral("The settings file \"%1\" holds no element").arg(fileName));
    return root;
}

void requireElements(const IXMLNodePtr &root, const QString &fileName, std::initializer_list<const char16_t *> names)
{
    // Stops at the first missing name, because RequiredElement throws for it.
    for (const char16_t *name : names)
        RequiredElement(root, QString::fromUtf16(name), fileName);
}

// A root that is not loaded reads like an element without attributes or
// children, so every helper gives its default and none dereferences it.
IXMLNodePtr child(const IXMLNodePtr &root, const QString &name)
{
    // A child that FindNode does not find comes back null and is then read like an unloaded root.
    return root ? root->ChildNodes()->FindNode(name) : IXMLNodePtr();
}

QString attribute(const IXMLNodePtr &root, const QString &name)
{
    return root ? root->ReadAttribute(name) : QString();
}

} // namespace

IXMLNodePtr RequiredElement(const IXMLNodePtr &root, const QString &name, const QString &fileName)
{
    IXMLNodePtr element = child(root, name);
    if (!element)
        throw Exception(QStringLiteral("The settings file \"%1\" has no element \"%2\"").arg(fileName, name));
    return element;
}

void CreateDefaultUserSettings()
{
    // The owner-only permissions apply from the first write, before any password is stored.
    SaveXMLNodeToFile(UserSettingsFileName, LoadXMLNodeFromString(DefaultUserSettingsXML), true,
                      QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

void SaveUserSettings()
{
    SaveXMLNodeToFile(UserSettingsFileName, UserSettings, true, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

void LoadSettings()
{
    LoadSettings(UserDefaultUILanguageId());
}

void LoadSettings(quint16 systemLanguageId)
{
    MainSettings = loadSettingsFile(MainSettingsFileName);
    ClientSettings = loadSettingsFile(ClientSettingsFileName);
    // Only existence is checked, so an existing but broken user file is not replaced and fails in
    // loadSettingsFile.
    if (!QFileInfo::exists(UserSettingsFileName))
        CreateDefaultUserSettings();
    UserSettings = loadSettingsFile(UserSettingsFileName);
    // Required elements are checked only after all three files load, so a parse error in any file
    // is reported before a missing element.
    requireElements(MainSettings, MainSettingsFileName, {u"languages", u"entry_servers"});
    requireElements(ClientSettings, ClientSettingsFileName, {u"entries"});
    requireElements(UserSettings, UserSettingsFileName, {u"proxy", u"alternate_server", u"entries"});

    // HasAttribute is used rather than an emptiness check, so resource_path="" gives an empty
    // folder, not "resource".
    ResourceFolder = UserSettings->HasAttribute(QStringLiteral("resource_path"))
                         ? UserSettings->ReadAttribute(QStringLiteral("resource_path"))
                         : QStringLiteral("resource");

    // The precedence is the user's choice, then the system language, then the client default, then
    // en_US. For example, an empty user language with a German system locale gives de_DE.
    QString language = UserSettings->ReadAttribute(QStringLiteral("language"));
    if (language.isEmpty())
        language = LocaleOfLanguageId(systemLanguageId);
    if (language.isEmpty())
        language = ClientSettings->ReadAttribute(QStringLiteral("language"));
    if (language.isEmpty())
        language = QStringLiteral("en_US");
    CurrentLanguageCode = language;
}

bool WebStripAsked(const QString &clientFileName)
{
    try {
        // child and attribute tolerate a missing browser_window element, so only errors from
        // loading the file reach the catch.
        const IXMLNodePtr browser = child(LoadXMLNodeFromFile(clientFileName), QStringLiteral("browser_window"));
        return !attribute(browser, QStringLiteral("url")).isEmpty();
    } catch (...) {
        return false;
    }
}

// ---------------------------------------------------------------------------

QString LocaleOfLanguageId(quint16 languageId)
{
    // For example, 0x0804 splits into primary 4 and sub 2, giving zh_CN, and 0x0409 gives primary
    // 9, which is en_US.
    const int primary = languageId & 0x3FF;
    const int sub = languageId >> 10;
    switch (primary) {
    case 1: return QStringLiteral("ar_KW");
    case 2: return QStringLiteral("bg_BG");
    case 4:
        // Subs 1 and 3 are the identifiers LanguageIdOfLocale makes for Taiwan and Hong Kong, and
        // 2 and 4 those for China and Singapore. Macau's 5 and any other sub give empty text, so
        // LoadSettings moves on to the client file's language.
        if (sub == 1 || sub == 3)
            return QStringLiteral("zh_TW");
        if (sub == 2 || sub == 4)
            return QStringLiteral("zh_CN");
        return QString();
    case 7: return QStringLiteral("de_DE");
    case 9: return QStringLiteral("en_US");
    case 10: return QStringLiteral("es_ES");
    case 11: return QStringLiteral("fi_FI");
    case 12: return QStringLiteral("fr_FR");
    case 13: return QStringLiteral("he_IL");
    case 14: return QStringLiteral("hu_HU");
    case 16: return QStringLiteral("it_IT");
    case 17: return QStringLiteral("ja_JP");
    case 18: return QStringLiteral("ko_KR");
    case 19: return QStringLiteral("nl_NL");
    case 22: return QStringLiteral("pt_PT");
    case 25: return QStringLiteral("ru_RU");
    case 27: return QStringLiteral("sk_SK");
    case 31: return QStringLiteral("tr_TR");
    case 33: return QStringLiteral("in_ID"); // Indonesian is written "in"
    default: return QString();
    }
}

quint16 LanguageIdOfLocale(const QLocale &locale)
{
    // Primary language identifiers of the languages a desktop locale commonly
    // names; the rest are unknown (0), as an unmapped language would be.
    static const std::pair<QLocale::Language, quint16> primaries[] = {
        {QLocale::Arabic, 0x01},     {QLocale::Bulgarian, 0x02}, {QLocale::Catalan, 0x03},
        {QLocale::Chinese, 0x04},    {QLocale::Czech, 0x05},     {QLocale::Danish, 0x06},
        {QLocale::German, 0x07},     {QLocale::Greek, 0x08},     {QLocale::English, 0x09},
        {QLocale::Spanish, 0x0A},    {QLocale::Finnish, 0x0B},   {QLocale::French, 0x0C},
        {QLocale::Hebrew, 0x0D},     {QLocale::Hungarian, 0x0E}, {QLocale::Icelandic, 0x0F},
        {QLocale::Italian, 0x10},    {QLocale::Japanese, 0x11},  {QLocale::Korean, 0x12},
        {QLocale::Dutch, 0x13},      {QLocale::NorwegianBokmal, 0x14}, {QLocale::Polish, 0x15},
        {QLocale::Portuguese, 0x16}, {QLocale::Romanian, 0x18},  {QLocale::Russian, 0x19},
        {QLocale::Croatian, 0x1A},   {QLocale::Slovak, 0x1B},    {QLocale::Albanian, 0x1C},
        {QLocale::Swedish, 0x1D},    {QLocale::Thai, 0x1E},      {QLocale::Turkish, 0x1F},
        {QLocale::Urdu, 0x20},       {QLocale::Indonesian, 0x21}, {QLocale::Ukrainian, 0x22},
        {QLocale::Belarusian, 0x23}, {QLocale::Slovenian, 0x24}, {QLocale::Estonian, 0x25},
        {QLocale::Latvian, 0x26},    {QLocale::Lithuanian, 0x27}, {QLocale::Persian, 0x29},
        {QLocale::Vietnamese, 0x2A}, {QLocale::Hindi, 0x39},
    };
    // A linear scan; since each language appears once in the table, at most one entry matches.
    quint16 primary = 0;
    for (const auto &[language, id] : primaries)
        if (locale.language() == language)
            primary = id;
    if (primary == 0)
        return 0;
    // Every non-Chinese language gets sub 1, so German becomes 0x0407.
    quint16 sub = 1;
    if (primary == 0x04) {
        switch (locale.territory()) {
        case QLocale::Taiwan: sub = 1; break;
        case QLocale::China: sub = 2; break;
        case QLocale::HongKong: sub = 3; break;
        case QLocale::Singapore: sub = 4; break;
        case QLocale::Macau: sub = 5; break;
        // Any other territory is decided by script: traditional script gives Taiwan's 1, anything
        // else China's 2.
        default: sub = locale.script() == QLocale::TraditionalChineseScript ? 1 : 2;
        }
    }
    // The sub goes in the upper bits, so Hong Kong Chinese gives 3 << 10 | 4, which is 0x0C04.
    return quint16(sub << 10 | primary);
}

quint16 UserDefaultUILanguageId()
{
    return LanguageIdOfLocale(QLocale::system());
}

QString PasswordPhrase()
{
    const QString phrase = attribute(ClientSettings, QStringLiteral("password_phrase"));
    // Empty and absent both give the built-in phrase, in line with the rule that an empty
    // attribute reads as absent.
    return phrase.isEmpty() ? QStringLiteral("8.0275") : phrase;
}

// ---------------------------------------------------------------------------

bool SettingsBoolean(const QString &text)
{
    // The words are checked before numbers, so "TRUE" is true, "-1" and "2" are true, and "0" is
    // false.
    if (text.compare(u"true", Qt::CaseInsensitive) == 0)
        return true;
    if (text.compare(u"false", Qt::CaseInsensitive) == 0)
        return false;
    qint64 number;
    // Text that is neither word nor decimal, such as "yes", raises the conversion error.
    if (!TryDecimalToInt64(text, number))
        throw PlatformErrors::variantTypeCast(QStringLiteral("UnicodeString"), QStringLiteral("Boolean"));
    return number != 0;
}

int SettingsInteger(const QString &text)
{
    int number;
    // Because of this, MaxEntries raises when max_entries is absent.
    if (!TryDecimalToInt(text, number))
        throw PlatformErrors::variantTypeCast(QStringLiteral("UnicodeString"), QStringLiteral("Integer"));
    return number;
}

QList<TNameValue> ReadNameValueList(const IXMLNodePtr &listElement)
{
    QList<TNameValue> list;
    if (!listElement)
        return list;
    const IXMLNodeListPtr children = listElement->ChildNodes();
    for (int i = 0; i < children->Count(); ++i) {
        const IXMLNodePtr item = children->Get(i);
        // Non-element children such as text are skipped, and element names are not checked.
        if (item->NodeType() != ntElement)
            continue;
        list.append({GetStringAttribute(item, QStringLiteral("name")), GetStringAttribute(item, QStringLiteral("value"))});
    }
    return list;
}

QList<TNameValue> LanguageList()
{
    // The main list comes first so its order is kept, and client entries override matching names
    // in place. For example, main [en=en_US] with client [EN=en_GB, fr=fr_FR] gives [en=en_GB,
    // fr=fr_FR], keeping the main name "en".
    QList<TNameValue> list = ReadNameValueList(child(MainSettings, QStringLiteral("languages")));
    for (const TNameValue &language : ReadNameValueList(child(ClientSettings, QStringLiteral("languages")))) {
        auto listed = std::find_if(list.begin(), list.end(), [&](const TNameValue &l) {
            return l.Name.compare(language.Name, Qt::CaseInsensitive) == 0;
        });
        if (listed != list.end())
            listed->Value = language.Value;
        else
            list.append(language);
    }
    return list;
}

QList<TNameValue> AccountTypes()
{
    // A missing element on either side contributes an empty list, not an error.
    return ReadNameValueList(child(ClientSettings, QStringLiteral("entries")))
           + ReadNameValueList(child(UserSettings, QStringLiteral("entries")));
}

QList<TNameValue> SkinList()
{
    return ReadNameValueList(child(ClientSettings, QStringLiteral("skins")));
}

bool UserChoseSkin()
{
    // A user skin is ignored when the client offers no skins, so StartSkin falls back to a
    // default.
    return !attribute(UserSettings, QStringLiteral("skin")).isEmpty() && !SkinList().isEmpty();
}

QString DarkSkin()
{
    const QList<TNameValue> skins = SkinList();
    // Without a client skins element the built-in names apply and "Dark" is assumed; with the
    // element, Dark must be listed.
    if (!child(ClientSettings, QStringLiteral("skins")))
        return QStringLiteral("Dark");
    for (const TNameValue &skin : skins)
        if (skin.Value.compare(u"Dark", Qt::CaseInsensitive) == 0)
            return skin.Value;
    return QString();
}

QString StartSkin()
{
    const IXMLNodePtr skins = child(ClientSettings, QStringLiteral("skins"));
    if (UserChoseSkin())
        return attribute(UserSettings, QStringLiteral("skin"));
    // Only an absent skins element yields the literal "Default"; a present one gives its "default"
    // attribute as read.
    if (skins)
        return skins->ReadAttribute(QStringLiteral("default"));
    return QStringLiteral("Default");
}

QStringList ConfigurationServers()
{
    QStringList servers;
    const QString mainServer = attribute(ClientSettings, QStringLiteral("main_server"));
    // An empty main server is skipped, while entry-server urls are added as read, with no
    // emptiness check.
    if (!mainServer.isEmpty())
        servers << mainServer;
    const IXMLNodePtr entryServers = child(MainSettings, QStringLiteral("entry_servers"));
    const IXMLNodeListPtr children = entryServers ? entryServers->ChildNodes() : IXMLNodeListPtr();
    // A missing entry_servers element leaves children null, and the loop adds nothing.
    for (int i = 0; children && i < children->Count(); ++i)
        if (children->Get(i)->NodeType() == ntElement)
            servers << children->Get(i)->ReadAttribute(QStringLiteral("url"));
    return servers;
}

QString ProxyPassword(const IXMLNodePtr &proxy)
{
    // This version always empties the clear attribute: a clear value is newer.
    const QString clear = proxy->ReadAttribute(QStringLiteral("password"));
    return clear.isEmpty() ? DecodePassword(proxy->ReadAttribute(QStringLiteral("stored_password")), PasswordPhrase())
                           : clear;
}

void SetProxyPassword(const IXMLNodePtr &proxy, const QString &password)
{
    // An empty password is stored as empty text rather than as an encoding.
    proxy->WriteAttribute(QStringLiteral("stored_password"),
                          password.isEmpty() ? QString() : EncodePassword(password, PasswordPhrase()));
    // Emptying the clear attribute after writing the stored form makes ProxyPasswordInClear false
    // from then on.
    proxy->WriteAttribute(QStringLiteral("password"), QString());
}

bool ProxyPasswordInClear(const IXMLNodePtr &proxy)
{
    return !proxy->ReadAttribute(QStringLiteral("password")).isEmpty();
}

IXMLNodePtr ProxyWithClearPassword(const IXMLNodePtr &proxy)
{
    IXMLNodePtr copy = CreateXMLElementNode(proxy->NodeName());
    // Only these four attributes plus the password are copied; any others on the proxy element are
    // left out.
    for (const char16_t *name : {u"enabled", u"server", u"port", u"login"})
        copy->WriteAttribute(QString::fromUtf16(name), proxy->ReadAttribute(QString::fromUtf16(name)));
    copy->WriteAttribute(QStringLiteral("password"), ProxyPassword(proxy));
    return copy;
}

QString ClientTitle()
{
    return attribute(ClientSettings, QStringLiteral("title"));
}

QString ApplicationIcon()
{
    // An empty attribute reads like an absent one throughout the system.
    const QString icon = attribute(ClientSettings, QStringLiteral("application_icon"));
    return icon.isEmpty() ? QStringLiteral("main_icon.ico") : icon;
}

bool RemindPassword()
{
    const QString remind = attribute(ClientSettings, QStringLiteral("remind_password"));
    // Empty text is decided here and never passed to SettingsBoolean; any other text must be a
    // valid boolean or it raises.
    return remind.isEmpty() || SettingsBoolean(remind);
}

bool ShowOfflineMode()
{
    // Only presence counts, so show_offline_mode="false" still shows the mode.
    return ClientSettings && ClientSettings->HasAttribute(QStringLiteral("show_offline_mode"));
}

bool SettingsTabAllowed()
{
    // The comparison is exact and case-sensitive, so "No" or "false" still allow the tab.
    return attribute(ClientSettings, QStringLiteral("allow_settings")) != u"no";
}

int MaxEntries()
{
    return SettingsInteger(attribute(ClientSettings, QStringLiteral("max_entries")));
}

QString OfficeId()
{
    return attribute(ClientSettings, QStringLiteral("office_id"));
}

QString ApplicationPath()
{
    return attribute(MainSettings, QStringLiteral("application"));
}

QString UpdateUrlKey()
{
    return attribute(MainSettings, QStringLiteral("update_url"));
}

int UpdateMaxConnections()
{
    const QString name = QStringLiteral("max_connections");
    const IXMLNodePtr update = child(ClientSettings, QStringLiteral("update"));
    // Only an absent element or attribute defaults to 8; an empty value is present and ends in
    // WrongValueError.
    if (!update || !update->HasAttribute(name))
        return 8;
    const QString text = update->ReadAttribute(name);
    int count = 0;
    // For example, "1" and "32" pass, while "0", "33" and "8x" raise.
    if (!TryDecimalToInt(text, count) || count < 1 || count > 32)
        throw WrongValueError(name, text);
    return count;
}

std::optional<QStringList> UpdateKeyTexts()
{
    const IXMLNodePtr keys = child(ClientSettings, QStringLiteral("update_keys"));
    if (!keys)
        return std::nullopt;
    QStringList texts;
    const IXMLNodeListPtr children = keys->ChildNodes();
    for (int i = 0; children && i < children->Count(); ++i)
        if (children->Get(i)->NodeName() == QLatin1String("key"))
            texts.append(children->Get(i)->ReadAttribute(QStringLiteral("value")));
    return texts;
}
