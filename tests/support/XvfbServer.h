#pragma once
// An X server of its own (Xvfb, 1024x768, 24 bits) for a test or benchmark
// that must run on a real display rather than Qt's offscreen platform. The
// server picks a free display number itself (-displayfd), so two started at
// once on a shared machine never race for one. Plain POSIX: it is started
// before any Qt application object, whose platform needs the display.

#include <QString>

#include <sys/types.h>

class XvfbServer {
public:
    // Starts the server and waits until it takes connections (at most 20 s).
    XvfbServer();
    // Stops it.
    ~XvfbServer();
    XvfbServer(const XvfbServer &) = delete;
    XvfbServer &operator=(const XvfbServer &) = delete;

    // ":<number>", or empty when the server could not be started (see error()).
    QString display() const { return m_display; }
    QString error() const { return m_error; }

private:
    pid_t m_pid = -1;
    QString m_display;
    QString m_error;
};
