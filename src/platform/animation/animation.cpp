/*
 * Plays one clip at a time as a moving time position and sends the clip's events to the node as
 * messages when that position passes them. Update scales the frame time and calls Advance, which
 * splits it into passes over the clip and has FireRange send the events of each pass. Handlers may
 * call back into this object, so Play, Stop and SetTime raise m_serial; a pass under way compares
 * it and gives up when it has changed.
 */
#include "platform/animation/animation.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "platform/core/engine.h"
#include "platform/core/log.h"

namespace gs {

namespace {
// Passes of a looping clip fired in one advance at most; a longer advance
// skips whole passes (with a warning) so a tiny clip cannot stall a frame.
constexpr int kMaxPassesPerAdvance = 1000;
}  // namespace

const AnimationClip* Animation::currentClip() const {
    if (m_playing < 0 || static_cast<size_t>(m_playing) >= clips.size()) return nullptr;
    // Points into the clips vector, so it must be fetched again after anything that may add a
    // clip.
    return &clips[static_cast<size_t>(m_playing)];
}

const AnimationClip* Animation::GetClip(const std::string& name) const {
    for (const AnimationClip& c : clips)
        if (c.name == name) return &c;
    return nullptr;
}

void Animation::AddClip(AnimationClip clip) {
    for (size_t i = 0; i < clips.size(); ++i) {
        if (clips[i].name != clip.name) continue;
        // Replaced in place, so the index in m_playing still names the same clip.
        clips[i] = std::move(clip);
        if (m_playing == static_cast<int>(i)) {
            // Same clip, new content: keep the playhead inside it.
            SortEvents();
            // Clamps to the new length: a position of 2.0 in a clip now 1.5 long becomes 1.5. It
            // also raises m_serial, which ends an advance in progress.
            SetTime(m_time);
        }
        return;
    }
    clips.push_back(std::move(clip));
}

bool Animation::Play() {
    if (clip.empty()) {
        Log::Warning("Animation.Play: no default clip on '" + (node() ? node()->GetName() : std::string()) + "'");
        return false;
    }
    return Play(clip);
}

bool Animation::Play(const std::string& name) {
    int index = -1;
    for (size_t i = 0; i < clips.size(); ++i)
        if (clips[i].name == name) {
            index = static_cast<int>(i);
            break;
        }
    if (index < 0) {
        Log::Warning("Animation.Play: no clip '" + name + "' on '" + (node() ? node()->GetName() : std::string()) +
                     "'");
        return false;
    }
    // To restart the current clip from 0, call Stop first.
    if (index == m_playing) return true;  // already playing: goes on
    m_playing = index;
    // Must follow the change of m_playing, because it sorts the events of the current clip.
    SortEvents();
    m_time = 0.0f;
    // Makes the next advance include its starting point; otherwise events at time 0 would be
    // missed.
    m_fresh = true;
    ++m_serial;
    return true;
}

// Sorts indices and leaves the clip's own event list alone. Events at equal times keep their list
// order: times 0.5, 0.2, 0.5 give the order 1, 0, 2.
void Animation::SortEvents() {
    const AnimationClip* c = currentClip();
    m_eventOrder.clear();
    if (!c) return;
    m_eventOrder.resize(c->events.size());
    std::iota(m_eventOrder.begin(), m_eventOrder.end(), size_t{0});
    std::stable_sort(m_eventOrder.begin(), m_eventOrder.end(),
                     [c](size_t a, size_t b) { return c->events[a].time < c->events[b].time; });
}

void Animation::Stop() {
    m_playing = -1;
    m_eventOrder.clear();
    m_time = 0.0f;
    m_fresh = false;
    ++m_serial;
}

bool Animation::IsPlaying(const std::string& name) const {
    const AnimationClip* c = currentClip();
    return c && c->name == name;
}

void Animation::SetTime(float t) {
    const AnimationClip* c = currentClip();
    float length = c ? std::max(c->length, 0.0f) : 0.0f;
    // With no clip the length is 0, so the position becomes 0, as it does for NaN or infinity.
    m_time = std::isfinite(t) ? std::clamp(t, 0.0f, length) : 0.0f;
    // Events exactly at the new position do not fire; the next advance sends only later ones.
    m_fresh = false;
    ++m_serial;
}

void Animation::Start() {
    if (playAutomatically && !IsPlaying() && !clip.empty()) Play();
}

void Animation::Update() {
    if (!IsPlaying()) return;
    Engine* e = Engine::Current();
    float dt = e ? static_cast<float>(e->deltaTime()) : 0.0f;
    // A negative speed counts as 0: the position stands still, though events at time 0 of a newly
    // started clip still fire.
    Advance(dt * std::max(speed, 0.0f));
}

// Sends the events after from and up to to, with from itself included when inclusive is set. False
// means that playback changed or this component is gone, so the caller must return without
// touching members.
bool Animation::FireRange(float from, float to, bool inclusive) {
    const AnimationClip* c = currentClip();
    if (!c) return false;
    Handle<Component> self(this);
    uint64_t serial = m_serial;
    // Copied: a handler may change the clip list.
    std::vector<size_t> order = m_eventOrder;
    std::string clipName = c->name;
    for (size_t idx : order) {
        c = currentClip();
        // Checked on each turn, since the indices come from a copy taken before any handler ran.
        if (!c || idx >= c->events.size()) return false;
        const AnimationEvent& ev = c->events[idx];
        bool after = inclusive ? ev.time >= from : ev.time > from;
        if (!after || ev.time > to) continue;
        // The handler gets a pointer to this copy, which stays valid even if it replaces the clip.
        AnimationEvent record = ev;
        // Moved to the event's own time, so a handler sees that time rather than the end of the
        // frame.
        m_time = ev.time;
        SceneNode* n = node();
        if (record.functionName.empty()) {
            Log::Warning("Animation: an event of clip '" + clipName + "' at " + std::to_string(record.time) +
                         " has no function name");
            continue;
        }
        if (n && n->SendMessage(record.functionName, &record) == 0)
            Log::Error("Animation: event '" + record.functionName + "' of clip '" + clipName + "' on '" +
                       n->GetName() + "' has no receiver");
        // self is tested first, because m_serial cannot be read once the component is destroyed.
        if (!self || m_serial != serial) return false;
    }
    return true;
}

void Animation::Advance(float dt) {
    const AnimationClip* c = currentClip();
    // Written as a negated comparison so that NaN is refused along with negative steps.
    if (!c || !(dt >= 0.0f) || !std::isfinite(dt)) return;
    Handle<Component> self(this);
    uint64_t serial = m_serial;
    float length = std::max(c->length, 0.0f);
    // A looping clip of length 0 plays once, since its passes would use up no time.
    bool loop = c->wrapMode == WrapMode::Loop && length > 0.0f;
    bool inclusive = m_fresh;
    m_fresh = false;
    double from = m_time;
    double remaining = dt;
    for (int pass = 0;; ++pass) {
        double to = from + remaining;
        // Landing exactly on the end counts as finishing the pass. With length 1.0, position 0.75
        // and dt 0.5, the first pass fires the events after 0.75 up to 1.0, the second those from
        // 0 to 0.25, and the position ends at 0.25.
        if (to < length) {
            if (!FireRange(static_cast<float>(from), static_cast<float>(to), inclusive)) return;
            m_time = static_cast<float>(to);
            return;
        }
        if (!FireRange(static_cast<float>(from), length, inclusive)) return;
        if (!loop) {
            Stop();
            return;
        }
        // Wrap: the next pass starts at 0 and fires its events at 0.
        remaining = to - length;
        from = 0.0;
        inclusive = true;
        // Fetched again because a handler may have added a clip, which can move the vector without
        // changing m_serial.
        c = currentClip();
        if (!self || m_serial != serial || !c) return;
        if (pass + 1 >= kMaxPassesPerAdvance && remaining >= length) {
            Log::Warning("Animation: clip '" + c->name + "' skipped passes in one long frame");
            // Leaves less than one length, so one last partial pass follows. With length 0.25 and
            // dt 1000 from 0, 1000 passes fire, the remaining 750 reduces to 0, and the events of
            // the skipped passes are not sent.
            remaining = std::fmod(remaining, static_cast<double>(length));
        }
    }
}

}  // namespace gs
