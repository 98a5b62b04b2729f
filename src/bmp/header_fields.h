// The 16 header fields as members of the two records, for the code that reads, writes
// and byte-swaps them field by field.
#pragma once

#include <cstdint>
#include <string_view>
#include <type_traits>

#include "bmp/layout.h"

namespace vantrel {

// visit(field, member) for each of the 16 fields in file order, member being the
// record's field (const when the record is). Width and signedness are the member's own.
template <typename FileHeader, typename InfoHeader, typename Visit>
constexpr void ForEachHeaderField(FileHeader& file, InfoHeader& info, Visit&& visit) {
    std::size_t next = 0;
    const auto field = [&next, &visit](auto& member) { visit(HeaderFields[next++], member); };
    field(file.bfType);
    field(file.bfSize);
    field(file.bfReserved1);
    field(file.bfReserved2);
    field(file.bfOffBits);
    field(info.biSize);
    field(info.biWidth);
    field(info.biHeight);
    field(info.biPlanes);
    field(info.biBitCount);
    field(info.biCompression);
    field(info.biSizeImage);
    field(info.biXPelsPerMeter);
    field(info.biYPelsPerMeter);
    field(info.biClrUsed);
    field(info.biClrImportant);
}

// The table and the records agree: every member has its field's width and signedness,
// and the fields lie back to back.
constexpr bool TableMatchesRecords() {
    BmpFileHeader file;
    BmpInfoHeader info;
    bool matches = true;
    std::uint32_t offset = 0;
    ForEachHeaderField(file, info, [&](const HeaderField& field, auto& member) {
        using Value = std::remove_cvref_t<decltype(member)>;
        matches = matches && field.offset == offset && field.width == sizeof(Value) &&
                  field.isSigned == std::is_signed_v<Value>;
        offset += static_cast<std::uint32_t>(sizeof(Value));
    });
    return matches && offset == HeadersSize;
}
static_assert(TableMatchesRecords(), "HeaderFields describes the members of the two records");

constexpr std::uint16_t ByteSwap16(std::uint16_t value) {
    return static_cast<std::uint16_t>((value >> 8) | (value << 8));
}

constexpr std::uint32_t ByteSwap32(std::uint32_t value) {
    return (value >> 24) | ((value >> 8) & 0x0000FF00u) | ((value << 8) & 0x00FF0000u) |
           (value << 24);
}

}  // namespace vantrel
