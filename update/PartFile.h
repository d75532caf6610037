#pragma once
// A file that is written under a unique temporary name in its target folder
// and renamed over the target only when complete, so the target name never
// shows half a file. The temporary file is locked while open: a second
// process sees it as taken and leaves it alone.

#include <QString>

#include <sys/types.h>

// The name stem of a download's ".part" file: it ties a leftover to the
// file's size and time, so only the same version is ever continued.
QString DownloadPartStem(const QString &localName, qint64 size, qint64 modified);
// Files carry no modes over the wire: one that starts with "\x7fELF" or "#!"
// is a program (0755), anything else 0644, both less the umask.
mode_t ModeForContent(int fd);
// A file system error of writing a file, with the file and its folder named
// when the disk or the quota is full; otherwise the plain error.
[[noreturn]] void RaiseWriteError(int error, const QString &file, const QString &folder);

class TPartFile {
public:
    TPartFile() = default;
    TPartFile(TPartFile &&other) noexcept;
    TPartFile &operator=(TPartFile &&other) noexcept;
    ~TPartFile(); // closes; removes the file unless kept or committed

    // A new empty file folder/"." + stem + ".XXXXXX" + suffix (the X's unique).
    static TPartFile Create(const QString &folder, const QString &stem, const QString &suffix);
    // An existing file, opened for appending when no other process holds it;
    // an invalid part otherwise.
    static TPartFile Adopt(const QString &path);

    bool isValid() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    const QString &path() const { return m_path; }
    qint64 size() const;
    void truncate();
    void write(const char *data, qsizetype size);
    // Leave the file in place on destruction (an interrupted download).
    void keep() { m_keep = true; }
    // Remove the file on destruction after all (its content is wrong).
    void discard() { m_keep = false; }
    // Renames the file over target (the lock ends with the close).
    void commit(const QString &target);

private:
    TPartFile(int fd, QString path) : m_fd(fd), m_path(std::move(path)) {}
    void close();

    int m_fd = -1;
    QString m_path;
    bool m_keep = false;
    qint64 m_unflushed = 0; // written since the last writeback was started
};
