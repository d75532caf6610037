#pragma once
// A loader process in miniature for driving logins end to end: an
// installation in a temporary folder (settings files, a private cache), the
// loopback server with the demo update and a configuration answer per entry,
// the long-lived forms, and a terminal that writes the hand-over variable it
// received to a file.

#include "loader/Unit_Zorvan.h"
#include "localization/Unit_Language.h"
#include "server/Unit_Progress.h"
#include "tests/support/TestServer.h"
#include "update/Unit_Updater.h"

#include <QMap>
#include <QMessageBox>
#include <QMutex>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <memory>

// Answers the modal dialogs of a login as a user would and records them:
// "box: <text>" for a message box (a question takes the next scripted answer,
// anything else is confirmed), "error: <message>" for the error dialog (closed
// with OK). The progress and update dialogs close themselves, unless
// cancelProgressWhen says to give up, by cancelProgress (default: Cancel).
class ModalAnswers : public QObject {
public:
    ModalAnswers();
    QList<QMessageBox::StandardButton> questions;
    QStringList shown;
    std::function<bool()> cancelProgressWhen;
    std::function<void(TForm_Progress &)> cancelProgress;

private:
    void answer();
    QTimer m_timer;
};

struct LoginSetup {
    // Children of the main file's entry_servers; empty: the rig's /config.
    QString entryServers;
    QString clientAttributes = QStringLiteral("max_entries=\"5\"");
    QString clientElements; // more children of the client file's root
    QString userAttributes = QStringLiteral("last_login=\"\" last_entry=\"\"");
    QString proxy = QStringLiteral("enabled=\"false\" server=\"\" port=\"\" login=\"\" password=\"\"");
    QString alternateServer = QStringLiteral("server=\"\" port=\"\"");
    QString userEntries;
};

class LoginRig {
public:
    LoginRig();
    ~LoginRig();

    // Lays out the installation, creates the forms and runs Start.
    void start(const LoginSetup &setup = LoginSetup());
    // The next start of the loader in the same installation: the files as
    // the last one left them.
    void restart();
    // The demo settings answer: update keys, the private index when asked for,
    // a country and a key of the trading server.
    QByteArray settingsAnswer(bool withPrivateIndex = true) const;
    // What the configuration server answers for an entry (default: nothing
    // known, an "exception" answer).
    void answer(const QString &entry, const QByteArray &settings);
    QStringList askedEntries() const;

    // Types the credentials into the Login page and presses Enter there.
    void typeAndPressEnter(const QString &user, const QString &password);
    // Waits for the terminal's record of the hand-over variable; empty when
    // none came within the time.
    QString waitForTerminal(int msecs = 20000);
    // Lets queued events run for a while (nothing should happen meanwhile).
    static void settle(int msecs = 200);

    QString cacheRoot() const;
    QString userFile() const;
    QString path(const QString &relative) const { return m_dir.filePath(relative); }

    TestServer server;
    ModalAnswers dialogs;
    int processEnds = 0;
    std::unique_ptr<TLanguage> language;
    std::unique_ptr<TForm_Zorvan> form;
    std::unique_ptr<TForm_Updater> updater;
    std::unique_ptr<TForm_Progress> progress;

private:
    void write(const QString &name, const QString &text) const;
    void createForms();
    void answerConfig(const httplib::Request &req, httplib::Response &res);

    QTemporaryDir m_dir;
    QString m_previousDir;
    QByteArray m_previousDataHome;
    mutable QMutex m_lock;
    QMap<QString, QByteArray> m_answers;
    QStringList m_asked;
};
