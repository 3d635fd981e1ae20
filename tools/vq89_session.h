// libvq89 as a tool loads it: privately, by path, at the first stay that
// needs it, so that a program linked with libvq9 can group the stays of both
// classification versions (the two libraries export the same names, and
// their records share their names: only vq89_session.cpp sees libvq89's).
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tools {

// What libvq89 gave one stay, in the terms the tools print.
struct Grouping89 {
    std::int32_t rc = 0;
    std::string cmd;          // two characters
    std::string ghm;          // the four after the category
    std::string return_code;  // the two digits libvq89 writes
    std::string ghs;          // four characters
    std::int32_t stay_length = 0;
    std::int32_t rum_count = 0;  // after the merging of units
    std::array<std::int32_t, 100> rum_errors{};
    std::array<std::int32_t, 5> tree_codes{};
    std::array<std::int32_t, 20> general_codes{};
};

class Vq89Session {
public:
    explicit Vq89Session(const std::filesystem::path& library);
    ~Vq89Session();  // closes the table files and unloads the library
    Vq89Session(const Vq89Session&) = delete;
    Vq89Session& operator=(const Vq89Session&) = delete;

    // Empty when the library is loaded with every name the tools need.
    const std::string& error() const { return error_; }

    // Groups the first 25 RUM texts of a stay; `table_dir` ends with '/' and
    // is shorter than 512 characters.
    Grouping89 group(const std::vector<std::string>& rum_texts, const std::string& table_dir, int variant);

private:
    void* handle_ = nullptr;
    void* grp_ = nullptr;
    std::int32_t* igs_ = nullptr;
    std::string error_;
};

}  // namespace tools
