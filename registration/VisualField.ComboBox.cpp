/*
 * A drop-down editor that lists a field's options by their shown text and maps the chosen text
 * back to its key.
 */
#include "registration/VisualField.ComboBox.h"

#include "registration/RegistrationForm.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLayout>

TVisualField_ComboBox::TVisualField_ComboBox(TRField *AField, QWidget *Parent) : TVisualField_Common(AField, Parent)
{
    ComboBox = new QComboBox(Panel_Value);
    ComboBox->setObjectName(QStringLiteral("ComboBox"));
    ComboBox->installEventFilter(this);
    PassWheelUnlessFocused(ComboBox);
    Panel_Value->layout()->addWidget(ComboBox);
    // Filling the list in GetFromVariable fires this during Construct, before Created is set, so
    // the filling is not reported as an edit.
    connect(ComboBox, &QComboBox::currentIndexChanged, this, &TVisualField_ComboBox::ValueChanged);
    Construct();
}

void TVisualField_ComboBox::GetFromVariable()
{
    const QString value = Field->CurrentValue();
    // Stays -1 when no key matches, which selects nothing and shows the placeholder; with keys a,
    // b and value b it becomes 1.
    int selected = -1;
    for (const TFieldOption &option : *Field->Value) {
        if (option.Key == value)
            selected = ComboBox->count();
        ComboBox->addItem(option.Value);
    }
    ComboBox->setCurrentIndex(selected);
    ComboBox->setPlaceholderText(RegistrationText(QStringLiteral("PleaseSelect")));
}

void TVisualField_ComboBox::SetToVariable()
{
    const QString shown = ComboBox->currentText();
    // The first option whose text matches wins; when none matches, the field keeps its value.
    for (const TFieldOption &option : *Field->Value) {
        if (option.Value == shown) {
            Field->SetCurrentValue(option.Key);
            return;
        }
    }
}

QWidget *TVisualField_ComboBox::InputControl() const
{
    return ComboBox;
}

void TVisualField_ComboBox::SetHint(const QString &Hint)
{
    ComboBox->setToolTip(PlainToolTip(Hint));
}

bool TVisualField_ComboBox::eventFilter(QObject *Watched, QEvent *Event)
{
    // Swallows keys that produce visible text; navigation keys produce none and reach the list.
    if (Watched == ComboBox && Event->type() == QEvent::KeyPress)
        return !static_cast<QKeyEvent *>(Event)->text().trimmed().isEmpty();
    return TVisualField_Common::eventFilter(Watched, Event);
}
