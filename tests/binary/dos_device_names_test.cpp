// Uploads named like DOS devices (con.zip, NUL.ARJ, CLOCK$.ZIP) are no files of the DOS view:
// a DOS import utility handed one would open the device and wait. Real files of each device
// name lie beside ordinary uploads; runs of the real binary never describe, list or extract them.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "support/archives.h"
#include "support/host_tree.h"
#include "support/list_entry.h"

namespace descpull::testing {
namespace {

namespace fs = std::filesystem;

const std::vector<std::string> kDeviceUploads = {"con.zip",    "NUL.ARJ",  "com1.lzh", "COM9.ZIP",
                                                 "LPT1.ZIP",   "LPT9.ZIP", "aux.zip",  "prn.arj",
                                                 "CLOCK$.ZIP", "Con.Arj",  "nul"};
// Names close to a device's that are files all the same.
const std::vector<std::string> kOrdinaryUploads = {"good.zip", "COM10.ZIP", "LPT.ZIP", "CONX.ZIP",
                                                   "NULL.ZIP"};

class DeviceNameTest : public ::testing::Test {
 protected:
  DeviceNameTest() {
    tree.WriteAreaTable({"C:\\FILES\\UP\\"});
    fs::path up = tree.MakeFolder("FILES/UP");
    // Every upload is a real ZIP with a description, whatever its extension says.
    for (const std::string& name : kDeviceUploads)
      MakeZip(up / name, {{"FILE_ID.DIZ", "device " + name + "\r\n"}});
    for (const std::string& name : kOrdinaryUploads)
      MakeZip(up / name, {{"FILE_ID.DIZ", "upload " + name + "\r\n"}});
  }

  std::string Log() const { return HostTree::ReadFile(log); }

  HostTree tree;
  fs::path log = tree.root() / "descpull.log";
};

TEST_F(DeviceNameTest, AreaScanNeverShowsThem) {
  ProgramResult result = tree.Run({"1"}, {{"DESCPULL_LOG", log.string()}});
  ASSERT_EQ(result.exitStatus, 0) << result.output;
  std::vector<ImportRecord> imports = tree.Imports();
  ASSERT_EQ(imports.size(), 1u);
  EXPECT_EQ(imports[0].list,
            ListEntry("COM10.ZIP", "upload COM10.ZIP") + ListEntry("CONX.ZIP", "upload CONX.ZIP") +
                ListEntry("GOOD.ZIP", "upload good.zip") + ListEntry("LPT.ZIP", "upload LPT.ZIP") +
                ListEntry("NULL.ZIP", "upload NULL.ZIP"));
  // The log names the ordinary uploads and nothing else.
  size_t archives = 0;
  for (size_t at = Log().find("node 1 archive "); at != std::string::npos;
       at = Log().find("node 1 archive ", at + 1))
    ++archives;
  EXPECT_EQ(archives, kOrdinaryUploads.size()) << Log();
}

TEST_F(DeviceNameTest, NamedOneFindsNoFileAndTheRunGoesOn) {
  for (const std::string& name : kDeviceUploads) {
    fs::remove(log);
    const std::string path = "C:\\FILES\\UP\\" + name;
    ProgramResult result = tree.Run({path}, {{"DESCPULL_LOG", log.string()}});
    std::string upper = path;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Named, an archive that is no file is the sysop's to know; a name that is no archive's stays
    // quiet.
    if (name == "nul") {
      EXPECT_EQ(result.exitStatus, 0) << name << ": " << result.output;
      EXPECT_NE(Log().find("archive " + upper + " skipped: not a ZIP, ARJ or LZH name"),
                std::string::npos)
          << Log();
    } else {
      EXPECT_EQ(result.exitStatus, 2) << name << ": " << result.output;
      EXPECT_EQ(result.output, "descpull: archive " + upper + ": no such file\n") << name;
      EXPECT_NE(Log().find("not found: archive " + upper + ": no such file"), std::string::npos)
          << Log();
    }
    EXPECT_TRUE(tree.Imports().empty()) << name;
  }
  // An ordinary upload beside them is still found.
  ProgramResult result = tree.Run({"C:\\FILES\\UP\\GOOD.ZIP"});
  ASSERT_EQ(result.exitStatus, 0) << result.output;
  ASSERT_EQ(tree.Imports().size(), 1u);
  EXPECT_EQ(tree.Imports()[0].list, ListEntry("GOOD.ZIP", "upload good.zip"));
}

// A folder named like a device is no directory either: an area there holds no files.
TEST_F(DeviceNameTest, FolderNamedLikeADeviceHoldsNothing) {
  tree.WriteAreaTable({"C:\\FILES\\AUX\\", "C:\\FILES\\UP\\"});
  MakeZip(tree.MakeFolder("FILES/aux") / "GAME.ZIP", {{"FILE_ID.DIZ", "in aux\r\n"}});
  ProgramResult result = tree.Run({"ALL"});
  ASSERT_EQ(result.exitStatus, 0) << result.output;
  for (const ImportRecord& import : tree.Imports())
    EXPECT_EQ(import.list.find("in aux"), std::string::npos) << import.list;
}

}  // namespace
}  // namespace descpull::testing
