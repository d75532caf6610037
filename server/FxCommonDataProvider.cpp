/*
 * Keeps one thread parked for the provider's whole life. The constructor starts it and waits until
 * run() sets SuspendEvent; the destructor sets ResumeEvent and joins. Requests run on the caller's
 * thread through HTTP.
 */
#include "server/FxCommonDataProvider.h"

void TManualResetEvent::SetEvent()
{
    {
        std::lock_guard lock(m_lock);
        m_set = true;
    }
    m_changed.notify_all();
}

void TManualResetEvent::ResetEvent()
{
    std::lock_guard lock(m_lock);
    m_set = false;
}

void TManualResetEvent::WaitFor()
{
    std::unique_lock lock(m_lock);
    // The predicate handles spurious wake-ups and returns at once when the event is already set.
    m_changed.wait(lock, [this] { return m_set; });
}

TFxCommonDataProvider::TFxCommonDataProvider()
{
    start();
    SuspendEvent.WaitFor();
}

TFxCommonDataProvider::~TFxCommonDataProvider()
{
    ResumeEvent.SetEvent();
    wait();
}

void TFxCommonDataProvider::run()
{
    ResumeEvent.ResetEvent();
    FIsSuspended = true;
    SuspendEvent.SetEvent();
    // Only the destructor wakes it; requests never run on this thread.
    ResumeEvent.WaitFor();
    FIsSuspended = false;
}

QByteArray TFxCommonDataProvider::RequestData()
{
    // With AttemptsForRequest 3 the loop tries twice and the final call a third time; with 1, 0 or
    // less only the final call runs.
    for (qint32 n = AttemptsForRequest - 1; n > 0; --n) {
        try {
            return HTTP.GetString();
        } catch (...) {
            // Only the last attempt's failure is reported.
        }
    }
    return HTTP.GetString();
}

void TFxCommonDataProvider::ProcessRequest()
{
    RaisedException = nullptr;
}

void TFxCommonDataProvider::Abort()
{
    HTTP.Abort();
}
