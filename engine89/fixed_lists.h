// The fixed lists of the version-8.9 GHS step and their look-ups.
//
// An item is in a list when its characters occur anywhere in the list text
// (the list search of the supplements, common::list_search). The look-ups
// here give that answer without scanning the text: a list is searched with
// items of one length, so every substring of that length of its text is
// packed into a number and put in a hash table at compile time, and an item
// of that length is in the list exactly when its number is there. Lists
// searched with the same items share one table that says which of
// them hold each substring. An item of another length is searched in the
// texts, so the answer is the list search's for every item.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string_view>

#include "common/fixed_field.h"

namespace vq89::lists {

// The GHMs of the dialysis, radiotherapy and intensive-care rules.
inline constexpr std::string_view kDialysisGhms = "11M05V*11M05W*24Z01Z*24M21Z";
inline constexpr std::string_view kRadiotherapyGhms =
    "17K03Z*17K04Z*17M05Z*24Z03Z*24Z04Z*24Z05Z*24Z06Z*24Z07Z*27Z02Z*27Z03Z";
inline constexpr std::string_view kIntensiveCareGhms =
    "05C02Z*05C03V*05C03W*05C04V*05C04W*05C05V*05C05W*05C06V*05C06W*05C07Z*05C09Z*04C01S*06C02Z*"
    "05M14Z*22Z02Z*22C02Z";

// The act lists of one act kind.
struct ActLists {
    std::string_view dialysis;
    std::string_view radiotherapy[3];
    std::string_view ventilation;
    std::string_view qualifying;
};
inline constexpr ActLists kCdam{
    .dialysis = "N122N123N163N164N185",
    .radiotherapy = {"C060C062C064C066C069C071",
                     "C022C023C025C026C028C029C032C033C035C036C038C039C041C042C044C045C047C048C050"
                     "C051C053C054",
                     "C021C024C027C030C031C034C037C040C043C046C049C052C067C096"},
    .ventilation = "D170D171",
    .qualifying = "D101D106D108D110D111D112D113D127D150D151D154D172",
};
inline constexpr ActLists kCcam{
    .dialysis = "JVJF0010JVJF0030JVJF0040JVJF0080",
    .radiotherapy = {"AANL0010AANL0020AZNL0010QZNL0010ZZNL0450ZZNL0460ZZNL0470",
                     "ZZNL0230ZZNL0240ZZNL0260ZZNL0300ZZNL0310ZZNL0320ZZNL0330ZZNL0340ZZNL0350ZZNL0390"
                     "ZZNL0400ZZNL0420ZZNL0430ZZNL0440",
                     "ZZNL0200ZZNL0210ZZNL0220ZZNL0250ZZNL0270ZZNL0280ZZNL0290ZZNL0360ZZNL0370ZZNL0380"
                     "ZZNL0410"},
    .ventilation = "GLLD015*",
    .qualifying = "ABQP001*DCJB001*DCJB002*DERP004*DERP005*DFNF001*DKMD001*DKMD002*EQCF001*EQLF002*"
                  "EQLF003*EQMF002*EQMF003*EQMP001*EQQP004*EQQP013*FEJF001*FEJF002*FELF003*FELF004*"
                  "FELF005*FELF012*GLJF001*GLJF002*GLLD001*GLLD003*GLLD004*GLLD007*GLLD008*GLLD009*"
                  "GLLD010*GLLD011*GLLD012*GLLP004*GLQP015*JVJB002*JVJF002*JVJF003*JVJF005*JVJF006*"
                  "JVJF007*",
};

// The longest item a table holds as a number.
inline constexpr std::size_t kMaxPackedLength = 8;

// Up to kMaxPackedLength characters as a number: two texts of one length
// are equal exactly when their numbers are.
constexpr std::uint64_t pack(std::string_view text) {
    std::uint64_t value = 0;
    for (const char c : text) value = value << 8 | static_cast<unsigned char>(c);
    return value;
}

// pack() of the lengths the tables use, from one load of the item's bytes.
inline std::uint64_t pack_at_run_time(std::string_view text) {
    unsigned char right_aligned[8] = {};
    switch (text.size()) {
        case 8: std::memcpy(right_aligned, text.data(), 8); break;
        case 7: std::memcpy(right_aligned + 1, text.data(), 7); break;
        case 6: std::memcpy(right_aligned + 2, text.data(), 6); break;
        case 4: std::memcpy(right_aligned + 4, text.data(), 4); break;
        default: return pack(text);
    }
    std::uint64_t value = 0;
    std::memcpy(&value, right_aligned, sizeof value);
    if constexpr (std::endian::native == std::endian::little) value = __builtin_bswap64(value);
    return value;
}

// Which lists of a table hold an item: bit k for list k.
using Membership = std::uint8_t;

// Up to eight lists searched with items of one length: an open-addressing
// hash table of the substrings of that length, each with the lists that hold
// it, filled at compile time. A look-up reads one slot, rarely a few.
class ListTable {
public:
    // Room for every substring of the lists of one table, with at least
    // half of the slots empty.
    static constexpr std::size_t kSlots = 1024;
    static constexpr std::size_t kMaxLists = 8;

    consteval ListTable(std::initializer_list<std::string_view> texts, std::size_t item_length)
        : item_length_(item_length) {
        if (item_length == 0 || item_length > kMaxPackedLength) throw "item length out of range";
        if (texts.size() > kMaxLists) throw "more lists than bits of Membership";
        std::size_t entries = 0;
        for (const std::string_view text : texts) {
            const auto bit = static_cast<Membership>(1u << text_count_);
            texts_[text_count_++] = text;
            for (std::size_t at = 0; at + item_length <= text.size(); ++at) {
                const std::uint64_t key = pack(text.substr(at, item_length));
                std::size_t slot = slot_of(key);
                while (lists_[slot] != 0 && keys_[slot] != key) slot = (slot + 1) % kSlots;
                if (lists_[slot] == 0 && ++entries > kSlots / 2) throw "lists too long for the table";
                keys_[slot] = key;
                lists_[slot] = static_cast<Membership>(lists_[slot] | bit);
            }
        }
    }

    // The lists whose text holds `item`.
    Membership find(std::string_view item) const {
        if (item.size() != item_length_) return search_texts(item);
        const std::uint64_t key = pack_at_run_time(item);
        // An empty slot (no list) ends the probe: the table is never full.
        for (std::size_t slot = slot_of(key);; slot = (slot + 1) % kSlots)
            if (lists_[slot] == 0 || keys_[slot] == key) return lists_[slot];
    }
    bool contains(std::string_view item) const { return find(item) != 0; }

    // The length of the items looked up without a search of the texts.
    std::size_t item_length() const { return item_length_; }

private:
    // The high bits of a multiplicative hash: the first slot to look at.
    static constexpr std::size_t slot_of(std::uint64_t key) {
        return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 54);  // 10 bits: kSlots
    }
    static_assert(kSlots == 1u << 10);

    Membership search_texts(std::string_view item) const {
        Membership m = 0;
        for (std::size_t k = 0; k < text_count_; ++k)
            if (common::list_search(texts_[k], item).has_value()) m = static_cast<Membership>(m | (1u << k));
        return m;
    }

    std::array<std::string_view, kMaxLists> texts_{};
    std::size_t text_count_ = 0;
    std::size_t item_length_ = 0;
    std::array<std::uint64_t, kSlots> keys_{};
    std::array<Membership, kSlots> lists_{};
};

// The GHM lists, searched with the six characters of the stay's GHM.
inline constexpr std::size_t kGhmLength = 6;
// The three lists share one table, so that the stay's GHM is looked up once
// for the three rules: one probe, one cache line, instead of three.
inline constexpr Membership kDialysisGhmList = 1;
inline constexpr Membership kRadiotherapyGhmList = 2;
inline constexpr Membership kIntensiveCareGhmList = 4;
inline constexpr ListTable kGhmTable{{kDialysisGhms, kRadiotherapyGhms, kIntensiveCareGhms}, kGhmLength};

// The dialysis and radiotherapy lists, searched with the codes of the
// stay's act list (lgacte characters: 8 for CCAM, 4 for CdAM).
inline constexpr Membership kDialysisList = 1;
constexpr Membership radiotherapy_list(int k) { return static_cast<Membership>(2u << k); }
inline constexpr ListTable kCcamListedActs{
    {kCcam.dialysis, kCcam.radiotherapy[0], kCcam.radiotherapy[1], kCcam.radiotherapy[2]}, 8};
inline constexpr ListTable kCdamListedActs{
    {kCdam.dialysis, kCdam.radiotherapy[0], kCdam.radiotherapy[1], kCdam.radiotherapy[2]}, 4};

// The ventilation and qualifying lists, searched with the act codes of a
// RUM text: the seven characters of a CCAM code, the four of a CdAM code.
inline constexpr Membership kVentilationList = 1;
inline constexpr Membership kQualifyingList = 2;
inline constexpr ListTable kCcamQualification{{kCcam.ventilation, kCcam.qualifying}, 7};
inline constexpr ListTable kCdamQualification{{kCdam.ventilation, kCdam.qualifying}, 4};

}  // namespace vq89::lists
