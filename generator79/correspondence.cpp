#include "generator79/correspondence.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace korvalquenta79 {

namespace {

// One code of the correspondence with what becomes of it, keyed by its eight
// bytes read as one number: the look-up of an act is a binary search.
struct Entry {
    std::uint64_t key;
    CodeFate fate;
    std::string_view code;  // what look_up_code() gives
};

std::uint64_t key_of(std::string_view code) {
    std::uint64_t key = 0;
    std::memcpy(&key, code.data(), kCodeWidth);
    return key;
}

constexpr std::string_view kBlankCode = "        ";

// The table in key order. A code both withdrawn and replaced is withdrawn,
// since the withdrawn acts are searched first; an old code appears once (the
// build refuses it twice), and a withdrawn code given twice is one entry.
std::vector<Entry> build_table() {
    std::vector<Entry> table;
    for (const CorrespondenceCode& c : withdrawn_codes())
        table.push_back(Entry{key_of(c.view()), CodeFate::withdrawn, kBlankCode});
    for (const CorrespondencePair& p : replacement_pairs())
        table.push_back(Entry{key_of(p.old_code.view()), CodeFate::replaced, p.new_code.view()});
    // Stable: for equal keys the withdrawal, pushed first, stays first.
    std::stable_sort(table.begin(), table.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
    table.erase(std::unique(table.begin(), table.end(), [](const Entry& a, const Entry& b) { return a.key == b.key; }),
                table.end());
    return table;
}

// The table, and a first test that most codes outside it fail at once: one
// bit per value of a hash of the key, set for every key of the table.
struct Correspondence {
    static constexpr unsigned kHashBits = 12;
    std::vector<Entry> entries = build_table();
    std::array<std::uint64_t, (1u << kHashBits) / 64> filter{};

    static std::size_t hash_of(std::uint64_t key) {
        return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> (64 - kHashBits));
    }
    Correspondence() {
        for (const Entry& e : entries) filter[hash_of(e.key) / 64] |= std::uint64_t{1} << (hash_of(e.key) % 64);
    }
    bool may_hold(std::uint64_t key) const { return (filter[hash_of(key) / 64] >> (hash_of(key) % 64) & 1u) != 0; }
};

const Correspondence& correspondence() {
    static const Correspondence c;
    return c;
}

}  // namespace

CodeLookup look_up_code(std::string_view code) {
    if (code.size() != kCodeWidth) return {CodeFate::unchanged, code};
    const Correspondence& c = correspondence();
    const std::uint64_t key = key_of(code);
    if (!c.may_hold(key)) return {CodeFate::unchanged, code};
    const std::vector<Entry>& t = c.entries;
    const auto it = std::lower_bound(t.begin(), t.end(), key, [](const Entry& e, std::uint64_t k) { return e.key < k; });
    if (it == t.end() || it->key != key) return {CodeFate::unchanged, code};
    return {it->fate, it->code};
}

}  // namespace korvalquenta79
