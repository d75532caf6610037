/*
 * Drives one form's localisation. A manager created under a widget hooks it, runs FormCreated once
 * (called by the form, by a zero-delay timer or at the first Show) and loads its section when
 * LanguageAutoLoad asks for it. LoadLanguage takes the shared store or one built on LanguageFile,
 * sets each key's property through PropertyFunctions, runs each manager found directly under an
 * owned frame, and fills the strings table. Values pass through decode first, and the manager's
 * own store is dropped after each load, so the next load reads the file again.
 */
#include "localization/PropertyManager.h"

#include "localization/Ini32SaveLoad.h"
#include "localization/PropertyFunctions.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>

namespace {
std::unique_ptr<TPropertySaveLoad> &sharedStore()
{
    // A function-local static, freed at program exit; assigning a new store destroys the previous
    // one.
    static std::unique_ptr<TPropertySaveLoad> store;
    return store;
}

// Example: class Ui::TMainForm gives section "MainForm", since the namespace and the first
// character are cut off; an ownerless manager uses "Main".
QString defaultSection(const QObject *owner)
{
    if (!owner)
        return QStringLiteral("Main");
    QString name = QString::fromLatin1(owner->metaObject()->className());
    const qsizetype scope = name.lastIndexOf(QStringLiteral("::"));
    if (scope >= 0)
        name = name.mid(scope + 2);
    return name.mid(1);
}
} // namespace

TPropertySaveLoad *SharedLanguageSaveLoad()
{
    return sharedStore().get();
}

void SetSharedLanguageSaveLoad(std::unique_ptr<TPropertySaveLoad> Store)
{
    sharedStore() = std::move(Store);
}

TPropertyManager::TPropertyManager(QObject *AOwner)
    : QObject(AOwner)
    , CommonComponent(AOwner)
    , LanguageSection(defaultSection(AOwner))
{
    // A non-widget owner still gets CommonComponent and a section but never loads by itself.
    if (AOwner && AOwner->isWidgetType())
        hookForm();
}

TPropertyManager::~TPropertyManager()
{
    unhookForm();
}

void TPropertyManager::hookForm()
{
    FHookedForm = static_cast<QWidget *>(parent());
    FHookedForm->installEventFilter(this);
    // The form's constructor is still running; its creation code comes first.
    QTimer::singleShot(0, this, [this] { FormCreated(); });
}

void TPropertyManager::unhookForm()
{
    // FHookedForm is null once the form has been destroyed, and then there is no filter left to
    // remove.
    if (FHookedForm)
        FHookedForm->removeEventFilter(this);
    FHookedForm = nullptr;
}

// A frame's manager follows its form's loads; only a form's manager loads by itself.
bool TPropertyManager::isFormManager() const
{
    // A manager hooked to a frame never auto-loads; it loads only when its form's loadFrames calls
    // it.
    return FHookedForm && !PropertyFunctions::IsFrame(FHookedForm);
}

void TPropertyManager::FormCreated()
{
    // The form, the timer and the first Show may all call this; the flag lets only the first run
    // OnCreate and the after-create load.
    if (FCreateDone)
        return;
    FCreateDone = true;
    if (OnCreate)
        OnCreate(this);
    if (LanguageAutoLoad == altAfterCreate && isFormManager())
        LoadLanguage(true, true, false);
}

bool TPropertyManager::eventFilter(QObject *Watched, QEvent *Event)
{
    if (Watched == FHookedForm && Event->type() == QEvent::Show && isFormManager()) {
        FormCreated(); // shown before the event loop ran: creation is over now
        // This runs on every Show event, so a form hidden and shown again is localised again.
        if (LanguageAutoLoad == altBeforeShow)
            LoadLanguage(true, true, false);
    }
    return false; // the form's own show handling runs after
}

void TPropertyManager::SetCommonItemSeparator(const QString &Value)
{
    // Blank means nothing is left after trimming characters up to U+0020; any other value is kept
    // untrimmed, so " , " keeps its spaces.
    FCommonItemSeparator = IniSyntax::trim(Value).isEmpty() ? QStringLiteral(";") : Value;
}

void TPropertyManager::SetCommonLineSeparator(const QString &Value)
{
    FCommonLineSeparator = IniSyntax::trim(Value).isEmpty() ? QStringLiteral(" || ") : Value;
}

TPropertySaveLoad *TPropertyManager::LanguageSaveLoad()
{
    // The shared store always wins; the own store is rebuilt whenever LanguageFile or
    // CommonSaveLoadModule differs from what it was built with.
    if (TPropertySaveLoad *shared = SharedLanguageSaveLoad())
        return shared;
    if (LanguageFile.isEmpty()) {
        FOwnSaveLoad.reset();
        return nullptr;
    }
    if (!FOwnSaveLoad || FOwnSaveLoad->FileName() != LanguageFile
        || FOwnSaveLoad->SaveLoadModule() != CommonSaveLoadModule)
        FOwnSaveLoad = std::make_unique<TPropertySaveLoad>(LanguageFile, CommonSaveLoadModule);
    return FOwnSaveLoad.get();
}

QString TPropertyManager::GetString(const QString &ID, const QString &Default) const
{
    const TStringValue *item = FLanguageStrings.GetItem(ID);
    return item ? item->Value() : Default;
}

void TPropertyManager::LoadLanguage(bool LoadStrings, bool LoadProperties, bool /*DesignMode*/)
{
    if (!LoadStrings && !LoadProperties)
        return;
    if (OnLanguageBeforeLoad)
        OnLanguageBeforeLoad(this);
    // Frame managers load both strings and properties whichever parts this call asked for.
    if (LoadProperties) {
        loadProperties(LanguageSaveLoad());
        loadFrames(parent());
    }
    if (LoadStrings && LanguageLoadStrings)
        loadStrings(LanguageSaveLoad());
    FOwnSaveLoad.reset(); // the next load reads the files again
    if (OnLanguageAfterLoad)
        OnLanguageAfterLoad(this);
}

QString TPropertyManager::decode(const QString &Value) const
{
    QString text = Value;
    // Example: with the separator " || ", "One || Two" becomes "One\r\nTwo".
    text.replace(FCommonLineSeparator, QStringLiteral("\r\n"));
    return text;
}

bool TPropertyManager::isIgnored(const QString &ComponentName, const QString &PropertyName) const
{
    // A key naming the manager itself is always skipped. An ignore entry matches, ignoring case,
    // "Component.Property", the component alone, ".Property" for every component, or the bare
    // property for the common component only.
    if (!objectName().isEmpty() && ComponentName == objectName())
        return true;
    const QString full = ComponentName + u'.' + PropertyName;
    const QString dotted = u'.' + PropertyName;
    const bool isCommon = CommonComponent && ComponentName == CommonComponent->objectName();
    for (const QString &entry : LanguageComponentIngnoreList) {
        if (entry.compare(full, Qt::CaseInsensitive) == 0 || entry.compare(ComponentName, Qt::CaseInsensitive) == 0
            || entry.compare(dotted, Qt::CaseInsensitive) == 0
            || (isCommon && entry.compare(PropertyName, Qt::CaseInsensitive) == 0))
            return true;
    }
    return false;
}

void TPropertyManager::loadProperties(TPropertySaveLoad *Store)
{
    // A QPointer CommonComponent is null once the form is destroyed, so nothing loads then.
    if (!Store || !CommonComponent)
        return;
    // The fallback is stored, so later loads use the same section.
    if (LanguageSection.isEmpty())
        LanguageSection = CommonComponent->objectName();
    QStringList names, values;
    Store->ReadSectionNames(LanguageSection, names);
    Store->ReadSectionValues(LanguageSection, values);
    // Names and values are paired by index, and the shorter list ends the loop.
    for (qsizetype i = 0; i < names.size() && i < values.size(); ++i) {
        QString value = decode(values[i]);
        QString property;
        QObject *component = PropertyFunctions::ResolvePath(CommonComponent, names[i], property);
        // An empty value is skipped, so a language file can never blank a text.
        if (!component || value.isEmpty() || !PropertyFunctions::CanSetProperty(component, property)
            || isIgnored(component->objectName(), property))
            continue;
        if (OnLanguageLoadProperty)
            OnLanguageLoadProperty(this, component, property, value);
        try {
            PropertyFunctions::SetPropertyText(component, property, value, FCommonItemSeparator);
        } catch (const std::exception &) {
            // a value that does not fit leaves the property as it was
        }
    }
}

void TPropertyManager::loadFrames(QObject *Root)
{
    if (!Root)
        return;
    // Each frame's manager goes on into the frames inside its own frame.
    for (QObject *component : PropertyFunctions::OwnedComponents(Root)) {
        if (!PropertyFunctions::IsFrame(component))
            continue;
        // Every manager directly under the frame runs a full load, strings and properties.
        for (QObject *child : component->children())
            if (auto *manager = qobject_cast<TPropertyManager *>(child))
                manager->LoadLanguage(true, true, false);
    }
}

void TPropertyManager::loadStrings(TPropertySaveLoad *Store)
{
    if (!Store || LanguageStringsSection.isEmpty())
        return;
    QStringList names, values;
    Store->ReadSectionNames(LanguageStringsSection, names);
    Store->ReadSectionValues(LanguageStringsSection, values);
    for (qsizetype i = 0; i < names.size() && i < values.size(); ++i) {
        QString value = decode(values[i]);
        TStringValue *item = FLanguageStrings.GetItem(names[i]);
        // A known ID gets the new value under the ID the table holds; an unknown name is added as
        // a new entry. The handler may change the value first.
        QString id = item ? item->ID() : names[i];
        if (OnLanguageLoadString)
            OnLanguageLoadString(this, id, value);
        if (item) {
            item->SetID(id);
            item->SetValue(value);
        } else {
            FLanguageStrings.Add(id, value);
        }
    }
}
