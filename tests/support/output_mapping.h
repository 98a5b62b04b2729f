// Tests that run a writer through the mapped output and through the writes it falls back
// to: the choice set for a test's span and put back after it, and whether a folder's file
// system takes mapped outputs at all.
#pragma once

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "files/mapped_output.h"

namespace vantrel {

class ScopedOutputMapping {
  public:
    explicit ScopedOutputMapping(OutputMapping mapping) : before_(CurrentOutputMapping()) {
        SetOutputMapping(mapping);
    }
    ~ScopedOutputMapping() { SetOutputMapping(before_); }
    ScopedOutputMapping(const ScopedOutputMapping&) = delete;
    ScopedOutputMapping& operator=(const ScopedOutputMapping&) = delete;

  private:
    OutputMapping before_;
};

// Whether an output in folder is mapped under mapping: an output file of size bytes there,
// asked and abandoned.
bool MapsOutputIn(const std::string& folder, OutputMapping mapping, std::uint64_t size = 4096);

// The name of a mapping, for the names of parameterised tests: Mapped (WhereSafe),
// Written (Never).
std::string NameOf(const testing::TestParamInfo<OutputMapping>& mapping);

}  // namespace vantrel
