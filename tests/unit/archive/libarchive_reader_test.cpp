// The libarchive readers over an archive in memory and over the same bytes read by position
// (how an archive too large for memory is read): both forms must find the same members, and a
// source that fails must never pass for an archive.
#include "archive/formats/libarchive_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/archives.h"

namespace descpull::testing {
namespace {
namespace fs = std::filesystem;

// The bytes by position, as a descriptor gives them.
ArchiveBytes ReadAt(const std::string& bytes) {
  return [&bytes](uint64_t offset, char* buffer, size_t size) -> int64_t {
    if (offset >= bytes.size()) return 0;
    size_t got = std::min<size_t>(size, bytes.size() - offset);
    std::memcpy(buffer, bytes.data() + offset, got);
    return static_cast<int64_t>(got);
  };
}

class LibarchiveReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "descpull-libarchive-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { fs::remove_all(folder_); }

  // A ZIP made by the real zip, larger than the bound: a stored member of noise beside the
  // description files, one of them in a folder.
  std::string LargeZip() {
    fs::path archive = folder_ / "large.zip";
    MakeZip(archive,
            {{"NOISE.BIN", Noise(kMemberBound + kMemberBound / 2, 7)},
             {"FILE_ID.DIZ", "a large one\r\n"},
             {"DOCS/DESC.SDI", "in a folder\r\n"}},
            Packing::kStored);
    std::ifstream in(archive, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  fs::path folder_;
};

TEST_F(LibarchiveReaderTest, InMemoryAndByPositionFindTheSameMembers) {
  const std::string zip = LargeZip();
  const std::vector<std::string> names = {"file_id.diz", "DESC.SDI", "NOISE.BIN"};
  std::vector<RootMember> inMemory(names.size());
  std::vector<RootMember> byPosition(names.size());
  ASSERT_TRUE(
      ReadZipRootMembersWithLibarchive(std::string_view(zip), names, kMemberBound, inMemory));
  ASSERT_TRUE(
      ReadZipRootMembersWithLibarchive(ReadAt(zip), zip.size(), names, kMemberBound, byPosition));
  for (const std::vector<RootMember>* members : {&inMemory, &byPosition}) {
    const std::vector<RootMember>& found = *members;
    EXPECT_EQ(found[0].matches, 1);
    EXPECT_TRUE(found[0].fits);
    EXPECT_EQ(found[0].bytes, "a large one\r\n");
    EXPECT_TRUE(found[0].modified.has_value());
    EXPECT_EQ(found[1].matches, 0);  // only in a folder
    EXPECT_EQ(found[2].matches, 1);
    EXPECT_FALSE(found[2].fits);  // over the bound
  }
  EXPECT_EQ(ReadStoredPathsWithLibarchive(LibarchiveFormat::kZip, ReadAt(zip), zip.size()),
            (std::vector<std::string>{"NOISE.BIN", "FILE_ID.DIZ", "DOCS/DESC.SDI"}));
}

TEST_F(LibarchiveReaderTest, FailingOrCutSourceIsNotTaken) {
  const std::string zip = LargeZip();
  const std::vector<std::string> names = {"FILE_ID.DIZ"};
  ArchiveBytes failing = [](uint64_t, char*, size_t) -> int64_t { return -1; };
  // Failing once past the start, where the central directory lies.
  ArchiveBytes failingLate = [&zip](uint64_t offset, char* buffer, size_t size) -> int64_t {
    if (offset > 0) return -1;
    return ReadAt(zip)(offset, buffer, size);
  };
  const std::string cut = zip.substr(0, zip.size() / 2);
  for (const ArchiveBytes* source : {&failing, &failingLate}) {
    std::vector<RootMember> members(names.size());
    EXPECT_FALSE(
        ReadZipRootMembersWithLibarchive(*source, zip.size(), names, kMemberBound, members));
    EXPECT_FALSE(
        ReadStoredPathsWithLibarchive(LibarchiveFormat::kZip, *source, zip.size()).has_value());
  }
  std::vector<RootMember> members(names.size());
  EXPECT_FALSE(
      ReadZipRootMembersWithLibarchive(std::string_view(cut), names, kMemberBound, members));
  EXPECT_FALSE(
      ReadZipRootMembersWithLibarchive(ReadAt(cut), cut.size(), names, kMemberBound, members));
}

}  // namespace
}  // namespace descpull::testing
