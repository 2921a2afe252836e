// ByteBuffer's native memory as the Lua collector sees it: buffers a script
// drops are collected at the pace of the bytes they hold, not of their
// small boxes on the Lua heap.
#include <gtest/gtest.h>

#include <lua.hpp>

#include "net/byte_buffer.h"
#include "net/net_lua.h"
#include "platform/lua/lua_state.h"

namespace gs {
namespace {

class ByteBufferLuaMemory : public ::testing::Test {
protected:
    void SetUp() override { RegisterNetLua(m_lua); }
    double Number(const char* expr) {
        m_lua.DoString(std::string("__n = ") + expr);
        lua_getglobal(m_lua.L(), "__n");
        const double v = lua_tonumber(m_lua.L(), -1);
        lua_pop(m_lua.L(), 1);
        return v;
    }
    lua::LuaState m_lua;
};

// The one-buffer-per-Send idiom: a new 16 KB buffer per message, dropped at
// once. Ten thousand of them are 160 MB of streams; with a Lua heap of a few
// megabytes (a ballast of tables) the collector must keep what is alive at
// any time to a small multiple of that heap.
TEST_F(ByteBufferLuaMemory, DroppedBuffersAreCollectedAtThePaceOfTheirBytes) {
    const size_t before = ByteBuffer::NativeBytes();
    m_lua.DoString(R"(
        ballast = {}
        for i = 1, 20000 do ballast[i] = { i, tostring(i) } end
        collectgarbage()
        local chunk = string.rep("x", 16384)
        peak = 0
        for i = 1, 10000 do
            local b = ByteBuffer.New()
            b:WriteBuffer(chunk)
            if i % 50 == 0 then
                local n = ByteBuffer.NativeBytes()
                if n > peak then peak = n end
            end
        end
        heapKb = collectgarbage("count")
    )");
    const double peak = Number("peak") - static_cast<double>(before);
    const double heap = Number("heapKb") * 1024.0;
    RecordProperty("peak_native_bytes", std::to_string(peak));
    EXPECT_LT(peak, 16.0 * (1 << 20)) << "Lua heap " << heap << " bytes";
    m_lua.DoString("collectgarbage(); collectgarbage()");
    EXPECT_LE(ByteBuffer::NativeBytes(), before + 16 * 1024u);
}

// The counter is there for scripts and tools to read.
TEST_F(ByteBufferLuaMemory, NativeBytesFollowsTheBuffersOfTheScript) {
    const double before = Number("ByteBuffer.NativeBytes()");
    m_lua.DoString(R"(kept = ByteBuffer.New(); kept:WriteBuffer(string.rep("y", 100000)))");
    EXPECT_GE(Number("ByteBuffer.NativeBytes()") - before, 100004.0);
    m_lua.DoString("kept:Close()");
    EXPECT_EQ(Number("ByteBuffer.NativeBytes()"), before);
}

}  // namespace
}  // namespace gs
