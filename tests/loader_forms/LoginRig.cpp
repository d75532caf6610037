/*
 * Drives the loader's login form end to end against a local HTTP server inside a temporary
 * directory. LoginRig's constructor moves the working directory and XDG_DATA_HOME into that
 * directory, writes an executable script at the terminal path, builds and serves demo content, and
 * routes /config to answers kept in a mutex-guarded map. start writes the three settings files and
 * then createForms builds the forms, so tests call start before typing credentials.
 * waitForTerminal polls for the file the script writes when launched. ModalAnswers runs a 10 ms
 * timer that records and dismisses whichever modal is active.
 */
#include "tests/loader_forms/LoginRig.h"

#include "demo/server/DemoContent.h"
#include "errors/Form_SmartException.h"
#include "loader/LoaderSettings.h"
#include "loader/VerticalTabBar.h"
#include "update/UpdateCache.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

namespace {

// The script writes its connection-settings environment variable to a temp file beside itself,
// then moves it to the path substituted for %1, so a poller only sees a complete file.
const char *terminalScript = "#!/bin/sh\n"
                             "printf '%s' \"$kelm_zorvan_connection_settings\" > \"$0.received.tmp\"\n"
                             "mv \"$0.received.tmp\" \"%1\"\n";

} // namespace

ModalAnswers::ModalAnswers()
{
    // Modal dialogs run their own event loop, which still delivers this timer, so every open modal
    // gets answered within about 10 ms.
    m_timer.setInterval(10);
    QObject::connect(&m_timer, &QTimer::timeout, this, [this] { answer(); });
    m_timer.start();
}

void ModalAnswers::answer()
{
    QWidget *modal = QApplication::activeModalWidget();
    if (auto *box = qobject_cast<QMessageBox *>(modal)) {
        shown << QStringLiteral("box: ") + box->text();
        // A box with a Yes button counts as a question: it takes the front of the questions queue,
        // or No once the queue is empty. Any other box gets OK.
        const bool question = box->button(QMessageBox::Yes) != nullptr;
        box->button(question ? (questions.isEmpty() ? QMessageBox::No : questions.takeFirst()) : QMessageBox::Ok)
            ->click();
    } else if (auto *error = qobject_cast<TForm_SmartException *>(modal)) {
        shown << QStringLiteral("error: ") + error->Label_Info->text();
        error->Button_OK->click();
    } else if (auto *progress = qobject_cast<TForm_Progress *>(modal)) {
        // The predicate is cleared before acting so the cancel happens once; a supplied
        // cancelProgress callback replaces the default click on Button_Break.
        if (cancelProgressWhen && cancelProgressWhen()) {
            cancelProgressWhen = nullptr;
            if (cancelProgress)
                cancelProgress(*progress);
            else
                QTest::mouseClick(progress->Button_Break, Qt::LeftButton);
        }
    }
}

LoginRig::LoginRig()
{
    // Both values are restored by the destructor.
    m_previousDir = QDir::currentPath();
    m_previousDataHome = qgetenv("XDG_DATA_HOME");
    // Anything resolved through XDG_DATA_HOME now lands inside the rig's directory rather than the
    // real user profile.
    qputenv("XDG_DATA_HOME", m_dir.filePath(QStringLiteral("data")).toUtf8());
    QDir(m_dir.path()).mkpath(QStringLiteral("install"));
    // Relative paths now resolve inside install/.
    QDir::setCurrent(m_dir.filePath(QStringLiteral("install")));

    const QString terminal = m_dir.filePath(QStringLiteral("zorvan_terminal"));
    QFile script(terminal);
    script.open(QIODevice::WriteOnly);
    script.write(QString::fromLatin1(terminalScript).arg(m_dir.filePath(QStringLiteral("received"))).toUtf8());
    script.close();
    // Owner execute permission is added so the loader can launch the script.
    script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
    buildDemoContent(m_dir.filePath(QStringLiteral("content")), terminal);
    // Each folder is served under its own URL prefix, e.g. /update/ maps to content/update.
    for (const QString &folder : {QStringLiteral("update"), QStringLiteral("private"), QStringLiteral("empty")})
        server.serveFolder(QLatin1Char('/') + folder + QLatin1Char('/'), m_dir.filePath(QStringLiteral("content/") + folder));
    server.route(QStringLiteral("/config"),
                 [this](const httplib::Request &req, httplib::Response &res) { answerConfig(req, res); });
}

LoginRig::~LoginRig()
{
    // Forms are released first, then the shared globals, and only afterwards are the working
    // directory and environment restored.
    form.reset();
    progress.reset();
    updater.reset();
    language.reset();
    SharedDataProvider.reset();
    ConnectionSettings.reset();
    QDir::setCurrent(m_previousDir);
    // A variable that was absent, or set to an empty value, ends up unset.
    if (m_previousDataHome.isEmpty())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", m_previousDataHome);
}

// WriteOnly truncates, so each call replaces the file's whole text.
void LoginRig::write(const QString &name, const QString &text) const
{
    QFile file(name);
    file.open(QIODevice::WriteOnly);
    file.write(text.toUtf8());
}

void LoginRig::start(const LoginSetup &setup)
{
    // Without explicit entry servers, a single server pointing at this rig's /config route is
    // used.
    const QString entryServers = setup.entryServers.isEmpty()
                                     ? QStringLiteral("<server url=\"") + server.url(QStringLiteral("/config"))
                                           + QStringLiteral("\"/>")
                                     : setup.entryServers;
    write(MainSettingsFileName,
          QStringLiteral("<main_loader_settings update_url=\"update_url\" application=\"terminal/zorvan_terminal\">"
                         "<entry_servers>")
              + entryServers
              + QStringLiteral("</entry_servers><languages><language name=\"English\" value=\"en_US\"/>"
                               "<language name=\"Deutsch\" value=\"de_DE\"/></languages></main_loader_settings>"));
    // clientAttributes are spliced into the opening tag and clientElements just before the closing
    // tag.
    write(ClientSettingsFileName,
          QStringLiteral("<client_loader_settings title=\"Zorvan Test\" office_id=\"office-7\" show_offline_mode=\"true\" ")
              + setup.clientAttributes
              + QStringLiteral("><entries><entry name=\"Demo\" value=\"demo\"/><entry name=\"Real\" value=\"real\"/>"
                               "</entries><skins default=\"Default\"><skin name=\"Default\" value=\"Default\"/>"
                               "<skin name=\"Dark\" value=\"Dark\"/></skins>"
                               "<preview_mode entry=\"demo\" login=\"preview\" password=\"preview-pw\"/>"
                               "<registration type=\"web\" url=\"http://reg.example/\" provider=\"p1\"/>")
              + setup.clientElements + QStringLiteral("</client_loader_settings>"));
    // Each setup fragment is inserted raw into the attributes of the root, proxy and
    // alternate_server elements, or the entries body.
    write(UserSettingsFileName, QStringLiteral("<user_loader_settings ") + setup.userAttributes
                                    + QStringLiteral("><proxy ") + setup.proxy
                                    + QStringLiteral("/><alternate_server ") + setup.alternateServer
                                    + QStringLiteral("/><entries>") + setup.userEntries
                                    + QStringLiteral("</entries></user_loader_settings>"));
    createForms();
}

// Settings files and server stay as they are; only the forms are rebuilt, so they reread the
// current files.
void LoginRig::restart()
{
    form.reset();
    progress.reset();
    updater.reset();
    language.reset();
    createForms();
}

void LoginRig::createForms()
{
    // Settings are loaded before any form is constructed, and the updater is linked to the new
    // login form.
    LoadSettings(0);
    ResourceFolder = QStringLiteral(ZORVAN_SOURCE_DIR "/resource");
    language = std::make_unique<TLanguage>();
    form = std::make_unique<TForm_Zorvan>();
    updater = std::make_unique<TForm_Updater>();
    updater->LoginWindow = form.get();
    progress = std::make_unique<TForm_Progress>();
    form->EndProcess = [this] { ++processEnds; };
    form->Start();
    form->show();
}

QByteArray LoginRig::settingsAnswer(bool withPrivateIndex) const
{
    QByteArray text = "update_url=" + server.url(QStringLiteral("/update/")).toUtf8()
                      + "\r\ntarvo_update_url=" + server.url(QStringLiteral("/update/")).toUtf8() + "\r\n";
    // With the private index, the body also gains the /private/ URL and
    // private_resource_path=demo; every line ends in CRLF.
    if (withPrivateIndex)
        text += "tarvo_private_update_url=" + server.url(QStringLiteral("/private/")).toUtf8()
                + "\r\nprivate_resource_path=demo\r\n";
    return text + "Country=DE\r\ntrade_server=127.0.0.1:443\r\n";
}

void LoginRig::answer(const QString &entry, const QByteArray &settings)
{
    // answerConfig takes the same lock, so answers can be set while the server is handling
    // requests.
    QMutexLocker guard(&m_lock);
    m_answers[entry] = settings;
}

QStringList LoginRig::askedEntries() const
{
    QMutexLocker guard(&m_lock);
    return m_asked;
}

void LoginRig::answerConfig(const httplib::Request &req, httplib::Response &res)
{
    QMutexLocker guard(&m_lock);
    const QString entry = QString::fromStdString(req.get_param_value("entry"));
    m_asked << entry;
    // Every request is recorded, even unknown ones; an unknown entry "x" gets "exception=Unknown
    // account type: x\r\n".
    const QByteArray body = m_answers.value(entry, "exception=Unknown account type: " + entry.toUtf8() + "\r\n");
    res.set_content(body.toStdString(), "text/plain");
}

void LoginRig::typeAndPressEnter(const QString &user, const QString &password)
{
    // The login tab is selected first, the fields are cleared and typed, and Return submits the
    // form.
    form->TabControl->setCurrentIndex(form->PageControl->indexOf(form->TabSheet_Login));
    form->Edit_Login->clear();
    QTest::keyClicks(form->Edit_Login, user);
    form->Edit_Password->clear();
    QTest::keyClicks(form->Edit_Password, password);
    QTest::keyClick(form->Edit_Password, Qt::Key_Return);
}

QString LoginRig::waitForTerminal(int msecs)
{
    const QString received = m_dir.filePath(QStringLiteral("received"));
    const QDeadlineTimer deadline(msecs);
    // Waiting in 20 ms steps keeps the event loop running so the form can proceed; after the
    // deadline the open fails and an empty string is returned.
    while (!QFile::exists(received) && !deadline.hasExpired())
        QTest::qWait(20);
    QFile file(received);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QString text = QString::fromUtf8(file.readAll());
    file.close();
    // The file is removed so a later wait does not read this run's output.
    file.remove();
    return text;
}

void LoginRig::settle(int msecs)
{
    QTest::qWait(msecs);
}

QString LoginRig::cacheRoot() const
{
    return GetCacheRoot();
}

QString LoginRig::userFile() const
{
    // Returns the user settings as currently on disk, empty if the file cannot be read.
    QFile file(UserSettingsFileName);
    file.open(QIODevice::ReadOnly);
    return QString::fromUtf8(file.readAll());
}
