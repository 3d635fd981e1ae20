#include "tests/fuzz/reseal.h"

#include <cstdint>
#include <vector>

namespace fuzz {
namespace {

// The layout shared by the table files: a 32-byte header whose bytes 28-31
// hold the integrity sum, then one 32-byte descriptor per section with the
// section length at bytes 21-24 and its offset at 25-28, big-endian.
constexpr std::size_t kHeaderSize = 32;
constexpr std::size_t kHeaderSumAt = 28;
constexpr std::size_t kDescriptorSize = 32;
constexpr std::size_t kLengthAt = 21;
constexpr std::size_t kOffsetAt = 25;
constexpr std::uint64_t kMaxGuardedSpan = 1'000'000;
// Growing an image costs a write of that many bytes on every run of the
// target; spans far past the input are left to fail the check.
constexpr std::uint64_t kMaxGrowth = 1 << 16;

std::uint32_t be32(const std::string& b, std::size_t at) {
    const auto u = [&](std::size_t k) { return std::uint32_t{static_cast<unsigned char>(b[at + k])}; };
    return u(0) << 24 | u(1) << 16 | u(2) << 8 | u(3);
}

void put32(std::string& b, std::size_t at, std::uint32_t v) {
    for (std::size_t k = 0; k < 4; ++k) b[at + k] = static_cast<char>(v >> (24 - 8 * k));
}

std::uint64_t integer_sqrt(std::uint64_t v) {
    std::uint64_t r = 0;
    while ((r + 1) * (r + 1) <= v) ++r;
    return r;
}

}  // namespace

void reseal(std::string& image, std::size_t section_count) {
    if (section_count == 0 || image.size() < kHeaderSize + kDescriptorSize * section_count) return;
    const std::uint64_t first = be32(image, kHeaderSize + kOffsetAt);
    std::uint64_t span = 0;
    for (std::size_t k = 0; k < section_count; ++k)
        span += be32(image, kHeaderSize + kDescriptorSize * k + kLengthAt);
    if (span >= kMaxGuardedSpan) return;
    const std::uint64_t n = integer_sqrt(span) + 1;
    const std::uint64_t end = first + span + 8 * n;
    if (end > image.size() + kMaxGrowth) return;
    if (end > image.size()) image.resize(end, '\0');

    std::vector<std::uint32_t> rows(n), columns(n);
    std::uint32_t total = 0;
    for (std::uint64_t k = 0; k < span; ++k) {
        const auto b = static_cast<unsigned char>(image[first + k]);
        rows[k / n] += b;
        columns[k % n] += b;
        total += b;
    }
    put32(image, kHeaderSumAt, total);
    for (std::uint64_t i = 0; i < n; ++i) {
        put32(image, first + span + 4 * i, rows[i]);
        put32(image, first + span + 4 * (n + i), columns[i]);
    }
}

}  // namespace fuzz
