/*
 * Checks the loader's helpers against the real system: starting programs, finding and opening the
 * desktop's browser, relabelled message boxes, text encodings, whole-or-nothing file writes,
 * timestamps, folder trees with symbolic links, window placement and hex output. FakeDesktop puts
 * fake xdg-settings and xdg-open scripts first on PATH and points the XDG data variables at its
 * own temporary folder. ScopedEnv restores each changed variable when it goes out of scope.
 * Programs started by the code under test report back by writing files, which waitForFile polls
 * for.
 */
#include "loader/CommonUtils.h"

#include "errors/SmartException.h"
#include "platform/Exceptions.h"
#include "tests/support/FileSizeLimit.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// ASSERT_TRUE here returns only from writeFile, so a failed open marks the test failed but the
// caller goes on. Permissions are applied only when some are given; an empty set keeps the default
// mode.
void writeFile(const QString &path, const QByteArray &bytes, QFile::Permissions permissions = {})
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
    file.close();
    if (permissions)
        file.setPermissions(permissions);
}

// Gives an empty array for a file that cannot be opened, so comparisons fail instead of throwing.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Waits for a file a started program writes.
QByteArray waitForFile(const QString &path)
{
    // Polls every 20 ms for up to 10 seconds and returns an empty array on timeout.
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 10000) {
        if (QFile::exists(path)) {
            QThread::msleep(100); // let the writer finish
            return readFile(path);
        }
        QThread::msleep(20);
    }
    return QByteArray();
}

// Sets environment variables for one test and puts them back.
class ScopedEnv {
public:
    // Records the old value, and whether the variable existed, before overwriting it. The name is
    // kept as a pointer, so it must stay valid until destruction, as string literals do.
    void set(const char *name, const QByteArray &value)
    {
        m_saved.append({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
        qputenv(name, value);
    }
    ~ScopedEnv()
    {
        // Restores in reverse order, so a variable set twice, like PATH by FakeDesktop and then
        // hideSystemPrograms, ends with the value saved first, the one from before the test.
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
            if (it->wasSet)
                qputenv(it->name, it->value);
            else
                qunsetenv(it->name);
        }
    }

private:
    struct Saved {
        const char *name;
        QByteArray value;
        bool wasSet;
    };
    QList<Saved> m_saved;
};

// A fake desktop: an xdg-settings on PATH naming a desktop file whose Exec
// line is given, and a URL opener that records its arguments.
class FakeDesktop {
public:
    // settingsScript is the body of the fake xdg-settings; the default prints the desktop file
    // name that the reader then looks up.
    explicit FakeDesktop(const QString &exec, const QByteArray &settingsScript = "echo fake-browser.desktop")
    {
        const QString apps = m_dir.filePath(QStringLiteral("data/applications"));
        QDir().mkpath(bin());
        QDir().mkpath(apps);
        writeFile(bin() + QStringLiteral("/xdg-settings"), "#!/bin/sh\n" + settingsScript + "\n",
                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The desktop file has a second Exec in an action group, so a reader that took the last
        // Exec would get "other" instead of the main entry's command.
        writeFile(apps + QStringLiteral("/fake-browser.desktop"),
                  "[Desktop Entry]\nName=Fake\nExec=" + exec.toUtf8() + "\n[Desktop Action New]\nExec=other\n");
        m_env.set("PATH", bin().toLocal8Bit() + ':' + qgetenv("PATH"));
        m_env.set("XDG_DATA_HOME", m_dir.filePath(QStringLiteral("data")).toLocal8Bit());
        // XDG_DATA_DIRS points at a folder that is never created, so only the desktop file under
        // XDG_DATA_HOME can be found, not the system's own.
        m_env.set("XDG_DATA_DIRS", m_dir.filePath(QStringLiteral("none")).toLocal8Bit());
    }
    // An xdg-open that writes each argument as "[arg]" and then runs `then`.
    void installOpener(const QByteArray &then)
    {
        // The log path is embedded in single quotes in the script. The arguments are written
        // before `then` runs, so the log exists even when `then` never ends.
        writeFile(bin() + QStringLiteral("/xdg-open"),
                  "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > '" + openerLog().toUtf8() + "'\n"
                      + then + "\n",
                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QByteArray openerArguments() const { return readFile(openerLog()); }
    // Only the fake programs are found.
    void hideSystemPrograms() { m_env.set("PATH", bin().toLocal8Bit()); }

private:
    QString bin() const { return m_dir.filePath(QStringLiteral("bin")); }
    QString openerLog() const { return m_dir.filePath(QStringLiteral("opener.txt")); }

    // m_dir is declared before m_env, so on destruction the environment is restored before the
    // folder is removed.
    QTemporaryDir m_dir;
    ScopedEnv m_env;
};

} // namespace

// ---- processes and the browser ----

TEST(RunProgram, MissingExecutableRaisesOSErrorNamingPathAndCommandLine)
{
    // A path that does not exist must raise EOSError with ENOENT, its message ending in CRLF and
    // then the path and arguments in parentheses; with no arguments, a space is still left before
    // the closing parenthesis.
    const QString path = QStringLiteral("/nonexistent/zorvan-terminal");
    try {
        RunProgram(path, QStringLiteral("-a b"));
        FAIL() << "no exception";
    } catch (const EOSError &e) {
        EXPECT_EQ(e.errorCode(), ENOENT);
        EXPECT_TRUE(e.message().endsWith(QStringLiteral("\r\n(/nonexistent/zorvan-terminal -a b)")))
            << e.message().toStdString();
    }
    try {
        RunProgram(path, QString());
        FAIL() << "no exception";
    } catch (const EOSError &e) {
        EXPECT_TRUE(e.message().endsWith(QStringLiteral("\r\n(/nonexistent/zorvan-terminal )")));
    }
}

TEST(RunProgram, StartsWithoutShellInheritingEnvironmentAndFolderAndSetsRunBit)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString script = dir.filePath(QStringLiteral("terminal"));
    // Written like a download: no run bit.
    writeFile(script, "#!/bin/sh\nfor a in \"$@\"; do echo \"[$a]\"; done > out.tmp\n"
                      "echo \"$ZORVAN_HANDOVER\" >> out.tmp\nmv out.tmp out.txt\n",
              QFile::ReadOwner | QFile::WriteOwner);
    // The variable must reach the script unchanged, which shows the child inherits the
    // environment.
    ScopedEnv env;
    env.set("ZORVAN_HANDOVER", "user=a;b");
    const QString previous = QDir::currentPath();
    // The script writes relative file names, so the child must inherit this working directory for
    // out.txt to appear in dir.
    ASSERT_TRUE(QDir::setCurrent(dir.path()));

    // Quotes group "two words" into one argument, while $HOME and ; reach the script literally,
    // where a shell would have expanded or split them.
    RunProgram(script, QStringLiteral("one \"two words\" $HOME;x"));
    // The script writes out.tmp and renames it, so out.txt appears only once it is complete.
    const QByteArray output = waitForFile(dir.filePath(QStringLiteral("out.txt")));
    QDir::setCurrent(previous);

    EXPECT_EQ(output, QByteArray("[one]\n[two words]\n[$HOME;x]\nuser=a;b\n"));
    // RunProgram gave the script the owner's run bit, which it was written without.
    EXPECT_TRUE(QFileInfo(script).permissions().testFlag(QFile::ExeOwner));
}

TEST(DefaultBrowser, CommandRules)
{
    // A quoted first word comes back without quotes and with leading spaces ignored. An unquoted
    // path followed by arguments gives the path. A bare path or an empty line gives an empty
    // string.
    const std::pair<const char *, const char *> cases[] = {
        {"\"/opt/My Browser/browser\" %u", "/opt/My Browser/browser"},
        {"  \"/opt/b\"", "/opt/b"},
        {"/usr/bin/firefox --new-window %u", "/usr/bin/firefox"},
        {"/usr/bin/chromium", ""},
        {"", ""},
    };
    for (const auto &[command, expected] : cases)
        EXPECT_EQ(BrowserFromCommand(QString::fromUtf8(command)), QString::fromUtf8(expected)) << command;
}

TEST(DefaultBrowser, ReadsExecOfTheDesktopsDefaultBrowser)
{
    {
        FakeDesktop desktop(QStringLiteral("\"/opt/My Browser/browser\" %u"));
        // The browser is read from the main entry's Exec, with the quotes removed and %u left off.
        EXPECT_EQ(GetDefaultBrowser(), QStringLiteral("/opt/My Browser/browser"));
    }
    {
        FakeDesktop desktop(QStringLiteral("firefox"));
        // A bare command name gives no browser.
        EXPECT_EQ(GetDefaultBrowser(), QString());
    }
}

TEST(DefaultBrowser, SilentDesktopGivesNoBrowserWithoutBlocking)
{
    // An xdg-settings that sleeps 10 seconds must not hold up GetDefaultBrowser; it has to give up
    // with no browser within 5 seconds.
    FakeDesktop desktop(QStringLiteral("\"/opt/b\" %u"), "exec sleep 10");
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(GetDefaultBrowser(), QString());
    EXPECT_LT(timer.elapsed(), 5000);
}

// Desktop Exec lines carry wrappers and field codes: the URL always goes to
// the opener, which has finished with it when OpenInBrowser returns.
TEST(OpenInBrowser, HandsTheUrlToTheOpenerAsOneArgument)
{
    FakeDesktop desktop(QStringLiteral("env BROWSER_MODE=1 /opt/browser/run %u"));
    desktop.installOpener("exit 0");
    // The URL holds a space, quotes, backticks and $( ), which must all reach xdg-open as one
    // argument, exactly as given, with no shell interpreting them.
    const QString url = QStringLiteral("http://example.com/a b?x=1&y=$(id);`id`'\"");
    OpenInBrowser(url);
    // One bracketed line equal to the URL means one argument, byte for byte.
    EXPECT_EQ(desktop.openerArguments(), '[' + url.toUtf8() + "]\n");
}

TEST(OpenInBrowser, OpenerThatFailsOrIsMissingRaisesSmartException)
{
    // Exit codes 1 and 4 must show up as the error code. A null script means no xdg-open is
    // installed, and with system programs hidden the start fails with ENOENT.
    const std::pair<QByteArray, int> cases[] = {{"exit 1", 1}, {"exit 4", 4}, {QByteArray(), ENOENT}};
    for (const auto &[opener, code] : cases) {
        FakeDesktop desktop(QStringLiteral("\"/opt/b\" %u"));
        // Keeps any real xdg-open on the system from being found.
        desktop.hideSystemPrograms();
        // isNull tells the no-opener case apart; an empty but non-null script would still install
        // an opener.
        if (!opener.isNull())
            desktop.installOpener(opener);
        try {
            OpenInBrowser(QStringLiteral("http://example.com/"));
            ADD_FAILURE() << "no exception for " << opener.constData();
        } catch (const ESmartException &e) {
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("Could not open browser window.\r\nPlease make sure")));
            EXPECT_TRUE(
                e.message().endsWith(QStringLiteral("(Click \"Details\", and then copy, paste, and save the text.)")));
            EXPECT_EQ(e.Details, QStringLiteral("URL: http://example.com/\r\nError code: %1").arg(code));
        }
    }
}

// An opener that runs the browser in the foreground does not end: after a
// brief wait the URL counts as handed over.
TEST(OpenInBrowser, OpenerStillRunningAfterTheWaitIsNoFailure)
{
    FakeDesktop desktop(QStringLiteral("\"/opt/b\" %u"));
    // The opener writes its log and then sleeps 5 seconds; OpenInBrowser must return without error
    // while the opener still runs, with the URL already recorded.
    desktop.installOpener("exec sleep 5");
    EXPECT_NO_THROW(OpenInBrowser(QStringLiteral("http://example.com/")));
    EXPECT_EQ(desktop.openerArguments(), QByteArray("[http://example.com/]\n"));
}

// ---- message box ----

TEST(ShowMessageDialog, RelabelsButtonsInFixedOrderAndReturnsThePressedOne)
{
    QStringList seen;
    QString title;
    // Queued before ShowMessageDialog, this runs inside its modal loop, reads the three captions
    // and presses No.
    QTimer::singleShot(0, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        title = box->windowTitle();
        for (const QMessageBox::StandardButton b : {QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel})
            seen.append(box->button(b)->text());
        box->button(QMessageBox::No)->click();
    });
    // Captions go to Yes, No and Cancel in that order, whatever order the flags are combined in;
    // with only two captions, Cancel keeps its own text.
    const auto result = ShowMessageDialog(QStringLiteral("Confirm"), QStringLiteral("New version?"),
                                          TMsgDlgType::Confirmation, {QStringLiteral("Ja"), QStringLiteral("Nein")},
                                          QMessageBox::Cancel | QMessageBox::No | QMessageBox::Yes);
    // The return value is the standard button that was pressed.
    EXPECT_EQ(result, QMessageBox::No);
    EXPECT_EQ(title, QStringLiteral("Confirm"));
    ASSERT_EQ(seen.size(), 3);
    EXPECT_EQ(seen[0], QStringLiteral("Ja"));
    EXPECT_EQ(seen[1], QStringLiteral("Nein"));
    EXPECT_FALSE(seen[2].isEmpty()); // no caption left: keeps its own
    EXPECT_NE(seen[2], QStringLiteral("Ja"));
    EXPECT_NE(seen[2], QStringLiteral("Nein"));
}

// ---- files ----

TEST(FileUtils, ReadTextFileByteOrderMarksAndEncodings)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("t.txt"));
    struct Case {
        QByteArray bytes;
        std::optional<TTextEncoding> encoding;
        QString expected;
    };
    // Without an encoding, a leading byte-order mark chooses the encoding and is dropped; with no
    // mark, the bytes are read in the 8-bit code page. With an encoding given, only that encoding
    // is used. Only the first mark is consumed, and an empty file gives an empty string.
    const Case cases[] = {
        {"\xEF\xBB\xBFz\xC3\xA9", std::nullopt, QStringLiteral("z\u00e9")},
        {QByteArray("\xFF\xFEz\0\xE9\0", 6), std::nullopt, QStringLiteral("z\u00e9")},
        {QByteArray("\xFE\xFF\0z\0\xE9", 6), std::nullopt, QStringLiteral("z\u00e9")},
        {"z\x80\xE9", std::nullopt, QStringLiteral("z\u20ac\u00e9")}, // no mark: the 8-bit code page
        {"\xEF\xBB\xBFz\xC3\xA9", TTextEncoding::Utf8, QStringLiteral("z\u00e9")},
        {"z\xC3\xA9", TTextEncoding::Utf8, QStringLiteral("z\u00e9")},
        // A given encoding detects nothing else: the UTF-8 mark stays as ASCII "?".
        {"\xEF\xBB\xBFhttp://x\r\n", TTextEncoding::Ascii, QStringLiteral("???http://x\r\n")},
        {QByteArray("\xFF\xFEz\0", 4), TTextEncoding::Utf16LE, QStringLiteral("z")},
        // Only the first mark is one: a second U+FEFF is text.
        {"\xEF\xBB\xBF\xEF\xBB\xBFz", std::nullopt, QStringLiteral("\uFEFFz")},
        {"\xEF\xBB\xBF\xEF\xBB\xBFz", TTextEncoding::Utf8, QStringLiteral("\uFEFFz")},
        {QByteArray("\xFF\xFE\xFF\xFEz\0", 6), std::nullopt, QStringLiteral("\uFEFFz")},
        {QByteArray("\xFE\xFF\xFE\xFF\0z", 6), TTextEncoding::Utf16BE, QStringLiteral("\uFEFFz")},
        {QByteArray(), std::nullopt, QString()},
    };
    for (const Case &c : cases) {
        writeFile(path, c.bytes);
        // The hex of the input is printed on failure so the failing case can be told apart.
        EXPECT_EQ(ReadTextFile(path, c.encoding), c.expected) << c.bytes.toHex().constData();
    }
}

TEST(FileUtils, WriteTextFileHasNoByteOrderMark)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("t.txt"));
    const QString text = QStringLiteral("z\u00e9\u20ac\u0416");
    // No mark is ever written. In Ansi and Ascii, characters the encoding lacks become "?", e.g.
    // all three non-ASCII letters in Ascii.
    const std::pair<TTextEncoding, QByteArray> cases[] = {
        {TTextEncoding::Utf8, "z\xC3\xA9\xE2\x82\xAC\xD0\x96"},
        {TTextEncoding::Utf16LE, QByteArray("z\0\xE9\0\xAC\x20\x16\x04", 8)},
        {TTextEncoding::Utf16BE, QByteArray("\0z\0\xE9\x20\xAC\x04\x16", 8)},
        {TTextEncoding::Ansi, "z\xE9\x80?"},
        {TTextEncoding::Ascii, "z???"},
    };
    for (const auto &[encoding, bytes] : cases) {
        WriteTextFile(path, text, encoding);
        EXPECT_EQ(readFile(path).toHex(), bytes.toHex());
    }
    // A shorter write after a longer one leaves only the new bytes.
    WriteFileBytes(path, "x"); // truncates
    EXPECT_EQ(ReadFileBytes(path), QByteArray("x"));
}

TEST(FileUtils, UnreadableAndUncreatableFilesRaiseFileErrors)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString missing = dir.filePath(QStringLiteral("missing.txt"));
    try {
        ReadFileBytes(missing);
        FAIL() << "no exception";
    } catch (const EFOpenError &e) {
        // The message begins with the quoted path; whatever follows the space is not checked.
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Cannot open file \"%1\". ").arg(missing)));
    }
    // A folder cannot be opened as a file either.
    EXPECT_THROW(ReadFileBytes(dir.path()), EFOpenError);
    // A path inside a missing folder raises EFCreateError rather than creating the folder.
    EXPECT_THROW(WriteFileBytes(dir.filePath(QStringLiteral("no/such/folder.txt")), "x"), EFCreateError);
}

TEST(FileUtils, StreamsFromTheCurrentPositionInBlocks)
{
    // Each byte is i*7 truncated to char, so bytes read from the wrong place would differ.
    QByteArray data(100000, Qt::Uninitialized);
    for (qsizetype i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 7);
    QBuffer buffer(&data);
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
    buffer.seek(10);
    // Reading starts at position 10, so 99990 bytes come back; the second call, at the end,
    // returns nothing.
    EXPECT_EQ(ReadStreamBytes(buffer), data.mid(10));
    EXPECT_TRUE(ReadStreamBytes(buffer).isEmpty());

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("s.bin"));
    // Rewound so the whole buffer goes to the file.
    buffer.seek(0);
    WriteStreamToFile(buffer, path);
    EXPECT_EQ(readFile(path), data);
}

TEST(FileUtils, WritesReplaceTheFileWholeOrNotAtAll)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("f.bin"));
    writeFile(path, "old");
    QByteArray data(100000, 'x');
    QBuffer unreadable(&data); // never opened: the stream fails at once
    // A failed stream must leave the old content in place.
    EXPECT_THROW(WriteStreamToFile(unreadable, path), EStreamError);
    EXPECT_EQ(readFile(path), QByteArray("old"));
    {
        // A file-size limit of 4096 bytes makes writing the 100000 bytes fail partway; the limit
        // ends with the block.
        const ScopedFileSizeLimit limit(4096);
        ASSERT_TRUE(limit.isSet());
        EXPECT_THROW(WriteFileBytes(path, data), EFCreateError);
    }
    EXPECT_EQ(readFile(path), QByteArray("old"));
    // One file in the folder, hidden ones included, means neither failed write left a temporary
    // file behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST(FileUtils, SetFileTimeStampOnFilesAndFoldersInWholeSeconds)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("f.txt"));
    writeFile(file, "x");
    // An odd second: kept exactly, not rounded to two seconds.
    const QDateTime when(QDate(1999, 12, 31), QTime(13, 45, 7, 600));
    for (const QString &path : {file, dir.path()}) {
        // Applied both to a file and to the folder itself.
        SetFileTimeStamp(path, when);
        struct stat info;
        ASSERT_EQ(stat(QFile::encodeName(path).constData(), &info), 0);
        // Only whole seconds are kept: the 600 milliseconds are dropped, leaving the nanoseconds
        // at zero.
        EXPECT_EQ(info.st_mtim.tv_sec, when.toSecsSinceEpoch());
        EXPECT_EQ(info.st_mtim.tv_nsec, 0);
    }
    // A missing path raises EOSError.
    EXPECT_THROW(SetFileTimeStamp(dir.filePath(QStringLiteral("missing")), when), EOSError);
}

// ---- folder trees ----

class FolderTree : public ::testing::Test {
protected:
    // Builds src with a file, a nested executable file, a link to a file and a link to a folder.
    // Both links point into outside, whose contents let the tests see whether a link was followed.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        QDir().mkpath(path(QStringLiteral("src/sub/deeper")));
        QDir().mkpath(path(QStringLiteral("outside/folder")));
        writeFile(path(QStringLiteral("src/a.txt")), "a");
        writeFile(path(QStringLiteral("src/sub/deeper/b.bin")), "bb",
                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        writeFile(path(QStringLiteral("outside/keep.txt")), "keep");
        writeFile(path(QStringLiteral("outside/folder/keep.txt")), "keep");
        ASSERT_TRUE(QFile::link(path(QStringLiteral("outside/keep.txt")), path(QStringLiteral("src/file-link"))));
        ASSERT_TRUE(QFile::link(path(QStringLiteral("outside/folder")), path(QStringLiteral("src/sub/dir-link"))));
        // a.txt gets a fixed modification time, which the copy test compares against.
        SetFileTimeStamp(path(QStringLiteral("src/a.txt")), QDateTime(QDate(2001, 2, 3), QTime(4, 5, 6)));
    }
    QString path(const QString &relative) const { return m_dir.filePath(relative); }
    // lstat looks at the link itself rather than at what it points to.
    static bool isLink(const QString &p)
    {
        struct stat info;
        return lstat(QFile::encodeName(p).constData(), &info) == 0 && S_ISLNK(info.st_mode);
    }

    QTemporaryDir m_dir;
};

TEST_F(FolderTree, MissingSourceRaisesDirectoryDoesNotExist)
{
    const QString missing = path(QStringLiteral("missing"));
    // Copying from a missing folder, deleting a missing folder and copying from a plain file all
    // raise the same "Directory ... does not exist" error.
    for (const auto &call : {std::function<void()>([&] { CopyDirectoryTree(missing, path(QStringLiteral("t"))); }),
                             std::function<void()>([&] { DeleteDirectoryTree(missing); }),
                             std::function<void()>([&] { CopyDirectoryTree(path(QStringLiteral("src/a.txt")),
                                                                           path(QStringLiteral("t"))); })}) {
        try {
            call();
            ADD_FAILURE() << "no exception";
        } catch (const Exception &e) {
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("Directory ")));
            EXPECT_TRUE(e.message().endsWith(QStringLiteral(" does not exist")));
        }
    }
    // The exact message names the missing path, and the failed copy must not have created the
    // target.
    try {
        CopyDirectoryTree(missing, path(QStringLiteral("t")));
    } catch (const Exception &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Directory %1 does not exist").arg(missing));
    }
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("t"))));
}

TEST_F(FolderTree, CopyKeepsTimesModesAndCopiesLinksAsLinks)
{
    const QString target = path(QStringLiteral("dst"));
    // Existing target content: a file is overwritten, a link in the way is
    // replaced instead of written through.
    QDir().mkpath(target);
    // The target already holds a.txt as a link into outside.
    ASSERT_TRUE(QFile::link(path(QStringLiteral("outside/keep.txt")), target + QStringLiteral("/a.txt")));

    CopyDirectoryTree(path(QStringLiteral("src")), target);

    EXPECT_EQ(readFile(target + QStringLiteral("/a.txt")), QByteArray("a"));
    // The link in the way was replaced by a regular file, and the file it pointed to still says
    // "keep".
    EXPECT_FALSE(isLink(target + QStringLiteral("/a.txt")));
    EXPECT_EQ(readFile(path(QStringLiteral("outside/keep.txt"))), QByteArray("keep"));
    // The modification time and the owner's run bit travel with the copies.
    EXPECT_EQ(QFileInfo(target + QStringLiteral("/a.txt")).lastModified(),
              QDateTime(QDate(2001, 2, 3), QTime(4, 5, 6)));
    EXPECT_EQ(readFile(target + QStringLiteral("/sub/deeper/b.bin")), QByteArray("bb"));
    EXPECT_TRUE(QFileInfo(target + QStringLiteral("/sub/deeper/b.bin")).permissions().testFlag(QFile::ExeOwner));

    // Links are recreated as links with the same target, rather than copied as contents.
    EXPECT_TRUE(isLink(target + QStringLiteral("/file-link")));
    EXPECT_EQ(QFileInfo(target + QStringLiteral("/file-link")).symLinkTarget(), path(QStringLiteral("outside/keep.txt")));
    EXPECT_TRUE(isLink(target + QStringLiteral("/sub/dir-link")));

    // A second copy over the first overwrites files and links alike.
    writeFile(path(QStringLiteral("src/a.txt")), "a2");
    // A second copy onto the existing tree must overwrite both files and links without failing.
    CopyDirectoryTree(path(QStringLiteral("src")), target);
    EXPECT_EQ(readFile(target + QStringLiteral("/a.txt")), QByteArray("a2"));
    EXPECT_TRUE(isLink(target + QStringLiteral("/sub/dir-link")));
}

TEST_F(FolderTree, DeleteRemovesLinksWithoutFollowingThem)
{
    // Deleting src removes both links but leaves everything they point to in outside.
    DeleteDirectoryTree(path(QStringLiteral("src")));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("src"))));
    EXPECT_EQ(readFile(path(QStringLiteral("outside/keep.txt"))), QByteArray("keep"));
    EXPECT_EQ(readFile(path(QStringLiteral("outside/folder/keep.txt"))), QByteArray("keep"));

    // The folder named is itself a link: only the link goes.
    ASSERT_TRUE(QFile::link(path(QStringLiteral("outside")), path(QStringLiteral("top-link"))));
    // Deleting through a link to a folder removes only the link, not the folder or its files.
    DeleteDirectoryTree(path(QStringLiteral("top-link")));
    EXPECT_FALSE(isLink(path(QStringLiteral("top-link"))));
    EXPECT_EQ(readFile(path(QStringLiteral("outside/folder/keep.txt"))), QByteArray("keep"));
}

// ---- screens and placement ----

TEST(Placement, FormLargerThanWorkAreaGoesToItsTopLeftPlusTen)
{
    // A form 300 pixels larger than the work area each way cannot be centred, so it goes 10 pixels
    // in from the work area's top-left corner.
    const QRect work = GetWorkArea();
    ASSERT_TRUE(work.isValid());
    QWidget form;
    form.resize(work.width() + 300, work.height() + 300);
    CenterFormOn(nullptr, &form);
    EXPECT_EQ(form.pos(), work.topLeft() + QPoint(10, 10));
}

TEST(Placement, CentresOnTheReferenceWindowAndStaysInside)
{
    const QRect work = GetWorkArea();
    QWidget owner;
    // The reference passed is a child label; the form is centred on the frame of that label's
    // window, the owner.
    owner.setGeometry(work.left() + 100, work.top() + 80, 400, 300);
    auto *child = new QLabel(&owner);

    QWidget form;
    form.resize(200, 100);
    CenterFormOn(child, &form);
    const QPoint origin = owner.mapToGlobal(QPoint(0, 0));
    // With a 400x300 frame and a 200x100 form, the offset from the owner's origin is (100, 100).
    EXPECT_EQ(form.pos(), origin + QPoint((owner.frameGeometry().width() - 200) / 2,
                                          (owner.frameGeometry().height() - 100) / 2));

    // Centred on the work area without a reference.
    CenterFormOn(nullptr, &form);
    // For example, a 1920x1040 area at (0,0) and a 200x100 form give (860, 470).
    EXPECT_EQ(form.pos(), QPoint((work.width() - 200) / 2 + work.left(), (work.height() - 100) / 2 + work.top()));

    // Near the right edge: pulled back to 10 pixels inside.
    owner.move(work.right() - 150, owner.y());
    CenterFormOn(child, &form);
    EXPECT_EQ(form.x() + 200, work.x() + work.width() - 10);
}

TEST(Hex, BytesToHex)
{
    // Each byte becomes two uppercase hex digits with no separator; an empty array gives an empty
    // string.
    EXPECT_EQ(BytesToHex(QByteArray("\x00\x0f\xab\xff", 4)), QStringLiteral("000FABFF"));
    EXPECT_EQ(BytesToHex(QByteArray()), QString());
}
