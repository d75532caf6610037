#pragma once
// Localises a form from its section of the language file and keeps the
// form's table of named texts. Create it as a child of the form (or of a
// widget, which then counts as a frame: the form's loads run its manager too).
// The form's components are the objects below it, found by objectName
// ignoring case, down to but not into frames and embedded dialogs.

#include "localization/PropertySaveLoad.h"
#include "localization/StringValues.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>

class QWidget;

enum TAutoLoadType { altNone, altAfterCreate, altBeforeShow };

// The process-wide language store that every manager reads while it is set
// (installed by the language service). Installing another frees the previous
// one; install null to go back to each manager's own LanguageFile.
TPropertySaveLoad *SharedLanguageSaveLoad();
void SetSharedLanguageSaveLoad(std::unique_ptr<TPropertySaveLoad> Store);

class TPropertyManager : public QObject {
    Q_OBJECT
public:
    using TNotifyEvent = std::function<void(QObject *Sender)>;
    using TStringLoadEvent = std::function<void(QObject *Sender, const QString &PropertyName, QString &Value)>;
    using TComponentNotifyEvent =
        std::function<void(QObject *Sender, QObject *AComponent, const QString &PropertyName, QString &Value)>;

    // The owner is the form (or frame); null makes a manager that only keeps
    // the strings table. With a widget owner the manager hooks the form's
    // create and show at once.
    explicit TPropertyManager(QObject *AOwner = nullptr);
    ~TPropertyManager() override; // unhooks the form

    void LoadLanguage(bool LoadStrings, bool LoadProperties, bool DesignMode = false);
    QString GetString(const QString &ID, const QString &Default) const;
    // The shared store when installed, else this manager's own store on
    // LanguageFile (null when that is empty).
    TPropertySaveLoad *LanguageSaveLoad();

    // The form calls this at the end of its constructor: its own creation code
    // has run, so an altAfterCreate manager localises now. Without the call the
    // load happens when control returns to the event loop or at the first show,
    // whichever comes first. Runs once.
    void FormCreated();

    TSaveLoadModule CommonSaveLoadModule = smIni32;
    QPointer<QObject> CommonComponent;
    QString CommonItemSeparator() const { return FCommonItemSeparator; }
    void SetCommonItemSeparator(const QString &Value); // blank -> ";"
    QString CommonLineSeparator() const { return FCommonLineSeparator; }
    void SetCommonLineSeparator(const QString &Value); // blank -> " || "
    TStringValues &LanguageStrings() { return FLanguageStrings; }
    const TStringValues &LanguageStrings() const { return FLanguageStrings; }
    QString LanguageFile;
    QString LanguageSection;
    QString LanguageStringsSection = QStringLiteral("Strings");
    QStringList LanguageComponentIngnoreList;
    TAutoLoadType LanguageAutoLoad = altNone;
    bool LanguageLoadStrings = false;

    TNotifyEvent OnCreate;
    TNotifyEvent OnLanguageBeforeLoad;
    TNotifyEvent OnLanguageAfterLoad;
    TStringLoadEvent OnLanguageLoadString;
    TComponentNotifyEvent OnLanguageLoadProperty;

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    void hookForm();
    bool isFormManager() const;
    void unhookForm();
    void loadProperties(TPropertySaveLoad *Store);
    void loadStrings(TPropertySaveLoad *Store);
    void loadFrames(QObject *Root);
    bool isIgnored(const QString &ComponentName, const QString &PropertyName) const;
    QString decode(const QString &Value) const;

    QString FCommonItemSeparator = QStringLiteral(";");
    QString FCommonLineSeparator = QStringLiteral(" || ");
    TStringValues FLanguageStrings;
    std::unique_ptr<TPropertySaveLoad> FOwnSaveLoad;
    QPointer<QWidget> FHookedForm;
    bool FCreateDone = false;
};
