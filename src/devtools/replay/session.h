#pragma once
// Record and replay of a run: `gameshell play|run CONTENT --record FILE`
// keeps what the game receives from outside (the host's pointer and key
// input with its frame, the screen size, every frame's time step, the seed
// of the engine's random numbers, every event taken from the game-server
// connection and what downloads delivered: the bytes they wrote, what the
// game read of them and their callbacks); `gameshell run CONTENT --replay
// FILE` runs the game headless on the recorded clock and feeds it the same
// at the same frames without touching the network. What the game sends (its
// messages, connection targets and download URLs) is compared with the
// recording: the first difference is a divergence, reported with its frame.
// The network is reached through its seam (net/net_seam.h), input through
// the input's observer; nothing is installed in other runs.
//
// Main thread, except where NetSeam says otherwise.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "devtools/replay/ad_session.h"
#include "devtools/replay/session_file.h"
#include "net/net_seam.h"

namespace gs::devtools {

class SessionRecorder : public NetSeam {
public:
    SessionRecorder(std::string path, int width, int height, uint32_t seed);
    ~SessionRecorder() override;  // uninstalls

    // Frame `frame` (1 = the first) is about to run: host input from now on
    // belongs to it.
    void BeginFrame(uint64_t frame);
    // Its time step (whole microseconds) and the screen size, just before it
    // runs.
    void Step(uint64_t stepMicros, int width, int height);
    // Writes the file (after the last frame). False with `error`.
    bool Finish(uint64_t frames, std::string& error);

    bool Connect(const std::string& ip, const std::string& port, const std::function<bool()>& direct) override;
    std::optional<CSocketEvent> TakeEvent(const std::function<std::optional<CSocketEvent>()>& direct) override;
    bool Send(int16_t id, const uint8_t* body, size_t size, const std::function<bool()>& direct) override;
    void Close(const std::function<void()>& direct) override;
    uint64_t DownloadStart(const std::string& url, const std::string& path, int64_t total, bool& standIn,
                           std::function<void(DownloadCall, int32_t)> deliver) override;
    double DownloadRead(uint64_t id, DownloadValue what, double direct) override;
    void DownloadCallback(uint64_t id, DownloadCall call, int32_t value) override;
    bool DownloadPost(uint64_t id, std::function<void()> run) override;
    void DownloadSettled(uint64_t id) override;

private:
    std::vector<std::function<void()>> m_posts;  // download callbacks for the next frame
    bool m_delivering = false;                   // BeginFrame is handing them over
    struct Download {
        std::string path;
        uint64_t startSize = 0;
        uint64_t capturedSize = 0;
        SessionRecord bytes;  // the last capture of what it wrote
        double last[4] = {};
        bool seen[4] = {};
        uint64_t reads[4] = {};
    };
    void Add(SessionRecord r);  // stamps the current frame
    void Capture(uint64_t id, Download& d);

    std::string m_path;
    std::mutex m_mutex;  // callbacks may run on a download's worker
    SessionWriter m_writer;
    uint64_t m_frame = 1;
    uint64_t m_calls = 0;  // TakeEvent calls in this frame
    int m_width, m_height;
    std::map<uint64_t, Download> m_downloads;
    uint64_t m_nextDownload = 1;
    std::shared_ptr<AdSessionSdk> m_ads;
};

class SessionReplayer : public NetSeam {
public:
    // Reads the recording; throws SessionFormatError.
    explicit SessionReplayer(const std::string& path);
    ~SessionReplayer() override;  // uninstalls

    int width() const { return m_width; }
    int height() const { return m_height; }
    uint32_t seed() const { return m_seed; }
    uint64_t frames() const { return m_frames; }

    // Frame `frame` is about to run: applies its screen size, queues its
    // input and raises its download callbacks; returns its time step, or
    // nullopt past the recording's end.
    std::optional<double> BeginFrame(uint64_t frame);
    // The first divergence ("" when none): "frame N: ...". Checked at the end
    // too (messages the game did not send).
    std::string Divergence(bool atEnd);

    bool Connect(const std::string& ip, const std::string& port, const std::function<bool()>& direct) override;
    std::optional<CSocketEvent> TakeEvent(const std::function<std::optional<CSocketEvent>()>& direct) override;
    bool Send(int16_t id, const uint8_t* body, size_t size, const std::function<bool()>& direct) override;
    void Close(const std::function<void()>& direct) override;
    uint64_t DownloadStart(const std::string& url, const std::string& path, int64_t total, bool& standIn,
                           std::function<void(DownloadCall, int32_t)> deliver) override;
    double DownloadRead(uint64_t id, DownloadValue what, double direct) override;
    void DownloadCallback(uint64_t, DownloadCall, int32_t) override {}
    // The recorded callbacks are raised at their frames: run at once.
    bool DownloadPost(uint64_t, std::function<void()> run) override {
        run();
        return true;
    }
    void DownloadSettled(uint64_t) override {}

private:
    void Diverge(const std::string& what);

    std::vector<SessionRecord> m_records;
    std::map<uint64_t, std::vector<const SessionRecord*>> m_byFrame;  // host records, events, callbacks
    std::vector<const SessionRecord*> m_connects, m_sends, m_downloads;
    std::map<uint64_t, std::vector<const SessionRecord*>> m_downloadBytes;
    std::map<std::pair<uint64_t, int>, std::vector<const SessionRecord*>> m_reads;
    std::map<std::pair<uint64_t, int>, uint64_t> m_readCount;
    std::map<uint64_t, std::function<void(DownloadCall, int32_t)>> m_deliver;
    size_t m_nextConnect = 0, m_nextSend = 0, m_nextDownload = 0;
    uint64_t m_frame = 0;
    uint64_t m_calls = 0;
    int m_width = 0, m_height = 0;
    uint32_t m_seed = 0;
    uint64_t m_frames = 0;
    std::string m_divergence;
    std::shared_ptr<AdSessionSdk> m_ads;
    std::vector<const SessionRecord*> m_sdkResults;
    size_t m_nextSdkResult = 0;
};

}  // namespace gs::devtools
