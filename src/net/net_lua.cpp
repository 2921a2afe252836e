#include "net/net_lua.h"

#include <limits>
#include <optional>
#include <stdexcept>

#include "net/byte_buffer.h"
#include "net/net_manager.h"
#include "platform/lua/lua_state.h"

namespace gs {

namespace {

using Bytes = ByteBuffer::Bytes;

// Byte arrays cross as Lua strings.
std::shared_ptr<Bytes> ToBytes(const std::string& s) { return std::make_shared<Bytes>(s.begin(), s.end()); }
std::string FromBytes(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Absent data (nil) in either form with data makes a writable buffer, as
// no argument does.
std::shared_ptr<ByteBuffer> NewEmpty() { return std::make_shared<ByteBuffer>(); }
std::shared_ptr<ByteBuffer> NewFrom(const std::optional<std::string>& data) {
    return data ? std::make_shared<ByteBuffer>(ToBytes(*data)) : NewEmpty();
}
std::shared_ptr<ByteBuffer> NewRange(const std::optional<std::string>& data, int32_t index, int32_t count) {
    return data ? std::make_shared<ByteBuffer>(ToBytes(*data), index, count) : NewEmpty();
}

// Integers out of the field's range are an error rather than a silent wrap.
template <class T>
T Checked(long long v, const char* what) {
    if (v < static_cast<long long>(std::numeric_limits<T>::min()) ||
        v > static_cast<long long>(std::numeric_limits<T>::max()))
        throw std::out_of_range(std::string(what) + " out of range");
    return static_cast<T>(v);
}

void WriteByte(ByteBuffer& b, int v) { b.WriteByte(Checked<uint8_t>(v, "byte")); }
void WriteShort(ByteBuffer& b, int v) {
    // A short is 16 bits on the wire; accept the signed and the unsigned view.
    if (v < -32768 || v > 65535) throw std::out_of_range("short out of range");
    b.WriteShort(static_cast<uint16_t>(v));
}
void WriteInt(ByteBuffer& b, long long v) {
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<uint32_t>::max())
        throw std::out_of_range("int out of range");
    b.WriteInt(static_cast<int32_t>(static_cast<uint32_t>(v)));
}
void WriteLong(ByteBuffer& b, double v) {
    // Lua numbers are doubles: integers up to 2^53 travel exactly.
    if (!(v >= -9.2233720368547758e18 && v < 9.2233720368547758e18)) throw std::out_of_range("long out of range");
    b.WriteLong(static_cast<int64_t>(v));
}
void WriteFloat(ByteBuffer& b, double v) { b.WriteFloat(static_cast<float>(v)); }
void WriteDouble(ByteBuffer& b, double v) { b.WriteDouble(v); }
// Strings are taken as views of the Lua string: no copy on the way in.
// The view goes on as a pointer and a size (in registers), not as an
// optional passed in memory.
void WriteString(ByteBuffer& b, std::optional<std::string_view> v) {
    if (v) b.WriteString(v->data(), v->size());
    else b.WriteString(std::nullopt);
}
void WriteBytes(ByteBuffer& b, std::string_view v) { b.WriteBytes(reinterpret_cast<const uint8_t*>(v.data()), v.size()); }
void WriteBuffer(ByteBuffer& b, std::string_view v) { b.WriteBuffer(v); }

int ReadByte(ByteBuffer& b) { return b.ReadByte(); }
int ReadShort(ByteBuffer& b) { return b.ReadShort(); }
int ReadInt(ByteBuffer& b) { return b.ReadInt(); }
double ReadLong(ByteBuffer& b) { return static_cast<double>(b.ReadLong()); }
double ReadFloat(ByteBuffer& b) { return b.ReadFloat(); }
double ReadDouble(ByteBuffer& b) { return b.ReadDouble(); }
// Pushed from the buffer's bytes: no intermediate string.
std::string_view ReadString(ByteBuffer& b) { return b.ReadStringView(); }
std::string ReadBytes(ByteBuffer& b) { return FromBytes(b.ReadBytes()); }
std::string ReadBuffer(ByteBuffer& b) { return b.ReadBuffer(); }
std::string ToBytesLua(ByteBuffer& b) { return FromBytes(b.ToBytes()); }

std::shared_ptr<CNetManager> NewManager() { return std::make_shared<CNetManager>(); }
void SetOnConnect(CNetManager& m, OnServerConnect cb) { m.SetOnConnectCallback(std::move(cb)); }
void SetOnMessage(CNetManager& m, OnServerMessage cb) { m.SetServerMessageCallback(std::move(cb)); }
void SetOnClose(CNetManager& m, OnServerCloseConnect cb) { m.SetCloseConnectCallback(std::move(cb)); }
bool Connect(CNetManager& m, const std::string& ip, const std::string& port) { return m.ConnectServer(ip, port); }
bool Send(CNetManager& m, ByteBuffer& b, int id) {
    if (id < -32768 || id > 65535) throw std::out_of_range("message id out of range");
    return m.Send(&b, static_cast<int16_t>(static_cast<uint16_t>(id)));
}
// Byte counts from Lua numbers: whole and positive, else an error.
size_t Limit(double v, const char* name) {
    if (!(v >= 1 && v <= 9.0e15) || v != static_cast<double>(static_cast<long long>(v)))
        throw std::out_of_range(std::string(name) + ": the limit must be a whole number of bytes, at least 1");
    return static_cast<size_t>(v);
}
void SetReceiveLimit(CNetManager& m, double bytes) { m.SetReceiveLimit(Limit(bytes, "SetReceiveLimit")); }
void SetSendLimit(CNetManager& m, double bytes) { m.SetSendLimit(Limit(bytes, "SetSendLimit")); }

}  // namespace

void RegisterNetLua(lua::LuaState& state) {
    lua::Module global = state.Global();
    global.Class<ByteBuffer>("ByteBuffer")
        .Static<&NewEmpty, &NewFrom, &NewRange>("New", {"data", "index", "count"})
        .Method<&WriteByte>("WriteByte", {"v"})
        .Method<&WriteShort>("WriteShort", {"v"})
        .Method<&WriteInt>("WriteInt", {"v"})
        .Method<&WriteLong>("WriteLong", {"v"})
        .Method<&WriteFloat>("WriteFloat", {"v"})
        .Method<&WriteDouble>("WriteDouble", {"v"})
        .Method<&WriteString>("WriteString", {"v"})
        .Method<&WriteBytes>("WriteBytes", {"v"})
        .Method<&WriteBuffer>("WriteBuffer", {"strBuffer"})
        .Method<&ReadByte>("ReadByte")
        .Method<&ReadShort>("ReadShort")
        .Method<&ReadInt>("ReadInt")
        .Method<&ReadLong>("ReadLong")
        .Method<&ReadFloat>("ReadFloat")
        .Method<&ReadDouble>("ReadDouble")
        .Method<&ReadString>("ReadString")
        .Method<&ReadBytes>("ReadBytes")
        .Method<&ReadBuffer>("ReadBuffer")
        .Method<&ToBytesLua>("ToBytes")
        .Method<&ByteBuffer::Flush>("Flush")
        .Method<&ByteBuffer::Close>("Close");
    global.Class<CNetManager>("CNetManager")
        .Static<&NewManager>("New")
        .Method<&SetOnConnect>("SetOnConnectCallback", {"callback"})
        .Method<&SetOnMessage>("SetServerMessageCallback", {"callback"})
        .Method<&SetOnClose>("SetCloseConnectCallback", {"callback"})
        .Method<&Connect>("ConnectServer", {"ip", "port"})
        .Method<&CNetManager::Run>("Run")
        .Method<&Send>("Send", {"buffer", "id"})
        .Method<&CNetManager::Destroy>("Destroy")
        .Method<&SetReceiveLimit>("SetReceiveLimit", {"bytes"})
        .Method<&SetSendLimit>("SetSendLimit", {"bytes"})
        .Static<&CNetManager::GetIPv6>("GetIPv6", {"mHost", "mPort"});
    global.CallbackType<void(int32_t)>("OnServerConnect");
    global.CallbackType<void(std::shared_ptr<ByteBuffer>)>("OnServerMessage");
    global.CallbackType<void()>("OnServerCloseConnect");
}

}  // namespace gs
