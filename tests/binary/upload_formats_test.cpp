// Whole runs of the real binary with DESCPULL_FORMATS: which names are uploads, RAR and 7Z uploads
// read in process also under COMSPEC, and uploads read by what their bytes are.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/ace_writer.h"
#include "support/archives.h"
#include "support/crafted_streams.h"
#include "support/format_fixtures.h"
#include "support/host_tree.h"
#include "support/list_entry.h"
#include "support/old_packers.h"
#include "support/program_runs.h"
#include "support/rar_writer.h"

namespace descpull::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kEveryFormat = "zip, arj lzh,RAR,7z";

class UploadFormatsTest : public ::testing::Test {
 protected:
  UploadFormatsTest() {
    news = host.MakeFolder("FILES/NEW");
    host.WriteAreaTable({"C:\\FILES\\NEW\\"});
    // RAR 2.0 with a comment and a folder (libunarr reads it) and RAR 5 (libarchive).
    host.WriteFile(news / "OLDIES.RAR", LayOutRar4({{"FILE_ID.DIZ", "file1\r\n"},
                                                    {.name = "DOCS", .folder = true},
                                                    {"DOCS\\FILE2.TXT", "file2\r\n"}},
                                                   RarVersion::k20, "An archive comment\r\n"));
    host.WriteFile(news / "VERSION5.RAR", LayOutRar5({{.name = "DOCS", .folder = true},
                                                      {"DOCS/FILE_ID.DIZ", "in a folder\r\n"},
                                                      {"Desc.Sdi", "a RAR 5 upload\r\n"}}));
    MakeArj(news / "MISNAMED.ZIP", {{"FILE_ID.DIZ", "an ARJ named .ZIP\r\n"}});
    MakeZip(news / "PLAIN.ZIP", {{"FILE_ID.DIZ", "a plain ZIP\r\n"}});
    have7z = HaveProgram("7z");
    if (have7z) {
      Make7z(news / "GAME.7Z",
             {{"DATA.BIN", std::string(50000, 'd')}, {"File_Id.Diz", "7z game\r\n"}},
             {"-m0=LZMA2", "-ms=on"});
      fs::copy_file(news / "GAME.7Z", news / "SEVEN.ZIP");
    }
  }

  std::vector<std::string> Commands() const { return ReadLines(host.root() / "commands"); }

  HostTree host;
  fs::path news;
  bool have7z = false;
};

TEST_F(UploadFormatsTest, UnsetReadsZipArjLzhAndMisnamedOnesByContent) {
  ProgramResult result = host.Run({"1"}, {{"DESCPULL_LOG", "-"}});
  ASSERT_EQ(result.exitStatus, 0) << result.output;
  auto imports = host.Imports();
  ASSERT_EQ(imports.size(), 1u);
  // SEVEN.ZIP is a 7Z, not enabled: the ZIP route reads nothing in it.
  EXPECT_EQ(imports[0].list,
            ListEntry("MISNAMED.ZIP", "an ARJ named .ZIP") + ListEntry("PLAIN.ZIP", "a plain ZIP"));
  EXPECT_EQ(result.output.find(".RAR"), std::string::npos) << result.output;
  EXPECT_EQ(result.output.find(".7Z"), std::string::npos) << result.output;

  // Set but naming no format is as unset.
  ASSERT_EQ(host.Run({"1"}, {{"DESCPULL_FORMATS", " , "}}).exitStatus, 0);
  ASSERT_EQ(host.Imports().size(), 2u);
  EXPECT_EQ(host.Imports()[1].list, imports[0].list);
}

TEST_F(UploadFormatsTest, EveryFormatEnabledReadsRarAnd7zInProcess) {
  if (!have7z) GTEST_SKIP() << "7z is missing";
  ProgramResult result = host.Run({"1"}, {{"DESCPULL_FORMATS", kEveryFormat}});
  ASSERT_EQ(result.exitStatus, 0) << result.output;
  auto imports = host.Imports();
  ASSERT_EQ(imports.size(), 1u);
  const std::string& list = imports[0].list;
  // Directory order: GAME.7Z, MISNAMED.ZIP, OLDIES.RAR, PLAIN.ZIP, SEVEN.ZIP, VERSION5.RAR.
  std::string expected =
      ListEntry("GAME.7Z", "7z game") + ListEntry("MISNAMED.ZIP", "an ARJ named .ZIP") +
      ListEntry("OLDIES.RAR", "file1") + ListEntry("PLAIN.ZIP", "a plain ZIP") +
      ListEntry("SEVEN.ZIP", "7z game") + ListEntry("VERSION5.RAR", "a RAR 5 upload");
  EXPECT_EQ(list, expected);
  // libunarr's own reports (OLDIES.RAR has a folder, which it reports skipping) reach no one.
  EXPECT_EQ(result.output.find("rar.c"), std::string::npos) << result.output;
  for (const auto& entry : fs::directory_iterator(host.home() / "ZTWORK" / "NODE1"))
    ADD_FAILURE() << "left in the work directory: " << entry.path();
}

// A self-extractor under its archive's name: a DOS program's stub, then the archive.
TEST_F(UploadFormatsTest, SelfExtractingRarAnd7zAreReadUnderTheirNames) {
  const std::string stub = "MZ" + std::string(62, '\0') + Noise(30000, 8);
  host.WriteFile(news / "SFX.RAR", stub + HostTree::ReadFile(news / "OLDIES.RAR"));
  std::vector<std::pair<std::string, std::string>> uploads{{"SFX.RAR", "file1"}};
  if (have7z) {
    host.WriteFile(host.root() / "stub.sfx", stub);
    Make7z(news / "SFX.7Z", {{"FILE_ID.DIZ", "a 7z self-extractor\r\n"}},
           {"-m0=PPMd", "-sfx" + (host.root() / "stub.sfx").string()});
    uploads.push_back({"SFX.7Z", "a 7z self-extractor"});
  }
  for (const auto& [name, description] : uploads) {
    ProgramResult result = host.Run({"C:\\FILES\\NEW\\" + name}, {{"DESCPULL_FORMATS", "RAR 7Z"}});
    ASSERT_EQ(result.exitStatus, 0) << result.output;
    auto imports = host.Imports();
    ASSERT_FALSE(imports.empty()) << name << " gave no description";
    EXPECT_EQ(imports.back().list, ListEntry(name, description));
  }
}

// An encrypted member is no description, and the log says why, as for an encrypted ZIP member.
TEST_F(UploadFormatsTest, EncryptedRarMemberIsNamedInTheLog) {
  const RarMember locked{"FILE_ID.DIZ", "locked\r\n", true};
  host.WriteFile(news / "LOCKED.RAR", LayOutRar4({locked}, RarVersion::k29));
  host.WriteFile(news / "LOCKED5.RAR", LayOutRar5({locked}));
  for (const char* name : {"LOCKED.RAR", "LOCKED5.RAR"}) {
    ProgramResult result = host.Run({std::string("C:\\FILES\\NEW\\") + name},
                                    {{"DESCPULL_FORMATS", "RAR"}, {"DESCPULL_LOG", "-"}});
    ASSERT_EQ(result.exitStatus, 0) << result.output;
    EXPECT_NE(result.output.find(std::string(name) + ": no description (File_ID.Diz is encrypted)"),
              std::string::npos)
        << result.output;
  }
}

// A description that a solid block holds behind more than the reader passes over is not decoded,
// and the log says why.
TEST_F(UploadFormatsTest, DescriptionTooFarIntoASolidBlockIsNamedInTheLog) {
  if (!have7z) GTEST_SKIP() << "7z is missing";
  Make7z(news / "DEEP.7Z",
         {{"A.BIN", std::string(kReadLimits.solidPassOver + 1, '\0')}, {"FILE_ID.DIZ", "deep\r\n"}},
         {"-m0=LZMA2", "-ms=on"});
  ProgramResult result =
      host.Run({"C:\\FILES\\NEW\\DEEP.7Z"}, {{"DESCPULL_FORMATS", "7Z"}, {"DESCPULL_LOG", "-"}});
  ASSERT_EQ(result.exitStatus, 0) << result.output;
  EXPECT_NE(result.output.find("DEEP.7Z: no description (File_ID.Diz lies too far into a solid "
                               "stream)"),
            std::string::npos)
      << result.output;
}

// A member that the readers of the formats without a tool find but do not take is named in the
// log with the reason, in words.
TEST_F(UploadFormatsTest, WhyAFoundMemberIsNotTakenIsInTheLog) {
  const std::string diz = "not taken\r\n";
  RarMember folder{"FILE_ID.DIZ", diz};
  folder.headerFlags = 0x00E0;  // the dictionary bits of a folder
  RarMember split{"FILE_ID.DIZ", diz};
  split.headerFlags = 0x0010;                               // continued in the next volume
  std::string arc = LayOutArc("FILE_ID.DIZ", 2, diz, diz);  // stored
  arc[arc.size() - 3] ^= 0x20;                              // in the data: its CRC-16 fails
  struct Case {
    const char* name;
    std::string archive;
    const char* words;
  };
  const Case cases[] = {
      {"FOLDER.RAR", LayOutRar4({folder}, RarVersion::k29), "is a folder"},
      {"SPLIT.RAR", LayOutRar5({split}), "is split across volumes"},
      {"TWICE.RAR", LayOutRar4({{"FILE_ID.DIZ", diz}, {"file_id.diz", diz}}, RarVersion::k20),
       "is in the archive more than once"},
      // No reader finds a description file too large any more: each takes its start.
      {"ODD.ZOO", LayOutZoo({{"FILE_ID.DIZ", 3, diz, diz}}), "is packed by an unknown method"},
      {"SPOILT.ARC", arc, "is damaged"},
  };
  for (const Case& c : cases) {
    host.WriteFile(news / c.name, c.archive);
    ProgramResult result = host.Run({std::string("C:\\FILES\\NEW\\") + c.name},
                                    {{"DESCPULL_FORMATS", "RAR ARC ZOO"}, {"DESCPULL_LOG", "-"}});
    ASSERT_EQ(result.exitStatus, 0) << result.output;
    EXPECT_NE(
        result.output.find(std::string(c.name) + ": no description (File_ID.Diz " + c.words + ")"),
        std::string::npos)
        << c.name << "\n"
        << result.output;
  }
}

// An archive whose listing is longer than the readers list is not read, by its reader or any
// other, and the log says so for each name, also where a self-extractor carries it.
TEST_F(UploadFormatsTest, ListingTooLongToReadIsNamedInTheLog) {
  std::vector<AceMember> many;
  for (uint64_t i = 0; i <= kReadLimits.listedEntries; ++i)
    many.push_back({"M" + std::to_string(i), ""});
  many.push_back({"FILE_ID.DIZ", "behind them\r\n"});
  std::vector<RarMember> manyRar;
  for (const AceMember& member : many) manyRar.push_back({member.path, member.original});
  // A plain 7Z header listing one pack stream more than the readers list (see the 7Z reader's
  // tests for its form).
  const std::string streams = SevenZipArchiveOf(std::string("\x01\x04\x06\x00\xC1\x01\x00", 7));
  const std::string stub = "MZ" + std::string(62, '\0') + Noise(30000, 8);
  const std::pair<const char*, std::string> cases[] = {
      {"MANY.ACE", LayOutAce(many)},
      {"MANY.RAR", LayOutRar5(manyRar)},
      {"LONG.7Z", SevenZipArchiveOf(std::string(kReadLimits.headerListing + 1, '\x01'))},
      {"MANY.7Z", streams},
      {"MANY.EXE", stub + streams},
  };
  for (const auto& [name, archive] : cases) {
    host.WriteFile(news / name, archive);
    ProgramResult result =
        host.Run({std::string("C:\\FILES\\NEW\\") + name},
                 {{"DESCPULL_FORMATS", "ACE 7Z RAR EXE"}, {"DESCPULL_LOG", "-"}});
    ASSERT_EQ(result.exitStatus, 0) << result.output;
    const std::string words = "is not looked for: the archive's listing is too long";
    EXPECT_NE(result.output.find(std::string(name) + ": no description (Desc.Sdi " + words +
                                 ", File_ID.Diz " + words + ")"),
              std::string::npos)
        << name << "\n"
        << result.output;
    EXPECT_NE(result.output.find("1 archive seen, 0 described"), std::string::npos) << name;
  }
}

// ZIP, ARJ and LZH members that no route takes, made by the real archivers, each judged by our
// reader, the library and the real tool in turn: only then is the reason in the log.
TEST_F(UploadFormatsTest, WhyAZipArjOrLzhMemberIsNotTakenIsInTheLog) {
  for (const char* tool : {"zip", "unzip", "arj", "jlha", "lhasa"})
    if (!HaveProgram(tool)) GTEST_SKIP() << tool << " is not installed";
  const fs::path stage = host.root() / "stage";
  // An archive of a folder FILE_ID.DIZ, made by the archiver's own command in the stage.
  auto folderArchive = [&](const std::string& name, std::vector<std::string> command) {
    fs::create_directories(stage / "FILE_ID.DIZ");
    command.push_back((news / name).string());
    command.push_back("FILE_ID.DIZ");
    FinishedRun run = RunProgram(command, stage);
    ASSERT_LE(run.exitStatus, 1) << run.output;  // arj warns of the folder's empty contents
    fs::remove_all(stage);
  };
  folderArchive("FOLDER.ZIP", {"zip", "-q"});
  folderArchive("FOLDER.LZH", {"jlha", "a2"});
  fs::create_directories(stage / "FILE_ID.DIZ");
  ASSERT_EQ(
      RunProgram({"arj", "a", "-y", "-+", "-a1", "-r", (news / "FOLDER.ARJ").string(), "*"}, stage)
          .exitStatus,
      0);
  fs::remove_all(stage);
  const std::string diz = "not taken\r\n";
  MakeZip(news / "LINK.ZIP", {{"README.TXT", diz}, {"FILE_ID.DIZ", "", {}, "README.TXT"}});
  MakeZip(news / "SPOILT.ZIP", {{"FILE_ID.DIZ", diz}}, Packing::kStored);
  ReplaceInFile(news / "SPOILT.ZIP", "taken", "token");  // in the data: its CRC-32 fails
  MakeArj(news / "SPOILT.ARJ", {{"FILE_ID.DIZ", diz}}, Packing::kStored);
  ReplaceInFile(news / "SPOILT.ARJ", "taken", "token");
  MakeLzh(news / "SPOILT.LZH", {{"FILE_ID.DIZ", diz}}, LzhMethod::kLh0);
  ReplaceInFile(news / "SPOILT.LZH", "taken", "token");
  struct Case {
    const char* name;
    const char* words;
  };
  const Case cases[] = {
      {"FOLDER.ZIP", "is a folder"}, {"LINK.ZIP", "is a link"},    {"SPOILT.ZIP", "is damaged"},
      {"FOLDER.ARJ", "is a folder"}, {"SPOILT.ARJ", "is damaged"}, {"FOLDER.LZH", "is a folder"},
      {"SPOILT.LZH", "is damaged"},
  };
  for (const Case& c : cases) {
    ProgramResult result = host.Run({std::string("C:\\FILES\\NEW\\") + c.name},
                                    {{"DESCPULL_FORMATS", "ZIP ARJ LZH"}, {"DESCPULL_LOG", "-"}});
    ASSERT_EQ(result.exitStatus, 0) << result.output;
    EXPECT_NE(
        result.output.find(std::string(c.name) + ": no description (File_ID.Diz " + c.words + ")"),
        std::string::npos)
        << c.name << "\n"
        << result.output;
  }
  // Stored twice: unzip takes one where our reader and the library decline, so it is described
  // and no reason is given.
  MakeZip(news / "TWICE.ZIP", {{"FILE_ID.DIZ", "the first\r\n"}, {"FILE_ID.DIX", "the last\r\n"}});
  ReplaceInFile(news / "TWICE.ZIP", "FILE_ID.DIX", "FILE_ID.DIZ");
  ProgramResult result =
      host.Run({"C:\\FILES\\NEW\\TWICE.ZIP"}, {{"DESCPULL_FORMATS", "ZIP"}, {"DESCPULL_LOG", "-"}});
  ASSERT_EQ(result.exitStatus, 0) << result.output;
  EXPECT_EQ(result.output.find("more than once"), std::string::npos) << result.output;
  auto imports = host.Imports();
  ASSERT_FALSE(imports.empty()) << result.output;
  EXPECT_EQ(imports.back().list, ListEntry("TWICE.ZIP", "the last"));
}

// ARC, PAK and ZOO came in as a row each over their readers: named, by content, in the list.
TEST_F(UploadFormatsTest, ArcPakAndZooAreReadByTheirRows) {
  fs::path old = host.MakeFolder("FILES/OLD");
  host.WriteAreaTable({"C:\\FILES\\NEW\\", "C:\\FILES\\OLD\\"});
  std::string diz = "From 1987\r\n";
  std::string arc = LayOutArc("FILE_ID.DIZ", 2, diz, diz);  // stored
  host.WriteFile(old / "OLD.ARC", arc);
  host.WriteFile(old / "OLD.PAK", arc);
  host.WriteFile(old / "ARCED.ZIP", arc);
  host.WriteFile(old / "OLD.ZOO",
                 LayOutZoo({{"FILE_ID.DIZ", 0, "From 1991\r\n", "From 1991\r\n"}}));
  ProgramResult result = host.Run({"2"}, {{"DESCPULL_FORMATS", "ZIP,ARC,PAK,ZOO"}});
  ASSERT_EQ(result.exitStatus, 0) << result.output;
  auto imports = host.Imports();
  ASSERT_EQ(imports.size(), 1u);
  EXPECT_EQ(imports[0].list,
            ListEntry("ARCED.ZIP", "From 1987") + ListEntry("OLD.ARC", "From 1987") +
                ListEntry("OLD.PAK", "From 1987") + ListEntry("OLD.ZOO", "From 1991"));
}

// ACE came in as a row over its reader: named, by content, solid, and not where not enabled.
TEST_F(UploadFormatsTest, AceIsReadByItsRow) {
  fs::path old = host.MakeFolder("FILES/ACE");
  host.WriteAreaTable({"C:\\FILES\\ACE\\"});
  std::string ace = LayOutAce({{"FILE_ID.DIZ", "From 1998\r\n"}});
  host.WriteFile(old / "OLD.ACE", ace);
  host.WriteFile(old / "ACED.ZIP", ace);
  host.WriteFile(old / "SOLID.ACE", LayOutAce({{"GAME.EXE", Noise(5000, 1)},
                                               {"DOCS\\FILE_ID.DIZ", "in a folder\r\n"},
                                               {"file_id.diz", "solid\r\n"}},
                                              true));
  ProgramResult result = host.Run({"1"}, {{"DESCPULL_FORMATS", "ZIP,ACE"}});
  ASSERT_EQ(result.exitStatus, 0) << result.output;
  auto imports = host.Imports();
  ASSERT_EQ(imports.size(), 1u);
  EXPECT_EQ(imports[0].list, ListEntry("ACED.ZIP", "From 1998") +
                                 ListEntry("OLD.ACE", "From 1998") +
                                 ListEntry("SOLID.ACE", "solid"));
  // Not enabled, an .ACE upload is none.
  result =
      host.Run({"C:\\FILES\\ACE\\OLD.ACE"}, {{"DESCPULL_FORMATS", "ZIP"}, {"DESCPULL_LOG", "-"}});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_NE(result.output.find("not a ZIP name"), std::string::npos) << result.output;
  EXPECT_EQ(host.Imports().size(), 1u);
}

TEST_F(UploadFormatsTest, UnknownFormatIsASetupError) {
  ProgramResult result = host.Run({"1"}, {{"DESCPULL_FORMATS", "ZIP UC2"}});
  EXPECT_EQ(result.exitStatus, 2);
  EXPECT_NE(result.output.find("'UC2'"), std::string::npos) << result.output;
  EXPECT_TRUE(host.Imports().empty());
}

TEST_F(UploadFormatsTest, SingleArchiveIsAnUploadOnlyOfAnEnabledFormat) {
  ProgramResult result = host.Run({"C:\\FILES\\NEW\\OLDIES.RAR"}, {{"DESCPULL_LOG", "-"}});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_NE(result.output.find("not a ZIP, ARJ or LZH name"), std::string::npos) << result.output;
  EXPECT_TRUE(host.Imports().empty());

  result = host.Run({"C:\\FILES\\NEW\\OLDIES.RAR"}, {{"DESCPULL_FORMATS", "RAR"}});
  ASSERT_EQ(result.exitStatus, 0) << result.output;
  auto imports = host.Imports();
  ASSERT_EQ(imports.size(), 1u);
  EXPECT_EQ(imports[0].list, ListEntry("OLDIES.RAR", "file1"));
}

// A command interpreter reads no RAR and no 7Z: those are read in process, and the commands of
// ZIP, ARJ and LZH stay as they are.
TEST_F(UploadFormatsTest, UnderComspecNewFormatsAreReadInProcess) {
  ProgramResult result = host.Run(
      {"1"}, {{"COMSPEC", host.WriteCommandLogger()}, {"DESCPULL_FORMATS", "ZIP ARJ RAR"}});
  ASSERT_EQ(result.exitStatus, 0) << result.output;
  // SEVEN.ZIP holds a 7Z, which is not enabled: it takes the ZIP command as before.
  std::vector<std::string> expected{"ARJ e C:\\FILES\\NEW\\MISNAMED.ZIP Desc.Sdi File_ID.Diz",
                                    "PKUNZIP C:\\FILES\\NEW\\PLAIN.ZIP Desc.Sdi File_ID.Diz"};
  if (have7z) expected.push_back("PKUNZIP C:\\FILES\\NEW\\SEVEN.ZIP Desc.Sdi File_ID.Diz");
  expected.push_back("rarize /a:1 /p:1,12,14,73 /f /k /e /d:ZTWORK\\NODE1\\AddDesc.Txt");
  EXPECT_EQ(Commands(), expected);
  auto imports = host.Imports();
  ASSERT_EQ(imports.size(), 1u);
  EXPECT_EQ(imports[0].list,
            ListEntry("OLDIES.RAR", "file1") + ListEntry("VERSION5.RAR", "a RAR 5 upload"));
}

}  // namespace
}  // namespace descpull::testing
