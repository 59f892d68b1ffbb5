// Lists whose storage, once a list is gone, serves the next one of the same
// element type on the same thread. The engine's lists are as long as the
// run's bars (10,000 entries of 16 bytes are 40 pages); fresh storage costs
// the first-touch page faults of all its pages on every run, recycled
// storage does not. A few blocks of moderate size are kept per thread and
// element type; larger ones go back to the allocator.
// Kept blocks live until their thread ends.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace kovalo::engine {

template <class T>
class RecycledBuffer {
public:
    RecycledBuffer() = default;
    // Empty, with room for `capacity` entries.
    explicit RecycledBuffer(size_t capacity) {
        if (capacity == 0) return;
        std::vector<std::vector<T>>& kept = kept_blocks();
        if (kept.capacity() < kKeptBlocks) kept.reserve(kKeptBlocks);
        size_t best = kept.size();
        for (size_t i = 0; i < kept.size(); ++i) {
            if (kept[i].capacity() >= capacity && (best == kept.size() || kept[i].capacity() < kept[best].capacity())) {
                best = i;
            }
        }
        if (best < kept.size()) {
            list_ = std::move(kept[best]);
            kept[best] = std::move(kept.back());
            kept.pop_back();
        } else {
            list_.reserve(capacity);
        }
    }
    RecycledBuffer(RecycledBuffer&& o) noexcept : list_(std::move(o.list_)) { o.list_ = {}; }
    RecycledBuffer& operator=(RecycledBuffer&& o) noexcept {
        if (this != &o) {
            recycle();
            list_ = std::move(o.list_);
            o.list_ = {};
        }
        return *this;
    }
    RecycledBuffer(const RecycledBuffer&) = delete;
    RecycledBuffer& operator=(const RecycledBuffer&) = delete;
    ~RecycledBuffer() { recycle(); }

    std::vector<T>& list() { return list_; }
    const std::vector<T>& list() const { return list_; }

private:
    // Enough for the lists of a composition of a few strategies. Blocks
    // beyond 2^16 entries (some 250 years of daily bars) are left to the
    // allocator, so a thread keeps at most a few MiB a type.
    static constexpr size_t kKeptBlocks = 12;
    static constexpr size_t kLargestKeptBlock = size_t{1} << 16;

    // Reserved by the first buffer that takes a block, never in recycle().
    static std::vector<std::vector<T>>& kept_blocks() noexcept {
        thread_local std::vector<std::vector<T>> blocks;
        return blocks;
    }

    void recycle() noexcept {
        if (list_.capacity() == 0 || list_.capacity() > kLargestKeptBlock) return;
        std::vector<std::vector<T>>& kept = kept_blocks();
        // The list of kept blocks never grows beyond its reservation, so
        // handing a block back cannot fail.
        if (kept.size() >= kKeptBlocks || kept.capacity() < kKeptBlocks) return;
        list_.clear();
        kept.push_back(std::move(list_));
    }

    std::vector<T> list_;
};

}  // namespace kovalo::engine
