/*
 * Records the call stack of thrown exceptions, keyed by the address of the thrown object, and
 * later turns a stored stack into text. RecordThrow takes a thrown object and its destructor,
 * captures the stack, registers the destructor and hands back destroyThrown, so the stored entry
 * is dropped when the object is destroyed. Notification runs through the atomic notifyEvent into
 * CrashReporterNotify, which appends to ExceptionList. TakeCallStack and SaveCallStack later
 * remove the entry by object address, capturing on demand when no notification arrived.
 * ResolveCallStack and FormatCallStack map addresses to module, unit, class, procedure and line,
 * filtered by the call stack options.
 */
#include "errors/CrashReporter.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <boost/stacktrace/frame.hpp>
#include <boost/stacktrace/safe_dump_to.hpp>
#include <dlfcn.h>
#include <unistd.h>

// Install enables reporting only when this returns true.
bool CrashReporterHookLinked();

namespace {

using TNotifyEvent = void (*)(const TExceptionRecord &, bool &);
// Null means reporting is off, and RecordThrow and NotifyCrashReporter then record nothing;
// Install and Uninstall switch it.
std::atomic<TNotifyEvent> notifyEvent{nullptr};

// Set while this thread is inside the hook, so that a throw from our own
// recording (bad_alloc) does not recurse.
thread_local bool insideHook = false;

// Holds the store's lock. A throw while it is held (out of memory) must not
// come back into the hook on this thread, which would wait for the same lock.
class TStoreLock {
public:
    // FWasInside is declared before FLock, so the flag is set before the lock is taken. The
    // destructor body restores the flag before FLock releases the mutex.
    explicit TStoreLock(std::mutex &Mutex) : FWasInside(std::exchange(insideHook, true)), FLock(Mutex) {}
    ~TStoreLock() { insideHook = FWasInside; }
    TStoreLock(const TStoreLock &) = delete;
    TStoreLock &operator=(const TStoreLock &) = delete;

private:
    bool FWasInside;
    std::lock_guard<std::mutex> FLock;
};

// The crash reporter is active from program start, like the error dialog
// that owns it.
[[maybe_unused]] const bool installedAtStart = (TCrashReporter::instance().Install(), true);

constexpr std::size_t maxFrames = 128;

bool isHookCode(const void *ReturnAddress)
{
    // A return address points after the call; stepping back one byte puts it inside the calling
    // instruction before it is compared with the bounds of the zorvan_crash_hook section.
    const char *pc = static_cast<const char *>(ReturnAddress) - 1;
    return pc >= __start_zorvan_crash_hook && pc < __stop_zorvan_crash_hook;
}

// The calling thread's stack from the first frame outside the hook's own
// code: the throw site, or whoever asked for the stack.
ZORVAN_HOOK_CODE TRawCallStack captureStack()
{
    boost::stacktrace::detail::native_frame_ptr_t frames[maxFrames + 1];
    const std::size_t written = boost::stacktrace::safe_dump_to(0, frames, sizeof frames);
    const std::size_t count = written > 0 ? written - 1 : 0; // the last slot is a null terminator
    std::size_t first = 0;
    // Leading frames whose code lies in the hook section are dropped; the first frame outside it
    // ends the skip.
    while (first < count && isHookCode(frames[first]))
        ++first;
    return TRawCallStack(frames + first, frames + count);
}

bool isRuntimeLibrary(const QString &FileName)
{
    // Matched by file-name prefix, e.g. "libQt6Core.so.6". ResolveCallStack then marks named
    // frames of such modules ddUnitAndProcedure rather than ddProcedure.
    static const char *const prefixes[] = {"libstdc++", "libc.so", "libc-", "libgcc_s", "libm.so",
                                           "ld-linux", "libQt6", "libboost_"};
    return std::any_of(std::begin(prefixes), std::end(prefixes),
                       [&](const char *prefix) { return FileName.startsWith(QLatin1String(prefix)); });
}

QString fileNameOf(const QString &Path)
{
    return Path.mid(Path.lastIndexOf(QLatin1Char('/')) + 1);
}

bool isIdentifierChar(QChar C)
{
    return C.isLetterOrNumber() || C == QLatin1Char('_');
}

} // namespace

// ---- resolving and formatting -------------------------------------------

void SplitFunctionName(const QString &Demangled, QString &ClassName, QString &ProcedureName)
{
    // Worked example: "void ns::Foo<int>::bar(int) const" loses " const" and "(int)". The last
    // top-level "::" and the space after "void" then give ClassName "ns::Foo<int>" and
    // ProcedureName "bar".
    QString s = Demangled.trimmed();
    // " [clone .cold]" and the like
    while (s.endsWith(QLatin1Char(']'))) {
        const qsizetype at = s.lastIndexOf(QLatin1String(" ["));
        // A ']' with no " [" before it, as in "operator[]", is kept.
        if (at < 0)
            break;
        s.truncate(at);
    }
    static const char *const qualifiers[] = {" const", " volatile", " &&", " &", " noexcept"};
    // Repeats until nothing matches, so stacked qualifiers such as " const &" are both removed.
    for (bool chopped = true; chopped;) {
        chopped = false;
        for (const char *q : qualifiers)
            if (s.endsWith(QLatin1String(q))) {
                s.chop(qstrlen(q));
                chopped = true;
            }
    }
    // The parameter list: the parenthesised tail.
    if (s.endsWith(QLatin1Char(')'))) {
        // Scanning from the end and counting parentheses skips nested ones, e.g. "f(void
        // (*)(int))" becomes "f".
        int depth = 0;
        for (qsizetype i = s.size() - 1; i >= 0; --i) {
            if (s[i] == QLatin1Char(')'))
                ++depth;
            else if (s[i] == QLatin1Char('(') && --depth == 0) {
                s.truncate(i);
                break;
            }
        }
    }
    // The last "::" and the last space outside brackets; operator symbols
    // ("operator<", "operator()") are not brackets.
    qsizetype lastScope = -1;
    qsizetype lastSpace = -1;
    int depth = 0;
    const QLatin1String op("operator");
    for (qsizetype i = 0; i < s.size(); ++i) {
        // The check on the preceding character keeps names like "my_operator" from matching. After
        // the symbol run, --i offsets the loop's ++i.
        if (s.mid(i, op.size()) == op && (i == 0 || !isIdentifierChar(s[i - 1]))) {
            i += op.size();
            while (i < s.size() && QStringLiteral("<>=!+-*/%^&|~[](),").contains(s[i]))
                ++i;
            --i;
            continue;
        }
        const QChar c = s[i];
        if (c == QLatin1Char('<') || c == QLatin1Char('(') || c == QLatin1Char('{') || c == QLatin1Char('['))
            ++depth;
        else if (c == QLatin1Char('>') || c == QLatin1Char(')') || c == QLatin1Char('}') || c == QLatin1Char(']'))
            --depth;
        else if (depth == 0 && c == QLatin1Char(':') && i + 1 < s.size() && s[i + 1] == QLatin1Char(':')) {
            // Only a "::" at depth 0 counts, so scopes inside template arguments, as in
            // "f<std::string>", are ignored; ++i steps over the second colon.
            lastScope = i;
            ++i;
        } else if (depth == 0 && c == QLatin1Char(' ') && (i == 0 || s[i - 1] != QLatin1Char(',')))
            lastSpace = i;
    }
    // A leading return type ("void ns::f<int>") ends at the last space before the name.
    const qsizetype start = (lastSpace >= 0 && lastSpace < (lastScope < 0 ? s.size() : lastScope))
        ? lastSpace + 1 : 0;
    // No scope at all: a free function such as "main" gets an empty ClassName.
    if (lastScope < 0) {
        ClassName.clear();
        ProcedureName = s.mid(start);
    } else {
        ClassName = s.mid(start, lastScope - start);
        ProcedureName = s.mid(lastScope + 2);
    }
}

quint64 CurrentThreadID()
{
    return static_cast<quint64>(::gettid());
}

QList<TDebugInfo> ResolveCallStack(const TRawCallStack &Frames, quint64 ThreadID)
{
    QList<TDebugInfo> entries;
    entries.reserve(static_cast<qsizetype>(Frames.size()));
    // One entry per address, in order; an address dladdr cannot place keeps only its ThreadID.
    for (const void *address : Frames) {
        TDebugInfo entry;
        entry.ThreadID = ThreadID;
        // A return address: the call itself is the instruction before it.
        const void *pc = static_cast<const char *>(address) - 1;
        Dl_info module{};
        if (!dladdr(pc, &module) || !module.dli_fname) {
            entries.append(entry);
            continue;
        }
        entry.ModuleName = QFile::decodeName(module.dli_fname);
        const boost::stacktrace::frame frame(reinterpret_cast<boost::stacktrace::frame::native_frame_ptr_t>(pc));
        const std::string name = frame.name();
        const std::string file = frame.source_file();
        const std::size_t line = frame.source_line();
        if (!name.empty())
            SplitFunctionName(QString::fromStdString(name), entry.ClassName, entry.ProcedureName);
        // A source file with a positive line gives ddSourceCode. A name alone gives
        // ddUnitAndProcedure for runtime libraries and ddProcedure otherwise. Neither gives
        // ddModule.
        if (!file.empty() && line > 0) {
            entry.DebugDetail = ddSourceCode;
            entry.UnitName = fileNameOf(QFile::decodeName(file.c_str()));
            entry.Line = static_cast<int>(line);
        } else if (!name.empty()) {
            entry.DebugDetail = isRuntimeLibrary(fileNameOf(entry.ModuleName)) ? ddUnitAndProcedure : ddProcedure;
        } else {
            entry.DebugDetail = ddModule;
        }
        entries.append(entry);
    }
    return entries;
}

QString FormatCallStack(const QList<TDebugInfo> &Entries, quint64 ExceptionThreadID, TCallStackOptions Options)
{
    QString text;
    for (const TDebugInfo &entry : Entries) {
        // ddSourceCode is always shown, ddProcedure only with csoShowDLLs and ddUnitAndProcedure
        // only with csoShowRuntimePackages; ddModule never. An output line looks like
        // "app=>main.cpp=>TForm.Click=>42" plus CR LF.
        const bool admitted = entry.DebugDetail == ddSourceCode
            || (entry.DebugDetail == ddProcedure && Options.testFlag(csoShowDLLs))
            || (entry.DebugDetail == ddUnitAndProcedure && Options.testFlag(csoShowRuntimePackages));
        // Entries of another thread, or entries not marked RunningThread, are skipped too.
        if (!admitted || entry.ThreadID != ExceptionThreadID || !entry.RunningThread)
            continue;
        text += fileNameOf(entry.ModuleName) + QLatin1String("=>") + entry.UnitName + QLatin1String("=>")
            + (entry.ClassName.isEmpty() ? QString() : entry.ClassName + QLatin1Char('.')) + entry.ProcedureName
            + QLatin1String("=>") + QString::number(entry.Line) + QLatin1String("\r\n");
    }
    return text;
}

// ---- the store ----------------------------------------------------------

TCrashReporter &TCrashReporter::instance()
{
    static TCrashReporter *const store = new TCrashReporter; // outlives static destruction
    return *store;
}

void TCrashReporter::Install()
{
    // Without the linked hook, notifyEvent stays null and Active() is false.
    if (CrashReporterHookLinked())
        notifyEvent.store(&TCrashReporter::CrashReporterNotify, std::memory_order_release);
}

void TCrashReporter::Uninstall()
{
    notifyEvent.store(nullptr, std::memory_order_release);
}

bool TCrashReporter::Active() const
{
    return notifyEvent.load(std::memory_order_acquire) != nullptr;
}

TCallStackOptions TCrashReporter::CallStackOptions() const
{
    TStoreLock lock(CS);
    return FCallStackOptions;
}

void TCrashReporter::SetCallStackOptions(TCallStackOptions Options)
{
    TStoreLock lock(CS);
    FCallStackOptions = Options;
}

void TCrashReporter::CrashReporterNotify(const TExceptionRecord &Record, bool &Handled)
{
    // Handled is always false. The flag set afterwards tells the next takeStored that a
    // notification already arrived, so it does not capture again.
    Handled = false;
    TCrashReporter &store = instance();
    store.StoreCallStack(Record);
    TStoreLock lock(store.CS);
    store.EurekaNotifyHandled = true;
}

void TCrashReporter::StoreCallStack(const TExceptionRecord &Record)
{
    TExceptionInfo info(Record.ExceptionObject, Record.ExceptionThreadID, Record.CallStack);
    TStoreLock lock(CS);
    ExceptionList.push_back(std::move(info));
}

const void *TCrashReporter::identity(const std::exception &E)
{
    // The thrown object starts at its most derived class; a handler may hold
    // a base subobject at another address.
    return dynamic_cast<const void *>(&E);
}

ZORVAN_HOOK_CODE QString TCrashReporter::TakeCallStack(const std::exception &E)
{
    return TakeCallStack(identity(E));
}

ZORVAN_HOOK_CODE QString TCrashReporter::TakeCallStack(const void *ExceptionObject)
{
    return format(takeStored(ExceptionObject));
}

ZORVAN_HOOK_CODE std::optional<TExceptionInfo> TCrashReporter::takeStored(const void *ExceptionObject)
{
    bool delivered;
    {
        TStoreLock lock(CS);
        delivered = EurekaNotifyHandled;
    }
    // The flag is read and the notification sent outside the lock, because CrashReporterNotify
    // takes CS itself and std::mutex is not recursive. Without an earlier notification, the stack
    // is captured now, from the caller rather than from the throw site.
    if (!delivered)
        NotifyCrashReporter(ExceptionObject);

    TStoreLock lock(CS);
    // The flag is cleared and the first entry with this address is removed, so taking the same
    // exception a second time returns nothing.
    EurekaNotifyHandled = false;
    const auto it = std::find_if(ExceptionList.begin(), ExceptionList.end(),
                                 [&](const TExceptionInfo &info) { return info.ExceptionObject == ExceptionObject; });
    if (it == ExceptionList.end())
        return std::nullopt;
    std::optional<TExceptionInfo> found(std::move(*it));
    ExceptionList.erase(it);
    return found;
}

QString TCrashReporter::format(const std::optional<TExceptionInfo> &Info) const
{
    if (!Info)
        return QString();
    // CallStackOptions takes CS, so every caller releases its own lock before calling format.
    return FormatCallStack(ResolveCallStack(Info->CallStack, Info->ThreadID), Info->ThreadID, CallStackOptions());
}

ZORVAN_HOOK_CODE void TCrashReporter::SaveCallStack(const std::exception &E)
{
    // The entry leaves the list here and waits in FSavedCallStack until TakeSavedCallStack or
    // SavedCallStack formats it.
    std::optional<TExceptionInfo> stack = takeStored(identity(E));
    TStoreLock lock(CS);
    std::swap(FSavedCallStack, stack); // the replaced one is freed after the lock
}

ZORVAN_HOOK_CODE void TCrashReporter::NotifyCrashReporter(const std::exception &E)
{
    NotifyCrashReporter(identity(E));
}

ZORVAN_HOOK_CODE void TCrashReporter::NotifyCrashReporter(const void *ExceptionObject)
{
    const TNotifyEvent notify = notifyEvent.load(std::memory_order_acquire);
    // Nothing is recorded while reporting is off.
    if (!notify)
        return;
    TExceptionRecord record{ExceptionObject, CurrentThreadID(), captureStack()};
    bool handled = false;
    notify(record, handled);
}

QString TCrashReporter::TakeSavedCallStack()
{
    std::optional<TExceptionInfo> saved;
    {
        TStoreLock lock(CS);
        // The swap empties the saved slot, so a second call returns an empty string;
        // SavedCallStack copies instead and leaves the slot filled.
        std::swap(saved, FSavedCallStack);
    }
    return format(saved);
}

QString TCrashReporter::SavedCallStack() const
{
    std::optional<TExceptionInfo> saved;
    {
        TStoreLock lock(CS);
        saved = FSavedCallStack;
    }
    return format(saved);
}

int TCrashReporter::StoredCount() const
{
    TStoreLock lock(CS);
    return static_cast<int>(ExceptionList.size());
}

bool TCrashReporter::NotifyHandled() const
{
    TStoreLock lock(CS);
    return EurekaNotifyHandled;
}

ZORVAN_HOOK_CODE TCrashReporter::TDestructor TCrashReporter::RecordThrow(void *Object, TDestructor Destructor) noexcept
{
    // The return value is the destructor to use for Object. It is the original one when reporting
    // is off, on a nested call or when recording fails, and destroyThrown once Object is
    // registered.
    const TNotifyEvent notify = notifyEvent.load(std::memory_order_acquire);
    // insideHook lets throws from this recording, or from code holding a TStoreLock, pass straight
    // through.
    if (!notify || insideHook)
        return Destructor;
    insideHook = true;
    TDestructor result = Destructor;
    try {
        TExceptionRecord record{Object, CurrentThreadID(), captureStack()};
        {
            TStoreLock lock(CS);
            FDestructors[Object] = Destructor;
        }
        // The destructor is swapped only after registration succeeded, so a failure while
        // capturing or inserting leaves the original destructor in place.
        result = &TCrashReporter::destroyThrown;
        bool handled = false;
        notify(record, handled);
    } catch (...) {
        // Out of memory while recording: the exception goes on without a stack.
    }
    insideHook = false;
    return result;
}

void TCrashReporter::destroyThrown(void *Object)
{
    // forget removes the original destructor and any stored stacks for Object; without a
    // registered destructor, nothing is called.
    if (const TDestructor destructor = instance().forget(Object))
        destructor(Object);
}

TCrashReporter::TDestructor TCrashReporter::forget(void *Object)
{
    TStoreLock lock(CS);
    TDestructor destructor = nullptr;
    if (const auto it = FDestructors.find(Object); it != FDestructors.end()) {
        destructor = it->second;
        FDestructors.erase(it);
    }
    // Stored stacks for this address go too, so a later exception at a reused address cannot pick
    // up a stale stack.
    std::erase_if(ExceptionList, [&](const TExceptionInfo &info) { return info.ExceptionObject == Object; });
    return destructor;
}

ZORVAN_HOOK_CODE void SaveCallStack(const std::exception &E)
{
    TCrashReporter::instance().SaveCallStack(E);
}

ZORVAN_HOOK_CODE void NotifyCrashReporter(const std::exception &E)
{
    TCrashReporter::instance().NotifyCrashReporter(E);
}
