#include "net/http_download.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <optional>

#include "net/http_range.h"
#include "net/worker_thread.h"
#include "platform/core/dispatcher.h"
#include "platform/core/log.h"

namespace gs {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct HttpDownLoad::Shared : std::enable_shared_from_this<Shared> {
    // The worker's last step compares this with exactly 1.0f to decide whether the file is
    // complete.
    std::atomic<float> progress{0.0f};
    std::atomic<bool> isDone{false};
    // Both a request and a status: Clear sets it to ask the worker to end, and the worker sets it
    // when it has ended. It is also true before the first start.
    std::atomic<bool> isStop{true};
    std::atomic<bool> finished{false};  // the worker has nothing left to do
    std::atomic<bool> cleared{false};   // Clear was called: the worker no longer marks the file done
    // Length of the file so far, including the part that was on disk before this download began.
    std::atomic<int32_t> bytes{0};

    // The end of the worker: `finished` under endMutex, then endCv and the
    // end handler (SetEndHandler).
    std::mutex endMutex;
    std::condition_variable endCv;
    std::function<void()> onEnd;

    void End() {
        std::function<void()> handler;
        {
            std::lock_guard<std::mutex> lock(endMutex);
            finished.store(true);
            handler.swap(onEnd);
        }
        endCv.notify_all();
        if (handler) handler();
    }
    void WaitEnd() {
        std::unique_lock<std::mutex> lock(endMutex);
        endCv.wait(lock, [&] { return finished.load(); });
    }

    // Guards the callbacks, the generation and the multi handle. Recursive,
    // so that a callback that sets a callback does not deadlock.
    std::recursive_mutex mutex;
    ProgressCallBack progressCb;
    ErrorCallBack errorCb;
    uint64_t generation = 0;  // bumped by Clear: queued notifications of older generations are dropped
    bool onMainThread = false;
    CURLM* multi = nullptr;  // while a request runs, to wake the worker on Clear

    // Called by OnBody after each chunk is written. The mode is read under the lock, so a change
    // of onMainThread takes effect from the next notification.
    void NotifyProgress(int32_t value) {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        if (!progressCb) return;
        if (!onMainThread) {
            progressCb(value);  // under the lock: Clear cannot return while it runs
            return;
        }
        // The generation is captured now and compared when the task runs. If Clear comes in
        // between, say 0 became 1, the task returns without calling anything.
        MainThreadDispatcher::Instance().Post([self = shared_from_this(), gen = generation, value] {
            ProgressCallBack cb;
            {
                std::lock_guard<std::recursive_mutex> l(self->mutex);
                if (gen != self->generation) return;
                // The callback is copied and then called outside the lock, so on the main thread
                // it may replace itself or call Clear without destroying the function that is
                // executing.
                cb = self->progressCb;
            }
            if (cb) cb(value);
        });
    }

    // Follows the same two delivery paths as NotifyProgress, with the same generation check for
    // queued calls.
    void NotifyError() {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        if (!errorCb) return;
        if (!onMainThread) {
            errorCb();
            return;
        }
        MainThreadDispatcher::Instance().Post([self = shared_from_this(), gen = generation] {
            ErrorCallBack cb;
            {
                std::lock_guard<std::recursive_mutex> l(self->mutex);
                if (gen != self->generation) return;
                cb = self->errorCb;
            }
            if (cb) cb();
        });
    }

    // Does nothing between requests, when multi is null; the next Perform then sees isStop by
    // itself. The lock keeps the handle from being cleaned up during the wakeup call.
    void Wake() {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        if (multi) curl_multi_wakeup(multi);
    }
};

namespace {

// Guards g_caFile, which any thread may set while DownLoad copies it.
std::mutex g_caMutex;
std::string g_caFile;

// curl's global setup has to precede the use of its handles, and call_once keeps simultaneous
// first downloads from running it twice.
void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool StartsWithHttps(const std::string& url) {
    static const char kHttps[] = "https";
    if (url.size() < 5) return false;
    for (size_t i = 0; i < 5; ++i)
        if (std::tolower(static_cast<unsigned char>(url[i])) != kHttps[i]) return false;
    return true;
}

// What one request came to.
struct Outcome {
    // Meaningful only when stopped is false, so callers test stopped first.
    CURLcode code = CURLE_OK;
    bool timedOut = false;  // one of our two deadlines passed
    bool stopped = false;   // isStop was seen
    std::string detail;     // curl's error text
};

// The worker's state for one download.
struct Job {
    HttpDownLoad::Shared* s = nullptr;
    std::string url;
    std::string path;
    int64_t total = 0;  // -1: unknown, read to the end of the stream
    int32_t responseTimeoutMs = HttpDownLoad::kDefaultResponseTimeoutMs;
    int32_t readTimeoutMs = HttpDownLoad::kDefaultReadTimeoutMs;
    std::string caFile;

    // RunWorker may return at many points without releasing fd or easy; the thread function in
    // DownLoad closes both afterwards.
    int fd = -1;
    // File length and next write position in one: it starts as the size found on disk and grows
    // with each chunk written.
    int64_t offset = 0;
    CURL* easy = nullptr;
    bool bodyStarted = false;
    // Set when OnBody aborts because of a stop. curl reports that abort as a write error, and this
    // flag lets Perform tell the two apart.
    bool stopSeen = false;
    std::string writeError;  // non-empty: a write to the file failed
    bool responseSeen = false;
    // Start of the current silence: renewed at the end of each header block and by each body
    // chunk.
    Clock::time_point lastData;
    char errbuf[CURL_ERROR_SIZE] = {};

    // The headers of the response being read (reset at each status line:
    // a redirect has headers of its own).
    std::string contentRange;
    std::string etag;
    std::string lastModified;
    // The validator of the bytes already on disk (from the validator file),
    // sent as If-Range; empty when there is none.
    std::string storedValidator;
    // Where the bytes of the current response begin in the file.
    int64_t responseStart = 0;
    // A check of the response failed: the status name and text to report.
    std::string checkStatus;
    std::string checkDetail;

    // The common end of failures: one log line, then the error callback. The detail goes in
    // parentheses and is left out when empty. It does not end the worker, so the caller must
    // return afterwards.
    void Fail(const std::string& statusName, const std::string& detail) {
        Log::Error("下载失败" + statusName + (detail.empty() ? "" : " (" + detail + ")"));
        s->NotifyError();
    }
};

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    return true;
}

std::string Trimmed(std::string_view v) {
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
    while (!v.empty() && (v.back() == '\r' || v.back() == '\n' || v.back() == ' ' || v.back() == '\t'))
        v.remove_suffix(1);
    return std::string(v);
}

size_t OnHeader(char* data, size_t size, size_t n, void* user) {
    auto* job = static_cast<Job*>(user);
    size_t len = size * n;
    std::string_view line(data, len);
    if (len <= 2 && (len == 0 || data[0] == '\r' || data[0] == '\n')) {
        // The end of one response's headers (a redirect or the final answer).
        job->responseSeen = true;
        job->lastData = Clock::now();
    } else if (StartsWithNoCase(line, "http/")) {
        job->contentRange.clear();
        job->etag.clear();
        job->lastModified.clear();
    } else if (StartsWithNoCase(line, "content-range:")) {
        job->contentRange = Trimmed(line.substr(14));
    } else if (StartsWithNoCase(line, "etag:")) {
        job->etag = Trimmed(line.substr(5));
    } else if (StartsWithNoCase(line, "last-modified:")) {
        job->lastModified = Trimmed(line.substr(14));
    }
    return len;
}

// The validator of a response for If-Range: a strong ETag, else the
// Last-Modified date; empty when it has neither.
std::string ValidatorOf(const Job& job) {
    if (!job.etag.empty() && !StartsWithNoCase(job.etag, "w/")) return job.etag;
    return job.lastModified;
}

std::string ValidatorPath(const std::string& path) { return path + HttpDownLoad::kValidatorSuffix; }

std::string ReadValidator(const std::string& path) {
    const int fd = ::open(ValidatorPath(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    char buf[1024];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    ::close(fd);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof buf) return {};
    std::string v(buf, static_cast<size_t>(n));
    // One header value, nothing that could end the header line.
    if (v.find_first_of("\r\n") != std::string::npos) return {};
    return v;
}

// Written through a temporary file and a rename, before the response's first
// byte reaches the file: the bytes on disk never outlive the knowledge of
// what they are a part of.
bool WriteValidator(const std::string& path, const std::string& value) {
    const std::string target = ValidatorPath(path);
    if (value.empty()) {
        ::unlink(target.c_str());
        return true;
    }
    const std::string temp = target + ".tmp";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const bool ok = ::write(fd, value.data(), value.size()) == static_cast<ssize_t>(value.size());
    if (::close(fd) != 0 || !ok || ::rename(temp.c_str(), target.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

// A check of the response failed: the transfer stops and is reported.
bool Refuse(Job& job, const char* status, std::string detail) {
    job.checkStatus = status;
    job.checkDetail = std::move(detail);
    return false;
}

// Checks the response before its first body byte is written: a 206 must
// continue the file where it ends and describe the same file; a 200 is the
// whole file (started over from byte 0) and must have the expected length.
// Records the response's validator for the next resume.
bool AcceptResponse(Job& job, long status) {
    curl_off_t length = -1;
    if (curl_easy_getinfo(job.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK) length = -1;
    const std::string validator = ValidatorOf(job);
    if (status == 206) {
        ContentRange range;
        if (!ParseContentRange(job.contentRange, range))
            return Refuse(job, "CURLE_RANGE_ERROR", "a 206 answer without a usable Content-Range (\"" +
                                                       job.contentRange + "\")");
        if (range.first != job.offset)
            return Refuse(job, "CURLE_RANGE_ERROR", "the range starts at byte " + std::to_string(range.first) +
                                                       ", the file ends at " + std::to_string(job.offset));
        if (range.size >= 0 && job.total > 0 && range.size != job.total)
            return Refuse(job, "CURLE_RANGE_ERROR", "the file on the server is " + std::to_string(range.size) +
                                                       " bytes long, not " + std::to_string(job.total));
        if (!job.storedValidator.empty() && !validator.empty() && validator != job.storedValidator) {
            // The server ignored If-Range: these bytes belong to another
            // version of the file than those on disk. Start over next time.
            if (::ftruncate(job.fd, 0) == 0) job.offset = 0;
            WriteValidator(job.path, "");
            return Refuse(job, "CURLE_BAD_DOWNLOAD_RESUME", "the file changed on the server since the last attempt");
        }
        if (job.total < 0 && range.size >= 0) job.total = range.size;
    } else if (status == 200) {
        if (length >= 0 && job.total > 0 && length != job.total)
            return Refuse(job, "CURLE_RANGE_ERROR", "the file on the server is " + std::to_string(length) +
                                                       " bytes long, not " + std::to_string(job.total));
        if (job.offset > 0) {
            // The range was ignored, or If-Range found the file changed: this
            // is the whole file, from its first byte.
            Log::Info("HttpDownLoad: the server sent the whole file instead of the range from " +
                      std::to_string(job.offset) + "; starting " + job.path + " over");
            if (::ftruncate(job.fd, 0) != 0 || ::lseek(job.fd, 0, SEEK_SET) != 0) {
                job.writeError = std::strerror(errno);
                return false;
            }
            job.offset = 0;
        }
        if (job.total < 0 && length >= 0) job.total = length;
    } else {
        return Refuse(job, "CURLE_WEIRD_SERVER_REPLY", "unexpected status " + std::to_string(status));
    }
    if (validator != job.storedValidator) {
        if (!WriteValidator(job.path, validator)) {
            job.writeError = "cannot write " + ValidatorPath(job.path);
            return false;
        }
        job.storedValidator = validator;
    }
    job.responseStart = job.offset;
    return true;
}

// write may take only part of the data: of 100 bytes it may accept 60, and the loop goes on with
// the other 40. An interrupted call is repeated, and a result of 0 counts as a failure so that the
// loop cannot spin forever.
bool WriteAll(int fd, const char* p, size_t len, std::string& error) {
    while (len > 0) {
        ssize_t w = ::write(fd, p, len);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            error = w < 0 ? std::strerror(errno) : "nothing written";
            return false;
        }
        p += w;
        len -= static_cast<size_t>(w);
    }
    return true;
}

size_t OnBody(char* data, size_t size, size_t n, void* user) {
    auto* job = static_cast<Job*>(user);
    size_t len = size * n;
    job->lastData = Clock::now();
    if (!job->bodyStarted) {
        job->bodyStarted = true;
        long status = 0;
        curl_easy_getinfo(job->easy, CURLINFO_RESPONSE_CODE, &status);
        if (!AcceptResponse(*job, status)) return CURL_WRITEFUNC_ERROR;
    }
    if (job->s->isStop.load()) {
        job->stopSeen = true;
        return CURL_WRITEFUNC_ERROR;
    }
    if (len == 0) return 0;
    if (job->total > 0 && static_cast<int64_t>(len) > job->total - job->offset) {
        // More than the file has: whatever this response is, it is not the
        // file. Its bytes are taken back off the file, so that the next
        // attempt does not find a "complete" file of wrong bytes.
        const int64_t over = job->offset + static_cast<int64_t>(len);
        if (::ftruncate(job->fd, job->responseStart) == 0) job->offset = job->responseStart;
        Refuse(*job, "CURLE_FILESIZE_EXCEEDED",
               "the server sent at least " + std::to_string(over) + " bytes of a file of " + std::to_string(job->total));
        return CURL_WRITEFUNC_ERROR;
    }
    if (!WriteAll(job->fd, data, len, job->writeError)) return CURL_WRITEFUNC_ERROR;
    job->offset += static_cast<int64_t>(len);
    if (job->total > 0)
        job->s->progress.store(static_cast<float>(job->offset) / static_cast<float>(job->total));
    auto bytes = static_cast<int32_t>(job->offset);
    job->s->bytes.store(bytes);
    job->s->NotifyProgress(bytes);
    return len;
}

// Runs the request set up on job.easy through a multi handle, so that the
// worker wakes on Clear and keeps its own millisecond deadlines.
Outcome Perform(Job& job) {
    Outcome out;
    CURLM* multi = curl_multi_init();
    if (!multi) {
        out.code = CURLE_OUT_OF_MEMORY;
        return out;
    }
    curl_multi_add_handle(multi, job.easy);
    {
        // Published under the lock so that Wake, called from the owner's thread, can reach this
        // request.
        std::lock_guard<std::recursive_mutex> lock(job.s->mutex);
        job.s->multi = multi;
    }
    job.responseSeen = false;
    const Clock::time_point start = Clock::now();
    const auto responseTimeout = std::chrono::milliseconds(job.responseTimeoutMs);
    const auto readTimeout = std::chrono::milliseconds(job.readTimeoutMs);
    int running = 1;
    while (true) {
        // Moves the transfer on without blocking; OnHeader and OnBody run inside this call, on
        // this thread.
        CURLMcode mc = curl_multi_perform(multi, &running);
        if (mc != CURLM_OK) {
            out.code = CURLE_FAILED_INIT;
            out.detail = curl_multi_strerror(mc);
            break;
        }
        // Tested before the stop flag and the deadline, so a transfer that has just finished keeps
        // its real result.
        if (!running) break;
        if (job.s->isStop.load() || job.stopSeen) {
            out.stopped = true;
            break;
        }
        Clock::time_point now = Clock::now();
        // Until the first header block ends, the limit counts from the start of the request; after
        // that it counts from the last data. A long download therefore never times out as long as
        // data keeps coming.
        Clock::time_point deadline = job.responseSeen ? job.lastData + readTimeout : start + responseTimeout;
        if (now >= deadline) {
            out.timedOut = true;
            out.detail = job.responseSeen ? "no data for " + std::to_string(job.readTimeoutMs) + " ms"
                                          : "no response within " + std::to_string(job.responseTimeoutMs) + " ms";
            break;
        }
        // The cast rounds down, so 0.4 ms left would become 0 and poll would return at once, over
        // and over; adding 1 makes it wait 1 ms. The wait is capped at 1000 ms, and socket
        // activity or Wake ends it sooner.
        auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
        curl_multi_poll(multi, nullptr, 0, static_cast<int>(std::min<long long>(wait, 1000)), nullptr);
    }
    {
        // Must come before curl_multi_cleanup below, or Wake could use a handle that has been
        // freed.
        std::lock_guard<std::recursive_mutex> lock(job.s->mutex);
        job.s->multi = nullptr;
    }
    // Only a transfer that ran to its end has a result message to collect. The more specific text
    // in errbuf is preferred to the generic one for the code.
    if (!running && !out.stopped && out.code == CURLE_OK) {
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi, &left))
            if (msg->msg == CURLMSG_DONE) out.code = msg->data.result;
        if (out.code != CURLE_OK) out.detail = job.errbuf[0] ? job.errbuf : curl_easy_strerror(out.code);
    }
    // The easy handle is detached but kept: QueryLength still reads the content length from it,
    // and Transfer uses it for the next request.
    curl_multi_remove_handle(multi, job.easy);
    curl_multi_cleanup(multi);
    // A stop noticed inside OnBody ends the transfer with a write error; marking it as stopped
    // keeps callers from reporting it as a failure.
    if (job.stopSeen) out.stopped = true;
    if (out.timedOut) out.code = CURLE_OPERATION_TIMEDOUT;
    return out;
}

// Shared by the HEAD and GET requests. curl keeps pointers to job and its errbuf, so the Job must
// stay at one address until the easy handle is cleaned up.
void SetCommonOptions(Job& job) {
    CURL* e = job.easy;
    curl_easy_setopt(e, CURLOPT_URL, job.url.c_str());
    // Keeps curl from using signals for timeouts, which is unsuitable on a worker thread.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, job.errbuf);
    // Only web addresses, also after a redirect.
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
    // Turns a status of 400 or above into an error, so that an error page is not written into the
    // file.
    curl_easy_setopt(e, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &OnHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &job);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(job.responseTimeoutMs));
    if (StartsWithHttps(job.url)) {
        curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
        // Set only when a file was given; otherwise curl keeps its default certificate store.
        if (!job.caFile.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, job.caFile.c_str());
    }
}

// HEAD: the content length, -1 when the server reports none; nullopt after
// a failure (reported) or a stop.
std::optional<int64_t> QueryLength(Job& job) {
    SetCommonOptions(job);
    curl_easy_setopt(job.easy, CURLOPT_NOBODY, 1L);
    Outcome out = Perform(job);
    // A stop is silent: no log line and no error callback.
    if (out.stopped) return std::nullopt;
    if (out.code != CURLE_OK) {
        job.Fail(CurlStatusName(out.code), out.detail);
        return std::nullopt;
    }
    curl_off_t length = -1;
    if (curl_easy_getinfo(job.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK) length = -1;
    return static_cast<int64_t>(length);
}

void Transfer(Job& job) {
    SetCommonOptions(job);
    curl_easy_setopt(job.easy, CURLOPT_NOBODY, 0L);
    curl_easy_setopt(job.easy, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(job.easy, CURLOPT_BUFFERSIZE, static_cast<long>(HttpDownLoad::kBufferSize));
    curl_easy_setopt(job.easy, CURLOPT_WRITEFUNCTION, &OnBody);
    curl_easy_setopt(job.easy, CURLOPT_WRITEDATA, &job);
    std::string range = std::to_string(job.offset) + "-";
    curl_easy_setopt(job.easy, CURLOPT_RANGE, range.c_str());
    // The bytes on disk continue only if the file is still the one they came
    // from: otherwise the server answers with the whole file.
    curl_slist* headers = nullptr;
    if (job.offset > 0 && !job.storedValidator.empty())
        headers = curl_slist_append(headers, ("If-Range: " + job.storedValidator).c_str());
    curl_easy_setopt(job.easy, CURLOPT_HTTPHEADER, headers);
    job.bodyStarted = false;
    job.responseStart = job.offset;
    job.errbuf[0] = '\0';
    Outcome out = Perform(job);
    curl_easy_setopt(job.easy, CURLOPT_HTTPHEADER, nullptr);
    curl_slist_free_all(headers);
    if (out.stopped) return;  // Clear: abandoned, no callback
    if (!job.checkStatus.empty()) {
        job.Fail(job.checkStatus, job.checkDetail);
        return;
    }
    if (!job.writeError.empty()) {
        job.Fail(CurlStatusName(CURLE_WRITE_ERROR), "writing " + job.path + ": " + job.writeError);
        return;
    }
    if (out.code != CURLE_OK) {
        job.Fail(CurlStatusName(out.code), out.detail);
        return;
    }
    if (!job.bodyStarted) {
        // No body at all: the answer still has to be one we accept.
        long status = 0;
        curl_easy_getinfo(job.easy, CURLINFO_RESPONSE_CODE, &status);
        if (!AcceptResponse(job, status)) {
            job.Fail(job.checkStatus.empty() ? CurlStatusName(CURLE_WRITE_ERROR) : job.checkStatus,
                     job.checkStatus.empty() ? job.writeError : job.checkDetail);
            return;
        }
    }
    if (job.total >= 0 && job.offset < job.total) {
        // The response ended before the file did (a connection closed early,
        // a short body): the file is the resume point, and the script hears
        // of it, instead of waiting for isDone.
        job.Fail(CurlStatusName(CURLE_PARTIAL_FILE), "the response ended at byte " + std::to_string(job.offset) +
                                                         " of " + std::to_string(job.total));
        return;
    }
    if (job.total <= 0) job.s->progress.store(1.0f);  // unknown length (or none): the stream ended normally
}

void RunWorker(Job& job) {
    if (job.s->isStop.load()) return;  // cleared before the worker began
    std::error_code ec;
    fs::path parent = fs::path(job.path).parent_path();
    if (!parent.empty() && !fs::is_directory(parent, ec)) {
        fs::create_directories(parent, ec);
        if (ec) {
            job.Fail(CurlStatusName(CURLE_WRITE_ERROR), "cannot create folder " + parent.string() + ": " + ec.message());
            return;
        }
    }
    job.fd = ::open(job.path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (job.fd < 0) {
        job.Fail(CurlStatusName(CURLE_WRITE_ERROR), "cannot open " + job.path + ": " + std::strerror(errno));
        return;
    }
    struct stat st {};
    if (::fstat(job.fd, &st) != 0) {
        job.Fail(CurlStatusName(CURLE_WRITE_ERROR), "cannot read the length of " + job.path);
        return;
    }
    job.offset = static_cast<int64_t>(st.st_size);
    if (job.offset > 0) job.storedValidator = ReadValidator(job.path);
    job.easy = curl_easy_init();
    if (!job.easy) {
        job.Fail(CurlStatusName(CURLE_FAILED_INIT), "");
        return;
    }
    if (job.total == 0) {
        std::optional<int64_t> length = QueryLength(job);
        if (!length) return;
        job.total = *length;
    }
    if (job.total < 0) job.total = -1;  // no length: read to the end of the stream
    // A known length (zero included: an empty file) that the file already has.
    if (job.total >= 0 && job.offset >= job.total) {
        job.s->progress.store(1.0f);
        return;
    }
    if (::lseek(job.fd, job.offset, SEEK_SET) < 0) {
        job.Fail(CurlStatusName(CURLE_WRITE_ERROR), "cannot seek in " + job.path + ": " + std::strerror(errno));
        return;
    }
    Transfer(job);
}

}  // namespace

std::string CurlStatusName(int code) {
    switch (code) {
// The # operator turns the constant's own spelling into the returned text. Two constants with the
// same value cannot both be listed, since duplicate case labels do not compile.
#define GS_CURL_NAME(c) \
    case c:             \
        return #c;
        GS_CURL_NAME(CURLE_OK)
        GS_CURL_NAME(CURLE_UNSUPPORTED_PROTOCOL)
        GS_CURL_NAME(CURLE_FAILED_INIT)
        GS_CURL_NAME(CURLE_URL_MALFORMAT)
        GS_CURL_NAME(CURLE_NOT_BUILT_IN)
        GS_CURL_NAME(CURLE_COULDNT_RESOLVE_PROXY)
        GS_CURL_NAME(CURLE_COULDNT_RESOLVE_HOST)
        GS_CURL_NAME(CURLE_COULDNT_CONNECT)
        GS_CURL_NAME(CURLE_WEIRD_SERVER_REPLY)
        GS_CURL_NAME(CURLE_REMOTE_ACCESS_DENIED)
        GS_CURL_NAME(CURLE_HTTP2)
        GS_CURL_NAME(CURLE_PARTIAL_FILE)
        GS_CURL_NAME(CURLE_HTTP_RETURNED_ERROR)
        GS_CURL_NAME(CURLE_WRITE_ERROR)
        GS_CURL_NAME(CURLE_UPLOAD_FAILED)
        GS_CURL_NAME(CURLE_READ_ERROR)
        GS_CURL_NAME(CURLE_OUT_OF_MEMORY)
        GS_CURL_NAME(CURLE_OPERATION_TIMEDOUT)
        GS_CURL_NAME(CURLE_RANGE_ERROR)
        GS_CURL_NAME(CURLE_HTTP_POST_ERROR)
        GS_CURL_NAME(CURLE_SSL_CONNECT_ERROR)
        GS_CURL_NAME(CURLE_BAD_DOWNLOAD_RESUME)
        GS_CURL_NAME(CURLE_ABORTED_BY_CALLBACK)
        GS_CURL_NAME(CURLE_BAD_FUNCTION_ARGUMENT)
        GS_CURL_NAME(CURLE_INTERFACE_FAILED)
        GS_CURL_NAME(CURLE_TOO_MANY_REDIRECTS)
        GS_CURL_NAME(CURLE_UNKNOWN_OPTION)
        GS_CURL_NAME(CURLE_GOT_NOTHING)
        GS_CURL_NAME(CURLE_SSL_ENGINE_NOTFOUND)
        GS_CURL_NAME(CURLE_SSL_ENGINE_SETFAILED)
        GS_CURL_NAME(CURLE_SEND_ERROR)
        GS_CURL_NAME(CURLE_RECV_ERROR)
        GS_CURL_NAME(CURLE_SSL_CERTPROBLEM)
        GS_CURL_NAME(CURLE_SSL_CIPHER)
        GS_CURL_NAME(CURLE_PEER_FAILED_VERIFICATION)
        GS_CURL_NAME(CURLE_BAD_CONTENT_ENCODING)
        GS_CURL_NAME(CURLE_FILESIZE_EXCEEDED)
        GS_CURL_NAME(CURLE_SEND_FAIL_REWIND)
        GS_CURL_NAME(CURLE_SSL_ENGINE_INITFAILED)
        GS_CURL_NAME(CURLE_SSL_CACERT_BADFILE)
        GS_CURL_NAME(CURLE_SSL_SHUTDOWN_FAILED)
        GS_CURL_NAME(CURLE_AGAIN)
        GS_CURL_NAME(CURLE_SSL_CRL_BADFILE)
        GS_CURL_NAME(CURLE_SSL_ISSUER_ERROR)
        GS_CURL_NAME(CURLE_CHUNK_FAILED)
        GS_CURL_NAME(CURLE_NO_CONNECTION_AVAILABLE)
        GS_CURL_NAME(CURLE_SSL_PINNEDPUBKEYNOTMATCH)
        GS_CURL_NAME(CURLE_SSL_INVALIDCERTSTATUS)
        GS_CURL_NAME(CURLE_HTTP2_STREAM)
        GS_CURL_NAME(CURLE_RECURSIVE_API_CALL)
        GS_CURL_NAME(CURLE_PROXY)
        GS_CURL_NAME(CURLE_SSL_CLIENTCERT)
        GS_CURL_NAME(CURLE_UNRECOVERABLE_POLL)
#undef GS_CURL_NAME
        default:
            // A code of 10, which has no case above, gives "CURLE_10".
            return "CURLE_" + std::to_string(code);
    }
}

// ------------------------------------------------------------ HttpDownLoad

HttpDownLoad::HttpDownLoad() : m_shared(std::make_shared<Shared>()) {}

HttpDownLoad::~HttpDownLoad() { Clear(); }

// DownLoad copies the path into its Job, so a change affects only downloads started later.
void HttpDownLoad::SetCertificateAuthorityFile(const std::string& pemFile) {
    std::lock_guard<std::mutex> lock(g_caMutex);
    g_caFile = pemFile;
}

void HttpDownLoad::DownLoad(const std::string& url, const std::string& savePath, int64_t total, int32_t time,
                            int32_t readWriteTime) {
    if (m_started)
        throw DownloadError("DownLoad: this HttpDownLoad has already been started; create a new one to resume");
    GlobalInit();
    m_started = true;
    m_shared->cleared.store(false);
    m_shared->isStop.store(false);
    m_url = url;
    m_strSavePath = savePath;
    m_totalLeng = total;
    m_timeOut = time;
    m_readWriteTimeOut = readWriteTime;

    auto job = std::make_unique<Job>();
    job->url = url;
    job->path = savePath;
    job->total = total;
    if (time > 0) job->responseTimeoutMs = time;
    if (readWriteTime > 0) job->readTimeoutMs = readWriteTime;
    {
        std::lock_guard<std::mutex> lock(g_caMutex);
        job->caFile = g_caFile;
    }
    // The worker thread is created by the launcher thread: this call only
    // queues the job.
    BackgroundThreads::Instance().StartSoon([s = m_shared, job = std::shared_ptr<Job>(std::move(job))] {
        job->s = s.get();
        RunWorker(*job);
        if (job->easy) curl_easy_cleanup(job->easy);
        if (job->fd >= 0) ::close(job->fd);
        if (s->progress.load() == 1.0f && !s->cleared.load()) {
            s->isDone.store(true);
            ::unlink(ValidatorPath(job->path).c_str());
        }
        s->isStop.store(true);
        s->End();
    });
}

void HttpDownLoad::SetEndHandler(std::function<void()> onEnd) {
    {
        std::lock_guard<std::mutex> lock(m_shared->endMutex);
        if (!m_shared->finished.load()) {
            m_shared->onEnd = std::move(onEnd);
            return;
        }
    }
    if (onEnd) onEnd();
}

void HttpDownLoad::SetDownloadProgressCallBack(ProgressCallBack progressCallBack) {
    std::lock_guard<std::recursive_mutex> lock(m_shared->mutex);
    m_shared->progressCb = std::move(progressCallBack);
}

void HttpDownLoad::SetDownloadExceptionCallBack(ErrorCallBack downloadError) {
    std::lock_guard<std::recursive_mutex> lock(m_shared->mutex);
    m_shared->errorCb = std::move(downloadError);
}

void HttpDownLoad::SetDeliverOnMainThread(bool onMainThread) {
    std::lock_guard<std::recursive_mutex> lock(m_shared->mutex);
    m_shared->onMainThread = onMainThread;
}

// Waits for the mutex, and so for a callback running on the worker at that moment. Progress and
// the byte count are not reset.
void HttpDownLoad::Clear() {
    // Swapping into locals declared outside the locked block means that whatever the callbacks
    // captured is destroyed after the mutex is released.
    ProgressCallBack oldProgress;
    ErrorCallBack oldError;
    {
        std::lock_guard<std::recursive_mutex> lock(m_shared->mutex);
        oldProgress.swap(m_shared->progressCb);
        oldError.swap(m_shared->errorCb);
        ++m_shared->generation;
    }
    m_shared->cleared.store(true);
    m_shared->isDone.store(false);
    m_shared->isStop.store(true);
    m_url.clear();
    m_strSavePath.clear();
    // Comes after isStop is set, so the worker finds the stop request as soon as it wakes instead
    // of polling again for up to a second.
    m_shared->Wake();
    // The old callbacks are released here, on the caller's thread.
}

void HttpDownLoad::Destroy() {
    Clear();
    if (m_started) m_shared->WaitEnd();
}

float HttpDownLoad::progress() const { return m_shared->progress.load(); }
bool HttpDownLoad::isDone() const { return m_shared->isDone.load(); }
bool HttpDownLoad::isStop() const { return m_shared->isStop.load(); }
int32_t HttpDownLoad::m_nDownLoadBytes() const { return m_shared->bytes.load(); }
// Changes only the reported number, not the resume position; the next chunk overwrites it with the
// worker's own offset.
void HttpDownLoad::SetDownLoadBytes(int32_t bytes) { m_shared->bytes.store(bytes); }

}  // namespace gs
