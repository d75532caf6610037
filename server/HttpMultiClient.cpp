/*
 * Runs many GETs at once on one libcurl multi handle, each on a reusable Slot that wraps an easy
 * handle and its callbacks. start() takes a free slot, creating the easy handle and the shared
 * multi handle on first need, resets its per-transfer state and adds it to the multi handle.
 * wait() drives the multi handle, finds each finished handle's slot through CURLOPT_PRIVATE and
 * hands it to finish(), which turns a stored callback exception, libcurl's result or a non-2xx
 * status into the transfer's error. checkIdle() ends connected transfers that have received
 * nothing for readTimeout. Through a proxy, the first answer other than 407 fixes the scheme later
 * transfers offer, and mayStartMore() holds the others back until then.
 */
#include "server/HttpMultiClient.h"

#include "server/CompressionUtils.h"
#include "server/CurlLibrary.h"
#include "server/HTTPDataProvider.h"
#include "server/StreamInflater.h"

#include <array>
#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

// Only these bits of CURLINFO_PROXYAUTH_AVAIL are kept, so that the single-scheme test in
// learnProxyScheme looks at these four schemes alone.
constexpr long kKnownProxySchemes = long(CURLAUTH_BASIC | CURLAUTH_DIGEST | CURLAUTH_NTLM | CURLAUTH_NEGOTIATE);

bool isSuccess(int status)
{
    return status >= 200 && status <= 299;
}

curl_slist *headerList(const char *acceptEncoding)
{
    // libcurl adds "Accept: */*" unless told otherwise; we send only our headers.
    curl_slist *list = Curl::slist_append(nullptr, "Accept:");
    // An empty value makes libcurl drop the header, here any "Expect: 100-continue" it would add.
    list = Curl::slist_append(list, "Expect:");
    return Curl::slist_append(list, acceptEncoding);
}

} // namespace

// One easy handle with what its running transfer needs; reused for the next
// transfer as it is, so that what it learned (connections, proxy
// authentication) carries over.
struct HttpMultiClient::Slot {
    HttpMultiClient *owner = nullptr;
    CURL *easy = nullptr;
    // Null marks the slot as free; freeSlot() and running() go by this alone.
    Transfer *transfer = nullptr;
    std::unique_ptr<TStreamInflater> decoder;
    // Reset at each status line, so every answer (after a redirect or an authentication round)
    // picks its own decoder on its first body block.
    bool bodyStarted = false;
    // Set by onPrereq; until then checkIdle() and the poll time in wait() leave the slot alone, so
    // connecting is not counted as read idleness.
    bool connected = false;
    Clock::time_point lastActivity;
    // An exception must not unwind through libcurl: kept here, the transfer
    // fails, and its error is this one.
    std::exception_ptr callbackError;
    // libcurl writes its message here through CURLOPT_ERRORBUFFER; start() empties it so a message
    // from the slot's earlier transfer cannot be reported again.
    std::array<char, CURL_ERROR_SIZE> errorText{};

    ~Slot()
    {
        if (easy)
            Curl::easy_cleanup(easy);
    }

    static int onPrereq(void *self, char *, char *, int, int)
    {
        auto *slot = static_cast<Slot *>(self);
        // Before every request of the transfer (authentication, redirects).
        slot->connected = true;
        slot->lastActivity = Clock::now();
        slot->transfer->response = HttpResponse();
        return CURL_PREREQFUNC_OK;
    }

    static size_t onHeader(char *data, size_t size, size_t count, void *self)
    {
        auto *slot = static_cast<Slot *>(self);
        slot->lastActivity = Clock::now();
        QByteArray line(data, qsizetype(size * count));
        while (line.endsWith('\n') || line.endsWith('\r'))
            line.chop(1);
        HttpResponse &r = slot->transfer->response;
        // Each status line, including those of redirects and 401/407 rounds, starts a fresh
        // response, so rawHeaders ends up holding only the final answer's headers.
        if (line.startsWith("HTTP/")) {
            r = HttpResponse();
            r.statusLine = line;
            const QList<QByteArray> parts = line.split(' ');
            // "HTTP/1.1 200 OK" splits into "HTTP/1.1", "200", "OK", giving 200; "HTTP/2 404"
            // gives 404.
            r.statusCode = parts.size() > 1 ? parts[1].toInt() : 0;
            if (r.statusCode == 0)
                r.statusCode = -1; // a status line we cannot read still counts as received
            slot->bodyStarted = false;
            slot->decoder.reset();
            // Through a proxy, any status other than 407 means the proxy let the request pass.
            if (r.statusCode != 407 && !slot->owner->proxyServer.isEmpty())
                slot->owner->learnProxyScheme(*slot);
        } else if (!line.isEmpty()) {
            r.rawHeaders.append(line);
        }
        // Returning anything other than size * count would make libcurl fail the transfer.
        return size * count;
    }

    static size_t onWrite(char *data, size_t size, size_t count, void *self)
    {
        auto *slot = static_cast<Slot *>(self);
        const size_t n = size * count;
        slot->lastActivity = Clock::now();
        try {
            slot->write(data, qsizetype(n));
        } catch (...) {
            slot->callbackError = std::current_exception();
            // Returning fewer bytes than given makes libcurl end the transfer with a write error;
            // finish() then raises the stored exception instead of that error.
            return 0;
        }
        return n;
    }

    void write(const char *data, qsizetype n)
    {
        HttpResponse &r = transfer->response;
        // An error answer's body skips decoder and sink and is kept whole for the error's text.
        if (!isSuccess(r.statusCode)) {
            r.body.append(data, n);
            return;
        }
        // Only gzip and deflate get a decoder; any other encoding goes to the sink as received.
        // Range requests ask for identity, so their bodies normally go straight through.
        if (!std::exchange(bodyStarted, true)) {
            const QByteArray encoding = r.header("Content-Encoding");
            if (encoding.compare("gzip", Qt::CaseInsensitive) == 0)
                decoder = std::make_unique<TStreamInflater>(TStreamInflater::Format::Gzip, transfer->sink);
            else if (encoding.compare("deflate", Qt::CaseInsensitive) == 0)
                decoder = std::make_unique<TStreamInflater>(TStreamInflater::Format::Zlib, transfer->sink);
        }
        if (decoder)
            decoder->Feed(data, n);
        else
            transfer->sink(data, n);
    }
};

HttpMultiClient::HttpMultiClient() = default;

// Running handles are removed before the multi handle is cleaned up; clearing m_slots frees the
// easy handles in the Slot destructors, and this happens before multi_cleanup.
HttpMultiClient::~HttpMultiClient()
{
    for (const auto &slot : m_slots) {
        if (slot->transfer)
            Curl::multi_remove_handle(m_multi, slot->easy);
    }
    m_slots.clear();
    if (m_multi)
        Curl::multi_cleanup(m_multi);
    // Both lists are made together in ensureMulti(), so one check covers both.
    if (m_wholeHeaders) {
        Curl::slist_free_all(m_wholeHeaders);
        Curl::slist_free_all(m_rangeHeaders);
    }
}

void HttpMultiClient::ensureMulti()
{
    if (m_multi)
        return;
    Curl::load();
    // abort() reads m_multi under this lock, so it never wakes a handle that is only half set up.
    std::lock_guard guard(m_multiLock);
    m_multi = Curl::multi_init();
    Curl::multi_setopt(m_multi, CURLMOPT_PIPELINING, long(CURLPIPE_MULTIPLEX));
    // A maxConnections of 0 or below becomes 1; the value is read only here.
    Curl::multi_setopt(m_multi, CURLMOPT_MAX_HOST_CONNECTIONS, long(qMax(maxConnections, 1)));
    Curl::multi_setopt(m_multi, CURLMOPT_MAXCONNECTS, long(qMax(maxConnections, 1)));
    m_wholeHeaders = headerList("Accept-Encoding: deflate, gzip");
    m_rangeHeaders = headerList("Accept-Encoding: identity");
}

HttpMultiClient::Slot &HttpMultiClient::freeSlot()
{
    for (const auto &slot : m_slots) {
        if (!slot->transfer)
            return *slot;
    }
    ensureMulti();
    auto slot = std::make_unique<Slot>();
    slot->owner = this;
    CURL *e = slot->easy = Curl::easy_init();
    // Cookies are turned on here, once per easy handle, as ApplyHttpSettings requires.
    ApplyHttpSettings(e, *this, true);
    // HTTP/2 where TLS negotiates it, HTTP/1.1 otherwise.
    Curl::easy_setopt(e, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_2TLS));
    Curl::easy_setopt(e, CURLOPT_HTTPGET, 1L);
    Curl::easy_setopt(e, CURLOPT_ERRORBUFFER, slot->errorText.data());
    // Lets wait() get from a finished easy handle back to its slot.
    Curl::easy_setopt(e, CURLOPT_PRIVATE, slot.get());
    Curl::easy_setopt(e, CURLOPT_PREREQFUNCTION, &Slot::onPrereq);
    Curl::easy_setopt(e, CURLOPT_PREREQDATA, slot.get());
    Curl::easy_setopt(e, CURLOPT_HEADERFUNCTION, &Slot::onHeader);
    Curl::easy_setopt(e, CURLOPT_HEADERDATA, slot.get());
    Curl::easy_setopt(e, CURLOPT_WRITEFUNCTION, &Slot::onWrite);
    Curl::easy_setopt(e, CURLOPT_WRITEDATA, slot.get());
    m_slots.push_back(std::move(slot));
    return *m_slots.back();
}

void HttpMultiClient::start(Transfer &transfer)
{
    Slot &slot = freeSlot();
    CURL *e = slot.easy;
    const QByteArray wireUrl = ToWireUrl(transfer.url);
    Curl::easy_setopt(e, CURLOPT_URL, wireUrl.constData());
    // Waiting for a connection that may turn out multiplexed only pays where
    // TLS can negotiate HTTP/2.
    Curl::easy_setopt(e, CURLOPT_PIPEWAIT, long(wireUrl.startsWith("https:")));
    // firstByte 1000 gives "1000-", the bytes from 1000 to the end; 0 passes nullptr, clearing a
    // range left over from the slot's earlier transfer.
    const QByteArray range = QByteArray::number(transfer.firstByte) + '-';
    Curl::easy_setopt(e, CURLOPT_RANGE, transfer.firstByte > 0 ? range.constData() : nullptr);
    Curl::easy_setopt(e, CURLOPT_HTTPHEADER, transfer.firstByte > 0 ? m_rangeHeaders : m_wholeHeaders);
    // CURLAUTH_ANY until learnProxyScheme has seen a single scheme offered.
    if (!proxyServer.isEmpty())
        Curl::easy_setopt(e, CURLOPT_PROXYAUTH, m_proxyAuth);
    // The slot is reused as it is, so every piece of per-transfer state is reset before the handle
    // is added.
    transfer.response = HttpResponse();
    transfer.error = nullptr;
    slot.transfer = &transfer;
    slot.decoder.reset();
    slot.bodyStarted = false;
    slot.connected = false;
    slot.lastActivity = Clock::now();
    slot.callbackError = nullptr;
    slot.errorText[0] = '\0';
    Curl::multi_add_handle(m_multi, e);
}

void HttpMultiClient::learnProxyScheme(Slot &slot)
{
    if (m_proxyPassed)
        return;
    long offered = 0;
    Curl::easy_getinfo(slot.easy, CURLINFO_PROXYAUTH_AVAIL, &offered);
    offered &= kKnownProxySchemes;
    // One scheme offered: the other transfers answer it without being asked
    // (Basic at once; Digest needs a challenge per connection all the same).
    if (offered != 0 && (offered & (offered - 1)) == 0)
        m_proxyAuth = offered;
    // Also set when nothing was offered, that is when the proxy asked for no authentication.
    m_proxyPassed = true;
}

bool HttpMultiClient::mayStartMore() const
{
    // With nothing running the first transfer may always start, so a proxy never stalls
    // everything.
    return proxyServer.isEmpty() || m_proxyPassed || running() == 0;
}

int HttpMultiClient::running() const
{
    int count = 0;
    for (const auto &slot : m_slots)
        count += slot->transfer ? 1 : 0;
    return count;
}

void HttpMultiClient::stop(Transfer &transfer)
{
    for (const auto &slot : m_slots) {
        if (slot->transfer == &transfer) {
            // The transfer ends without finish(): its error stays null and wait() never returns
            // it.
            Curl::multi_remove_handle(m_multi, slot->easy);
            slot->transfer = nullptr;
            slot->decoder.reset();
        }
    }
}

void HttpMultiClient::abort()
{
    // Set before taking the lock, so wait() sees it as soon as multi_wakeup interrupts its
    // multi_poll.
    m_aborted = true;
    std::lock_guard guard(m_multiLock);
    if (m_multi)
        Curl::multi_wakeup(m_multi);
}

void HttpMultiClient::finish(Slot &slot, CURLcode result)
{
    Transfer &t = *slot.transfer;
    Curl::multi_remove_handle(m_multi, slot.easy);
    slot.transfer = nullptr;
    try {
        // A callback's exception comes first, because libcurl's result is then only the write
        // error it caused; the decoder is finished only once status and transport are fine, since
        // it may raise for a cut-off stream.
        if (slot.callbackError)
            std::rethrow_exception(std::exchange(slot.callbackError, nullptr));
        if (result != CURLE_OK)
            RaiseTransferError(result, slot.errorText.data());
        const HttpResponse &r = t.response;
        if (!isSuccess(r.statusCode))
            throw EHTTPProtocolError(r.statusCode, QString::fromLatin1(StatusLineWithReason(r.statusLine, r.statusCode)),
                                     r.rawHeaders, r.body);
        if (slot.decoder)
            slot.decoder->Finish();
    } catch (...) {
        try {
            // Whatever RaiseMappedHTTPError raises for the failure becomes the transfer's error.
            RaiseMappedHTTPError(std::current_exception(), t.url, false, t.response.statusCode,
                                 kDefaultMaxDecodedSize);
        } catch (...) {
            t.error = std::current_exception();
        }
    }
    slot.decoder.reset();
}

void HttpMultiClient::checkIdle(QList<Transfer *> &ended)
{
    if (readTimeout <= 0)
        return;
    const auto now = Clock::now();
    for (const auto &slot : m_slots) {
        // Free slots, slots not yet connected and slots heard from within readTimeout are skipped.
        if (!slot->transfer || !slot->connected || now - slot->lastActivity < std::chrono::milliseconds(readTimeout))
            continue;
        Transfer &t = *slot->transfer;
        Curl::multi_remove_handle(m_multi, slot->easy);
        slot->transfer = nullptr;
        slot->decoder.reset();
        try {
            RaiseMappedHTTPError(std::make_exception_ptr(EHTTPReadTimeout(QStringLiteral("Read timed out."))), t.url,
                                 false, t.response.statusCode, kDefaultMaxDecodedSize);
        } catch (...) {
            t.error = std::current_exception();
        }
        ended.append(&t);
    }
}

QList<HttpMultiClient::Transfer *> HttpMultiClient::wait(int timeoutMs)
{
    QList<Transfer *> ended;
    // A negative timeoutMs counts as 0: one round of work, then return.
    const auto deadline = Clock::now() + std::chrono::milliseconds(qMax(timeoutMs, 0));
    ensureMulti();
    while (!m_aborted) {
        {
            int stillRunning = 0;
            Curl::multi_perform(m_multi, &stillRunning);
            int pending = 0;
            while (CURLMsg *msg = Curl::multi_info_read(m_multi, &pending)) {
                if (msg->msg != CURLMSG_DONE)
                    continue;
                Slot *slot = nullptr;
                Curl::easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &slot);
                // A handle whose transfer has already ended is skipped.
                if (!slot || !slot->transfer)
                    continue;
                ended.append(slot->transfer);
                finish(*slot, msg->data.result);
            }
        }
        checkIdle(ended);
        const auto now = Clock::now();
        if (!ended.isEmpty() || now >= deadline)
            return ended;
        // The poll lasts until the deadline or the earliest idle expiry, whichever comes first:
        // with 5000 ms to the deadline and one slot due in 300 ms, it waits 300 ms, and never more
        // than 1000 ms.
        auto waitFor = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        if (readTimeout > 0) {
            for (const auto &slot : m_slots) {
                if (slot->transfer && slot->connected)
                    waitFor = qMin(waitFor, std::chrono::duration_cast<std::chrono::milliseconds>(
                                                slot->lastActivity + std::chrono::milliseconds(readTimeout) - now));
            }
        }
        waitFor = qBound(std::chrono::milliseconds(0), waitFor, std::chrono::milliseconds(1000));
        Curl::multi_poll(m_multi, nullptr, 0, int(waitFor.count()), nullptr);
    }
    // After abort() running transfers stay on the multi handle; only the list is empty.
    return {};
}
