/*
 * Reads a local file, pipe or device on a worker thread and reports the outcome as a web response;
 * an address with another scheme ends in an error. SendWebRequest starts the thread, Run gathers
 * body, error and code in locals, and a closure given to PostCompletion moves them into the
 * members. The thread and that closure each hold a shared reference, so the request outlives both.
 */
#include "platform/core/web_request.h"
#include "platform/core/profile_zone.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace gs {

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A '%' not followed by two hex digits is kept as it stands: "%41" gives 4 * 16 + 1 = 65, 'A',
// while "%4" and "%zz" pass through.
std::string PercentDecode(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            int hi = HexValue(s[i + 1]), lo = HexValue(s[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(s[i]);
    }
    return out;
}

}  // namespace

std::shared_ptr<WebRequest> WebRequest::Get(std::string url) {
    // Shared ownership is required: SendWebRequest and Run both call shared_from_this().
    return std::shared_ptr<WebRequest>(new WebRequest(std::move(url)));
}

WebRequest::~WebRequest() {
    if (!m_worker.joinable()) return;
    // The worker may hold the last reference; it cannot join itself.
    if (m_worker.get_id() == std::this_thread::get_id())
        m_worker.detach();
    else
        m_worker.join();
}

// An empty result makes Run fail with "Unsupported protocol". A plain path without "://" is
// returned undecoded, so a '%' in it is literal.
std::string WebRequest::LocalPathOf(const std::string& url) {
    const std::string filePrefix = "file://";
    if (url.compare(0, filePrefix.size(), filePrefix) == 0) {
        std::string rest = url.substr(filePrefix.size());
        // "file:///abs" -> "/abs"; "file://localhost/abs" -> "/abs".
        if (rest.compare(0, 9, "localhost") == 0) rest = rest.substr(9);
        // Addresses built as "file:///" + an absolute path carry a doubled slash.
        while (rest.size() > 1 && rest[0] == '/' && rest[1] == '/') rest.erase(0, 1);
        return PercentDecode(rest);
    }
    size_t colon = url.find("://");
    if (colon != std::string::npos) return {};
    return url;
}

std::shared_ptr<WebRequest> WebRequest::SendWebRequest() {
    auto self = std::static_pointer_cast<WebRequest>(shared_from_this());
    // Only the first call starts a thread; later ones just return the same request. The time-out
    // is read here, so changing it afterwards has no effect on the running worker.
    if (m_started.exchange(true)) return self;
    double timeoutSeconds = timeout;
    BeginWork();
    m_worker = std::thread([self, timeoutSeconds] {
        profile::SetThreadName("web request");
        self->Run(timeoutSeconds);
    });
    return self;
}

void WebRequest::Run(double timeoutSeconds) {
    Result result = Result::Success;
    std::string error;
    std::string body;
    long code = 200;
    const std::string path = LocalPathOf(m_url);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    if (path.empty()) {
        result = Result::ConnectionError;
        error = "Unsupported protocol";
        code = 0;
    } else {
        // O_NONBLOCK keeps the open of a pipe without a writer from hanging outside the time-out.
        // A directory opens fine for reading, hence the S_ISDIR test.
        int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        struct stat st {};
        if (fd < 0 || ::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
            if (fd >= 0) ::close(fd);
            result = Result::ConnectionError;
            error = "Cannot connect to destination host";
            code = 0;
        } else {
            char buf[65536];
            for (;;) {
                ssize_t n = ::read(fd, buf, sizeof buf);
                if (n > 0) {
                    body.append(buf, static_cast<size_t>(n));
                    continue;
                }
                if (n == 0) break;
                if (errno == EINTR) continue;
                if (errno != EAGAIN && errno != EWOULDBLOCK) {
                    result = Result::ConnectionError;
                    error = std::string("Read error: ") + std::strerror(errno);
                    break;
                }
                // A pipe or device that is not ready: wait, within the time-out.
                int waitMs = -1;
                // Zero or a negative time-out leaves waitMs at -1, which makes poll wait without
                // limit. With 5 s allowed and 2 s gone, waitMs is 3000; under 1 ms left truncates
                // to 0 and counts as expired.
                if (timeoutSeconds > 0) {
                    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                      std::chrono::steady_clock::now());
                    if (left.count() <= 0) {
                        result = Result::ConnectionError;
                        error = "Request timeout";
                        break;
                    }
                    waitMs = static_cast<int>(left.count());
                }
                pollfd p{fd, POLLIN, 0};
                ::poll(&p, 1, waitMs);
            }
            ::close(fd);
            // A failed read drops the part already received, so an error never comes with a
            // partial body.
            if (result != Result::Success) {
                body.clear();
                code = 0;
            }
        }
    }
    auto self = std::static_pointer_cast<WebRequest>(shared_from_this());
    // The lambda is mutable so that the captured strings can be moved out, not copied.
    PostCompletion([self, result, error = std::move(error), body = std::move(body), code]() mutable {
        self->m_result = result;
        self->m_error = std::move(error);
        self->m_body = std::move(body);
        self->m_responseCode = code;
    });
}

void WebRequest::Dispose() {
    // Waits for Run to return; once joined, the destructor has no thread left to handle.
    if (m_worker.joinable()) m_worker.join();
    m_body.clear();
    m_body.shrink_to_fit();
}

}  // namespace gs
