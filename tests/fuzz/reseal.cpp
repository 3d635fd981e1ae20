#include "tests/fuzz/reseal.h"

#include <cstdint>
#include <span>
#include <vector>

#include "engine/table_format.h"

namespace fuzz {
namespace {

// Growing an image costs a write of that many bytes on every run of the
// target; spans far past the input are left to fail the check.
constexpr std::uint64_t kMaxGrowth = 1 << 16;

std::span<std::uint8_t> bytes_of(std::string& image) {
    return {reinterpret_cast<std::uint8_t*>(image.data()), image.size()};
}

}  // namespace

void reseal(std::string& image, std::size_t section_count) {
    if (section_count == 0 || image.size() < vq9::sections_start(section_count)) return;
    const auto bytes = bytes_of(image);
    const std::uint64_t first = vq9::read_descriptor(bytes, 0).offset;
    std::uint64_t span = 0;
    for (std::size_t k = 0; k < section_count; ++k) span += vq9::read_descriptor(bytes, k).length;
    if (span >= vq9::kMaxGuardedSpan) return;
    const std::size_t n = vq9::trailer_sum_count(span);
    const std::uint64_t end = first + span + vq9::trailer_size(span);
    if (end > image.size() + kMaxGrowth) return;
    if (end > image.size()) image.resize(end, '\0');

    const auto grown = bytes_of(image);
    std::vector<std::uint32_t> rows(n), columns(n);
    vq9::add_integrity_sums(grown.subspan(first, span), rows, columns);
    std::uint32_t total = 0;
    for (const std::uint32_t r : rows) total += r;
    vq9::write_be32(grown, vq9::kHeaderSumAt, total);
    for (std::size_t i = 0; i < n; ++i) {
        vq9::write_be32(grown, first + span + 4 * i, rows[i]);
        vq9::write_be32(grown, first + span + 4 * (n + i), columns[i]);
    }
}

}  // namespace fuzz
