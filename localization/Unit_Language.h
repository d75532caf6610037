#pragma once
// The single language service: picks the language file, installs it as the
// shared store of every property manager and answers message lookups.

#include <QString>
#include <QStringList>
#include <memory>

class TPropertyManager;

// Set by start-up; the language code also by the login dialog's language box.
extern QString ResourceFolder;      // default "resource"
extern QString CurrentLanguageCode; // default "en_US"

// The language file of a code: <resource>/language/language_<code>.ini, or
// the en_US file of the same folder when that file does not exist.
QString LanguageFilePath(const QString &Code);

class TLanguage {
public:
    // Installs the shared store and loads the messages. Becomes the instance
    // Language() returns.
    TLanguage();
    ~TLanguage();
    TLanguage(const TLanguage &) = delete;
    TLanguage &operator=(const TLanguage &) = delete;

    // The text, or "Unknown:" + MsgId when never loaded.
    QString Get(const QString &MsgId) const;
    // Get(MsgId) with {0}, {1}, ... filled in.
    QString Get(const QString &MsgId, const QStringList &Args) const;
    bool HasMessage(const QString &MsgId) const;
    // Reloads the messages from the shared store; sets the HTTP cancel text.
    void SetLanguage();
    // Switches to the file of CurrentLanguageCode and re-localises every form
    // the application owns (top-level widgets).
    void ChangeLanguage();

    TPropertyManager *PropertyManager() const { return FPropertyManager.get(); }

private:
    std::unique_ptr<TPropertyManager> FPropertyManager;
};

// The live language service, or null when none exists.
TLanguage *Language();
