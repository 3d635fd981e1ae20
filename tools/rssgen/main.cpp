// rssgen: writes a synthetic RSS file on the demo classifications.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "tools/rssgen/rssgen.h"

namespace {

constexpr const char* kUsage =
    "Usage: rssgen [options]\n"
    "Writes a synthetic RSS file (one RUM per line) whose stays use the codes of the\n"
    "demo classifications: version 9 for the forms 011, 012, 111 and 112, version\n"
    "8.9 for 007, 008, 107, 108, 109 and 110. The same options always give the\n"
    "same bytes.\n"
    "\n"
    "Options:\n"
    "  -o, --output FILE     write to FILE (default: standard output)\n"
    "  --seed N              seed of the draw (default 1)\n"
    "  --rums N              number of RUM lines (default 1000)\n"
    "  --faulty SHARE        share of lines made faulty, 0 to 1 (default 0): wrong\n"
    "                        length, unknown format version, or a field the checks\n"
    "                        reject; the first stay is always clean\n"
    "  --forms LIST          record forms drawn per stay, comma-separated among\n"
    "                        011, 012, 111, 112 (version 9; the default is these\n"
    "                        four) and 007, 008, 107, 108, 109, 110 (version 8.9:\n"
    "                        107 and 108 with a 12-character prefix)\n"
    "  --max-rums N          most RUMs in one stay, 1 to 25 (default 4)\n"
    "  --multi SHARE         share of stays that may have several RUMs (default 0.3)\n"
    "  --regrouped SHARE     share of grouped stays whose prefix carries another GHM\n"
    "                        than the demo tables give (default 0.1)\n"
    "  --finess TEXT         FINESS number of every RUM, nine characters\n"
    "                        (default 750100042)\n"
    "  --first-rss N         RSS number of the first stay (default 1)\n"
    "  --summary             print the counts of lines, stays, faulty lines and\n"
    "                        forms to the standard error stream\n"
    "  -h, --help            show this help\n"
    "\n"
    "Example: rssgen --seed 7 --rums 100000 --faulty 0.02 -o stays.rss\n";

[[noreturn]] void usage_error(const std::string& message) {
    std::fprintf(stderr, "rssgen: %s\nTry 'rssgen --help'.\n", message.c_str());
    std::exit(2);
}

template <class T>
T parse_integer(std::string_view option, std::string_view text) {
    T value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty())
        usage_error(std::string(option) + " needs a whole number, not '" + std::string(text) + "'");
    return value;
}

double parse_share(std::string_view option, std::string_view text) {
    std::size_t used = 0;
    double value = 0;
    try {
        value = std::stod(std::string(text), &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used == 0 || used != text.size() || !(value >= 0.0 && value <= 1.0))
        usage_error(std::string(option) + " needs a share between 0 and 1, not '" + std::string(text) + "'");
    return value;
}

std::vector<rssgen::Form> parse_forms(std::string_view text) {
    std::vector<rssgen::Form> forms;
    while (!text.empty()) {
        const std::size_t comma = text.find(',');
        const std::string_view code = text.substr(0, comma);
        rssgen::Form f;
        if (!rssgen::form_of_code(code, f))
            usage_error("unknown record form '" + std::string(code) +
                        "' (use 011, 012, 111, 112, 007, 008, 107, 108, 109 or 110)");
        forms.push_back(f);
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    }
    if (forms.empty()) usage_error("--forms needs at least one form");
    return forms;
}

}  // namespace

int main(int argc, char** argv) {
    rssgen::Options o;
    std::string output;
    bool summary = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const auto value = [&]() -> std::string_view {
            if (i + 1 >= argc) usage_error(std::string(arg) + " needs a value");
            return argv[++i];
        };
        if (arg == "-h" || arg == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (arg == "-o" || arg == "--output") {
            output = value();
        } else if (arg == "--seed") {
            o.seed = parse_integer<std::uint64_t>(arg, value());
        } else if (arg == "--rums") {
            o.rum_count = parse_integer<std::uint64_t>(arg, value());
        } else if (arg == "--faulty") {
            o.faulty_share = parse_share(arg, value());
        } else if (arg == "--forms") {
            o.forms = parse_forms(value());
        } else if (arg == "--max-rums") {
            o.max_rums = parse_integer<int>(arg, value());
        } else if (arg == "--multi") {
            o.multi_rum_share = parse_share(arg, value());
        } else if (arg == "--regrouped") {
            o.regrouped_share = parse_share(arg, value());
        } else if (arg == "--finess") {
            o.finess = std::string(value());
        } else if (arg == "--first-rss") {
            o.first_rss = parse_integer<std::uint32_t>(arg, value());
        } else if (arg == "--summary") {
            summary = true;
        } else {
            usage_error("unknown option '" + std::string(arg) + "'");
        }
    }
    try {
        rssgen::validate(o);
    } catch (const std::invalid_argument& e) {
        usage_error(e.what());
    }

    rssgen::Summary s;
    try {
        if (output.empty()) {
            std::ios::sync_with_stdio(false);
            s = rssgen::write_rss(o, std::cout);
        } else {
            std::ofstream file(output, std::ios::binary | std::ios::trunc);
            if (!file) {
                std::fprintf(stderr, "rssgen: cannot create '%s': %s\n", output.c_str(), std::strerror(errno));
                return 1;
            }
            s = rssgen::write_rss(o, file);
            file.close();
            if (!file) throw std::runtime_error("the RSS output could not be written");
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "rssgen: %s (disk full?)\n", e.what());
        return 1;
    }
    if (summary) {
        std::fprintf(stderr, "%llu lines, %llu stays, %llu faulty; forms", static_cast<unsigned long long>(s.records),
                     static_cast<unsigned long long>(s.stays), static_cast<unsigned long long>(s.faulty));
        // The forms asked for, in the order of the option.
        std::vector<rssgen::Form> shown;
        for (const rssgen::Form f : o.forms) {
            if (std::find(shown.begin(), shown.end(), f) != shown.end()) continue;
            std::fprintf(stderr, "%s %s %llu", shown.empty() ? "" : ",", std::string(rssgen::form_code(f)).c_str(),
                         static_cast<unsigned long long>(s.per_form[static_cast<std::size_t>(f)]));
            shown.push_back(f);
        }
        std::fputc('\n', stderr);
    }
    return 0;
}
