#include "loader/CommonUtils.h"

#include "errors/SmartException.h"
#include "platform/AtomicFile.h"
#include "platform/CodePage.h"
#include "platform/Exceptions.h"
#include "platform/TextDecoding.h"

#include <QPushButton>
#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QHash>
#include <QIODevice>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QStringEncoder>
#include <QWidget>

#include <cerrno>
#include <chrono>
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

constexpr qint64 kBlockSize = 32768;

QByteArray nativePath(const QString &path)
{
    return QFile::encodeName(path);
}

// Starts the program with an argument vector (never a shell). Returns 0 or
// the errno of the failure.
int spawnProcess(const QString &program, const QStringList &arguments, bool searchPath, pid_t &pid)
{
    std::vector<QByteArray> storage;
    storage.push_back(nativePath(program));
    for (const QString &argument : arguments)
        storage.push_back(argument.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &item : storage)
        argv.push_back(item.data());
    argv.push_back(nullptr);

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
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Downloaded files carry no modes: give the owner the run bit.
void ensureOwnerCanRun(const QString &path)
{
    struct stat info;
    if (stat(nativePath(path).constData(), &info) != 0)
        return; // the start itself reports the missing file
    if (S_ISREG(info.st_mode) && (info.st_mode & S_IXUSR) == 0
        && chmod(nativePath(path).constData(), (info.st_mode & 07777) | S_IXUSR) != 0)
        EOSError::raiseLastOSError();
}

QStringConverter::Encoding qtEncoding(TTextEncoding encoding)
{
    switch (encoding) {
    case TTextEncoding::Utf16LE:
        return QStringConverter::Utf16LE;
    case TTextEncoding::Utf16BE:
        return QStringConverter::Utf16BE;
    default:
        return QStringConverter::Utf8;
    }
}

QByteArray byteOrderMark(TTextEncoding encoding)
{
    switch (encoding) {
    case TTextEncoding::Utf8:
        return QByteArray("\xEF\xBB\xBF");
    case TTextEncoding::Utf16LE:
        return QByteArray("\xFF\xFE");
    case TTextEncoding::Utf16BE:
        return QByteArray("\xFE\xFF");
    default:
        return QByteArray();
    }
}

QString decode(const QByteArray &bytes, TTextEncoding encoding)
{
    switch (encoding) {
    case TTextEncoding::Ascii: {
        QString text(bytes.size(), Qt::Uninitialized);
        for (qsizetype i = 0; i < bytes.size(); ++i) {
            const auto b = static_cast<unsigned char>(bytes[i]);
            text[i] = b > 0x7F ? QLatin1Char('?') : QLatin1Char(static_cast<char>(b));
        }
        return text;
    }
    case TTextEncoding::Ansi:
        return AnsiToString(bytes);
    default:
        return DecodeUnicode(bytes, qtEncoding(encoding));
    }
}

QByteArray encode(const QString &text, TTextEncoding encoding)
{
    switch (encoding) {
    case TTextEncoding::Ascii: {
        QByteArray bytes(text.size(), Qt::Uninitialized);
        for (qsizetype i = 0; i < text.size(); ++i) {
            const char16_t c = text.at(i).unicode();
            bytes[i] = c > 0x7F ? '?' : static_cast<char>(c);
        }
        return bytes;
    }
    case TTextEncoding::Ansi:
        return StringToAnsi(text);
    default: {
        QStringEncoder encoder(qtEncoding(encoding), QStringConverter::Flag::Stateless);
        return encoder.encode(text);
    }
    }
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

void writeAll(int fd, const char *data, qint64 size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, static_cast<size_t>(size));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            EOSError::raiseLastOSError();
        }
        data += written;
        size -= written;
    }
}

// Hands the stream's blocks, from its position to its end, to `take`.
template <typename Take>
void forEachStreamBlock(QIODevice &stream, Take take)
{
    for (;;) {
        const QByteArray block = stream.read(kBlockSize);
        if (block.isEmpty()) {
            if (!stream.isReadable() || (!stream.atEnd() && !stream.isSequential()))
                throw EStreamError(QStringLiteral("Stream read error"));
            return;
        }
        take(block);
    }
}

[[noreturn]] void raiseMissingDirectory(const QString &path)
{
    throw Exception(QStringLiteral("Directory %1 does not exist").arg(path));
}

// The names in a folder except "." and ".."; the folder is closed again before
// the caller recurses, so deep trees do not hold a descriptor per level.
QStringList listDirectory(const QString &path)
{
    DIR *dir = opendir(nativePath(path).constData());
    if (dir == nullptr)
        raiseMissingDirectory(path);
    QStringList names;
    errno = 0;
    while (const dirent *entry = readdir(dir)) {
        const QString name = QFile::decodeName(entry->d_name);
        if (name != QLatin1String(".") && name != QLatin1String(".."))
            names.append(name);
    }
    const int error = errno;
    closedir(dir);
    if (error != 0)
        throw EOSError(error);
    return names;
}

bool lstatPath(const QString &path, struct stat &info)
{
    return lstat(nativePath(path).constData(), &info) == 0;
}

void copyFile(const QString &source, const QString &target, const struct stat &info)
{
    const FileDescriptor in(::open(nativePath(source).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (in.get() < 0)
        EOSError::raiseLastOSError();
    // An existing link at the target is replaced, not written through.
    struct stat existing;
    if (lstatPath(target, existing) && S_ISLNK(existing.st_mode) && ::unlink(nativePath(target).constData()) != 0)
        EOSError::raiseLastOSError();
    const FileDescriptor out(::open(nativePath(target).constData(),
                                    O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, info.st_mode & 07777));
    if (out.get() < 0)
        EOSError::raiseLastOSError();

    std::vector<char> buffer(kBlockSize);
    for (;;) {
        const ssize_t count = ::read(in.get(), buffer.data(), buffer.size());
        if (count < 0) {
            if (errno == EINTR)
                continue;
            EOSError::raiseLastOSError();
        }
        if (count == 0)
            break;
        writeAll(out.get(), buffer.data(), count);
    }
    const struct timespec times[2] = {info.st_atim, info.st_mtim};
    if (fchmod(out.get(), info.st_mode & 07777) != 0 || futimens(out.get(), times) != 0)
        EOSError::raiseLastOSError();
}

void copyLink(const QString &source, const QString &target, const struct stat &info)
{
    QByteArray destination(static_cast<qsizetype>(info.st_size) + 1, '\0');
    const ssize_t length = readlink(nativePath(source).constData(), destination.data(),
                                    static_cast<size_t>(destination.size()));
    if (length < 0)
        EOSError::raiseLastOSError();
    destination.truncate(length);
    struct stat existing;
    if (lstatPath(target, existing) && !S_ISDIR(existing.st_mode) && ::unlink(nativePath(target).constData()) != 0)
        EOSError::raiseLastOSError();
    if (symlink(destination.constData(), nativePath(target).constData()) != 0)
        EOSError::raiseLastOSError();
}

QWidget *windowOf(const QWidget *reference)
{
    return reference->parentWidget() != nullptr ? reference->window() : const_cast<QWidget *>(reference);
}

} // namespace

// ---- processes and the browser ----

void RunProgram(const QString &path, const QString &commandLine)
{
    try {
        ensureOwnerCanRun(path);
        const int error = spawnDetached(path, QProcess::splitCommand(commandLine));
        if (error != 0)
            throw EOSError(error);
    } catch (Exception &e) {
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

void OpenInBrowser(const QString &url)
{
    // The opener returns once the browser has the URL. One that is still
    // running after the wait is running the browser itself: not a failure.
    constexpr std::chrono::milliseconds kOpenerWait(2000);
    pid_t pid = 0;
    int error = spawnProcess(QStringLiteral("xdg-open"), {url}, true, pid);
    if (error == 0)
        error = exitCodeWithin(pid, kOpenerWait).value_or(0);
    if (error == 0)
        return;
    ESmartException failure(nullptr);
    failure.setMessage(QStringLiteral(
        "Could not open browser window.\r\nPlease make sure your browser is configured to check if it is the "
        "default browser, and then try again.\r\n\r\nIf the problem persists, please contact technical "
        "support.\r\nPlease be ready to provide the full text of this error. (Click \"Details\", and then "
        "copy, paste, and save the text.)"));
    failure.Details = QStringLiteral("URL: ") + url + QStringLiteral("\r\nError code: ") + QString::number(error);
    throw failure;
}

// ---- message box ----

QMessageBox::StandardButton ShowMessageDialog(const QString &caption, const QString &message, TMsgDlgType kind,
                                              const QStringList &buttonCaptions,
                                              QMessageBox::StandardButtons buttons)
{
    static const QMessageBox::StandardButton order[] = {
        QMessageBox::Yes,      QMessageBox::No,       QMessageBox::Ok,     QMessageBox::Cancel,
        QMessageBox::Abort,    QMessageBox::Retry,    QMessageBox::Ignore, QMessageBox::YesToAll,
        QMessageBox::NoToAll,  QMessageBox::Help,     QMessageBox::Close,
    };
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    switch (kind) {
    case TMsgDlgType::Warning:
        icon = QMessageBox::Warning;
        break;
    case TMsgDlgType::Error:
        icon = QMessageBox::Critical;
        break;
    case TMsgDlgType::Information:
        icon = QMessageBox::Information;
        break;
    case TMsgDlgType::Confirmation:
        icon = QMessageBox::Question;
        break;
    case TMsgDlgType::Custom:
        break;
    }

    QMessageBox box(icon, caption, message, QMessageBox::NoButton, QApplication::activeWindow());
    qsizetype k = 0;
    for (const QMessageBox::StandardButton button : order) {
        if (!buttons.testFlag(button))
            continue;
        QAbstractButton *created = box.addButton(button);
        if (k < buttonCaptions.size())
            created->setText(buttonCaptions.at(k));
        ++k;
    }
    box.exec();
    return box.clickedButton() != nullptr ? box.standardButton(box.clickedButton()) : QMessageBox::NoButton;
}

// ---- files ----

QByteArray ReadFileBytes(const QString &path)
{
    const FileDescriptor fd(::open(nativePath(path).constData(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0)
        throw PlatformErrors::fileOpen(path, errno);
    QByteArray bytes;
    std::vector<char> buffer(kBlockSize);
    for (;;) {
        const ssize_t count = ::read(fd.get(), buffer.data(), buffer.size());
        if (count < 0) {
            if (errno == EINTR)
                continue;
            // A folder opens but cannot be read.
            throw PlatformErrors::fileOpen(path, errno);
        }
        if (count == 0)
            return bytes;
        bytes.append(buffer.data(), count);
    }
}

QString ReadTextFile(const QString &path, std::optional<TTextEncoding> encoding)
{
    const QByteArray bytes = ReadFileBytes(path);
    if (encoding) {
        const QByteArray mark = byteOrderMark(*encoding);
        const bool marked = !mark.isEmpty() && bytes.startsWith(mark);
        return decode(marked ? bytes.mid(mark.size()) : bytes, *encoding);
    }
    return DecodeByByteOrderMark(bytes);
}

void WriteFileBytes(const QString &path, const QByteArray &bytes)
{
    WriteFileAtomically(path, bytes);
}

void WriteTextFile(const QString &path, const QString &text, TTextEncoding encoding)
{
    WriteFileBytes(path, encode(text, encoding));
}

QByteArray ReadStreamBytes(QIODevice &stream)
{
    QByteArray bytes;
    forEachStreamBlock(stream, [&](const QByteArray &block) { bytes.append(block); });
    return bytes;
}

void WriteStreamToFile(QIODevice &stream, const QString &path)
{
    AtomicFile file(path);
    forEachStreamBlock(stream, [&](const QByteArray &block) { file.write(block); });
    file.commit();
}

void SetFileTimeStamp(const QString &path, const QDateTime &localTime)
{
    if (!localTime.isValid())
        throw EOSError(EINVAL);
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(localTime.toSecsSinceEpoch());
    times[1].tv_nsec = 0;
    if (utimensat(AT_FDCWD, nativePath(path).constData(), times, 0) != 0)
        EOSError::raiseLastOSError();
}

// ---- folder trees ----

void CopyDirectoryTree(const QString &source, const QString &target)
{
    const QStringList names = listDirectory(source);
    struct stat targetInfo;
    if (!lstatPath(target, targetInfo)) {
        if (mkdir(nativePath(target).constData(), 0777) != 0)
            EOSError::raiseLastOSError();
    }
    for (const QString &name : names) {
        const QString from = source + QLatin1Char('/') + name;
        const QString to = target + QLatin1Char('/') + name;
        struct stat info;
        if (!lstatPath(from, info))
            EOSError::raiseLastOSError();
        if (S_ISDIR(info.st_mode)) {
            // A link standing where the folder goes would lead the copy out of the tree.
            struct stat existing;
            if (lstatPath(to, existing) && S_ISLNK(existing.st_mode) && ::unlink(nativePath(to).constData()) != 0)
                EOSError::raiseLastOSError();
            CopyDirectoryTree(from, to);
        } else if (S_ISLNK(info.st_mode)) {
            copyLink(from, to, info);
        } else if (S_ISREG(info.st_mode)) {
            copyFile(from, to, info);
        }
        // Pipes, sockets and devices are not copied: reading a pipe would block.
    }
}

void DeleteDirectoryTree(const QString &folder)
{
    struct stat info;
    if (lstatPath(folder, info) && S_ISLNK(info.st_mode)) {
        if (::unlink(nativePath(folder).constData()) != 0)
            EOSError::raiseLastOSError();
        return;
    }
    const QStringList names = listDirectory(folder);
    for (const QString &name : names) {
        const QString path = folder + QLatin1Char('/') + name;
        struct stat entry;
        if (lstatPath(path, entry) && S_ISDIR(entry.st_mode))
            DeleteDirectoryTree(path);
        else if (::unlink(nativePath(path).constData()) != 0)
            EOSError::raiseLastOSError();
    }
    if (rmdir(nativePath(folder).constData()) != 0)
        EOSError::raiseLastOSError();
}

// ---- screens and placement ----

QRect GetWorkArea(const QWidget *window)
{
    if (window == nullptr)
        window = QApplication::activeWindow();
    QScreen *screen = nullptr;
    if (window != nullptr) {
        const QWidget *top = window->window();
        screen = QGuiApplication::screenAt(top->frameGeometry().center());
        if (screen == nullptr)
            screen = top->screen();
    }
    if (screen == nullptr)
        screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->availableGeometry() : QRect();
}

QStringList DialogFontFamilies(const QString &designFamily)
{
    static QHash<QString, bool> installed;
    auto known = installed.constFind(designFamily);
    if (known == installed.constEnd())
        // The installed families only: hasFamily would also resolve the name as an
        // alias through fontconfig, which costs as much as loading a font.
        known = installed.insert(designFamily, QFontDatabase::families().contains(designFamily, Qt::CaseInsensitive));
    const QString sans = QStringLiteral("DejaVu Sans");
    return *known ? QStringList{designFamily, sans} : QStringList{sans};
}

void CenterFormOn(const QWidget *reference, QWidget *form)
{
    QRect area;
    const QWidget *referenceWindow = nullptr;
    if (reference != nullptr) {
        referenceWindow = windowOf(reference);
        area = QRect(referenceWindow->mapToGlobal(QPoint(0, 0)), referenceWindow->frameGeometry().size());
    } else {
        area = GetWorkArea();
    }

    const QSize size = form->frameGeometry().size();
    int left = (area.width() - size.width()) / 2 + area.left();
    int top = (area.height() - size.height()) / 2 + area.top();

    const QRect work = GetWorkArea(referenceWindow);
    const int workRight = work.x() + work.width();
    const int workBottom = work.y() + work.height();
    if (left + size.width() > workRight - 10)
        left = workRight - size.width() - 10;
    if (top + size.height() > workBottom - 10)
        top = workBottom - size.height() - 10;
    if (left < work.left() + 10)
        left = work.left() + 10;
    if (top < work.top() + 10)
        top = work.top() + 10;
    form->move(left, top);
}

QString BytesToHex(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex().toUpper());
}
