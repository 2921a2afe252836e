/*
 * Converts between Lua tables and protobuf messages of any type, using descriptors to find the
 * fields and reflection to set or read them. The Encoder walks the keys of a Lua table, checks
 * every value strictly against its field and throws PbError with the path to the bad value. The
 * Decoder walks the fields of the schema and builds a table, leaving exactly one value on the
 * stack per call. Both recurse through Message for nested messages. 64-bit integers that a Lua
 * number cannot hold exactly travel as decimal strings in both directions, so decoded values can
 * be encoded again.
 */
#include "luahost/pb_codec.h"

#include <google/protobuf/descriptor.h>

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

namespace gs::pb {

namespace gp = google::protobuf;
using FD = gp::FieldDescriptor;

namespace {

constexpr double kExact = 9007199254740992.0;  // 2^53: every integer up to it is a double

std::string Number(double d) {
    char buf[40];
    // 17 significant digits are enough to tell any two doubles apart. The longest result, such as
    // -1.7976931348623157e+308, has 24 characters and fits the buffer.
    std::snprintf(buf, sizeof buf, "%.17g", d);
    return buf;
}

// Strict UTF-8 as libprotobuf checks proto3 strings: no overlong forms, no
// surrogates, nothing above U+10FFFF.
bool ValidUtf8(std::string_view s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const auto* end = p + s.size();
    while (p < end) {
        const unsigned c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        // n is the number of bytes that follow the lead byte, and lo to hi is the range allowed
        // for the first of them. The narrowed ranges do the special checks: E0 80 80 is overlong
        // and fails lo = A0, ED A0 80 would be the surrogate U+D800 and fails hi = 9F, and F4 90
        // 80 80 would be U+110000 and fails hi = 8F.
        int n = 0;
        unsigned lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) n = 1;
        else if (c == 0xE0) n = 2, lo = 0xA0;
        else if (c >= 0xE1 && c <= 0xEC) n = 2;
        else if (c == 0xED) n = 2, hi = 0x9F;
        else if (c >= 0xEE && c <= 0xEF) n = 2;
        else if (c == 0xF0) n = 3, lo = 0x90;
        else if (c >= 0xF1 && c <= 0xF3) n = 3;
        else if (c == 0xF4) n = 3, hi = 0x8F;
        else return false;
        // end - p counts the lead byte too: a three-byte form has n = 2 and needs 3 bytes left, so
        // 2 left is refused. This must come before p[1] is read.
        if (end - p <= n) return false;
        if (p[1] < lo || p[1] > hi) return false;
        for (int i = 2; i <= n; ++i)
            if (p[i] < 0x80 || p[i] > 0xBF) return false;
        p += n + 1;
    }
    return true;
}

// Goes by the file that defines the enum, which may differ from the file of the field that uses
// it.
bool ClosedEnum(const gp::EnumDescriptor* e) { return e->file()->syntax() != gp::FileDescriptor::SYNTAX_PROTO3; }

// ---------------------------------------------------------------- encoding

class Encoder {
public:
    explicit Encoder(lua_State* L) : L(L) {}

    // Fills msg from the table at idx and leaves the stack as it found it. Throws PbError at the
    // first problem, when msg may already be partly filled. The top message has depth 0 and every
    // nested message adds one.
    void Message(int idx, gp::Message& msg, int depth) {
        const gp::Descriptor* d = msg.GetDescriptor();
        // A table that contains itself would otherwise recurse without end.
        if (depth > kMaxDepth)
            FailAt(d->full_name(), "nested deeper than " + std::to_string(kMaxDepth) + " levels (does a table contain itself?)");
        // Lua guarantees only a limited number of free slots to a C function, so each nesting
        // level reserves its own.
        if (!lua_checkstack(L, 8)) FailAt(d->full_name(), "out of Lua stack space");
        // A relative index would point elsewhere as soon as the nil below is pushed: with 3 values
        // on the stack, -1 becomes 3 and stays valid.
        idx = Absolute(idx);
        const gp::Reflection* r = msg.GetReflection();
        std::vector<std::pair<const gp::OneofDescriptor*, const FD*>> oneofs;
        lua_pushnil(L);
        while (lua_next(L, idx) != 0) {
            // Tested before lua_tolstring, which would turn a number key into a string in place
            // and confuse lua_next.
            if (lua_type(L, -2) != LUA_TSTRING)
                FailAt(d->full_name(), std::string("field names are strings; got a ") + luaL_typename(L, -2) + " key");
            size_t len = 0;
            const char* key = lua_tolstring(L, -2, &len);
            const FD* f = d->FindFieldByName(std::string(key, len));
            if (!f) FailAt(d->full_name(), "no field named '" + std::string(key, len) + "'");
            // The step goes on the path before the value is read, so an error below can name it.
            // It is not popped when an error is thrown, since the Encoder is dropped then.
            m_path.push_back({f, 0, 0});
            // Setting a second member of a oneof would silently clear the first, and lua_next
            // visits keys in no fixed order, so which one survived would be chance. Two members
            // are therefore an error.
            if (const gp::OneofDescriptor* o = f->real_containing_oneof()) {
                for (auto& [seen, by] : oneofs)
                    if (seen == o) Fail(f, "oneof '" + o->name() + "' is already set by field '" + by->name() + "'");
                oneofs.emplace_back(o, f);
            }
            const int value = lua_gettop(L);
            if (f->is_map()) Map(value, msg, r, f, depth);
            else if (f->is_repeated()) Repeated(value, msg, r, f, depth);
            else Singular(value, msg, r, f, f, depth);
            m_path.pop_back();
            // Removes the value but keeps the key, from which lua_next goes on.
            lua_pop(L, 1);
        }
    }

private:
    // One field on the way from the top message to the value being converted.
    struct Step {
        const FD* field;
        int index;  // array element (1-based), 0 when none
        // A stack index and not a copy: text is made from it only when an error is reported, so
        // the key must still be in that slot then.
        int key;    // stack index of the map key, 0 when none
    };

    int Absolute(int idx) const { return idx > 0 ? idx : lua_gettop(L) + idx + 1; }

    // f is the field that is set and report the one named in errors. They differ for map values,
    // where f is the value field of the generated entry type and report is the map field the
    // script knows.
    void Singular(int v, gp::Message& msg, const gp::Reflection* r, const FD* f, const FD* report, int depth) {
        switch (f->cpp_type()) {
            case FD::CPPTYPE_INT32: r->SetInt32(&msg, f, Integer<int32_t>(v, report)); break;
            case FD::CPPTYPE_INT64: r->SetInt64(&msg, f, Integer<int64_t>(v, report)); break;
            case FD::CPPTYPE_UINT32: r->SetUInt32(&msg, f, Integer<uint32_t>(v, report)); break;
            case FD::CPPTYPE_UINT64: r->SetUInt64(&msg, f, Integer<uint64_t>(v, report)); break;
            case FD::CPPTYPE_DOUBLE: r->SetDouble(&msg, f, Real(v, report)); break;
            case FD::CPPTYPE_FLOAT: r->SetFloat(&msg, f, Float(v, report)); break;
            case FD::CPPTYPE_BOOL: r->SetBool(&msg, f, Bool(v, report)); break;
            case FD::CPPTYPE_ENUM: r->SetEnumValue(&msg, f, Enum(v, f, report)); break;
            case FD::CPPTYPE_STRING: r->SetString(&msg, f, String(v, f, report)); break;
            case FD::CPPTYPE_MESSAGE:
                CheckTable(v, report, "table");
                // Asking for the mutable message marks the field as present, so an empty table
                // gives an empty message and not an absent one.
                Message(v, *r->MutableMessage(&msg, f), depth + 1);
                break;
        }
    }

    void Repeated(int v, gp::Message& msg, const gp::Reflection* r, const FD* f, int depth) {
        CheckTable(v, f, "array (a table)");
        // Counting all keys finds extra ones that the length does not show: {1, 2, x = 3} has 3
        // keys and length 2, so it is refused.
        size_t count = 0;
        lua_pushnil(L);
        while (lua_next(L, v) != 0) {
            ++count;
            lua_pop(L, 1);
        }
        const size_t n = lua_objlen(L, v);
        if (count != n) Fail(f, "array expected (a table with the keys 1 to n and nothing else)");
        for (size_t i = 1; i <= n; ++i) {
            // Nested Message calls pop every step they push, so the last step is this field's own
            // again in each round.
            m_path.back().index = static_cast<int>(i);
            lua_rawgeti(L, v, static_cast<int>(i));
            const int e = lua_gettop(L);
            // Equal counts do not rule out a hole: {1, nil, 3, x = 4} has 3 keys and Lua may give
            // 3 as its length, and then element 2 is nil.
            if (lua_isnil(L, e)) Fail(f, "array expected (element " + std::to_string(i) + " is nil)");
            switch (f->cpp_type()) {
                case FD::CPPTYPE_INT32: r->AddInt32(&msg, f, Integer<int32_t>(e, f)); break;
                case FD::CPPTYPE_INT64: r->AddInt64(&msg, f, Integer<int64_t>(e, f)); break;
                case FD::CPPTYPE_UINT32: r->AddUInt32(&msg, f, Integer<uint32_t>(e, f)); break;
                case FD::CPPTYPE_UINT64: r->AddUInt64(&msg, f, Integer<uint64_t>(e, f)); break;
                case FD::CPPTYPE_DOUBLE: r->AddDouble(&msg, f, Real(e, f)); break;
                case FD::CPPTYPE_FLOAT: r->AddFloat(&msg, f, Float(e, f)); break;
                case FD::CPPTYPE_BOOL: r->AddBool(&msg, f, Bool(e, f)); break;
                case FD::CPPTYPE_ENUM: r->AddEnumValue(&msg, f, Enum(e, f, f)); break;
                case FD::CPPTYPE_STRING: r->AddString(&msg, f, String(e, f, f)); break;
                case FD::CPPTYPE_MESSAGE:
                    CheckTable(e, f, "table");
                    Message(e, *r->AddMessage(&msg, f), depth + 1);
                    break;
            }
            lua_pop(L, 1);
        }
        m_path.back().index = 0;
    }

    // Protobuf reflection shows a map as a repeated field of entry messages with a key and a value
    // field, so each Lua pair becomes one added entry.
    void Map(int v, gp::Message& msg, const gp::Reflection* r, const FD* f, int depth) {
        CheckTable(v, f, "table");
        const gp::Descriptor* entry = f->message_type();
        const FD* keyField = entry->map_key();
        const FD* valueField = entry->map_value();
        lua_pushnil(L);
        while (lua_next(L, v) != 0) {
            // lua_next leaves the key just below the value, which is on top.
            const int key = lua_gettop(L) - 1;
            const int value = key + 1;
            m_path.back().key = key;
            gp::Message* e = r->AddMessage(&msg, f);
            const gp::Reflection* er = e->GetReflection();
            MapKey(key, *e, er, keyField, f);
            // The entry message is not counted as a level: a message value gets depth + 1, just
            // like an element of a repeated field.
            Singular(value, *e, er, valueField, f, depth);
            // Cleared before the stack changes, because the slot will soon hold something else.
            m_path.back().key = 0;
            lua_pop(L, 1);
        }
    }

    // The key is read without converting it in place (that would upset
    // lua_next): strings for string keys, numbers or decimal strings for
    // integer keys, booleans for bool keys.
    void MapKey(int k, gp::Message& e, const gp::Reflection* er, const FD* keyField, const FD* report) {
        const int t = lua_type(L, k);
        switch (keyField->cpp_type()) {
            case FD::CPPTYPE_STRING:
                if (t != LUA_TSTRING) Fail(report, std::string("map keys are strings; got a ") + luaL_typename(L, k) + " key");
                // String applies the UTF-8 rule to proto3 keys as well as to values.
                er->SetString(&e, keyField, String(k, keyField, report));
                break;
            case FD::CPPTYPE_BOOL:
                if (t != LUA_TBOOLEAN) Fail(report, std::string("map keys are booleans; got a ") + luaL_typename(L, k) + " key");
                er->SetBool(&e, keyField, lua_toboolean(L, k) != 0);
                break;
            case FD::CPPTYPE_INT32: er->SetInt32(&e, keyField, Integer<int32_t>(k, report)); break;
            case FD::CPPTYPE_INT64: er->SetInt64(&e, keyField, Integer<int64_t>(k, report)); break;
            case FD::CPPTYPE_UINT32: er->SetUInt32(&e, keyField, Integer<uint32_t>(k, report)); break;
            case FD::CPPTYPE_UINT64: er->SetUInt64(&e, keyField, Integer<uint64_t>(k, report)); break;
            // Protobuf allows integer, bool and string keys only, so no other type is handled.
            default: Fail(report, "unsupported map key type");
        }
    }

    void CheckTable(int v, const FD* report, const char* what) {
        if (lua_type(L, v) != LUA_TTABLE) Fail(report, std::string(what) + " expected, got " + luaL_typename(L, v));
    }

    // Reads a whole number as T from a Lua number or a decimal string, without rounding or
    // wrapping: what does not fit is an error.
    template <class T>
    T Integer(int v, const FD* report) {
        constexpr bool kSigned = std::numeric_limits<T>::is_signed;
        constexpr bool kWide = sizeof(T) == 8;
        const int t = lua_type(L, v);
        if (t == LUA_TNUMBER) {
            const double d = lua_tonumber(L, v);
            // Refuses NaN and the infinities as well as fractions such as 1.5.
            if (!std::isfinite(d) || d != std::floor(d)) Fail(report, Number(d) + " is not an integer");
            if (kWide && std::fabs(d) > kExact)
                Fail(report, Number(d) + " is beyond 2^53, where numbers are not exact; give it as a decimal string");
            // Makes the cast below well defined. For uint32, -1 and 4294967296 are refused; for
            // uint64 the lower bound of 0 refuses negative numbers.
            if (d < static_cast<double>(std::numeric_limits<T>::min()) ||
                d > static_cast<double>(std::numeric_limits<T>::max()))
                Fail(report, Number(d) + " is out of range for " + report->type_name());
            return static_cast<T>(d);
        }
        if (t == LUA_TSTRING) {
            size_t len = 0;
            const char* s = lua_tolstring(L, v, &len);
            const std::string text(s, len);
            using Wide = std::conditional_t<kSigned, int64_t, uint64_t>;
            Wide w = 0;
            const char* end = s + len;
            // Parsed in the widest type of the same signedness and then compared with the limits
            // of T: "3000000000" for an int32 field gives w = 3000000000, which is above
            // 2147483647 and reported as out of range. from_chars skips no spaces and takes no
            // plus sign, and no minus sign for unsigned types.
            auto [p, ec] = std::from_chars(s, end, w);
            // p must have reached the end, so "12a" is refused. On overflow from_chars still moves
            // p past all the digits, so a number that is too long is told apart from text that is
            // not a number.
            if (len == 0 || p != end || (ec != std::errc() && ec != std::errc::result_out_of_range))
                Fail(report, "'" + text + "' is not a decimal integer");
            // The error code must be tested as well, because w keeps its 0 after an overflow and
            // would pass the comparisons.
            if (ec == std::errc::result_out_of_range || w < static_cast<Wide>(std::numeric_limits<T>::min()) ||
                w > static_cast<Wide>(std::numeric_limits<T>::max()))
                Fail(report, text + " is out of range for " + report->type_name());
            return static_cast<T>(w);
        }
        Fail(report, std::string(kWide ? "integer or decimal string" : "integer") + " expected, got " +
                         luaL_typename(L, v));
    }

    double Real(int v, const FD* report) {
        if (lua_type(L, v) != LUA_TNUMBER) Fail(report, std::string("number expected, got ") + luaL_typename(L, v));
        return lua_tonumber(L, v);
    }

    float Float(int v, const FD* report) {
        const double d = Real(v, report);
        // A finite value too large for a float is an error and not turned into infinity; NaN and
        // infinities given as such are passed on. Ordinary loss of precision is accepted.
        if (std::isfinite(d) && std::fabs(d) > FLT_MAX) Fail(report, Number(d) + " is out of range for float");
        return static_cast<float>(d);
    }

    bool Bool(int v, const FD* report) {
        // lua_toboolean accepts any value and takes 0 as true, so other types are refused first.
        if (lua_type(L, v) != LUA_TBOOLEAN) Fail(report, std::string("boolean expected, got ") + luaL_typename(L, v));
        return lua_toboolean(L, v) != 0;
    }

    std::string String(int v, const FD* f, const FD* report) {
        // Numbers are refused: lua_tolstring would convert them in place on the stack.
        if (lua_type(L, v) != LUA_TSTRING) Fail(report, std::string("string expected, got ") + luaL_typename(L, v));
        size_t len = 0;
        const char* s = lua_tolstring(L, v, &len);
        // Fields of type bytes have the same C++ type as strings but may hold any data, so the
        // declared type decides. Strings of files that are not proto3 are not checked here either.
        if (f->type() == FD::TYPE_STRING && f->file()->syntax() == gp::FileDescriptor::SYNTAX_PROTO3 &&
            !ValidUtf8(std::string_view(s, len)))
            Fail(report, "the string is not valid UTF-8 (raw bytes belong in a bytes field)");
        return std::string(s, len);
    }

    // Accepts a value's exact name or its number. A string of digits is looked up as a name too,
    // not read as a number.
    int Enum(int v, const FD* f, const FD* report) {
        const gp::EnumDescriptor* e = f->enum_type();
        const int t = lua_type(L, v);
        if (t == LUA_TSTRING) {
            size_t len = 0;
            const char* s = lua_tolstring(L, v, &len);
            const gp::EnumValueDescriptor* value = e->FindValueByName(std::string(s, len));
            if (!value) Fail(report, "'" + std::string(s, len) + "' is not a value of enum " + e->full_name());
            return value->number();
        }
        if (t == LUA_TNUMBER) {
            const int n = Integer<int32_t>(v, report);
            // A closed enum takes only the numbers it declares; an open one keeps an unknown
            // number as it is.
            if (ClosedEnum(e) && !e->FindValueByNumber(n))
                Fail(report, std::to_string(n) + " is not a value of enum " + e->full_name());
            return n;
        }
        Fail(report, std::string("enum value name or number expected, got ") + luaL_typename(L, v));
    }

    // "items[2].count", "bag[\"sword\"]"
    std::string PathText() const {
        std::string out;
        for (const Step& s : m_path) {
            if (!out.empty()) out += '.';
            out += s.field->name();
            if (s.index) out.append("[").append(std::to_string(s.index)).append("]");
            if (s.key) {
                // The type is tested first so that lua_tolstring does not convert a number key in
                // place. A number key 5 of a map field bag reads bag[5], and a boolean key appears
                // by its type name.
                if (lua_type(L, s.key) == LUA_TSTRING) {
                    size_t len = 0;
                    const char* k = lua_tolstring(L, s.key, &len);
                    out.append("[\"").append(k, len).append("\"]");
                } else if (lua_type(L, s.key) == LUA_TNUMBER) {
                    out.append("[").append(Number(lua_tonumber(L, s.key))).append("]");
                } else {
                    out.append("[").append(luaL_typename(L, s.key)).append("]");
                }
            }
        }
        return out;
    }

    [[noreturn]] void Fail(const FD* field, const std::string& problem) {
        std::string where = field->full_name();
        const std::string path = PathText();
        // The path is added only when it says more than the field name. A bad hp in a top-level
        // Hero reads "Hero.hp: ...", a bad count in the second item "Item.count (at
        // items[2].count): ...".
        if (m_path.size() > 1 || path != field->name()) where += " (at " + path + ")";
        throw PbError(where + ": " + problem);
    }

    // For problems of a message as a whole, where there is no field to name; at the top level the
    // path is empty and only the type is given.
    [[noreturn]] void FailAt(const std::string& type, const std::string& problem) {
        std::string where = type;
        if (!m_path.empty()) where += " (at " + PathText() + ")";
        throw PbError(where + ": " + problem);
    }

    lua_State* L;
    // The steps from the top message inwards; the last one is the field being converted now.
    std::vector<Step> m_path;
};

// ---------------------------------------------------------------- decoding

class Decoder {
public:
    Decoder(lua_State* L, bool defaults) : L(L), m_defaults(defaults) {}

    // Pushes one table for m. Unlike the Encoder it reports lack of stack space as a Lua error, so
    // it must run where a Lua error may be raised.
    void Message(const gp::Message& m) {
        luaL_checkstack(L, 8, "pb: message nested too deeply");
        const gp::Descriptor* d = m.GetDescriptor();
        const gp::Reflection* r = m.GetReflection();
        const int n = d->field_count();
        lua_createtable(L, 0, n);
        for (int i = 0; i < n; ++i) {
            const FD* f = d->field(i);
            // Maps count as repeated too. Reflection has no presence for such fields, so their
            // size is asked for; with defaults on, an empty one becomes an empty table.
            if (f->is_repeated()) {
                if (m_defaults || r->FieldSize(m, f) > 0) Field(m, r, f);
            } else if (r->HasField(m, f)) {
                Field(m, r, f);
            } else if (m_defaults && f->cpp_type() != FD::CPPTYPE_MESSAGE && !f->real_containing_oneof()) {
                // Filling in absent messages as well would never end for a type that contains
                // itself.
                Field(m, r, f);  // its default; none for a message, nor for the members of a oneof
            }
        }
    }

private:
    void Field(const gp::Message& m, const gp::Reflection* r, const FD* f) {
        const std::string& name = f->name();
        lua_pushlstring(L, name.data(), name.size());
        if (f->is_map()) Map(m, r, f);
        else if (f->is_repeated()) Repeated(m, r, f);
        else Singular(m, r, f);
        // The table is at -3, below the name and the value, so the function called above must push
        // exactly one value.
        lua_rawset(L, -3);
    }

    // Pushes one value; Map uses it for keys and values alike.
    void Singular(const gp::Message& m, const gp::Reflection* r, const FD* f) {
        switch (f->cpp_type()) {
            case FD::CPPTYPE_INT32: lua_pushnumber(L, r->GetInt32(m, f)); break;
            case FD::CPPTYPE_INT64: PushInt64(L, r->GetInt64(m, f)); break;
            case FD::CPPTYPE_UINT32: lua_pushnumber(L, r->GetUInt32(m, f)); break;
            case FD::CPPTYPE_UINT64: PushUInt64(L, r->GetUInt64(m, f)); break;
            case FD::CPPTYPE_DOUBLE: lua_pushnumber(L, r->GetDouble(m, f)); break;
            // The float is widened exactly, so a stored 0.1 shows in Lua as about 0.10000000149.
            case FD::CPPTYPE_FLOAT: lua_pushnumber(L, r->GetFloat(m, f)); break;
            case FD::CPPTYPE_BOOL: lua_pushboolean(L, r->GetBool(m, f)); break;
            case FD::CPPTYPE_ENUM: PushEnum(f, r->GetEnumValue(m, f)); break;
            case FD::CPPTYPE_STRING: {
                // The reference may point into m_scratch, which the next string overwrites, so it
                // is copied into Lua at once.
                const std::string& s = r->GetStringReference(m, f, &m_scratch);
                lua_pushlstring(L, s.data(), s.size());
                break;
            }
            case FD::CPPTYPE_MESSAGE: Message(r->GetMessage(m, f)); break;
        }
    }

    void Repeated(const gp::Message& m, const gp::Reflection* r, const FD* f) {
        const int n = r->FieldSize(m, f);
        lua_createtable(L, n, 0);
        for (int i = 0; i < n; ++i) {
            switch (f->cpp_type()) {
                case FD::CPPTYPE_INT32: lua_pushnumber(L, r->GetRepeatedInt32(m, f, i)); break;
                case FD::CPPTYPE_INT64: PushInt64(L, r->GetRepeatedInt64(m, f, i)); break;
                case FD::CPPTYPE_UINT32: lua_pushnumber(L, r->GetRepeatedUInt32(m, f, i)); break;
                case FD::CPPTYPE_UINT64: PushUInt64(L, r->GetRepeatedUInt64(m, f, i)); break;
                case FD::CPPTYPE_DOUBLE: lua_pushnumber(L, r->GetRepeatedDouble(m, f, i)); break;
                case FD::CPPTYPE_FLOAT: lua_pushnumber(L, r->GetRepeatedFloat(m, f, i)); break;
                case FD::CPPTYPE_BOOL: lua_pushboolean(L, r->GetRepeatedBool(m, f, i)); break;
                case FD::CPPTYPE_ENUM: PushEnum(f, r->GetRepeatedEnumValue(m, f, i)); break;
                case FD::CPPTYPE_STRING: {
                    const std::string& s = r->GetRepeatedStringReference(m, f, i, &m_scratch);
                    lua_pushlstring(L, s.data(), s.size());
                    break;
                }
                case FD::CPPTYPE_MESSAGE: Message(r->GetRepeatedMessage(m, f, i)); break;
            }
            lua_rawseti(L, -2, i + 1);
        }
    }

    void Map(const gp::Message& m, const gp::Reflection* r, const FD* f) {
        const int n = r->FieldSize(m, f);
        lua_createtable(L, 0, n);
        const FD* keyField = f->message_type()->map_key();
        const FD* valueField = f->message_type()->map_value();
        for (int i = 0; i < n; ++i) {
            const gp::Message& e = r->GetRepeatedMessage(m, f, i);
            const gp::Reflection* er = e.GetReflection();
            // The key must be pushed before the value for lua_rawset. A 64-bit key beyond 2^53
            // becomes a decimal string, which MapKey accepts again when encoding.
            Singular(e, er, keyField);
            Singular(e, er, valueField);
            lua_rawset(L, -3);
        }
    }

    // Names are pushed where the schema knows the number. The Encoder takes both forms, so either
    // can be encoded again.
    void PushEnum(const FD* f, int value) {
        if (const gp::EnumValueDescriptor* v = f->enum_type()->FindValueByNumber(value)) {
            lua_pushlstring(L, v->name().data(), v->name().size());
        } else {
            lua_pushnumber(L, value);  // a value this schema does not know (open enums keep them)
        }
    }

    lua_State* L;
    bool m_defaults;
    std::string m_scratch;
};

}  // namespace

// A new Encoder per call starts with an empty path, also after an earlier call that threw.
void EncodeTable(lua_State* L, int index, gp::Message& msg) { Encoder(L).Message(index, msg, 0); }

void PushMessage(lua_State* L, const gp::Message& msg, bool defaults) { Decoder(L, defaults).Message(msg); }

void PushInt64(lua_State* L, int64_t v) {
    // The same limit as in the Encoder, both ends included: 9007199254740992 is pushed as a
    // number, 9007199254740993 as the string "9007199254740993".
    if (v >= -static_cast<int64_t>(kExact) && v <= static_cast<int64_t>(kExact)) {
        lua_pushnumber(L, static_cast<double>(v));
        return;
    }
    char buf[24];
    // to_chars writes no terminator, so the length comes from p. The longest value,
    // -9223372036854775808, has 20 characters, and the buffer is large enough for the conversion
    // not to fail.
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v);
    lua_pushlstring(L, buf, static_cast<size_t>(p - buf));
}

void PushUInt64(lua_State* L, uint64_t v) {
    // There are no negative values here, so one bound is enough. The largest value,
    // 18446744073709551615, has 20 digits and fits the buffer below.
    if (v <= static_cast<uint64_t>(kExact)) {
        lua_pushnumber(L, static_cast<double>(v));
        return;
    }
    char buf[24];
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v);
    lua_pushlstring(L, buf, static_cast<size_t>(p - buf));
}

}  // namespace gs::pb
