#pragma once
// Tweens: values that move over time on a scene node, driven by the frame
// loop on game time (scaled delta time).
//
//   tween::LocalMoveX(node, 120, 0.3f, Ease::InQuad).OnComplete([] { ... });
//   tween::Float(node, 1.0f, 0.0f, 2.0f, [](float v) { source->SetVolume(v); });
//   tween::KillTweensOf(node);  // every tween of the node, none completes
//
// Stepping. One tween system per engine steps every tween once per frame,
// after the frame's late updates: elapsed += deltaTime, the eased value is
// applied (the per-step callback, or the node's local coordinate), and when
// elapsed reaches the duration the end value is applied exactly and the
// completion callback runs, once. A tween does not step in the frame it was
// made in, so a tween of 1 s on 0.25 s frames reaches its end value on the
// fourth frame after the one that made it, whatever the hook order.
// A zero (or negative) duration completes on the first step.
//
// Killing. Kill() stops a tween without completing it (its completion
// callback never runs); Kill(true) applies the end value and completes it
// now. A tween whose node is destroyed is killed without completing.
// Callbacks may start and kill tweens (including their own).
//
// Main thread only.
#include <cstddef>
#include <functional>
#include <memory>

#include "platform/core/scene_node.h"

namespace gs {

// The standard easing curves, f(0) = 0 and f(1) = 1.
enum class Ease {
    Linear = 1,
    InSine, OutSine, InOutSine,
    InQuad, OutQuad, InOutQuad,
    InCubic, OutCubic, InOutCubic,
    InQuart, OutQuart, InOutQuart,
    InQuint, OutQuint, InOutQuint,
    InExpo, OutExpo, InOutExpo,
    InCirc, OutCirc, InOutCirc,
    InBack, OutBack, InOutBack,
    InElastic, OutElastic, InOutElastic,
    InBounce, OutBounce, InOutBounce,
};

// The eased share of the way at t in [0, 1] (t is clamped).
float Evaluate(Ease ease, float t);
// "Linear", "InQuad", ...; nullptr outside the enumeration.
const char* EaseName(Ease ease);

namespace tween_detail {
struct Record;
}

// A weak handle to a tween: inert once the tween completed or was killed.
class Tweener {
public:
    Tweener() = default;
    explicit Tweener(std::weak_ptr<tween_detail::Record> rec) : m_rec(std::move(rec)) {}

    // True until the tween completes or is killed.
    bool IsActive() const;
    // Stops the tween; with `complete` the end value is applied and the
    // completion callback runs first.
    void Kill(bool complete = false) const;

    // Settings; each is ignored on an inactive tween.
    const Tweener& SetEase(Ease ease) const;
    const Tweener& OnUpdate(std::function<void(float)> fn) const;
    const Tweener& OnComplete(std::function<void()> fn) const;

    // Seconds stepped so far and the duration (0 for an inactive tween).
    float Elapsed() const;
    float Duration() const;
    // The node the tween is attached to (null once it is inactive).
    SceneNode* Target() const;

private:
    std::weak_ptr<tween_detail::Record> m_rec;
};

namespace tween {

// A float from `from` to `to` over `duration` seconds, linear, played once:
// `onUpdate` gets every step's value, `onComplete` runs at the end.
Tweener Float(SceneNode* target, float from, float to, float duration, std::function<void(float)> onUpdate,
              std::function<void()> onComplete = {});
// The node's local position x (or y) from its value now to `to`.
Tweener LocalMoveX(SceneNode* target, float to, float duration, Ease ease = Ease::OutQuad);
Tweener LocalMoveY(SceneNode* target, float to, float duration, Ease ease = Ease::OutQuad);

// Kills every active tween attached to `target` (with `complete`, each is
// completed first). Returns how many were active.
int KillTweensOf(SceneNode* target, bool complete = false);
// Active tweens (all of them, or those attached to `target`).
size_t ActiveCount(const SceneNode* target = nullptr);

}  // namespace tween

}  // namespace gs
