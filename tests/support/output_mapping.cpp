/*
 * Checks whether a folder takes mapped outputs by mapping a probe file under a chosen mapping and
 * then abandoning it. Also names mappings for parameterised tests.
 */
#include "support/output_mapping.h"

#include "files/output_file.h"

namespace vantrel {

bool MapsOutputIn(const std::string& folder, OutputMapping mapping, std::uint64_t size) {
    // The previous mapping is restored on every return, including the early false.
    const ScopedOutputMapping chosen(mapping);
    OutputFile probe;
    const std::string path = folder + "/mapping-probe.bmp";
    if (!probe.Open(path.c_str())) return false;
    const bool mapped = probe.Map(size);
    probe.Abandon();
    return mapped;
}

std::string NameOf(const testing::TestParamInfo<OutputMapping>& mapping) {
    switch (mapping.param) {
        case OutputMapping::WhereFaster:
            return "WhereFaster";
        case OutputMapping::WhereSafe:
            return "Mapped";
        case OutputMapping::Never:
            return "Written";
    }
    // Reached only for a value outside the enum's cases.
    return "Unknown";
}

}  // namespace vantrel
