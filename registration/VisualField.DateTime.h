#pragma once
// The date editor: a date picker showing yyyy-MM-dd.

#include "registration/VisualField.Common.h"

class QDateEdit;

class TVisualField_DateTime : public TVisualField_Common {
    Q_OBJECT
public:
    TVisualField_DateTime(TRField *AField, QWidget *Parent);

    void SetToVariable() override;
    // A value that is not a year-month-day date raises EConvertError.
    void GetFromVariable() override;
    void SetHint(const QString &Hint) override;

    QDateEdit *DateTimePicker;
};
