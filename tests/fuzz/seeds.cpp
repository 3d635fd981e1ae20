// Writes the seed corpora of the fuzz targets from the demo data:
//   fuzz_seeds DATA_DIR OUT_DIR
// reads DATA_DIR/demo (and DATA_DIR/demo89 when it is there) and gives
// OUT_DIR/grp, OUT_DIR/tables, OUT_DIR/korval (and OUT_DIR/grp89 and
// OUT_DIR/korval79), each replaced whole.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/table_format.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

namespace fs = std::filesystem;

// RUM text positions 49 to 54: the medical unit and its type code.
constexpr std::size_t kUnitAt = 48;
constexpr std::size_t kUnitWidth = 6;
// RSS files of the korval seeds: this many lines each.
constexpr std::size_t kLinesPerRssSeed = 20;

void write_seed(const fs::path& dir, const std::string& name, const std::string& bytes) {
    fuzz::write_file(dir / name, bytes);
}

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    if (!out.empty()) out.pop_back();
    return out;
}

// One grp input per demo stay, and one of 30 RUMs of one RSS number.
void write_grp_seeds(const fs::path& dir, const std::vector<std::vector<std::string>>& stays) {
    for (std::size_t i = 0; i < stays.size(); ++i)
        write_seed(dir, "stay" + std::to_string(i), joined(stays[i]));
    std::vector<std::string> long_stay(30, stays.front().front());
    write_seed(dir, "thirty_rums", joined(long_stay));
}

// Each table, as it is and resealed (the selector byte's high bit).
void write_table_seeds(const fs::path& dir, const fs::path& tables) {
    for (std::size_t k = 0; k < vq9::kTableFiles.size(); ++k) {
        const std::string name(vq9::kTableFiles[k].name);
        const std::string bytes = fuzz::read_file(tables / name);
        write_seed(dir, name + ".plain", std::string(1, static_cast<char>(k)) + bytes);
        write_seed(dir, name + ".sealed", std::string(1, static_cast<char>(k | 0x80)) + bytes);
    }
}

// A unit file line for the unit of a RUM text: 17 characters not read, the
// unit and its type code, a start date, 3 characters not read.
std::string unit_line(const std::string& rum) {
    if (rum.size() < kUnitAt + kUnitWidth) return {};
    return std::string(17, ' ') + rum.substr(kUnitAt, kUnitWidth) + "01012020" + "   \n";
}

// Pieces of a demo RSS file; with `units`, every other one with a unit file
// for its RUMs.
void write_rss_seeds(const fs::path& dir, const fs::path& rss, bool units_too) {
    const auto lines = fuzz::split_lines(fuzz::read_file(rss));
    for (std::size_t first = 0, n = 0; first < lines.size(); first += kLinesPerRssSeed, ++n) {
        std::string input;
        std::string units;
        for (std::size_t i = first; i < lines.size() && i < first + kLinesPerRssSeed; ++i) {
            if (lines[i].empty()) continue;
            input += lines[i] + "\n";
            const std::string& l = lines[i];
            const bool grouped = l.size() > 12 && l[9] == '1' && l[10] == '1';
            units += unit_line(grouped ? l.substr(15) : l);
        }
        if (units_too && n % 2 == 1) input += "--um--\n" + units;
        write_seed(dir, "rss" + std::to_string(n), input);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s DATA_DIR OUT_DIR\n", argv[0]);
        return 2;
    }
    const fs::path data = argv[1];
    const fs::path demo = data / "demo";
    const fs::path out = argv[2];
    fs::remove_all(out);
    for (const char* target : {"grp", "tables", "korval"}) fs::create_directories(out / target);
    // demo_stays() reads the data directory given here.
    setenv("VQ_DATA_DIR", data.c_str(), 1);
    write_grp_seeds(out / "grp", fuzz::demo_stays("demo"));
    if (fs::exists(data / "demo89" / "demo.rss")) {
        fs::create_directories(out / "grp89");
        write_grp_seeds(out / "grp89", fuzz::demo_stays("demo89"));
        fs::create_directories(out / "korval79");
        write_rss_seeds(out / "korval79", data / "demo89" / "demo.rss", false);
    }
    write_table_seeds(out / "tables", demo / "tables");
    write_rss_seeds(out / "korval", demo / "demo.rss", true);
    return 0;
}
