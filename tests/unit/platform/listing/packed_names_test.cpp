// Packed names must come back as they went in, by position and in a walk, across blocks.
#include "platform/listing/packed_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace descpull {
namespace {

TEST(PackedNamesTest, NamesComeBackByPositionAndInOrderAcrossBlocks) {
  // Names of every length from 0 to a host name's longest, enough of them to fill several blocks.
  std::vector<std::string> appended;
  for (int i = 0; i < 2000; ++i) {
    std::string name = std::to_string(i) + "\xe9";
    name.resize(i % 256, static_cast<char>('a' + i % 26));
    appended.push_back(name);
  }
  PackedNames names;
  std::vector<uint32_t> positions;
  for (const std::string& name : appended) {
    std::optional<uint32_t> position = names.Append(name);
    ASSERT_TRUE(position) << name.size();
    positions.push_back(*position);
  }
  ASSERT_GT(names.storedBytes(), size_t{3} << 16);  // four blocks at least
  for (size_t i = 0; i < appended.size(); ++i) EXPECT_EQ(names.At(positions[i]), appended[i]);
  std::vector<std::string> walked;
  names.ForEach([&](std::string_view name) { walked.emplace_back(name); });
  EXPECT_EQ(walked, appended);
}

TEST(PackedNamesTest, NameLongerThanAHostsIsRefused) {
  PackedNames names;
  EXPECT_FALSE(names.Append(std::string(256, 'n')));
  EXPECT_EQ(names.storedBytes(), 0u);
  int walked = 0;
  names.ForEach([&](std::string_view) { ++walked; });
  EXPECT_EQ(walked, 0);
}

}  // namespace
}  // namespace descpull
