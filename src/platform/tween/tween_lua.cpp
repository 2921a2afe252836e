// Lua registration of the tween facility: the Tweening module (functions,
// the Ease enumeration, the Tweener handle) and Tweening.Core (callback
// types).
#include "platform/tween/tween_lua.h"

#include <functional>
#include <memory>
#include <optional>

#include "platform/lua/lua_state.h"
#include "platform/tween/tween.h"

namespace gs {

namespace {

using TweenerRef = std::shared_ptr<Tweener>;

// Scripts own the Tweener through this shared_ptr, but the Tweener itself holds only a weak
// reference, so a handle kept by a script does not keep its tween alive; it just turns inert.
TweenerRef Wrap(Tweener t) { return std::make_shared<Tweener>(t); }

// An omitted onComplete becomes an empty std::function, the same as the C++ default. A null node
// throws before any tween is made.
TweenerRef FloatTween(SceneNode* node, float from, float to, float duration, std::function<void(float)> onUpdate,
                      std::optional<std::function<void()>> onComplete) {
    if (!node) throw std::invalid_argument("a scene node expected");
    return Wrap(tween::Float(node, from, to, duration, std::move(onUpdate), onComplete ? *onComplete : nullptr));
}

// Without an ease the curve is OutQuad, repeating the default of tween::LocalMoveX; the two have
// to be changed together.
TweenerRef MoveX(SceneNode* node, float to, float duration, std::optional<Ease> ease) {
    if (!node) throw std::invalid_argument("a scene node expected");
    return Wrap(tween::LocalMoveX(node, to, duration, ease.value_or(Ease::OutQuad)));
}

TweenerRef MoveY(SceneNode* node, float to, float duration, std::optional<Ease> ease) {
    if (!node) throw std::invalid_argument("a scene node expected");
    return Wrap(tween::LocalMoveY(node, to, duration, ease.value_or(Ease::OutQuad)));
}

// Returns how many tweens were active. Without `complete` they stop where they are and their
// completion callbacks never run.
int KillOf(SceneNode* node, std::optional<bool> complete) { return tween::KillTweensOf(node, complete.value_or(false)); }

// EaseName gives nullptr outside the enumeration, so it serves as the range check: 31
// (InOutBounce) passes, while 0 or 32 throws.
float EaseAt(Ease ease, float t) {
    if (!EaseName(ease)) throw std::invalid_argument("unknown ease");
    return Evaluate(ease, t);
}

// These wrappers supply the optional argument and return nothing, so the chaining that the C++
// setters offer is not available to scripts.
void Kill(Tweener& t, std::optional<bool> complete) { t.Kill(complete.value_or(false)); }
void SetEase(Tweener& t, Ease ease) {
    // Checked before the tween is touched, so a bad value leaves its current curve in place.
    if (!EaseName(ease)) throw std::invalid_argument("unknown ease");
    t.SetEase(ease);
}
void OnUpdate(Tweener& t, std::function<void(float)> fn) { t.OnUpdate(std::move(fn)); }
void OnComplete(Tweener& t, std::function<void()> fn) { t.OnComplete(std::move(fn)); }

}  // namespace

void RegisterTweenLua(lua::LuaState& state) {
    lua::Module tweening = state.ModuleNamed("Tweening");
    // The numbers repeat the Ease enumeration in tween.h, which counts up from Linear = 1. A curve
    // inserted in the middle there shifts all later values, and this table must then follow.
    tweening.Enum("Ease", {
                              {"Linear", 1},     {"InSine", 2},      {"OutSine", 3},     {"InOutSine", 4},
                              {"InQuad", 5},     {"OutQuad", 6},     {"InOutQuad", 7},   {"InCubic", 8},
                              {"OutCubic", 9},   {"InOutCubic", 10}, {"InQuart", 11},    {"OutQuart", 12},
                              {"InOutQuart", 13}, {"InQuint", 14},   {"OutQuint", 15},   {"InOutQuint", 16},
                              {"InExpo", 17},    {"OutExpo", 18},    {"InOutExpo", 19},  {"InCirc", 20},
                              {"OutCirc", 21},   {"InOutCirc", 22},  {"InBack", 23},     {"OutBack", 24},
                              {"InOutBack", 25}, {"InElastic", 26},  {"OutElastic", 27}, {"InOutElastic", 28},
                              {"InBounce", 29},  {"OutBounce", 30},  {"InOutBounce", 31},
                          });
    // Argument names stand in the order of the C++ parameters. Kill here takes a node and acts on
    // all its tweens, unlike the handle's Kill below, which stops one.
    tweening.Function<&FloatTween>("Float", {"node", "from", "to", "duration", "onUpdate", "onComplete"})
        .Function<&MoveX>("LocalMoveX", {"node", "to", "duration", "ease"})
        .Function<&MoveY>("LocalMoveY", {"node", "to", "duration", "ease"})
        .Function<&KillOf>("Kill", {"node", "complete"})
        .Function<&EaseAt>("Evaluate", {"ease", "t"});
    // Calls with optional, checked or callback arguments go through the wrappers above; the plain
    // queries bind straight to Tweener's members.
    tweening.Class<Tweener>("Tweener")
        .Method<&Tweener::IsActive>("IsActive")
        .Method<&Kill>("Kill", {"complete"})
        .Method<&SetEase>("SetEase", {"ease"})
        .Method<&OnUpdate>("OnUpdate", {"fn"})
        .Method<&OnComplete>("OnComplete", {"fn"})
        .Property<&Tweener::Elapsed>("elapsed")
        .Property<&Tweener::Duration>("duration")
        .Property<&Tweener::Target>("target");

    lua::Module core = tweening.Sub("Core");
    core.CallbackType<void()>("TweenCallback").CallbackType<void(float)>("TweenCallback_float");
}

}  // namespace gs
