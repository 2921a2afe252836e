#pragma once
// The session file of --record and --replay (".gsr"), version 1: what the
// game received from outside, frame by frame. docs/replay-format.md is the
// format's description. Reading checks every length against the file: a
// damaged or foreign file is an error (SessionFormatError), never a crash.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace gs::devtools {

class SessionFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr char kSessionMagic[4] = {'G', 'S', 'R', '\x1a'};
inline constexpr uint8_t kSessionVersion = 1;

enum class RecordType : uint8_t {
    Start = 1,          // width, height, seed
    Step = 2,           // the frame's time step in microseconds
    Pointer = 3,        // kind (0 down, 1 move, 2 up, 5 touch down, 6 touch up), x, y, finger
    Key = 4,            // kind (3 down, 4 up), key code
    Screen = 5,         // new screen size
    Connect = 6,        // ip, port, result
    Event = 7,          // call within the frame, type, status, message id, body
    Send = 8,           // message id, size, FNV-1a hash of the body, result
    Close = 9,
    DownloadStart = 10, // id, url, total
    DownloadRead = 11,  // id, value kind, read index, value
    DownloadCall = 12,  // id, callback kind, value
    DownloadBytes = 13, // id, offset, bytes
    End = 14,           // frames run
    SdkEvent = 15,      // a listener call of the ad SDK: interface, method, three texts, flag
    SdkResult = 16,     // what an ad SDK query answered: method, placement, answer
    Text = 17,          // kind (0 text, 1 composition), composition cursor, UTF-8 text
};

struct SessionRecord {
    RecordType type{};
    uint64_t frame = 0;  // 1 = the first frame
    // Fields by type (unused ones stay zero or empty).
    uint64_t a = 0, b = 0, c = 0;  // widths, kinds, ids, indices, offsets, sizes
    int64_t s = 0;                 // signed values: message ids, totals, callback values
    double x = 0, y = 0;           // pointer position, read value
    uint32_t seed = 0;
    uint64_t hash = 0;
    std::string text1, text2, text3;  // ip and port, url, SDK texts
    std::vector<uint8_t> bytes;    // message body, downloaded bytes
};

// Appends records to a byte string (written to the file at the end).
class SessionWriter {
public:
    SessionWriter();
    void Add(const SessionRecord& r);
    const std::vector<uint8_t>& bytes() const { return m_out; }
    // Writes the file whole (temporary file, then rename). False with `error`.
    bool WriteTo(const std::string& path, std::string& error) const;

private:
    std::vector<uint8_t> m_out;
    uint64_t m_lastFrame = 0;
};

// Every record of a session file, in order. Throws SessionFormatError.
std::vector<SessionRecord> ReadSession(const std::vector<uint8_t>& file);
std::vector<SessionRecord> ReadSessionFile(const std::string& path);

uint64_t Fnv1a64(const uint8_t* data, size_t size);

}  // namespace gs::devtools
