#include "errors/Form_SmartException.h"

#include "localization/PropertyManager.h"
#include "platform/Accessibility.h"
#include "platform/ApplicationTitle.h"
#include "ui_SmartException.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QStyle>

#include <limits>

namespace {

// Buttons sit 8 pixels below the panel's top, the n-th from the right edge at
// panel width - n * (button width + 10).
constexpr int buttonTop = 8;
constexpr int buttonGap = 10;
// Dialog width = image + message + 20.
constexpr int textGapRight = 20;
const QSize minimumDialogSize(360, 130);

QString toLf(const QString &Text)
{
    QString text = Text;
    return text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
}

// The screen that holds the point, else the one whose area is nearest to it.
QScreen *screenNearest(const QPoint &Point)
{
    if (QScreen *screen = QGuiApplication::screenAt(Point))
        return screen;
    QScreen *nearest = QGuiApplication::primaryScreen();
    qint64 best = std::numeric_limits<qint64>::max();
    for (QScreen *screen : QGuiApplication::screens()) {
        const QRect area = screen->geometry();
        const qint64 dx = Point.x() < area.left() ? area.left() - Point.x()
            : Point.x() > area.right()            ? Point.x() - area.right() : 0;
        const qint64 dy = Point.y() < area.top() ? area.top() - Point.y()
            : Point.y() > area.bottom()          ? Point.y() - area.bottom() : 0;
        if (dx * dx + dy * dy < best) {
            best = dx * dx + dy * dy;
            nearest = screen;
        }
    }
    return nearest;
}

} // namespace

TForm_SmartException::TForm_SmartException(QWidget *AOwner)
    : QDialog(AOwner), Beep(&QApplication::beep), FUi(std::make_unique<Ui::TForm_SmartException>())
{
    // Before the widgets, so that nothing is measured in another size first.
    QFont font = this->font();
    font.setPixelSize(11);
    setFont(font);
    InstallAccessibility();
    FUi->setupUi(this);
    // Screen readers read an alert out as it appears.
    SetAccessibleRole(this, QAccessible::AlertMessage);
    Image = FUi->Image;
    Label_Info = FUi->Label_Info;
    Memo = FUi->Memo;
    Panel_Action = FUi->Panel_Action;
    Button_Details = FUi->Button_Details;
    Button_Copy = FUi->Button_Copy;
    Button_OK = FUi->Button_OK;

    // No maximize button: each view has its own fixed size.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
    // In force from the start so that the first dialog is centred at its real size.
    setMinimumSize(minimumDialogSize);
    // The gap right of the message belongs to the label, so wrapped lines keep it.
    Label_Info->setContentsMargins(0, 0, textGapRight, 0);
    Image->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(32, 32));
    QPalette memoPalette = Memo->palette();
    memoPalette.setColor(QPalette::Base, memoPalette.color(QPalette::Button));
    Memo->setPalette(memoPalette);
    Memo->hide();

    TCrashReporter::instance().Install();

    FPropertyManager = new TPropertyManager(this);
    FPropertyManager->LanguageSection = QStringLiteral("Form_SmartException");
    FPropertyManager->LanguageStringsSection = QStringLiteral("Form_SmartException");
    FPropertyManager->LanguageLoadStrings = true;
    FPropertyManager->LanguageAutoLoad = altNone;
    FPropertyManager->SetCommonLineSeparator(QStringLiteral("\\n"));
    // A change of language reloads every form's manager: follow it.
    FPropertyManager->OnLanguageAfterLoad = [this](QObject *) { localizeButtons(); };
    FPropertyManager->LoadLanguage(true, true);
    localizeButtons();

    // Enter closes the dialog in both views, whichever button has the focus.
    Button_OK->setDefault(true);
    for (QPushButton *button : {Button_Copy, Button_Details})
        button->setAutoDefault(false);
    connect(Button_Details, &QPushButton::clicked, this, &TForm_SmartException::Button_DetailsClick);
    connect(Button_Copy, &QPushButton::clicked, this, &TForm_SmartException::Button_CopyClick);
    connect(Button_OK, &QPushButton::clicked, this, &TForm_SmartException::Button_OkClick);
    layoutControls();
}

TForm_SmartException::~TForm_SmartException() = default;

void TForm_SmartException::localizeButtons()
{
    Button_Copy->setText(FPropertyManager->GetString(QStringLiteral("Copy"), QStringLiteral("Copy")));
    Button_Details->setText(Memo->isVisibleTo(this)
                                ? FPropertyManager->GetString(QStringLiteral("Simple"), QStringLiteral("Simple"))
                                : FPropertyManager->GetString(QStringLiteral("Details"), QStringLiteral("Details")));
    // The report has no label of its own: it is what the Details button shows.
    Memo->setAccessibleName(FPropertyManager->GetString(QStringLiteral("Details"), QStringLiteral("Details")));
}

ZORVAN_HOOK_CODE QString TForm_SmartException::MakeException(const QObject *Sender, const std::exception &E,
                                                              bool UpdateGUI, const QString &AdditionalText)
{
    const TExceptionReportText report = FReport.MakeException(Sender, E, AdditionalText);
    if (UpdateGUI) {
        Label_Info->setText(report.Message);
        FMemoText = report.Text;
        Memo->setPlainText(toLf(report.Text));
    }
    return report.Text;
}

QString TForm_SmartException::GetExceptionDetails(const QObject *Sender, const std::exception &E)
{
    return MakeException(Sender, E, false, QString());
}

void TForm_SmartException::ShowSimple()
{
    Memo->hide();
    Label_Info->show();
    FLabelSizedToText = true;
    const QSize room = workArea().size() - frameExtent();
    // Includes the 20 pixels right of the text (the label's margin).
    QSize label = Label_Info->sizeHint();
    if (Image->width() + label.width() > room.width()) {
        // Too wide for the work area: wrapped to its width.
        label.setWidth(room.width() - Image->width());
        label.setHeight(Label_Info->heightForWidth(label.width()));
    }
    // Never larger than the work area: the buttons must stay reachable.
    setFixedSize(QSize(Image->width() + label.width(), Panel_Action->height() + label.height() + 40)
                     .expandedTo(minimumDialogSize)
                     .boundedTo(room));
    FLabelSizedToText = false;
    layoutControls();
    Button_Details->setText(FPropertyManager->GetString(QStringLiteral("Details"), QStringLiteral("Details")));
    centerOnWorkArea();
    showModalIfHidden();
}

void TForm_SmartException::ShowDetails()
{
    Memo->show();
    Label_Info->hide();
    Button_Details->setText(FPropertyManager->GetString(QStringLiteral("Simple"), QStringLiteral("Simple")));
    const QRect area = workArea();
    setFixedSize(qMax(width(), area.width() / 2), qMax(area.height() / 3, minimumDialogSize.height()));
    centerOnWorkArea();
    showModalIfHidden();
}

void TForm_SmartException::showModalIfHidden()
{
    if (!isVisible())
        exec();
}

QRect TForm_SmartException::workArea() const
{
    QScreen *screen = MainWindow ? screenNearest(MainWindow->frameGeometry().center()) : screenNearest(QPoint(0, 0));
    return screen ? screen->availableGeometry() : QRect(0, 0, 800, 600);
}

QSize TForm_SmartException::frameExtent() const
{
    return frameGeometry().size() - size();
}

void TForm_SmartException::centerOnWorkArea()
{
    const QRect area = workArea();
    const QSize outer = size() + frameExtent();
    // Integer division rounds toward zero, as the placement rule asks.
    move(area.left() + (area.width() - outer.width()) / 2, area.top() + (area.height() - outer.height()) / 2);
}

void TForm_SmartException::layoutControls()
{
    const int panelHeight = Panel_Action->height();
    Panel_Action->setGeometry(0, height() - panelHeight, width(), panelHeight);
    const QList<QPushButton *> fromRight = {Button_Details, Button_Copy, Button_OK};
    for (int n = 1; n <= fromRight.size(); ++n) {
        QPushButton *button = fromRight[n - 1];
        button->move(Panel_Action->width() - n * (button->width() + buttonGap), buttonTop);
    }
    const int clientHeight = height() - panelHeight;
    Image->setGeometry(0, 0, Image->width(), clientHeight);
    const QRect client(Image->width(), 0, width() - Image->width(), clientHeight);
    Memo->setGeometry(client);
    Label_Info->setGeometry(client);
}

void TForm_SmartException::resizeEvent(QResizeEvent *Event)
{
    QDialog::resizeEvent(Event);
    if (!FLabelSizedToText)
        layoutControls();
}

void TForm_SmartException::Button_DetailsClick()
{
    if (Memo->isVisible())
        ShowSimple();
    else
        ShowDetails();
}

void TForm_SmartException::Button_CopyClick()
{
    QGuiApplication::clipboard()->setText(FMemoText);
}

void TForm_SmartException::Button_OkClick()
{
    accept();
}

void TForm_SmartException::showEvent(QShowEvent *Event)
{
    QDialog::showEvent(Event);
    if (!Event->spontaneous())
        FormShow();
}

void TForm_SmartException::FormShow()
{
    setWindowTitle(ApplicationTitle() + QStringLiteral(" Exception"));
    // The window frame is known now: keep the whole window on the work area.
    setFixedSize(size().expandedTo(minimumDialogSize).boundedTo(workArea().size() - frameExtent()));
    centerOnWorkArea();
    if (Beep)
        Beep();
    setAccessibleDescription(Label_Info->text());
    AnnounceAlert(this);
}

void TForm_SmartException::SaveCallStack(const std::exception &E)
{
    TCrashReporter::instance().SaveCallStack(E);
}

void TForm_SmartException::NotifyCrashReporter(const std::exception &E)
{
    TCrashReporter::instance().NotifyCrashReporter(E);
}

namespace {
QPointer<TForm_SmartException> g_errorDialog;
std::function<void(TForm_SmartException *)> g_errorDialogSetup;
} // namespace

TForm_SmartException *Form_SmartException()
{
    if (!g_errorDialog) {
        g_errorDialog = new TForm_SmartException;
        g_errorDialog->setObjectName(QStringLiteral("Form_SmartException"));
        qAddPostRoutine([] { delete g_errorDialog.data(); });
        if (g_errorDialogSetup)
            g_errorDialogSetup(g_errorDialog);
    }
    return g_errorDialog;
}

TForm_SmartException *ExistingForm_SmartException()
{
    return g_errorDialog;
}

void SetErrorDialogSetup(std::function<void(TForm_SmartException *)> Setup)
{
    g_errorDialogSetup = std::move(Setup);
    if (g_errorDialog && g_errorDialogSetup)
        g_errorDialogSetup(g_errorDialog);
}
