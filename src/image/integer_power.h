// base to the power exponent in wrapping 32-bit arithmetic; 1 for exponent <= 0. The
// palette sizes come from it: 2^depth, and 2^24 at 32 bits.
#pragma once

#include <cstdint>

namespace vantrel {

std::int32_t IntegerPower(std::int32_t base, std::int32_t exponent);

}  // namespace vantrel
