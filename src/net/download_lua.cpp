#include "net/download_lua.h"

#include <lua.hpp>

#include <memory>

#include "net/http_download.h"
#include "net/worker_thread.h"
#include "platform/core/dispatcher.h"
#include "platform/lua/lua_state.h"
#include "platform/lua/state_context.h"

namespace gs {

namespace {

// Objects made from Lua deliver their callbacks on the main thread, at the
// next frame's dispatcher drain: the Lua state is never touched elsewhere.
std::shared_ptr<HttpDownLoad> NewDownload() {
    auto d = std::make_shared<HttpDownLoad>();
    // Set before Lua receives the object, so a script cannot start a download while the mode is
    // still unset.
    d->SetDeliverOnMainThread(true);
    return d;
}

void SetProgress(HttpDownLoad& d, std::function<void(int32_t)> cb) { d.SetDownloadProgressCallBack(std::move(cb)); }
void SetError(HttpDownLoad& d, std::function<void()> cb) { d.SetDownloadExceptionCallBack(std::move(cb)); }
double Progress(const HttpDownLoad& d) { return d.progress(); }
bool IsDone(const HttpDownLoad& d) { return d.isDone(); }
// Registered together with SetBytes as one property, whereas progress and isDone get a getter
// only.
int32_t Bytes(const HttpDownLoad& d) { return d.m_nDownLoadBytes(); }
void SetBytes(HttpDownLoad& d, int32_t v) { d.SetDownLoadBytes(v); }

// A running download keeps its Lua object alive until it ends (done, failed
// or stopped): a script that follows it only through its callbacks may drop
// the object, and collecting it would stop the transfer half-way. The object
// sits in a registry table, keyed by its address, from DownLoad until the
// worker's end reaches the main thread (after the last callback it queued).
char kRunningKey;

void PushRunning(lua_State* L) {
    lua_pushlightuserdata(L, &kRunningKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, -1)) return;
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushlightuserdata(L, &kRunningKey);
    lua_pushvalue(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
}

int DownLoadKeepingAlive(lua_State* L) {
    const int n = lua::detail::Thunk<HttpDownLoad, true, &HttpDownLoad::DownLoad>(L);
    // Started (a failure has raised): self, at 1, is a live download.
    HttpDownLoad* d = lua::ToObject<HttpDownLoad>(L, 1);
    if (!d) return n;
    PushRunning(L);
    lua_pushlightuserdata(L, d);
    lua_pushvalue(L, 1);
    lua_rawset(L, -3);
    lua_pop(L, 1);
    std::weak_ptr<lua::StateShared> state = lua::detail::Context(L)->shared;
    d->SetEndHandler([state, d] {
        MainThreadDispatcher::Instance().Post([state, d] {
            std::shared_ptr<lua::StateShared> st = state.lock();
            if (!st || !st->Usable()) return;
            lua_State* L = st->L;
            PushRunning(L);
            lua_pushlightuserdata(L, d);
            lua_pushnil(L);
            lua_rawset(L, -3);
            lua_pop(L, 1);
        });
    });
    return n;
}

}  // namespace

void RegisterDownloadLua(lua::LuaState& state) {
    lua::Module global = state.Global();
    global.Class<HttpDownLoad>("HttpDownLoad")
        .Static<&NewDownload>("New")
        .Method<&SetProgress>("SetDownloadProgressCallBack", {"callBack"})
        .Method<&SetError>("SetDownloadExceptionCallBack", {"callBack"})
        .Method<&HttpDownLoad::Clear>("Clear")
        .Method<&HttpDownLoad::Destroy>("Destroy")
        .Property<&Progress>("progress")
        .Property<&IsDone>("isDone")
        .Property<&Bytes, &SetBytes>("m_nDownLoadBytes");
    lua::detail::AddMember(state.L(), &lua::kClass<HttpDownLoad>, lua::detail::MemberKind::Method, "DownLoad",
                           &DownLoadKeepingAlive,
                           {lua::detail::SignatureOf<&HttpDownLoad::DownLoad, HttpDownLoad, true>()}, nullptr,
                           {"url", "savePath", "total", "time", "readWriteTime"});
    global.Class<CThread>("CThread").Static<&CThread::StartThread>("StartThread", {"saveDir", "path", "data"});
    lua::Module system = state.ModuleNamed("System");
    system.CallbackType<void()>("Action");
    system.CallbackType<void(int32_t)>("Action_int");
}

}  // namespace gs
