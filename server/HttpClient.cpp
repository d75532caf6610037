/*
 * Runs HTTP requests through libcurl, which is loaded and given its handles only at the first
 * request. perform() resets one reusable easy handle, sets options and headers, and drives it on a
 * multi handle in a polling loop. That loop watches an abort flag and its own read timeout.
 * libcurl's callbacks fill an HttpResponse, or send the body of a 2xx answer to a sink when
 * performToSink set one. Errors raised inside callbacks are stored and rethrown after the
 * transfer, never unwound through libcurl. All clients share one process-wide cookie store.
 * abort() may be called from another thread, and disconnect() replaces the multi handle to drop
 * connections.
 */
#include "server/HttpClient.h"

#include "server/CurlLibrary.h"

#include <sys/mman.h>

#include <array>
#include <chrono>
#include <exception>
#include <map>
#include <mutex>
#include <utility>

namespace {

using Clock = std::chrono::steady_clock;

// The process-wide cookie store: a share handle whose cookie data is locked by
// libcurl through these callbacks. It lives as long as the process.
struct CookieStore {
    CURLSH *share = nullptr;
    // One mutex per kind of shared data that libcurl can lock, indexed by curl_lock_data, so every
    // index it passes is in range.
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

    CookieStore()
    {
        share = Curl::share_init();
        Curl::share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
        Curl::share_setopt(share, CURLSHOPT_LOCKFUNC, &CookieStore::lock);
        Curl::share_setopt(share, CURLSHOPT_UNLOCKFUNC, &CookieStore::unlock);
        Curl::share_setopt(share, CURLSHOPT_USERDATA, this);
    }
    static void lock(CURL *, curl_lock_data data, curl_lock_access, void *self)
    {
        // The access mode is ignored: readers and writers alike take the mutex exclusively.
        static_cast<CookieStore *>(self)->locks[data].lock();
    }
    static void unlock(CURL *, curl_lock_data data, void *self)
    {
        static_cast<CookieStore *>(self)->locks[data].unlock();
    }
};

CURLSH *cookieShare()
{
    static CookieStore *store = new CookieStore; // outlives every client
    return store->share;
}

// Returns the trimmed value of the first header whose name matches without regard to case. Lines
// with no colon, or a colon first, are skipped. An absent header and an empty one both give an
// empty result.
QByteArray headerValue(const QList<QByteArray> &lines, const QByteArray &name)
{
    for (const QByteArray &line : lines) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(colon + 1).trimmed();
    }
    return {};
}

} // namespace

QByteArray ToWireUrl(const QString &url)
{
    // The URL's UTF-8 bytes are escaped one by one: "é" becomes "%C3%A9", a space "%20". "%"
    // itself is kept, so escapes already in the text pass through unchanged.
    const QByteArray utf8 = url.toUtf8();
    QByteArray out;
    out.reserve(utf8.size());
    static const char hex[] = "0123456789ABCDEF";
    for (char c : utf8) {
        const auto b = static_cast<unsigned char>(c);
        if (b <= 0x20 || b >= 0x7F || QByteArrayView("\"<>\\^`{|}").contains(c)) {
            out.append('%');
            out.append(hex[b >> 4]);
            out.append(hex[b & 15]);
        } else {
            out.append(c);
        }
    }
    return out;
}

namespace {

// A large body fills fresh memory. Its pages are faulted in a window at a
// time, one call instead of one trap per page, and never further ahead of the
// bytes received than the window: an announced length commits no memory.
constexpr qsizetype kPrefaultWindow = qsizetype(8) << 20;

void prefault(QByteArray &buffer, qsizetype from, qsizetype to)
{
#ifdef MADV_POPULATE_WRITE
    constexpr quintptr kPage = 4096;
    const auto begin = reinterpret_cast<quintptr>(buffer.data());
    // Both ends are rounded down to 4096-byte pages. Example: from 5000 and to 13000 populate the
    // two pages from offset 4096 to 12288, relative to the buffer's page alignment.
    const quintptr first = (begin + quintptr(from)) & ~(kPage - 1);
    const quintptr last = (begin + quintptr(to)) & ~(kPage - 1);
    if (last > first)
        madvise(reinterpret_cast<void *>(first), last - first, MADV_POPULATE_WRITE);
#else
    Q_UNUSED(buffer);
    Q_UNUSED(from);
    Q_UNUSED(to);
#endif
}

// This caps only the advance reservation; append can still grow the body past it as bytes arrive.
constexpr qsizetype kMaxReserve = qsizetype(1) << 30; // a hostile Content-Length must not exhaust memory

} // namespace

void ApplyHttpSettings(CURL *e, const HttpSettings &settings, bool turnOnCookies)
{
    // No signals for timeouts, which a process with several threads running transfers needs.
    Curl::easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    // Both the first request and any redirect may use only http or https.
    Curl::easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    Curl::easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    Curl::easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    // At most 15 redirects, then the transfer fails.
    Curl::easy_setopt(e, CURLOPT_MAXREDIRS, 15L);
    // TLS 1.2 is the lowest version accepted; peer certificate and host name are both verified.
    Curl::easy_setopt(e, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
    Curl::easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    Curl::easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    // An extra CA file replaces the default bundle only when it is given.
    if (!settings.testCaFile.isEmpty())
        Curl::easy_setopt(e, CURLOPT_CAINFO, settings.testCaFile.toLocal8Bit().constData());
    // A negative timeout becomes 0, which libcurl takes as its built-in default.
    Curl::easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, long(qMax(settings.connectTimeout, 0)));
    Curl::easy_setopt(e, CURLOPT_BUFFERSIZE, 256L * 1024);
    // libcurl copies every text option.
    const QByteArray agent = settings.userAgent.toUtf8();
    // An empty agent text passes nullptr, so no User-Agent header is sent.
    Curl::easy_setopt(e, CURLOPT_USERAGENT, agent.isEmpty() ? nullptr : agent.constData());
    // Never from the environment: an empty proxy text means a direct connection.
    const QByteArray proxy = settings.proxyServer.toUtf8();
    Curl::easy_setopt(e, CURLOPT_PROXY, proxy.constData());
    if (!proxy.isEmpty()) {
        Curl::easy_setopt(e, CURLOPT_PROXYPORT, long(settings.proxyPort));
        Curl::easy_setopt(e, CURLOPT_PROXYUSERNAME, settings.proxyUsername.toUtf8().constData());
        Curl::easy_setopt(e, CURLOPT_PROXYPASSWORD, settings.proxyPassword.toUtf8().constData());
        // More than one scheme allowed: libcurl first asks the proxy which it
        // wants, so credentials only ever answer a 407.
        Curl::easy_setopt(e, CURLOPT_PROXYAUTH, long(CURLAUTH_ANY));
    }
    if (settings.useCookieStore) {
        // Attaching the share makes every client read and write the same cookies.
        Curl::easy_setopt(e, CURLOPT_SHARE, cookieShare());
        // Given per request, the list of a transfer cut short would never be freed.
        if (turnOnCookies)
            Curl::easy_setopt(e, CURLOPT_COOKIEFILE, "");
    }
}

void RaiseTransferError(CURLcode result, const char *errorText)
{
    // The transfer's error buffer is preferred; libcurl's generic text for the code is used only
    // when that buffer is empty.
    const QString text = errorText && errorText[0] ? QString::fromUtf8(errorText)
                                                   : QString::fromUtf8(Curl::easy_strerror(result));
    switch (result) {
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
        // Codes where the connection broke mid-transfer. The provider maps these to a cancel when
        // it had aborted the request.
        throw EHTTPConnectionClosed(text, result);
    default:
        throw EHTTPClientError(text, result);
    }
}

QByteArray StatusLineWithReason(const QByteArray &statusLine, int statusCode)
{
    const QByteArray line = statusLine.trimmed();
    // Only an HTTP/2 status line without a reason is changed: "HTTP/2 404" becomes "HTTP/2 404 Not
    // Found". A line with two spaces, another version or a code not in the table comes back as
    // given.
    if (line.count(' ') >= 2 || !line.startsWith("HTTP/2"))
        return statusLine;
    static const std::map<int, const char *> reasons = {
        {400, "Bad Request"}, {401, "Unauthorized"}, {402, "Payment Required"}, {403, "Forbidden"},
        {404, "Not Found"}, {405, "Method Not Allowed"}, {406, "Not Acceptable"},
        {407, "Proxy Authentication Required"}, {408, "Request Timeout"}, {409, "Conflict"}, {410, "Gone"},
        {411, "Length Required"}, {412, "Precondition Failed"}, {413, "Payload Too Large"},
        {414, "URI Too Long"}, {415, "Unsupported Media Type"}, {416, "Range Not Satisfiable"},
        {417, "Expectation Failed"}, {421, "Misdirected Request"}, {425, "Too Early"},
        {426, "Upgrade Required"}, {428, "Precondition Required"}, {429, "Too Many Requests"},
        {431, "Request Header Fields Too Large"}, {451, "Unavailable For Legal Reasons"},
        {500, "Internal Server Error"}, {501, "Not Implemented"}, {502, "Bad Gateway"},
        {503, "Service Unavailable"}, {504, "Gateway Timeout"}, {505, "HTTP Version Not Supported"}};
    const auto it = reasons.find(statusCode);
    return it == reasons.end() ? statusLine : line + ' ' + it->second;
}

QByteArray EHTTPProtocolError::header(const QByteArray &name) const
{
    return headerValue(m_rawHeaders, name);
}

QByteArray HttpResponse::header(const QByteArray &name) const
{
    return headerValue(rawHeaders, name);
}

struct HttpClient::Impl {
    CURL *easy = nullptr;
    CURLM *multi = nullptr;
    std::mutex multiLock; // abort() against disconnect() replacing the multi handle
    // Set by abort() from any thread and read by the perform loop on each pass.
    std::atomic<bool> aborted{false};
    // A sorted map: header lines are sent in name order, and a name appears at most once.
    std::map<QByteArray, QByteArray> headers;
    // libcurl writes its detailed message for the last failure here.
    std::array<char, CURL_ERROR_SIZE> errorText{};

    // State of the running transfer, touched by the callbacks.
    HttpResponse *response = nullptr;
    // Points at the client's onWork for the length of a transfer; called with the number of body
    // bytes so far.
    const std::function<void(qint64)> *onWork = nullptr;
    bool connected = false;
    Clock::time_point lastActivity;
    // An exception must not unwind through libcurl: it is kept here, the
    // transfer is failed, and perform() raises it.
    std::exception_ptr callbackError;
    qsizetype prefaulted = 0; // body bytes whose pages are already faulted in
    // Set after the first request that used the cookie store, so COOKIEFILE is given only once per
    // client.
    bool cookieEngineOn = false;
    const BodySink *sink = nullptr; // set by performToSink
    qint64 streamed = 0;            // bytes handed to the sink

    bool sinkTakesBody() const
    {
        // Only a 2xx answer streams to the sink. The body of an error answer is collected in
        // response->body, so EHTTPProtocolError can carry its text.
        return sink != nullptr && response->statusCode >= 200 && response->statusCode <= 299;
    }

    static int onPrereq(void *self, char *, char *, int, int)
    {
        auto *d = static_cast<Impl *>(self);
        // Called before every request of the transfer (auth retry, redirect).
        d->connected = true;
        d->lastActivity = Clock::now();
        d->response->statusCode = 0;
        d->response->statusLine.clear();
        d->response->rawHeaders.clear();
        // resize(0) empties the body but keeps its allocation for reuse.
        d->response->body.resize(0);
        return CURL_PREREQFUNC_OK;
    }

    static size_t onHeader(char *data, size_t size, size_t count, void *self)
    {
        auto *d = static_cast<Impl *>(self);
        try {
            return d->header(data, size * count);
        } catch (...) {
            d->callbackError = std::current_exception();
            // Returning a count other than the one given makes libcurl fail the transfer.
            return 0;
        }
    }

    size_t header(const char *data, size_t n)
    {
        lastActivity = Clock::now();
        HttpResponse &r = *response;
        QByteArray line(data, qsizetype(n));
        while (line.endsWith('\n') || line.endsWith('\r'))
            line.chop(1);
        // Every response's status line starts afresh, including interim and redirect answers, so
        // only the final answer's headers and body remain.
        if (line.startsWith("HTTP/")) {
            r.statusLine = line;
            r.rawHeaders.clear();
            r.body.resize(0);
            prefaulted = 0;
            streamed = 0;
            const QList<QByteArray> parts = line.split(' ');
            // "HTTP/1.1 200 OK" splits into "HTTP/1.1", "200", "OK", giving 200.
            r.statusCode = parts.size() > 1 ? parts[1].toInt() : 0;
            if (r.statusCode == 0)
                r.statusCode = -1; // a status line we cannot read still counts as received
        } else if (line.isEmpty()) {
            bool ok = false;
            const qint64 length = r.header("Content-Length").toLongLong(&ok);
            if (ok && length > r.body.capacity() && !sinkTakesBody())
                r.body.reserve(qMin<qint64>(length, kMaxReserve));
        } else {
            r.rawHeaders.append(line);
        }
        return n;
    }

    static size_t onWrite(char *data, size_t size, size_t count, void *self)
    {
        auto *d = static_cast<Impl *>(self);
        const size_t n = size * count;
        d->lastActivity = Clock::now();
        try {
            d->write(data, qsizetype(n));
        } catch (...) {
            d->callbackError = std::current_exception();
            return 0;
        }
        return n;
    }

    void write(const char *data, qsizetype n)
    {
        if (sinkTakesBody()) {
            (*sink)(data, n);
            // streamed counts the bytes handed to the sink; onWork reports that count, not the
            // size of body.
            streamed += n;
            if (*onWork)
                (*onWork)(streamed);
            return;
        }
        QByteArray &body = response->body;
        const qsizetype end = body.size() + n;
        // Prefaulting happens only into capacity already reserved, and only when that is at least
        // 8 MiB. Example: 100 MiB reserved and a first 16 KiB block give to = 16384 + 8 MiB. The
        // next call comes once end passes that mark.
        if (end > prefaulted && end <= body.capacity() && body.capacity() >= kPrefaultWindow) {
            const qsizetype to = qMin(body.capacity(), end + kPrefaultWindow);
            prefault(body, prefaulted, to);
            prefaulted = to;
        }
        body.append(data, n);
        if (*onWork)
            (*onWork)(body.size());
    }

    // Created at the first request, not with the client: a client made at
    // start-up then costs no loading of libcurl.
    void createHandles()
    {
        // A client keeps its handles for its whole life; only the first request creates them.
        if (easy)
            return;
        Curl::load();
        easy = Curl::easy_init();
        // The lock covers only the multi handle, which abort() reads from other threads.
        std::lock_guard guard(multiLock);
        multi = Curl::multi_init();
    }

    // Without handles there is no connection to drop.
    void resetMulti()
    {
        std::lock_guard guard(multiLock);
        if (!multi)
            return;
        // Cleaning up the multi handle closes its cached connections, and a fresh one starts with
        // none.
        Curl::multi_cleanup(multi);
        multi = Curl::multi_init();
    }
};

HttpClient::HttpClient() : d(std::make_unique<Impl>()) {}

HttpClient::~HttpClient()
{
    // A client that never made a request has no handles to clean up.
    if (!d->easy)
        return;
    Curl::multi_cleanup(d->multi);
    Curl::easy_cleanup(d->easy);
}

void HttpClient::setRequestHeader(const QByteArray &name, const QByteArray &value)
{
    // An empty value erases the header, so no header is ever sent with an empty value.
    if (value.isEmpty())
        d->headers.erase(name);
    else
        d->headers[name] = value;
}

QByteArray HttpClient::requestHeader(const QByteArray &name) const
{
    const auto it = d->headers.find(name);
    return it == d->headers.end() ? QByteArray() : it->second;
}

void HttpClient::abort()
{
    d->aborted = true;
    std::lock_guard guard(d->multiLock);
    // Waking multi_poll lets the loop see the flag at once instead of after up to a second of
    // waiting.
    if (d->multi)
        Curl::multi_wakeup(d->multi);
}

void HttpClient::clearAbort()
{
    d->aborted = false;
}

void HttpClient::disconnect()
{
    d->resetMulti();
}

void HttpClient::performToSink(const QString &url, const BodySink &sink, HttpResponse &response)
{
    struct SinkGuard {
        Impl *d;
        // The guard clears sink on every exit, including exceptions, so a later perform() collects
        // its body in memory again.
        ~SinkGuard() { d->sink = nullptr; }
    } guard{d.get()};
    d->sink = &sink;
    perform("GET", url, QByteArray(), response);
}

void HttpClient::perform(const QByteArray &method, const QString &url,
                         const QByteArray &requestBody, HttpResponse &response)
{
    d->createHandles();
    CURL *e = d->easy;
    // The easy handle is reused, and reset clears every option the previous request set.
    Curl::easy_reset(e);
    // The body buffer is reused when nobody holds the previous body any more:
    // a run of downloads then fills memory that is already mapped.
    QByteArray buffer = std::move(response.body);
    response = HttpResponse();
    // isDetached is true only when no other QByteArray shares the buffer; otherwise the response
    // starts with a new, empty body.
    if (buffer.isDetached()) {
        buffer.resize(0);
        response.body = std::move(buffer);
    }

    const QByteArray wireUrl = ToWireUrl(url);
    const QByteArray user = digestUsername.toUtf8();
    const QByteArray pass = digestPassword.toUtf8();

    Curl::easy_setopt(e, CURLOPT_URL, wireUrl.constData());
    // HTTP/1.1 only: a protocol error's message is the status line, which
    // HTTP/2 (negotiated over TLS otherwise) sends without its reason text.
    Curl::easy_setopt(e, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    Curl::easy_setopt(e, CURLOPT_ERRORBUFFER, d->errorText.data());
    // Cleared so a message left by an earlier request is not taken for this one's.
    d->errorText[0] = '\0';
    ApplyHttpSettings(e, *this, useCookieStore && !d->cookieEngineOn);
    d->cookieEngineOn = d->cookieEngineOn || useCookieStore;
    if (answerDigest) {
        Curl::easy_setopt(e, CURLOPT_HTTPAUTH, long(CURLAUTH_DIGEST));
        Curl::easy_setopt(e, CURLOPT_USERNAME, user.constData());
        Curl::easy_setopt(e, CURLOPT_PASSWORD, pass.constData());
    }
    if (method == "GET") {
        Curl::easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else {
        Curl::easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.constData());
        // POSTFIELDS is used without copying, so the data must stay valid until perform returns.
        Curl::easy_setopt(e, CURLOPT_POSTFIELDS, requestBody.constData());
        Curl::easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(requestBody.size()));
    }

    // libcurl adds "Accept: */*" unless told otherwise; we send only our headers.
    struct curl_slist *list = Curl::slist_append(nullptr, "Accept:");
    // An empty "Expect:" stops libcurl from waiting for a 100 Continue before a body.
    list = Curl::slist_append(list, "Expect:");
    QList<QByteArray> headerLines;
    for (const auto &[name, value] : d->headers)
        headerLines.append(name + ": " + value);
    for (const QByteArray &line : headerLines)
        list = Curl::slist_append(list, line.constData());
    Curl::easy_setopt(e, CURLOPT_HTTPHEADER, list);
    // Declared after list, so the list is freed on every exit, after the handle has been removed
    // from the multi.
    struct SlistGuard {
        curl_slist *l;
        ~SlistGuard() { Curl::slist_free_all(l); }
    } slistGuard{list};

    // Per-transfer state is reset before the callbacks can run; d->response is cleared again once
    // the handle is removed.
    d->response = &response;
    d->onWork = &onWork;
    d->connected = false;
    d->lastActivity = Clock::now();
    d->callbackError = nullptr;
    d->prefaulted = 0;
    Curl::easy_setopt(e, CURLOPT_PREREQFUNCTION, &Impl::onPrereq);
    Curl::easy_setopt(e, CURLOPT_PREREQDATA, d.get());
    Curl::easy_setopt(e, CURLOPT_HEADERFUNCTION, &Impl::onHeader);
    Curl::easy_setopt(e, CURLOPT_HEADERDATA, d.get());
    Curl::easy_setopt(e, CURLOPT_WRITEFUNCTION, &Impl::onWrite);
    Curl::easy_setopt(e, CURLOPT_WRITEDATA, d.get());

    enum class Outcome { Done, Aborted, ReadTimeout } outcome = Outcome::Done;
    CURLM *m = d->multi;
    Curl::multi_add_handle(m, e);
    CURLcode result = CURLE_OK;
    for (;;) {
        int running = 0;
        // Each pass lets libcurl do what work it can without blocking; running drops to 0 when the
        // transfer ends, whether it succeeded or failed.
        Curl::multi_perform(m, &running);
        if (running == 0)
            break;
        if (d->aborted) {
            outcome = Outcome::Aborted;
            break;
        }
        int waitMs = 1000;
        // Idle time is measured from the last callback of any kind. Example: readTimeout 180000
        // with 179500 ms idle shortens the wait to 500 ms, so the timeout is checked on time.
        if (readTimeout > 0 && d->connected) {
            const auto idle = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  Clock::now() - d->lastActivity).count();
            if (idle >= readTimeout) {
                outcome = Outcome::ReadTimeout;
                break;
            }
            waitMs = int(qMin<qint64>(waitMs, readTimeout - idle));
        }
        // Returns on socket activity, on multi_wakeup from abort(), or when waitMs runs out.
        Curl::multi_poll(m, nullptr, 0, waitMs, nullptr);
    }
    if (outcome == Outcome::Done) {
        int pending = 0;
        // Only a finished transfer has a result to read; the message for this handle carries it.
        while (CURLMsg *msg = Curl::multi_info_read(m, &pending)) {
            if (msg->msg == CURLMSG_DONE && msg->easy_handle == e)
                result = msg->data.result;
        }
    }
    // Removing an unfinished transfer closes its connection.
    Curl::multi_remove_handle(m, e);
    d->response = nullptr;
    // An error stored by a callback takes precedence over abort, timeout and libcurl's own code,
    // since it is what made libcurl fail.
    if (d->callbackError)
        std::rethrow_exception(std::exchange(d->callbackError, nullptr));

    switch (outcome) {
    case Outcome::Aborted:
        throw EHTTPConnectionClosed(QStringLiteral("Connection Closed Gracefully."));
    case Outcome::ReadTimeout:
        throw EHTTPReadTimeout(QStringLiteral("Read timed out."));
    case Outcome::Done:
        break;
    }
    // The transfer failed at the network or protocol level, before any status could be judged.
    if (result != CURLE_OK)
        RaiseTransferError(result, d->errorText.data());
    // Any answer outside 2xx is an error, including -1 for an unreadable status line and 0 when
    // none arrived. The collected body moves into the exception.
    if (response.statusCode < 200 || response.statusCode > 299) {
        throw EHTTPProtocolError(response.statusCode, QString::fromLatin1(response.statusLine),
                                 response.rawHeaders, std::move(response.body));
    }
}
