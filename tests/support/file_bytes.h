// Whole files as byte vectors, for tests that build or inspect files byte by byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vantrel {

// The whole file; empty when it cannot be read.
std::vector<std::uint8_t> ReadFileBytes(const std::string& path);
// The whole file, or nothing when there is no file to read.
std::optional<std::vector<std::uint8_t>> ReadFileIfPresent(const std::string& path);
// The whole file as text, byte for byte; empty when it cannot be read.
std::string ReadFileText(const std::string& path);
// Creates or replaces the file; throws std::runtime_error when it cannot.
void WriteFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);
// Overwrites bytes of an existing file from offset on, leaving the rest as it was.
void PatchFileBytes(const std::string& path, std::size_t offset,
                    const std::vector<std::uint8_t>& bytes);

}  // namespace vantrel
