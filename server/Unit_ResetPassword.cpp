#include "server/Unit_ResetPassword.h"

#include "localization/PropertyManager.h"

TForm_ResetPassword::TForm_ResetPassword(QWidget *AOwner) : QDialog(AOwner)
{
    setObjectName(QStringLiteral("Form_ResetPassword"));
    FPropertyManager = new TPropertyManager(this);
    FPropertyManager->LanguageSection = QStringLiteral("Form_ResetPassword");
    FPropertyManager->SetCommonLineSeparator(QStringLiteral("\\n"));
    FPropertyManager->LanguageAutoLoad = altAfterCreate;
    FPropertyManager->FormCreated();
}
