#pragma once
// Scene components bound to Lua tables. CLuaTableBehaviour requires the
// module named by m_strLuaPathFileName, takes the global table named like
// the module's short name (static mode) or a fresh instance made by its
// "New" (instance mode), injects the edited values into it, and forwards
// Awake, Start, Destroy and named calls to it.
#include <optional>
#include <string>
#include <vector>

#include "platform/core/math.h"
#include "platform/core/scene_node.h"
#include "platform/lua/lua_ref.h"
#include "util/small_helpers.h"

namespace gs {

class CLuaTableBehaviour : public Component {
public:
    const char* TypeName() const override { return "CLuaTableBehaviour"; }

    std::vector<Injection> sceneItemParams;
    std::vector<FloatObject> floatParams;
    std::vector<StringObject> stringParams;
    std::vector<ArrayStringObject> arrayStringParams;
    std::vector<FloatStringObject> arrayFloatParams;
    std::string m_strLuaFileName;
    std::string m_strLuaPathFileName;
    bool m_IsStatic = false;
    std::optional<lua::LuaTableRef> m_luaTable;

    // The binding step (creation hook; callable again from Lua).
    void Awake() override;
    void Start() override { CallFunc("Start"); }
    void OnDestroy() override { CallFunc("Destroy"); }

    std::optional<lua::LuaTableRef> GetLuaTable() const { return m_luaTable; }
    void CallFunc(const std::string& strFuncName);
    void CallFunc(const std::string& strFuncName, const lua::LuaValue& param);

protected:
    void Call(const std::string& name, const std::vector<lua::LuaValue>& extra);
};

// Forwards 2D trigger contacts with objects of another tag while m_IsTrigger is set.
class CLuaTableEntityBehaviour : public CLuaTableBehaviour {
public:
    const char* TypeName() const override { return "CLuaTableEntityBehaviour"; }
    bool m_IsTrigger = false;
    void SetTrigger(bool bTrigger) { m_IsTrigger = bTrigger; }
    void OnTriggerEnter2D(Collider2D* other) override;
    void OnTriggerExit2D(Collider2D* other) override;

private:
    void Forward(const char* name, Collider2D* other);
};

// An effect: hands its end-of-life time to the script and forwards the
// animation events named "OnTriggerEvent".
class CEffect : public CLuaTableBehaviour {
public:
    const char* TypeName() const override { return "CEffect"; }
    float m_fEndDestroy = 0.0f;
    void Awake() override;
    void OnTriggerEvent(const AnimationEvent& e);
    bool OnMessage(const std::string& method, const AnimationEvent* event) override;
};

// A UI panel; its two settings are for the scripts.
class CUIBase : public CLuaTableBehaviour {
public:
    const char* TypeName() const override { return "CUIBase"; }
    bool m_bAsyncLoad = false;
    std::string m_currentUIViewParentName;
};

// Turns pointer presses on a sprite into calls on a bound CLuaTableBehaviour.
class CButtonSprite : public Component {
public:
    const char* TypeName() const override { return "CButtonSprite"; }
    Handle<CLuaTableBehaviour> luatable;
    Color normalColor{1, 1, 1, 1};
    Color downColor{1, 1, 1, 1};
    void OnMouseDown() override;
    void OnMouseUp() override;
    void OnMouseDrag() override;

private:
    CLuaTableBehaviour& Target(const char* event);
    void Tint(const Color& c);
};

void RegisterLuaBehaviourComponents();

}  // namespace gs
