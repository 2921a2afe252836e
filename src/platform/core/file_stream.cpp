/*
 * Maps numbered open modes and access rights onto a C stdio stream and reports failures as
 * exceptions. The constructor refuses bad arguments first, then checks the path, creates a missing
 * file where the mode permits, and opens it. Later calls pass through the open, read or write
 * check before using the handle. Length, position and reads work together: the length call flushes
 * buffered writes, so sizes taken from the file include them. Append is an ordinary update stream
 * plus a remembered lower bound that seeks respect.
 */
#include "platform/core/file_stream.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace gs {

namespace {

// The error number is a parameter because some callers detect the problem themselves and pass a
// fixed code such as EEXIST, with no failed system call behind it.
[[noreturn]] void Fail(const std::string& what, const std::string& path, int err) {
    throw std::runtime_error(what + " '" + path + "': " + std::strerror(err));
}

}  // namespace

FileStream::FileStream(const std::string& path, int mode, int access) : m_path(path), m_access(access), m_mode(mode) {
    // All argument checks come before the file system is touched, so a refused combination neither
    // creates nor cuts a file.
    if (mode < 1 || mode > 6) throw std::invalid_argument("FileStream: mode " + std::to_string(mode) + " is not 1 to 6");
    if (access < 1 || access > 3)
        throw std::invalid_argument("FileStream: access " + std::to_string(access) + " is not 1 to 3");
    const auto m = static_cast<FileMode>(mode);
    // Access is a bit set: 1 is read, 2 is write, and 3 has both bits.
    const bool write = access & 2;
    if (!write && m != FileMode::Open && m != FileMode::OpenOrCreate)
        throw std::invalid_argument("FileStream: this mode needs write access");
    if (m == FileMode::Append && access != 2)
        throw std::invalid_argument("FileStream: append needs write access without read");
    if (path.empty()) throw std::invalid_argument("FileStream: empty path");

    // With an error code, exists does not throw; a lookup that fails counts as a missing file.
    std::error_code ec;
    const bool exists = std::filesystem::exists(path, ec);
    if (exists && std::filesystem::is_directory(path, ec)) Fail("FileStream: access denied to the folder", path, EISDIR);
    if (m == FileMode::CreateNew && exists) Fail("FileStream: the file already exists", path, EEXIST);
    if ((m == FileMode::Open || m == FileMode::Truncate) && !exists) Fail("FileStream: could not find", path, ENOENT);

    // fopen's modes cover every case: "r+b" keeps the file, "w+b" cuts it;
    // a missing file is created first where the mode allows it.
    if (!exists) {
        // Neither "rb" nor "r+b" creates a file, so an empty one is made here and closed before
        // the real open below.
        std::FILE* created = std::fopen(path.c_str(), "wb");
        if (!created) Fail("FileStream: could not create", path, errno);
        std::fclose(created);
    }
    const bool truncate = m == FileMode::Create || m == FileMode::Truncate || (m == FileMode::CreateNew);
    const char* how = access == 1 ? "rb" : truncate ? (access == 2 ? "wb" : "w+b") : "r+b";
    if (access == 2 && !truncate) how = "r+b";  // write-only without cutting: fopen has no such mode
    m_file = std::fopen(path.c_str(), how);
    if (!m_file) Fail("FileStream: could not open", path, errno);
    if (m == FileMode::Append) {
        std::fseek(m_file, 0, SEEK_END);
        // For a file of 10 bytes this stores 10, so a later seek to 9 is refused while 10 is
        // accepted.
        m_appendStart = Position();
    }
}

// Close clears the handle, so it is not closed twice. A failed fclose goes unreported here;
// callers who need to know call Close.
FileStream::~FileStream() {
    if (m_file) std::fclose(m_file);
}

void FileStream::CheckOpen() const {
    if (m_closed) throw std::runtime_error("attempt to use a closed FileStream");
}
void FileStream::CheckRead() const {
    CheckOpen();
    if (!(m_access & 1)) throw std::runtime_error("the stream does not support reading");
}
void FileStream::CheckWrite() const {
    CheckOpen();
    if (!(m_access & 2)) throw std::runtime_error("the stream does not support writing");
}

int64_t FileStream::Length() const {
    CheckOpen();
    // fstat sees only what has reached the file, so bytes still in the stdio buffer are pushed out
    // first.
    std::fflush(m_file);
    struct stat st {};
    if (fstat(fileno(m_file), &st) != 0) Fail("FileStream: cannot read the length of", m_path, errno);
    return static_cast<int64_t>(st.st_size);
}

int64_t FileStream::Position() const {
    CheckOpen();
    return static_cast<int64_t>(ftello(m_file));
}

void FileStream::SetPosition(int64_t position) { Seek(position, SeekOrigin::Begin); }

int64_t FileStream::Seek(int64_t offset, SeekOrigin origin) {
    CheckOpen();
    // With End, an offset of -4 on a file of 10 bytes gives 6.
    int64_t base = origin == SeekOrigin::Begin ? 0 : origin == SeekOrigin::Current ? Position() : Length();
    int64_t target = base + offset;
    if (target < 0) throw std::invalid_argument("FileStream: seek before the start of the file");
    if (m_mode == static_cast<int>(FileMode::Append) && target < m_appendStart)
        throw std::invalid_argument("FileStream: seek before the end of an appended file");
    if (fseeko(m_file, static_cast<off_t>(target), SEEK_SET) != 0) Fail("FileStream: cannot seek in", m_path, errno);
    return target;
}

void FileStream::SetLength(int64_t length) {
    CheckWrite();
    if (length < 0) throw std::invalid_argument("FileStream: negative length");
    // Buffered bytes must land before the resize; written out afterwards, they could extend a file
    // that was just cut.
    std::fflush(m_file);
    if (ftruncate(fileno(m_file), static_cast<off_t>(length)) != 0) Fail("FileStream: cannot resize", m_path, errno);
    if (Position() > length) Seek(length, SeekOrigin::Begin);
}

std::string FileStream::Read(int64_t count) {
    CheckRead();
    if (count < 0) throw std::invalid_argument("FileStream: negative count");
    // The result is negative when the position lies past the end: length 10 and position 15 give
    // -5, which becomes 0. At position 4, a count of 100 is reduced to 6, so the buffer never
    // exceeds what remains.
    int64_t left = Length() - Position();
    if (left < 0) left = 0;
    std::string out(static_cast<size_t>(count < left ? count : left), '\0');
    // C requires a positioning call between a write and a read on an update stream; a zero offset
    // keeps the place.
    std::fseek(m_file, 0, SEEK_CUR);  // switching from writing to reading
    size_t n = out.empty() ? 0 : std::fread(out.data(), 1, out.size(), m_file);
    // A short read alone is not an error; the string is trimmed to the bytes received.
    if (n < out.size() && std::ferror(m_file)) Fail("FileStream: cannot read", m_path, errno);
    out.resize(n);
    return out;
}

std::string FileStream::ReadToEnd() {
    CheckRead();
    int64_t left = Length() - Position();
    return Read(left < 0 ? 0 : left);
}

void FileStream::Write(const std::string& bytes) {
    CheckWrite();
    std::fseek(m_file, 0, SEEK_CUR);  // switching from reading to writing
    // Success may mean only that the bytes are buffered, so a full disk can first show up in Flush
    // or Close.
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), m_file) != bytes.size())
        Fail("FileStream: cannot write", m_path, errno);
}

void FileStream::Flush() {
    CheckOpen();
    if (std::fflush(m_file) != 0) Fail("FileStream: cannot flush", m_path, errno);
}

void FileStream::Close() {
    if (m_closed) return;
    // The state changes before fclose, because the handle is unusable even when fclose fails; a
    // second call then returns at once.
    m_closed = true;
    std::FILE* f = m_file;
    m_file = nullptr;
    if (std::fclose(f) != 0) Fail("FileStream: cannot close", m_path, errno);
}

}  // namespace gs
