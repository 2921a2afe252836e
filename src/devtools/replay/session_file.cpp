/*
 * Turns session records into a compact byte string and back. SessionWriter appends each record to
 * one memory buffer as a type byte, a frame delta and the fields its type uses, and WriteTo puts
 * that buffer on disk. ReadSession walks the same layout through a Cursor and rebuilds the records
 * with absolute frame numbers. The layout has no field tags and no record lengths, so the switch
 * in Add and the one in ReadSession must agree on the fields, their order and their encodings.
 * Records must be added in frame order for their frame numbers to survive the round trip.
 */
#include "devtools/replay/session_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/core/utf8.h"

namespace gs::devtools {

namespace {

// Seven bits per byte, lowest group first; a set high bit means another byte follows. 300 becomes
// AC 02, values below 128 take one byte, and the largest 64-bit values take ten.
void PutVarint(std::vector<uint8_t>& out, uint64_t v) {
    while (v >= 0x80) {
        out.push_back(static_cast<uint8_t>(v | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<uint8_t>(v));
}
// Zigzag: the sign moves to bit 0, so small negative numbers stay short. 0, -1, 1, -2 become 0, 1,
// 2, 3; a plain cast would turn -1 into a ten-byte varint.
void PutSigned(std::vector<uint8_t>& out, int64_t v) {
    PutVarint(out, (static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63));
}
// Lowest byte first, built with shifts so the file does not depend on the byte order of the
// machine.
void PutFixed(std::vector<uint8_t>& out, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// Narrows to float, so a position reads back as the nearest float rather than the exact double.
void PutF32(std::vector<uint8_t>& out, double v) {
    float f = static_cast<float>(v);
    uint32_t u;
    std::memcpy(&u, &f, 4);
    PutFixed(out, u, 4);
}
void PutF64(std::vector<uint8_t>& out, double v) {
    uint64_t u;
    std::memcpy(&u, &v, 8);
    PutFixed(out, u, 8);
}
// The length goes first because nothing marks the end of the bytes; an empty value is a single 0
// byte.
void PutBytes(std::vector<uint8_t>& out, const void* p, size_t n) {
    PutVarint(out, n);
    const auto* b = static_cast<const uint8_t*>(p);
    out.insert(out.end(), b, b + n);
}

// Bounds-checked reader over a byte vector that it only refers to, so the vector must outlive it.
// Each read goes through Need before it touches the data, which keeps m_at from passing the end.
class Cursor {
public:
    explicit Cursor(const std::vector<uint8_t>& in) : m_in(in) {}
    bool AtEnd() const { return m_at >= m_in.size(); }
    size_t at() const { return m_at; }
    uint8_t U8() {
        Need(1);
        return m_in[m_at++];
    }
    // Reverse of PutVarint: AC 02 gives 0x2C + (2 << 7) = 300. Shifts run from 0 to 63, so a tenth
    // byte that still asks for more ends in the exception.
    uint64_t Varint() {
        uint64_t v = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            uint8_t b = U8();
            v |= static_cast<uint64_t>(b & 0x7f) << shift;
            if (!(b & 0x80)) return v;
        }
        throw SessionFormatError("damaged session: a number longer than 64 bits at byte " + std::to_string(m_at));
    }
    int64_t Signed() {
        uint64_t u = Varint();
        // The second operand is 0 for an even u and all ones for an odd one: u = 3 gives 1 ^ ~0 =
        // -2.
        return static_cast<int64_t>((u >> 1) ^ (~(u & 1) + 1));
    }
    uint64_t Fixed(int bytes) {
        Need(bytes);
        uint64_t v = 0;
        for (int i = 0; i < bytes; ++i) v |= static_cast<uint64_t>(m_in[m_at++]) << (8 * i);
        return v;
    }
    double F32() {
        uint32_t u = static_cast<uint32_t>(Fixed(4));
        float f;
        std::memcpy(&f, &u, 4);
        return f;
    }
    double F64() {
        uint64_t u = Fixed(8);
        double d;
        std::memcpy(&d, &u, 8);
        return d;
    }
    std::string Text() {
        uint64_t n = Varint();
        // Checked before the string is built, so a damaged length throws instead of asking for a
        // huge allocation. Bytes does the same.
        Need(n);
        std::string s(reinterpret_cast<const char*>(m_in.data() + m_at), n);
        m_at += n;
        return s;
    }
    std::vector<uint8_t> Bytes() {
        uint64_t n = Varint();
        Need(n);
        std::vector<uint8_t> b(m_in.begin() + static_cast<ptrdiff_t>(m_at), m_in.begin() + static_cast<ptrdiff_t>(m_at + n));
        m_at += n;
        return b;
    }

private:
    void Need(uint64_t n) const {
        // Compares with what is left rather than testing m_at + n, which could wrap for a length
        // near 2^64. The subtraction cannot wrap because m_at stays within the size.
        if (n > m_in.size() - m_at)
            throw SessionFormatError("damaged session: it ends inside a record at byte " + std::to_string(m_at));
    }
    const std::vector<uint8_t>& m_in;
    size_t m_at = 0;
};

}  // namespace

uint64_t Fnv1a64(const uint8_t* data, size_t size) {
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 1099511628211ull;
    return h;
}

// The buffer starts with the five header bytes, so a writer with no records already holds a file
// that ReadSession accepts as an empty list.
SessionWriter::SessionWriter()
    : m_out{static_cast<uint8_t>(kSessionMagic[0]), static_cast<uint8_t>(kSessionMagic[1]),
            static_cast<uint8_t>(kSessionMagic[2]), static_cast<uint8_t>(kSessionMagic[3]), kSessionVersion} {}

// Appends the type, the frame delta and then the fields of that type. Fields the type does not use
// are dropped and read back as zero or empty.
void SessionWriter::Add(const SessionRecord& r) {
    m_out.push_back(static_cast<uint8_t>(r.type));
    // Frames are stored as steps from the latest one. A record that arrives late gets step 0 and
    // so moves to that frame: 5, 7, 6 is written as 5, 2, 0 and reads back as 5, 7, 7.
    PutVarint(m_out, r.frame >= m_lastFrame ? r.frame - m_lastFrame : 0);
    // Must not move back, to stay equal to the running sum in ReadSession. If it fell to 6 in the
    // example above, a following frame 8 would be stored as 2 and read as 9.
    m_lastFrame = std::max(m_lastFrame, r.frame);
    switch (r.type) {
        case RecordType::Start:
            PutVarint(m_out, r.a);
            PutVarint(m_out, r.b);
            // Fixed width, since a large 32-bit value would take five bytes as a varint.
            PutFixed(m_out, r.seed, 4);
            break;
        case RecordType::Step: PutVarint(m_out, r.a); break;
        case RecordType::Pointer:
            // Fields written as a single byte keep only their low eight bits, here and in the
            // cases below, so their values must stay under 256.
            m_out.push_back(static_cast<uint8_t>(r.a));
            PutF32(m_out, r.x);
            PutF32(m_out, r.y);
            PutSigned(m_out, r.s);
            break;
        case RecordType::Key:
            m_out.push_back(static_cast<uint8_t>(r.a));
            PutVarint(m_out, r.b);
            break;
        case RecordType::Text:
            m_out.push_back(static_cast<uint8_t>(r.a));
            PutVarint(m_out, r.b);
            PutBytes(m_out, r.text1.data(), r.text1.size());
            break;
        case RecordType::Screen:
            PutVarint(m_out, r.a);
            PutVarint(m_out, r.b);
            break;
        case RecordType::Connect:
            PutBytes(m_out, r.text1.data(), r.text1.size());
            PutBytes(m_out, r.text2.data(), r.text2.size());
            m_out.push_back(static_cast<uint8_t>(r.a));
            break;
        case RecordType::Event:
            PutVarint(m_out, r.a);
            m_out.push_back(static_cast<uint8_t>(r.b));
            m_out.push_back(static_cast<uint8_t>(r.c));
            PutSigned(m_out, r.s);
            PutBytes(m_out, r.bytes.data(), r.bytes.size());
            break;
        case RecordType::Send:
            PutSigned(m_out, r.s);
            PutVarint(m_out, r.a);
            PutFixed(m_out, r.hash, 8);
            m_out.push_back(static_cast<uint8_t>(r.b));
            break;
        // No fields: the type and the frame delta are the whole record.
        case RecordType::Close: break;
        case RecordType::DownloadStart:
            PutVarint(m_out, r.a);
            PutBytes(m_out, r.text1.data(), r.text1.size());
            PutSigned(m_out, r.s);
            break;
        case RecordType::DownloadRead:
            PutVarint(m_out, r.a);
            m_out.push_back(static_cast<uint8_t>(r.b));
            PutVarint(m_out, r.c);
            // Full double, unlike the pointer position, so the value comes back bit for bit.
            PutF64(m_out, r.x);
            break;
        case RecordType::DownloadCall:
            PutVarint(m_out, r.a);
            m_out.push_back(static_cast<uint8_t>(r.b));
            PutSigned(m_out, r.s);
            break;
        case RecordType::DownloadBytes:
            PutVarint(m_out, r.a);
            PutVarint(m_out, r.b);
            PutBytes(m_out, r.bytes.data(), r.bytes.size());
            break;
        case RecordType::End: PutVarint(m_out, r.a); break;
        case RecordType::SdkEvent:
            m_out.push_back(static_cast<uint8_t>(r.a));
            m_out.push_back(static_cast<uint8_t>(r.b));
            PutBytes(m_out, r.text1.data(), r.text1.size());
            PutBytes(m_out, r.text2.data(), r.text2.size());
            PutBytes(m_out, r.text3.data(), r.text3.size());
            // The flag comes after the three texts, and ReadSession takes it in that place.
            m_out.push_back(static_cast<uint8_t>(r.c));
            break;
        case RecordType::SdkResult:
            PutBytes(m_out, r.text1.data(), r.text1.size());
            PutBytes(m_out, r.text2.data(), r.text2.size());
            PutBytes(m_out, r.text3.data(), r.text3.size());
            break;
    }
}

// Until the rename succeeds, a file already at path keeps its content. The buffer is not changed,
// so a failed write can be tried again.
bool SessionWriter::WriteTo(const std::string& path, std::string& error) const {
    // Owner-only: a recording holds every byte the server sent (sessions,
    // tokens), so it is written like a key file, whole, then renamed.
    const std::string temp = path + ".part";
    // The temporary file lies beside the target, which lets the rename below stay in one
    // directory. O_TRUNC clears anything an interrupted run left there.
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = "cannot write " + temp + ": " + std::strerror(errno);
        return false;
    }
    ::fchmod(fd, 0600);  // an older file of that name keeps its mode otherwise
    size_t done = 0;
    bool ok = true;
    // write may take fewer bytes than offered, so the loop goes on from done: of 1000 bytes, 600
    // may go first and 400 next. An interrupted call is simply repeated.
    while (ok && done < m_out.size()) {
        ssize_t n = ::write(fd, m_out.data() + done, m_out.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // Zero counts as failure too; otherwise a write that makes no progress would loop forever.
        if (n <= 0) ok = false;
        else done += static_cast<size_t>(n);
    }
    // Flushed before the rename, so that after a crash the final name does not stand for data that
    // never reached the disk.
    if (ok) ok = ::fsync(fd) == 0;
    // The message is built before close and unlink, since either may overwrite errno.
    if (!ok) error = "cannot write " + temp + ": " + std::strerror(errno);
    ::close(fd);
    if (!ok) {
        ::unlink(temp.c_str());
        return false;
    }
    std::error_code ec;
    // Replaces an existing file of that name. The error_code form reports failure through ec, so
    // it can go into error instead of being thrown.
    std::filesystem::rename(temp, path, ec);
    if (ec) {
        ::unlink(temp.c_str());
        error = "cannot rename " + temp + " to " + path + ": " + ec.message();
        return false;
    }
    return true;
}

// All or nothing: one damaged record throws and the records before it are lost to the caller. Only
// the layout is checked, not that a Start comes first or an End last.
std::vector<SessionRecord> ReadSession(const std::vector<uint8_t>& file) {
    // The size test comes first because memcmp and file[4] need those five bytes to exist.
    if (file.size() < 5 || std::memcmp(file.data(), kSessionMagic, 4) != 0)
        throw SessionFormatError("not a session recording (no GSR header)");
    if (file[4] != kSessionVersion)
        throw SessionFormatError("session format version " + std::to_string(file[4]) + " (this build reads version " +
                                 std::to_string(kSessionVersion) + ")");
    Cursor c(file);
    // Steps over the header inside the cursor, so positions in error messages count from the start
    // of the file.
    for (int i = 0; i < 5; ++i) c.U8();
    std::vector<SessionRecord> out;
    uint64_t frame = 0;
    while (!c.AtEnd()) {
        SessionRecord r;
        // Kept so that errors about a record name its first byte, not the point the cursor has
        // reached.
        const size_t at = c.at();
        uint8_t type = c.U8();
        uint64_t delta = c.Varint();
        // Limits each step, not the total, and catches a damaged delta before it distorts the
        // frames of all later records.
        if (delta > (uint64_t{1} << 40)) throw SessionFormatError("damaged session: frame out of range at byte " + std::to_string(at));
        frame += delta;
        r.frame = frame;
        // The enum has a fixed uint8_t base, so casting an unknown value is well defined and it
        // lands in the default case.
        r.type = static_cast<RecordType>(type);
        switch (r.type) {
            case RecordType::Start:
                r.a = c.Varint();
                r.b = c.Varint();
                r.seed = static_cast<uint32_t>(c.Fixed(4));
                break;
            case RecordType::Step: r.a = c.Varint(); break;
            case RecordType::Pointer:
                r.a = c.U8();
                r.x = c.F32();
                r.y = c.F32();
                r.s = c.Signed();
                break;
            case RecordType::Key:
                r.a = c.U8();
                r.b = c.Varint();
                break;
            case RecordType::Text:
                r.a = c.U8();
                r.b = c.Varint();
                r.text1 = c.Text();
                // Beyond the layout, the content must hold: kind 0 or 1, a cursor that fits a
                // signed 32-bit integer, and valid UTF-8. An empty text passes if the other two
                // do.
                if (r.a > 1 || r.b > INT32_MAX ||
                    !utf8::IsValid(reinterpret_cast<const uint8_t*>(r.text1.data()), r.text1.size()))
                    throw SessionFormatError("damaged session: a text input record that is not valid at byte " +
                                             std::to_string(at));
                break;
            case RecordType::Screen:
                r.a = c.Varint();
                r.b = c.Varint();
                break;
            case RecordType::Connect:
                r.text1 = c.Text();
                r.text2 = c.Text();
                r.a = c.U8();
                break;
            case RecordType::Event:
                r.a = c.Varint();
                r.b = c.U8();
                r.c = c.U8();
                r.s = c.Signed();
                r.bytes = c.Bytes();
                break;
            case RecordType::Send:
                r.s = c.Signed();
                r.a = c.Varint();
                r.hash = c.Fixed(8);
                r.b = c.U8();
                break;
            case RecordType::Close: break;
            case RecordType::DownloadStart:
                r.a = c.Varint();
                r.text1 = c.Text();
                r.s = c.Signed();
                break;
            case RecordType::DownloadRead:
                r.a = c.Varint();
                r.b = c.U8();
                r.c = c.Varint();
                r.x = c.F64();
                break;
            case RecordType::DownloadCall:
                r.a = c.Varint();
                r.b = c.U8();
                r.s = c.Signed();
                break;
            case RecordType::DownloadBytes:
                r.a = c.Varint();
                r.b = c.Varint();
                r.bytes = c.Bytes();
                break;
            case RecordType::End: r.a = c.Varint(); break;
            case RecordType::SdkEvent:
                r.a = c.U8();
                r.b = c.U8();
                r.text1 = c.Text();
                r.text2 = c.Text();
                r.text3 = c.Text();
                r.c = c.U8();
                break;
            case RecordType::SdkResult:
                r.text1 = c.Text();
                r.text2 = c.Text();
                r.text3 = c.Text();
                break;
            // Records carry no length, so an unknown one cannot be skipped: there is no telling
            // where the next begins. A new type needs a case here as well as in Add.
            default:
                throw SessionFormatError("damaged session: unknown record type " + std::to_string(type) + " at byte " +
                                         std::to_string(at));
        }
        out.push_back(std::move(r));
    }
    return out;
}

// Loads the whole file into memory first. A file that cannot be opened throws the same exception
// type as a damaged one, and an empty file fails the header check.
std::vector<SessionRecord> ReadSessionFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw SessionFormatError("cannot read " + path);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    return ReadSession(bytes);
}

}  // namespace gs::devtools
