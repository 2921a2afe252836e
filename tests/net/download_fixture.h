/*
 * Prepares files with known content, serves them over HTTP and gives the download tests the means
 * to check what HttpDownLoad reports and stores. The server is started once per suite, while its
 * request record and the certificate authority setting are reset before each test. Callbacks fill
 * a Recorder on the worker thread and the test reads it from its own, so both sides go through its
 * mutex.
 */
#pragma once
// The download suites' fixture: one nginx per suite (plain HTTP, HTTPS with
// a test CA, a slow location) over a small document root, and helpers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>

#include "../platform_core/test_support.h"
#include "http_servers.h"
#include "net/http_download.h"
#include "test_support.h"

namespace gs::nettest {

namespace fs = std::filesystem;

inline std::string PatternText(size_t n, uint32_t seed) {
    Bytes b = Pattern(n, seed);
    return std::string(b.begin(), b.end());
}

inline std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    // A missing file also gives an empty string, so a test that must tell the two apart has to
    // check for existence.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFile(const fs::path& p, const std::string& data) {
    fs::create_directories(p.parent_path());
    // The temporary stream is closed at the end of the statement, so the file is complete when the
    // function returns.
    std::ofstream(p, std::ios::binary) << data;
}

// What a download reported through its callbacks (called on the worker).
struct Recorder {
    std::mutex mutex;
    std::vector<int32_t> progress;
    int errors = 0;
    // The callbacks hold `this`, so the recorder must outlive any callback the download can still
    // make.
    void Attach(HttpDownLoad& d) {
        d.SetDownloadProgressCallBack([this](int32_t v) {
            std::lock_guard<std::mutex> lock(mutex);
            progress.push_back(v);
        });
        d.SetDownloadExceptionCallBack([this] {
            std::lock_guard<std::mutex> lock(mutex);
            ++errors;
        });
    }
    // Returns a copy taken under the lock, which the caller can inspect while the worker goes on
    // adding values.
    std::vector<int32_t> Progress() {
        std::lock_guard<std::mutex> lock(mutex);
        return progress;
    }
    int Errors() {
        std::lock_guard<std::mutex> lock(mutex);
        return errors;
    }
};

inline bool WaitStopped(HttpDownLoad& d, std::chrono::milliseconds t = kWait) {
    return WaitFor([&] { return d.isStop(); }, t);
}

inline bool HasLine(const LogCapture& log, const std::string& text) {
    for (const std::string& l : log.Lines())
        if (l.find(text) != std::string::npos) return true;
    return false;
}

inline const std::string kContent = PatternText(1000, 7);

class DownloadTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_dir = std::make_unique<test::TempDir>();
        fs::path root = s_dir->path() / "www";
        WriteFile(root / "file1000", kContent);
        WriteFile(root / "slow/big", PatternText(2 << 20, 3));
        // Sparse: 2^24 + 3 bytes of zeros, nothing on disk.
        WriteFile(root / "sparse", "");
        // 16777219 lies above 2^24, where a float no longer holds every whole number.
        fs::resize_file(root / "sparse", (1u << 24) + 3);
        s_certsMade = s_certs.Make(s_dir->path());
        s_nginx = std::make_unique<NginxServer>();
        s_nginxUp = s_nginx->Start(s_dir->path() / "nginx", root, s_certsMade ? &s_certs : nullptr);
    }
    static void TearDownTestSuite() {
        // The server has to stop before the directory it serves is removed.
        s_nginx.reset();
        s_dir.reset();
    }
    void SetUp() override {
        // Skipped only when nginx is not installed; one that fails to start is a failure.
        if (!s_nginxUp && !FindProgram({"/usr/sbin/nginx", "nginx"}))
            GTEST_SKIP() << s_nginx->error();
        ASSERT_TRUE(s_nginxUp) << s_nginx->error();
        s_nginx->ClearRequests();
        HttpDownLoad::SetCertificateAuthorityFile("");
    }
    fs::path Local(const std::string& name) { return m_dir.path() / name; }

    static inline std::unique_ptr<test::TempDir> s_dir;
    static inline TestCertificates s_certs;
    static inline bool s_certsMade = false;
    static inline std::unique_ptr<NginxServer> s_nginx;
    static inline bool s_nginxUp = false;
    // Fresh for each test, so files downloaded by one test are not seen by the next.
    test::TempDir m_dir;
};

}  // namespace gs::nettest
