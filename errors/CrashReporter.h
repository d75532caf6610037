#pragma once
// The crash-reporter layer. Our __cxa_throw records every exception thrown in
// the process (any thread, any library) with its thread and the call stack at
// the throw; the error dialog takes the stack of the exception it reports.
// Stacks are kept as raw return addresses and turned into text only when
// taken: symbol lookup is costly and most exceptions are never reported.

#include <QFlags>
#include <QList>
#include <QString>
#include <exception>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

// Functions of the hook and the store that capture stacks live in their own
// section, so that a captured stack starts at the first frame outside them.
#define ZORVAN_HOOK_CODE __attribute__((section("zorvan_crash_hook"), noinline))
extern "C" const char __start_zorvan_crash_hook[];
extern "C" const char __stop_zorvan_crash_hook[];

// How much the debug information says about one stack entry.
enum TDebugDetail { ddNone, ddModule, ddProcedure, ddUnitAndProcedure, ddSourceCode };

// One resolved stack entry.
struct TDebugInfo {
    TDebugDetail DebugDetail = ddNone;
    QString ModuleName; // path of the executable or shared library
    quint64 ThreadID = 0;
    bool RunningThread = true;
    QString UnitName; // source file base name
    QString ClassName;
    QString ProcedureName;
    int Line = 0;
};

// Which entries without source lines the report shows. Entries with a source
// file and line are always shown.
enum TCallStackOption {
    csoShowDLLs = 0x1,           // functions of shared libraries (ddProcedure)
    csoShowRuntimePackages = 0x2 // functions of the C++ runtime and Qt (ddUnitAndProcedure)
};
Q_DECLARE_FLAGS(TCallStackOptions, TCallStackOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TCallStackOptions)

using TRawCallStack = std::vector<const void *>; // return addresses, innermost first

// What the hook hands to the notify event for one exception.
struct TExceptionRecord {
    const void *ExceptionObject = nullptr;
    quint64 ExceptionThreadID = 0;
    TRawCallStack CallStack;
};

// One stored call stack: the exception it belongs to (compared by identity
// only, never dereferenced) and the stack of its throw.
struct TExceptionInfo {
    TExceptionInfo(const void *AExceptionObject, quint64 AThreadID, TRawCallStack ACallStack)
        : ExceptionObject(AExceptionObject), ThreadID(AThreadID), CallStack(std::move(ACallStack)) {}
    const void *ExceptionObject;
    quint64 ThreadID;
    TRawCallStack CallStack;
};

// Entries of a raw stack with module, source file, class, function and line.
QList<TDebugInfo> ResolveCallStack(const TRawCallStack &Frames, quint64 ThreadID);
// The admitted entries of the exception's thread, one line each
// (module=>unit=>Class.procedure=>line), every line followed by CR LF.
QString FormatCallStack(const QList<TDebugInfo> &Entries, quint64 ExceptionThreadID,
                        TCallStackOptions Options);
// Splits a demangled function name into its qualifier and its own name:
// "ns::TForm::Show(int) const" gives "ns::TForm" and "Show".
void SplitFunctionName(const QString &Demangled, QString &ClassName, QString &ProcedureName);
// Kernel id of the calling thread.
quint64 CurrentThreadID();

// The process-wide store of recorded call stacks (never destroyed: exceptions
// may be thrown and freed on other threads until the process ends).
class TCrashReporter {
public:
    static TCrashReporter &instance();

    // Puts CrashReporterNotify in the hook's notify slot / takes it out. While
    // out, the hook records nothing and on-demand processing does nothing.
    void Install();
    void Uninstall();
    bool Active() const;

    TCallStackOptions CallStackOptions() const;
    void SetCallStackOptions(TCallStackOptions Options);

    // The notify event: stores the record's stack, marks a delivery.
    static void CrashReporterNotify(const TExceptionRecord &Record, bool &Handled);
    void StoreCallStack(const TExceptionRecord &Record);

    // The text of the first stack stored for E (removed from the store), or
    // empty. Asks for on-demand processing first when nothing was delivered
    // since the last take. The text is made on the calling thread, which keeps
    // a symbol table from then on: workers use SaveCallStack instead.
    QString TakeCallStack(const std::exception &E);
    QString TakeCallStack(const void *ExceptionObject);
    // SavedCallStack := TakeCallStack(E); worker threads call this in their
    // handlers. A later save replaces an earlier one. The stack is kept raw and
    // turned into text by whoever takes it: symbol lookup keeps a table of the
    // debug information per thread that does it, which a short-lived worker
    // would leave behind.
    void SaveCallStack(const std::exception &E);
    // Records the calling thread's current stack for E now.
    void NotifyCrashReporter(const std::exception &E);
    void NotifyCrashReporter(const void *ExceptionObject);
    // Returns SavedCallStack and empties it.
    QString TakeSavedCallStack();
    QString SavedCallStack() const;

    // Number of stored stacks (entries go when taken or when their exception
    // object is freed).
    int StoredCount() const;
    bool NotifyHandled() const;

    // Hook side: records a throw; returns the destructor to pass on to the
    // runtime (ours, which forgets the object's stacks before destroying it).
    using TDestructor = void (*)(void *);
    TDestructor RecordThrow(void *Object, TDestructor Destructor) noexcept;

private:
    TCrashReporter() = default;
    static void destroyThrown(void *Object);
    TDestructor forget(void *Object);
    static const void *identity(const std::exception &E);
    std::optional<TExceptionInfo> takeStored(const void *ExceptionObject);
    QString format(const std::optional<TExceptionInfo> &Info) const;

    mutable std::mutex CS;
    std::vector<TExceptionInfo> ExceptionList;
    std::unordered_map<const void *, TDestructor> FDestructors; // objects we gave our destructor
    bool EurekaNotifyHandled = false;
    std::optional<TExceptionInfo> FSavedCallStack;
    TCallStackOptions FCallStackOptions = csoShowDLLs;
};

// Shorthands for worker threads.
void SaveCallStack(const std::exception &E);
void NotifyCrashReporter(const std::exception &E);
