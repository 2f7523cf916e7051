// Filling runs of 32-bit pixels with one value, at the speed of the machine's
// stores. The drawing code and the benchmarks' floor both fill through this.
#pragma once

#include <cstddef>
#include <cstdint>

namespace orvalis {

// p[0 .. n) := value.
void FillPixels(std::uint32_t* p, std::size_t n, std::uint32_t value);

}  // namespace orvalis
