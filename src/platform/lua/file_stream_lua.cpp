/*
 * Gives Lua the engine's FileStream as a class, with the enums for its modes beside it. The small
 * wrappers translate between the stream's 64-bit integers and Lua's double numbers, which hold
 * whole values exactly up to 2^53.
 */
#include "platform/lua/file_stream_lua.h"

#include "platform/core/file_stream.h"
#include "platform/lua/lua_state.h"

namespace gs::lua {

namespace {

double Length(const FileStream& s) { return static_cast<double>(s.Length()); }
double Position(const FileStream& s) { return static_cast<double>(s.Position()); }
// The cast drops any fraction towards zero, so 10.9 sets position 10.
void SetPosition(FileStream& s, double p) { s.SetPosition(static_cast<int64_t>(p)); }
double Seek(FileStream& s, double offset, int origin) {
    // The range is checked before the cast to SeekOrigin, so an origin of 3 throws and never
    // reaches the stream as an enum value without a name.
    if (origin < 0 || origin > 2) throw std::invalid_argument("origin must be 0 (begin), 1 (current) or 2 (end)");
    return static_cast<double>(s.Seek(static_cast<int64_t>(offset), static_cast<SeekOrigin>(origin)));
}
void SetLength(FileStream& s, double n) { s.SetLength(static_cast<int64_t>(n)); }
std::string Read(FileStream& s, double count) { return s.Read(static_cast<int64_t>(count)); }
std::string ReadToEnd(FileStream& s) { return s.ReadToEnd(); }
bool CanRead(const FileStream& s) { return s.CanRead(); }
bool CanWrite(const FileStream& s) { return s.CanWrite(); }

}  // namespace

void RegisterFileStreamLua(LuaState& state) {
    Module engine = state.ModuleNamed("Engine");
    engine.Enum("FileMode", {{"CreateNew", 1}, {"Create", 2}, {"Open", 3}, {"OpenOrCreate", 4}, {"Truncate", 5},
                             {"Append", 6}});
    engine.Enum("FileAccess", {{"Read", 1}, {"Write", 2}, {"ReadWrite", 3}});
    // These numbers must stay within the range 0 to 2 that Seek accepts, as they are cast straight
    // to the C++ enum.
    engine.Enum("SeekOrigin", {{"Begin", 0}, {"Current", 1}, {"End", 2}});
    engine.Class<FileStream>("FileStream")
        .Property<&FileStream::Name>("name")
        .Property<&Length>("length")
        .Property<&Position, &SetPosition>("position")
        .Property<&CanRead>("canRead")
        .Property<&CanWrite>("canWrite")
        .Property<&FileStream::IsClosed>("isClosed")
        .Method<&Read>("Read", {"count"})
        .Method<&ReadToEnd>("ReadToEnd")
        .Method<&FileStream::Write>("Write", {"bytes"})
        .Method<&Seek>("Seek", {"offset", "origin"})
        .Method<&SetLength>("SetLength", {"length"})
        .Method<&FileStream::Flush>("Flush")
        .Method<&FileStream::Close>("Close");
}

}  // namespace gs::lua
