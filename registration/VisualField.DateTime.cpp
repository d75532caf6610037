#include "registration/VisualField.DateTime.h"

#include "platform/Exceptions.h"

#include <QDateEdit>
#include <QLayout>

namespace {
const QString kFormat = QStringLiteral("yyyy-MM-dd");
}

TVisualField_DateTime::TVisualField_DateTime(TRField *AField, QWidget *Parent) : TVisualField_Common(AField, Parent)
{
    DateTimePicker = new QDateEdit(QDate(2013, 5, 20), Panel_Value);
    DateTimePicker->setObjectName(QStringLiteral("DateTimePicker"));
    DateTimePicker->setDisplayFormat(kFormat);
    DateTimePicker->setCalendarPopup(true);
    Panel_Value->layout()->addWidget(DateTimePicker);
    connect(DateTimePicker, &QDateEdit::dateChanged, this, &TVisualField_DateTime::ValueChanged);
    Construct();
}

void TVisualField_DateTime::GetFromVariable()
{
    const QString value = Field->CurrentValue();
    if (value.isEmpty())
        return;
    const QDate date = QDate::fromString(value, QStringLiteral("yyyy-M-d"));
    if (!date.isValid())
        throw EConvertError(QStringLiteral("'%1' is not a valid date").arg(value));
    DateTimePicker->setDate(date);
}

void TVisualField_DateTime::SetToVariable()
{
    Field->SetCurrentValue(DateTimePicker->date().toString(kFormat));
}

void TVisualField_DateTime::SetHint(const QString &Hint)
{
    DateTimePicker->setToolTip(Hint);
}
