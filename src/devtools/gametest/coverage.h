#pragma once
// Line coverage of the game's scripts, written in lcov's trace format
// (genhtml renders it). Every script read through the shell's reader is a
// file of the report: its executable lines come from its bytecode (LuaJIT's
// jit.util), so lines never run are listed with a count of 0; hits come from
// a line hook taken through the hook owner (LuaHook). Chunks that are not the
// game's (the test framework, specs, strings run by tools) are not counted.
//
// Main thread only.
#include <lua.hpp>

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <unordered_map>
#include <vector>

#include "devtools/hooks/lua_hook.h"

namespace gs::lua {
class LuaState;
}

namespace gs::devtools {

class LineCoverage : public LuaHook::Client {
public:
    // `sourceRoot`: folder that relative chunk paths are resolved against in
    // the report (the project), or empty.
    explicit LineCoverage(std::string sourceRoot = {});
    ~LineCoverage() override;
    LineCoverage(const LineCoverage&) = delete;
    LineCoverage& operator=(const LineCoverage&) = delete;

    // Starts counting on `state`: chunks loaded from now on are files of the
    // report.
    void Start(lua::LuaState& state);
    // Stops counting (the counts are kept).
    void Stop();

    // The report in lcov's format, files in path order.
    void WriteLcov(std::ostream& out) const;
    // Hits of `line` in the chunk named `chunkName` ("@path"), -1 when the
    // line is not an executable line of a known chunk.
    long long Hits(const std::string& chunkName, int line) const;

    void OnLuaHook(lua_State* L, lua_Debug* ar) override;

private:
    struct File {
        std::string path;                 // as written to the report
        // By line number: hits, and whether the line has code (a line that
        // runs has code, whatever the bytecode walk found).
        std::vector<long long> hits;
        std::vector<uint8_t> code;
        void Mark(int line) {
            if (line < 1) return;
            if (static_cast<size_t>(line) >= code.size()) {
                code.resize(static_cast<size_t>(line) + 1, 0);
                hits.resize(code.size(), 0);
            }
            code[static_cast<size_t>(line)] = 1;
        }
    };
    void OnChunk(lua_State* L, const std::string& chunkName, const std::string& source);

    std::string m_root;
    lua::LuaState* m_state = nullptr;
    lua_State* m_L = nullptr;
    LuaHook::Id m_hookId = 0;
    uint64_t m_chunkListener = 0;
    std::unordered_map<std::string, File> m_files;  // by chunk name
    // While counting, each file's chunk name is held by a registry reference
    // (m_nameRefs), so the interned string Lua gives as an event's source
    // stays at one address and no other string can take it: events find
    // their file by that address, with no string compared. The last source
    // seen and its file (null: not the game's) are kept; a chunk loaded
    // forgets them, as its name may take the address of a collected one.
    void Pin(lua_State* L, const std::string& chunkName, File* file);
    std::unordered_map<const char*, File*> m_bySource;
    std::vector<int> m_nameRefs;
    const char* m_lastSource = nullptr;
    File* m_lastFile = nullptr;
};

}  // namespace gs::devtools
