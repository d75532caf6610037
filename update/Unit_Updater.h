#pragma once
// The install sequence of an on-line start and the update dialog that runs
// the download thread modally.

#include "update/UpdateCache.h"
#include "update/UpdateProgress.h"
#include "update/UpdateThread.h"
#include "xml/TrevixXMLNode.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>

#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class TPropertyManager;
namespace Ui {
class TForm_Updater;
}

class TForm_Updater : public QDialog {
    Q_OBJECT
public:
    explicit TForm_Updater(QWidget *AOwner = nullptr);
    ~TForm_Updater() override;

    // Runs the whole download modally (and then the unpacking of the
    // archives, when asked); raises the thread's error, if any.
    void UpdateComponents(const IXMLNodePtr &UpdateConfig, const QString &DownloadURL,
                          const IXMLNodePtr &ProxySettings, const QString &PrivateDownloadURL,
                          bool UnpackArchives = false);
    // Transfers at once of the next run, set from the client file by the caller.
    int MaxConnections = kDefaultMaxConnections;
    // The language file's text for an update that does not fit on the disk.
    QString DiskSpaceMessage(const TDiskSpace &Space) const;
    // Shows a snapshot of the run (also used to render the dialog).
    void ShowProgress(const TDownloadProgress &Progress);

    // Hidden while the download runs and shown again after (the login window).
    QPointer<QWidget> LoginWindow;
    // The index was signed: every file must have and match its "sha256", also
    // to be copied from an older installation.
    bool RequireDigests = false;
    TPropertyManager *PropertyManager() const { return FPropertyManager; }

    QLabel *Label_UpdatingFileCaption;
    QLabel *Label_UpdatingFile;
    QLabel *Label_FileProgressCaption;
    QLabel *Label_FileProgress;
    QProgressBar *ProgressBar_File;
    QLabel *Label_TotalProgressCaption;
    QLabel *Label_TotalProgress;
    QProgressBar *ProgressBar_Total;
    QLabel *Label_Speed;
    QPushButton *Button_Cancel;

signals:
    // Each progress display, before it is shown.
    void ProgressShown(const TDownloadProgress &Progress);

public slots:
    void Button_CancelClick();
    // Escape asks for a cancel; the dialog itself closes only when the thread ends.
    void reject() override;

protected:
    void closeEvent(QCloseEvent *Event) override; // FormCloseQuery

private:
    void connectThread(TUpdateThread &Thread);
    void showSpeed(qint64 Done, qint64 Total);
    QString fileLineText(const TFileLine &Line) const;
    // A progress bar reads as its percentage: screen readers get the caption beside it as its name.
    void nameProgressBars();
    // Runs f on the user-interface thread and waits for it.
    void synchronize(const std::function<void()> &f);

    std::unique_ptr<Ui::TForm_Updater> FUi;
    TPropertyManager *FPropertyManager;
    TUpdateThread *FThread = nullptr;
    bool NaturalClosing = true;
    TTransferRate FRate;
    QElapsedTimer FClock;
    QTimer *FRefresh; // draws the thread's progress, 20 times a second at most
    qint64 FLastSpeedShown = -1; // FClock msecs of the last label change
};

// The one update dialog (created at start-up), or null.
extern TForm_Updater *Form_Updater;

// Check, download, unpack, record: the install sequence of an on-line start.
// Returns the application directory (the root's "local_name"). The dialog
// runs only when something is to be downloaded.
QString InstallUpdate(const IXMLNodePtr &Root, const QString &DownloadURL, const QString &PrivateDownloadURL,
                      TForm_Updater &Updater, const IXMLNodePtr &ProxySettings);
