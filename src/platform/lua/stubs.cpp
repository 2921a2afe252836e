#include "platform/lua/stubs.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <unordered_map>

#include "platform/lua/stack_guard.h"
#include "platform/lua/surface_info.h"

namespace gs::lua {

namespace {

constexpr const char* kHeader =
    "---@meta\n"
    "-- The shell's Lua API for the Lua language server, written by `gamepack stubs`\n"
    "-- from the shell's own registration. Do not edit: generate it again.\n";

bool IsIdentifier(const std::string& s) {
    static const std::set<std::string> keywords = {"and",   "break", "do",  "else", "elseif", "end",
                                                   "false", "for",   "function", "if", "in", "local",
                                                   "nil",   "not",   "or",  "repeat", "return", "then",
                                                   "true",  "until", "while", "goto"};
    if (s.empty() || keywords.count(s)) return false;
    if (!(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_')) return false;
    return std::all_of(s.begin(), s.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

std::string Number(double v) {
    char buf[64];
    if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 1e15) std::snprintf(buf, sizeof buf, "%.0f", v);
    else std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

std::string Key(const std::string& k) { return IsIdentifier(k) ? k : "[\"" + k + "\"]"; }

// "A.B" + "C" as Lua code that reaches it (A.B["C-1"] for odd names).
std::string Access(const std::vector<std::string>& path, const std::string& name) {
    std::string out;
    auto add = [&](const std::string& part) {
        if (out.empty()) out = part;
        else out += IsIdentifier(part) ? "." + part : "[\"" + part + "\"]";
    };
    for (const auto& p : path) add(p);
    add(name);
    return out;
}

// Splits "a: T, b?: fun(x: U): V" at the commas outside brackets.
std::vector<std::string> SplitTop(const std::string& s) {
    std::vector<std::string> out;
    int depth = 0;
    std::string cur;
    for (char c : s) {
        if (c == '(' || c == '<' || c == '{' || c == '[') ++depth;
        if (c == ')' || c == '>' || c == '}' || c == ']') --depth;
        if (c == ',' && depth == 0) {
            out.push_back(cur);
            cur.clear();
            continue;
        }
        cur += c;
    }
    if (!cur.empty()) out.push_back(cur);
    for (auto& p : out) {
        size_t a = p.find_first_not_of(' ');
        size_t b = p.find_last_not_of(' ');
        p = a == std::string::npos ? "" : p.substr(a, b - a + 1);
    }
    return out;
}

struct ParsedParam {
    std::string name, type;
    bool optional = false;
};

// A declared "fun(a: T, b?: U): R, S" as parameters and results; false when
// it is not of that form.
bool ParseFunctionType(const std::string& text, std::vector<ParsedParam>& params, std::vector<std::string>& results) {
    if (text.rfind("fun(", 0) != 0) return false;
    int depth = 0;
    size_t close = std::string::npos;
    for (size_t i = 3; i < text.size(); ++i) {
        if (text[i] == '(') ++depth;
        else if (text[i] == ')' && --depth == 0) {
            close = i;
            break;
        }
    }
    if (close == std::string::npos) return false;
    for (const std::string& p : SplitTop(text.substr(4, close - 4))) {
        size_t colon = p.find(':');
        ParsedParam pp;
        pp.name = colon == std::string::npos ? p : p.substr(0, colon);
        pp.type = colon == std::string::npos ? "any" : SplitTop(p.substr(colon + 1))[0];
        if (!pp.name.empty() && pp.name.back() == '?') {
            pp.optional = true;
            pp.name.pop_back();
        }
        params.push_back(pp);
    }
    std::string rest = text.substr(close + 1);
    size_t colon = rest.find(':');
    if (colon != std::string::npos) results = SplitTop(rest.substr(colon + 1));
    return true;
}

std::string ParamName(size_t i, const std::vector<std::string>& names = {}) {
    if (i < names.size() && !names[i].empty()) return names[i];
    return "a" + std::to_string(i + 1);
}

// ---@param/---@return lines and the parameter list of one signature.
// An optional parameter's "T|nil" is "T" after the "?" of its name.
std::string OptionalType(std::string t) {
    if (t.size() > 4 && t.compare(t.size() - 4, 4, "|nil") == 0) t.resize(t.size() - 4);
    return t;
}

void SignatureLines(const SurfaceInfo& s, const SignatureInfo& sig, std::ostringstream& doc, std::string& params,
                    const std::vector<std::string>& names = {}) {
    for (size_t i = 0; i < sig.params.size(); ++i) {
        const ParamInfo& p = sig.params[i];
        doc << "---@param " << ParamName(i, names) << (p.optional ? "?" : "") << " "
            << (p.optional ? OptionalType(p.type(s)) : p.type(s)) << "\n";
        params += (i ? ", " : "") + ParamName(i, names);
    }
    for (TypeNamer r : sig.results) doc << "---@return " << r(s) << "\n";
}

// "fun(url: string, typeName: string): R" with the registered names.
std::string OverloadText(const SurfaceInfo& s, const SignatureInfo& sig, const std::vector<std::string>& names) {
    std::string out = "fun(";
    for (size_t i = 0; i < sig.params.size(); ++i) {
        const ParamInfo& p = sig.params[i];
        if (i) out += ", ";
        out += ParamName(i, names);
        if (p.optional) out += '?';
        out += ": ";
        out += p.optional ? OptionalType(p.type(s)) : p.type(s);
    }
    out += ')';
    for (size_t i = 0; i < sig.results.size(); ++i) {
        out += i ? ", " : ": ";
        out += sig.results[i](s);
    }
    return out;
}

// A function stub: overloads after the first as ---@overload.
void FunctionStub(const SurfaceInfo& s, std::ostringstream& out, const std::string& target,
                  const std::vector<SignatureInfo>& overloads, const std::string& rawType,
                  const std::vector<std::string>& names) {
    std::ostringstream doc;
    std::string params;
    if (!overloads.empty()) {
        SignatureLines(s, overloads[0], doc, params, names);
        for (size_t i = 1; i < overloads.size(); ++i)
            doc << "---@overload " << OverloadText(s, overloads[i], names) << "\n";
    } else {
        std::vector<ParsedParam> parsed;
        std::vector<std::string> results;
        if (!rawType.empty() && ParseFunctionType(rawType, parsed, results)) {
            for (size_t i = 0; i < parsed.size(); ++i) {
                const ParsedParam& p = parsed[i];
                doc << "---@param " << p.name << (p.optional ? "?" : "") << " " << p.type << "\n";
                params += (i ? ", " : "") + p.name;
            }
            for (const auto& r : results) doc << "---@return " << r << "\n";
        } else {
            doc << "---@param ... any\n---@return any\n";
            params = "...";
        }
    }
    out << doc.str() << "function " << target << "(" << params << ") end\n\n";
}

std::string FileOf(const SurfaceInfo& s, const std::vector<std::string>& module) {
    if (module.empty()) return "Global";
    for (const ClassRecord& c : s.classes)
        if (c.named && c.module.empty() && c.name == module[0]) return "Global";
    return module[0];
}

class FileWriter {
public:
    std::ostringstream& Out(const std::string& file) { return m_files[file]; }
    // Creates the tables on the way to `path` (each once per file).
    void Ensure(const std::string& file, const std::vector<std::string>& path) {
        for (size_t n = 1; n <= path.size(); ++n) {
            std::vector<std::string> prefix(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(n));
            std::string name = Access({}, prefix[0]);
            for (size_t i = 1; i < prefix.size(); ++i) name = Access({name}, prefix[i]);
            if (m_made[file].insert(name).second) Out(file) << name << " = " << name << " or {}\n\n";
        }
    }
    void Made(const std::string& file, const std::string& name) { m_made[file].insert(name); }
    std::map<std::string, std::ostringstream>& files() { return m_files; }

private:
    std::map<std::string, std::ostringstream> m_files;
    std::map<std::string, std::set<std::string>> m_made;
};

struct Field {
    std::string type;
    bool readable = false, writable = false, isStatic = false;
};

void ClassStub(const SurfaceInfo& s, const ClassRecord& c, FileWriter& w) {
    const std::string full = JoinPath(c.module, c.name);
    const std::string file = FileOf(s, c.module);
    w.Ensure(file, c.module);
    std::ostringstream& out = w.Out(file);
    out << "---@class " << full;
    if (c.parent) out << " : " << s.ClassName(c.parent);
    out << "\n";
    // Properties first, as fields.
    std::vector<std::string> order;
    std::map<std::string, Field> fields;
    for (const MemberInfo& m : c.members) {
        const bool getter = m.role == MemberRole::Getter || m.role == MemberRole::StaticGetter;
        const bool setter = m.role == MemberRole::Setter || m.role == MemberRole::StaticSetter;
        if (!getter && !setter) continue;
        if (!fields.count(m.name)) order.push_back(m.name);
        Field& f = fields[m.name];
        f.isStatic = m.role == MemberRole::StaticGetter || m.role == MemberRole::StaticSetter;
        if (getter) {
            f.readable = true;
            if (!m.overloads.empty() && !m.overloads[0].results.empty()) f.type = m.overloads[0].results[0](s);
            else if (!m.rawType.empty()) f.type = m.rawType;
        }
        if (setter) {
            f.writable = true;
            if (f.type.empty() && !m.overloads.empty() && !m.overloads[0].params.empty())
                f.type = m.overloads[0].params[0].type(s);
        }
    }
    for (const std::string& name : order) {
        const Field& f = fields[name];
        out << "---@field " << name << " " << (f.type.empty() ? "any" : f.type);
        if (f.isStatic) out << " " << (f.writable ? "static property" : "static property, read-only");
        else if (!f.writable) out << " read-only";
        out << "\n";
    }
    for (auto& [name, value] : c.constants) out << "---@field " << name << " number constant " << Number(value) << "\n";
    for (const MemberInfo& m : c.members)
        if ((m.role == MemberRole::Method || m.role == MemberRole::Static) && m.overloads.empty()) {
            std::string type = m.rawType.empty() ? "fun(...: any): any" : m.rawType;
            if (m.role == MemberRole::Method) {
                type = m.rawType.empty() ? "fun(self: " + full + ", ...: any): any"
                                         : "fun(self: " + full + (m.rawType.size() > 5 && m.rawType[4] != ')' ? ", " : "") +
                                               m.rawType.substr(4);
            }
            out << "---@field " << m.name << " " << type << "\n";
        }
    const std::string access = Access(c.module, c.name);
    out << access << " = " << access << " or {}\n\n";
    w.Made(file, access);
    std::set<std::string> done;
    for (const MemberInfo& m : c.members) {
        if ((m.role != MemberRole::Method && m.role != MemberRole::Static) || m.overloads.empty()) continue;
        if (!done.insert(m.name + (m.role == MemberRole::Method ? ":" : ".")).second) continue;
        const bool method = m.role == MemberRole::Method;
        std::ostringstream doc;
        std::string params;
        SignatureLines(s, m.overloads[0], doc, params, m.paramNames);
        for (size_t i = 1; i < m.overloads.size(); ++i)
            doc << "---@overload " << OverloadText(s, m.overloads[i], m.paramNames) << "\n";
        std::string target = IsIdentifier(m.name) ? access + (method ? ":" : ".") + m.name : "";
        if (target.empty()) continue;  // not callable by name in Lua either
        out << doc.str() << "function " << target << "(" << params << ") end\n\n";
    }
}

void EnumStub(const SurfaceInfo& s, const EnumInfo& e, FileWriter& w) {
    const std::string file = FileOf(s, e.module);
    w.Ensure(file, e.module);
    std::ostringstream& out = w.Out(file);
    out << "---@enum " << JoinPath(e.module, e.name) << "\n" << Access(e.module, e.name) << " = {\n";
    for (auto& [k, v] : e.values) out << "    " << Key(k) << " = " << Number(v) << ",\n";
    out << "}\n\n";
}

void FunctionRecordStub(const SurfaceInfo& s, const FunctionRecord& f, FileWriter& w) {
    if (!IsIdentifier(f.name)) return;
    const std::string file = FileOf(s, f.module);
    w.Ensure(file, f.module);
    FunctionStub(s, w.Out(file), Access(f.module, f.name), f.overloads, f.rawType, f.paramNames);
}

void CallbackStub(const SurfaceInfo& s, const CallbackRecord& cb, FileWriter& w) {
    const std::string full = JoinPath(cb.module, cb.name);
    const std::string file = FileOf(s, cb.module);
    w.Ensure(file, cb.module);
    std::ostringstream& out = w.Out(file);
    std::string fn = "fun(...: any): any";
    std::string bound = "fun(self: any, ...: any): any";
    if (cb.signature) {
        fn = detail::FunctionTypeText(s, *cb.signature);
        SignatureInfo withSelf = *cb.signature;
        std::string t = fn.substr(4);
        bound = "fun(self: any" + std::string(withSelf.params.empty() ? "" : ", ") + t;
    }
    out << "---A callback made from a Lua function; accepted wherever a `" << cb.name << "` is expected.\n"
        << "---@class " << full << " : LuaCallback\n\n"
        << "---Makes a `" << cb.name << "`: it calls `fn(...)`, or `fn(self, ...)` when `self` is given.\n"
        << "---@param fn (" << fn << ")|(" << bound << ")\n"
        << "---@param self? any\n"
        << "---@return " << full << "\n"
        << "function " << Access(cb.module, cb.name) << "(fn, self) end\n\n";
}

std::string ValueTypesStub() {
    std::ostringstream out;
    out << kHeader << "-- The value types the binder converts: tables with these number fields\n"
        << "-- (the base script's constructors make them, e.g. Vector3.New(x, y, z)).\n\n";
    const std::pair<const char*, std::vector<const char*>> types[] = {
        {"Vector2", {"x", "y"}},           {"Vector3", {"x", "y", "z"}},
        {"Vector4", {"x", "y", "z", "w"}}, {"Color", {"r", "g", "b", "a"}},
        {"Quaternion", {"x", "y", "z", "w"}}, {"Rect", {"x", "y", "width", "height"}}};
    for (auto& [name, fields] : types) {
        out << "---@class " << name << "\n";
        for (const char* f : fields) out << "---@field " << f << " number\n";
        out << "\n";
    }
    return out.str();
}

}  // namespace

std::vector<StubFile> GenerateStubs(lua_State* L) {
    const SurfaceInfo& s = Surface(L);
    FileWriter w;
    w.Out("Global") << "---Callbacks made by the callback type constructors (and Lua functions passed\n"
                       "---where a callback is expected).\n---@class LuaCallback\n\n";
    for (const ClassRecord& c : s.classes)
        if (c.named) ClassStub(s, c, w);
        else if (!c.name.empty() && c.name != "LuaCallback")
            w.Out("Global") << "---@class " << c.name << "\n\n";
    for (const EnumInfo& e : s.enums) EnumStub(s, e, w);
    for (const FunctionRecord& f : s.functions) FunctionRecordStub(s, f, w);
    for (const CallbackRecord& cb : s.callbacks) CallbackStub(s, cb, w);
    if (!s.reflected.empty()) {
        std::ostringstream& out = w.Out("Global");
        out << "---Types reachable only through the Reflection functions, and their static methods:\n";
        for (auto& [type, methods] : s.reflected) {
            out << "--- - " << type << ":";
            for (const auto& m : methods) out << " " << m;
            out << "\n";
        }
        out << "---@alias ReflectedTypeName";
        for (auto& [type, methods] : s.reflected) out << "\n---| \"" << type << "\"";
        out << "\n\n";
    }
    std::vector<StubFile> files;
    for (auto& [name, text] : w.files()) files.push_back({name + ".lua", kHeader + std::string("\n") + text.str()});
    files.push_back({"ValueTypes.lua", ValueTypesStub()});
    return files;
}

// ------------------------------------------------------------ luacheck

namespace {

int AbsIndex(lua_State* L, int idx) { return idx > 0 || idx <= LUA_REGISTRYINDEX ? idx : lua_gettop(L) + idx + 1; }

std::vector<std::string> TableKeys(lua_State* L, int idx) {
    std::vector<std::string> keys;
    idx = AbsIndex(L, idx);
    lua_pushnil(L);
    while (lua_next(L, idx) != 0) {
        lua_pop(L, 1);
        if (lua_type(L, -1) == LUA_TSTRING) {
            std::string k = lua_tostring(L, -1);
            if (IsIdentifier(k)) keys.push_back(k);
        }
    }
    std::sort(keys.begin(), keys.end());
    return keys;
}


struct ConfigWriter {
    lua_State* L;
    const SurfaceInfo& s;
    std::unordered_map<const void*, const ClassRecord*> classTables;
    std::set<const void*> visiting;

    // Names reachable through a class table: its raw keys, its statics,
    // its methods (T.Method(obj)), and all of that for its bases.
    void ClassNames(const ClassRecord* c, std::set<std::string>& names, std::set<std::string>& values,
                    std::set<std::string>& writable) {
        for (; c; c = s.Find(c->parent)) {
            for (const MemberInfo& m : c->members) {
                if (!IsIdentifier(m.name)) continue;
                if (m.role == MemberRole::Method || m.role == MemberRole::Static) names.insert(m.name);
                if (m.role == MemberRole::StaticGetter || m.role == MemberRole::StaticSetter) values.insert(m.name);
                if (m.role == MemberRole::StaticSetter) writable.insert(m.name);
            }
            for (auto& [k, v] : c->constants) names.insert(k);
            if (!c->parent) break;
        }
    }

    // The definition of the value on top of the stack.
    void Definition(std::ostream& out, int depth, const std::string& indent) {
        int top = lua_gettop(L);
        if (lua_type(L, top) != LUA_TTABLE || depth > 6 || visiting.count(lua_topointer(L, top))) {
            out << "{}";
            return;
        }
        const void* id = lua_topointer(L, top);
        visiting.insert(id);
        std::set<std::string> names, values, writable;  // values: static properties (objects of any shape)
        for (const auto& k : TableKeys(L, top)) names.insert(k);
        auto it = classTables.find(id);
        const bool cls = it != classTables.end();
        if (cls) ClassNames(it->second, names, values, writable);
        for (const auto& v : values) names.erase(v);
        // A table with a metatable of its own has fields nobody lists; a
        // module whose metatable only registers preloaded classes has not.
        bool opaque = false;
        if (!cls && lua_getmetatable(L, top)) {
            lua_getfield(L, -1, "__preload");
            opaque = !lua_toboolean(L, -1);
            lua_pop(L, 2);
        }
        if (opaque) {
            // A table with behaviour of its own: its fields are not known.
            out << "{other_fields = true}";
            visiting.erase(id);
            return;
        }
        out << "{fields = {";
        if (names.empty() && values.empty()) {
            out << "}}";
            visiting.erase(id);
            return;
        }
        out << "\n";
        for (const std::string& k : values)
            out << indent << "    " << k << " = {" << (writable.count(k) ? "read_only = false, " : "")
                << "other_fields = true},\n";
        for (const std::string& k : names) {
            out << indent << "    " << k << " = ";
            lua_pushstring(L, k.c_str());
            lua_rawget(L, top);
            Definition(out, depth + 1, indent + "    ");
            lua_pop(L, 1);
            out << ",\n";
        }
        out << indent << "}}";
        visiting.erase(id);
    }
};

}  // namespace

std::vector<std::string> GlobalNames(lua_State* L) {
    GS_LUA_STACK_CHECK(L, 0);
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    std::vector<std::string> names = TableKeys(L, -1);
    lua_pop(L, 1);
    return names;
}

std::vector<std::string> StandardGlobalNames() {
    lua_State* fresh = luaL_newstate();
    if (!fresh) throw std::bad_alloc();
    luaL_openlibs(fresh);
    std::vector<std::string> names = GlobalNames(fresh);
    lua_close(fresh);
    return names;
}

std::vector<std::string> ExtendedStandardTables(lua_State* L) {
    GS_LUA_STACK_CHECK(L, 0);
    lua_State* fresh = luaL_newstate();
    if (!fresh) throw std::bad_alloc();
    luaL_openlibs(fresh);
    std::vector<std::string> out;
    for (const std::string& name : GlobalNames(fresh)) {
        lua_getglobal(fresh, name.c_str());
        lua_getglobal(L, name.c_str());
        if (lua_istable(fresh, -1) && lua_istable(L, -1)) {
            std::vector<std::string> before = TableKeys(fresh, -1), after = TableKeys(L, -1);
            if (std::any_of(after.begin(), after.end(),
                            [&](const std::string& k) { return !std::binary_search(before.begin(), before.end(), k); }))
                out.push_back(name);
        }
        lua_pop(fresh, 1);
        lua_pop(L, 1);
    }
    lua_close(fresh);
    return out;
}

std::string GenerateLuacheckConfig(lua_State* L, const std::vector<std::string>& readOnly,
                                   const std::vector<std::string>& writable) {
    GS_LUA_STACK_CHECK(L, 0);
    ConfigWriter cw{L, Surface(L), {}, {}};
    for (const ClassRecord& c : cw.s.classes) {
        if (!c.named) continue;
        lua_pushlightuserdata(L, const_cast<ClassInfo*>(c.cls));
        lua_rawget(L, LUA_REGISTRYINDEX);
        if (lua_istable(L, -1)) {
            lua_getfield(L, -1, ".class");
            if (lua_istable(L, -1)) cw.classTables[lua_topointer(L, -1)] = &c;
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
    }
    std::ostringstream out;
    out << "-- luacheck configuration for the game's scripts, written by `gamepack stubs`\n"
           "-- from the globals of the shell's Lua state after its initialisation.\n"
           "-- Do not edit: generate it again.\n"
           "std = \"luajit\"\n";
    auto section = [&](const char* key, const std::vector<std::string>& names) {
        out << key << " = {\n";
        for (const std::string& name : names) {
            if (!IsIdentifier(name)) continue;
            lua_getglobal(L, name.c_str());
            if (lua_istable(L, -1)) {
                out << "    " << name << " = ";
                cw.Definition(out, 0, "    ");
                out << ",\n";
            } else {
                out << "    \"" << name << "\",\n";
            }
            lua_pop(L, 1);
        }
        out << "}\n";
    };
    section("read_globals", readOnly);
    section("globals", writable);
    return out.str();
}

}  // namespace gs::lua
