/*
 * Tests the raw file helpers on small files written to a temporary folder: the empty handle
 * OpenFile gives on failure, ReadExactly's all-or-nothing result for whole items, and ReadField's
 * little-endian decoding, which leaves its target unchanged when too few bytes remain.
 */
#include "files/file_stream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "support/file_bytes.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

class FileStreamTest : public ::testing::Test {
  protected:
    FileHandle Open(const std::vector<std::uint8_t>& bytes) {
        WriteFileBytes(path, bytes);
        return OpenFile(path.c_str(), "rb");
    }

    TempDir dir;
    // Declared after dir, and members initialise in declaration order, so dir exists before its
    // path is formed.
    std::string path = dir.Path("data.bin");
};

TEST_F(FileStreamTest, OpenFileGivesAnEmptyHandleForNullAndMissingPaths) {
    EXPECT_FALSE(OpenFile(nullptr, "rb"));
    EXPECT_FALSE(OpenFile(dir.Path("missing.bmp").c_str(), "rb"));
}

TEST_F(FileStreamTest, ReadExactlyIsTrueOnlyWhenEveryItemArrives) {
    FileHandle file = Open({1, 2, 3, 4, 5});
    ASSERT_TRUE(file);
    std::uint8_t buffer[4] = {};
    EXPECT_TRUE(ReadExactly(buffer, 2, 2, file.get()));
    // Two 2-byte items take bytes 1 to 4, so the last buffer byte holds 4 and one byte is left in
    // the file.
    EXPECT_EQ(buffer[3], 4);
    EXPECT_FALSE(ReadExactly(buffer, 2, 1, file.get())) << "one byte left for a 2-byte item";
    // At the end of the file nothing more is read.
    buffer[0] = 99;
    EXPECT_FALSE(ReadExactly(buffer, 1, 1, file.get()));
    EXPECT_EQ(buffer[0], 99);
}

TEST_F(FileStreamTest, FieldsAreLittleEndianAndAFailedReadKeepsTheField) {
    FileHandle file = Open({0x42, 0x4D, 0x44, 0x33, 0x22, 0x11, 0xFE});
    ASSERT_TRUE(file);
    std::uint16_t type = 0;
    std::uint32_t size = 0;
    EXPECT_TRUE(ReadField(file.get(), type));
    // 0x42 then 0x4D, read little-endian, give 0x4D42, which is 19778.
    EXPECT_EQ(type, 19778);
    EXPECT_TRUE(ReadField(file.get(), size));
    EXPECT_EQ(size, 0x11223344u);
    std::int32_t rest = 7;
    // Only the byte 0xFE remains for a four-byte field.
    EXPECT_FALSE(ReadField(file.get(), rest));
    EXPECT_EQ(rest, 7);
}

}  // namespace
}  // namespace vantrel
