/*
 * The base frame of every field editor: a caption above a value panel, with a warning line below,
 * inserted into the page's stacked layout. A subclass creates its control in Panel_Value and then
 * calls Construct, which fills the control from the field and sets Created. ValueChanged reports
 * edits only after that point and clears the field's warning. TVisualFields builds one editor per
 * visible field of a page and destroys the editors through Discard, which postpones deletion while
 * a Busy guard holds the editor.
 */
#include "registration/VisualField.Common.h"

#include "registration/VisualField.CheckBox.h"
#include "registration/VisualField.ComboBox.h"
#include "registration/VisualField.DateTime.h"
#include "registration/VisualField.Edit.h"

#include <QAbstractScrollArea>
#include <QBoxLayout>
#include <QCoreApplication>
#include <QWheelEvent>
#include <QEvent>
#include <QLabel>
#include <QTextDocument>

TVisualField_Common::TVisualField_Common(TRField *AField, QWidget *Parent) : QFrame(Parent), Field(AField)
{
    setObjectName(QStringLiteral("VisualField_") + AField->Id);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 1, 10, 1);
    layout->setSpacing(1);
    Label_Caption = new QLabel(this);
    Label_Caption->setObjectName(QStringLiteral("Label_Caption"));
    Label_Caption->setTextFormat(Qt::PlainText);
    Label_Caption->setWordWrap(true);
    Label_Caption->setFont(CaptionFont());
    layout->addWidget(Label_Caption);
    Panel_Value = new QFrame(this);
    Panel_Value->setObjectName(QStringLiteral("Panel_Value"));
    auto *valueLayout = new QHBoxLayout(Panel_Value);
    valueLayout->setContentsMargins(2, 2, 2, 2);
    valueLayout->setSpacing(6);
    layout->addWidget(Panel_Value);
    Label_Warning = new QLabel(this);
    Label_Warning->setObjectName(QStringLiteral("Label_Warning"));
    Label_Warning->setTextFormat(Qt::PlainText);
    Label_Warning->setWordWrap(true);
    // Clear of the check box's red border.
    Label_Warning->setContentsMargins(2, 2, 2, 0);
    Label_Warning->hide();
    layout->addWidget(Label_Warning);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Stacked below the editors before it, above the closing stretch.
    if (auto *stack = qobject_cast<QBoxLayout *>(Parent->layout()))
        stack->insertWidget(std::max(0, stack->count() - 1), this);
}

// Copied into each caption at construction, so a later change reaches only editors built
// afterwards.
QFont &TVisualField_Common::CaptionFont()
{
    static QFont font;
    return font;
}

QString TVisualField_Common::PlainToolTip(const QString &Text)
{
    // Qt shows a tooltip that looks like markup as rich text.
    return Qt::mightBeRichText(Text) ? Qt::convertFromPlainText(Text, Qt::WhiteSpaceNormal) : Text;
}

// The subclass's InputControl must already exist here. GetFromVariable runs before Created is set,
// so filling the control is not taken for an edit.
void TVisualField_Common::Construct()
{
    Label_Caption->setText(Field->Required ? Field->Name + QStringLiteral(" *") : Field->Name);
    Label_Caption->setBuddy(InputControl());
    // Qt names a control by a buddy beside it only; the caption sits above its panel.
    InputControl()->setAccessibleName(Label_Caption->text());
    GetFromVariable();
    UpdateUI();
    Created = true;
}

QString TVisualField_Common::CurrentHint() const
{
    return Field->Warning ? Field->WarningHint : Field->Hint;
}

void TVisualField_Common::UpdateUI()
{
    setToolTip(PlainToolTip(CurrentHint()));
    SetHint(CurrentHint());
    SetValuePanelRed(Field->Warning);
    ShowWarningText();
    DescribeControl();
}

void TVisualField_Common::DescribeControl()
{
    // Qt tells screen readers of the change itself.
    if (InputControl()->accessibleDescription() != CurrentHint())
        InputControl()->setAccessibleDescription(CurrentHint());
}

QColor TVisualField_Common::WarningTextColour(const QColor &Form)
{
    // A light red on a dark form (lightness under 128), and a dark red otherwise.
    return Form.lightness() < 128 ? QColor(0xff, 0x8a, 0x80) : QColor(0xb0, 0x00, 0x20);
}

void TVisualField_Common::SetValuePanelRed(bool Red)
{
    Panel_Value->setStyleSheet(Red ? QStringLiteral("QFrame#Panel_Value { background-color: %1; }")
                                         .arg(WarningBorderColour().name())
                                   : QString());
}

void TVisualField_Common::ShowWarningText()
{
    // A warning with an empty hint still turns the panel red, but no warning line is shown.
    const bool shown = Field->Warning && !Field->WarningHint.isEmpty();
    Label_Warning->setText(shown ? Field->WarningHint : QString());
    if (shown) {
        // Red that reads on the skin's form colour, light or dark.
        QPalette palette = Label_Warning->palette();
        palette.setColor(QPalette::WindowText, WarningTextColour(palette.color(QPalette::Window)));
        Label_Warning->setPalette(palette);
    }
    Label_Warning->setVisible(shown);
}

void TVisualField_Common::ValueChanged()
{
    if (!Created)
        return;
    emit Edited();
    // Only the first edit after a warning redraws the editor and emits WarningCleared.
    if (!Field->Warning)
        return;
    Field->Warning = false;
    UpdateUI();
    emit WarningCleared();
}

void TVisualField_Common::PassWheelUnlessFocused(QWidget *Control)
{
    Control->setFocusPolicy(Qt::StrongFocus);
    Control->installEventFilter(this);
    m_wheelPassers.append(Control);
}

bool TVisualField_Common::eventFilter(QObject *Watched, QEvent *Event)
{
    // An unfocused control passes the wheel to the page, so scrolling over it scrolls the form
    // instead of changing the value; once focused, the control takes the wheel itself.
    if (Event->type() == QEvent::Wheel && m_wheelPassers.contains(Watched) &&
        !static_cast<QWidget *>(Watched)->hasFocus()) {
        PassWheelToPage(*static_cast<QWheelEvent *>(Event));
        Event->accept();
        return true;
    }
    return QFrame::eventFilter(Watched, Event);
}

void TVisualField_Common::PassWheelToPage(const QWheelEvent &Wheel)
{
    // Walks up to the nearest scroll area and resends the turn at the viewport's local position;
    // with no scroll area above, the turn is dropped, though still accepted.
    for (QWidget *widget = parentWidget(); widget; widget = widget->parentWidget()) {
        if (auto *page = qobject_cast<QAbstractScrollArea *>(widget)) {
            QWidget *viewport = page->viewport();
            QWheelEvent turn(viewport->mapFromGlobal(Wheel.globalPosition()), Wheel.globalPosition(), Wheel.pixelDelta(),
                             Wheel.angleDelta(), Wheel.buttons(), Wheel.modifiers(), Wheel.phase(), Wheel.inverted(),
                             Wheel.source());
            QCoreApplication::sendEvent(viewport, &turn);
            return;
        }
    }
}

void TVisualField_Common::Discard()
{
    // Outside any Busy section the editor is deleted at once. Otherwise it is hidden and taken out
    // of the layout, and the last Busy to end deletes it later.
    if (m_busy == 0) {
        delete this;
        return;
    }
    m_discarded = true;
    hide();
    if (QWidget *parent = parentWidget(); parent && parent->layout())
        parent->layout()->removeWidget(this);
}

TVisualField_Common::Busy::Busy(TVisualField_Common &Editor) : m_editor(Editor)
{
    ++m_editor.m_busy;
}

TVisualField_Common::Busy::~Busy()
{
    // Guards nest, so only the outermost one ending triggers the deferred deletion.
    if (--m_editor.m_busy == 0 && m_editor.m_discarded)
        m_editor.deleteLater();
}

TVisualFields::TVisualFields(const TBundleFields &Fields, QWidget *AParent) : Parent(AParent)
{
    try {
        // Hidden fields and types without an editor are skipped, so Items can be shorter than the
        // page and its indexes need not match those of Fields.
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
    // Discards in reverse order of creation; entries already deleted elsewhere read as null
    // through QPointer and are skipped.
    for (qsizetype i = Items.size() - 1; i >= 0; --i)
        if (TVisualField_Common *editor = Items.at(i).data())
            editor->Discard();
    Items.clear();
}

TVisualField_Common *TVisualFields::CreateEditor(TRField *Field, QWidget *Parent)
{
    // Hidden is checked before the type, so a hidden field of any type gets no editor.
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
