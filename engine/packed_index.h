// A flat open-addressing table from a key packed into one integer (a code's
// characters, or a number pair) to a record number, built once when a table
// file is loaded: a look-up is a multiplication and a probe or two instead of
// a search through the file's index.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

namespace vq9 {

class PackedIndex {
public:
    // Empties the table and makes room for `count` keys, with at least half
    // the slots free so that probes stay short.
    void reset(std::size_t count) {
        const std::size_t slots = std::bit_ceil(std::max<std::size_t>(16, 2 * count));
        // Both arrays made before either is kept: a lack of storage leaves
        // the table as it was.
        std::vector<std::uint64_t> keys(slots, 0);
        std::vector<std::uint32_t> records(slots, 0);
        keys_.swap(keys);
        records_.swap(records);
        mask_ = slots - 1;
        shift_ = 64 - std::countr_zero(slots);
        size_ = 0;
    }
    void clear() {
        keys_ = {};
        records_ = {};
        mask_ = 0;
        shift_ = 64;
        size_ = 0;
    }
    // Adds `key` (never 0: 0 marks a free slot) with `record`; a key already
    // present keeps its first record. False when the key was there or the
    // table holds as many keys as it was made for: half its slots stay free
    // whatever is added, so that every probe of find() meets a free slot and
    // ends. A damaged table file may give more keys than its record count
    // (ranges that overlap); the keys refused are looked up by the search a
    // code not held takes.
    bool insert(std::uint64_t key, std::uint32_t record) {
        if (keys_.empty() || key == 0 || size_ >= (mask_ + 1) / 2) return false;
        std::size_t at = slot_of(key);
        for (std::size_t probes = 0; probes <= mask_; ++probes, at = (at + 1) & mask_) {
            if (keys_[at] == key) return false;
            if (keys_[at] == 0) {
                keys_[at] = key;
                records_[at] = record;
                ++size_;
                return true;
            }
        }
        return false;
    }
    // The record of `key`; nullopt when the table does not hold it.
    [[gnu::always_inline]] std::optional<std::uint32_t> find(std::uint64_t key) const {
        if (keys_.empty()) return std::nullopt;
        // insert() keeps half the slots free, so every probe sequence ends.
        for (std::size_t at = slot_of(key);; at = (at + 1) & mask_) {
            const std::uint64_t k = keys_[at];
            // A free slot ends the probe first: the key 0 (a text of NULs) is never held.
            if (k == 0) return std::nullopt;
            if (k == key) return records_[at];
        }
    }
    std::size_t size() const { return size_; }

private:
    std::size_t slot_of(std::uint64_t key) const {
        // Fibonacci hashing: the high bits of the product mix every byte of the key.
        return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> shift_) & mask_;
    }

    std::vector<std::uint64_t> keys_;
    std::vector<std::uint32_t> records_;
    std::size_t mask_ = 0;
    int shift_ = 64;
    std::size_t size_ = 0;
};

// The first N (at most 8) characters of `text`, which has N, as one integer.
// A key of characters never packs to 0 unless every one is a NUL.
template <std::size_t N>
[[gnu::always_inline]] inline std::uint64_t pack_characters(const char* text) {
    static_assert(N <= 8);
    std::uint64_t v = 0;
    if constexpr (N == 8) {
        std::memcpy(&v, text, 8);
    } else if constexpr (N == 6) {
        std::uint32_t low = 0;
        std::uint16_t high = 0;
        std::memcpy(&low, text, 4);
        std::memcpy(&high, text + 4, 2);
        v = low | std::uint64_t{high} << 32;
    } else {
        for (std::size_t i = 0; i < N; ++i) v |= std::uint64_t{static_cast<unsigned char>(text[i])} << (8 * i);
    }
    return v;
}

}  // namespace vq9
