// What the processor offers beyond its baseline, asked once, when first needed.
#pragma once

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#include <cpuid.h>

namespace vantrel {

// Asked with CPUID at the first call rather than through __builtin_cpu_supports, whose
// table the runtime fills at every start-up: under a hypervisor each CPUID traps, and a
// job that never widens a row would pay for them all the same.
inline bool ProcessorHasSsse3() {
    static const bool has = [] {
        unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
        return __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0 && (ecx & bit_SSSE3) != 0;
    }();
    return has;
}

}  // namespace vantrel
#endif
