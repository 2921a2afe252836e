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
// F is the listener type: callable with a const V&, comparable with ==,
// testable as a bool (an empty listener is "null"), and with a Hash() that
// equal listeners share. Main thread only.
//
// Each chain keeps an index of its listeners by hash, so removing one costs
// the listeners of equal hash, not the length of the chain: a game that
// removes thousands of listeners one by one from a long chain stays fast.
#include <cstddef>
#include <functional>
#include <iterator>
#include <list>
#include <map>
#include <memory>
#include <unordered_map>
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
    size_t Hash() const { return std::hash<const void*>()(m_fn.get()); }

private:
    std::shared_ptr<std::function<void(const V&)>> m_fn;
};

template <class K, class V, class F = NotifyListener<V>>
class NotifyCenter {
public:
    using Chain = std::vector<F>;

    // One key's listeners in registration order, indexed by hash.
    struct ListenerChain {
        using Items = std::list<F>;
        Items items;
        // hash -> the listeners of that hash, in registration order
        std::unordered_map<size_t, std::vector<typename Items::iterator>> byHash;
    };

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
        ListenerChain& chain = dele_NotifyDictionary[command];
        const size_t hash = function.Hash();
        chain.items.push_back(std::move(function));
        chain.byHash[hash].push_back(std::prev(chain.items.end()));
    }
    // True when the key has a listener; the listener is not compared.
    bool HasRegister(const K& command, const F& /*function*/) const {
        return dele_NotifyDictionary.count(command) != 0;
    }
    void RemoveNotify(const K& command, const F& function) {
        if (!function) return;
        auto it = dele_NotifyDictionary.find(command);
        if (it == dele_NotifyDictionary.end()) return;
        ListenerChain& chain = it->second;
        auto bucket = chain.byHash.find(function.Hash());
        if (bucket == chain.byHash.end()) return;
        auto& same = bucket->second;
        for (auto pos = same.rbegin(); pos != same.rend(); ++pos) {
            if (!(**pos == function)) continue;
            chain.items.erase(*pos);
            same.erase(std::next(pos).base());
            if (same.empty()) chain.byHash.erase(bucket);
            if (chain.items.empty()) dele_NotifyDictionary.erase(it);
            return;
        }
    }
    void RemoveCommand(const K& command) { dele_NotifyDictionary.erase(command); }
    void RemoveAll() { dele_NotifyDictionary.clear(); }

    // The chain as it is now (a copy), empty for a key without listeners.
    Chain Snapshot(const K& command) const {
        auto it = dele_NotifyDictionary.find(command);
        if (it == dele_NotifyDictionary.end()) return Chain{};
        return Chain(it->second.items.begin(), it->second.items.end());
    }

    void Send(const K& command, const V& param) const {
        const Chain chain = Snapshot(command);
        for (const F& listener : chain) listener(param);
    }

    std::map<K, ListenerChain> dele_NotifyDictionary;
};

}  // namespace gs
