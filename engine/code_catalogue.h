// Every code the engine records, with what it means, kept as data in this one
// place: the tools print the meanings beside the numbers, the documentation
// of the codes is made from it, and a test holds it to the engine's own code
// constants.
//
// A code number alone does not say what it means: the decision tree raises
// codes that its tables define, and those numbers may equal RUM-level ones
// (a tree code 21 is not an invalid entry date). A code is therefore looked
// up together with the list it was found in.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace vq9 {

// The list a code is recorded in.
enum class CodeKind : std::uint8_t {
    rum,      // RUM-level: raised for one RUM, mostly by the field checks
    general,  // stay-level: storage, tables, the tree walk
    tree,     // raised by the decision tree, defined by the tables
};

struct CodeEntry {
    CodeKind kind;
    std::int32_t code;
    std::string_view meaning;  // English, one line, no final full stop
};

// Every RUM-level and general code, by kind then by code. Tree codes are not
// listed: the classification tables define them (see tree_code_meaning).
std::span<const CodeEntry> code_catalogue();

// The entry of `code` in the list `kind`; nullptr when the catalogue has none.
const CodeEntry* find_code(CodeKind kind, std::int32_t code);

// What every tree code means to the engine: the tables give the rest.
inline constexpr std::string_view kTreeCodeMeaning =
    "a code of the decision tree (a leaf's return code, or one a node records), defined by the tables";

// The meaning of `code` in the list `kind`; for a tree code, or a code the
// catalogue does not know, a text that says so. Never empty.
std::string_view code_meaning(CodeKind kind, std::int32_t code);

// Name of a list, for people: "RUM-level", "general", "tree".
std::string_view kind_name(CodeKind kind);

// What a return code tells of the stay as a whole, by its range: 0 grouped
// without a code, 1 to 59 in error, 60 and above grouped with a warning.
std::string_view return_code_outcome(std::int32_t return_code);

// The code lists of one grouping call, as its result record holds them.
struct CodeListsView {
    std::span<const std::int32_t> rum_errors;     // element 0 is the RUM count
    std::span<const std::int32_t> tree_codes;
    std::span<const std::int32_t> general_codes;
};

// The list the return code of a call was chosen from, worked out from the
// lists as the return code is chosen: a stay-level code of the general list
// first, then a blocking RUM-level code, then a tree code, then a warning.
// A code that overflowed into the general list is put back in the list that
// was full. A code found in no list is a general one when the catalogue has
// it as such (a storage fault of the GHS step is not in the copied general
// list), else a RUM-level one. `return_code` 0 has no list: the result is
// rum, and return_code_meaning() gives its meaning.
CodeKind return_code_kind(std::int32_t return_code, const CodeListsView& lists);

// The meaning of the return code of a call: the meaning of the code in the
// list it came from, or, for 0, that the stay was grouped without a code.
std::string_view return_code_meaning(std::int32_t return_code, const CodeListsView& lists);

// The GHMs the engine writes for a stay it could not group normally.
struct ErrorGhm {
    std::string_view ghm;  // six characters
    std::string_view meaning;
};
std::span<const ErrorGhm> error_ghms();

// The meaning of an error GHM; empty for any other GHM.
std::string_view error_ghm_meaning(std::string_view ghm);

}  // namespace vq9
