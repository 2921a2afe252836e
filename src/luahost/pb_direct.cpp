/*
 * Converts between protocol-buffer wire bytes and Lua tables without building message objects.
 * Descriptors are compiled once into Type and Enum tables whose names are interned Lua strings,
 * held in a registry table: a key can then be looked up by its address and pushed by its slot
 * number. Decode walks the bytes straight into a new table, checks required fields, then fills in
 * defaults. Encode first collects the entries of a table, then writes them in field-number order
 * into a buffer kept between calls. A false result means that the reflection path has to do the
 * work, and leaves the Lua stack as it was.
 */
#include "luahost/pb_direct.h"

#include <google/protobuf/descriptor.pb.h>

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <algorithm>
#include <limits>
#include <string_view>
#include <type_traits>
#include <unordered_set>
#include <vector>

#include "luahost/pb_codec.h"

namespace gs::pb {

namespace gp = google::protobuf;
using FD = gp::FieldDescriptor;

namespace direct {

// Deeper messages are left to the reflection path, whose parser has the
// documented limit; below it both agree.
constexpr int kDirectDepth = 60;
// Up to this magnitude a double holds every integer exactly; 2^53 + 1 would already round to 2^53.
// Integer refuses larger Lua numbers for 64-bit fields, so such values have to come as decimal
// strings.
constexpr double kTwoTo53 = 9007199254740992.0;  // 2^53

// Kinds that share a C++ type are kept apart because their bytes differ: kInt32 is a sign-extended
// varint, kSInt32 a zigzag varint and kSFixed32 four raw bytes. Groups have no kind of their own;
// Compile files them under kMessage and marks the type as not direct.
enum Kind : uint8_t {
    kInt32,
    kInt64,
    kUInt32,
    kUInt64,
    kSInt32,
    kSInt64,
    kFixed32,
    kFixed64,
    kSFixed32,
    kSFixed64,
    kFloat,
    kDouble,
    kBool,
    kEnum,
    kString,
    kBytes,
    kMessage,
};

// The values are the wire types found in the low three bits of a tag. 3 and 4, which delimit
// groups, are left out, so Skip refuses them.
enum Wire : uint8_t { kVarint = 0, kI64 = 1, kLen = 2, kI32 = 5 };

// An open-addressing map from an interned Lua string (the address of its
// characters: equal strings are one string in LuaJIT) to a number.
class PtrMap {
public:
    // Even a map that is never filled gets eight free cells, so Get finds a null to stop at.
    PtrMap() { Init(0); }
    // Drops the contents and makes room for n keys. The capacity is a power of two, so a mask can
    // replace the modulo, and at least 2n, so half the cells stay free and the probing loops end.
    // For n = 5 that is 16 cells and a mask of 15.
    void Init(size_t n) {
        size_t cap = 8;
        while (cap < n * 2) cap <<= 1;
        m_keys.assign(cap, nullptr);
        m_values.assign(cap, 0);
        m_mask = cap - 1;
    }
    // Probes linearly from the hashed cell; putting a key again overwrites its number. The map
    // stores the address and not the characters, so the string must stay anchored for as long as
    // the map is used.
    void Put(const char* k, int v) {
        size_t i = Hash(k) & m_mask;
        while (m_keys[i] && m_keys[i] != k) i = (i + 1) & m_mask;
        m_keys[i] = k;
        m_values[i] = v;
    }
    // Leaves v untouched when the key is absent. Since addresses are compared, k must be the
    // characters of a string of the same Lua state; a C++ buffer with the same letters is not
    // found.
    bool Get(const char* k, int& v) const {
        size_t i = Hash(k) & m_mask;
        for (;;) {
            const char* x = m_keys[i];
            if (x == k) {
                v = m_values[i];
                return true;
            }
            if (!x) return false;
            i = (i + 1) & m_mask;
        }
    }

private:
    // The lowest three bits say little about aligned addresses, so they are shifted out, and
    // higher bits are mixed in because the mask keeps the low end of the result.
    static size_t Hash(const char* p) {
        const auto v = reinterpret_cast<uintptr_t>(p);
        return static_cast<size_t>((v >> 3) ^ (v >> 11));
    }
    // Parallel to m_values. A null key marks a free cell, as 0 is a legitimate number to store.
    std::vector<const char*> m_keys;
    std::vector<int> m_values;
    size_t m_mask = 0;
};

// Accepts well-formed UTF-8 only: no overlong forms, no surrogates, nothing above U+10FFFF. An
// empty string is valid. Embedded zero bytes are plain ASCII here and pass.
bool Utf8Valid(const uint8_t* p, size_t n) {
    const uint8_t* end = p + n;
    while (p < end) {
        // Runs of ASCII eight at a time.
        while (end - p >= 8) {
            uint64_t w;
            // Copied rather than read through a cast, since p may be at any alignment. The mask
            // then tests the top bit of all eight bytes at once, so byte order does not matter.
            std::memcpy(&w, p, 8);
            if (w & 0x8080808080808080ULL) break;
            p += 8;
        }
        if (p == end) break;
        const unsigned c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        // k is the number of continuation bytes, and lo and hi bound the first of them. E0 and F0
        // raise lo to shut out overlong forms, ED lowers hi to shut out surrogates, and F4 lowers
        // it to stop at U+10FFFF. For E2 82 AC, k is 2 and the default bounds apply.
        int k = 0;
        unsigned lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) k = 1;
        else if (c == 0xE0) k = 2, lo = 0xA0;
        else if (c >= 0xE1 && c <= 0xEC) k = 2;
        else if (c == 0xED) k = 2, hi = 0x9F;
        else if (c >= 0xEE && c <= 0xEF) k = 2;
        else if (c == 0xF0) k = 3, lo = 0x90;
        else if (c >= 0xF1 && c <= 0xF3) k = 3;
        else if (c == 0xF4) k = 3, hi = 0x8F;
        else return false;
        // The sequence takes k + 1 bytes, so a string cut inside a character fails here, before
        // the bytes after the lead are read.
        if (end - p <= k) return false;
        if (p[1] < lo || p[1] > hi) return false;
        for (int i = 2; i <= k; ++i)
            if (p[i] < 0x80 || p[i] > 0xBF) return false;
        p += k + 1;
    }
    return true;
}

}  // namespace direct

using namespace direct;

// The compiled form of an enum: numbers lead to the slot of a name for decoding, names lead to
// numbers for encoding. Either dense or sparse is filled, depending on how far apart the numbers
// lie.
struct DirectCodec::Enum {
    const gp::EnumDescriptor* d = nullptr;
    // A closed enum refuses numbers it does not declare on this path; an open one passes them
    // through as plain numbers.
    bool closed = false;
    int32_t min = 0;
    std::vector<int> dense;  // number - min -> name slot, -1 when no value has it
    std::unordered_map<int32_t, int> sparse;
    // Aliases each have an entry here, so every declared name encodes, while decoding yields just
    // the first name of a number.
    PtrMap byName;  // name -> number
    // The slot of the name of the first value declared with `n`, -1 if none.
    int NameSlot(int32_t n) const {
        if (!dense.empty()) {
            // Widened before the subtraction, because n comes from the wire and n - min can
            // overflow 32 bits, as with n = -2147483648 and min = 1.
            const int64_t i = static_cast<int64_t>(n) - min;
            return i >= 0 && i < static_cast<int64_t>(dense.size()) ? dense[static_cast<size_t>(i)] : -1;
        }
        auto it = sparse.find(n);
        return it == sparse.end() ? -1 : it->second;
    }
};

namespace direct {

// What both directions need to know of one field, worked out once so that the inner loops do not
// ask the descriptor. msg and en point into tables that the codec owns, and a recursive message
// type leads back to its own Type.
struct Field {
    const FD* fd = nullptr;
    uint32_t number = 0;
    Kind kind = kInt32;
    Wire wire = kVarint;
    bool repeated = false;
    bool packable = false;  // repeated scalar: either form on the wire
    // Affects writing alone. The decoder takes both forms for a packable field, whatever the
    // schema says.
    bool packed = false;    // written packed
    bool isMap = false;
    bool presence = true;      // a zero value is still a value
    bool strictUtf8 = false;   // a proto3 string
    // The index of the real oneof, -1 when there is none. A proto3 optional field counts as having
    // none, although descriptors model it with a synthetic oneof.
    int oneof = -1;
    int slot = 0;  // of the Lua key in the anchor table
    // Numbers the repeated fields from 0, so the decoder needs one Array entry for each of them
    // and not one for each field. -1 for singular fields.
    int rep = -1;  // among the repeated fields of the type
    DirectCodec::Type* msg = nullptr;
    DirectCodec::Enum* en = nullptr;
    // The encoded tag, ready to copy. Five bytes suffice, as field numbers have at most 29 bits
    // and the wire type adds 3.
    uint8_t tag[5] = {};
    uint8_t tagLen = 0;
    // The same field number with wire type kLen, which heads a packed run. It equals tag for the
    // kinds that are length-delimited anyway.
    uint8_t lenTag[5] = {};
    uint8_t lenTagLen = 0;
};

// The number of bytes PutVarint writes for v, seven bits to a byte: 1 for 0 to 127, 2 for 300, 10
// for a value with the top bit set.
int VarintSize(uint64_t v) {
    int n = 1;
    while (v >= 0x80) {
        v >>= 7;
        ++n;
    }
    return n;
}

// Writes the low seven bits first, with the top bit set on every byte but the last, and returns
// the position after them. 300 becomes AC 02. The caller provides room for up to ten bytes.
uint8_t* PutVarint(uint8_t* p, uint64_t v) {
    while (v >= 0x80) {
        *p++ = static_cast<uint8_t>(v | 0x80);
        v >>= 7;
    }
    *p++ = static_cast<uint8_t>(v);
    return p;
}

}  // namespace direct

// The compiled form of a message type. It holds its descriptor by plain pointer, so descriptors
// must outlive the codec's tables. Indexes into fields serve as the common currency: byKey,
// byNumber, oneofs and required all refer to fields by position.
struct DirectCodec::Type {
    const gp::Descriptor* d = nullptr;
    std::vector<Field> fields;     // by number
    std::vector<int16_t> byNumber;  // number -> index + 1, when the numbers are small
    PtrMap byKey;
    std::vector<std::vector<int>> oneofs;
    int repeated = 0;
    // Cleared by Compile for extension ranges, message sets, groups, and weak or lazy fields.
    bool own = true;     // nothing left to the reflection path in this type itself
    int8_t direct = -1;  // nor in any type it reaches; -1 before the first look
    std::vector<int> required;  // its required fields
    int8_t checked = -1;        // whether it or a type it reaches has some; -1 before the first look
    int fieldCount = 0;

    // Null for an unknown number. Uses the lookup table when Compile made one, otherwise a binary
    // search, which relies on fields being sorted by number.
    const Field* Find(uint32_t number) const {
        if (!byNumber.empty()) {
            if (number >= byNumber.size()) return nullptr;
            // Entries are shifted by one so that 0 can mean a number without a field.
            const int i = byNumber[number];
            return i ? &fields[static_cast<size_t>(i - 1)] : nullptr;
        }
        // Narrows to the first field whose number is not below the wanted one; the check after the
        // loop tells a hit from a gap or the end.
        size_t lo = 0, hi = fields.size();
        while (lo < hi) {
            const size_t mid = (lo + hi) / 2;
            if (fields[mid].number < number) lo = mid + 1;
            else hi = mid;
        }
        return lo < fields.size() && fields[lo].number == number ? &fields[lo] : nullptr;
    }
};

DirectCodec::DirectCodec() = default;
DirectCodec::~DirectCodec() = default;

// Interns s and keeps it in the registry table under a fresh slot. That reference stops the
// collector from freeing the string, so the address handed back in data stays valid as a PtrMap
// key. Equal names may take several slots; they still share one address. Needs m_anchor to exist,
// and leaves the stack as it found it.
int DirectCodec::Anchor(lua_State* L, const std::string& s, const char** data) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_anchor);
    lua_pushlstring(L, s.data(), s.size());
    *data = lua_tostring(L, -1);
    const int slot = ++m_slots;
    lua_rawseti(L, -2, slot);
    lua_pop(L, 1);
    return slot;
}

// Returns the table made earlier, if there is one. A new table is stored in m_enums once it is
// complete; until then the entry is null, so an interrupted attempt is simply made again.
DirectCodec::Enum* DirectCodec::CompileEnum(lua_State* L, const gp::EnumDescriptor* e) {
    auto& kept = m_enums[e];
    if (kept) return kept.get();
    auto en = std::make_unique<Enum>();
    en->d = e;
    // Anything but proto3 syntax is treated as closed, which makes numbers without a name go to
    // the reflection path.
    en->closed = e->file()->syntax() != gp::FileDescriptor::SYNTAX_PROTO3;
    int32_t lo = std::numeric_limits<int32_t>::max(), hi = std::numeric_limits<int32_t>::min();
    for (int i = 0; i < e->value_count(); ++i) {
        lo = std::min(lo, e->value(i)->number());
        hi = std::max(hi, e->value(i)->number());
    }
    // Up to 256 consecutive numbers get a direct table, others a hash map. Values 1, 2 and 5 give
    // min = 1 and five cells, those for 3 and 4 staying -1. The subtraction is in 64 bits because
    // the two ends can be almost 2^32 apart.
    const bool dense = e->value_count() > 0 && static_cast<int64_t>(hi) - lo < 256;
    if (dense) {
        en->min = lo;
        en->dense.assign(static_cast<size_t>(static_cast<int64_t>(hi) - lo + 1), -1);
    }
    en->byName.Init(static_cast<size_t>(e->value_count()));
    for (int i = 0; i < e->value_count(); ++i) {
        const gp::EnumValueDescriptor* v = e->value(i);
        const char* data = nullptr;
        const int slot = Anchor(L, v->name(), &data);
        en->byName.Put(data, v->number());
        if (dense) {
            int& s = en->dense[static_cast<size_t>(static_cast<int64_t>(v->number()) - lo)];
            if (s < 0) s = slot;  // the first value of a number names it
        } else {
            // emplace keeps an entry that is already there, so here too the first value of a
            // number names it.
            en->sparse.emplace(v->number(), slot);
        }
    }
    kept = std::move(en);
    return kept.get();
}

// Compiles root together with every message type it reaches, so finding a type in m_types means
// its whole closure is ready. Returns null when called while a compilation is still running, which
// Decode and Encode turn into false.
DirectCodec::Type* DirectCodec::Compile(lua_State* L, const gp::Descriptor* root) {
    if (m_compiling) return nullptr;
    if (auto it = m_types.find(root); it != m_types.end()) return it->second.get();
    // Types made by a compilation that does not finish (out of memory) are
    // taken out again, so no half-made table is ever used.
    struct Guard {
        // Clears m_compiling on every way out and erases just the types this run made. Finished
        // types from earlier runs are not affected, since they point only to types of their own
        // finished closures.
        DirectCodec& codec;
        std::vector<const gp::Descriptor*> made;
        bool done = false;
        ~Guard() {
            codec.m_compiling = false;
            if (!done)
                for (const gp::Descriptor* d : made) codec.m_types.erase(d);
        }
    } guard{*this, {}};
    m_compiling = true;
    // The anchor table is made on first use and then serves all later compilations, so slots keep
    // counting up across them.
    if (m_anchor == LUA_NOREF) {
        lua_newtable(L);
        m_anchor = luaL_ref(L, LUA_REGISTRYINDEX);
    }
    // Every type the root reaches, by a work list (type graphs may be deep).
    std::vector<Type*> todo;
    // Returns the Type of d, making an empty one and queueing it if it is new. Handing out the
    // pointer before the fields are known is what lets recursive and mutually recursive types link
    // up; unique_ptr keeps the address stable while m_types grows.
    auto shell = [&](const gp::Descriptor* d) {
        auto& kept = m_types[d];
        if (!kept) {
            guard.made.push_back(d);
            kept = std::make_unique<Type>();
            kept->d = d;
            todo.push_back(kept.get());
        }
        return kept.get();
    };
    Type* result = shell(root);
    while (!todo.empty()) {
        Type* t = todo.back();
        todo.pop_back();
        const gp::Descriptor* d = t->d;
        t->fieldCount = d->field_count();
        // Extensions and message sets need handling that the field tables do not describe, so the
        // type is marked as not direct. It is still compiled, because ClosureIsDirect looks at the
        // mark afterwards.
        if (d->extension_range_count() > 0 || d->options().message_set_wire_format()) t->own = false;
        std::vector<const FD*> byNumber;
        for (int i = 0; i < d->field_count(); ++i) byNumber.push_back(d->field(i));
        // Declaration order may differ from number order. Sorting serves the binary search in
        // Find, lets the encoder write by ascending number, and puts the key of a map entry (1)
        // before its value (2).
        std::sort(byNumber.begin(), byNumber.end(), [](const FD* a, const FD* b) { return a->number() < b->number(); });
        t->oneofs.resize(static_cast<size_t>(d->oneof_decl_count()));
        t->byKey.Init(byNumber.size());
        for (const FD* fd : byNumber) {
            Field f;
            f.fd = fd;
            f.number = static_cast<uint32_t>(fd->number());
            switch (fd->type()) {
                case FD::TYPE_INT32: f.kind = kInt32; break;
                case FD::TYPE_INT64: f.kind = kInt64; break;
                case FD::TYPE_UINT32: f.kind = kUInt32; break;
                case FD::TYPE_UINT64: f.kind = kUInt64; break;
                case FD::TYPE_SINT32: f.kind = kSInt32; break;
                case FD::TYPE_SINT64: f.kind = kSInt64; break;
                case FD::TYPE_FIXED32: f.kind = kFixed32, f.wire = kI32; break;
                case FD::TYPE_FIXED64: f.kind = kFixed64, f.wire = kI64; break;
                case FD::TYPE_SFIXED32: f.kind = kSFixed32, f.wire = kI32; break;
                case FD::TYPE_SFIXED64: f.kind = kSFixed64, f.wire = kI64; break;
                case FD::TYPE_FLOAT: f.kind = kFloat, f.wire = kI32; break;
                case FD::TYPE_DOUBLE: f.kind = kDouble, f.wire = kI64; break;
                case FD::TYPE_BOOL: f.kind = kBool; break;
                case FD::TYPE_ENUM: f.kind = kEnum; break;
                case FD::TYPE_STRING: f.kind = kString, f.wire = kLen; break;
                case FD::TYPE_BYTES: f.kind = kBytes, f.wire = kLen; break;
                case FD::TYPE_MESSAGE: f.kind = kMessage, f.wire = kLen; break;
                case FD::TYPE_GROUP: f.kind = kMessage, f.wire = kLen, t->own = false; break;
            }
            if (fd->options().weak() || fd->options().lazy()) t->own = false;
            // The size of fields is the index this field will get, as it is appended at the end of
            // the loop body. The oneof lists and byKey use the same value.
            if (fd->is_required()) t->required.push_back(static_cast<int>(t->fields.size()));
            f.repeated = fd->is_repeated();
            f.isMap = fd->is_map();
            // Strings, bytes and messages are excluded by their wire type: a length-delimited
            // occurrence of them is one element, not a run of elements.
            f.packable = f.repeated && !f.isMap && f.wire != kLen;
            f.packed = fd->is_packed();
            f.presence = fd->has_presence();
            f.strictUtf8 = fd->type() == FD::TYPE_STRING && fd->file()->syntax() == gp::FileDescriptor::SYNTAX_PROTO3;
            if (const gp::OneofDescriptor* o = fd->real_containing_oneof()) {
                f.oneof = o->index();
                t->oneofs[static_cast<size_t>(f.oneof)].push_back(static_cast<int>(t->fields.size()));
            }
            if (f.repeated) f.rep = t->repeated++;
            const char* key = nullptr;
            f.slot = Anchor(L, fd->name(), &key);
            t->byKey.Put(key, static_cast<int>(t->fields.size()));
            if (fd->message_type()) f.msg = shell(fd->message_type());
            if (fd->enum_type()) f.en = CompileEnum(L, fd->enum_type());
            // The field number sits above the three bits of the wire type. Field 1 as a varint
            // gives the single byte 08; field 16 with wire type 2 gives 130, written as 82 01.
            const uint64_t tag = (static_cast<uint64_t>(f.number) << 3) | f.wire;
            f.tagLen = static_cast<uint8_t>(PutVarint(f.tag, tag) - f.tag);
            const uint64_t lenTag = (static_cast<uint64_t>(f.number) << 3) | kLen;
            f.lenTagLen = static_cast<uint8_t>(PutVarint(f.lenTag, lenTag) - f.lenTag);
            t->fields.push_back(f);
        }
        // The last field has the highest number, so it alone decides whether a lookup table is
        // affordable. Below 2048 the table stays small, and index + 1 fits int16_t.
        if (!t->fields.empty() && t->fields.back().number < 2048) {
            t->byNumber.assign(t->fields.back().number + 1, 0);
            for (size_t i = 0; i < t->fields.size(); ++i) t->byNumber[t->fields[i].number] = static_cast<int16_t>(i + 1);
        }
    }
    guard.done = true;
    return result;
}

// Whether the root and every type it reaches are free of what the direct
// codec leaves to the reflection path.
static bool ClosureIsDirect(DirectCodec::Type* root) {
    // The answer is cached on the root alone; inner types get theirs when they are asked about as
    // roots.
    if (root->direct >= 0) return root->direct != 0;
    // Types are marked as seen when queued, so a recursive schema is walked once instead of
    // forever.
    std::unordered_set<DirectCodec::Type*> seen{root};
    std::vector<DirectCodec::Type*> todo{root};
    bool ok = true;
    while (!todo.empty() && ok) {
        DirectCodec::Type* t = todo.back();
        todo.pop_back();
        if (!t->own) ok = false;
        for (const Field& f : t->fields)
            if (f.msg && seen.insert(f.msg).second) todo.push_back(f.msg);
    }
    root->direct = ok ? 1 : 0;
    return ok;
}

// Whether the root or a type it reaches has required fields.
static bool HasRequiredInside(DirectCodec::Type* root) {
    // Works like ClosureIsDirect, with its own cached answer. It lets Decode and RequiredThere
    // skip whole subtrees that have no required fields.
    if (root->checked >= 0) return root->checked != 0;
    std::unordered_set<DirectCodec::Type*> seen{root};
    std::vector<DirectCodec::Type*> todo{root};
    bool any = false;
    while (!todo.empty() && !any) {
        DirectCodec::Type* t = todo.back();
        todo.pop_back();
        if (!t->required.empty()) any = true;
        for (const Field& f : t->fields)
            if (f.msg && seen.insert(f.msg).second) todo.push_back(f.msg);
    }
    root->checked = any ? 1 : 0;
    return any;
}

namespace {

// Whether every required field of the table at `tbl` and of the messages in
// it is there (as libprotobuf's IsInitialized asks, before defaults).
bool RequiredThere(lua_State* L, int keys, DirectCodec::Type& t, int tbl) {
    // Running out of Lua stack counts as not there, which only sends the message to the reflection
    // path.
    if (!lua_checkstack(L, 8)) return false;
    for (int i : t.required) {
        lua_rawgeti(L, keys, t.fields[static_cast<size_t>(i)].slot);
        lua_rawget(L, tbl);
        const bool there = !lua_isnil(L, -1);
        lua_pop(L, 1);
        if (!there) return false;
    }
    for (const Field& f : t.fields) {
        // For a map, f.msg is the entry type, and the messages to look into are those of its value
        // field, the second one. Map entries themselves are not tables of their own in Lua.
        DirectCodec::Type* inner = f.isMap ? f.msg->fields[1].msg : f.msg;
        if (!inner || !HasRequiredInside(inner)) continue;
        lua_rawgeti(L, keys, f.slot);
        lua_rawget(L, tbl);
        const int v = lua_gettop(L);
        bool ok = true;
        if (lua_type(L, v) == LUA_TTABLE) {
            if (f.repeated) {
                lua_pushnil(L);
                while (ok && lua_next(L, v) != 0) {
                    // Elements are walked with lua_next, so arrays and maps are treated alike. The
                    // recursion leaves the table being walked unchanged, as lua_next requires.
                    ok = lua_type(L, -1) == LUA_TTABLE && RequiredThere(L, keys, *inner, lua_gettop(L));
                    lua_pop(L, 1);
                }
                if (!ok) lua_pop(L, 1);  // the key lua_next left
            } else {
                ok = RequiredThere(L, keys, *inner, v);
            }
        }
        // Drops the field's value, whichever branch ran, so each round starts from the same stack
        // height.
        lua_settop(L, v - 1);
        if (!ok) return false;
    }
    return true;
}

// ---------------------------------------------------------------- decoding

bool ReadVarint(const uint8_t*& p, const uint8_t* end, uint64_t& v) {
    // Values below 128 take one byte and are by far the quickest to settle. In the general loop
    // below, p may have moved even when the result is false; callers then give up on the whole
    // message.
    if (p < end && *p < 0x80) {
        v = *p++;
        return true;
    }
    uint64_t r = 0;
    for (int i = 0; i < 10; ++i) {
        if (p >= end) return false;
        const uint8_t b = *p++;
        // Nine bytes carry 63 bits, so the tenth can add just one more: 0 or 1.
        if (i == 9 && b > 1) return false;  // beyond 64 bits: left to the reflection path
        r |= static_cast<uint64_t>(b & 0x7F) << (7 * i);
        if (b < 0x80) {
            v = r;
            return true;
        }
    }
    return false;
}

// Reads the length prefix and guarantees that n bytes follow p before end, so callers may advance
// by n without another check.
bool ReadLength(const uint8_t*& p, const uint8_t* end, size_t& n) {
    uint64_t v = 0;
    const uint8_t* start = p;
    // libprotobuf reads a length in at most 5 bytes and refuses a longer
    // encoding, even of a small number: so does this path (the reflection
    // path then words the error).
    if (!ReadVarint(p, end, v) || p - start > 5) return false;
    // Compared as unsigned 64-bit values before narrowing, so a huge length cannot wrap into a
    // small one.
    if (v > static_cast<uint64_t>(end - p) || v > static_cast<uint64_t>(INT32_MAX)) return false;
    n = static_cast<size_t>(v);
    return true;
}

// Steps over the value of an unknown field, or of a known one with an unexpected wire type. Such
// data does not appear in the Lua table.
bool Skip(uint32_t wire, const uint8_t*& p, const uint8_t* end) {
    switch (wire) {
        case kVarint: {
            uint64_t v;
            return ReadVarint(p, end, v);
        }
        case kI64:
            if (end - p < 8) return false;
            p += 8;
            return true;
        case kI32:
            if (end - p < 4) return false;
            p += 4;
            return true;
        case kLen: {
            size_t n = 0;
            if (!ReadLength(p, end, n)) return false;
            p += n;
            return true;
        }
        default: return false;  // groups and invalid wire types
    }
}

// Takes the bytes in the host's order, which is the wire's order on little-endian machines; memcpy
// allows unaligned input. Load64 does the same for eight bytes.
uint32_t Load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
uint64_t Load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// Turns wire bytes into Lua tables in one pass. A false from any method abandons the whole
// decoding: stack and m_arrays are then left as they are, and Decode resets the stack.
class WireDecoder {
public:
    WireDecoder(lua_State* L, int keys) : L(L), m_keys(keys) {}

    // Decodes into the table at the top of the stack.
    bool Message(const DirectCodec::Type& t, const uint8_t* p, const uint8_t* end, int depth) {
        // Each repeated field may keep its table on the stack until the message ends, hence
        // t.repeated; the 12 cover keys, values and the temporary slots of map entries.
        if (depth > kDirectDepth || !lua_checkstack(L, t.repeated + 12)) return false;
        const int tbl = lua_gettop(L);
        // m_arrays is used as a stack: this message owns the entries from base on, nested messages
        // add theirs behind, and a field's entry is at base + rep.
        const size_t base = m_arrays.size();
        m_arrays.resize(base + static_cast<size_t>(t.repeated));
        while (p < end) {
            uint64_t tag = 0;
            const uint8_t* start = p;
            // A tag is a 32-bit varint of at most five bytes. Field number 0 is invalid and is
            // refused below.
            if (!ReadVarint(p, end, tag) || p - start > 5 || tag > 0xFFFFFFFFu) return false;
            const uint32_t number = static_cast<uint32_t>(tag >> 3);
            const uint32_t wire = static_cast<uint32_t>(tag & 7);
            if (number == 0) return false;
            const Field* f = t.Find(number);
            bool ok;
            if (!f) ok = Skip(wire, p, end);
            else if (wire == f->wire) ok = One(t, *f, tbl, base, p, end, depth);
            else if (wire == kLen && f->packable) ok = Packed(*f, tbl, base, p, end);
            else ok = Skip(wire, p, end);
            if (!ok) return false;
        }
        // Takes the cached array tables off again. They are already stored in the message table,
        // so nothing is lost.
        lua_settop(L, tbl);
        m_arrays.resize(base);
        return true;
    }

private:
    struct Array {
        int index = 0;  // stack index of the array, 0 before the first element
        int count = 0;
    };

    // Pushes the interned field name by its slot, which spares hashing the name again for each
    // occurrence.
    void PushKey(const Field& f) { lua_rawgeti(L, m_keys, f.slot); }

    // The array (or map) table of a repeated field, on the stack.
    Array& ArrayOf(const Field& f, int tbl, size_t base) {
        // The first use in this message fetches or creates the table and leaves it on the stack;
        // later uses return at once. It must therefore be called before other temporaries are
        // pushed, or they would end up below the table.
        Array& a = m_arrays[base + static_cast<size_t>(f.rep)];
        if (a.index) return a;
        PushKey(f);
        lua_rawget(L, tbl);
        if (lua_type(L, -1) == LUA_TTABLE) {
            // A table is already there when a singular message field occurs a second time and is
            // merged: new elements go after the existing ones. Maps are not counted, as their
            // entries are stored by key.
            a.count = f.isMap ? 0 : static_cast<int>(lua_objlen(L, -1));
        } else {
            lua_pop(L, 1);
            lua_createtable(L, f.isMap ? 0 : m_sizeHint, f.isMap ? 4 : 0);
            PushKey(f);
            lua_pushvalue(L, -2);
            lua_rawset(L, tbl);
            a.count = 0;
        }
        a.index = lua_gettop(L);
        // The hint holds for one array only; without this reset, a long packed run would inflate
        // the next one.
        m_sizeHint = 4;
        return a;
    }

    // Pushes one scalar of f's kind read from p; `zero` tells whether it is
    // the zero value. False for what is left to the reflection path.
    bool Scalar(const Field& f, const uint8_t*& p, const uint8_t* end, bool& zero) {
        // The first switch takes the raw bits off the wire and the second turns them into a Lua
        // value. Exactly one value is pushed on success; strings and bytes finish in the first
        // switch.
        uint64_t v = 0;
        switch (f.kind) {
            case kInt32:
            case kInt64:
            case kUInt32:
            case kUInt64:
            case kSInt32:
            case kSInt64:
            case kBool:
            case kEnum:
                if (!ReadVarint(p, end, v)) return false;
                break;
            case kFixed32:
            case kSFixed32:
            case kFloat:
                if (end - p < 4) return false;
                v = Load32(p);
                p += 4;
                break;
            case kFixed64:
            case kSFixed64:
            case kDouble:
                if (end - p < 8) return false;
                v = Load64(p);
                p += 8;
                break;
            case kString:
            case kBytes: {
                size_t n = 0;
                if (!ReadLength(p, end, n)) return false;
                // Checked for proto2 strings as well, although strictUtf8 exists: doubtful text is
                // passed on rather than decided here.
                if (f.kind == kString && !Utf8Valid(p, n)) return false;
                lua_pushlstring(L, reinterpret_cast<const char*>(p), n);
                p += n;
                zero = n == 0;
                return true;
            }
            case kMessage: return false;
        }
        switch (f.kind) {
            case kInt32:
            case kSFixed32: {
                // Keeps the low 32 bits of a varint. A negative int32 is sent sign-extended to 64
                // bits, so -1 arrives as ten bytes and comes out as -1 again.
                const auto x = static_cast<int32_t>(static_cast<uint32_t>(v));
                lua_pushnumber(L, x);
                zero = x == 0;
                break;
            }
            case kUInt32:
            case kFixed32: {
                const auto x = static_cast<uint32_t>(v);
                lua_pushnumber(L, x);
                zero = x == 0;
                break;
            }
            case kInt64:
            case kSFixed64:
                PushInt64(L, static_cast<int64_t>(v));
                zero = v == 0;
                break;
            case kUInt64:
            case kFixed64:
                PushUInt64(L, v);
                zero = v == 0;
                break;
            case kSInt32: {
                const auto u = static_cast<uint32_t>(v);
                // Undoes zigzag: the lowest bit is the sign, and ~(u & 1) + 1 is 0 or all ones. u
                // = 3 gives 1 ^ FFFFFFFF, which is -2; u = 4 gives 2.
                const auto x = static_cast<int32_t>((u >> 1) ^ (~(u & 1) + 1));
                lua_pushnumber(L, x);
                zero = x == 0;
                break;
            }
            case kSInt64: {
                const auto x = static_cast<int64_t>((v >> 1) ^ (~(v & 1) + 1));
                PushInt64(L, x);
                zero = x == 0;
                break;
            }
            case kFloat: {
                float x;
                const auto bits = static_cast<uint32_t>(v);
                std::memcpy(&x, &bits, 4);
                lua_pushnumber(L, x);
                // Tests the bits and not the value, so -0.0 is not taken for the zero that fields
                // without presence drop.
                zero = bits == 0;
                break;
            }
            case kDouble: {
                double x;
                std::memcpy(&x, &v, 8);
                lua_pushnumber(L, x);
                zero = v == 0;
                break;
            }
            case kBool:
                lua_pushboolean(L, v != 0);
                zero = v == 0;
                break;
            case kEnum: {
                const auto x = static_cast<int32_t>(static_cast<uint32_t>(v));
                const int slot = f.en->NameSlot(x);
                if (slot >= 0) lua_rawgeti(L, m_keys, slot);
                else if (f.en->closed) return false;  // kept aside by the library: its path decides
                else lua_pushnumber(L, x);
                zero = x == 0;
                break;
            }
            default: return false;
        }
        return true;
    }

    // Clears the other members of f's oneof.
    void TakeOneof(const DirectCodec::Type& t, const Field& f, int tbl) {
        // The last member on the wire wins, so earlier ones are removed before the new one is
        // stored. f itself is kept, because a message member seen again has to merge.
        for (int i : t.oneofs[static_cast<size_t>(f.oneof)]) {
            const Field& o = t.fields[static_cast<size_t>(i)];
            if (&o == &f) continue;
            PushKey(o);
            lua_rawget(L, tbl);
            const bool set = !lua_isnil(L, -1);
            lua_pop(L, 1);
            if (!set) continue;
            PushKey(o);
            lua_pushnil(L);
            lua_rawset(L, tbl);
        }
    }

    // A nested message into the table at the top of the stack.
    bool Nested(const Field& f, const uint8_t*& p, const uint8_t* end, int depth) {
        // The length prefix bounds the inner message: it is decoded against p + n, not the outer
        // end, so it cannot read into the fields that follow it.
        size_t n = 0;
        if (!ReadLength(p, end, n)) return false;
        if (!Message(*f.msg, p, p + n, depth + 1)) return false;
        p += n;
        return true;
    }

    bool One(const DirectCodec::Type& t, const Field& f, int tbl, size_t base, const uint8_t*& p,
             const uint8_t* end, int depth) {
        if (f.isMap) return MapEntry(f, tbl, base, p, end, depth);
        if (f.repeated) {
            Array& a = ArrayOf(f, tbl, base);
            if (f.kind == kMessage) {
                lua_createtable(L, 0, f.msg->fieldCount);
                if (!Nested(f, p, end, depth)) return false;
            } else {
                bool zero = false;
                if (!Scalar(f, p, end, zero)) return false;
            }
            lua_rawseti(L, a.index, ++a.count);
            return true;
        }
        if (f.oneof >= 0) TakeOneof(t, f, tbl);
        if (f.kind == kMessage) {
            // A message field seen again merges into the one already there.
            PushKey(f);
            // The original key stays below for the final lua_rawset; the copy is consumed by the
            // lookup. Storing a merged table again under the same key changes nothing.
            lua_pushvalue(L, -1);
            lua_rawget(L, tbl);
            if (lua_type(L, -1) != LUA_TTABLE) {
                lua_pop(L, 1);
                lua_createtable(L, 0, f.msg->fieldCount);
            }
            if (!Nested(f, p, end, depth)) return false;
            lua_rawset(L, tbl);
            return true;
        }
        PushKey(f);
        bool zero = false;
        if (!Scalar(f, p, end, zero)) return false;
        // With a proto3 int32 sent as 5 and then as 0, the second occurrence must remove the 5, as
        // an unset field reads as nil. If nothing was stored, only the key has to be popped.
        if (zero && !f.presence) {
            // A zero without presence is no value: it clears one seen before.
            lua_pop(L, 1);
            lua_pushvalue(L, -1);
            lua_rawget(L, tbl);
            const bool set = !lua_isnil(L, -1);
            lua_pop(L, 1);
            if (!set) {
                lua_pop(L, 1);
                return true;
            }
            lua_pushnil(L);
        }
        lua_rawset(L, tbl);
        return true;
    }

    bool Packed(const Field& f, int tbl, size_t base, const uint8_t*& p, const uint8_t* end) {
        size_t n = 0;
        if (!ReadLength(p, end, n)) return false;
        const uint8_t* q = p;
        const uint8_t* stop = p + n;
        // Fixed-width runs must divide evenly; a varint run cut inside an element is noticed by
        // Scalar, as stop bounds its reads.
        if (f.wire == kI32 && n % 4) return false;
        if (f.wire == kI64 && n % 8) return false;
        if (n > 0 && !m_arrays[base + static_cast<size_t>(f.rep)].index) {
            // A new array is made with room for every element of the run.
            size_t count = n / 8;
            if (f.wire == kI32) count = n / 4;
            else if (f.wire == kVarint) count = n - static_cast<size_t>(std::count_if(q, stop, [](uint8_t b) { return b >= 0x80; }));
            // The cap keeps the preallocation at about a million slots; a longer array grows while
            // it is filled.
            m_sizeHint = static_cast<int>(std::min<size_t>(count, 1u << 20));
        }
        while (q < stop) {
            Array& a = ArrayOf(f, tbl, base);
            bool zero = false;
            if (!Scalar(f, q, stop, zero)) return false;
            lua_rawseti(L, a.index, ++a.count);
        }
        p = stop;
        return true;
    }

    // The value of a field that a map entry left out.
    void PushZero(const Field& f) {
        // Proto lets an entry omit a key or value that is zero. A message value becomes an empty
        // table, and an enum reads as the name of its default value where it has one.
        switch (f.kind) {
            case kString:
            case kBytes: lua_pushlstring(L, "", 0); break;
            case kBool: lua_pushboolean(L, 0); break;
            case kEnum: {
                const int slot = f.en->NameSlot(f.fd->default_value_enum()->number());
                if (slot >= 0) lua_rawgeti(L, m_keys, slot);
                else lua_pushnumber(L, f.fd->default_value_enum()->number());
                break;
            }
            case kMessage: lua_createtable(L, 0, f.msg->fieldCount); break;
            default: lua_pushnumber(L, 0); break;
        }
    }

    bool MapEntry(const Field& f, int tbl, size_t base, const uint8_t*& p, const uint8_t* end, int depth) {
        size_t n = 0;
        if (!ReadLength(p, end, n)) return false;
        const uint8_t* q = p;
        const uint8_t* stop = p + n;
        const DirectCodec::Type& entry = *f.msg;
        // An entry counts as a message level of its own, and messages in it are decoded at depth +
        // 2 as seen from the message that holds the map.
        if (entry.fields.size() != 2 || depth + 1 > kDirectDepth) return false;
        const Field& kf = entry.fields[0];
        const Field& vf = entry.fields[1];
        const int map = ArrayOf(f, tbl, base).index;
        // Two stack slots hold the key and value until the entry ends, since they may come in
        // either order or more than once. nil marks the one not seen yet; no decoded scalar is
        // nil.
        lua_pushnil(L);
        lua_pushnil(L);
        const int key = lua_gettop(L) - 1;
        const int value = key + 1;
        while (q < stop) {
            uint64_t tag = 0;
            const uint8_t* start = q;
            if (!ReadVarint(q, stop, tag) || q - start > 5 || tag > 0xFFFFFFFFu) return false;
            const uint32_t number = static_cast<uint32_t>(tag >> 3);
            const uint32_t wire = static_cast<uint32_t>(tag & 7);
            if (number == 0) return false;
            bool zero = false;
            if (number == kf.number && wire == kf.wire) {
                if (!Scalar(kf, q, stop, zero)) return false;
                lua_replace(L, key);
            } else if (number == vf.number && wire == vf.wire) {
                if (vf.kind == kMessage) {
                    // A value message that occurs twice within one entry merges into the first
                    // table, like a singular message field.
                    if (lua_type(L, value) != LUA_TTABLE) {
                        lua_createtable(L, 0, vf.msg->fieldCount);
                        lua_replace(L, value);
                    }
                    lua_pushvalue(L, value);
                    if (!Nested(vf, q, stop, depth + 1)) return false;
                    lua_pop(L, 1);
                } else {
                    if (!Scalar(vf, q, stop, zero)) return false;
                    lua_replace(L, value);
                }
            } else if (!Skip(wire, q, stop)) {
                return false;
            }
        }
        if (lua_isnil(L, key)) {
            PushZero(kf);
            lua_replace(L, key);
        }
        if (lua_isnil(L, value)) {
            PushZero(vf);
            lua_replace(L, value);
        }
        lua_pushvalue(L, key);
        lua_pushvalue(L, value);
        // Entries with the same key overwrite each other, so the last on the wire remains.
        lua_rawset(L, map);
        lua_settop(L, key - 1);
        p = stop;
        return true;
    }

    lua_State* L;
    int m_keys;
    int m_sizeHint = 4;  // array part of the next array made
    std::vector<Array> m_arrays;
};

// Fills in the defaults of the table at `tbl` and of the messages in it, as
// the reflection path does under "use_default_values".
void FillDefaults(lua_State* L, int keys, const DirectCodec::Type& t, int tbl) {
    // Unlike the decoder, this raises a Lua error when the stack cannot grow. On each level, the
    // key and the current value of one field are on the stack during the recursion.
    luaL_checkstack(L, 8, "pb: message nested too deeply");
    for (const Field& f : t.fields) {
        lua_rawgeti(L, keys, f.slot);
        lua_pushvalue(L, -1);
        lua_rawget(L, tbl);
        const bool absent = lua_isnil(L, -1);
        if (f.repeated) {
            if (absent) {
                lua_pop(L, 1);
                lua_newtable(L);
                lua_rawset(L, tbl);
                continue;
            }
            // Existing elements need their own defaults. For a map these are in the value field of
            // the entry type; scalar elements need nothing.
            const Field* values = f.isMap ? &f.msg->fields[1] : &f;
            if (values->kind == kMessage) {
                const int arr = lua_gettop(L);
                lua_pushnil(L);
                while (lua_next(L, arr) != 0) {
                    // Only the inner table is written to, so the table lua_next is walking does
                    // not change.
                    FillDefaults(L, keys, *values->msg, lua_gettop(L));
                    lua_pop(L, 1);
                }
            }
            lua_pop(L, 2);
            continue;
        }
        if (!absent) {
            if (f.kind == kMessage) FillDefaults(L, keys, *f.msg, lua_gettop(L));
            lua_pop(L, 2);
            continue;
        }
        // An absent message stays absent, which also ends the recursion for recursive types. An
        // absent oneof member stays nil, as filling it in would make it look chosen.
        if (f.kind == kMessage || f.oneof >= 0) {
            lua_pop(L, 2);
            continue;
        }
        // Drops the nil and keeps the key, which the lua_rawset after the switch pairs with the
        // default.
        lua_pop(L, 1);
        const FD* fd = f.fd;
        switch (fd->cpp_type()) {
            case FD::CPPTYPE_INT32: lua_pushnumber(L, fd->default_value_int32()); break;
            case FD::CPPTYPE_INT64: PushInt64(L, fd->default_value_int64()); break;
            case FD::CPPTYPE_UINT32: lua_pushnumber(L, fd->default_value_uint32()); break;
            case FD::CPPTYPE_UINT64: PushUInt64(L, fd->default_value_uint64()); break;
            case FD::CPPTYPE_DOUBLE: lua_pushnumber(L, fd->default_value_double()); break;
            case FD::CPPTYPE_FLOAT: lua_pushnumber(L, fd->default_value_float()); break;
            case FD::CPPTYPE_BOOL: lua_pushboolean(L, fd->default_value_bool()); break;
            case FD::CPPTYPE_ENUM: {
                const int number = fd->default_value_enum()->number();
                const int slot = f.en->NameSlot(number);
                if (slot >= 0) lua_rawgeti(L, keys, slot);
                else lua_pushnumber(L, number);
                break;
            }
            case FD::CPPTYPE_STRING: {
                const std::string& s = fd->default_value_string();
                lua_pushlstring(L, s.data(), s.size());
                break;
            }
            default: lua_pushnil(L); break;
        }
        lua_rawset(L, tbl);
    }
}

// ---------------------------------------------------------------- encoding

class WireEncoder {
public:
    WireEncoder(lua_State* L, std::string& out) : L(L), m_out(out) {}

    // idx must be an absolute stack index, as values are pushed above the table while it is read.
    // First all entries are matched to fields, then the fields are written, so the output does not
    // depend on the table's iteration order.
    bool Message(const DirectCodec::Type& t, int idx, int depth) {
        // Collecting leaves a key and a value on the stack for every entry, at most two slots per
        // field; the rest is for the walks below.
        if (depth > kDirectDepth || !lua_checkstack(L, 3 * t.fieldCount + 8)) return false;
        const int top = lua_gettop(L);
        const size_t base = m_slots.size();
        m_slots.resize(base + t.fields.size(), 0);
        const size_t oneofBase = m_oneofs.size();
        m_oneofs.resize(oneofBase + t.oneofs.size(), 0);
        lua_pushnil(L);
        while (lua_next(L, idx) != 0) {
            // Checked before lua_tostring, which would convert a number key in place and confuse
            // lua_next.
            if (lua_type(L, -2) != LUA_TSTRING) return false;
            int i = 0;
            if (!t.byKey.Get(lua_tostring(L, -2), i)) return false;
            const Field& f = t.fields[static_cast<size_t>(i)];
            if (f.oneof >= 0) {
                uint8_t& taken = m_oneofs[oneofBase + static_cast<size_t>(f.oneof)];
                // Two members of one oneof in the same table are ambiguous, because the iteration
                // order has no meaning.
                if (taken) return false;
                taken = 1;
            }
            lua_pushvalue(L, -2);  // the value stays, and a copy of the key goes on
            // Records where the value lies; stack indexes start at 1, so 0 is left to mean that
            // the field is absent. The key copy on top is what the next lua_next consumes.
            m_slots[base + static_cast<size_t>(i)] = lua_gettop(L) - 1;
        }
        for (int i : t.required)
            if (!m_slots[base + static_cast<size_t>(i)]) return false;  // the reflection path words it
        bool ok = true;
        for (size_t i = 0; i < t.fields.size() && ok; ++i) {
            const int v = m_slots[base + i];
            if (!v) continue;
            const Field& f = t.fields[i];
            if (f.isMap) ok = Map(f, v, depth);
            else if (f.repeated) ok = Repeated(f, v, depth);
            else ok = Singular(f, v, depth);
        }
        // Gives the entries back so that the enclosing message finds its own run at the end again.
        // Nested messages have used the space behind it in between.
        m_slots.resize(base);
        m_oneofs.resize(oneofBase);
        lua_settop(L, top);
        return ok;
    }

    // The bytes written so far. The buffer itself is usually longer.
    size_t size() const { return m_len; }

private:
    // Makes sure n bytes fit behind m_len and returns where they go, without advancing m_len.
    // Growing may move the buffer, so the pointer is good only until the next call.
    uint8_t* Room(size_t n) {
        if (m_len + n > m_out.size()) m_out.resize(std::max(m_out.size() * 2, m_len + n + 256));
        return reinterpret_cast<uint8_t*>(&m_out[m_len]);
    }
    void Put(const uint8_t* bytes, size_t n) {
        std::memcpy(Room(n), bytes, n);
        m_len += n;
    }
    void PutVar(uint64_t v) {
        uint8_t* p = Room(10);
        m_len += static_cast<size_t>(PutVarint(p, v) - p);
    }
    void PutFixed32(uint32_t v) {
        std::memcpy(Room(4), &v, 4);
        m_len += 4;
    }
    void PutFixed64(uint64_t v) {
        std::memcpy(Room(8), &v, 8);
        m_len += 8;
    }
    // A length placeholder: its position, to be closed by EndLength.
    size_t BeginLength() {
        // One byte is reserved, which is enough for contents up to 127 bytes; EndLength widens it
        // otherwise.
        Room(1);
        return m_len++;
    }
    void EndLength(size_t at) {
        // The contents start right after the placeholder. With 300 bytes the length needs k = 2,
        // so the contents move up by one and AC 02 is written in front of them.
        const size_t n = m_len - at - 1;
        if (n < 0x80) {
            m_out[at] = static_cast<char>(n);
            return;
        }
        const int k = VarintSize(n);
        // Room must come before memmove, which writes k - 1 bytes beyond the current end.
        Room(static_cast<size_t>(k - 1));
        std::memmove(&m_out[at + static_cast<size_t>(k)], &m_out[at + 1], n);
        PutVarint(reinterpret_cast<uint8_t*>(&m_out[at]), n);
        m_len += static_cast<size_t>(k - 1);
    }

    template <class T>
    bool Integer(int v, T& out) {
        // Accepts a Lua number or a decimal string that fits T exactly. A fraction, a value out of
        // range or another type gives false, and out is then not set.
        constexpr bool kSigned = std::numeric_limits<T>::is_signed;
        constexpr bool kWide = sizeof(T) == 8;
        const int type = lua_type(L, v);
        if (type == LUA_TNUMBER) {
            // In range (NaN is not), then integral: the conversion is exact.
            const double d = lua_tonumber(L, v);
            // Written as a negated comparison so that NaN fails as well. For 64-bit types this
            // check comes first because the largest int64_t rounds up to 2^63 as a double, a bound
            // that would let an impossible conversion through.
            if (kWide && !(std::fabs(d) <= kTwoTo53)) return false;
            if (!(d >= static_cast<double>(std::numeric_limits<T>::min()) &&
                  d <= static_cast<double>(std::numeric_limits<T>::max())))
                return false;
            const T x = static_cast<T>(d);
            if (static_cast<double>(x) != d) return false;
            out = x;
            return true;
        }
        if (type == LUA_TSTRING) {
            size_t len = 0;
            const char* s = lua_tolstring(L, v, &len);
            using Wide = std::conditional_t<kSigned, int64_t, uint64_t>;
            Wide w = 0;
            // The whole string has to be consumed, so 12x is refused, as are a leading space or
            // plus sign. An unsigned type refuses a minus sign. Parsing is in 64 bits, and the
            // narrower range is checked afterwards.
            auto [p, ec] = std::from_chars(s, s + len, w);
            if (len == 0 || p != s + len || ec != std::errc()) return false;
            if (w < static_cast<Wide>(std::numeric_limits<T>::min()) || w > static_cast<Wide>(std::numeric_limits<T>::max()))
                return false;
            out = static_cast<T>(w);
            return true;
        }
        return false;
    }

    // Writes the value at `v` of f's kind (without its tag) unless it is a
    // zero that is not written; `written` says which. False on any problem.
    bool Value(const Field& f, int v, bool skipZero, bool& written) {
        // Assumed until a zero is skipped; in that case nothing has been written, and the result
        // is still true.
        written = true;
        switch (f.kind) {
            case kInt32:
            case kSInt32:
            case kSFixed32: {
                int32_t x = 0;
                if (!Integer(v, x)) return false;
                if (skipZero && x == 0) return written = false, true;
                // A negative int32 is sign-extended to 64 bits and takes ten bytes, so that
                // readers of either width see the same number. Zigzag keeps small magnitudes short
                // instead: -1 becomes 1 and 1 becomes 2.
                if (f.kind == kInt32) PutVar(static_cast<uint64_t>(static_cast<int64_t>(x)));
                else if (f.kind == kSInt32) PutVar((static_cast<uint32_t>(x) << 1) ^ static_cast<uint32_t>(x >> 31));
                else PutFixed32(static_cast<uint32_t>(x));
                return true;
            }
            case kInt64:
            case kSInt64:
            case kSFixed64: {
                int64_t x = 0;
                if (!Integer(v, x)) return false;
                if (skipZero && x == 0) return written = false, true;
                if (f.kind == kInt64) PutVar(static_cast<uint64_t>(x));
                else if (f.kind == kSInt64) PutVar((static_cast<uint64_t>(x) << 1) ^ static_cast<uint64_t>(x >> 63));
                else PutFixed64(static_cast<uint64_t>(x));
                return true;
            }
            case kUInt32:
            case kFixed32: {
                uint32_t x = 0;
                if (!Integer(v, x)) return false;
                if (skipZero && x == 0) return written = false, true;
                if (f.kind == kUInt32) PutVar(x);
                else PutFixed32(x);
                return true;
            }
            case kUInt64:
            case kFixed64: {
                uint64_t x = 0;
                if (!Integer(v, x)) return false;
                if (skipZero && x == 0) return written = false, true;
                if (f.kind == kUInt64) PutVar(x);
                else PutFixed64(x);
                return true;
            }
            case kFloat: {
                if (lua_type(L, v) != LUA_TNUMBER) return false;
                const double d = lua_tonumber(L, v);
                // A finite number beyond the range of float is refused rather than turned into
                // infinity. Infinities and NaN themselves pass.
                if (std::isfinite(d) && std::fabs(d) > FLT_MAX) return false;
                const float x = static_cast<float>(d);
                uint32_t bits;
                std::memcpy(&bits, &x, 4);
                // Comparing bits means -0.0 is written, in step with the decoder, which keeps it
                // too.
                if (skipZero && bits == 0) return written = false, true;
                PutFixed32(bits);
                return true;
            }
            case kDouble: {
                if (lua_type(L, v) != LUA_TNUMBER) return false;
                const double d = lua_tonumber(L, v);
                uint64_t bits;
                std::memcpy(&bits, &d, 8);
                if (skipZero && bits == 0) return written = false, true;
                PutFixed64(bits);
                return true;
            }
            case kBool: {
                if (lua_type(L, v) != LUA_TBOOLEAN) return false;
                const bool x = lua_toboolean(L, v) != 0;
                if (skipZero && !x) return written = false, true;
                PutVar(x ? 1 : 0);
                return true;
            }
            case kEnum: {
                int32_t x = 0;
                const int type = lua_type(L, v);
                if (type == LUA_TSTRING) {
                    int n = 0;
                    // Works by address: the names were interned in this Lua state when the enum
                    // was compiled, so an equal string has the same characters pointer.
                    if (!f.en->byName.Get(lua_tostring(L, v), n)) return false;
                    x = n;
                } else if (type == LUA_TNUMBER) {
                    if (!Integer(v, x)) return false;
                    if (f.en->closed && f.en->NameSlot(x) < 0) return false;
                } else {
                    return false;
                }
                if (skipZero && x == 0) return written = false, true;
                PutVar(static_cast<uint64_t>(static_cast<int64_t>(x)));
                return true;
            }
            case kString:
            case kBytes: {
                if (lua_type(L, v) != LUA_TSTRING) return false;
                size_t n = 0;
                const char* s = lua_tolstring(L, v, &n);
                if (f.strictUtf8 && !Utf8Valid(reinterpret_cast<const uint8_t*>(s), n)) return false;
                if (skipZero && n == 0) return written = false, true;
                PutVar(n);
                Put(reinterpret_cast<const uint8_t*>(s), n);
                return true;
            }
            case kMessage: return false;
        }
        return false;
    }

    // Tag and value; a message as its length and fields.
    bool Element(const Field& f, int v, bool skipZero, int depth) {
        // An empty message still gets its tag and a length of 0, as its presence is information.
        // skipZero therefore plays no part here.
        if (f.kind == kMessage) {
            if (lua_type(L, v) != LUA_TTABLE) return false;
            Put(f.tag, f.tagLen);
            const size_t at = BeginLength();
            if (!Message(*f.msg, v, depth + 1)) return false;
            EndLength(at);
            return true;
        }
        // The tag goes out before the value is examined; if the value turns out to be a zero that
        // is not written, resetting m_len takes the tag back.
        const size_t mark = m_len;
        Put(f.tag, f.tagLen);
        bool written = false;
        if (!Value(f, v, skipZero, written)) return false;
        if (!written) m_len = mark;
        return true;
    }

    // Zeros are left out for fields without presence, because a reader could not tell them from
    // unset ones.
    bool Singular(const Field& f, int v, int depth) { return Element(f, v, !f.presence, depth); }

    // The length of the array at v: it must have the keys 1 to n and no other.
    bool ArrayLength(int v, size_t& n) {
        // lua_objlen may return any border of a table with holes, so the entries are counted too.
        // A table with 1, 2 and x has length 2 but three entries, and is refused.
        if (lua_type(L, v) != LUA_TTABLE) return false;
        n = lua_objlen(L, v);
        size_t count = 0;
        lua_pushnil(L);
        while (lua_next(L, v) != 0) {
            ++count;
            lua_pop(L, 1);
        }
        return count == n;
    }

    // One element of a repeated field, without its tag when packed.
    bool Item(const Field& f, int e, int depth) {
        // skipZero is false in both forms: dropping a zero element would shift the ones after it.
        if (!f.packed) return Element(f, e, false, depth);
        bool written = false;
        return Value(f, e, false, written);
    }

    bool Repeated(const Field& f, int v, int depth) {
        if (lua_type(L, v) != LUA_TTABLE) return false;
        const size_t n = lua_objlen(L, v);
        // The first walk writes while it is still checking the order, so everything since this
        // mark, packed header included, must be revocable.
        const size_t mark = m_len;
        size_t at = 0;
        if (n > 0 && f.packed) {
            Put(f.lenTag, f.lenTagLen);
            at = BeginLength();
        }
        // One walk when the table yields the keys 1 to n in order, as
        // arrays do; anything else is looked at again below.
        size_t i = 0;
        bool inOrder = true;
        lua_pushnil(L);
        while (lua_next(L, v) != 0) {
            // Stops at the first key that is not the expected next number, or when more than n
            // entries turn up. Both the key and the value are popped, since the walk is not
            // resumed.
            if (lua_type(L, -2) != LUA_TNUMBER || lua_tonumber(L, -2) != static_cast<double>(i + 1) || i == n) {
                lua_pop(L, 2);
                inOrder = false;
                break;
            }
            ++i;
            const bool ok = Item(f, lua_gettop(L), depth);
            lua_pop(L, 1);
            if (!ok) {
                lua_pop(L, 1);
                return false;
            }
        }
        if (inOrder && i == n) {
            if (n > 0 && f.packed) EndLength(at);
            return true;
        }
        // Discards what the first walk wrote. A table whose keys are 1 to n but come in another
        // order is still a valid array, and is now written by index.
        m_len = mark;
        size_t count = 0;
        if (!ArrayLength(v, count)) return false;
        if (count == 0) return true;
        if (f.packed) {
            Put(f.lenTag, f.lenTagLen);
            at = BeginLength();
        }
        for (size_t k = 1; k <= count; ++k) {
            // Indexing gives the elements in order whatever the table's layout; a nil means a hole
            // that the count could not reveal.
            lua_rawgeti(L, v, static_cast<int>(k));
            const bool ok = !lua_isnil(L, -1) && Item(f, lua_gettop(L), depth);
            lua_pop(L, 1);
            if (!ok) return false;
        }
        if (f.packed) EndLength(at);
        return true;
    }

    bool Map(const Field& f, int v, int depth) {
        if (lua_type(L, v) != LUA_TTABLE) return false;
        const DirectCodec::Type& entry = *f.msg;
        // Uses the same depth rule as MapEntry, so both directions hand over to the reflection
        // path at the same nesting.
        if (entry.fields.size() != 2 || depth + 1 > kDirectDepth) return false;
        const Field& kf = entry.fields[0];
        const Field& vf = entry.fields[1];
        lua_pushnil(L);
        while (lua_next(L, v) != 0) {
            const int key = lua_gettop(L) - 1;
            const int value = key + 1;
            const int kt = lua_type(L, key);
            // Keys are read as they are, never converted in place.
            if (kf.kind == kString || kf.kind == kBytes) {
                if (kt != LUA_TSTRING) return false;
            } else if (kf.kind == kBool) {
                if (kt != LUA_TBOOLEAN) return false;
            } else if (kt != LUA_TNUMBER && kt != LUA_TSTRING) {
                return false;
            }
            // Each Lua pair becomes one entry message with fields 1 and 2, in the order lua_next
            // yields them; the order of a map's entries is thus not fixed.
            Put(f.tag, f.tagLen);
            const size_t at = BeginLength();
            // Map entries carry their key and value even when zero.
            if (!Element(kf, key, false, depth + 1)) return false;
            if (!Element(vf, value, false, depth + 1)) return false;
            EndLength(at);
            lua_pop(L, 1);
        }
        return true;
    }

    lua_State* L;
    std::string& m_out;
    size_t m_len = 0;
    // Stack positions of the collected values, one run per open message. Like m_oneofs, it grows
    // and shrinks with the nesting instead of allocating per message.
    std::vector<int> m_slots;
    std::vector<uint8_t> m_oneofs;
};

}  // namespace

bool DirectCodec::Decode(lua_State* L, const gp::Descriptor* type, const char* data, size_t size, bool defaults) {
    // Lengths on the wire are limited to 31 bits here, and the whole input has to obey the same
    // limit.
    if (size > static_cast<size_t>(INT32_MAX)) return false;
    Type* t = Compile(L, type);
    if (!t || !ClosureIsDirect(t)) return false;
    const int base = lua_gettop(L);
    if (!lua_checkstack(L, 16)) return false;
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_anchor);
    // The anchor table stays at this index during the decoding, below the result, so that names
    // can be fetched from it directly.
    const int keys = base + 1;
    lua_createtable(L, 0, t->fieldCount);
    WireDecoder decoder(L, keys);
    const auto* p = reinterpret_cast<const uint8_t*>(data);
    if (!decoder.Message(*t, p, p + size, 0)) {
        lua_settop(L, base);
        return false;
    }
    // Has to run before FillDefaults, which would give missing required scalars a value and hide
    // that they were absent.
    if (HasRequiredInside(t) && !RequiredThere(L, keys, *t, lua_gettop(L))) {
        lua_settop(L, base);
        return false;  // the reflection path words what is missing
    }
    if (defaults) FillDefaults(L, keys, *t, lua_gettop(L));
    // Taking out the anchor table leaves just the decoded table, one slot above the original top.
    lua_remove(L, keys);
    return true;
}

bool DirectCodec::Encode(lua_State* L, int index, const gp::Descriptor* type) {
    // Made absolute first, as a relative index would point elsewhere once something is pushed.
    if (index < 0) index = lua_gettop(L) + index + 1;
    // m_buffer is shared by all encodings of this codec, so a second one started while the first
    // is running is turned away instead of overwriting it.
    if (lua_type(L, index) != LUA_TTABLE || m_encoding) return false;
    Type* t = Compile(L, type);
    if (!t || !ClosureIsDirect(t)) return false;
    const int base = lua_gettop(L);
    // Resets the flag when the function is left by any return after this point; otherwise one
    // failed encoding would turn away all later ones.
    struct Busy {
        bool& flag;
        ~Busy() { flag = false; }
    } busy{m_encoding};
    m_encoding = true;
    WireEncoder encoder(L, m_buffer);
    const bool ok = encoder.Message(*t, index, 0);
    lua_settop(L, base);
    if (!ok) return false;
    // Pushes the written part alone, not the full buffer. Lua copies the bytes, so the buffer is
    // free for the next call.
    lua_pushlstring(L, m_buffer.data(), encoder.size());
    return true;
}

}  // namespace gs::pb
