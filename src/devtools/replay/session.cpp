/*
 * Two ends of one recording meet here through the same seam. The recorder lets the real call run,
 * keeps its outcome as a record stamped with the current frame, and writes them all out in Finish.
 * The replayer reads that file, sorts its records once in its constructor, and then gives the kept
 * outcomes back without running the direct calls. A driver calls BeginFrame first in every frame,
 * since both sides hand over callbacks there and number the frame's events from it. What the game
 * asks for is matched by order, and the first mismatch is kept as the divergence.
 */
#include "devtools/replay/session.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/input/input.h"
#include "platform/sdk/ad_sdk.h"

namespace gs::devtools {

namespace {

// A file that is missing or cannot be measured counts as 0 bytes, so a download into a new file
// starts from offset 0.
uint64_t FileSize(const std::string& path) {
    std::error_code ec;
    auto n = std::filesystem::file_size(path, ec);
    return ec ? 0 : static_cast<uint64_t>(n);
}

bool InFrame() {
    Engine* e = Engine::Current();
    return e && e->InFrame();
}

// Turns the index of a DownloadValue into a name for divergence messages. The order must match
// that enum.
const char* ValueName(int what) {
    static const char* names[] = {"progress", "isDone", "isStop", "m_nDownLoadBytes"};
    return what >= 0 && what < 4 ? names[what] : "?";
}

}  // namespace

// ---------------------------------------------------------------- recording

SessionRecorder::SessionRecorder(std::string path, int width, int height, uint32_t seed)
    : m_path(std::move(path)), m_width(width), m_height(height) {
    SessionRecord start;
    start.type = RecordType::Start;
    start.frame = 1;
    start.a = static_cast<uint64_t>(width);
    start.b = static_cast<uint64_t>(height);
    start.seed = seed;
    // Goes in before the seam and the observers are installed, so no other record can come first.
    // The replayer refuses a file that begins with anything else.
    m_writer.Add(start);
    NetSeam::Set(this);
    // The host's own input: what arrives between frames (scripts inject
    // during frames, and do so again on replay).
    Input::SetInjectObserver([this](int kind, Vector2 screen, int code) {
        // m_delivering covers the game code that BeginFrame runs itself, which may be outside the
        // engine's frame. Without it, input injected by a callback would be recorded and then
        // arrive twice on replay.
        if (InFrame() || m_delivering) return;  // the game's own, made again on replay
        SessionRecord r;
        // Kinds 3 and 4 are key down and key up, with the key in `code`. The other kinds are
        // pointer or touch input, where `code` goes into s and is used on replay as the touch id
        // for kinds 5 and 6.
        if (kind == 3 || kind == 4) {
            r.type = RecordType::Key;
            r.a = static_cast<uint64_t>(kind);
            r.b = static_cast<uint64_t>(code);
        } else {
            r.type = RecordType::Pointer;
            r.a = static_cast<uint64_t>(kind);
            r.x = screen.x;
            r.y = screen.y;
            r.s = code;
        }
        Add(std::move(r));
    });
    Input::SetTextObserver([this](bool composition, const std::string& utf8, int cursor) {
        if (InFrame() || m_delivering) return;
        SessionRecord r;
        r.type = RecordType::Text;
        r.a = composition ? 1 : 0;
        // A negative cursor wraps in the unsigned field and comes back when the replayer casts it
        // to int. It is used there for compositions only.
        r.b = static_cast<uint64_t>(cursor);
        r.text1 = utf8;
        Add(std::move(r));
    });
    // The ad SDK's answers and calls, in frames.
    m_ads = std::make_shared<AdSessionSdk>(AdMediationSdk::Get(), false);
    // Each query is kept, even when the answer has not changed, because the replayer pairs queries
    // with answers purely by their order.
    m_ads->onResult = [this](const std::string& method, const std::string& placement, const std::string& direct) {
        SessionRecord r;
        r.type = RecordType::SdkResult;
        r.text1 = method;
        r.text2 = placement;
        r.text3 = direct;
        Add(std::move(r));
        return direct;
    };
    AdMediationSdk::Set(m_ads);
}

// The observers hold `this`, so they must go before the recorder does. The seam is cleared only
// while it is still this one; one installed later stays. Finish is not called from here.
SessionRecorder::~SessionRecorder() {
    Input::SetInjectObserver(nullptr);
    Input::SetTextObserver(nullptr);
    if (NetSeam::Current() == this) NetSeam::Set(nullptr);
}

// Locks m_mutex, which is not recursive: a caller that holds it must release it first. That is why
// DownloadStart and DownloadRead close their locked block before adding, and why Finish writes to
// m_writer directly.
void SessionRecorder::Add(SessionRecord r) {
    std::lock_guard<std::mutex> lock(m_mutex);
    r.frame = m_frame;
    m_writer.Add(r);
}

void SessionRecorder::BeginFrame(uint64_t frame) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Set before anything is delivered, so the records the callbacks make below carry the new
        // frame's number.
        m_frame = frame;
        m_calls = 0;
    }
    // Download callbacks that arrived since the last frame, then what the
    // ad SDK said, reach the game now, in this order on replay too.
    std::vector<std::function<void()>> posts;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Taken out under the lock but run without it, because each callback records itself
        // through Add, which locks again. A callback posted while these run waits for the next
        // BeginFrame.
        posts.swap(m_posts);
    }
    m_delivering = true;
    for (auto& run : posts) run();  // each records itself (DownloadCallback)
    for (const AdEvent& e : m_ads->TakeQueued()) {
        SessionRecord r;
        r.type = RecordType::SdkEvent;
        r.a = e.iface;
        r.b = e.method;
        r.text1 = e.s1;
        r.text2 = e.s2;
        r.text3 = e.s3;
        r.c = e.flag;
        // Recorded before the listener is called, so that records made by what the listener does
        // follow the event that caused them.
        Add(std::move(r));
        m_ads->Deliver(e);
    }
    m_delivering = false;
}

void SessionRecorder::Step(uint64_t stepMicros, int width, int height) {
    // The size is kept only when it changes; the first one is in the start record. A run that
    // stays at 1280x720 has no Screen record at all.
    if (width != m_width || height != m_height) {
        m_width = width;
        m_height = height;
        SessionRecord r;
        r.type = RecordType::Screen;
        r.a = static_cast<uint64_t>(width);
        r.b = static_cast<uint64_t>(height);
        Add(std::move(r));
    }
    // Made for every frame, changed or not: the replayer takes a frame without a Step record as
    // the end of the run.
    SessionRecord r;
    r.type = RecordType::Step;
    r.a = stepMicros;
    Add(std::move(r));
}

bool SessionRecorder::Connect(const std::string& ip, const std::string& port, const std::function<bool()>& direct) {
    // The real connection is tried first, and a failed try is recorded too, so the replayed game
    // sees the same failure at the same attempt.
    bool ok = direct();
    SessionRecord r;
    r.type = RecordType::Connect;
    r.text1 = ip;
    r.text2 = port;
    r.a = ok;
    Add(std::move(r));
    return ok;
}

std::optional<CSocketEvent> SessionRecorder::TakeEvent(const std::function<std::optional<CSocketEvent>()>& direct) {
    std::optional<CSocketEvent> e = direct();
    // Counts empty answers as well. If the first call of a frame finds nothing and the second
    // finds an event, one record is kept with a = 1, and on replay the first call again gets
    // nothing and the second gets the event.
    const uint64_t call = m_calls++;
    if (!e) return e;
    SessionRecord r;
    r.type = RecordType::Event;
    r.a = call;
    r.b = static_cast<uint64_t>(e->eEventType);
    r.c = e->nStatus;
    r.s = e->nMessageId;
    // The body is copied into the record. A message without a body leaves the bytes empty and is
    // still recorded.
    if (e->eEventType == emSocketEventType_Receive && e->nBodyLength > 0)
        r.bytes.assign(e->pBody, e->pBody + e->nBodyLength);
    Add(std::move(r));
    return e;
}

bool SessionRecorder::Send(int16_t id, const uint8_t* body, size_t size, const std::function<bool()>& direct) {
    bool ok = direct();
    SessionRecord r;
    r.type = RecordType::Send;
    r.s = id;
    r.a = size;
    // Only the size and a hash of the body are kept, which is enough to tell on replay whether the
    // game sent the same thing.
    r.hash = Fnv1a64(body, size);
    r.b = ok;
    Add(std::move(r));
    return ok;
}

void SessionRecorder::Close(const std::function<void()>& direct) {
    direct();
    SessionRecord r;
    r.type = RecordType::Close;
    Add(std::move(r));
}

uint64_t SessionRecorder::DownloadStart(const std::string& url, const std::string& path, int64_t total, bool& standIn,
                                        std::function<void(DownloadCall, int32_t)>) {
    // The real download goes on, and its callbacks come through DownloadPost, so the deliver
    // function is not used here.
    standIn = false;
    uint64_t id;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Ids count up from 1, which leaves 0 free for the replayer to return for a download the
        // recording does not have.
        id = m_nextDownload++;
        Download& d = m_downloads[id];
        d.path = path;
        // The size before the download writes anything; Capture uses it to tell a continued file's
        // old bytes from the new ones.
        d.startSize = d.capturedSize = FileSize(path);
    }
    SessionRecord r;
    r.type = RecordType::DownloadStart;
    r.a = id;
    r.text1 = url;
    r.s = total;
    Add(std::move(r));
    return id;
}

double SessionRecorder::DownloadRead(uint64_t id, DownloadValue what, double direct) {
    // Indexes the four-entry arrays of Download, so DownloadValue must stay within 0 to 3.
    const int k = static_cast<int>(what);
    SessionRecord r;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_downloads.find(id);
        if (it == m_downloads.end()) return direct;
        Download& d = it->second;
        // Every read is counted, but only a changed value is stored with its number. Reads of 0,
        // 0, 0.5, 0.5, 1 leave three records: 0 at index 0, 0.5 at index 2 and 1 at index 4.
        const uint64_t index = d.reads[k]++;
        if (d.seen[k] && d.last[k] == direct) return direct;  // only changes are kept
        d.seen[k] = true;
        d.last[k] = direct;
        r.type = RecordType::DownloadRead;
        r.a = id;
        r.b = static_cast<uint64_t>(k);
        r.c = index;
        r.x = direct;
    }
    Add(std::move(r));
    return direct;
}

void SessionRecorder::DownloadCallback(uint64_t id, DownloadCall call, int32_t value) {
    SessionRecord r;
    r.type = RecordType::DownloadCall;
    r.a = id;
    r.b = static_cast<uint64_t>(call);
    r.s = value;
    Add(std::move(r));
}

// May be called on a download's worker. Nothing runs here: the callback waits for BeginFrame, so
// that it reaches the game at a frame that can be recorded.
bool SessionRecorder::DownloadPost(uint64_t, std::function<void()> run) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_posts.push_back(std::move(run));
    return true;
}

// Reads what the download has written so far into d.bytes, replacing the previous capture. The
// caller holds m_mutex.
void SessionRecorder::Capture(uint64_t id, Download& d) {
    const uint64_t size = FileSize(d.path);
    // The type tells whether there is a capture yet. Size alone would not do: capturedSize begins
    // as the starting size, so a download that wrote nothing would never get its first, empty
    // capture.
    if (size == d.capturedSize && d.bytes.type == RecordType::DownloadBytes) return;
    // With 1000 bytes at the start and 5000 now, the 4000 bytes from offset 1000 are kept. With
    // only 400 now, the file was begun again and all 400 are kept from offset 0.
    const uint64_t from = size < d.startSize ? 0 : d.startSize;  // a file started over
    std::ifstream in(d.path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(from));
    std::vector<uint8_t> bytes(size - from);
    if (!bytes.empty()) in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A failed read leaves the previous capture in place. With nothing to read the stream's state
    // does not matter, so a missing file gives an empty capture.
    if (!in && !bytes.empty()) return;
    d.capturedSize = size;
    d.bytes.type = RecordType::DownloadBytes;
    d.bytes.a = id;
    d.bytes.b = from;
    d.bytes.bytes = std::move(bytes);
}

void SessionRecorder::DownloadSettled(uint64_t id) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_downloads.find(id);
    if (it != m_downloads.end()) Capture(id, it->second);
}

bool SessionRecorder::Finish(uint64_t frames, std::string& error) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Captures again, which also covers downloads that never settled. Only here do the bytes reach
    // the writer, so each download has at most one bytes record.
    for (auto& [id, d] : m_downloads) {
        Capture(id, d);
        if (d.bytes.type == RecordType::DownloadBytes) {
            d.bytes.frame = m_frame;
            m_writer.Add(d.bytes);
        }
    }
    SessionRecord end;
    end.type = RecordType::End;
    end.frame = m_frame;
    // The frame count at which the replay stops. The replayer rejects a file without this record.
    end.a = frames;
    m_writer.Add(end);
    return m_writer.WriteTo(m_path, error);
}

// ---------------------------------------------------------------- replay

SessionReplayer::SessionReplayer(const std::string& path) : m_records(ReadSessionFile(path)) {
    if (m_records.empty() || m_records.front().type != RecordType::Start)
        throw SessionFormatError(path + ": the recording does not begin with its start record");
    m_width = static_cast<int>(m_records.front().a);
    m_height = static_cast<int>(m_records.front().b);
    m_seed = m_records.front().seed;
    // The fields are unsigned 64-bit values narrowed to int, so this also turns away sizes that
    // come out negative.
    if (m_width < 1 || m_height < 1 || m_width > 16384 || m_height > 16384)
        throw SessionFormatError(path + ": the recorded screen size is out of range");
    bool ended = false;
    // Records that happen to the game are grouped by frame and given out when that frame begins or
    // takes its events. Answers to what the game asks go into lists used up in order, whatever
    // their frame. Both hold pointers into m_records, which must not change from here on.
    for (const SessionRecord& r : m_records) {
        switch (r.type) {
            case RecordType::Step:
            case RecordType::Pointer:
            case RecordType::Key:
            case RecordType::Text:
            case RecordType::Screen:
            case RecordType::Event:
            case RecordType::DownloadCall:
            case RecordType::SdkEvent: m_byFrame[r.frame].push_back(&r); break;
            case RecordType::SdkResult: m_sdkResults.push_back(&r); break;
            case RecordType::Connect: m_connects.push_back(&r); break;
            case RecordType::Send: m_sends.push_back(&r); break;
            case RecordType::DownloadStart: m_downloads.push_back(&r); break;
            case RecordType::DownloadBytes: m_downloadBytes[r.a].push_back(&r); break;
            case RecordType::DownloadRead: m_reads[{r.a, static_cast<int>(r.b)}].push_back(&r); break;
            case RecordType::End:
                m_frames = r.a;
                ended = true;
                break;
            default: break;
        }
    }
    // All checks come before the seam is installed: the destructor does not run after a throwing
    // constructor, so nothing would take it out again.
    if (!ended) throw SessionFormatError(path + ": the recording has no end (the recording run did not finish)");
    NetSeam::Set(this);
    m_ads = std::make_shared<AdSessionSdk>(AdMediationSdk::Get(), true);
    m_ads->onResult = [this](const std::string& method, const std::string& placement, const std::string& direct) {
        if (m_nextSdkResult >= m_sdkResults.size()) {
            Diverge("the game asks the ad SDK " + method + "(" + placement + "), which the recording does not");
            return direct;
        }
        // The record is used up even when the query differs, and its answer is still returned, so
        // the replay goes on after the divergence is noted.
        const SessionRecord& r = *m_sdkResults[m_nextSdkResult++];
        if (r.text1 != method || r.text2 != placement)
            Diverge("the game asks the ad SDK " + method + "(" + placement + "), the recording asked " + r.text1 + "(" +
                    r.text2 + ") at frame " + std::to_string(r.frame));
        return r.text3;
    };
    AdMediationSdk::Set(m_ads);
}

SessionReplayer::~SessionReplayer() {
    if (NetSeam::Current() == this) NetSeam::Set(nullptr);
}

void SessionReplayer::Diverge(const std::string& what) {
    // Only the first difference is kept and logged, as later ones are often just its consequences.
    if (!m_divergence.empty()) return;
    m_divergence = "frame " + std::to_string(m_frame) + ": " + what;
    Log::Error("replay diverged at " + m_divergence);
}

std::string SessionReplayer::Divergence(bool atEnd) {
    // Looks for leftover messages only if nothing has diverged yet, and names the first one not
    // sent.
    if (atEnd && m_divergence.empty() && m_nextSend < m_sends.size())
        Diverge("the game did not send message " + std::to_string(m_sends[m_nextSend]->s) +
                ", which the recording sent at frame " + std::to_string(m_sends[m_nextSend]->frame));
    return m_divergence;
}

std::optional<double> SessionReplayer::BeginFrame(uint64_t frame) {
    m_frame = frame;
    m_calls = 0;
    // With 600 recorded frames, frame 601 ends the replay here. A frame without any records, or
    // without a Step among them, gives nullopt too.
    if (frame > m_frames) return std::nullopt;
    std::optional<double> step;
    auto it = m_byFrame.find(frame);
    if (it == m_byFrame.end()) return std::nullopt;
    // Applied in the order they were recorded, so callbacks, SDK events and input keep their order
    // relative to each other.
    for (const SessionRecord* r : it->second) {
        switch (r->type) {
            // Microseconds to seconds: 16667 becomes 0.016667.
            case RecordType::Step: step = static_cast<double>(r->a) / 1e6; break;
            case RecordType::Screen: Screen::SetResolution(static_cast<int>(r->a), static_cast<int>(r->b)); break;
            case RecordType::Pointer: {
                Vector2 p{static_cast<float>(r->x), static_cast<float>(r->y)};
                switch (r->a) {
                    case 0: Input::InjectPointerDown(p); break;
                    case 1: Input::InjectPointerMove(p); break;
                    case 2: Input::InjectPointerUp(p); break;
                    case 5: Input::InjectTouchDown(static_cast<int>(r->s), p); break;
                    case 6: Input::InjectTouchUp(static_cast<int>(r->s)); break;
                    default: break;
                }
                break;
            }
            case RecordType::Key:
                if (r->a == 3) Input::InjectKeyDown(static_cast<int>(r->b));
                else Input::InjectKeyUp(static_cast<int>(r->b));
                break;
            case RecordType::Text:
                if (r->a == 1) Input::InjectComposition(r->text1, static_cast<int>(r->b));
                else Input::InjectText(r->text1);
                break;
            case RecordType::SdkEvent: {
                AdEvent e;
                e.iface = static_cast<uint8_t>(r->a);
                e.method = static_cast<uint8_t>(r->b);
                e.s1 = r->text1;
                e.s2 = r->text2;
                e.s3 = r->text3;
                e.flag = r->c != 0;
                m_ads->Deliver(e);
                break;
            }
            case RecordType::DownloadCall: {
                auto d = m_deliver.find(r->a);
                // The function was stored by DownloadStart. If the game has not started this
                // download, the callback is dropped and the frame's other records are still
                // applied.
                if (d == m_deliver.end()) {
                    Diverge("a callback of download " + std::to_string(r->a) + ", which the game has not started");
                    break;
                }
                // The callback may start another download, which adds to m_deliver. Inserting into
                // a std::map leaves this iterator valid.
                d->second(static_cast<DownloadCall>(r->b), static_cast<int32_t>(r->s));
                break;
            }
            // Event records are in the same list but are left for TakeEvent, which hands them out
            // while the frame runs.
            default: break;
        }
    }
    return step;
}

bool SessionReplayer::Connect(const std::string& ip, const std::string& port, const std::function<bool()>&) {
    if (m_nextConnect >= m_connects.size()) {
        Diverge("the game connects to " + ip + ":" + port + ", which the recording does not");
        return false;
    }
    // A different target still uses up the record and gets its recorded result, so later
    // connections stay paired.
    const SessionRecord& r = *m_connects[m_nextConnect++];
    if (r.text1 != ip || r.text2 != port)
        Diverge("the game connects to " + ip + ":" + port + ", the recording to " + r.text1 + ":" + r.text2);
    return r.a != 0;
}

std::optional<CSocketEvent> SessionReplayer::TakeEvent(const std::function<std::optional<CSocketEvent>()>&) {
    const uint64_t call = m_calls++;
    auto it = m_byFrame.find(m_frame);
    if (it == m_byFrame.end()) return std::nullopt;
    for (const SessionRecord* r : it->second) {
        // Matches the recorder's call number within the frame; a call with no match had no event
        // in the recording either.
        if (r->type != RecordType::Event || r->a != call) continue;
        switch (static_cast<EmSocketEventType>(r->b)) {
            case emSocketEventType_Connect: return CSocketEvent::Connect(static_cast<uint8_t>(r->c));
            case emSocketEventType_Close: return CSocketEvent::Close();
            case emSocketEventType_Receive: return CSocketEvent::Receive(static_cast<int32_t>(r->s), r->bytes);
            default: return std::nullopt;
        }
    }
    return std::nullopt;
}

bool SessionReplayer::Send(int16_t id, const uint8_t* body, size_t size, const std::function<bool()>&) {
    if (m_nextSend >= m_sends.size()) {
        Diverge("the game sends message " + std::to_string(id) + " (" + std::to_string(size) +
                " bytes), which the recording does not");
        return false;
    }
    const SessionRecord& r = *m_sends[m_nextSend++];
    // "other bytes" is added to the message only when id and size agree and the hash alone
    // differs.
    if (r.s != id || r.a != size || r.hash != Fnv1a64(body, size))
        Diverge("the game sends message " + std::to_string(id) + " (" + std::to_string(size) +
                " bytes), the recording sent message " + std::to_string(r.s) + " (" + std::to_string(r.a) +
                " bytes" + (r.s == id && r.a == size ? ", other bytes" : "") + ") at frame " + std::to_string(r.frame));
    return r.b != 0;
}

// No connection was opened on replay, so there is nothing to close.
void SessionReplayer::Close(const std::function<void()>&) {}

uint64_t SessionReplayer::DownloadStart(const std::string& url, const std::string& path, int64_t total, bool& standIn,
                                        std::function<void(DownloadCall, int32_t)> deliver) {
    standIn = true;
    if (m_nextDownload >= m_downloads.size()) {
        Diverge("the game starts a download of " + url + ", which the recording does not");
        return 0;
    }
    const SessionRecord& r = *m_downloads[m_nextDownload++];
    // The path is left out of the comparison; only the URL and the total must match.
    if (r.text1 != url || r.s != total)
        Diverge("the game downloads " + url + " (total " + std::to_string(total) + "), the recording " + r.text1 +
                " (total " + std::to_string(r.s) + ")");
    // The recorded id is handed out again, because the reads, bytes and callbacks in the recording
    // are all filed under it.
    const uint64_t id = r.a;
    m_deliver[id] = std::move(deliver);
    // What the recorded download wrote, into the file the game names now.
    for (const SessionRecord* b : m_downloadBytes[id]) {
        std::error_code ec;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
        // Opened without O_TRUNC, since a continued download needs the bytes already in front of
        // its offset.
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        bool ok = fd >= 0;
        size_t done = 0;
        // pwrite may write less than asked, so it goes on from where it stopped until all is
        // written or a call fails.
        while (ok && done < b->bytes.size()) {
            ssize_t n = ::pwrite(fd, b->bytes.data() + done, b->bytes.size() - done, static_cast<off_t>(b->b + done));
            if (n <= 0) ok = false;
            else done += static_cast<size_t>(n);
        }
        // Cuts off whatever an older, longer file had behind the recorded end: offset 1000 with
        // 4000 bytes leaves exactly 5000.
        if (ok) ok = ::ftruncate(fd, static_cast<off_t>(b->b + b->bytes.size())) == 0;
        if (fd >= 0) ::close(fd);
        if (!ok) Log::Error("replay: cannot write the recorded download to " + path);
    }
    return id;
}

double SessionReplayer::DownloadRead(uint64_t id, DownloadValue what, double direct) {
    const std::pair<uint64_t, int> key{id, static_cast<int>(what)};
    // Counts the reads of this value of this download from 0, as the recorder does, so both sides
    // number them alike.
    const uint64_t index = m_readCount[key]++;
    auto it = m_reads.find(key);
    if (it == m_reads.end() || it->second.empty() || it->second.front()->c > index) {
        Diverge(std::string("the game reads ") + ValueName(key.second) + " of download " + std::to_string(id) +
                " before the recording did");
        return direct;
    }
    double value = it->second.front()->x;
    // Takes the last change at or before this read. With changes at 0, 2 and 4, read 3 gets the
    // value of index 2, and reads after 4 keep the last value.
    for (const SessionRecord* r : it->second) {
        if (r->c > index) break;
        value = r->x;
    }
    return value;
}

}  // namespace gs::devtools
