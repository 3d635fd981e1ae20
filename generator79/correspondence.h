// The correspondence of CCAM act codes between two versions of the CCAM, as
// the build compiled it in from its data file (ccam_transcoding.txt, or the
// file named by the VQ_CCAM_TRANSCODING build option), and the look-up of one
// code in it.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace korvalquenta79 {

// Width of a code of the correspondence: the seven-character CCAM code and
// the character after it, as an act zone of a RUM text starts.
inline constexpr std::size_t kCodeWidth = 8;

struct CorrespondenceCode {
    char text[kCodeWidth + 1];
    constexpr std::string_view view() const { return {text, kCodeWidth}; }
};
struct CorrespondencePair {
    CorrespondenceCode old_code;
    CorrespondenceCode new_code;
};

// The entries of the data file, in its order (generated source).
std::span<const CorrespondenceCode> withdrawn_codes();
std::span<const CorrespondencePair> replacement_pairs();

// What the correspondence says of a code.
enum class CodeFate {
    withdrawn = -1,  // the act was withdrawn: reported and kept
    unchanged = 0,   // not in the correspondence
    replaced = 1,    // the act has a new code
};

struct CodeLookup {
    CodeFate fate = CodeFate::unchanged;
    // The new code when replaced, the code looked up when unchanged, eight
    // blanks when withdrawn.
    std::string_view code;
};

// Looks an 8-character code up: the withdrawn acts first, then the old codes.
// A code of another width is never found.
CodeLookup look_up_code(std::string_view code);

}  // namespace korvalquenta79
