#pragma once
// The three settings files beside the loader: the packager's main file, the
// installation's client file and the user's own file (the only one written).
// All are opened by bare names, i.e. in the current directory, which is the
// loader's folder.

#include "xml/TrevixXMLNode.h"

#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <optional>

inline const QString MainSettingsFileName = QStringLiteral("main_loader_settings.xml");
inline const QString ClientSettingsFileName = QStringLiteral("client_loader_settings.xml");
inline const QString UserSettingsFileName = QStringLiteral("user_loader_settings.xml");

// The document written when the user file does not exist.
inline const QString DefaultUserSettingsXML = QStringLiteral(
    "<user_loader_settings client_id=\"\" last_login=\"\" last_entry=\"\" language=\"\">"
    "<proxy enabled=\"false\" server=\"\" port=\"\" login=\"\" password=\"\"/>"
    "<alternate_server server=\"\" port=\"\"/><entries/></user_loader_settings>");

// Root elements of the three files, set by LoadSettings, alive for the process.
extern IXMLNodePtr MainSettings;
extern IXMLNodePtr ClientSettings;
extern IXMLNodePtr UserSettings;

// Loads the three files (writing the default user file first when there is
// none), checks their required elements, then fixes ResourceFolder and
// CurrentLanguageCode (localization/Unit_Language.h). A missing or malformed
// file raises the file-open or parse error; a missing required element raises
// Exception naming the element and the file.
void LoadSettings();
// The same with the operating system's interface language given (the seam the
// tests use; LoadSettings passes UserDefaultUILanguageId()).
void LoadSettings(quint16 systemLanguageId);
// Whether the client file asks for the web strip: its root has a
// "browser_window" with a non-empty "url". Read on its own, before the
// application object exists; a file that cannot be read asks for nothing
// (LoadSettings reports it).
bool WebStripAsked(const QString &clientFileName = ClientSettingsFileName);
// Parses DefaultUserSettingsXML and saves it as the user file.
void CreateDefaultUserSettings();
// Writes UserSettings to the user file in the writer's UTF-8 form. The file is
// replaced atomically (a failed save leaves the old one whole) and is readable
// by its owner only: it may hold a stored password.
void SaveUserSettings();

// Language code of a Windows-style language identifier (primary language in
// the low 10 bits, sub-language in the upper 6), or empty text.
QString LocaleOfLanguageId(quint16 languageId);
// The language identifier a POSIX locale stands for (0 when unknown, e.g. "C").
// Only Chinese distinguishes sub-languages by territory; others get 1.
quint16 LanguageIdOfLocale(const QLocale &locale);
// The user's interface language: LanguageIdOfLocale(QLocale::system()).
quint16 UserDefaultUILanguageId();

// Pass phrase of the stored-password cipher (loader/PasswordCipher.h, which
// takes it as an argument): the client root's "password_phrase", or "8.0275"
// when absent or empty.
QString PasswordPhrase();

// --- Reading rules, defaults and precedence ---------------------------------
// A root that is not loaded (null) reads like an empty element: every helper
// below then gives what it gives for absent attributes and elements.

// "true"/"false" in any letter case or a decimal number (DecimalToInt's rule,
// 64-bit); anything else raises the platform's variant conversion error.
bool SettingsBoolean(const QString &text);
// A decimal 32-bit integer; anything else, the empty text included, raises the
// platform's variant conversion error.
int SettingsInteger(const QString &text);
// The child named name of root, or Exception "The settings file "<file>" has
// no element "<name>"".
IXMLNodePtr RequiredElement(const IXMLNodePtr &root, const QString &name, const QString &fileName);

struct TNameValue {
    QString Name;
    QString Value;
    bool operator==(const TNameValue &) const = default;
};

// name/value of every child of a list element, in document order whatever the
// children's names; an empty list when the element is null.
QList<TNameValue> ReadNameValueList(const IXMLNodePtr &listElement);
// Main "languages", then client "languages": a client child whose name is
// listed (ignoring letter case) replaces that language's code in place, others
// are appended.
QList<TNameValue> LanguageList();
// Client "entries" then user "entries", duplicates kept.
QList<TNameValue> AccountTypes();
// Client "skins" children (empty when the element is absent).
QList<TNameValue> SkinList();
// User "skin" when non-empty and the skin list is not empty; else the client
// skins' "default"; else "Default" when the client file has no "skins".
QString StartSkin();
// The user's "skin" counts (StartSkin takes it).
bool UserChoseSkin();
// The skin for a desktop that prefers dark: "Dark" without a client skins
// list, else the listed value "Dark" (any letter case), else none.
QString DarkSkin();
// Client "main_server" when non-empty, then each "url" of main "entry_servers".
// The user's alternate server is added by the login flow.
QStringList ConfigurationServers();

// The proxy password in the clear: the clear "password" an older version
// wrote when there is one, else the stored form ("stored_password", the login
// password's cipher and pass phrase, PasswordPhrase()) decoded. A damaged
// stored form raises the cipher's error.
QString ProxyPassword(const IXMLNodePtr &proxy);
// Keeps the password in its stored form only; "password" is emptied.
void SetProxyPassword(const IXMLNodePtr &proxy, const QString &password);
// The proxy still holds a clear password that an older version wrote.
bool ProxyPasswordInClear(const IXMLNodePtr &proxy);
// A copy of the proxy element, detached from the user file, whose "password"
// is the clear password: for an HTTP client configured from the element.
IXMLNodePtr ProxyWithClearPassword(const IXMLNodePtr &proxy);

// Client root attributes with their defaults.
QString ClientTitle();      // empty
QString ApplicationIcon();  // "main_icon.ico" when absent or empty
bool RemindPassword();      // true when absent or empty; otherwise SettingsBoolean
bool ShowOfflineMode();     // presence of the attribute, whatever its value
bool SettingsTabAllowed();  // false only for "no"
int MaxEntries();           // conversion error when absent or not a number
QString OfficeId();         // empty
// The "value" of each "key" child of the client's "update_keys" element (the
// Base64 public keys an update index must be signed with); nothing when the
// element is absent, so updates are taken unsigned. An element without keys
// trusts no index at all.
std::optional<QStringList> UpdateKeyTexts();
// Main root attributes.
QString ApplicationPath();  // "application"
QString UpdateUrlKey();     // "update_url"
// Client "update" element's "max_connections": downloads at once, 8 when the
// element or attribute is absent; 1 to 32 in strict decimal, anything else
// raises WrongValueError naming the attribute.
int UpdateMaxConnections();
