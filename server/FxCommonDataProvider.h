#pragma once
// A request object with a thread of its own that is started and parked at
// creation, and the XML data provider built on it. Requests run on the caller's
// thread (the progress dialog's worker); the parked thread only waits to be
// woken for its end.

#include "server/HTTPDataProvider.h"

#include <QThread>

#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>

// A manual-reset event: stays set until reset.
class TManualResetEvent {
public:
    void SetEvent();
    void ResetEvent();
    void WaitFor();

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_set = false;
};

class TFxCommonDataProvider : public QThread {
    Q_OBJECT
public:
    // Returns once the provider's thread has parked.
    TFxCommonDataProvider();
    // Wakes the parked thread and joins it: nothing is ever killed half-way
    // through a transfer.
    ~TFxCommonDataProvider() override;

    // The raw answer of HTTP; tried AttemptsForRequest times in all, only the
    // last failure propagates.
    virtual QByteArray RequestData();
    // One complete request.
    virtual void ProcessRequest();
    virtual void Abort();

    bool IsSuspended() const { return FIsSuspended; }

    qint32 AttemptsForRequest = 1;
    THTTPDataProvider HTTP;

protected:
    void run() override; // Execute: parks until destruction

    std::exception_ptr RaisedException;

private:
    std::atomic<bool> FIsSuspended{false};
    TManualResetEvent ResumeEvent;
    TManualResetEvent SuspendEvent;
};
