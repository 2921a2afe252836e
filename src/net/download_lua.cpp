/*
 * Exposes HttpDownLoad and CThread to Lua scripts. RegisterDownloadLua binds some members directly
 * and others through small free functions that take the object first. Scripts obtain a download
 * from New, which sets its delivery mode before handing it over.
 */
#include "net/download_lua.h"

#include "net/http_download.h"
#include "net/worker_thread.h"
#include "platform/lua/lua_state.h"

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

}  // namespace

void RegisterDownloadLua(lua::LuaState& state) {
    lua::Module global = state.Global();
    global.Class<HttpDownLoad>("HttpDownLoad")
        .Static<&NewDownload>("New")
        .Method<&HttpDownLoad::DownLoad>("DownLoad", {"url", "savePath", "total", "time", "readWriteTime"})
        .Method<&SetProgress>("SetDownloadProgressCallBack", {"callBack"})
        .Method<&SetError>("SetDownloadExceptionCallBack", {"callBack"})
        .Method<&HttpDownLoad::Clear>("Clear")
        .Method<&HttpDownLoad::Destroy>("Destroy")
        .Property<&Progress>("progress")
        .Property<&IsDone>("isDone")
        .Property<&Bytes, &SetBytes>("m_nDownLoadBytes");
    global.Class<CThread>("CThread").Static<&CThread::StartThread>("StartThread", {"saveDir", "path", "data"});
    lua::Module system = state.ModuleNamed("System");
    // These signatures match the callbacks SetError and SetProgress take, so a change there must
    // be repeated here.
    system.CallbackType<void()>("Action");
    system.CallbackType<void(int32_t)>("Action_int");
}

}  // namespace gs
