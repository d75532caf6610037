/*
 * Drives the registration dialog. A RegistrationSession holds the state, the account types and the
 * field pages, and this form mirrors them. Session signals feed UpdateView, FillAccountTypes,
 * ShowPage and the error handlers, while the button, combo-box and timer handlers call back into
 * the session; user-driven handlers run through guarded(), so exceptions go to OnException instead
 * of leaving a Qt slot. ShowPage keeps editors for one page at a time, saving and destroying the
 * previous page's editors first. UpdateView recomputes visibility, texts, tab order and focus from
 * the current state, and FormShow starts the session on the first show only.
 */
#include "registration/RegistrationForm.h"

#include "ui_RegistrationForm.h"

#include "platform/DialogUtils.h"
#include "localization/PropertyManager.h"
#include "localization/Unit_Language.h"
#include "platform/Accessibility.h"
#include "platform/ApplicationTitle.h"
#include "platform/FormatPlaceholders.h"
#include "registration/VisualField.Common.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QPushButton>
#include <QApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>

#include <cmath>

// A QPointer clears itself when the form is destroyed, so RegistrationText then falls back to
// "Unknown:" plus the id.
QPointer<TForm_Registration> Form_Registration;

QString RegistrationText(const QString &Id)
{
    return Form_Registration ? Form_Registration->Translate(Id) : QStringLiteral("Unknown:") + Id;
}

namespace {

constexpr int kPictureSize = 64;
// Multiplier on the wheel's angle delta before it is turned into pixels in
// ScrollBox_FieldsMouseWheel.
constexpr int kWheelStep = 8;
// Index of the success picture in ImageList, right after the eight waiting frames 0 to 7.
constexpr int kSuccessPicture = 8;

// Eight dots on a circle; the leading one at `Step` strongest, the others
// fading behind it.
QPixmap waitingFrame(int Step)
{
    QPixmap picture(kPictureSize, kPictureSize);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QPointF centre(kPictureSize / 2.0, kPictureSize / 2.0);
    for (int dot = 0; dot < 8; ++dot) {
        // behind is how many steps a dot trails Step, from 0 to 7; adding 8 keeps the modulo
        // non-negative. Example with Step 2: dot 2 has behind 0 (alpha 1.0, radius 6), dot 1 has
        // behind 1 (0.89, 5.55) and dot 3 has behind 7 (0.23, 2.85).
        const int behind = (Step - dot + 8) % 8;
        QColor colour(0x2a, 0x7f, 0xd4);
        colour.setAlphaF(1.0 - behind * 0.11);
        painter.setBrush(colour);
        // Dot 0 sits at the top (-90 degrees); each next dot is 45 degrees further on, clockwise
        // on screen, 22 pixels from the centre.
        const double angle = (dot * 45.0 - 90.0) * M_PI / 180.0;
        const QPointF at = centre + QPointF(std::cos(angle), std::sin(angle)) * 22.0;
        const double radius = 6.0 - behind * 0.45;
        painter.drawEllipse(at, radius, radius);
    }
    return picture;
}

// A green disc with a white tick.
QPixmap successPicture()
{
    QPixmap picture(kPictureSize, kPictureSize);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x2e, 0x9d, 0x48));
    // The disc is inset by 2 pixels on each side so the antialiased edge is not clipped.
    painter.drawEllipse(QRectF(2, 2, kPictureSize - 4, kPictureSize - 4));
    QPen tick(Qt::white, 7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(tick);
    QPainterPath path;
    path.moveTo(18, 33);
    path.lineTo(28, 43);
    path.lineTo(46, 22);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
    return picture;
}

bool isWarningState(TRegistrationState State)
{
    return State == rsWarningFields || State == rsWarningRegistrate;
}

} // namespace

// Built once, on first use, and shared by every form: entries 0 to 7 are the waiting frames and
// entry 8 is the success picture.
const QList<QPixmap> &TForm_Registration::ImageList()
{
    static const QList<QPixmap> pictures = [] {
        QList<QPixmap> list;
        for (int step = 0; step < 8; ++step)
            list.append(waitingFrame(step));
        list.append(successPicture());
        return list;
    }();
    return pictures;
}

TForm_Registration::TForm_Registration(QWidget *AOwner)
    : QDialog(AOwner), FUi(std::make_unique<Ui::TForm_Registration>()),
      FSession(std::make_unique<RegistrationSession>())
{
    InstallAccessibility();
    FUi->setupUi(this);
    // Qt::Widget makes the dialog a plain child widget, so it sits inside its owner instead of
    // opening as a window.
    setWindowFlags(Qt::Widget);
    setObjectName(QStringLiteral("Form_Registration"));
    Panel_Action = FUi->Panel_Action;
    Bevel_Action = FUi->Bevel_Action;
    Label_Page = FUi->Label_Page;
    Button_Back = FUi->Button_Back;
    Button_Submit = FUi->Button_Submit;
    Panel_Top = FUi->Panel_Top;
    Panel_SystemType = FUi->Panel_SystemType;
    Label_SystemType = FUi->Label_SystemType;
    ComboBox_SystemType = FUi->ComboBox_SystemType;
    Bevel_Top = FUi->Bevel_Top;
    Label_Caption = FUi->Label_Caption;
    ScrollBox_Fields = FUi->ScrollBox_Fields;
    Panel_Info = FUi->Panel_Info;
    Image = FUi->Image;
    Label_Message = FUi->Label_Message;
    Panel_LoginPassword = FUi->Panel_LoginPassword;
    Label_Login = FUi->Label_Login;
    Label_Lgn = FUi->Label_Lgn;
    Label_Password = FUi->Label_Password;
    Label_Pswd = FUi->Label_Pswd;
    Panel_Successfull = FUi->Panel_Successfull;
    Label_SendTo = FUi->Label_SendTo;
    Label_Email = FUi->Label_Email;
    // One frame every 100 ms, so the eight waiting frames go round once in 0.8 s.
    Timer_Progress = new QTimer(this);
    Timer_Progress->setObjectName(QStringLiteral("Timer_Progress"));
    Timer_Progress->setInterval(100);

    Bevel_Action->hide();
    Bevel_Top->hide();
    Panel_LoginPassword->hide();
    Panel_Successfull->hide();
    Panel_Info->hide();
    // Texts from the service are never read as markup.
    for (QLabel *label : {Label_Caption, Label_Message, Label_Lgn, Label_Pswd, Label_Email})
        label->setTextFormat(Qt::PlainText);
    for (QLabel *value : {Label_Lgn, Label_Pswd, Label_Email}) {
        QFont bold = value->font();
        bold.setBold(true);
        value->setFont(bold);
    }
    // Only controls are Tab stops: not the scroll box, not the form.
    ScrollBox_Fields->setFocusPolicy(Qt::NoFocus);
    setFocusPolicy(Qt::NoFocus);
    // Action-panel resizes re-lay the buttons, and wheel events over the fields are scrolled by
    // hand; see eventFilter.
    Panel_Action->installEventFilter(this);
    ScrollBox_Fields->viewport()->installEventFilter(this);

    // Translate reads every text through this manager, so it is set up before any handler can run.
    FPropertyManager = new TPropertyManager(this);
    FPropertyManager->SetCommonItemSeparator(QStringLiteral(";"));
    FPropertyManager->SetCommonLineSeparator(QStringLiteral("\\n"));
    FPropertyManager->LanguageSection = QStringLiteral("Form_Registration");
    FPropertyManager->LanguageStringsSection = QStringLiteral("Form_Registration");
    FPropertyManager->LanguageLoadStrings = true;
    FPropertyManager->LanguageComponentIngnoreList = {QStringLiteral("Label_UserName.Caption")};
    FPropertyManager->LoadLanguage(true, true);

    // Each user-driven handler is wrapped in guarded(), so an exception reaches HandleException
    // instead of escaping the slot.
    connect(Button_Back, &QPushButton::clicked, this, [this] { guarded([this] { Button_BackClick(); }); });
    connect(Button_Submit, &QPushButton::clicked, this, [this] { guarded([this] { Button_SubmitClick(); }); });
    connect(ComboBox_SystemType, &QComboBox::activated, this,
            [this] { guarded([this] { ComboBox_SystemTypeChange(); }); });
    connect(Timer_Progress, &QTimer::timeout, this, &TForm_Registration::Timer_ProgressTimer);

    RegistrationSession *session = FSession.get();
    connect(session, &RegistrationSession::StateChanged, this, &TForm_Registration::UpdateView);
    connect(session, &RegistrationSession::AccountTypesChanged, this, &TForm_Registration::FillAccountTypes);
    connect(session, &RegistrationSession::PagesDiscarded, this, &TForm_Registration::PagesDiscarded);
    // A new page is always shown as it arrives, at the last index, PageCount() - 1.
    connect(session, &RegistrationSession::PageAdded, this, [this] { ShowPage(int(Fields().PageCount()) - 1); });
    connect(session, &RegistrationSession::FieldsRejected, this, &TForm_Registration::FieldsRejected);
    // The session's failure message is shown as it is; plain-text format was set above.
    connect(session, &RegistrationSession::RegistrationFailed, Label_Message, &QLabel::setText);
    // Queued: the close may come from inside a handler of this form.
    connect(session, &RegistrationSession::CloseRequested, this, &QWidget::close, Qt::QueuedConnection);
    connect(session, &RegistrationSession::RequestFailed, this, &TForm_Registration::HandleException);
    // Set last, so RegistrationText only reaches Translate once the property manager exists.
    Form_Registration = this;
}

TForm_Registration::~TForm_Registration() = default;

QString TForm_Registration::Translate(const QString &MsgID) const
{
    // A missing text shows as "Unknown:" plus its id instead of an empty string.
    return FPropertyManager->GetString(MsgID, QStringLiteral("Unknown:") + MsgID);
}

QString TForm_Registration::Translate(const QString &MsgID, const QStringList &Args) const
{
    return FormatPlaceholders(Translate(MsgID), Args);
}

// Exceptions of any type go to HandleException; none leaves the handler.
template <class F>
void TForm_Registration::guarded(F &&Handler)
{
    try {
        Handler();
    } catch (...) {
        HandleException(std::current_exception());
    }
}

void TForm_Registration::HandleException(std::exception_ptr E)
{
    // With no OnException set, the exception is dropped.
    if (OnException)
        OnException(this, E);
}

void TForm_Registration::showEvent(QShowEvent *Event)
{
    QDialog::showEvent(Event);
    // Once per form: the login dialog makes a new one for every visit of
    // its tab, and a restored window must not restart the registration.
    if (!property("zorvanShown").toBool()) {
        setProperty("zorvanShown", true);
        guarded([this] { FormShow(); });
    }
}

// Resets to page 0 and copies URL, ProviderId and Language into the session before Start(). With
// preset Entries, the account types are set and shown first.
void TForm_Registration::FormShow()
{
    TVisualField_Common::CaptionFont() = Label_Caption->font();
    FPageIndex = 0;
    FSession->URL = URL;
    FSession->ProviderId = ProviderId;
    FSession->Language = Language;
    if (Entries) {
        FSession->SetEntries(*Entries);
        FillAccountTypes();
    }
    FSession->Start();
}

void TForm_Registration::FillAccountTypes()
{
    // The blocker keeps the refill and the index change from emitting the box's signals.
    const QSignalBlocker blocker(ComboBox_SystemType);
    ComboBox_SystemType->clear();
    for (const TRegistrationEntry &entry : FSession->AccountTypes())
        ComboBox_SystemType->addItem(entry.Name);
    ComboBox_SystemType->setCurrentIndex(FSession->AccountTypeIndex());
}

void TForm_Registration::closeEvent(QCloseEvent *Event)
{
    if (FormCloseQuery())
        Event->accept();
    else
        Event->ignore();
}

// rsRegistrateEnd and rsError close without asking, and a pending request blocks the close.
// Otherwise the user is asked only when something was entered: FUserInput is set by edits, by an
// account-type choice and by a sent request.
bool TForm_Registration::FormCloseQuery()
{
    switch (State()) {
    case rsRegistrateEnd:
    case rsError:
        return true;
    case rsRegistrateBegin:
        // Only while the answer may still come: after a failed request
        // nothing would ever end this state.
        if (FSession->RequestPending())
            return false;
        break;
    default:
        break;
    }
    // Nothing of the user's would be lost.
    if (!FUserInput)
        return true;
    // Closes only when the user picks OK.
    return ShowMessageDialog(ApplicationTitle(), Translate(QStringLiteral("CancelRegistration")),
                             TMsgDlgType::Confirmation,
                             {::Language()->Get(QStringLiteral("mbOK")), ::Language()->Get(QStringLiteral("mbCancel"))},
                             QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
}

TBundleFields *TForm_Registration::DisplayedPage() const
{
    TFields &fields = FSession->Fields();
    // Null while the index is outside the pages, for example before any page exists.
    return FPageIndex >= 0 && FPageIndex < fields.PageCount() ? fields.Page(FPageIndex) : nullptr;
}

// Saves the values of the page on show into its variables and destroys its editors before the new
// page's editors are built, so only one page has widgets at a time. Drawing stays off until the
// ResumeDrawing guard turns it back on at every exit, exceptions included.
void TForm_Registration::ShowPage(int Index)
{
    NoteFocus();
    ScrollBox_Fields->setUpdatesEnabled(false);
    struct ResumeDrawing {
        QScrollArea *Box;
        ~ResumeDrawing() { Box->setUpdatesEnabled(true); }
    } resume{ScrollBox_Fields};
    if (TBundleFields *shown = DisplayedPage(); shown && shown->VisualFields) {
        shown->VisualFields->SetToVariables();
        shown->VisualFields.reset();
    }
    // The index changes before the build, so after a failure DisplayedPage already names the new
    // page.
    FPageIndex = Index;
    try {
        if (TBundleFields *page = DisplayedPage()) {
            page->VisualFields = std::make_unique<TVisualFields>(*page, ScrollBox_Fields->widget());
            ConnectEditors(*page);
        }
    } catch (...) {
        // The page label and buttons follow the page even when a value
        // could not be shown.
        UpdateView();
        throw;
    }
    ScrollBox_Fields->update();
    UpdateView();
}

// Shows and connects each editor of a freshly built page; an editor that was hidden explicitly
// stays hidden. Each edit sets FUserInput, and a cleared warning runs MarkCleared.
void TForm_Registration::ConnectEditors(const TBundleFields &Page)
{
    for (const QPointer<TVisualField_Common> &editor : static_cast<TVisualFields &>(*Page.VisualFields).Items) {
        // Shown now rather than by the layout's queued show, so the page is
        // complete (and its fields can take the focus) as soon as it is built.
        if (!(editor->isHidden() && editor->testAttribute(Qt::WA_WState_ExplicitShowHide)))
            editor->show();
        connect(editor, &TVisualField_Common::Edited, this, [this] { FUserInput = true; });
        connect(editor, &TVisualField_Common::WarningCleared, this, &TForm_Registration::MarkCleared);
    }
}

// Acts only in a warning state, and restores the normal caption only once no field on any page
// still has a warning.
void TForm_Registration::MarkCleared()
{
    if (!isWarningState(State()))
        return;
    for (const auto &page : Fields().Pages)
        for (qsizetype i = 0; i < page->Count(); ++i)
            if (page->Items(i)->Warning)
                return;
    Label_Caption->setText(Translate(QStringLiteral("Label_Caption.Caption")));
}

void TForm_Registration::PagesDiscarded()
{
    // The editors went with their pages.
    FPageIndex = 0;
}

// Shows the rejection as the caption, then rebuilds the current page's editors from the fields as
// they now stand.
void TForm_Registration::FieldsRejected(const QString &Message)
{
    Label_Caption->setText(Message);
    ShowPage(FPageIndex);
}

// Validates the shown page locally first; a failure only refreshes the view. Otherwise it moves to
// the next page, or on the last page sends the request. A sent request counts as user input, so
// closing afterwards asks for confirmation.
void TForm_Registration::Button_SubmitClick()
{
    TBundleFields *page = DisplayedPage();
    if (page && !page->LocalValidateFields(Translate(QStringLiteral("ReadAndAccept")))) {
        UpdateView();
        return;
    }
    if (FPageIndex < Fields().PageCount() - 1)
        ShowPage(FPageIndex + 1);
    else if (FSession->SendRequest())
        FUserInput = true;
}

void TForm_Registration::Button_BackClick()
{
    // In the final state this button reads "StartTrading" and accepts the dialog instead of going
    // back.
    if (State() == rsRegistrateEnd) {
        done(QDialog::Accepted);
        return;
    }
    // Page 0, the account-type page, is never shown as a page.
    ShowPage(std::max(FPageIndex - 1, 1));
}

void TForm_Registration::ComboBox_SystemTypeChange()
{
    // With no pages yet, there is nothing to switch.
    if (Fields().PageCount() == 0)
        return;
    // The account-type panel: its one control.
    ComboBox_SystemType->setFocus();
    FUserInput = true;
    if (!FSession->SelectAccountType(ComboBox_SystemType->currentIndex())) {
        // A request is pending: the choice waits for its answer.
        const QSignalBlocker blocker(ComboBox_SystemType);
        ComboBox_SystemType->setCurrentIndex(FSession->AccountTypeIndex());
    }
}

void TForm_Registration::Timer_ProgressTimer()
{
    // The next frame index lives in the Image's "tag" property, 0 when unset. It wraps after 7, so
    // the timer never shows the success picture at index 8.
    const int tag = Image->property("tag").toInt();
    Image->setPixmap(ImageList().at(tag));
    Image->setProperty("tag", (tag + 1) % 8);
}

// Recomputes the whole view from State(), the page count and FPageIndex, so it can run after any
// change; the rsRegistrateEnd and rsError blocks come after the general settings and override
// them.
void TForm_Registration::UpdateView()
{
    NoteFocus();
    const TRegistrationState state = State();
    const qsizetype pages = Fields().PageCount();
    // Back shows only from page 2 on, since page 0 is never shown and page 1 is the first page the
    // user sees.
    Button_Back->setVisible(FPageIndex >= 2 && state != rsError);
    // The number shown is FPageIndex itself, so the first page the user sees, index 1, reads as
    // page 1.
    Label_Page->setText(Translate(QStringLiteral("Page"), {QString::number(FPageIndex)}));
    const bool info = state == rsRegistrateBegin || state == rsRegistrateEnd || state == rsError;
    Panel_Info->setVisible(info);
    ScrollBox_Fields->setVisible(!info);
    // With exactly two pages, the last one needs no page label once the fields are complete or a
    // registration warning shows.
    const bool lastOfTwo = (state == rsFieldsComplete || state == rsWarningRegistrate) && pages == 2;
    Label_Page->setVisible(!info && pages >= 2 && !lastOfTwo);
    Label_Caption->setVisible(!info || isWarningState(state));
    Image->setVisible(state != rsError);
    const bool lastPage = FPageIndex == pages - 1;
    // "Submit" on the last page, except in rsStarted, where the button reads "Next".
    Button_Submit->setText(Translate(lastPage && state != rsStarted ? QStringLiteral("Submit") : QStringLiteral("Next")));
    // The account type can change only on pages 0 and 1, and not while a registration is running
    // or finished.
    ComboBox_SystemType->setEnabled(FPageIndex < 2 && state != rsRegistrateBegin && state != rsRegistrateEnd);
    if (state == rsInit) {
        Bevel_Action->hide();
        Bevel_Top->hide();
    }
    if (state == rsRegistrateEnd) {
        Image->setPixmap(ImageList().at(kSuccessPicture));
        Button_Submit->setText(Translate(QStringLiteral("Done")));
        Button_Submit->hide();
        Label_Page->hide();
        Button_Back->setText(Translate(QStringLiteral("StartTrading")));
        Label_Lgn->setText(RegistrationInfo().Login);
        Label_Pswd->setText(RegistrationInfo().Password);
        Panel_LoginPassword->setVisible(ShowUserCredentials);
        Button_Back->setVisible(ShowUserCredentials);
        Panel_Successfull->show();
        Label_Email->setText(RegistrationInfo().Email);
    }
    if (state == rsRegistrateBegin)
        Timer_Progress->start();
    else
        Timer_Progress->stop();
    Panel_Action->setVisible(state != rsRegistrateBegin);
    // For rsError this text is replaced a few lines below.
    Label_Message->setText(Translate(state == rsRegistrateBegin ? QStringLiteral("WaitingValidation")
                                                                : QStringLiteral("SuccessfullRegistration")));
    if (!isWarningState(state))
        Label_Caption->setText(Translate(QStringLiteral("Label_Caption.Caption")));
    if (state == rsError) {
        Button_Submit->setText(Translate(QStringLiteral("Close")));
        Label_Message->setText(QStringLiteral("Fails Initialization"));
        Panel_LoginPassword->hide();
        Panel_Action->hide();
    }
    SetMessageBold(state != rsError);
    LayoutActionPanel();
    ChainTabStops();
    // FFocusWanted stays set until MoveFocus finds a target, so a later call can still place the
    // focus.
    if (FFocusWanted)
        MoveFocus();
}

void TForm_Registration::NoteFocus()
{
    // Choosing an account type with the arrow keys keeps the focus on the
    // box; a focus outside (the login dialog's tab strip) stays there.
    const QWidget *focus = QApplication::focusWidget();
    if (focus && focus != ComboBox_SystemType && (focus == this || isAncestorOf(focus)))
        FFocusWanted = true;
}

// While the fields show: the first editor with a warning, else the first editor, else null when no
// page has editors yet. On the info panel: the Back button when it and the action panel are
// visible. Deleted editors are skipped.
QWidget *TForm_Registration::FirstFieldToActOn() const
{
    if (ScrollBox_Fields->isVisible()) {
        const TBundleFields *page = FPageIndex >= 0 && FPageIndex < FSession->Fields().PageCount()
                                        ? FSession->Fields().Page(FPageIndex)
                                        : nullptr;
        QWidget *first = nullptr;
        if (page && page->VisualFields) {
            for (const QPointer<TVisualField_Common> &editor : static_cast<TVisualFields &>(*page->VisualFields).Items) {
                if (!editor)
                    continue;
                if (editor->Field->Warning)
                    return editor->InputControl();
                if (!first)
                    first = editor->InputControl();
            }
        }
        // No page yet: the focus waits for the first one.
        return first;
    }
    return Panel_Action->isVisible() && Button_Back->isVisible() ? Button_Back : nullptr;
}

void TForm_Registration::MoveFocus()
{
    // FFocusWanted is cleared only when a target is found; otherwise the next UpdateView tries
    // again.
    if (QWidget *target = FirstFieldToActOn()) {
        target->setFocus(Qt::OtherFocusReason);
        FFocusWanted = false;
    } else {
        // Nothing to act on yet (waiting, no page): the focus stays in the form.
        setFocus(Qt::OtherFocusReason);
    }
}

void TForm_Registration::FocusFirstField()
{
    FFocusWanted = true;
    MoveFocus();
}

void TForm_Registration::ChainTabStops()
{
    // The tab order runs through the combo box, each editor's stops in page order, then Back and
    // Submit; setTabOrder links each neighbouring pair.
    QList<QWidget *> stops{ComboBox_SystemType};
    if (const TBundleFields *page = DisplayedPage(); page && page->VisualFields)
        for (const QPointer<TVisualField_Common> &editor : static_cast<TVisualFields &>(*page->VisualFields).Items)
            if (editor)
                stops << editor->TabStops();
    stops << Button_Back << Button_Submit;
    for (qsizetype i = 1; i < stops.size(); ++i)
        setTabOrder(stops.at(i - 1), stops.at(i));
}

void TForm_Registration::SetMessageBold(bool Bold)
{
    QFont font = Label_Message->font();
    font.setBold(Bold);
    Label_Message->setFont(font);
}

// Places the action-panel widgets by hand. Each button is at least 80 pixels wide and centred
// vertically; Submit sits 8 pixels from the right. Back sits 8 pixels from the left, or is centred
// in the final state: in a 400-pixel panel, a 100-pixel Back lands at lround(150.0) = 150.
void TForm_Registration::LayoutActionPanel()
{
    const int width = Panel_Action->width();
    const int height = Panel_Action->height();
    Bevel_Action->setGeometry(0, 0, width, 2);
    for (QPushButton *button : {Button_Back, Button_Submit})
        button->resize(std::max(button->sizeHint().width(), 80), button->sizeHint().height());
    const int top = (height - Button_Back->height()) / 2;
    const int backLeft = State() == rsRegistrateEnd ? int(std::lround((width - Button_Back->width()) / 2.0)) : 8;
    Button_Back->move(backLeft, top);
    Button_Submit->move(width - 8 - Button_Submit->width(), top);
    // Label_Page spans the whole panel and is lowered, so the buttons stay above it.
    Label_Page->setGeometry(0, 0, width, height);
    Label_Page->lower();
}

// Remainders carry over in FWheelRest, so small deltas add up. Example: one notch of 120 times 8
// gives 960 / 120 = 8 pixels with rest 0; two high-resolution deltas of 10 give 80 (0 pixels),
// then 160 (1 pixel, rest 40). A positive delta lowers the bar value, which scrolls up.
void TForm_Registration::ScrollBox_FieldsMouseWheel(int AngleDelta)
{
    FWheelRest += AngleDelta * kWheelStep;
    const int pixels = FWheelRest / QWheelEvent::DefaultDeltasPerStep;
    FWheelRest -= pixels * QWheelEvent::DefaultDeltasPerStep;
    QScrollBar *bar = ScrollBox_Fields->verticalScrollBar();
    bar->setValue(bar->value() - pixels);
}

// Return and Enter click the focused push button of this form, or Submit when the focus is on
// anything else, and only when that button is visible and enabled.
void TForm_Registration::keyPressEvent(QKeyEvent *Event)
{
    if (Event->key() != Qt::Key_Return && Event->key() != Qt::Key_Enter) {
        QDialog::keyPressEvent(Event);
        return;
    }
    auto *button = qobject_cast<QPushButton *>(QApplication::focusWidget());
    if (!button || !isAncestorOf(button))
        button = Button_Submit;
    if (button->isVisible() && button->isEnabled())
        button->click();
}

// Returning true for the wheel event keeps the scroll area from also scrolling by its own step;
// resize events still go on to QDialog.
bool TForm_Registration::eventFilter(QObject *Watched, QEvent *Event)
{
    if (Watched == Panel_Action && Event->type() == QEvent::Resize) {
        LayoutActionPanel();
    } else if (Watched == ScrollBox_Fields->viewport() && Event->type() == QEvent::Wheel) {
        ScrollBox_FieldsMouseWheel(static_cast<QWheelEvent *>(Event)->angleDelta().y());
        Event->accept();
        return true;
    }
    return QDialog::eventFilter(Watched, Event);
}
