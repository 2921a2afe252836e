/*
 * Fetches local files through WebRequest and checks the text, result and error it reports. A
 * request finishes only when the engine ticks, so the Run helper alternates short sleeps with
 * ticks until the request is done. The failure tests cover a missing file, an unsupported scheme
 * and a source that never delivers data.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "platform/core/web_request.h"
#include "test_support.h"

namespace gs {
namespace {

class WebRequestTest : public ::testing::Test, public test::EngineFixture {
protected:
    // Waits for up to 500 rounds of at least 5 ms, so about 2.5 seconds or more, which leaves room
    // for the one-second timeouts used below. It gives up silently, so a caller that depends on
    // completion has to check isDone.
    std::shared_ptr<WebRequest> Run(const std::string& url, int timeout) {
        auto req = WebRequest::Get(url);
        req->timeout = timeout;
        req->SendWebRequest();
        for (int i = 0; i < 500 && !req->isDone(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            Tick(0.005);
        }
        return req;
    }
};

TEST_F(WebRequestTest, ReadsFileAddressesAndPlainPaths) {
    auto file = dir.path() / "package" / "My Data.txt";
    std::ofstream(file, std::ios::binary) << "a|b\nc|d";
    // The path already begins with a slash, so this address has four. The next one has the usual
    // three and writes the space as %20, which must be decoded to find the same file.
    auto viaUrl = Run("file:///" + file.string(), 1);
    ASSERT_TRUE(viaUrl->isDone());
    EXPECT_EQ(viaUrl->result(), WebRequest::Result::Success);
    EXPECT_EQ(viaUrl->text(), "a|b\nc|d");
    auto encoded = Run("file://" + (dir.path() / "package").string() + "/My%20Data.txt", 1);
    EXPECT_EQ(encoded->text(), "a|b\nc|d");
    auto plain = Run(file.string(), 1);
    EXPECT_EQ(plain->text(), "a|b\nc|d");
}

TEST_F(WebRequestTest, CompletionIsSeenOnlyAfterADrain) {
    auto file = dir.path() / "f.txt";
    std::ofstream(file) << "x";
    auto req = WebRequest::Get("file://" + file.string());
    req->SendWebRequest();
    // Gives the read time to finish in the background. Even then isDone must stay false until a
    // Tick delivers the completion.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(req->isDone());
    Tick(0.02);
    EXPECT_TRUE(req->isDone());
}

TEST_F(WebRequestTest, ErrorKinds) {
    auto missing = Run("file:///" + (dir.path() / "nope.txt").string(), 1);
    // A missing file is reported as a connection error with an empty text, not as a kind of its
    // own.
    EXPECT_EQ(missing->result(), WebRequest::Result::ConnectionError);
    EXPECT_EQ(missing->error(), "Cannot connect to destination host");
    EXPECT_EQ(missing->text(), "");
    auto http = Run("http://example.invalid/x", 1);
    EXPECT_EQ(http->result(), WebRequest::Result::ConnectionError);
    EXPECT_EQ(http->error(), "Unsupported protocol");
}

TEST_F(WebRequestTest, TimesOutOnASourceThatNeverAnswers) {
    // A named pipe with a writer that sends nothing keeps the reader waiting, so only the
    // one-second timeout can end the request.
    auto fifo = dir.path() / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Keep a writer open so the reader waits instead of seeing end of file.
    int writer = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    auto req = Run("file://" + fifo.string(), 1);
    ::close(writer);
    ASSERT_TRUE(req->isDone());
    EXPECT_EQ(req->result(), WebRequest::Result::ConnectionError);
    EXPECT_EQ(req->error(), "Request timeout");
}

}  // namespace
}  // namespace gs
