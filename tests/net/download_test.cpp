// HttpDownLoad against real servers on loopback: nginx (ranges, HTTPS with a
// test CA), Python's http.server (whole file on a range request) and a
// fault peer (close mid-body, stall, no answer, no length).
#include <sys/socket.h>

#include "download_fixture.h"
#include "net/worker_thread.h"
#include "platform/core/dispatcher.h"

namespace gs {
namespace {

using namespace nettest;

// Downloads files from loopback servers into a local folder and checks the outcome from several
// sides: the bytes on disk, the object's counters, the callbacks, the log line and the requests
// the server saw. A test prepares the file on disk, attaches its callbacks before DownLoad, waits
// for the worker to stop and only then looks at the results. The nginx server and its request log
// are shared by the tests, so a loop that compares requests clears the log first. The later tests
// feed the downloader cut, stalled, false or changed answers and check what is left for a resume.
TEST_F(DownloadTest, ResumesFromTheBytesOnDiskAndAsksForHeadOnlyWithoutATotal) {
    struct Case {
        int64_t total;
        std::vector<std::string> requests;
    };
    // A request is noted as method, path, range and status, with "-" for no range. A known total
    // goes straight to the GET, and a total of 0 needs a HEAD first to learn the length.
    const Case cases[] = {
        {1000, {"GET /file1000 bytes=400- 206"}},
        {0, {"HEAD /file1000 - 200", "GET /file1000 bytes=400- 206"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.total);
        s_nginx->ClearRequests();
        fs::path file = Local("res/" + std::to_string(c.total) + "/f.bin");
        // With 400 of the 1000 bytes present, the range has to begin at byte 400.
        WriteFile(file, kContent.substr(0, 400));
        HttpDownLoad d;
        Recorder rec;
        rec.Attach(d);
        d.DownLoad(s_nginx->Url("/file1000"), file.string(), c.total, 0, 0);
        ASSERT_TRUE(WaitStopped(d));
        EXPECT_TRUE(d.isDone());
        EXPECT_EQ(d.progress(), 1.0f);
        EXPECT_EQ(d.m_nDownLoadBytes(), 1000);
        EXPECT_EQ(ReadFile(file), kContent);
        EXPECT_EQ(s_nginx->Requests(c.requests.size()), c.requests);
        auto p = rec.Progress();
        ASSERT_FALSE(p.empty());
        EXPECT_GT(p.front(), 400);  // the offset plus the first chunk
        // Progress counts the bytes in the file, not the 600 fetched by this attempt.
        EXPECT_EQ(p.back(), 1000);
        EXPECT_EQ(rec.Errors(), 0);
    }
}

// 1000 bytes on disk against a total of 1000 leave nothing to fetch, so the object is done without
// a HEAD, a GET or a progress call.
TEST_F(DownloadTest, ACompleteFileMakesNoRequest) {
    fs::path file = Local("done.bin");
    WriteFile(file, kContent);
    HttpDownLoad d;
    Recorder rec;
    rec.Attach(d);
    d.DownLoad(s_nginx->Url("/file1000"), file.string(), 1000, 0, 0);
    ASSERT_TRUE(WaitStopped(d));
    EXPECT_TRUE(d.isDone());
    EXPECT_EQ(d.progress(), 1.0f);
    EXPECT_TRUE(rec.Progress().empty());
    EXPECT_TRUE(s_nginx->Requests().empty());
}

TEST_F(DownloadTest, ProgressIsASingleFloatDivisionAboveTwoToThe24) {
    // 2^24 + 3 bytes: as a float the total is 16777220, and so is the count
    // of bytes on disk at the end; progress is their float quotient, 1.
    fs::path file = Local("sparse.bin");
    WriteFile(file, "");
    // Growing the file by resize leaves it full of zeros without writing 16 MiB, and only the last
    // 3 bytes travel.
    fs::resize_file(file, 1u << 24);
    HttpDownLoad d;
    d.DownLoad(s_nginx->Url("/sparse"), file.string(), (1 << 24) + 3, 0, 0);
    ASSERT_TRUE(WaitStopped(d));
    EXPECT_EQ(fs::file_size(file), (1u << 24) + 3);
    EXPECT_EQ(d.m_nDownLoadBytes(), (1 << 24) + 3);
    // Floats above 2^24 are 2 apart, so 16777219 lies midway between 16777218 and 16777220 and
    // rounds to the latter. Both sides of the division round alike.
    EXPECT_EQ(d.progress(), 1.0f);
    EXPECT_TRUE(d.isDone());
    EXPECT_EQ(s_nginx->Requests(1), (std::vector<std::string>{"GET /sparse bytes=16777216- 206"}));
}

TEST_F(DownloadTest, AnEarlyEndIsAnErrorAndLeavesTheFileToResumeByANewObject) {
    fs::path file = Local("early.bin");
    {
        // The peer closes after 300 bytes of the body, short of the 1000 expected.
        FaultPeer peer(FaultPeer::Mode::CloseMidBody, kContent, 300);
        LogCapture log;
        HttpDownLoad d;
        Recorder rec;
        rec.Attach(d);
        d.DownLoad(peer.Url(), file.string(), 1000, 0, 0);
        ASSERT_TRUE(WaitStopped(d));
        EXPECT_FALSE(d.isDone());
        EXPECT_LT(d.progress(), 1.0f);
        EXPECT_EQ(d.m_nDownLoadBytes(), 300);
        // The script hears of it instead of waiting for isDone.
        EXPECT_EQ(rec.Errors(), 1);
        EXPECT_TRUE(HasLine(log, "下载失败CURLE_PARTIAL_FILE"));
        EXPECT_EQ(fs::file_size(file), 300u);
    }
    // A new object is needed because DownLoad may be called only once on each.
    HttpDownLoad again;
    again.DownLoad(s_nginx->Url("/file1000"), file.string(), 1000, 0, 0);
    ASSERT_TRUE(WaitStopped(again));
    EXPECT_TRUE(again.isDone());
    EXPECT_EQ(ReadFile(file), kContent);
    EXPECT_EQ(s_nginx->Requests(1), (std::vector<std::string>{"GET /file1000 bytes=300- 206"}));
}

TEST_F(DownloadTest, ClearDuringATransferStopsItKeepsTheFileAndCallsNothingMore) {
    fs::path file = Local("cleared.bin");
    HttpDownLoad d;
    // These are atomic because the progress callback runs on the worker thread unless delivery on
    // the main thread is asked for.
    std::atomic<int> calls{0};
    std::atomic<bool> cleared{false};
    std::atomic<int> afterClear{0};
    d.SetDownloadProgressCallBack([&](int32_t) {
        // cleared turns true only after Clear has returned, so a call that is under way while
        // Clear runs is not held against it.
        if (cleared) ++afterClear;
        ++calls;
    });
    // Stopping on purpose is not a failure, so an error call at any time counts as a wrong one.
    d.SetDownloadExceptionCallBack([&] { ++afterClear; });
    d.DownLoad(s_nginx->Url("/slow/big"), file.string(), 2 << 20, 0, 0);
    // Waiting for the first progress call makes sure that Clear meets a transfer in progress.
    ASSERT_TRUE(WaitFor([&] { return calls > 0; }));
    d.Clear();
    cleared = true;
    EXPECT_TRUE(d.isStop());
    EXPECT_FALSE(d.isDone());
    EXPECT_TRUE(d.url().empty());
    EXPECT_TRUE(d.savePath().empty());
    d.Destroy();  // the worker ends promptly, not after the rest of the 8 s transfer
    EXPECT_EQ(afterClear, 0);
    // The worker has ended with Destroy, so the size no longer moves between the checks below.
    auto size = fs::file_size(file);
    EXPECT_GT(size, 0u);
    EXPECT_LT(size, 2u << 20);
    // What is kept must be an exact beginning of the served file, or a later resume would build on
    // wrong bytes.
    EXPECT_EQ(ReadFile(file), PatternText(2 << 20, 3).substr(0, size));
}

TEST_F(DownloadTest, QueuedMainThreadCallbacksAreDroppedByClear) {
    // Leftovers of other tests would otherwise count in Pending() further down.
    MainThreadDispatcher::Instance().Drain();
    fs::path file = Local("queued.bin");
    HttpDownLoad d;
    d.SetDeliverOnMainThread(true);
    std::vector<int32_t> seen;
    const auto mainThread = std::this_thread::get_id();
    // Plain variables are enough here, since the callback runs inside Drain on this same thread.
    bool offThread = false;
    d.SetDownloadProgressCallBack([&](int32_t v) {
        // The |= keeps the flag set once a single call has come from another thread.
        offThread |= std::this_thread::get_id() != mainThread;
        seen.push_back(v);
    });
    d.DownLoad(s_nginx->Url("/file1000"), file.string(), 1000, 0, 0);
    ASSERT_TRUE(WaitStopped(d));
    EXPECT_TRUE(seen.empty());  // nothing runs before the drain
    MainThreadDispatcher::Instance().Drain();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), 1000);
    EXPECT_FALSE(offThread);

    // A second download whose notifications are queued, then cleared.
    seen.clear();
    fs::path file2 = Local("queued2.bin");
    HttpDownLoad e;
    e.SetDeliverOnMainThread(true);
    e.SetDownloadProgressCallBack([&](int32_t v) { seen.push_back(v); });
    e.DownLoad(s_nginx->Url("/file1000"), file2.string(), 1000, 0, 0);
    ASSERT_TRUE(WaitStopped(e));
    // This shows that something was waiting to be dropped. Without it the empty list below would
    // prove nothing.
    EXPECT_GT(MainThreadDispatcher::Instance().Pending(), 0u);
    // The transfer is already over, so Clear has to take back queued notifications and not just
    // stop a worker.
    e.Clear();
    MainThreadDispatcher::Instance().Drain();
    EXPECT_TRUE(seen.empty());
}

TEST_F(DownloadTest, DownLoadTwiceIsAnError) {
    HttpDownLoad d;
    d.DownLoad(s_nginx->Url("/file1000"), Local("twice.bin").string(), 1000, 0, 0);
    try {
        d.DownLoad(s_nginx->Url("/file1000"), Local("twice.bin").string(), 1000, 0, 0);
        ADD_FAILURE() << "no error";
    } catch (const DownloadError& e) {
        // rfind with position 0 matches only at the start of the message. The Lua binding puts its
        // own function name in front of this text.
        EXPECT_EQ(std::string(e.what()).rfind("DownLoad:", 0), 0u) << e.what();
    }
    d.Destroy();
}

TEST_F(DownloadTest, FailuresAreLoggedWithCurlsStatusAndCallTheErrorCallback) {
    // A plain file in the place of a folder makes creating "blocker/sub" fail for every user,
    // which missing permissions would not do for root.
    fs::path blocker = Local("blocker");
    WriteFile(blocker, "a file where a folder should be");
    struct Case {
        const char* name;
        std::string url;
        std::string path;
        int64_t total;
        std::string log;
    };
    // Each failure is logged under the name of a curl status, even one on the disk side such as a
    // folder that cannot be made. The refused case passes a total of 0, so the HEAD for the length
    // is what fails.
    const Case cases[] = {
        {"error status", s_nginx->Url("/missing"), Local("missing.bin").string(), 1000,
         "下载失败CURLE_HTTP_RETURNED_ERROR"},
        {"length query refused", "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/x",
         Local("refused.bin").string(), 0, "下载失败CURLE_COULDNT_CONNECT"},
        {"folder cannot be made", s_nginx->Url("/file1000"), (blocker / "sub/f.bin").string(), 1000,
         "下载失败CURLE_WRITE_ERROR"},
        {"not a web address", "file:///etc/hostname", Local("file.bin").string(), 10,
         "下载失败CURLE_UNSUPPORTED_PROTOCOL"},
        {"no save path", s_nginx->Url("/file1000"), "", 1000, "下载失败CURLE_WRITE_ERROR"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        HttpDownLoad d;
        Recorder rec;
        rec.Attach(d);
        d.DownLoad(c.url, c.path, c.total, 0, 0);
        ASSERT_TRUE(WaitStopped(d));
        ASSERT_TRUE(WaitFor([&] { return rec.Errors() == 1; }));
        EXPECT_FALSE(d.isDone());
        // On a mismatch the last captured line is printed. The empty check is needed because
        // back() on an empty list is undefined.
        EXPECT_TRUE(HasLine(log, c.log)) << (log.Lines().empty() ? "" : log.Lines().back());
    }
}

TEST_F(DownloadTest, ResponseAndReadTimeOutsEndTheTransfer) {
    struct Case {
        FaultPeer::Mode mode;
        int32_t time, readWriteTime;
    };
    // Each case sets one of the two limits to 200 ms: the first waits for an answer that never
    // comes, the second for more data after 100 bytes.
    const Case cases[] = {
        {FaultPeer::Mode::NoResponse, 200, 0},
        {FaultPeer::Mode::Stall, 0, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        FaultPeer peer(c.mode, kContent, 100);
        LogCapture log;
        HttpDownLoad d;
        Recorder rec;
        rec.Attach(d);
        auto start = std::chrono::steady_clock::now();
        d.DownLoad(peer.Url(), Local("timeout.bin").string(), 1000, c.time, c.readWriteTime);
        ASSERT_TRUE(WaitStopped(d));
        auto took = std::chrono::steady_clock::now() - start;
        // The lower bound shows that the transfer really waited, with 10 ms of slack for timers.
        // The upper one shows that it did not hang.
        EXPECT_GE(took, std::chrono::milliseconds(190));
        EXPECT_LT(took, std::chrono::seconds(5));
        EXPECT_EQ(rec.Errors(), 1);
        EXPECT_FALSE(d.isDone());
        EXPECT_TRUE(HasLine(log, "下载失败CURLE_OPERATION_TIMEDOUT"));
        // Both cases use the same file name, so bytes left by one would turn the next into a
        // resume.
        fs::remove(Local("timeout.bin"));
    }
}

TEST_F(DownloadTest, UnknownLengthIsReadToTheEndOfTheStream) {
    FaultPeer peer(FaultPeer::Mode::NoLength, kContent);
    fs::path file = Local("nolength.bin");
    HttpDownLoad d;
    Recorder rec;
    rec.Attach(d);
    d.DownLoad(peer.Url(), file.string(), 0, 0, 0);
    ASSERT_TRUE(WaitStopped(d));
    EXPECT_TRUE(d.isDone());
    EXPECT_EQ(d.progress(), 1.0f);
    EXPECT_EQ(ReadFile(file), kContent);
    EXPECT_EQ(rec.Errors(), 0);
    // The HEAD brings no length, and the download goes on with the GET all the same. The end of
    // the stream then decides that the file is complete.
    EXPECT_EQ(peer.Requests(), (std::vector<std::string>{"HEAD /file -", "GET /file 0-"}));
}

TEST_F(DownloadTest, AWholeFileAnswerToARangeStartsTheFileOver) {
    fs::path root = m_dir.path() / "py";
    WriteFile(root / "file1000", kContent);
    // Python's http.server ignores the Range header and answers 200 with the whole file, which is
    // the answer this test needs.
    PythonHttpServer py;
    if (!FindProgram({"/usr/bin/python3", "python3"})) GTEST_SKIP() << "python3 is not installed (scripts/install-deps installs it)";
    ASSERT_TRUE(py.Start(root, m_dir.path() / "py.log")) << py.error();
    fs::path file = Local("whole.bin");
    WriteFile(file, kContent.substr(0, 400));
    HttpDownLoad d;
    Recorder rec;
    rec.Attach(d);
    d.DownLoad(py.Url("/file1000"), file.string(), 1000, 0, 0);
    ASSERT_TRUE(WaitStopped(d));
    EXPECT_TRUE(d.isDone());
    EXPECT_EQ(ReadFile(file), kContent);  // not 400 + 1000 bytes
    auto p = rec.Progress();
    ASSERT_FALSE(p.empty());
    EXPECT_EQ(p.back(), 1000);
    // Starting over must not show as a count that falls or repeats. The first value is not
    // compared with 400, since counting begins again at zero.
    for (size_t i = 1; i < p.size(); ++i) EXPECT_GT(p[i], p[i - 1]);
}

TEST_F(DownloadTest, HttpsChecksTheServersCertificate) {
    if (!FindProgram({"/usr/bin/openssl", "openssl"}))
        GTEST_SKIP() << "the openssl command is not installed (scripts/install-deps installs it)";
    ASSERT_TRUE(s_certsMade) << "the openssl command could not make the test CA (see openssl.log in the suite's folder)";
    struct Case {
        const char* name;
        bool trustTestCa;
        std::string host;
        bool ok;
    };
    const Case cases[] = {
        {"trusted", true, "127.0.0.1", true},
        {"unknown CA", false, "127.0.0.1", false},
        {"name mismatch", true, "localhost", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The setting is static and holds for the whole class, so each case sets it before its own
        // download instead of inheriting the one before.
        HttpDownLoad::SetCertificateAuthorityFile(c.trustTestCa ? s_certs.caPem : "");
        LogCapture log;
        fs::path file = Local(std::string("tls-") + c.name);
        HttpDownLoad d;
        Recorder rec;
        rec.Attach(d);
        d.DownLoad(s_nginx->HttpsUrl(c.host, "/file1000"), file.string(), 0, 0, 0);
        ASSERT_TRUE(WaitStopped(d));
        EXPECT_EQ(d.isDone(), c.ok);
        // The total is 0, so a HEAD comes first. A single error shows that its failure ends the
        // attempt and is not reported again by a GET.
        EXPECT_EQ(rec.Errors(), c.ok ? 0 : 1);
        if (c.ok) {
            EXPECT_EQ(ReadFile(file), kContent);
        } else {
            EXPECT_TRUE(HasLine(log, "下载失败CURLE_PEER_FAILED_VERIFICATION"));
        }
    }
}

TEST_F(DownloadTest, DroppingARunningObjectIsSafe) {
    // The counter lives outside the block because the callback refers to it, and it must outlast
    // the object to show late calls.
    std::atomic<int> calls{0};
    {
        HttpDownLoad d;
        d.SetDownloadProgressCallBack([&](int32_t) { ++calls; });
        d.DownLoad(s_nginx->Url("/slow/big"), Local("dropped.bin").string(), 2 << 20, 0, 0);
        ASSERT_TRUE(WaitFor([&] { return calls > 0; }));
    }
    int at = calls;
    // Joining gives a worker that is still winding down the time to make a wrong call, which the
    // comparison below would then reveal.
    BackgroundThreads::Instance().JoinAll();
    EXPECT_EQ(calls, at);
}

// Sends the whole text, since one send may take only part of it. MSG_NOSIGNAL turns a connection
// closed by the client into a false result instead of a SIGPIPE that would end the test program.
bool SendText(int fd, const std::string& text) {
    const char* p = text.data();
    size_t n = text.size();
    while (n > 0) {
        const ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
        if (w <= 0) return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// Servers that answer with something other than the file asked for. None of
// them may end in isDone, and each ends in one error callback.
TEST_F(DownloadTest, AnswersThatAreNotTheFileAreErrorsNeverDone) {
    const std::string whole = kContent;  // 1000 bytes
    struct Case {
        const char* name;
        std::string onDisk;  // the file before the attempt
        FaultPeer::Responder respond;
        std::string log;
        size_t sizeAfter;  // of the file after the attempt
    };
    // In each case sizeAfter equals the size of onDisk, 0 or 400: a refused answer must leave the
    // file as it was, without a byte of the wrong body. The responders refer to whole, which
    // therefore has to outlive them.
    const Case cases[] = {
        {"an endless body against a total of 1000", "",
         [](int fd, const std::string&) {
             // No length is announced, so only the caller's total of 1000 can show that the body
             // is too long.
             SendText(fd, "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
             const std::string chunk(64 * 1024, 'z');
             // The loop is bounded at 16384 chunks of 64 KiB, 1 GiB in all, and normally ends
             // sooner because SendText fails once the client hangs up.
             for (int i = 0; i < 16 * 1024 && SendText(fd, chunk); ++i) {
             }
         },
         "下载失败CURLE_FILESIZE_EXCEEDED", 0},
        {"a 206 that starts at the beginning instead of byte 400", whole.substr(0, 400),
         [&](int fd, const std::string&) {
             // The range asked for starts at 400. Appending this body would give 1400 bytes with
             // the first 400 doubled.
             SendText(fd, "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-999/1000\r\nContent-Length: 1000\r\n"
                          "Connection: close\r\n\r\n" + whole);
         },
         "下载失败CURLE_RANGE_ERROR", 400},
        {"a 206 of a file of another length", whole.substr(0, 400),
         [&](int fd, const std::string&) {
             // The start is right and the 605 bytes are consistent in themselves, 600 plus the 5
             // of "extra". Only the full length, 1005 instead of 1000, gives the answer away.
             SendText(fd, "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 400-1004/1005\r\nContent-Length: 605\r\n"
                          "Connection: close\r\n\r\n" + whole.substr(400) + "extra");
         },
         "下载失败CURLE_RANGE_ERROR", 400},
        {"a 206 without Content-Range", whole.substr(0, 400),
         [&](int fd, const std::string&) {
             // These are the right 600 bytes, but nothing in the answer says where they belong, so
             // they are refused too.
             SendText(fd, "HTTP/1.1 206 Partial Content\r\nContent-Length: 600\r\nConnection: close\r\n\r\n" +
                              whole.substr(400));
         },
         "下载失败CURLE_RANGE_ERROR", 400},
        {"a whole file of another length", "",
         [&](int fd, const std::string&) {
             // A 200 answer is measured against the total as well: 1200 announced bytes do not fit
             // 1000, and the file stays empty.
             SendText(fd, "HTTP/1.1 200 OK\r\nContent-Length: 1200\r\nConnection: close\r\n\r\n" + whole +
                              std::string(200, 'q'));
         },
         "下载失败CURLE_RANGE_ERROR", 0},
        {"a 206 body longer than its range", whole.substr(0, 400),
         [&](int fd, const std::string&) {
             // The header agrees with the request, and with no Content-Length the 5000 extra bytes
             // show only while the body is being read.
             SendText(fd, "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 400-999/1000\r\nConnection: close\r\n\r\n" +
                              whole.substr(400) + std::string(5000, 'q'));
         },
         "下载失败CURLE_FILESIZE_EXCEEDED", 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path file = Local("hostile.bin");
        // The cases share one file name, and 400 bytes left by one would make the next a resume.
        fs::remove(file);
        if (!c.onDisk.empty()) WriteFile(file, c.onDisk);
        FaultPeer peer(c.respond);
        LogCapture log;
        HttpDownLoad d;
        Recorder rec;
        rec.Attach(d);
        d.DownLoad(peer.Url(), file.string(), 1000, 0, 0);
        ASSERT_TRUE(WaitStopped(d));
        EXPECT_FALSE(d.isDone());
        EXPECT_EQ(rec.Errors(), 1);
        EXPECT_TRUE(HasLine(log, c.log)) << (log.Lines().empty() ? "" : log.Lines().back());
        EXPECT_EQ(fs::file_size(file), c.sizeAfter);
        // Comparing the content catches a file whose size is right but whose first 400 bytes were
        // overwritten.
        EXPECT_EQ(ReadFile(file), whole.substr(0, c.sizeAfter));
    }
}

// A resume sends the validator of the bytes on disk as If-Range: a file
// changed on the server since comes back whole and replaces them; an
// unchanged one continues where the bytes end.
TEST_F(DownloadTest, AResumeOfAChangedFileStartsOverFromZero) {
    // Both versions are exactly 1 MiB long, so the length cannot betray the change and only the
    // validator can.
    const std::string first = PatternText(1 << 20, 11);
    const std::string second = PatternText(1 << 20, 12);
    for (bool changed : {false, true}) {
        SCOPED_TRACE(changed ? "changed" : "unchanged");
        fs::path served = s_dir->path() / "www" / "changing";
        WriteFile(served, first);
        std::error_code ec;
        // The link serves the same file under the slow path. On the second pass it already exists,
        // and ec takes up that error.
        fs::create_symlink("../changing", s_dir->path() / "www" / "slow" / "changing", ec);
        fs::path file = Local(changed ? "changed.bin" : "same.bin");
        {
            // The first attempt stops after its first bytes.
            HttpDownLoad d;
            d.DownLoad(s_nginx->Url("/slow/changing"), file.string(), 1 << 20, 0, 0);
            ASSERT_TRUE(WaitFor([&] { return d.m_nDownLoadBytes() > 0; }));
            d.Destroy();
        }
        // nginx logs the cut request when it notices the close, which on a
        // busy machine can be after the next request has begun: wait for it.
        ASSERT_TRUE(WaitFor([&] {
            for (const std::string& r : s_nginx->Requests())
                if (r.rfind("GET /slow/changing ", 0) == 0) return true;
            return false;
        }));
        // How much arrives before the stop differs from run to run, so the expected range is built
        // from the measured size.
        const size_t partial = fs::file_size(file);
        ASSERT_GT(partial, 0u);
        ASSERT_LT(partial, first.size());
        // The validator is stored next to the partial file, which lets a new object resume with
        // it.
        ASSERT_TRUE(fs::exists(file.string() + HttpDownLoad::kValidatorSuffix));
        if (changed) {
            WriteFile(served, second);
            // nginx derives its validators from the file's time and length. The length is
            // unchanged and both writes may fall in the same second, so the time is moved on by an
            // hour.
            fs::last_write_time(served, fs::last_write_time(served) + std::chrono::hours(1));
        }
        s_nginx->ClearRequests();
        HttpDownLoad again;
        Recorder rec;
        rec.Attach(again);
        // The path differs from the first attempt but leads to the same file, so nginx gives it
        // the same validator.
        again.DownLoad(s_nginx->Url("/changing"), file.string(), 1 << 20, 0, 0);
        ASSERT_TRUE(WaitStopped(again));
        EXPECT_TRUE(again.isDone());
        EXPECT_EQ(rec.Errors(), 0);
        // EXPECT_TRUE on the comparison keeps a failure from printing two strings of 1 MiB.
        EXPECT_TRUE(ReadFile(file) == (changed ? second : first));
        // The request is the same in both passes and only the answer differs: 206 continues the
        // file, 200 replaces it.
        EXPECT_EQ(s_nginx->Requests(1), (std::vector<std::string>{"GET /changing bytes=" + std::to_string(partial) +
                                                                  "- " + (changed ? "200" : "206")}));
        // Nothing is left beside a complete file.
        EXPECT_FALSE(fs::exists(file.string() + HttpDownLoad::kValidatorSuffix));
    }
}

// An empty file on the server completes, whether its length is announced
// (HEAD answers 0: nothing more is asked) or not (the body simply ends).
TEST_F(DownloadTest, AZeroByteFileCompletes) {
    WriteFile(s_dir->path() / "www" / "empty", "");
    FaultPeer noLength(FaultPeer::Mode::NoLength, "");
    struct Case {
        const char* name;
        std::string url;
    };
    const Case cases[] = {
        {"length announced", s_nginx->Url("/empty")},
        {"no length", noLength.Url()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path file = Local(std::string("empty/") + c.name);
        HttpDownLoad d;
        Recorder rec;
        rec.Attach(d);
        d.DownLoad(c.url, file.string(), 0, 0, 0);
        ASSERT_TRUE(WaitStopped(d));
        EXPECT_TRUE(d.isDone());
        // Zero bytes of zero would be NaN as a plain division, so completion has to give 1 by
        // itself.
        EXPECT_EQ(d.progress(), 1.0f);
        EXPECT_EQ(rec.Errors(), 0);
        // The file must be created even though no byte of a body is ever written to it.
        EXPECT_TRUE(fs::exists(file));
        EXPECT_EQ(fs::file_size(file), 0u);
    }
    // Only the first case goes to nginx. Its HEAD answers 0, the file is complete at once, and no
    // GET may follow.
    EXPECT_EQ(s_nginx->Requests(1), (std::vector<std::string>{"HEAD /empty - 200"}));
}

}  // namespace
}  // namespace gs
