#include "registration/VisualField.DateTime.h"

#include "platform/Exceptions.h"
#include "registration/RegistrationForm.h"

#include <QCalendarWidget>
#include <QDateEdit>
#include <QKeyEvent>
#include <QLayout>
#include <QLineEdit>

namespace {

const QString kFormat = QStringLiteral("yyyy-MM-dd");
// The minimum stands for "no date": shown as the placeholder.
const QDate kNoDate(100, 1, 1);

// A date edit that can be empty. The first step, digit or calendar page of
// an empty one starts from today rather than from the year 100.
class EmptyableDateEdit : public QDateEdit {
public:
    explicit EmptyableDateEdit(QWidget *Parent) : QDateEdit(kNoDate, Parent)
    {
        setMinimumDate(kNoDate);
        setDate(kNoDate);
        setDisplayFormat(kFormat);
        setCalendarPopup(true);
        calendarWidget()->installEventFilter(this);
        connect(this, &QDateEdit::dateChanged, this, [this] { ShowAsPlaceholder(IsEmpty()); });
    }

    bool IsEmpty() const { return date() == kNoDate; }
    void SetPlaceholder(const QString &Text)
    {
        setSpecialValueText(Text);
        ShowAsPlaceholder(IsEmpty());
    }

    void stepBy(int Steps) override
    {
        if (IsEmpty())
            setDate(QDate::currentDate());
        else
            QDateEdit::stepBy(Steps);
    }

protected:
    // Tab leaves the editor, as from any field (Qt's walks its sections and,
    // while the date is empty, never leaves); the arrow keys move between sections.
    bool focusNextPrevChild(bool Next) override { return QWidget::focusNextPrevChild(Next); }

    void keyPressEvent(QKeyEvent *Event) override
    {
        // After a full year or month the next section is already current:
        // the separator the user types then must not skip it.
        const int at = lineEdit()->selectionStart() >= 0 ? lineEdit()->selectionStart() : lineEdit()->cursorPosition();
        if (Event->text() == u"-" && at > 0 && lineEdit()->text().at(at - 1) == u'-')
            return;
        if (IsEmpty() && !Event->text().isEmpty() && Event->text().front().isDigit()) {
            setDate(QDate::currentDate());
            setSelectedSection(QDateTimeEdit::YearSection);
        }
        QDateEdit::keyPressEvent(Event);
    }

    bool eventFilter(QObject *Watched, QEvent *Event) override
    {
        if (Watched == calendarWidget() && Event->type() == QEvent::Show && IsEmpty())
            calendarWidget()->setCurrentPage(QDate::currentDate().year(), QDate::currentDate().month());
        return QDateEdit::eventFilter(Watched, Event);
    }

private:
    void ShowAsPlaceholder(bool Placeholder)
    {
        QPalette palette = lineEdit()->palette();
        palette.setColor(QPalette::Text, QDateEdit::palette().color(Placeholder ? QPalette::PlaceholderText : QPalette::Text));
        lineEdit()->setPalette(palette);
    }
};

} // namespace

TVisualField_DateTime::TVisualField_DateTime(TRField *AField, QWidget *Parent) : TVisualField_Common(AField, Parent)
{
    auto *picker = new EmptyableDateEdit(Panel_Value);
    picker->SetPlaceholder(RegistrationText(QStringLiteral("DatePlaceholder")));
    DateTimePicker = picker;
    DateTimePicker->setObjectName(QStringLiteral("DateTimePicker"));
    PassWheelUnlessFocused(DateTimePicker);
    Panel_Value->layout()->addWidget(DateTimePicker);
    connect(DateTimePicker, &QDateEdit::dateChanged, this, &TVisualField_DateTime::ValueChanged);
    Construct();
}

bool TVisualField_DateTime::IsEmpty() const
{
    return static_cast<const EmptyableDateEdit *>(DateTimePicker)->IsEmpty();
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
    Field->SetCurrentValue(IsEmpty() ? QString() : DateTimePicker->date().toString(kFormat));
}

QWidget *TVisualField_DateTime::InputControl() const
{
    return DateTimePicker;
}

void TVisualField_DateTime::SetHint(const QString &Hint)
{
    DateTimePicker->setToolTip(PlainToolTip(Hint));
}
