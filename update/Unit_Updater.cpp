/*
 * Runs one update download in a modal dialog and fits it into the install sequence.
 * UpdateComponents builds a TUpdateThread on its own stack, hooks up its callbacks and starts both
 * the thread and a 50 ms refresh timer. It then blocks in exec until the thread's finish callback
 * calls done, waits for the thread and rethrows any error it raised. Progress reaches the widgets
 * two ways: the timer polls the thread's snapshot, and the worker pushes blocking calls through
 * synchronize when an archive starts and when it finishes. While a run is on, Escape and the
 * cancel button ask the thread to cancel and the close box is refused. InstallUpdate wraps all
 * this with the cache check, a disk-space check, unpacking and the completion mark.
 */
#include "update/Unit_Updater.h"

#include "errors/SmartException.h"
#include "localization/PropertyManager.h"
#include "platform/Accessibility.h"
#include "platform/FormatPlaceholders.h"
#include "server/Fx_DataCasting.h"
#include "update/UpdateCache.h"
#include "xml/XML_Utils.h"
#include "ui_Form_Updater.h"

#include <QCloseEvent>
#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

// Set by the constructor. The destructor clears it only if it still points to that dialog, so a
// newer dialog's registration survives an older one's destruction.
TForm_Updater *Form_Updater = nullptr;

namespace {
// The speed is sampled on each progress display, but its label changes at most once per this many
// milliseconds so the figure stays readable.
constexpr qint64 kSpeedLabelMsecs = 500;
constexpr int kRefreshMsecs = 50;
} // namespace

TForm_Updater::TForm_Updater(QWidget *AOwner) : QDialog(AOwner), FUi(std::make_unique<Ui::TForm_Updater>())
{
    // Before the widgets, so that nothing is measured in another size first.
    QFont font = this->font();
    font.setPixelSize(11);
    setFont(font);
    InstallAccessibility();
    FUi->setupUi(this);
    setObjectName(QStringLiteral("Form_Updater"));
    // The generated widgets are copied to public members so that other code can reach them by name
    // through the dialog.
    Label_UpdatingFileCaption = FUi->Label_UpdatingFileCaption;
    Label_UpdatingFile = FUi->Label_UpdatingFile;
    Label_FileProgressCaption = FUi->Label_FileProgressCaption;
    Label_FileProgress = FUi->Label_FileProgress;
    ProgressBar_File = FUi->ProgressBar_File;
    Label_TotalProgressCaption = FUi->Label_TotalProgressCaption;
    Label_TotalProgress = FUi->Label_TotalProgress;
    ProgressBar_Total = FUi->ProgressBar_Total;
    Label_Speed = FUi->Label_Speed;
    Button_Cancel = FUi->Button_Cancel;

    // A fixed single border with the system menu and minimize buttons (no maximize).
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinimizeButtonHint);
    setFixedSize(330, 176);
    for (QLabel *label : findChildren<QLabel *>())
        label->setAttribute(Qt::WA_TranslucentBackground);

    FPropertyManager = new TPropertyManager(this);
    FPropertyManager->LanguageSection = QStringLiteral("Form_Updater");
    FPropertyManager->LanguageStringsSection = QStringLiteral("Form_Updater");
    FPropertyManager->LanguageLoadStrings = true;
    // ShowProgress writes these three value labels at run time, so the language loader leaves
    // their captions alone.
    FPropertyManager->LanguageComponentIngnoreList = {QStringLiteral("Label_UpdatingFile.Caption"),
                                                      QStringLiteral("Label_FileProgress.Caption"),
                                                      QStringLiteral("Label_TotalProgress.Caption")};
    // A change of language reloads every form's manager: the names follow the captions.
    FPropertyManager->OnLanguageAfterLoad = [this](QObject *) { nameProgressBars(); };
    FPropertyManager->LoadLanguage(true, true);
    nameProgressBars();

    connect(Button_Cancel, &QPushButton::clicked, this, &TForm_Updater::Button_CancelClick);
    // The worker never waits for the display: the dialog takes a snapshot when it draws.
    FRefresh = new QTimer(this);
    FRefresh->setInterval(kRefreshMsecs);
    // FThread is null outside UpdateComponents, so ticks that come then draw nothing.
    connect(FRefresh, &QTimer::timeout, this, [this] {
        if (FThread)
            ShowProgress(FThread->Progress());
    });
    // Started here as well, so showSpeed has a valid clock even for a ShowProgress call made
    // outside a run.
    FClock.start();
    Form_Updater = this;
}

TForm_Updater::~TForm_Updater()
{
    if (Form_Updater == this)
        Form_Updater = nullptr;
}

void TForm_Updater::synchronize(const std::function<void()> &f)
{
    // BlockingQueuedConnection makes the calling thread wait until f has run in the dialog's event
    // loop. Called from the dialog's own thread it would deadlock, so only the worker's callbacks
    // use it.
    QMetaObject::invokeMethod(this, f, Qt::BlockingQueuedConnection);
}

void TForm_Updater::connectThread(TUpdateThread &Thread)
{
    Thread.OnHideLogin = [this] {
        synchronize([this] {
            // The QPointer becomes null if the login window is destroyed, so a deleted window is
            // skipped.
            if (LoginWindow)
                LoginWindow->hide();
        });
    };
    // An archive is shown as it begins: unpacking one can take less than a refresh.
    Thread.OnArchive = [this, &Thread](const QString &) {
        synchronize([this, &Thread] { ShowProgress(Thread.Progress()); });
    };
    Thread.OnFinished = [this, &Thread] {
        // Set before the queued call, so that once done ends the run, reject and closeEvent fall
        // through to QDialog.
        NaturalClosing = true;
        // One call: once the modal loop has ended, the dialog's caller waits
        // for this thread and would never run a second one.
        synchronize([this, &Thread] {
            ShowProgress(Thread.Progress());
            // Ends exec in UpdateComponents, which then waits for the thread.
            done(QDialog::Accepted);
            if (LoginWindow)
                LoginWindow->show();
        });
    };
}

void TForm_Updater::UpdateComponents(const IXMLNodePtr &UpdateConfig, const QString &DownloadURL,
                                     const IXMLNodePtr &ProxySettings, const QString &PrivateDownloadURL,
                                     bool UnpackArchives)
{
    // The thread lives in this frame, and both the callbacks and FThread refer to it. It must
    // therefore be waited for, and FThread cleared, before returning.
    TUpdateThread thread(ProxySettings);
    thread.UpdateConfig = UpdateConfig;
    thread.UnpackArchives = UnpackArchives;
    thread.RequireDigests = RequireDigests;
    thread.MaxConnections = MaxConnections;
    thread.DownloadURL = DownloadURL;
    thread.PrivateDownloadURL = PrivateDownloadURL;
    connectThread(thread);
    FThread = &thread;
    // Per-run state is reset, so the rate, the label throttle and the closing guard start fresh
    // for each run.
    FRate = TTransferRate();
    FClock.start();
    FLastSpeedShown = -1;
    Label_Speed->clear();
    NaturalClosing = false;
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    // The thread starts before exec. Its queued calls only execute once exec's event loop runs, so
    // even a quick finish ends the dialog from inside exec.
    thread.start();
    FRefresh->start();
    exec();
    FRefresh->stop();
    // Waits after exec so that the thread's last blocking call has returned before the stack
    // object goes away.
    thread.wait();
    FThread = nullptr;
    // The worker's error surfaces here, on the dialog's thread, after the dialog has closed.
    if (thread.RaisedException)
        std::rethrow_exception(thread.RaisedException);
}

void TForm_Updater::ShowProgress(const TDownloadProgress &Progress)
{
    const TFileLine line = DescribeFilesInFlight(Progress);
    // The file line's own bytes are taken out of DoneBytes, so the total figures get the finished
    // work and the line's share separately.
    const TProgressDisplay display =
        ComputeProgressDisplay(line.Size, line.Done, Progress.TotalSize, Progress.DoneBytes - line.Done);
    // Listeners see each snapshot before the widgets change.
    emit ProgressShown(Progress);
    // Between two files the last one stays on the line.
    if (line.Count > 0) {
        const QString text = fileLineText(line);
        // The name is cut in the middle to fit the label's width. The full text goes to the
        // tooltip only when it was shortened.
        const QString shown =
            Label_UpdatingFile->fontMetrics().elidedText(text, Qt::ElideMiddle, Label_UpdatingFile->width());
        Label_UpdatingFile->setText(shown);
        Label_UpdatingFile->setToolTip(shown == text ? QString() : text);
        Label_FileProgress->setText(display.FileProgress);
        ProgressBar_File->setValue(display.FilePercent);
    }
    Label_TotalProgress->setText(display.TotalProgress);
    ProgressBar_Total->setValue(display.TotalPercent);
    showSpeed(Progress.DoneBytes, Progress.TotalSize);
}

QString TForm_Updater::fileLineText(const TFileLine &Line) const
{
    // A single file in flight shows its name; several show a count. For example, Count 3 gives "3
    // files" with the default text.
    if (!Line.Name.isEmpty())
        return Line.Name;
    return FormatPlaceholders(FPropertyManager->GetString(QStringLiteral("SeveralFiles"), QStringLiteral("{0} files")),
                              {QString::number(Line.Count)});
}

void TForm_Updater::showSpeed(qint64 Done, qint64 Total)
{
    const qint64 now = FClock.isValid() ? FClock.elapsed() : 0;
    // Every call feeds the rate; only the label is throttled. With 50 ms ticks starting at 0, the
    // label changes at 0, 500, 1000 and so on.
    FRate.Sample(Done, now);
    if (FLastSpeedShown >= 0 && now - FLastSpeedShown < kSpeedLabelMsecs)
        return;
    FLastSpeedShown = now;
    // Until the rate has enough samples, a measuring text is shown instead of a figure.
    if (!FRate.Meaningful()) {
        Label_Speed->setText(FPropertyManager->GetString(QStringLiteral("SpeedMeasuring"),
                                                         QStringLiteral("Measuring speed...")));
        return;
    }
    const QString separator = FPropertyManager->GetString(QStringLiteral("DecimalSeparator"), QStringLiteral("."));
    // The first character of the language's separator is used, with '.' when the separator is
    // empty.
    const QChar decimal = separator.isEmpty() ? QLatin1Char('.') : separator[0];
    Label_Speed->setText(FormatPlaceholders(
        FPropertyManager->GetString(QStringLiteral("Speed"), QStringLiteral("{0}/s, {1} left")),
        {FormatByteAmount(FRate.BytesPerSecond(), decimal), FormatDuration(FRate.SecondsLeft(Total - Done))}));
}

void TForm_Updater::nameProgressBars()
{
    ProgressBar_File->setAccessibleName(Label_FileProgressCaption->text());
    ProgressBar_Total->setAccessibleName(Label_TotalProgressCaption->text());
}

void TForm_Updater::Button_CancelClick()
{
    // A click outside a run has no thread to cancel.
    if (!FThread)
        return;
    FThread->Cancel();
}

void TForm_Updater::reject()
{
    // While the thread runs, Escape turns into a cancel request. The dialog itself closes only
    // through done, called from the finish callback.
    if (NaturalClosing)
        QDialog::reject();
    else
        Button_CancelClick();
}

void TForm_Updater::closeEvent(QCloseEvent *Event)
{
    // The window's close box is refused while the run is on.
    if (NaturalClosing)
        QDialog::closeEvent(Event);
    else
        Event->ignore();
}

QString TForm_Updater::DiskSpaceMessage(const TDiskSpace &Space) const
{
    const QString separator = FPropertyManager->GetString(QStringLiteral("DecimalSeparator"), QStringLiteral("."));
    const QChar decimal = separator.isEmpty() ? QLatin1Char('.') : separator[0];
    // A negative free figure is shown as zero bytes. The folder is normalized by QDir::cleanPath
    // and shown with native separators.
    return FormatPlaceholders(
        FPropertyManager->GetString(QStringLiteral("NotEnoughDiskSpace"),
                                    QStringLiteral("Not enough disk space in {0}: the update needs {1}, {2} are free.")),
        {QDir::toNativeSeparators(QDir::cleanPath(Space.folder)), FormatByteAmount(double(Space.needed), decimal),
         FormatByteAmount(double(std::max<qint64>(Space.free, 0)), decimal)});
}

QString InstallUpdate(const IXMLNodePtr &Root, const QString &DownloadURL, const QString &PrivateDownloadURL,
                      TForm_Updater &Updater, const IXMLNodePtr &ProxySettings)
{
    bool newInstallation = false;
    // Sets newInstallation and writes local_name and total_update_size into the root; the lines
    // below read both attributes.
    CheckCache(Root, newInstallation, Updater.RequireDigests);
    const QString appDirectory = Root->ReadAttribute(QStringLiteral("local_name"));
    // A positive total means at least one file is flagged for download, and only then is the
    // dialog shown.
    if (GetInt64Attribute(Root, QStringLiteral("total_update_size")) > 0) {
        const TDiskSpace space = DiskSpaceForUpdate(Root);
        // Checked before the dialog opens, so a full disk ends the start with a message and
        // nothing downloaded.
        if (!space.fits())
            throw EInformationException(Updater.DiskSpaceMessage(space));
        // A cancel or failure anywhere in here leaves the folder unmarked.
        Updater.UpdateComponents(Root, DownloadURL, ProxySettings, PrivateDownloadURL, newInstallation);
    } else if (newInstallation) {
        // A new folder with nothing to fetch has no thread to unpack its archives, so they are
        // unpacked here.
        ExtractArchives(appDirectory);
    }
    // Writes index.xml, which makes later runs treat the folder as complete.
    if (newInstallation)
        MarkInstallationComplete(Root);
    return appDirectory;
}
