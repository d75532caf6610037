#include "registration/VisualField.Common.h"

#include "registration/VisualField.CheckBox.h"
#include "registration/VisualField.ComboBox.h"
#include "registration/VisualField.DateTime.h"
#include "registration/VisualField.Edit.h"

#include <QBoxLayout>
#include <QLabel>

TVisualField_Common::TVisualField_Common(TRField *AField, QWidget *Parent) : QFrame(Parent), Field(AField)
{
    setObjectName(QStringLiteral("VisualField_") + AField->Id);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 1, 10, 1);
    layout->setSpacing(1);
    Label_Caption = new QLabel(this);
    Label_Caption->setObjectName(QStringLiteral("Label_Caption"));
    Label_Caption->setWordWrap(true);
    Label_Caption->setFont(CaptionFont());
    layout->addWidget(Label_Caption);
    Panel_Value = new QFrame(this);
    Panel_Value->setObjectName(QStringLiteral("Panel_Value"));
    auto *valueLayout = new QHBoxLayout(Panel_Value);
    valueLayout->setContentsMargins(2, 2, 2, 2);
    valueLayout->setSpacing(6);
    layout->addWidget(Panel_Value);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Stacked below the editors before it, above the closing stretch.
    if (auto *stack = qobject_cast<QBoxLayout *>(Parent->layout()))
        stack->insertWidget(std::max(0, stack->count() - 1), this);
}

QFont &TVisualField_Common::CaptionFont()
{
    static QFont font;
    return font;
}

void TVisualField_Common::Construct()
{
    Label_Caption->setText(Field->Required ? Field->Name + QStringLiteral(" *") : Field->Name);
    SetHint(Field->Hint);
    GetFromVariable();
    UpdateUI();
    Created = true;
}

void TVisualField_Common::UpdateUI()
{
    setToolTip(Field->Warning ? Field->WarningHint : Field->Hint);
    SetValuePanelRed(Field->Warning);
}

void TVisualField_Common::SetValuePanelRed(bool Red)
{
    Panel_Value->setStyleSheet(Red ? QStringLiteral("QFrame#Panel_Value { background-color: #ff0000; }") : QString());
}

void TVisualField_Common::ValueChanged()
{
    if (!Field->Warning || !Created)
        return;
    Field->Warning = false;
    setToolTip(Field->Hint);
    UpdateUI();
}

TVisualFields::TVisualFields(const TBundleFields &Fields, QWidget *AParent) : Parent(AParent)
{
    try {
        for (qsizetype i = 0; i < Fields.Count(); ++i)
            if (TVisualField_Common *editor = CreateEditor(Fields.Items(i), AParent))
                Items.append(editor);
    } catch (...) {
        // A value an editor cannot show: no half-built page stays behind.
        DestroyEditors();
        throw;
    }
}

TVisualFields::~TVisualFields()
{
    DestroyEditors();
}

void TVisualFields::DestroyEditors()
{
    for (qsizetype i = Items.size() - 1; i >= 0; --i)
        delete Items.at(i).data();
    Items.clear();
}

TVisualField_Common *TVisualFields::CreateEditor(TRField *Field, QWidget *Parent)
{
    if (Field->Hidden)
        return nullptr;
    switch (Field->FieldType) {
    case ftText:
    case ftAlpha:
    case ftAlphanumeric:
    case ftEmail:
        return new TVisualField_Edit(Field, Parent);
    case ftPassword:
        return new TVisualField_Password(Field, Parent);
    case ftNumeric:
        return new TVisualField_Numeric(Field, Parent);
    case ftArray:
        return new TVisualField_ComboBox(Field, Parent);
    case ftBoolean:
    case ftYesNo:
    case ftYesNoLink:
    case ftLocalYesNoLink:
    case ftLocalYesNo:
        return new TVisualField_CheckBox(Field, Parent);
    case ftDate:
        return new TVisualField_DateTime(Field, Parent);
    case ftHidden:
    case ftMap:
        break;
    }
    return nullptr;
}

void TVisualFields::SetToVariables()
{
    for (const QPointer<TVisualField_Common> &editor : Items)
        if (editor)
            editor->SetToVariable();
}

void TVisualFields::UpdateUI()
{
    for (const QPointer<TVisualField_Common> &editor : Items)
        if (editor)
            editor->UpdateUI();
}
