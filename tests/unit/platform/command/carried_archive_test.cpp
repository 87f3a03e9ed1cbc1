// Self-extracting programs: the archive behind a DOS stub, of each format, made by the real
// tools, and the published self-extractors of the corpus, read as the real extractors read them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "archive/archive_formats.h"
#include "archive/carried_places.h"
#include "platform/command/library_extractor.h"
#include "support/archives.h"
#include "support/format_fixtures.h"
#include "support/program_runs.h"
#include "support/rar_writer.h"

namespace descpull::testing {
namespace {
namespace fs = std::filesystem;
using namespace std::literals;

const std::vector<std::string> kEveryCarried = {"ZIP", "ARJ", "LZH", "RAR",
                                                "7Z",  "ARC", "PAK", "ZOO"};

// A DOS program of `size` bytes whose code holds bytes like each format's signature, as a stub
// that looks for its archive may hold them.
std::string StubWithDecoys(size_t size) {
  const std::string decoys(
      "PK\x03\x04Rar!\x1A\x07\x00"
      "7z\xBC\xAF\x27\x1C\x00\x04\x60\xEA\x10\x00zz-lh5-\x1A\x08"sv);
  std::string stub = "MZ" + std::string(30, '\0') + decoys + "This program extracts itself.$";
  return stub + Noise(size - stub.size(), 11);
}

// The corpus's self-extractors: in $DESCPULL_TEST_ARCHIVES/exe, where a developer keeps copies,
// else in the shared corpus beside this repository.
fs::path SelfExtractorsFolder() { return SharedCorpusFolder("formats2/exe"); }

// A DOS program of `size` bytes with no byte like a signature.
std::string PlainStub(size_t size) { return "MZ" + std::string(size - 2, '\x90'); }

class CarriedArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("descpull-carried-" + std::to_string(getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // What our extraction of `names` leaves in a fresh folder, by file name.
  std::map<std::string, std::string> OursOf(
      const fs::path& program, const std::vector<std::string>& names,
      const std::vector<std::string>& formats = kEveryCarried) {
    fs::path out = dir_ / ("ours-" + program.filename().string());
    fs::remove_all(out);
    fs::create_directories(out);
    MemberTarget target;
    target.directory = out.string();
    std::vector<const ArchiveFormat*> rows;
    for (const std::string& format : formats) rows.push_back(FindArchiveFormat(format));
    ExtractCarriedRootMembers(rows, program.string(), names, target);
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(out))
      files[entry.path().filename().string()] = ReadBytes(entry.path());
    return files;
  }

  // The member as a real extractor run in a fresh folder leaves it; none when it leaves none.
  std::optional<std::string> JudgeOf(const std::vector<std::string>& argv,
                                     const std::string& name) {
    fs::path out = dir_ / ("judge-" + std::to_string(judged_++));
    fs::create_directories(out);
    RunProgram(argv, out);  // unzip ends with 1 on a stub it passed over
    if (!fs::exists(out / name)) return std::nullopt;
    return ReadBytes(out / name);
  }

  fs::path dir_;
  int judged_ = 0;
};

// Each format behind a stub that holds every format's signature: what the format's own extractor
// takes out of the program, ours takes, whatever other formats are enabled.
TEST_F(CarriedArchiveTest, EachFormatBehindAStubAsItsExtractorReadsIt) {
  const std::string diz = "Behind a stub\r\n";
  const std::vector<ArchiveMember> members{{"FILE_ID.DIZ", diz}, {"PROGRAM.DAT", Noise(5000, 2)}};
  const std::string stub = StubWithDecoys(20000);
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> make;
    std::vector<std::string> judge;  // the program's path follows the first word
    const char* tool;
  };
  auto behindStub = [&](const std::function<void(const fs::path&)> makeArchive) {
    return [=, this](const fs::path& program) {
      fs::path inner = dir_ / ("inner-" + program.filename().string());
      makeArchive(inner);
      WriteBytes(program, stub + ReadBytes(inner));
    };
  };
  std::vector<Case> cases{
      {"ZIPRAW.EXE",
       behindStub([&](const fs::path& a) { MakeZip(a, members); }),
       {"unzip", "-qq", "-o"},
       "unzip"},
      {"ZIPADJ.EXE",
       [&](const fs::path& program) {
         behindStub([&](const fs::path& a) { MakeZip(a, members); })(program);
         ASSERT_EQ(RunProgram({"zip", "-q", "-A", program.string()}, dir_).exitStatus, 0);
       },
       {"unzip", "-qq", "-o"},
       "unzip"},
      {"ARJSFX.EXE",
       behindStub([&](const fs::path& a) { MakeArj(a, members); }),
       {"arj", "e", "-y"},
       "arj"},
      {"LZHSFX.EXE",
       behindStub([&](const fs::path& a) { MakeLzh(a, members); }),
       {"lha", "e"},
       "lha"},
      {"7ZSFX.EXE",
       [&](const fs::path& program) {
         WriteBytes(dir_ / "stub.sfx", stub);
         Make7z(program, {{"FILE_ID.DIZ", diz}, {"PROGRAM.DAT", Noise(5000, 2)}},
                {"-sfx" + (dir_ / "stub.sfx").string()});
       },
       {"7z", "e", "-bd", "-y"},
       "7z"},
      {"RARSFX.EXE",
       [&](const fs::path& program) {
         WriteBytes(program, stub + LayOutRar4({{"FILE_ID.DIZ", diz}}, RarVersion::k29));
       },
       {"7z", "e", "-bd", "-y"},
       "7z"},  // unar takes the stub's marker for the archive's
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!HaveProgram(c.tool)) {
      ADD_FAILURE() << c.tool << " is missing";  // tools/setup installs every one
      continue;
    }
    fs::path program = dir_ / c.name;
    c.make(program);
    ASSERT_EQ(ReadBytes(program).substr(0, 2), "MZ");
    std::vector<std::string> argv = c.judge;
    argv.push_back(program.string());
    EXPECT_EQ(JudgeOf(argv, "FILE_ID.DIZ"), diz);
    EXPECT_EQ(OursOf(program, {"Desc.Sdi", "File_ID.Diz"}),
              (std::map<std::string, std::string>{{"File_ID.Diz", diz}}));
  }
}

// Only an enabled format's archive is read, however clearly it is there. The bound is the same for
// every format, ZIP's too, whose directory is found from the end: a signature within it is a place
// to read from (a reader that searches on, as ARJ's does, searches as far again).
TEST_F(CarriedArchiveTest, OnlyEnabledFormatsWithinTheBound) {
  const std::string diz = "Only when enabled\r\n";
  MakeZip(dir_ / "inner.zip", {{"FILE_ID.DIZ", diz}});
  MakeArj(dir_ / "inner.arj", {{"FILE_ID.DIZ", diz}});
  const std::string zip = ReadBytes(dir_ / "inner.zip"), arj = ReadBytes(dir_ / "inner.arj");
  const std::string rar = LayOutRar4({{"FILE_ID.DIZ", diz}}, RarVersion::k29);
  const std::map<std::string, std::string> taken{{"File_ID.Diz", diz}}, none;
  struct Case {
    std::string name;
    std::string bytes;
    std::vector<std::string> formats;
    std::map<std::string, std::string> expected;
  };
  const std::vector<Case> cases{
      {"ZIP.EXE", StubWithDecoys(3000) + zip, {"RAR", "7Z", "ARJ"}, none},
      {"RAR.EXE", StubWithDecoys(3000) + rar, {"ZIP", "ARJ", "LZH", "7Z"}, none},
      {"RARON.EXE", StubWithDecoys(3000) + rar, {"RAR"}, taken},
      // The first archive that holds a wanted member: an ARJ, then a ZIP.
      {"TWO.EXE", StubWithDecoys(3000) + arj + zip, {"ZIP", "ARJ"}, taken},
      {"ATBOUND.EXE", PlainStub(kLargestStub) + arj, {"ARJ"}, taken},
      {"ZIPATBND.EXE", PlainStub(kLargestStub) + zip, {"ZIP"}, taken},
      {"PASTZIP.EXE", PlainStub(kLargestStub + 1) + zip, {"ZIP"}, none},
      {"PASTARJ.EXE", PlainStub(kLargestStub + 1) + arj, {"ARJ"}, none},
      {"PASTRAR.EXE", PlainStub(kLargestStub + 1) + rar, {"RAR"}, none},
      // Not a program: a stub without "MZ" carries nothing.
      {"NOTMZ.EXE", "XY" + StubWithDecoys(3000).substr(2) + zip, {"ZIP"}, none},
  };
  for (const Case& c : cases) {
    WriteBytes(dir_ / c.name, c.bytes);
    EXPECT_EQ(OursOf(dir_ / c.name, {"File_ID.Diz"}, c.formats), c.expected) << c.name;
  }
}

// The corpus's self-extractors, published ones with Windows stubs and ones laid out behind a
// DOS stub: each member as unar or 7z extracts it, and nothing from a program without an archive.
TEST_F(CarriedArchiveTest, CorpusSelfExtractorsAsTheirExtractorsRead) {
  struct Case {
    std::string file;
    std::string member;  // empty: nothing is extracted
    const char* judge;
  };
  const std::vector<Case> cases{
      {"la_rar_sfx.exe", "test.txt", "unar"},
      {"made_rar_sfx.exe", "test.txt", "unar"},
      {"la_rar5_sfx.exe", "test.txt.txt", "7z"},
      {"la_7zip_sfx_pe.exe", "test.txt.txt", "7z"},
      {"la_7zip_sfx_modified_pe.exe", "test.txt.txt", "7z"},
      {"made_7z_sfx.exe", "README.TXT", "7z"},
      {"made_zip_sfx_adjusted.exe", "README.TXT", "7z"},
      {"made_zip_sfx_unadjusted.exe", "README.TXT", "7z"},
      {"made_arj_sfx.exe", "README.TXT", "unar"},
      {"made_lzh_sfx.exe", "README.TXT", "7z"},
      {"la_7zip_sfx_boundary_pe.exe", "", nullptr},
      {"mz_stub_small.exe", "", nullptr},
      {"mz_stub_big.exe", "", nullptr},
      {"plain_fake_signatures.exe", "", nullptr},
      {"plain_truncated_zip.exe", "", nullptr},
      {"plain_text.exe", "", nullptr},
  };
  const fs::path folder = SelfExtractorsFolder();
  for (const Case& c : cases)
    if (!fs::exists(folder / c.file)) GTEST_SKIP() << c.file << " is not in " << folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    fs::path program = folder / c.file;
    std::string name = c.member.empty() ? "README.TXT" : c.member;
    std::map<std::string, std::string> ours = OursOf(program, {name, "test.txt", "FILE_ID.DIZ"});
    if (c.member.empty()) {
      EXPECT_TRUE(ours.empty());
      continue;
    }
    std::optional<std::string> judged =
        std::string(c.judge) == "unar" ? UnarMember(program, c.member)
                                       : JudgeOf({"7z", "e", "-bd", "-y", program.string()}, name);
    ASSERT_TRUE(judged) << c.judge << " extracts no " << c.member;
    ASSERT_EQ(ours.count(c.member), 1u);
    EXPECT_EQ(ours[c.member], *judged);
  }
  // ACE self-extractors are read once the table has an ACE row; until then they carry nothing.
  if (!FindArchiveFormat("ACE"))
    for (const char* file : {"made_ace1_sfx.exe", "made_ace2_sfx.exe"})
      if (fs::path program = folder / file; fs::exists(program)) {
        EXPECT_TRUE(OursOf(program, {"FILE_ID.DIZ", "README.TXT"}).empty()) << file;
      }
}

// Crafted programs: one of 64 MiB that is all padding, and stubs of signatures, of false ARJ
// headers, of noise: few places are tried, and nothing is taken. (What they cost is measured, see
// the README; here only that they end with nothing.)
TEST_F(CarriedArchiveTest, CraftedProgramsCarryNothing) {
  std::string signatures = "MZ";
  while (signatures.size() < kLargestStub)
    signatures += "PK\x03\x04Rar!\x1A\x07\x00\x60\xEA\x28\x0Azz-lh5-\x1A\x08ZOO "sv;
  std::string arjHeaders = "MZ";
  while (arjHeaders.size() < kLargestStub) arjHeaders += std::string("\x60\xEA\x28\x0A", 4);
  const std::string decoyed = StubWithDecoys(100) + StubWithDecoys(100).substr(2) +
                              arjHeaders.substr(2, 100000) + Noise(kLargestStub, 5);
  struct Case {
    std::string stub;
    size_t size;
  };
  const std::vector<Case> cases{{"MZ", 64 << 20},
                                {signatures, 8 << 20},
                                {arjHeaders, 8 << 20},
                                {decoyed, 8 << 20},
                                {"MZ" + Noise(kLargestStub, 6), 8 << 20}};
  for (const Case& c : cases) {
    WriteBytes(dir_ / "CRAFTED.EXE", c.stub + std::string(c.size - c.stub.size(), '\x90'));
    EXPECT_TRUE(OursOf(dir_ / "CRAFTED.EXE", {"FILE_ID.DIZ"}).empty());
  }
  std::vector<const ArchiveFormat*> every;
  for (const ArchiveFormat& format : ArchiveFormats()) every.push_back(&format);
  EXPECT_LE(CarriedArchivePlaces(signatures, every).size(), every.size() * kPlacesPerFormat);
  EXPECT_TRUE(CarriedArchivePlaces("MZ" + std::string(kLargestStub, '\0'), every).empty());
}

}  // namespace
}  // namespace descpull::testing
