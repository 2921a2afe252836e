/*
 * Lets a test build a clip from a short list of times and names, and turns the messages sent to a
 * node into strings that can be compared as one list.
 */
#pragma once
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "platform/animation/animation.h"

namespace gs::test {

using Log = std::vector<std::string>;

// %g drops trailing zeros and rounds to six digits, so 1.0f gives "1" and 0.1f gives "0.1", which
// keeps expected strings short.
inline std::string Fmt(float t) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", static_cast<double>(t));
    return buf;
}

// Handles every message but "Nobody", writing "<method>@<event time>".
struct Receiver : Component {
    const char* TypeName() const override { return "Receiver"; }
    // Must be set before the first handled message and stay valid for as long as messages can
    // arrive.
    Log* log = nullptr;
    std::function<void(const AnimationEvent&)> on;
    bool OnMessage(const std::string& method, const AnimationEvent* e) override {
        // False tells the sender that the message found no handler here.
        if (method == "Nobody") return false;
        log->push_back(method + "@" + (e ? Fmt(e->time) : std::string("-")));
        if (on) on(*e);
        return true;
    }
};

inline AnimationClip Clip(std::string name, float length, WrapMode mode,
                          std::initializer_list<std::pair<float, const char*>> events) {
    AnimationClip c;
    c.name = std::move(name);
    c.length = length;
    c.wrapMode = mode;
    // Events keep the order given, so a test can pass them unsorted on purpose.
    for (auto& [t, fn] : events) {
        AnimationEvent e;
        e.time = t;
        e.functionName = fn;
        c.events.push_back(e);
    }
    return c;
}

}  // namespace gs::test
