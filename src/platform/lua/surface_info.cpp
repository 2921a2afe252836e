/*
 * Looks up what registration recorded for a Lua state and turns it into annotation text. The
 * record sits in the state's context, so Surface and NoteModule both reach it through the
 * lua_State. Class names are resolved when text is asked for, which lets a signature noted before
 * its class still come out with the full dotted name.
 */
#include "platform/lua/surface_info.h"

#include <stdexcept>

#include "platform/lua/state_context.h"

namespace gs::lua {

ClassRecord* SurfaceInfo::Find(const ClassInfo* cls) {
    for (ClassRecord& c : classes)
        if (c.cls == cls) return &c;
    return nullptr;
}

const ClassRecord* SurfaceInfo::Find(const ClassInfo* cls) const {
    // The cast only reuses the lookup above, which changes nothing.
    return const_cast<SurfaceInfo*>(this)->Find(cls);
}

std::string SurfaceInfo::ClassName(const ClassInfo* cls) const {
    // An unnamed record falls through to the bare ClassInfo name; a null or nameless class ends as
    // "any".
    if (const ClassRecord* c = Find(cls); c && c->named) return JoinPath(c->module, c->name);
    if (cls && !cls->name.empty()) return cls->name;
    return "any";
}

SurfaceInfo& Surface(lua_State* L) {
    detail::StateContext* ctx = detail::Context(L);
    if (!ctx) throw std::logic_error("Surface: not a state made by gs::lua::LuaState");
    return ctx->surface;
}

std::string JoinPath(const std::vector<std::string>& module, const std::string& name) {
    std::string out;
    // The path {"Engine", "UI"} with "UiImage" gives "Engine.UI.UiImage"; an empty path gives the
    // bare name.
    for (const std::string& m : module) out += m + ".";
    return out + name;
}

namespace detail {

std::string FunctionTypeText(const SurfaceInfo& s, const SignatureInfo& sig) {
    std::string out = "fun(";
    for (size_t i = 0; i < sig.params.size(); ++i) {
        // An optional "string|nil" is cut from 10 to 6 characters and printed as "a1?: string"; a
        // required one keeps its "|nil".
        std::string type = sig.params[i].type(s);
        // An optional parameter's "T|nil" reads "a?: T".
        if (sig.params[i].optional && type.size() > 4 && type.compare(type.size() - 4, 4, "|nil") == 0)
            type.resize(type.size() - 4);
        if (i) out += ", ";
        out += 'a';
        out += std::to_string(i + 1);
        if (sig.params[i].optional) out += '?';
        out += ": ";
        out += type;
    }
    out += ')';
    for (size_t i = 0; i < sig.results.size(); ++i) {
        out += i ? ", " : ": ";
        out += sig.results[i](s);
    }
    return out;
}

void NoteModule(lua_State* L, const std::vector<std::string>& path) {
    StateContext* ctx = Context(L);
    if (!ctx) return;
    auto& modules = ctx->surface.modules;
    // Parents first, each once.
    for (size_t n = 1; n <= path.size(); ++n) {
        // {"Engine", "UI"} tries {"Engine"}, then the whole path; an empty path adds nothing.
        std::vector<std::string> prefix(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(n));
        bool seen = false;
        for (const auto& m : modules) seen = seen || m == prefix;
        if (!seen) modules.push_back(std::move(prefix));
    }
}

}  // namespace detail

}  // namespace gs::lua
