/*
 * Reverses the byte order of every field in the two BMP header records, walking the shared field
 * table and swapping only the members that lie in the record's own byte range.
 */
#include "bmp/header_fields.h"
#include "bmp/layout.h"

namespace vantrel {

namespace {

void Swap(std::uint16_t& field) {
    field = ByteSwap16(field);
}
void Swap(std::uint32_t& field) {
    field = ByteSwap32(field);
}
void Swap(std::int32_t& field) {
    // A signed field is swapped through its unsigned bit pattern, so negative heights keep their
    // bits.
    field = static_cast<std::int32_t>(ByteSwap32(static_cast<std::uint32_t>(field)));
}

}  // namespace

void BmpFileHeader::ReverseByteOrder() {
    BmpInfoHeader ignored;
    ForEachHeaderField(*this, ignored, [](const HeaderField& field, auto& member) {
        // The offset test below 14 picks the file header's fields; the scratch info record only
        // fills the second slot.
        if (field.offset < FileHeaderSize) Swap(member);
    });
}

void BmpInfoHeader::ReverseByteOrder() {
    BmpFileHeader ignored;
    ForEachHeaderField(ignored, *this, [](const HeaderField& field, auto& member) {
        if (field.offset >= FileHeaderSize) Swap(member);
    });
}

}  // namespace vantrel
