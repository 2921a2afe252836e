#pragma once
// A registry that maps a command key to a chain of listeners taking one
// argument; sending a command calls every listener of that key in the order
// they were registered.
//
// A chain is a multicast list: appending adds at the end (the same listener
// may occur several times), removing takes out the last equal listener, and
// a key is present only while its chain is not empty. Send invokes a copy of
// the chain taken when it starts, so listeners may register or remove
// listeners while they run; the change shows from the next Send. An
// exception thrown by a listener stops the chain there and leaves Send.
//
// F is the listener type: callable with a const V&, comparable with ==, and
// testable as a bool (an empty listener is "null"). Main thread only.
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace gs {

// A listener made from a C++ function. Copies are equal to each other;
// two listeners made separately are different (as delegates of two
// different closures are).
template <class V>
class NotifyListener {
public:
    NotifyListener() = default;
    explicit NotifyListener(std::function<void(const V&)> fn)
        : m_fn(fn ? std::make_shared<std::function<void(const V&)>>(std::move(fn)) : nullptr) {}
    void operator()(const V& value) const { (*m_fn)(value); }
    explicit operator bool() const { return m_fn != nullptr; }
    bool operator==(const NotifyListener& other) const { return m_fn == other.m_fn; }

private:
    std::shared_ptr<std::function<void(const V&)>> m_fn;
};

template <class K, class V, class F = NotifyListener<V>>
class NotifyCenter {
public:
    using Chain = std::vector<F>;

    // Number of keys that have listeners.
    int Count() const { return static_cast<int>(dele_NotifyDictionary.size()); }
    std::vector<K> Keys() const {
        std::vector<K> keys;
        keys.reserve(dele_NotifyDictionary.size());
        for (const auto& entry : dele_NotifyDictionary) keys.push_back(entry.first);
        return keys;
    }

    void Register(const K& command, F function) {
        if (!function) return;  // an empty listener could never be called
        dele_NotifyDictionary[command].push_back(std::move(function));
    }
    // True when the key has a listener; the listener is not compared.
    bool HasRegister(const K& command, const F& /*function*/) const {
        return dele_NotifyDictionary.count(command) != 0;
    }
    void RemoveNotify(const K& command, const F& function) {
        if (!function) return;
        auto it = dele_NotifyDictionary.find(command);
        if (it == dele_NotifyDictionary.end()) return;
        Chain& chain = it->second;
        auto last = std::find(chain.rbegin(), chain.rend(), function);
        if (last == chain.rend()) return;
        chain.erase(std::next(last).base());
        if (chain.empty()) dele_NotifyDictionary.erase(it);
    }
    void RemoveCommand(const K& command) { dele_NotifyDictionary.erase(command); }
    void RemoveAll() { dele_NotifyDictionary.clear(); }

    // The chain as it is now (a copy), empty for a key without listeners.
    Chain Snapshot(const K& command) const {
        auto it = dele_NotifyDictionary.find(command);
        return it == dele_NotifyDictionary.end() ? Chain{} : it->second;
    }

    void Send(const K& command, const V& param) const {
        const Chain chain = Snapshot(command);
        for (const F& listener : chain) listener(param);
    }

    std::map<K, Chain> dele_NotifyDictionary;
};

}  // namespace gs
