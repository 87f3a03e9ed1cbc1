// Self-extracting RAR and 7Z uploads: a DOS program's stub with the archive after it, read as 7z
// and unar read them; the archive is looked for no further than unrar looks.
#include "archive/formats/archive_after_stub.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "archive/formats/rar_reader.h"
#include "archive/formats/sevenz_reader.h"
#include "support/archives.h"
#include "support/format_fixtures.h"
#include "support/program_runs.h"
#include "support/rar_writer.h"

namespace descpull::testing {
namespace {
namespace fs = std::filesystem;

// A DOS program's stub of `size` bytes; `decoy` is put inside it, as code may hold any bytes.
std::string DosStub(size_t size, const std::string& decoy = "") {
  std::string stub = "MZ" + std::string(30, '\0') + decoy + "This program requires DOS.\r\n$";
  return stub + Noise(size - stub.size(), 3);
}

class SelfExtractorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("descpull-sfx-" + std::to_string(getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

// 7z writes the stub it is given before the archive; a signature in the stub whose start header
// does not check is passed over, as 7z passes it. 7z itself opens such an upload under a
// program's name only: named .7Z, it looks for the archive at the start alone.
TEST_F(SelfExtractorTest, SevenZipAfterAStubReadsAs7zExtractsIt) {
  if (!HaveProgram("7z")) GTEST_SKIP() << "7z is missing";
  const std::string diz = "A self-extracting upload\r\n";
  WriteBytes(dir_ / "stub.sfx", DosStub(30000, std::string("7z\xBC\xAF\x27\x1C\x00\x04", 8)));
  for (const char* method : {"LZMA2", "PPMd"}) {
    fs::path archive = dir_ / (std::string(method) + ".EXE");
    Make7z(archive, {{"FILE_ID.DIZ", diz}, {"DATA.BIN", Noise(20000, 4)}},
           {std::string("-m0=") + method, "-sfx" + (dir_ / "stub.sfx").string()});
    std::string bytes = ReadBytes(archive);
    ASSERT_EQ(bytes.substr(0, 2), "MZ");
    std::vector<RootMember> members;
    ASSERT_TRUE(Read7zRootMembers(bytes, {"FILE_ID.DIZ"}, kReadLimits, members)) << method;
    EXPECT_TRUE(members[0].fits) << method;
    EXPECT_EQ(members[0].bytes, diz) << method;
    fs::path out = dir_ / (std::string("out") + method);
    ASSERT_EQ(RunProgram({"7z", "x", "-bd", "-y", "-o" + out.string(), archive.string()}, dir_)
                  .exitStatus,
              0);
    EXPECT_EQ(ReadBytes(out / "FILE_ID.DIZ"), diz);
  }
}

// RAR 2.9 and RAR 5 archives after a stub, laid out here and, where the corpus is at hand, the
// published packed ones: the member is what the archive alone gives, and what unar extracts from
// the self-extractor (unar reads no RAR 5 one).
TEST_F(SelfExtractorTest, RarAfterAStubReadsAsTheArchiveAlone) {
  struct Case {
    std::string what;
    std::string archive;
    std::string name;
  };
  std::vector<Case> cases{
      {"laid out, RAR 2.9", LayOutRar4({{"FILE_ID.DIZ", "laid out\r\n"}}, RarVersion::k29),
       "FILE_ID.DIZ"},
      {"laid out, RAR 5", LayOutRar5({{"FILE_ID.DIZ", "laid out 5\r\n"}}), "FILE_ID.DIZ"}};
  if (MissingCorpusArchives({"Rar4.rar", "Rar5.rar"}).empty()) {
    cases.push_back({"published, RAR 2.9", ReadBytes(CorpusArchive("Rar4.rar")), "тест.txt"});
    cases.push_back({"published, RAR 5", ReadBytes(CorpusArchive("Rar5.rar")), "тест.txt"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<RootMember> alone, after;
    ASSERT_TRUE(ReadRarRootMembers(c.archive, {c.name}, kReadLimits, alone));
    ASSERT_TRUE(alone[0].fits);
    std::string upload = DosStub(40000) + c.archive;
    ASSERT_TRUE(ReadRarRootMembers(upload, {c.name}, kReadLimits, after));
    ASSERT_TRUE(after[0].fits);
    EXPECT_EQ(after[0].bytes, alone[0].bytes);
    if (HaveProgram("unar") && c.what.ends_with("2.9")) {
      WriteBytes(dir_ / "SFX.RAR", upload);
      EXPECT_EQ(UnarMember(dir_ / "SFX.RAR", c.name).value_or(""), alone[0].bytes);
    }
  }
}

// Only a program's bytes are searched, and only as far as unrar searches them.
TEST(ArchiveAfterStubTest, LooksOnlyIntoAProgramsStubWithinTheBound) {
  auto always = [](std::string_view) { return true; };
  const std::string archive = "Rar!\x1A\x07";
  struct Case {
    std::string upload;
    size_t expectedAt;  // where the archive found starts; 0: the upload as it is
  };
  std::string stub = DosStub(1000);
  std::string longStub = DosStub(kLargestStub + 1);
  for (const Case& c :
       {Case{stub + archive, stub.size()}, Case{"XZ" + stub.substr(2) + archive, 0},
        Case{DosStub(kLargestStub) + archive, kLargestStub}, Case{longStub + archive, 0}}) {
    std::string_view found = ArchiveAfterStub(c.upload, archive, always);
    EXPECT_EQ(static_cast<size_t>(found.data() - c.upload.data()), c.expectedAt);
  }
}

}  // namespace
}  // namespace descpull::testing
