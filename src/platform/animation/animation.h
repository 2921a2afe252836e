#pragma once
// Animation clips with named events, and the Animation component that
// plays them on a node.
//
// The headless engine animates no properties; what a clip does here is
// its timeline: a length, a wrap mode and events. Playback:
//   - Play(name) starts the clip at time 0 (a clip already playing goes on
//     from where it is); Stop() stops and rewinds.
//   - Every Update while playing advances the time by Time.deltaTime (game
//     time) times `speed`, and fires every event whose time lies in
//     (previous time, new time], in time order; the first advance after
//     Play fires the events at time 0 too. A long frame fires everything in
//     between, in order.
//   - A Once clip fires the events up to and including its length, then
//     stops and rewinds (IsPlaying() turns false in that Update). A Loop
//     clip wraps: the time goes back by whole lengths and each pass fires
//     the events again (an event at the length fires before the event at
//     0 of the next pass). A loop clip of length 0 plays as Once.
//   - Events outside [0, length] never fire.
//   - An event is delivered by node()->SendMessage(functionName, &record)
//     with a copy of the event record (time and parameters as in the clip).
//     A message that no component handles is logged as an error.
//   - A handler may Play, Stop, change the time or destroy anything: the
//     rest of that advance is dropped when playback was changed.
// A disabled component or an inactive node does not advance. `speed`
// below 0 counts as 0.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/scene_node.h"

namespace gs {

enum class WrapMode { Once = 1, Loop = 2 };

// A clip description, a field of the Animation component in prefab data:
//   {"name": "hit", "length": 0.5, "wrapMode": "Once" | "Loop" | 1 | 2,
//    "events": [{"time": 0.25, "functionName": "OnTriggerEvent",
//                "floatParameter": 1.5, "intParameter": 2,
//                "stringParameter": "spark", "objectReferenceParameter": REF}]}
// Every key but "name" is optional (length 1, Once, no events).
struct AnimationClip {
    std::string name;
    float length = 1.0f;
    WrapMode wrapMode = WrapMode::Once;
    std::vector<AnimationEvent> events;
};

class Animation : public Component {
public:
    const char* TypeName() const override { return "Animation"; }

    // Plays the default clip (`clip`); false (logged) when it is not set or
    // not among the clips.
    bool Play();
    // Plays the named clip; false (logged) when there is none of that name.
    bool Play(const std::string& name);
    void Stop();
    bool IsPlaying() const { return currentClip() != nullptr; }
    // True while the named clip plays.
    bool IsPlaying(const std::string& name) const;
    // The playing clip, or null.
    const AnimationClip* currentClip() const;
    const AnimationClip* GetClip(const std::string& name) const;
    // Adds a clip (replacing one of the same name).
    void AddClip(AnimationClip clip);

    // Time in the playing clip, 0 .. length. Setting it moves the playhead
    // without firing events; the next advance starts after it.
    float time() const { return m_time; }
    void SetTime(float t);

    // Serialised fields.
    std::vector<AnimationClip> clips;  // "clips"
    std::string clip;                  // "clip": the default clip
    bool playAutomatically = true;     // "playAutomatically": Play() on the first frame
    float speed = 1.0f;                // "speed": playback rate

    void Start() override;
    void Update() override;

    // Advances by `dt` seconds of clip time (Update passes deltaTime * speed).
    void Advance(float dt);

private:
    // Fires the events of one pass in (from, to] (or [from, to] when
    // `inclusive`). False when a handler changed playback or destroyed us.
    bool FireRange(float from, float to, bool inclusive);
    void SortEvents();

    int m_playing = -1;                // index in `clips`
    std::vector<size_t> m_eventOrder;  // event indices of the playing clip by time
    float m_time = 0.0f;
    bool m_fresh = false;      // the next advance includes time 0
    uint64_t m_serial = 0;     // changes with every Play / Stop / SetTime
};

}  // namespace gs
