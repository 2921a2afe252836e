/*
 * Moves a number, or a node's local x or y, from one value to another over time along an easing
 * curve. The tween functions create a Record owned by the System of the current engine and return
 * a Tweener that refers to it without keeping it alive. After the late updates of each frame, Step
 * advances the records, applies the eased values and runs the callbacks. A record ends by
 * completing, being killed, losing its node or a throwing callback; it is first marked inactive
 * and then erased at the end of a Step.
 */
#include "platform/tween/tween.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <string>
#include <vector>

#include "platform/core/engine.h"
#include "platform/core/log.h"

namespace gs {

namespace {

constexpr float kPi = 3.14159265358979f;

// Four parabolas, each shifted to its own low point and raised so that neighbours meet at 1. For t
// = 0.5 the second applies: t becomes about -0.04545, and 7.5625 * t * t + 0.75 gives 0.765625.
float OutBounce(float t) {
    const float n = 7.5625f, d = 2.75f;
    if (t < 1 / d) return n * t * t;
    if (t < 2 / d) {
        t -= 1.5f / d;
        return n * t * t + 0.75f;
    }
    if (t < 2.5f / d) {
        t -= 2.25f / d;
        return n * t * t + 0.9375f;
    }
    t -= 2.625f / d;
    return n * t * t + 0.984375f;
}

}  // namespace

// Only the input is clamped. The Back and Elastic curves leave the range 0 to 1 on purpose, so
// callers must not assume a bounded result.
float Evaluate(Ease ease, float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    // These set how far the Back curves swing past their ends: InBack at t = 0.5 gives 2.70158 *
    // 0.125 - 1.70158 * 0.25, about -0.088.
    const float back = 1.70158f, backIO = back * 1.525f;
    const float elastic = 2 * kPi / 3, elasticIO = 2 * kPi / 4.5f;
    switch (ease) {
        case Ease::Linear: return t;
        case Ease::InSine: return 1 - std::cos(t * kPi / 2);
        case Ease::OutSine: return std::sin(t * kPi / 2);
        case Ease::InOutSine: return -(std::cos(kPi * t) - 1) / 2;
        case Ease::InQuad: return t * t;
        case Ease::OutQuad: return 1 - (1 - t) * (1 - t);
        // The InOut curves join two halves at 0.5, here with t = 0.75 giving 1 - 0.5 * 0.5 / 2 =
        // 0.875.
        case Ease::InOutQuad: return t < 0.5f ? 2 * t * t : 1 - std::pow(-2 * t + 2, 2.0f) / 2;
        case Ease::InCubic: return t * t * t;
        case Ease::OutCubic: return 1 - std::pow(1 - t, 3.0f);
        case Ease::InOutCubic: return t < 0.5f ? 4 * t * t * t : 1 - std::pow(-2 * t + 2, 3.0f) / 2;
        case Ease::InQuart: return t * t * t * t;
        case Ease::OutQuart: return 1 - std::pow(1 - t, 4.0f);
        case Ease::InOutQuart: return t < 0.5f ? 8 * std::pow(t, 4.0f) : 1 - std::pow(-2 * t + 2, 4.0f) / 2;
        case Ease::InQuint: return std::pow(t, 5.0f);
        case Ease::OutQuint: return 1 - std::pow(1 - t, 5.0f);
        case Ease::InOutQuint: return t < 0.5f ? 16 * std::pow(t, 5.0f) : 1 - std::pow(-2 * t + 2, 5.0f) / 2;
        // The power alone would give 2^-10, about 0.001, at t = 0, so the end is set exactly;
        // OutExpo does the same at t = 1.
        case Ease::InExpo: return t == 0 ? 0 : std::pow(2.0f, 10 * t - 10);
        case Ease::OutExpo: return t == 1 ? 1 : 1 - std::pow(2.0f, -10 * t);
        case Ease::InOutExpo:
            if (t == 0 || t == 1) return t;
            return t < 0.5f ? std::pow(2.0f, 20 * t - 10) / 2 : (2 - std::pow(2.0f, -20 * t + 10)) / 2;
        // The clamp above keeps the value under the root from going negative.
        case Ease::InCirc: return 1 - std::sqrt(1 - t * t);
        case Ease::OutCirc: return std::sqrt(1 - (t - 1) * (t - 1));
        case Ease::InOutCirc:
            return t < 0.5f ? (1 - std::sqrt(1 - 4 * t * t)) / 2 : (std::sqrt(1 - std::pow(-2 * t + 2, 2.0f)) + 1) / 2;
        case Ease::InBack: return (back + 1) * t * t * t - back * t * t;
        case Ease::OutBack: return 1 + (back + 1) * std::pow(t - 1, 3.0f) + back * std::pow(t - 1, 2.0f);
        case Ease::InOutBack:
            return t < 0.5f ? (std::pow(2 * t, 2.0f) * ((backIO + 1) * 2 * t - backIO)) / 2
                            : (std::pow(2 * t - 2, 2.0f) * ((backIO + 1) * (t * 2 - 2) + backIO) + 2) / 2;
        case Ease::InElastic:
            if (t == 0 || t == 1) return t;
            return -std::pow(2.0f, 10 * t - 10) * std::sin((t * 10 - 10.75f) * elastic);
        case Ease::OutElastic:
            if (t == 0 || t == 1) return t;
            return std::pow(2.0f, -10 * t) * std::sin((t * 10 - 0.75f) * elastic) + 1;
        case Ease::InOutElastic:
            if (t == 0 || t == 1) return t;
            return t < 0.5f ? -(std::pow(2.0f, 20 * t - 10) * std::sin((20 * t - 11.125f) * elasticIO)) / 2
                            : (std::pow(2.0f, -20 * t + 10) * std::sin((20 * t - 11.125f) * elasticIO)) / 2 + 1;
        case Ease::InBounce: return 1 - OutBounce(1 - t);
        case Ease::OutBounce: return OutBounce(t);
        // Each half is a bounce squeezed to half size: t = 0.25 gives (1 - OutBounce(0.5)) / 2,
        // about 0.117.
        case Ease::InOutBounce: return t < 0.5f ? (1 - OutBounce(1 - 2 * t)) / 2 : (1 + OutBounce(2 * t - 1)) / 2;
    }
    // Reached only by a value that is no enumerator, which then behaves as linear.
    return t;
}

// The table must follow the order of the enumerators, whose values count from 1. Null for a value
// outside it serves SetEase and Make as their validity test.
const char* EaseName(Ease ease) {
    static const char* const kNames[] = {
        "Linear",    "InSine",     "OutSine",      "InOutSine", "InQuad",    "OutQuad",      "InOutQuad",
        "InCubic",   "OutCubic",   "InOutCubic",   "InQuart",   "OutQuart",  "InOutQuart",   "InQuint",
        "OutQuint",  "InOutQuint", "InExpo",       "OutExpo",   "InOutExpo", "InCirc",       "OutCirc",
        "InOutCirc", "InBack",     "OutBack",      "InOutBack", "InElastic", "OutElastic",   "InOutElastic",
        "InBounce",  "OutBounce",  "InOutBounce",
    };
    int i = static_cast<int>(ease) - 1;
    if (i < 0 || i >= static_cast<int>(sizeof kNames / sizeof kNames[0])) return nullptr;
    return kNames[i];
}

namespace tween_detail {

enum class Kind { Float, LocalX, LocalY };

// The state of one tween. The system owns it, and Step holds its own reference while callbacks
// run.
struct Record {
    Kind kind = Kind::Float;
    Handle<SceneNode> target;
    float from = 0, to = 0, duration = 0, elapsed = 0;
    Ease ease = Ease::Linear;
    std::function<void(float)> onUpdate;
    std::function<void()> onComplete;
    long long madeInFrame = 0;
    bool active = true;
    // Set while the end value is applied, so a step callback that kills its own tween with
    // complete = true doesn't start a second completion.
    bool completing = false;
};

namespace {

class System {
public:
    explicit System(Engine* engine) : m_engine(engine) {}

    // Queries pass create = false so that asking about tweens doesn't set up a system. Without a
    // current engine the result is null either way, and callers must handle that.
    static System* Get(bool create) {
        Engine* e = Engine::Current();
        if (!e) return nullptr;
        if (s_current && s_current->m_engine == e) return s_current;
        if (!create) return nullptr;
        // One system per engine: stepped after the late updates, freed with
        // the engine (its hooks go with it).
        auto* sys = new System(e);
        s_current = sys;
        e->AddLateFrameHook([sys] { sys->Step(); });
        // The pointer is cleared only if it still names this system, since another engine may have
        // installed its own by then.
        Engine::AddShutdownHook([sys] {
            if (s_current == sys) s_current = nullptr;
            delete sys;
        });
        return sys;
    }

    std::shared_ptr<Record> Add(std::shared_ptr<Record> rec) {
        // Step skips a record until the frame count has passed this value, so a tween never
        // advances in the frame that made it.
        rec->madeInFrame = m_engine->frameCount();
        m_records.push_back(rec);
        return rec;
    }

    void Step() {
        const float dt = static_cast<float>(m_engine->deltaTime());
        const long long frame = m_engine->frameCount();
        // Records added by callbacks land after `count` and wait for the next frame.
        const size_t count = m_records.size();
        for (size_t i = 0; i < count; ++i) {
            // A copy, because a callback can add a tween and make the vector move its elements.
            std::shared_ptr<Record> rec = m_records[i];
            if (!rec->active || rec->madeInFrame >= frame) continue;
            if (!rec->target) {
                rec->active = false;  // its node is gone: killed, not completed
                continue;
            }
            rec->elapsed += dt;
            // The small tolerance absorbs rounding in the summed frame times, which could
            // otherwise cost an extra frame. It also sends a zero duration to completion before
            // the division below.
            if (rec->elapsed + 1e-6f >= rec->duration) {
                Complete(*rec);
            } else {
                Apply(*rec, rec->from + (rec->to - rec->from) * Evaluate(rec->ease, rec->elapsed / rec->duration));
            }
        }
        // Erasing waits until the loop is over, so indices stay valid while callbacks run; killing
        // elsewhere only clears the active flag.
        m_records.erase(std::remove_if(m_records.begin(), m_records.end(),
                                       [](const std::shared_ptr<Record>& r) { return !r->active; }),
                        m_records.end());
    }

    // Matches are collected first because completing one runs callbacks that may add records and
    // invalidate the iteration. The result counts the tweens this call ended, leaving out those a
    // callback had already ended.
    int KillOf(SceneNode* target, bool complete) {
        std::vector<std::shared_ptr<Record>> hits;
        for (auto& r : m_records)
            if (r->active && r->target.Get() == target) hits.push_back(r);
        int n = 0;
        for (auto& r : hits) {
            if (!r->active) continue;  // a completion callback killed it meanwhile
            ++n;
            if (complete) Complete(*r);
            else r->active = false;
        }
        return n;
    }

    size_t Count(const SceneNode* target) const {
        size_t n = 0;
        for (auto& r : m_records)
            if (r->active && (!target || r->target.Get() == target)) ++n;
        return n;
    }

    // Applies the end value exactly, then runs the completion callback once.
    static void Complete(Record& rec) {
        if (!rec.active || rec.completing) return;
        rec.completing = true;
        rec.elapsed = std::max(rec.elapsed, rec.duration);
        // Uses the end value itself instead of the curve, so rounding in Evaluate can't leave the
        // target slightly off.
        Apply(rec, rec.to);
        if (!rec.active) return;  // the step callback killed it
        // Cleared before onComplete, so inside that callback the tween already counts as ended and
        // a kill of its target doesn't touch it.
        rec.active = false;
        if (rec.onComplete) {
            // Moving the function out lets its captures go once it has run, even if a reference to
            // the record remains.
            auto fn = std::move(rec.onComplete);
            Guard(rec, [&] { fn(); });
        }
    }

    static void Apply(Record& rec, float value) {
        SceneNode* node = rec.target.Get();
        switch (rec.kind) {
            case Kind::Float:
                if (rec.onUpdate) Guard(rec, [&] { rec.onUpdate(value); });
                break;
            case Kind::LocalX:
            case Kind::LocalY: {
                if (!node) return;
                // The position is read afresh and one axis changed, so an x tween and a y tween
                // can run on the same node together.
                Vector3 p = node->localPosition();
                (rec.kind == Kind::LocalX ? p.x : p.y) = value;
                node->SetLocalPosition(p);
                if (rec.onUpdate) Guard(rec, [&] { rec.onUpdate(value); });
                break;
            }
        }
    }

    // A callback that throws is logged and ends its tween.
    template <class F>
    static void Guard(Record& rec, F&& f) {
        // Keeps exceptions out of the frame loop so the other tweens still advance. A throw from
        // onUpdate during completion also means onComplete isn't run.
        try {
            f();
        } catch (const std::exception& e) {
            Log::Exception(std::string("Tween callback: ") + e.what());
            rec.active = false;
        } catch (...) {
            Log::Exception("Tween callback: unknown exception");
            rec.active = false;
        }
    }

private:
    static inline System* s_current = nullptr;
    Engine* m_engine;
    std::vector<std::shared_ptr<Record>> m_records;
};

}  // namespace

}  // namespace tween_detail

using tween_detail::Kind;
using tween_detail::Record;
using tween_detail::System;

// The lock fails once the record is erased or its engine's system is gone, so an old Tweener
// simply reports inactive.
bool Tweener::IsActive() const {
    auto r = m_rec.lock();
    return r && r->active;
}

// Completing applies the end value and runs the callbacks at once, inside this call; a plain kill
// leaves the target at its current value and runs none.
void Tweener::Kill(bool complete) const {
    auto r = m_rec.lock();
    if (!r || !r->active) return;
    if (complete) System::Complete(*r);
    else r->active = false;
}

// An unknown ease is ignored and the earlier one stays. Like the other setters it changes the
// shared record, so every copy of the Tweener sees it, and it does nothing after the end.
const Tweener& Tweener::SetEase(Ease ease) const {
    if (auto r = m_rec.lock(); r && r->active && EaseName(ease)) r->ease = ease;
    return *this;
}

const Tweener& Tweener::OnUpdate(std::function<void(float)> fn) const {
    if (auto r = m_rec.lock(); r && r->active) r->onUpdate = std::move(fn);
    return *this;
}

const Tweener& Tweener::OnComplete(std::function<void()> fn) const {
    if (auto r = m_rec.lock(); r && r->active) r->onComplete = std::move(fn);
    return *this;
}

float Tweener::Elapsed() const {
    auto r = m_rec.lock();
    return r && r->active ? r->elapsed : 0.0f;
}

float Tweener::Duration() const {
    auto r = m_rec.lock();
    return r && r->active ? r->duration : 0.0f;
}

SceneNode* Tweener::Target() const {
    auto r = m_rec.lock();
    return r && r->active ? r->target.Get() : nullptr;
}

namespace tween {

namespace {

Tweener Make(Kind kind, SceneNode* target, float from, float to, float duration, Ease ease) {
    System* sys = System::Get(true);
    // The empty Tweener returned here accepts all later calls without effect, so chained setters
    // need no check.
    if (!sys || !target || target->IsDestroyPending()) return Tweener();
    auto rec = std::make_shared<Record>();
    rec->kind = kind;
    rec->target = target;
    rec->from = from;
    rec->to = to;
    // NaN, infinite and negative durations become 0, so the tween completes on its first step.
    rec->duration = std::isfinite(duration) ? std::max(duration, 0.0f) : 0.0f;
    rec->ease = EaseName(ease) ? ease : Ease::Linear;
    return Tweener(sys->Add(std::move(rec)));
}

}  // namespace

Tweener Float(SceneNode* target, float from, float to, float duration, std::function<void(float)> onUpdate,
              std::function<void()> onComplete) {
    Tweener t = Make(Kind::Float, target, from, to, duration, Ease::Linear);
    // Attaching the callbacks after the record was added misses nothing, as its first step comes
    // in a later frame.
    t.OnUpdate(std::move(onUpdate)).OnComplete(std::move(onComplete));
    return t;
}

// The start value is the position at this call, not at the first step, so a move made in between
// is overwritten.
Tweener LocalMoveX(SceneNode* target, float to, float duration, Ease ease) {
    if (!target) return Tweener();
    return Make(Kind::LocalX, target, target->localPosition().x, to, duration, ease);
}

Tweener LocalMoveY(SceneNode* target, float to, float duration, Ease ease) {
    if (!target) return Tweener();
    return Make(Kind::LocalY, target, target->localPosition().y, to, duration, ease);
}

// A null target kills nothing and returns 0, unlike in ActiveCount, where null counts the tweens
// of all targets.
int KillTweensOf(SceneNode* target, bool complete) {
    System* sys = System::Get(false);
    return sys && target ? sys->KillOf(target, complete) : 0;
}

size_t ActiveCount(const SceneNode* target) {
    System* sys = System::Get(false);
    return sys ? sys->Count(target) : 0;
}

}  // namespace tween

}  // namespace gs
