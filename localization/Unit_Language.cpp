/*
 * Keeps one process-wide language service. It opens the language file of CurrentLanguageCode as
 * the shared store and holds a property manager that loads the "Messages" section into its
 * language strings, from which Get answers. ChangeLanguage repoints the store, then reloads both
 * its own messages and those of the property managers directly under each top-level window.
 */
#include "localization/Unit_Language.h"

#include "localization/PropertyManager.h"
#include "platform/FormatPlaceholders.h"

#include "localization/RequestTexts.h"

#include <QApplication>
#include <QFileInfo>
#include <QWidget>

QString ResourceFolder = QStringLiteral("resource");
QString CurrentLanguageCode = QStringLiteral("en_US");

namespace {
TLanguage *g_language = nullptr;
}

TLanguage *Language()
{
    return g_language;
}

QString LanguageFilePath(const QString &Code)
{
    const QString folder = ResourceFolder + QStringLiteral("/language/language_");
    const QString path = folder + Code + QStringLiteral(".ini");
    // Only the requested file is checked; the en_US path is returned whether or not that file
    // exists.
    if (QFileInfo(path).isFile())
        return path;
    return folder + QStringLiteral("en_US.ini");
}

TLanguage::TLanguage()
{
    // The shared store is installed before the manager is made and SetLanguage loads, so the first
    // load reads the current language file.
    SetSharedLanguageSaveLoad(std::make_unique<TPropertySaveLoad>(LanguageFilePath(CurrentLanguageCode), smIni32));
    FPropertyManager = std::make_unique<TPropertyManager>(nullptr);
    FPropertyManager->LanguageStringsSection = QStringLiteral("Messages");
    FPropertyManager->LanguageLoadStrings = true;
    FPropertyManager->SetCommonLineSeparator(QStringLiteral("\\n"));
    g_language = this;
    SetLanguage();
}

TLanguage::~TLanguage()
{
    if (g_language == this)
        g_language = nullptr;
}

QString TLanguage::Get(const QString &MsgId) const
{
    const TStringValue *item = FPropertyManager->LanguageStrings().GetItem(MsgId);
    return item ? item->Value() : QStringLiteral("Unknown:") + MsgId;
}

QString TLanguage::Get(const QString &MsgId, const QStringList &Args) const
{
    return FormatPlaceholders(Get(MsgId), Args);
}

bool TLanguage::HasMessage(const QString &MsgId) const
{
    const TStringValue *item = FPropertyManager->LanguageStrings().GetItem(MsgId);
    // An empty text counts as missing here, though Get would return that empty text.
    return item && !item->Value().isEmpty();
}

void TLanguage::SetLanguage()
{
    FPropertyManager->LoadLanguage(true, true, false);
    SetHTTPCancelMessage(Get(QStringLiteral("RequestAbortedMessage")));
}

void TLanguage::ChangeLanguage()
{
    const QString path = LanguageFilePath(CurrentLanguageCode);
    // An existing store is reused; its SetFileName reloads only when the path differs.
    if (TPropertySaveLoad *store = SharedLanguageSaveLoad())
        store->SetFileName(path);
    else
        SetSharedLanguageSaveLoad(std::make_unique<TPropertySaveLoad>(path, smIni32));
    SetLanguage();
    // Without a QApplication there are no widgets to visit.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    // The application's forms are the top-level windows; forms embedded in
    // another form are not visited.
    for (QWidget *form : QApplication::topLevelWidgets()) {
        for (QObject *child : form->children())
            if (auto *manager = qobject_cast<TPropertyManager *>(child))
                manager->LoadLanguage(true, true, false);
    }
}
