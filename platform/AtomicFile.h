#pragma once
// The one way the loader writes a file. The bytes go to a new, uniquely named
// file in the target's folder, which is flushed to disk and then renamed over
// the target: readers, a crash or a failed write never see a truncated file,
// only the old one whole or the new one whole, and two writers of one target
// never mix their bytes. A link at the target is replaced, not written through.

#include <QByteArrayView>
#include <QFileDevice>
#include <QString>

// Raises EFCreateError "Cannot create file "<target>". <reason>" on every
// failure; the temporary file is then removed and the target left as it was.
class AtomicFile {
public:
    // The new file gets `permissions` when given, else the mode of the file it
    // replaces, else the usual mode of a new file (0666 less the umask).
    explicit AtomicFile(const QString &path, QFileDevice::Permissions permissions = {});
    // Without commit() the temporary file goes and the target stays.
    ~AtomicFile();
    AtomicFile(const AtomicFile &) = delete;
    AtomicFile &operator=(const AtomicFile &) = delete;

    void write(QByteArrayView bytes);
    // Flushes the data to disk and renames the file over the target.
    void commit();

private:
    [[noreturn]] void fail(int error);

    QString m_path;
    QByteArray m_temporaryPath;
    int m_fd = -1;
};

// An AtomicFile holding `bytes`.
void WriteFileAtomically(const QString &path, QByteArrayView bytes, QFileDevice::Permissions permissions = {});
