/*
 * Starts Xvfb as a child process with posix_spawnp and reads the display number it prints into a
 * pipe. The constructor leaves either ":<number>" in m_display or a reason in m_error. The
 * destructor signals and reaps any child that was spawned, including one that never reported a
 * display.
 */
#include "tests/support/XvfbServer.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

XvfbServer::XvfbServer()
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        m_error = QStringLiteral("pipe: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    // The server writes its display number to its standard output once it
    // listens; its log goes to standard error, which is dropped.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    char *argv[] = {const_cast<char *>("Xvfb"), const_cast<char *>("-displayfd"), const_cast<char *>("1"),
                    const_cast<char *>("-screen"), const_cast<char *>("0"), const_cast<char *>("1024x768x24"),
                    const_cast<char *>("-nolisten"), const_cast<char *>("tcp"), nullptr};
    const int spawned = posix_spawnp(&m_pid, "Xvfb", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its copy of the write end, so if Xvfb exits without writing, read sees end
    // of file and the loop below stops.
    close(fds[1]);
    if (spawned != 0) {
        m_pid = -1;
        close(fds[0]);
        m_error = QStringLiteral("Xvfb cannot be started (package xvfb): %1").arg(QString::fromLocal8Bit(std::strerror(spawned)));
        return;
    }
    std::string number;
    pollfd waitFor{fds[0], POLLIN, 0};
    char c = 0;
    // Each byte may wait up to 20 s. The number ends at the first newline, so a timeout or end of
    // file leaves c other than '\n', which counts as a failure.
    while (poll(&waitFor, 1, 20000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(fds[0]);
    if (c != '\n' || number.empty()) {
        m_error = QStringLiteral("Xvfb did not report a display");
        return;
    }
    m_display = u':' + QString::fromStdString(number);
}

XvfbServer::~XvfbServer()
{
    if (m_pid <= 0)
        return;
    kill(m_pid, SIGTERM);
    int status = 0;
    // A wait interrupted by a signal is retried, so the child is reaped before the object goes
    // away.
    while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
}
