// The shared state that start-up registers and commands look up by type
// (the database handle, the run registry, the crash-report guard). Each type
// is registered at most once; registered state lives until the process exits.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <typeindex>

namespace kovalo::commands {

class StateRegistry {
public:
    // False, and nothing changes, when a value of this type is already there.
    template <class T>
    bool manage(std::shared_ptr<T> value) {
        std::lock_guard lock(mutex_);
        return states_.emplace(std::type_index(typeid(T)), std::shared_ptr<void>(std::move(value))).second;
    }

    // The registered value, or null when none of this type was registered.
    template <class T>
    std::shared_ptr<T> get() const {
        std::lock_guard lock(mutex_);
        auto it = states_.find(std::type_index(typeid(T)));
        if (it == states_.end()) return nullptr;
        return std::static_pointer_cast<T>(it->second);
    }

    std::size_t size() const {
        std::lock_guard lock(mutex_);
        return states_.size();
    }

private:
    mutable std::mutex mutex_;
    std::map<std::type_index, std::shared_ptr<void>> states_;
};

}  // namespace kovalo::commands
