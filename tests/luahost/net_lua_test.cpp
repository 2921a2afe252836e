/*
 * Exercises the Lua bindings of the network connection and of ByteBuffer. The connection tests run
 * a script against a loopback server in the same process: Lua calls net:Run() from UpdateBeat, its
 * callbacks store what arrives in globals, and the test ticks frames until those globals change.
 * Socket work needs real time as well as frames, so waiting does both. The buffer test needs no
 * connection and checks values, byte sizes and errors directly.
 */
#include <thread>

#include "lua_fixture.h"
#include "net/io_service.h"
#include "../net/test_support.h"

namespace gs {
namespace {

class NetLuaTest : public test::LuaFixture {
protected:
    void TearDown() override {
        // The network service is shut down after the base teardown, so none carries over into the
        // next test.
        LuaFixture::TearDown();
        NetIoService::Shutdown();
    }
    // Frames until `expr` is true in Lua (the socket's thread needs real time).
    bool FramesUntil(const std::string& expr) {
        // Up to 500 rounds, at least one second of real time and ten seconds of engine time. The
        // expression is evaluated anew in each round, so it may also do work, as SendBig() does.
        for (int i = 0; i < 500; ++i) {
            if (Eval(expr) == "true") return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            Tick(0.02);
        }
        return false;
    }
};

TEST_F(NetLuaTest, LuaTalksToAServerThroughTheConnection) {
    // OnServerConnect binds handler as the first argument, so the callback sees it as self before
    // the code. The message callback reads id and length ahead of the body, and assigns text last.
    SetUpWithModules({{"Game/Client", R"(
        got = {}
        connected = nil
        closed = false
        net = CNetManager.New()
        local handler = { name = "client" }
        net:SetOnConnectCallback(OnServerConnect(function(self, code) connected = code; owner = self.name end, handler))
        net:SetServerMessageCallback(function(msg)
            got.id = msg:ReadInt()
            got.length = msg:ReadInt()
            got.count = msg:ReadInt()
            got.text = msg:ReadString()
        end)
        net:SetCloseConnectCallback(function() closed = true end)
        UpdateBeat:Add(function() net:Run() end)
        function Connect(port) return net:ConnectServer("127.0.0.1", port) end
        function SendHello()
            local body = ByteBuffer.New()
            body:WriteInt(5)
            body:WriteString("hi")
            local packet = ByteBuffer.New()
            packet:WriteBytes(body:ToBytes())
            net:Send(packet, 7)
        end
    )"}});
    nettest::LoopbackServer server;
    Manager().LuaRequire("Game/Client");
    Run("assert(Connect('" + server.PortText() + "'))");
    ASSERT_TRUE(server.Accept());
    // ConnectServer returning true only means that the attempt began. The outcome comes later
    // through the callback, with 0 for success.
    ASSERT_TRUE(FramesUntil("connected == 0"));
    EXPECT_EQ(Eval("owner"), "client");  // the bound table came first

    Run("SendHello()");
    // Body: int 5 (4 bytes), string "hi" (2 + 2 bytes) = 8 bytes; frame 6 + 8.
    nettest::Bytes frame;
    ASSERT_TRUE(server.ReadExactly(14, frame));
    EXPECT_EQ(frame, nettest::WireFrame(7, {5, 0, 0, 0, 2, 0, 'h', 'i'}));

    // The reply with id 0xFFFF arrives as -1.
    server.SendRaw(nettest::WireFrame(static_cast<int16_t>(0xFFFF), {3, 0, 0, 0, 3, 0, 'y', 'e', 's'}));
    // Text is the last field the callback sets, so once it is present the other three are too.
    ASSERT_TRUE(FramesUntil("got.text ~= nil"));
    EXPECT_EQ(Eval("got.id"), "-1");
    // The length covers the body alone: 4 bytes for the integer, 2 for the string length and 3 for
    // "yes".
    EXPECT_EQ(Eval("got.length"), "9");
    EXPECT_EQ(Eval("got.count"), "3");
    EXPECT_EQ(Eval("got.text"), "yes");

    server.CloseClient();
    ASSERT_TRUE(FramesUntil("closed"));
}

// Send answers false when the message is refused: here the server never
// reads and the send limit is the smallest allowed (one full frame).
TEST_F(NetLuaTest, SendToAServerThatNeverReadsReturnsFalse) {
    // A packet of 16378 bytes plus the 6 header bytes fills the limit of 16384 exactly. The loop
    // offers up to 4000 of them, about 65 MB, so that the system's socket buffers fill and a send
    // is refused.
    SetUpWithModules({{"Game/Client", R"(
        connected = nil
        net = CNetManager.New()
        net:SetSendLimit(16384)
        net:SetOnConnectCallback(function(code) connected = code end)
        UpdateBeat:Add(function() net:Run() end)
        function Connect(port) return net:ConnectServer("127.0.0.1", port) end
        function SendBig()
            local packet = ByteBuffer.New()
            packet:WriteBuffer(string.rep("x", 16378))
            results = {}
            for i = 1, 4000 do
                local ok = net:Send(packet, 2)
                results[#results + 1] = ok
                if not ok then return true end
            end
            return false
        end
    )"}});
    nettest::LoopbackServer server;
    Manager().LuaRequire("Game/Client");
    Run("assert(Connect('" + server.PortText() + "'))");
    ASSERT_TRUE(server.Accept());
    ASSERT_TRUE(FramesUntil("connected == 0"));
    ASSERT_TRUE(FramesUntil("SendBig()"));
    // SendBig starts a new results table on each call. The first entry shows that a full-sized
    // frame is accepted while there is room, so the refusal came from the backlog and not from the
    // size.
    EXPECT_EQ(Eval("results[1]"), "true");
    // Taken with a dot, the method needs net passed as self. 100 lies below the smallest limit, so
    // pcall reports false.
    EXPECT_EQ(Eval("tostring(pcall(net.SetSendLimit, net, 100))"), "false");
    EXPECT_EQ(Eval("select(2, pcall(net.SetReceiveLimit, net, 0)):match('SetReceiveLimit') ~= nil"), "true");
}

TEST_F(NetLuaTest, ByteBufferFromLua) {
    SetUpWithModules({});
    Manager();
    // 255 and 65535 are the largest values of their widths and must come back unsigned. The
    // fractions are exact in binary, so they can be compared as text.
    Run(R"(
        local b = ByteBuffer.New()
        b:WriteByte(255); b:WriteShort(65535); b:WriteInt(-2); b:WriteLong(2^40)
        b:WriteFloat(1.5); b:WriteDouble(-0.25); b:WriteString("\228\189\160"); b:WriteString("")
        bytes = b:ToBytes()
        local r = ByteBuffer.New(bytes)
        vals = { r:ReadByte(), r:ReadShort(), r:ReadInt(), r:ReadLong(), r:ReadFloat(), r:ReadDouble(), r:ReadString(), r:ReadString() }
    )");
    EXPECT_EQ(Eval("table.concat(vals, ',', 1, 6)"), "255,65535,-2,1099511627776,1.5,-0.25");
    EXPECT_EQ(Eval("vals[7]"), "\xe4\xbd\xa0");
    EXPECT_EQ(Eval("vals[8]"), "");
    // Strings carry a 2-byte length: the three-byte character takes 5 bytes and the empty string
    // 2, for 34 in total.
    EXPECT_EQ(Eval("#bytes"), std::to_string(1 + 2 + 4 + 8 + 4 + 8 + 5 + 2));
    // Absent data in either form with data: a writable buffer.
    for (const char* make : {"ByteBuffer.New()", "ByteBuffer.New(nil)", "ByteBuffer.New(nil, 0, 0)"}) {
        SCOPED_TRACE(make);
        // The result goes into a global because the local buffer ends with this chunk. 0x1234 is
        // written low byte first.
        Run(std::string("local b = ") + make + "; b:WriteShort(0x1234); made = b:ToBytes()");
        EXPECT_EQ(Eval("made"), "\x34\x12");
    }
    // Misuse is a Lua error naming the function.
    const std::pair<const char*, const char*> errors[] = {
        {"ByteBuffer.New():ReadInt()", "ReadInt"},
        {"ByteBuffer.New('x'):WriteInt(1)", "WriteInt"},
        {"ByteBuffer.New():WriteByte(256)", "WriteByte"},
        {"ByteBuffer.New():WriteString(string.rep('a', 65536))", "WriteString"},
        {"ByteBuffer.New():WriteString(nil)", "WriteString"},
        {"ByteBuffer.New(nil):ReadByte()", "ReadByte"},
        {"ByteBuffer.New(nil, 0)", "New"},
    };
    // A buffer made without data refuses reads, and one made from data refuses writes. The others
    // exceed one byte, exceed the 16-bit string length, pass nil as text, or give New an offset
    // without a length.
    for (auto& [code, name] : errors) {
        SCOPED_TRACE(code);
        try {
            Run(code);
            ADD_FAILURE() << "no error";
        } catch (const lua::LuaError& e) {
            EXPECT_NE(e.message().find(name), std::string::npos) << e.message();
        }
    }
}

}  // namespace
}  // namespace gs
