/*
 * Starts programs by posix_spawn with an argument vector built from Qt strings, and asks the
 * desktop for its default browser. RunProgram makes the file runnable, spawns without waiting and
 * leaves the child to a detached thread that reaps it. RunAndWaitBriefly spawns through PATH and
 * polls the child until a deadline, handing it to the same reaper when time runs out.
 * GetDefaultBrowser asks xdg-settings for a desktop entry id, finds that file among the
 * application folders and reduces its Exec command with BrowserFromCommand.
 */
#include "platform/ProcessUtils.h"

#include "platform/Exceptions.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <cerrno>
#include <optional>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// The current process environment, passed unchanged to every spawned child.
extern char **environ;

namespace {

QByteArray nativePath(const QString &path)
{
    return QFile::encodeName(path);
}

// Starts the program with an argument vector (never a shell). Returns 0 or
// the errno of the failure.
int spawnProcess(const QString &program, const QStringList &arguments, bool searchPath, pid_t &pid)
{
    // The byte arrays own the strings that argv points into, so they must outlive the spawn call;
    // the program path is also argv[0].
    std::vector<QByteArray> storage;
    storage.push_back(nativePath(program));
    for (const QString &argument : arguments)
        storage.push_back(argument.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &item : storage)
        argv.push_back(item.data());
    argv.push_back(nullptr);

    // posix_spawnp looks the program up on PATH when it has no slash, while posix_spawn takes it
    // as a path; both return an error number instead of setting errno.
    return searchPath ? posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ)
                      : posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
}

// A child that ends after we stop waiting for it leaves no zombie.
void reapInBackground(pid_t pid)
{
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

int spawnDetached(const QString &program, const QStringList &arguments)
{
    pid_t pid = 0;
    const int result = spawnProcess(program, arguments, false, pid);
    if (result == 0)
        reapInBackground(pid);
    return result;
}

// The child's exit code when it ends within the time; none when it is still
// running (it is then reaped in the background).
std::optional<int> exitCodeWithin(pid_t pid, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (done < 0 && errno != EINTR)
            return std::nullopt;
        if (std::chrono::steady_clock::now() >= deadline) {
            reapInBackground(pid);
            return std::nullopt;
        }
        // Polls every 10 ms, so the wait can run past the limit by about that much.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Downloaded files carry no modes: give the owner the run bit.
void ensureOwnerCanRun(const QString &path)
{
    struct stat info;
    if (stat(nativePath(path).constData(), &info) != 0)
        return; // the start itself reports the missing file
    // Only regular files lacking the owner's run bit are changed; the other mode bits, set-id and
    // sticky bits included, are kept.
    if (S_ISREG(info.st_mode) && (info.st_mode & S_IXUSR) == 0
        && chmod(nativePath(path).constData(), (info.st_mode & 07777) | S_IXUSR) != 0)
        EOSError::raiseLastOSError();
}

} // namespace

void RunProgram(const QString &path, const QString &commandLine)
{
    try {
        ensureOwnerCanRun(path);
        const int error = spawnDetached(path, QProcess::splitCommand(commandLine));
        if (error != 0)
            throw EOSError(error);
    } catch (Exception &e) {
        // Each Exception raised inside, from the chmod or the spawn, leaves with the program and
        // arguments appended, e.g. "...\r\n(/opt/tool -a b)".
        e.setMessage(e.message() + QStringLiteral("\r\n(") + path + QLatin1Char(' ') + commandLine
                     + QLatin1Char(')'));
        throw;
    }
}

QString BrowserFromCommand(const QString &command)
{
    const QString value = command.trimmed();
    if (value.startsWith(QLatin1Char('"'))) {
        const qsizetype close = value.indexOf(QLatin1Char('"'), 1);
        // A quote without a closing one gives the rest of the text, e.g. "\"abc" gives "abc".
        return close < 0 ? value.mid(1) : value.mid(1, close - 1);
    }
    const qsizetype blank = value.indexOf(QLatin1Char(' '));
    return blank < 0 ? QString() : value.left(blank);
}

QString GetDefaultBrowser()
{
    // Asked on the user-interface thread: a desktop that does not answer at
    // once has no default browser for us.
    constexpr int kAnswerTimeoutMs = 1000;
    QProcess query;
    query.start(QStringLiteral("xdg-settings"), {QStringLiteral("get"), QStringLiteral("default-web-browser")});
    if (!query.waitForFinished(kAnswerTimeoutMs) || query.exitStatus() != QProcess::NormalExit
        || query.exitCode() != 0)
        return QString();
    const QString desktopId = QString::fromLocal8Bit(query.readAllStandardOutput()).trimmed();
    // A desktop id is a bare file name; one with a slash is refused.
    if (desktopId.isEmpty() || desktopId.contains(QLatin1Char('/')))
        return QString();
    const QString desktopFile = QStandardPaths::locate(QStandardPaths::ApplicationsLocation, desktopId);
    if (desktopFile.isEmpty())
        return QString();

    QFile file(desktopFile);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    bool inEntry = false;
    for (const QByteArray &rawLine : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.startsWith(QLatin1Char('[')))
            inEntry = line == QLatin1String("[Desktop Entry]");
        else if (inEntry && line.startsWith(QLatin1String("Exec"))) {
            const qsizetype equals = line.indexOf(QLatin1Char('='));
            if (equals > 0 && line.left(equals).trimmed() == QLatin1String("Exec"))
                return BrowserFromCommand(line.mid(equals + 1));
        }
    }
    return QString();
}


int RunAndWaitBriefly(const QString &program, const QStringList &arguments, std::chrono::milliseconds limit)
{
    pid_t pid = 0;
    const int error = spawnProcess(program, arguments, true, pid);
    return error != 0 ? error : exitCodeWithin(pid, limit).value_or(0);
}
