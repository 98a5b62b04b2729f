#include "file_bytes.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace vantrel {

std::vector<std::uint8_t> ReadFileBytes(const std::string& path) {
    return ReadFileIfPresent(path).value_or(std::vector<std::uint8_t>{});
}

std::optional<std::vector<std::uint8_t>> ReadFileIfPresent(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in),
                                     std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace vantrel
