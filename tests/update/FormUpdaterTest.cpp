// The update dialog and the install sequence, driven as a user would: the
// modal dialog is found with activeModalWidget() while the download runs.
#include "tests/support/AccessibleTree.h"
#include <QTest>
#include "tests/update/UpdateTestSupport.h"

#include "loader/CommonUtils.h"
#include "localization/PropertyManager.h"
#include "localization/PropertySaveLoad.h"
#include "server/HTTPDataProvider.h"
#include "tests/support/TestServer.h"
#include "update/Unit_Updater.h"
#include "update/PartFile.h"
#include "update/UpdateCache.h"
#include "errors/SmartException.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QKeyEvent>
#include <QTimer>

#include <functional>

#include <unistd.h>

namespace {

// Turns UTF-8 literals into QString, so paths and expected texts are all built the same way.
QString S(const char *text)
{
    return QString::fromUtf8(text);
}

// Two files of 4 and 6 bytes that match the bodies SetUp serves, so the update totals 10 bytes.
// The tests below treat bin/a.dll as the file fetched first.
const char *const kIndex = R"(<update>
  <directory name="bin"><file name="a.dll" size="4" modified="20240102030405"/></directory>
  <file name="version.info" size="6" modified="20240102030406"/>
</update>)";

// Polls until the modal dialog is up, then runs steps on it.
void whenModal(const std::function<void(QWidget *)> &steps)
{
    // The timer has no parent and outlives this call, so it deletes itself once the dialog is
    // found. steps is captured by value because the reference parameter is gone by the time the
    // timer fires.
    QTimer *timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, steps] {
        // The timer can only fire while the install call runs an event loop, so the steps act on
        // the live modal dialog.
        if (QWidget *dialog = QApplication::activeModalWidget()) {
            timer->deleteLater();
            // Stopped before the steps run, so a step that spins the event loop cannot run them a
            // second time.
            timer->stop();
            steps(dialog);
        }
    });
    timer->start(5);
}

} // namespace

class FormUpdaterTest : public CacheTest {
protected:
    void SetUp() override
    {
        // The base setup runs first. The bodies are served under /pub/, the public URL that
        // install passes.
        CacheTest::SetUp();
        m_server.serveBytes(S("/pub/bin/a.dll"), "dll!");
        m_server.serveBytes(S("/pub/version.info"), "1-2-3\r");
        // The form hides and reshows this widget as its login window. Showing it now lets the
        // tests see it hidden during the dialog and visible again afterwards.
        m_form.LoginWindow = &m_login;
        m_login.show();
    }
    QString install(const char *xml)
    {
        // Nothing is served under /priv/, so every file comes from the public URL.
        return InstallUpdate(index(xml), m_server.url(S("/pub/")), m_server.url(S("/priv/")), m_form, nullptr);
    }

    TestServer m_server;
    QWidget m_login;
    // Declared after m_login, so it is destroyed first and its LoginWindow pointer never outlives
    // that widget.
    TForm_Updater m_form;
};

TEST_F(FormUpdaterTest, FirstInstallDownloadsWithTheLoginHiddenAndRecordsTheIndex)
{
    bool loginHiddenDuringDialog = false;
    // The modal found must be this form, not some other dialog.
    whenModal([&](QWidget *dialog) { EXPECT_EQ(dialog, &m_form); });
    // The worker hides the login before its first progress display.
    const QMetaObject::Connection shown = QObject::connect(&m_form, &TForm_Updater::ProgressShown, [&] {
        loginHiddenDuringDialog = !m_login.isVisible() && m_form.isVisible();
    });
    const QString dir = install(kIndex);
    // Disconnected once install returns, so later signals cannot overwrite what was seen while the
    // dialog was up.
    QObject::disconnect(shown);
    EXPECT_TRUE(loginHiddenDuringDialog);
    EXPECT_TRUE(m_login.isVisible());
    EXPECT_FALSE(m_form.isVisible());
    // Compared byte for byte, including the carriage return in version.info, so no line-ending
    // translation happens on write.
    EXPECT_EQ(readFile(dir + S("bin/a.dll")), "dll!");
    EXPECT_EQ(readFile(dir + S("version.info")), "1-2-3\r");
    const IXMLNodePtr recorded = LoadXMLNodeFromFile(dir + S("index.xml"));
    // The stored index records the folder it was installed to and the sum of the file sizes, 4 + 6
    // = 10.
    EXPECT_EQ(recorded->ReadAttribute(S("local_name")), dir);
    EXPECT_EQ(recorded->ReadAttribute(S("total_update_size")), S("10"));
    EXPECT_EQ(m_form.Label_TotalProgress->text(), S("0 of 1 KB"));

    // The same index again: no dialog, no request, nothing written.
    const qint64 recordedAt = mtime(dir + S("index.xml"));
    // Backdating index.xml by a day lets the last check tell whether the second install rewrote
    // it. A rewrite would stamp it with the current time, which is above recordedAt.
    SetFileTimeStamp(dir + S("index.xml"), QDateTime::currentDateTime().addDays(-1));
    bool dialogSeen = false;
    QTimer probe;
    // Polls every millisecond for any modal widget during the second install.
    QObject::connect(&probe, &QTimer::timeout, [&] { dialogSeen |= QApplication::activeModalWidget() != nullptr; });
    probe.start(1);
    EXPECT_EQ(install(kIndex), dir);
    // Gives the probe a chance to fire before its result is read.
    QApplication::processEvents();
    EXPECT_FALSE(dialogSeen);
    // Still the single request from the first install.
    EXPECT_EQ(m_server.requestCount(S("/pub/bin/a.dll")), 1);
    EXPECT_LT(mtime(dir + S("index.xml")), recordedAt);
}

TEST_F(FormUpdaterTest, CloseIsRefusedWhileRunningAndCancelEndsWithTheAbortError)
{
    // The server holds a.dll's request open, so the download stays under way until it is
    // cancelled.
    m_server.serveStall(S("/pub/bin/a.dll"));
    whenModal([&](QWidget *dialog) {
        // Escape once the stalled file is under way.
        QTimer *poll = new QTimer(dialog);
        QObject::connect(poll, &QTimer::timeout, [this, poll, dialog] {
            // Waits until the request has reached the server, so the close and Escape events land
            // mid-download.
            if (m_server.requestCount(S("/pub/bin/a.dll")) == 0)
                return;
            poll->stop();
            QCloseEvent close;
            QApplication::sendEvent(dialog, &close);
            // A close event while the download runs is ignored and the dialog stays up.
            EXPECT_FALSE(close.isAccepted());
            EXPECT_TRUE(dialog->isVisible());
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(dialog, &escape); // asks for the cancel
        });
        poll->start(5);
    });
    try {
        install(kIndex);
        // Reached only if install returns normally.
        ADD_FAILURE() << "no error";
    } catch (const EHTTPDataProvider &e) {
        // Cancelling surfaces as the HTTP provider's abort error, not as a normal return.
        EXPECT_EQ(e.ErrorCode(), httpAborted);
    }
    EXPECT_TRUE(m_login.isVisible());
    EXPECT_FALSE(m_form.isVisible());
    const IXMLNodePtr root = index(kIndex);
    bool fresh = false;
    // CheckCache judges the cache against the same index. The download was abandoned, so no
    // index.xml was written.
    CheckCache(root, fresh);
    EXPECT_TRUE(fresh); // no index.xml: the next start completes it
}

TEST_F(FormUpdaterTest, CancelButtonAbortsTheFileUnderWay)
{
    // Here version.info stalls instead, so bin/a.dll completes before the cancel.
    m_server.serveStall(S("/pub/version.info"));
    whenModal([&](QWidget *dialog) {
        // Clicked once the first file is done and the second under way.
        QTimer *poll = new QTimer(dialog);
        QObject::connect(poll, &QTimer::timeout, [this, poll] {
            if (m_server.requestCount(S("/pub/version.info")) > 0) {
                poll->stop();
                m_form.Button_Cancel->click();
            }
        });
        poll->start(5);
    });
    // Any EHTTPDataProvider counts; the error code is not checked here.
    EXPECT_THROW(install(kIndex), EHTTPDataProvider);
    EXPECT_TRUE(m_login.isVisible());
}

TEST_F(FormUpdaterTest, FullDiskIsReportedBeforeAnythingIsDownloaded)
{
    const QByteArray big(13002342, 'b'); // 12.4 MB
    m_server.serveBytes(S("/pub/big.bin"), big);
    const QByteArray xml = "<update><file name=\"big.bin\" size=\"13002342\" modified=\"20240102030405\"/></update>";
    // Swaps the disk-space hook for a controlled value. The previous hook is put back after the
    // second install.
    const auto previous = FreeDiskSpace;
    qint64 free = 3250586; // 3.1 MB
    // free is captured by reference, so lowering it later changes what the hook reports.
    FreeDiskSpace = [&free](const QString &) { return free; };
    bool dialogSeen = false;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] { dialogSeen |= QApplication::activeModalWidget() != nullptr; });
    probe.start(1);
    const IXMLNodePtr root = index(xml.constData());
    // The expected install folder under the cache root. The message names it without the trailing
    // slash.
    const QString dir = m_cacheRoot + AppDirectoryName(root) + S("/");
    try {
        InstallUpdate(root, m_server.url(S("/pub/")), QString(), m_form, nullptr);
        ADD_FAILURE() << "no error";
    } catch (const EInformationException &e) {
        // The numbers trace as 13002342 / 1048576 ≈ 12.40, shown as 12.4, and 3250586 / 1048576 ≈
        // 3.10.
        EXPECT_EQ(e.message(), S("Not enough disk space in %1: the update needs 12.4 MB, 3.10 MB are free.").arg(dir.chopped(1)));
    }
    // The space check happens before the dialog opens and before any request is sent.
    EXPECT_FALSE(dialogSeen);
    EXPECT_EQ(m_server.requestCount(S("/pub/big.bin")), 0);

    // What a leftover of the same file already holds is not needed again.
    const qint64 stamp = IndexTimeToSecs(S("20240102030405"));
    // A part file named by file name, size and index time, holding all but the last 3000000 bytes
    // of the body.
    TPartFile leftover = TPartFile::Create(dir, DownloadPartStem(S("big.bin"), big.size(), stamp), S(".part"));
    leftover.write(big.constData(), big.size() - 3000000);
    leftover.keep();
    // Exactly the 3000000 missing bytes are free now, and the install succeeds. So the space check
    // counts only what the leftover does not already hold.
    free = 3000000;
    EXPECT_EQ(install(xml.constData()), dir);
    FreeDiskSpace = previous;
    // The full body ends up in place, and index.xml marks the folder complete.
    EXPECT_EQ(readFile(dir + S("big.bin")), big);
    EXPECT_TRUE(QFile::exists(dir + S("index.xml")));
}

TEST_F(FormUpdaterTest, DataReachTheDiskBeforeTheFolderIsMarkedComplete)
{
    const auto previous = SyncFileSystem;
    QStringList events;
    QString dir;
    // The hook notes, at each sync, whether index.xml exists yet. It still calls syncfs, so the
    // data are really flushed.
    SyncFileSystem = [&](int fd) {
        events << (QFile::exists(dir + S("index.xml")) ? S("sync after index.xml") : S("sync"));
        return ::syncfs(fd);
    };
    const IXMLNodePtr root = index(kIndex);
    // Set after the hook is installed. The lambda reads dir by reference, and the hook only runs
    // inside install.
    dir = m_cacheRoot + AppDirectoryName(root) + S("/");
    InstallUpdate(root, m_server.url(S("/pub/")), QString(), m_form, nullptr);
    SyncFileSystem = previous;
    // Exactly one sync happened, and it came before index.xml was written.
    EXPECT_EQ(events, QStringList{S("sync")});
    EXPECT_TRUE(QFile::exists(dir + S("index.xml")));
}

TEST_F(FormUpdaterTest, LabelsAreLocalisedExceptTheProgressTexts)
{
    QTemporaryDir dir;
    QFile file(dir.filePath(S("de.ini")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Label_FileProgress.Caption names one of the progress texts, which the form leaves
    // unlocalised. SeveralFiles supplies the {0} pattern used when several files are counted.
    file.write("[Form_Updater]\r\nCaption=Aktualisierung\r\nButton_Cancel.Caption=Abbrechen\r\n"
               "Label_FileProgress.Caption=nie\r\nSpeedMeasuring=misst\r\nSeveralFiles={0} Dateien\r\n");
    file.close();
    // The form reads the language at construction, so the shared loader can be cleared right
    // after.
    SetSharedLanguageSaveLoad(std::make_unique<TPropertySaveLoad>(file.fileName()));
    TForm_Updater form;
    SetSharedLanguageSaveLoad(nullptr);
    EXPECT_EQ(form.windowTitle(), S("Aktualisierung"));
    EXPECT_EQ(form.Button_Cancel->text(), S("Abbrechen"));
    EXPECT_EQ(form.Label_FileProgress->text(), QString());
    TDownloadProgress progress;
    progress.TotalSize = 3072;
    // With one file in flight, its name is shown.
    progress.InFlight = {{S("bin/x.dll"), 0, 1024}};
    form.ShowProgress(progress);
    EXPECT_EQ(form.Label_UpdatingFile->text(), S("bin/x.dll"));
    EXPECT_EQ(form.Label_FileProgress->text(), S("0 of 2 KB"));
    // DoneBytes is still zero, so the total bar shows 0.
    EXPECT_EQ(form.ProgressBar_Total->value(), 0);
    // Small files at once are counted, in the language file's words.
    progress.InFlight = {{S("a.dll"), 512, 1024}, {S("b.dll"), 0, 1024}, {S("c.dll"), 1024, 1024}};
    progress.DoneBytes = 1536;
    form.ShowProgress(progress);
    EXPECT_EQ(form.Label_UpdatingFile->text(), S("3 Dateien"));
    EXPECT_EQ(form.Label_FileProgress->text(), S("1 of 4 KB"));
    // In flight, 512 + 0 + 1024 = 1536 of 3 × 1024 = 3072 bytes gives 50. For the total bar,
    // DoneBytes 1536 of TotalSize 3072 also gives 50.
    EXPECT_EQ(form.ProgressBar_File->value(), 50);
    EXPECT_EQ(form.ProgressBar_Total->value(), 50);
    EXPECT_EQ(form.Label_Speed->text(), S("misst"));
}

TEST(FormUpdaterLanguage, TheBarsAreNamedByTheirGermanCaptions)
{
    SetSharedLanguageSaveLoad(
        std::make_unique<TPropertySaveLoad>(S(ZORVAN_SOURCE_DIR "/resource/language/language_de_DE.ini")));
    TForm_Updater form;
    SetSharedLanguageSaveLoad(nullptr);
    form.show();
    // Every widget of the shown form must pass NameProblems.
    EXPECT_EQ(NameProblems(&form), QStringList());
    EXPECT_EQ(QAccessible::queryAccessibleInterface(form.ProgressBar_File)->text(QAccessible::Name),
              S("Dateifortschritt:"));
    // The total bar takes its accessible name from its caption label's text.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(form.ProgressBar_Total)->text(QAccessible::Name),
              form.Label_TotalProgressCaption->text());
}

// What a screen reader user hears and does while the update runs: the
// progress announced without moving the focus, named by its captions, and
// the focused Cancel pressed with Space.
TEST_F(FormUpdaterTest, ProgressIsAnnouncedAndSpaceOnTheFocusedCancelStopsIt)
{
    m_server.serveStall(S("/pub/version.info"));
    // Records accessibility events for the whole test; they are read after install returns.
    TAccessibleEventRecorder recorder;
    QStringList problems;
    QWidget *focused = nullptr;
    whenModal([&](QWidget *dialog) {
        QTimer *poll = new QTimer(dialog);
        QObject::connect(poll, &QTimer::timeout, [&, poll, dialog] {
            // The second file under way and on show.
            if (m_server.requestCount(S("/pub/version.info")) == 0 || m_form.Label_UpdatingFile->text().isEmpty())
                return;
            poll->stop();
            // Names are checked and the focus is noted while the dialog is live, before the key
            // press.
            problems = NameProblems(dialog);
            focused = QApplication::focusWidget();
            // Space goes to the Cancel button itself, which the test expects to hold the focus
            // already.
            QTest::keyClick(m_form.Button_Cancel, Qt::Key_Space);
        });
        poll->start(5);
    });
    EXPECT_THROW(install(kIndex), EHTTPDataProvider);
    EXPECT_EQ(problems, QStringList());
    EXPECT_EQ(focused, m_form.Button_Cancel);
    // No language file is loaded, so the English captions name the bars.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(m_form.ProgressBar_File)->text(QAccessible::Name),
              S("File progress:"));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(m_form.ProgressBar_Total)->text(QAccessible::Name),
              S("Total progress:"));
    // The first file (4 of 10 bytes) finished: the total bar told 40 %.
    bool totalTold = false;
    // Any ValueChanged event on the total bar with that value will do; later values do not matter.
    for (const auto &event : recorder.of(QAccessible::ValueChanged, m_form.ProgressBar_Total))
        totalTold = totalTold || event.value == u"40";
    EXPECT_TRUE(totalTold);
    bool fileNamed = false;
    for (const auto &event : recorder.of(QAccessible::NameChanged, m_form.Label_UpdatingFile))
        fileNamed = fileNamed || !event.name.isEmpty(); // a file's name or "2 files"
    EXPECT_TRUE(fileNamed);
    // Text changes on the total progress label are announced too.
    EXPECT_FALSE(recorder.of(QAccessible::NameChanged, m_form.Label_TotalProgress).isEmpty());
}
