#pragma once
// Real HTTP servers for the download tests, each on a free loopback port,
// started by the test and stopped at its end:
//   - nginx with a generated configuration: ranges, HTTPS with a certificate
//     signed by a test CA (made with the openssl command), a slow location
//     and an access log of method, path, range header and status;
//   - Python's http.server, which answers a range request with the whole
//     file;
//   - FaultPeer, a small HTTP peer of our own for what real servers do not
//     do on request (close mid-body, stall, never answer, no length).
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace gs::nettest {

// An executable by absolute path or found on PATH; nullopt when absent.
std::optional<std::string> FindProgram(const std::vector<std::string>& candidates);

// A child process (argv[0] is the program path); killed and reaped on destruction.
class ChildProcess {
public:
    ChildProcess(const std::vector<std::string>& argv, const std::string& logFile);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    bool Running();

private:
    pid_t m_pid = -1;
};

// A free TCP port on 127.0.0.1 (bound and released again).
uint16_t FreePort();
// True once something accepts connections on 127.0.0.1:port.
bool WaitListening(uint16_t port, int timeoutMs = 10000);
// Runs a shell command; true on exit status 0.
bool Run(const std::string& command);

// A test CA and a server certificate for 127.0.0.1 (IP SAN only) signed by it.
struct TestCertificates {
    std::string caPem, serverCert, serverKey;
    // Makes them under dir with the openssl command; false when it fails.
    bool Make(const std::filesystem::path& dir);
};

class NginxServer {
public:
    // root: the document root. certs: adds an HTTPS listener.
    // Everything below /slow/ is sent at about slowRate bytes per second.
    bool Start(const std::filesystem::path& dir, const std::filesystem::path& root,
               const TestCertificates* certs = nullptr, const std::string& slowRate = "256k");
    void Stop();
    ~NginxServer() { Stop(); }

    uint16_t port() const { return m_port; }
    uint16_t httpsPort() const { return m_httpsPort; }
    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }
    std::string HttpsUrl(const std::string& host, const std::string& path) const {
        return "https://" + host + ":" + std::to_string(m_httpsPort) + path;
    }
    // Access log lines "METHOD PATH RANGE STATUS" ("-" for no range header).
    // The access log's lines. nginx writes a line once it has sent the
    // response, which can be after the client has read all of it: the call
    // waits (up to a few seconds) until the log holds at least `expected`.
    std::vector<std::string> Requests(size_t expected = 0) const;
    void ClearRequests() const;
    const std::string& error() const { return m_error; }

private:
    std::unique_ptr<ChildProcess> m_process;
    std::filesystem::path m_accessLog;
    uint16_t m_port = 0, m_httpsPort = 0;
    std::string m_error;
};

class PythonHttpServer {
public:
    bool Start(const std::filesystem::path& root, const std::filesystem::path& logFile);
    ~PythonHttpServer() { m_process.reset(); }
    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }
    const std::string& error() const { return m_error; }

private:
    std::unique_ptr<ChildProcess> m_process;
    uint16_t m_port = 0;
    std::string m_error;
};

class FaultPeer {
public:
    enum class Mode {
        CloseMidBody,  // announces the whole length, sends `sent` bytes, closes
        Stall,         // announces the whole length, sends `sent` bytes, then nothing
        NoResponse,    // reads the request and never answers
        NoLength,      // no Content-Length (HEAD too): the body ends when the connection closes
    };
    FaultPeer(Mode mode, std::string body, size_t sent = 0);
    // A peer whose answer is written by `respond`, given the connection and
    // the request's head (request line and headers). It may write anything
    // and return when done; the connection is closed after it.
    using Responder = std::function<void(int fd, const std::string& request)>;
    explicit FaultPeer(Responder respond);
    ~FaultPeer();
    FaultPeer(const FaultPeer&) = delete;
    FaultPeer& operator=(const FaultPeer&) = delete;
    std::string Url(const std::string& path = "/file") const {
        return "http://127.0.0.1:" + std::to_string(m_port) + path;
    }
    // Request lines received ("GET /file bytes=0-").
    std::vector<std::string> Requests();

private:
    void Serve();
    void Handle(int fd);
    void Listen();
    Mode m_mode;
    Responder m_respond;
    std::string m_body;
    size_t m_sent;
    int m_listen = -1;
    uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::vector<std::string> m_requests;
    std::thread m_thread;
};

}  // namespace gs::nettest
