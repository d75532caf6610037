#include "registration/VisualField.CheckBox.h"

#include "platform/Accessibility.h"
#include "registration/WebDialog.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QLabel>
#include <QMouseEvent>

TVisualField_CheckBox::TVisualField_CheckBox(TRField *AField, QWidget *Parent) : TVisualField_Common(AField, Parent)
{
    Panel_Warning = new QFrame(this);
    Panel_Warning->setObjectName(QStringLiteral("Panel_Warning"));
    Panel_Warning->setStyleSheet(
        QStringLiteral("QFrame#Panel_Warning { background-color: %1; }").arg(WarningBorderColour().name()));
    Panel_Warning->hide();
    CheckBox = new QCheckBox(Panel_Value);
    CheckBox->setObjectName(QStringLiteral("CheckBox"));
    Label_Value = new QLabel(QStringLiteral("Link"), Panel_Value);
    Label_Value->setObjectName(QStringLiteral("Label_Value"));
    Label_Value->setTextFormat(Qt::PlainText);
    Label_Value->setCursor(Qt::PointingHandCursor);
    Label_Value->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    // The link below the box: a long caption and link text side by side would
    // not fit the form's width.
    auto *layout = static_cast<QBoxLayout *>(Panel_Value->layout());
    layout->setDirection(QBoxLayout::TopToBottom);
    layout->setSpacing(2);
    // The caption beside the box, word-wrapped: a check box's own text
    // cannot wrap and would widen the page past the form.
    layout->addLayout(CheckBoxRow());
    layout->addWidget(Label_Value);
    // Opaque, so that the red panel behind it shows as a border only.
    Panel_Value->setAutoFillBackground(true);
    connect(CheckBox, &QCheckBox::toggled, this, &TVisualField_CheckBox::ValueChanged);
    Panel_Value->installEventFilter(this);
    // Followed with the mouse, Enter or Space.
    MakeKeyboardLink(Label_Value, [this] { Label_ValueClick(); });
    Construct();

    const TFieldOption first = Field->Value && !Field->Value->isEmpty() ? Field->Value->first() : TFieldOption();
    Label_Value->setVisible(!first.Key.isEmpty());
    Label_Value->setText(first.Value);
    QFont linkFont = Label_Value->font();
    linkFont.setUnderline(true);
    Label_Value->setFont(linkFont);
    QPalette linkPalette = Label_Value->palette();
    linkPalette.setColor(QPalette::WindowText, QApplication::palette().color(QPalette::Link));
    Label_Value->setPalette(linkPalette);
    CheckBox->setAccessibleName(Label_Caption->text());
}

QBoxLayout *TVisualField_CheckBox::CheckBoxRow()
{
    auto *row = new QHBoxLayout;
    row->setSpacing(4);
    layout()->removeWidget(Label_Caption);
    Label_Caption->setParent(Panel_Value);
    Label_Caption->setBuddy(CheckBox);
    Label_Caption->installEventFilter(this);
    row->addWidget(CheckBox, 0, Qt::AlignTop);
    row->addWidget(Label_Caption, 1);
    return row;
}

void TVisualField_CheckBox::GetFromVariable()
{
    CheckBox->setChecked(Field->CurrentValue() == u"true");
}

void TVisualField_CheckBox::SetToVariable()
{
    Field->SetCurrentValue(CheckBox->isChecked() ? QStringLiteral("true") : QStringLiteral("false"));
}

void TVisualField_CheckBox::SetHint(const QString &Hint)
{
    CheckBox->setToolTip(PlainToolTip(Hint));
}

void TVisualField_CheckBox::UpdateUI()
{
    setToolTip(PlainToolTip(Field->WarningHint));
    SetHint(CurrentHint());
    ShowWarningText();
    DescribeControl();
    Panel_Warning->setVisible(Field->Warning);
    PlaceWarningPanel();
}

QWidget *TVisualField_CheckBox::InputControl() const
{
    return CheckBox;
}

QList<QWidget *> TVisualField_CheckBox::TabStops() const
{
    if (Label_Value->isHidden())
        return {CheckBox};
    return {CheckBox, Label_Value};
}

void TVisualField_CheckBox::PlaceWarningPanel()
{
    Panel_Warning->setGeometry(Panel_Value->geometry().adjusted(-2, -2, 2, 2));
    Panel_Warning->lower();
}

void TVisualField_CheckBox::Label_ValueClick()
{
    const TFieldOption &first = Field->Value->first();
    // An answer arriving while the window is open may rebuild the page.
    const Busy busy(*this);
    TForm_IEBrowser browser(window(), first.Value, first.Key);
    browser.exec();
}

bool TVisualField_CheckBox::eventFilter(QObject *Watched, QEvent *Event)
{
    if (Watched == Panel_Value && (Event->type() == QEvent::Resize || Event->type() == QEvent::Move))
        PlaceWarningPanel();
    else if (Watched == Label_Caption && Event->type() == QEvent::MouseButtonRelease &&
             static_cast<QMouseEvent *>(Event)->button() == Qt::LeftButton) {
        // The caption is the box's text: a click on it ticks.
        CheckBox->setFocus(Qt::MouseFocusReason);
        CheckBox->toggle();
    }
    return TVisualField_Common::eventFilter(Watched, Event);
}
