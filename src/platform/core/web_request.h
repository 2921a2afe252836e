#pragma once
// A small web request for local addresses: GET of a "file:///" address or
// of a plain file path (package-folder paths on platforms whose package
// reader takes them as they are). The read runs on a worker thread; the
// result is published on the main thread (AsyncOperation). Other schemes
// fail with a connection error.
#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "platform/core/async_operation.h"

namespace gs {

class WebRequest : public AsyncOperation {
public:
    enum class Result { InProgress, Success, ConnectionError, ProtocolError, DataProcessingError };

    static std::shared_ptr<WebRequest> Get(std::string url);
    ~WebRequest() override;

    const std::string& url() const { return m_url; }
    // Seconds; 0 means no time-out. Set before SendWebRequest.
    int timeout = 0;

    // Starts the request (once). Returns this request as the operation to wait for.
    std::shared_ptr<WebRequest> SendWebRequest();

    bool isDone() const { return IsDone(); }
    Result result() const { return m_result; }
    // Error text for ConnectionError / ProtocolError / DataProcessingError, else empty.
    const std::string& error() const { return m_error; }
    long responseCode() const { return m_responseCode; }
    // The body as text (bytes unchanged).
    const std::string& text() const { return m_body; }
    // Releases the body and joins the worker.
    void Dispose();

    // "file:///a/b" -> "/a/b" (percent-decoded); a path without scheme is
    // returned as is; any other scheme yields an empty string.
    static std::string LocalPathOf(const std::string& url);

private:
    explicit WebRequest(std::string url) : m_url(std::move(url)) {}
    void Run(double timeoutSeconds);

    std::string m_url;
    std::thread m_worker;
    std::atomic<bool> m_started{false};
    Result m_result = Result::InProgress;
    std::string m_error;
    long m_responseCode = 0;
    std::string m_body;
};

}  // namespace gs
