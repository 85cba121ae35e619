// The PATH chunk as the writer lays it out: the slot table with its empty
// slots and each record's fields and points. Loading it back is tested with
// the runner's motion tests.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "datafile/writer.h"
#include "runner/world/datafile/data_cursor.h"

TEST(DataFileWriterPaths, RecordsAndEmptySlots) {
  zqdata::DataFile file;
  zqdata::PathDef curve;
  curve.name = "pCurve";
  curve.smooth = true;
  curve.closed = false;
  curve.precision = 6;
  curve.points = {{1.5f, -2.0f, 100.0f}, {30.0f, 40.0f, 25.0f}};
  zqdata::PathDef hole;
  hole.empty = true;
  zqdata::PathDef unnamed;
  file.paths = {curve, hole, unnamed};
  std::vector<uint8_t> bytes;
  std::string error;
  zqdata::Layout layout;
  ASSERT_TRUE(file.Write(&bytes, &error, &layout)) << error;
  ASSERT_EQ(layout.chunkOffsets.count("PATH"), 1u);

  const DataCursor image(bytes.data(), static_cast<uint32_t>(bytes.size()));
  const uint32_t payload = layout.chunkOffsets["PATH"] + 8;
  auto word = [&](uint32_t at) {
    uint32_t v = 0;
    EXPECT_TRUE(image.U32(at, &v)) << at;
    return v;
  };
  auto real = [&](uint32_t at) {
    float v = 0;
    EXPECT_TRUE(image.F32(at, &v)) << at;
    return v;
  };
  ASSERT_EQ(word(payload), 3u);
  EXPECT_EQ(word(payload + 8), 0u) << "an empty slot is a 0 offset";

  const uint32_t first = word(payload + 4);
  ASSERT_NE(image.String(word(first)), nullptr);
  EXPECT_STREQ(image.String(word(first)), "pCurve");
  const uint32_t fields[] = {1, 0, 6, 2};  // kind, closed, precision, count
  for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(word(first + 4 + 4 * k), fields[k]) << "field " << k;
  const float points[] = {1.5f, -2.0f, 100.0f, 30.0f, 40.0f, 25.0f};
  for (uint32_t k = 0; k < 6; ++k) EXPECT_EQ(real(first + 20 + 4 * k), points[k]) << "point value " << k;

  const uint32_t third = word(payload + 12);
  EXPECT_EQ(word(third), 0u) << "no name";
  EXPECT_EQ(word(third + 8), 1u) << "closed by default";
  EXPECT_EQ(word(third + 16), 0u);
}
