#pragma once
// A file stream with the platform's mode and access numbers:
//
//   mode   1 create new (fail if it exists)   2 create (or truncate)
//          3 open (fail if missing)           4 open or create
//          5 truncate (open, fail if missing) 6 append (open or create, at end)
//   access 1 read   2 write   3 read and write
//
// Append needs write access without read; create new, create and truncate
// need write access. Errors (missing file, access denied, bad arguments,
// use after Close) throw std::runtime_error or std::invalid_argument with
// the platform's reason and the path. Main thread only, like other files.
#include <cstdint>
#include <cstdio>
#include <string>

namespace gs {

enum class FileMode { CreateNew = 1, Create = 2, Open = 3, OpenOrCreate = 4, Truncate = 5, Append = 6 };
enum class FileAccess { Read = 1, Write = 2, ReadWrite = 3 };
enum class SeekOrigin { Begin = 0, Current = 1, End = 2 };

class FileStream {
public:
    // Throws std::invalid_argument for numbers outside the tables above or
    // a combination the platform refuses, std::runtime_error when the file
    // cannot be opened.
    FileStream(const std::string& path, int mode, int access);
    ~FileStream();
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;

    const std::string& Name() const { return m_path; }
    bool CanRead() const { return !m_closed && (m_access & 1); }
    bool CanWrite() const { return !m_closed && (m_access & 2); }
    bool CanSeek() const { return !m_closed; }
    bool IsClosed() const { return m_closed; }

    int64_t Length() const;
    int64_t Position() const;
    // Seeking before the start is an error; past the end is allowed (a
    // later write fills the gap with zeros).
    void SetPosition(int64_t position);
    int64_t Seek(int64_t offset, SeekOrigin origin);
    // Grows (with zeros) or cuts the file.
    void SetLength(int64_t length);

    // Up to `count` bytes from the position (fewer at the end of the file).
    std::string Read(int64_t count);
    // All bytes from the position to the end.
    std::string ReadToEnd();
    void Write(const std::string& bytes);
    void Flush();
    // Flushes and closes; closing twice is harmless.
    void Close();

private:
    void CheckOpen() const;
    void CheckRead() const;
    void CheckWrite() const;
    std::string m_path;
    int m_access = 0;
    int m_mode = 0;
    int64_t m_appendStart = 0;  // an append stream cannot go back before this
    std::FILE* m_file = nullptr;
    bool m_closed = false;
};

}  // namespace gs
