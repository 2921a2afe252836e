/*
 * Runs HTTP servers on loopback ports for tests and reports which requests reached them. The nginx
 * and Python starters share one path: find the program, pick a port, spawn a child process, then
 * wait until the port accepts connections, with up to five attempts on new ports. The fault peer
 * runs on a thread inside the test process instead and handles one connection at a time. That
 * thread shares the request list with the test under a mutex and learns of shutdown through an
 * atomic flag.
 */
#include "http_servers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

extern char** environ;

namespace gs::nettest {

namespace fs = std::filesystem;

// The first usable candidate wins, so callers put the preferred path first. A name with a slash is
// checked as it stands; a bare name is tried in each PATH directory in order, with empty entries
// skipped.
std::optional<std::string> FindProgram(const std::vector<std::string>& candidates) {
    for (const std::string& c : candidates) {
        if (c.find('/') != std::string::npos) {
            if (::access(c.c_str(), X_OK) == 0) return c;
            continue;
        }
        const char* path = std::getenv("PATH");
        std::stringstream dirs(path ? path : "/usr/bin:/bin");
        std::string dir;
        while (std::getline(dirs, dir, ':')) {
            std::string full = dir + "/" + c;
            if (!dir.empty() && ::access(full.c_str(), X_OK) == 0) return full;
        }
    }
    return std::nullopt;
}

// posix_spawn does not search PATH, so argv[0] must already be a usable path, such as one from
// FindProgram.
ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::string& logFile) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The actions run in the order they are added: stdout is opened first, then stderr is made a
    // copy of it, so both end in the log. O_APPEND keeps the output of earlier attempts that used
    // the same file.
    posix_spawn_file_actions_addopen(&actions, 1, logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    std::vector<char*> args;
    // These pointers refer to the strings in argv, which outlive the spawn call. The list must end
    // with a null pointer.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // A pid of -1 marks a failed start: Running then returns false and the destructor does
    // nothing.
    if (posix_spawn(&m_pid, argv[0].c_str(), &actions, nullptr, args.data(), environ) != 0) m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
}

// Asks with SIGTERM first and polls for up to 500 x 10 ms, about five seconds. Only then does it
// use SIGKILL, and the last waitpid blocks so that no zombie is left.
ChildProcess::~ChildProcess() {
    if (m_pid <= 0) return;
    ::kill(m_pid, SIGTERM);
    for (int i = 0; i < 500; ++i) {
        if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, nullptr, 0);
}

bool ChildProcess::Running() {
    if (m_pid <= 0) return false;
    int status = 0;
    // waitpid returns 0 while the child runs. Once it has returned the pid, the child is reaped
    // and the number may be reused, so m_pid is cleared to keep the destructor from signalling
    // another process.
    if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_pid = -1;
        return false;
    }
    return true;
}

// Binds with port 0 so that the kernel chooses, then reads the choice back. The port is released
// before returning and another process can take it, which is why the starters retry. Returns 0
// when bind or getsockname fails.
uint16_t FreePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    uint16_t port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

bool WaitListening(uint16_t port, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        // Each try needs a new socket, since one whose connect failed can't be portably reused.
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        ::close(fd);
        if (ok) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

bool Run(const std::string& command) { return std::system(command.c_str()) == 0; }

// Three steps, each needing the files of the one before: a self-signed CA, a server key with its
// signing request, and the certificate signed by that CA. The && chain stops at the first failure.
// The path members are set before the commands run, so they are filled even when this returns
// false.
bool TestCertificates::Make(const fs::path& dir) {
    auto openssl = FindProgram({"/usr/bin/openssl", "openssl"});
    if (!openssl) return false;
    const std::string o = *openssl, d = dir.string();
    caPem = d + "/ca.pem";
    serverCert = d + "/server.pem";
    serverKey = d + "/server.key";
    // The temporary stream is destroyed at the end of this statement, which flushes the file
    // before openssl reads it.
    std::ofstream(d + "/ext.cnf") << "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n";
    const std::string quiet = " >>" + d + "/openssl.log 2>&1";
    return Run(o + " req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=gameshell-test-ca -keyout " + d +
               "/ca.key -out " + caPem + quiet) &&
           Run(o + " req -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -keyout " + serverKey + " -out " + d +
               "/server.csr" + quiet) &&
           Run(o + " x509 -req -in " + d + "/server.csr -CA " + caPem + " -CAkey " + d +
               "/ca.key -CAcreateserial -days 2 -extfile " + d + "/ext.cnf -out " + serverCert + quiet);
}

bool NginxServer::Start(const fs::path& dir, const fs::path& root, const TestCertificates* certs,
                        const std::string& slowRate) {
    auto nginx = FindProgram({"/usr/sbin/nginx", "nginx"});
    if (!nginx) {
        m_error = "nginx is not installed (scripts/install-deps installs nginx-light)";
        return false;
    }
    fs::create_directories(dir / "temp");
    m_accessLog = dir / "access.log";
    for (int attempt = 0; attempt < 5; ++attempt) {
        m_port = FreePort();
        // Stays 0 without certificates, when no HTTPS listener is written.
        m_httpsPort = certs ? FreePort() : 0;
        std::ofstream conf(dir / "nginx.conf");
        // With daemon and master process off, nginx stays a single foreground process, so the pid
        // that ChildProcess holds is the server itself.
        conf << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
             << "pid " << (dir / "nginx.pid").string() << ";\n"
             << "error_log " << (dir / "error.log").string() << " warn;\n"
             << "events { worker_connections 64; }\n"
             << "http {\n"
             << "  default_type application/octet-stream;\n"
             << "  log_format t '$request_method $uri $http_range $status';\n"
             << "  access_log " << m_accessLog.string() << " t;\n"
             << "  client_body_temp_path " << (dir / "temp").string() << ";\n"
             << "  proxy_temp_path " << (dir / "temp").string() << ";\n"
             << "  fastcgi_temp_path " << (dir / "temp").string() << ";\n"
             << "  uwsgi_temp_path " << (dir / "temp").string() << ";\n"
             << "  scgi_temp_path " << (dir / "temp").string() << ";\n"
             << "  sendfile on;\n"
             << "  server {\n    listen 127.0.0.1:" << m_port << ";\n";
        if (certs)
            conf << "    listen 127.0.0.1:" << m_httpsPort << " ssl;\n"
                 << "    ssl_certificate " << certs->serverCert << ";\n"
                 << "    ssl_certificate_key " << certs->serverKey << ";\n";
        conf << "    root " << root.string() << ";\n"
             << "    location /slow/ { limit_rate " << slowRate << "; }\n"
             << "  }\n}\n";
        // Flushes the configuration to disk before nginx is started on it.
        conf.close();
        m_process = std::make_unique<ChildProcess>(
            std::vector<std::string>{*nginx, "-e", (dir / "error.log").string(), "-p", dir.string(), "-c",
                                     (dir / "nginx.conf").string()},
            (dir / "nginx.out").string());
        // An open port alone proves little, since another program may have taken it. Running is
        // checked last to confirm that our own child is still alive.
        if (WaitListening(m_port, 5000) && (!certs || WaitListening(m_httpsPort, 5000)) && m_process->Running())
            return true;
        m_process.reset();  // most likely a port taken meanwhile: try others
    }
    std::ifstream err(dir / "error.log");
    std::stringstream ss;
    ss << err.rdbuf();
    m_error = "nginx did not start: " + ss.str();
    return false;
}

// Destroying the ChildProcess ends nginx. Calling this twice, or before Start, is harmless.
void NginxServer::Stop() { m_process.reset(); }

std::vector<std::string> NginxServer::Requests(size_t expected) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        std::vector<std::string> out;
        std::ifstream in(m_accessLog);
        std::string line;
        while (std::getline(in, line))
            if (!line.empty()) out.push_back(line);
        // On timeout the lines found so far are returned without an error, so the caller must
        // check the count. With expected 0 the log is read just once.
        if (out.size() >= expected || std::chrono::steady_clock::now() >= deadline) return out;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void NginxServer::ClearRequests() const {
    // nginx keeps the file open in append mode: truncating it is enough.
    std::ofstream(m_accessLog, std::ios::trunc);
}

bool PythonHttpServer::Start(const fs::path& root, const fs::path& logFile) {
    auto python = FindProgram({"/usr/bin/python3", "python3"});
    if (!python) {
        m_error = "python3 is not installed (scripts/install-deps installs it)";
        return false;
    }
    for (int attempt = 0; attempt < 5; ++attempt) {
        m_port = FreePort();
        m_process = std::make_unique<ChildProcess>(
            std::vector<std::string>{*python, "-m", "http.server", std::to_string(m_port), "--bind", "127.0.0.1",
                                     "--directory", root.string()},
            logFile.string());
        // Same check as for nginx, with a longer wait of ten seconds per attempt.
        if (WaitListening(m_port, 10000) && m_process->Running()) return true;
        m_process.reset();
    }
    m_error = "python3 -m http.server did not start (see " + logFile.string() + ")";
    return false;
}

// ------------------------------------------------------------ FaultPeer

FaultPeer::FaultPeer(Mode mode, std::string body, size_t sent) : m_mode(mode), m_body(std::move(body)), m_sent(sent) {
    Listen();
}

// The mode given here has no effect, because Handle tests m_respond before it looks at the mode.
FaultPeer::FaultPeer(Responder respond) : m_mode(Mode::NoResponse), m_respond(std::move(respond)) { Listen(); }

// The socket listens and m_port is set before the thread starts, so Url works as soon as the
// constructor returns. Clients that connect before the first accept wait in the backlog.
void FaultPeer::Listen() {
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(m_listen, 8);
    ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len);
    m_port = ntohs(a.sin_port);
    m_thread = std::thread([this] { Serve(); });
}

FaultPeer::~FaultPeer() {
    // The order matters: set the flag, join, then close. Closing first would leave the thread
    // polling a dead descriptor.
    m_stop = true;
    m_thread.join();
    ::close(m_listen);
}

std::vector<std::string> FaultPeer::Requests() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

void FaultPeer::Serve() {
    while (!m_stop) {
        pollfd p{m_listen, POLLIN, 0};
        // The 20 ms limit lets the loop notice m_stop; a blocking accept could hang the
        // destructor's join.
        if (::poll(&p, 1, 20) <= 0) continue;
        int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        Handle(fd);
        ::close(fd);
    }
}

namespace {
// send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a client that hung up
// into an error return, where SIGPIPE would end the test process.
bool SendAll(int fd, const char* p, size_t n) {
    while (n > 0) {
        ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
        if (w <= 0) return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}
}  // namespace

void FaultPeer::Handle(int fd) {
    std::string request;
    while (request.find("\r\n\r\n") == std::string::npos && !m_stop) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0) continue;
        char buf[4096];
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return;
        request.append(buf, static_cast<size_t>(n));
    }
    std::string method = request.substr(0, request.find(' '));
    // For "GET /file HTTP/1.1" the method has 3 characters, so the path starts at 4; the next
    // space is at 9, giving a length of 9 - 3 - 1 = 5.
    std::string path = request.substr(method.size() + 1, request.find(' ', method.size() + 1) - method.size() - 1);
    std::string range = "-";
    // The 15 skipped characters are the line break (2), "Range: " (7) and "bytes=" (6), so "Range:
    // bytes=400-" is recorded as "400-". The search for the end starts at r + 2 to step over the
    // line break that begins the match.
    if (auto r = request.find("\r\nRange: "); r != std::string::npos)
        range = request.substr(r + 15, request.find("\r\n", r + 2) - r - 15);  // after "Range: bytes="
    {
        // Recorded before any answer is sent, so a test that has seen the response will find its
        // request in the list.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_requests.push_back(method + " " + path + " " + range);
    }
    // Discards what the client sends and returns once it closes, recv fails or the peer is being
    // destroyed.
    auto waitUntilClosedOrStopped = [&] {
        while (!m_stop) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            char buf[512];
            if (::recv(fd, buf, sizeof buf, 0) <= 0) return;
        }
    };
    if (m_respond) {
        m_respond(fd, request);
        return;
    }
    if (m_mode == Mode::NoResponse) {
        waitUntilClosedOrStopped();
        return;
    }
    std::string head = "HTTP/1.1 200 OK\r\nConnection: close\r\n";
    // Announces the whole body even when less will be sent: with 1000 bytes and m_sent 400, the
    // client is left 600 short.
    if (m_mode != Mode::NoLength) head += "Content-Length: " + std::to_string(m_body.size()) + "\r\n";
    head += "\r\n";
    if (!SendAll(fd, head.data(), head.size()) || method == "HEAD") return;
    if (m_mode == Mode::NoLength) {
        SendAll(fd, m_body.data(), m_body.size());
        return;
    }
    // For CloseMidBody, Serve closes the connection right after this returns; Stall keeps it open.
    SendAll(fd, m_body.data(), std::min(m_sent, m_body.size()));
    if (m_mode == Mode::Stall) waitUntilClosedOrStopped();
}

}  // namespace gs::nettest
