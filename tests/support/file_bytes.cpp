/*
 * Reads and writes whole files as byte vectors or text through binary streams, so no byte is
 * translated on the way. Reading goes through ReadAll in 64 KiB blocks, and the write and patch
 * helpers throw std::runtime_error when the stream fails.
 */
#include "file_bytes.h"

#include <array>
#include <fstream>
#include <stdexcept>

namespace vantrel {

std::vector<std::uint8_t> ReadFileBytes(const std::string& path) {
    // A missing file and an empty one both give an empty vector.
    return ReadFileIfPresent(path).value_or(std::vector<std::uint8_t>{});
}

namespace {

// Everything left in the stream, read a block at a time: a character at a time costs
// seconds for the larger test pictures in the unoptimised builds.
template <typename Bytes>
Bytes ReadAll(std::ifstream& in) {
    Bytes bytes;
    std::array<char, std::size_t{1} << 16> block;
    // The final read of a partial block fails but still reports its count, so those bytes are
    // appended too: a 70,000-byte file arrives as 65,536 bytes, then 4,464.
    while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0)
        bytes.insert(bytes.end(), block.data(), block.data() + in.gcount());
    return bytes;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> ReadFileIfPresent(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return ReadAll<std::vector<std::uint8_t>>(in);
}

std::string ReadFileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return in ? ReadAll<std::string>(in) : std::string();
}

void WriteFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

void PatchFileBytes(const std::string& path, std::size_t offset,
                    const std::vector<std::uint8_t>& bytes) {
    // Without trunc or app the file must already exist; if it cannot be opened, the stream fails
    // and the check below throws.
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(static_cast<std::streamoff>(offset));
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    if (!file) throw std::runtime_error("cannot patch " + path);
}

}  // namespace vantrel
