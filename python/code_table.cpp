// Writes the engine's code catalogue as the table the Python module reads
// (korval/code_catalogue.tsv), or checks that the table is current:
//   code_table FILE           exit 0 when FILE holds the catalogue, else 1
//   code_table --write FILE   writes it
// One line per code: KIND<TAB>CODE<TAB>MEANING; "tree" once with the meaning
// of every tree code, "ghm" for the error GHMs.
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>

#include "engine/code_catalogue.h"

namespace {

std::string_view kind_key(vq9::CodeKind kind) {
    switch (kind) {
        case vq9::CodeKind::rum: return "rum";
        case vq9::CodeKind::general: return "general";
        case vq9::CodeKind::tree: return "tree";
    }
    return "unknown";
}

std::string table() {
    std::ostringstream out;
    for (const vq9::CodeEntry& e : vq9::code_catalogue())
        out << kind_key(e.kind) << '\t' << e.code << '\t' << e.meaning << '\n';
    out << "tree\t\t" << vq9::kTreeCodeMeaning << '\n';
    for (const vq9::ErrorGhm& g : vq9::error_ghms()) out << "ghm\t" << g.ghm << '\t' << g.meaning << '\n';
    return out.str();
}

}  // namespace

int main(int argc, char** argv) {
    const bool write = argc == 3 && std::string_view(argv[1]) == "--write";
    if (argc != 2 && !write) {
        std::cerr << "usage: code_table [--write] FILE\n";
        return 2;
    }
    const std::string path = argv[argc - 1];
    const std::string want = table();
    if (write) {
        std::ofstream(path, std::ios::binary) << want;
        return 0;
    }
    std::ifstream in(path, std::ios::binary);
    std::ostringstream have;
    have << in.rdbuf();
    if (have.str() == want) return 0;
    std::cerr << path << " differs from the engine's code catalogue; run code_table --write " << path
              << " (or ctest with VQ_UPDATE_DOCS=1) and commit it\n";
    return 1;
}
