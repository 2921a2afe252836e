#include "net/net_lua.h"

#include <algorithm>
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
    // An empty string is not nil: it takes the first branch and gives a buffer built over zero
    // bytes, not the default-constructed one.
    return data ? std::make_shared<ByteBuffer>(ToBytes(*data)) : NewEmpty();
}
std::shared_ptr<ByteBuffer> NewRange(const std::optional<std::string>& data, int32_t index, int32_t count) {
    return data ? std::make_shared<ByteBuffer>(ToBytes(*data), index, count) : NewEmpty();
}

// Integers out of the field's range are an error rather than a silent wrap.
template <class T>
T Checked(long long v, const char* what) {
    // Both limits are widened to long long, so the comparison sees the full value before any
    // narrowing: for uint8_t, 256 throws instead of becoming 0. T must be a type whose limits fit
    // in long long.
    if (v < static_cast<long long>(std::numeric_limits<T>::min()) ||
        v > static_cast<long long>(std::numeric_limits<T>::max()))
        throw std::out_of_range(std::string(what) + " out of range");
    return static_cast<T>(v);
}

void WriteByte(ByteBuffer& b, int v) { b.WriteByte(Checked<uint8_t>(v, "byte")); }
void WriteShort(ByteBuffer& b, int v) {
    // A short is 16 bits on the wire; accept the signed and the unsigned view.
    if (v < -32768 || v > 65535) throw std::out_of_range("short out of range");
    // Both views of a number give the same 16 bits: -1 and 65535 are each written as 0xFFFF.
    b.WriteShort(static_cast<uint16_t>(v));
}
void WriteInt(ByteBuffer& b, long long v) {
    // Takes the signed and the unsigned view, as WriteShort does, so the accepted range runs from
    // -2147483648 to 4294967295.
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<uint32_t>::max())
        throw std::out_of_range("int out of range");
    // The step through uint32_t keeps the low 32 bits, so 4294967295 is written with the same bits
    // as -1.
    b.WriteInt(static_cast<int32_t>(static_cast<uint32_t>(v)));
}
void WriteLong(ByteBuffer& b, double v) {
    // Lua numbers are doubles: integers up to 2^53 travel exactly.
    if (!(v >= -9.2233720368547758e18 && v < 9.2233720368547758e18)) throw std::out_of_range("long out of range");
    // The test above is negated so that NaN fails it too, and its upper bound is exclusive because
    // 2^63 is a double but not an int64_t. This cast drops a fraction: 2.9 is written as 2.
    b.WriteLong(static_cast<int64_t>(v));
}
void WriteFloat(ByteBuffer& b, double v) { b.WriteFloat(static_cast<float>(v)); }
void WriteDouble(ByteBuffer& b, double v) { b.WriteDouble(v); }
// Strings are taken as views of the Lua string: no copy on the way in.
// The view goes on as a pointer and a size (in registers), not as an
// optional passed in memory.
void WriteString(ByteBuffer& b, std::optional<std::string_view> v) {
    // An empty string and nil stay distinct: the first goes on with size 0, the second as nullopt.
    if (v) b.WriteString(v->data(), v->size());
    else b.WriteString(std::nullopt);
}
// The length comes from the view, so zero bytes inside the Lua string are kept.
void WriteBytes(ByteBuffer& b, std::string_view v) { b.WriteBytes(reinterpret_cast<const uint8_t*>(v.data()), v.size()); }
void WriteBuffer(ByteBuffer& b, std::string_view v) { b.WriteBuffer(v); }

int ReadByte(ByteBuffer& b) { return b.ReadByte(); }
int ReadShort(ByteBuffer& b) { return b.ReadShort(); }
int ReadInt(ByteBuffer& b) { return b.ReadInt(); }
// Beyond 2^53 the double rounds: 9007199254740993 reaches Lua as 9007199254740992.
double ReadLong(ByteBuffer& b) { return static_cast<double>(b.ReadLong()); }
double ReadFloat(ByteBuffer& b) { return b.ReadFloat(); }
double ReadDouble(ByteBuffer& b) { return b.ReadDouble(); }
// Pushed from the buffer's bytes: no intermediate string.
std::string_view ReadString(ByteBuffer& b) { return b.ReadStringView(); }
std::string ReadBytes(ByteBuffer& b) { return FromBytes(b.ReadBytes()); }
std::string ReadBuffer(ByteBuffer& b) { return b.ReadBuffer(); }
// Named apart from ToBytes above, which converts the other way, from a Lua string to bytes.
std::string ToBytesLua(ByteBuffer& b) { return FromBytes(b.ToBytes()); }

std::shared_ptr<CNetManager> NewManager() { return std::make_shared<CNetManager>(); }
void SetOnConnect(CNetManager& m, OnServerConnect cb) { m.SetOnConnectCallback(std::move(cb)); }
void SetOnMessage(CNetManager& m, OnServerMessage cb) { m.SetServerMessageCallback(std::move(cb)); }
void SetOnClose(CNetManager& m, OnServerCloseConnect cb) { m.SetCloseConnectCallback(std::move(cb)); }
bool Connect(CNetManager& m, const std::string& ip, const std::string& port) { return m.ConnectServer(ip, port); }
bool Send(CNetManager& m, ByteBuffer& b, int id) {
    if (id < -32768 || id > 65535) throw std::out_of_range("message id out of range");
    // Ids above 32767 wrap to the negative number with the same 16 bits: 40000 is sent as -25536.
    // A received id is sign-widened, so a script sees such an id as negative.
    return m.Send(&b, static_cast<int16_t>(static_cast<uint16_t>(id)));
}
// Byte counts from Lua numbers: whole and positive, else an error.
size_t Limit(double v, const char* name) {
    // The range test comes first, so the cast to long long runs only on values it can hold, and
    // NaN is refused before it. The cast then finds fractions: 1.5 becomes 1, differs and throws.
    // Up to 9.0e15, which is below 2^53, whole numbers are exact in a double.
    if (!(v >= 1 && v <= 9.0e15) || v != static_cast<double>(static_cast<long long>(v)))
        throw std::out_of_range(std::string(name) + ": the limit must be a whole number of bytes, at least 1");
    return static_cast<size_t>(v);
}
void SetReceiveLimit(CNetManager& m, double bytes) { m.SetReceiveLimit(Limit(bytes, "SetReceiveLimit")); }
void SetSendLimit(CNetManager& m, double bytes) { m.SetSendLimit(Limit(bytes, "SetSendLimit")); }

double NativeBytes() { return static_cast<double>(ByteBuffer::NativeBytes()); }

// The collector sees only the Lua heap; a ByteBuffer's box is a few dozen
// bytes there while its stream may hold kilobytes outside it. So that
// dropped buffers are collected at the pace their memory calls for, every
// call that makes buffers for Lua (ByteBuffer.New, and CNetManager.Run with
// its message) steps the collector by the native bytes ByteBuffers have
// allocated since the last such step, as if Lua had allocated them itself.
// Steps are taken in units of at least kGcStepBytes.
constexpr uint64_t kGcStepBytes = 64 << 10;

void StepForNativeBytes(lua_State* L) {
    static thread_local uint64_t s_seen = 0;
    const uint64_t total = ByteBuffer::NativeBytesAllocated();
    const uint64_t grown = total - s_seen;
    if (grown < kGcStepBytes) return;
    s_seen = total;
    const uint64_t kb = grown >> 10;
    lua_gc(L, LUA_GCSTEP, static_cast<int>(std::min<uint64_t>(kb, std::numeric_limits<int>::max())));
}

template <lua_CFunction Inner>
int WithNativeStep(lua_State* L) {
    const int n = Inner(L);
    StepForNativeBytes(L);
    return n;
}

}  // namespace

void RegisterNetLua(lua::LuaState& state) {
    lua::Module global = state.Global();
    global.Class<ByteBuffer>("ByteBuffer")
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
        .Method<&ByteBuffer::Close>("Close")
        .Static<&NativeBytes>("NativeBytes");
    {
        using namespace lua::detail;
        AddMember(state.L(), &lua::kClass<ByteBuffer>, MemberKind::Static, "New",
                  &WithNativeStep<&Thunk<ByteBuffer, false, &NewEmpty, &NewFrom, &NewRange>>,
                  {SignatureOf<&NewEmpty, ByteBuffer, false>(), SignatureOf<&NewFrom, ByteBuffer, false>(),
                   SignatureOf<&NewRange, ByteBuffer, false>()},
                  nullptr, {"data", "index", "count"});
    }
    global.Class<CNetManager>("CNetManager")
        .Static<&NewManager>("New")
        .Method<&SetOnConnect>("SetOnConnectCallback", {"callback"})
        .Method<&SetOnMessage>("SetServerMessageCallback", {"callback"})
        .Method<&SetOnClose>("SetCloseConnectCallback", {"callback"})
        .Method<&Connect>("ConnectServer", {"ip", "port"})
        .Method<&Send>("Send", {"buffer", "id"})
        .Method<&CNetManager::Destroy>("Destroy")
        .Method<&SetReceiveLimit>("SetReceiveLimit", {"bytes"})
        .Method<&SetSendLimit>("SetSendLimit", {"bytes"})
        .Static<&CNetManager::GetIPv6>("GetIPv6", {"mHost", "mPort"});
    {
        using namespace lua::detail;
        AddMember(state.L(), &lua::kClass<CNetManager>, MemberKind::Method, "Run",
                  &WithNativeStep<&Thunk<CNetManager, true, &CNetManager::Run>>,
                  {SignatureOf<&CNetManager::Run, CNetManager, true>()});
    }
    global.CallbackType<void(int32_t)>("OnServerConnect");
    global.CallbackType<void(std::shared_ptr<ByteBuffer>)>("OnServerMessage");
    global.CallbackType<void()>("OnServerCloseConnect");
}

}  // namespace gs
