// The description list written through the real platform, and the import run through COMSPEC.
#include "describe/description_list.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/run_context.h"
#include "base/stopping_failure.h"
#include "describe/description.h"
#include "fsvc/fs_service_state.h"
#include "support/list_entry.h"
#include "support/saved_process_state.h"
#include "support/scripted_dos.h"
#include "support/temp_drive.h"

namespace descpull::testing {
namespace {

// Pads each line with spaces to kDescriptionWidth, the form in which AppendListEntry gets its
// lines here. A longer text would be cut by the same resize.
Description MakeDescription(std::initializer_list<std::string> lines) {
  Description description;
  for (const std::string& line : lines) {
    std::string filled = line;
    filled.resize(kDescriptionWidth, ' ');
    description.lines[description.lineCount++] = filled;
  }
  return description;
}

class DescriptionListTest : public ::testing::Test {
 protected:
  DescriptionListTest() {
    FsAttachPlatform(dos);
    run.homeDir = "C:\\BBS\\";
    run.workDir = "ZTWORK\\NODE3";
    // The prefix is the work directory with its closing backslash, because the list's name is
    // appended to it directly.
    run.workPrefix = "ZTWORK\\NODE3\\";
    run.importOptions = " /p:1,12,14,73 /f /k /e /T";
    drive.MakeFolder("BBS/ZTWORK/NODE3");
  }

  std::string List() const { return drive.ReadFile("BBS/ZTWORK/NODE3/AddDesc.Txt"); }
  bool ListExists() const {
    return std::filesystem::exists(drive.At("BBS/ZTWORK/NODE3/AddDesc.Txt"));
  }

  // Tests here change COMSPEC with setenv, which acts on the whole process. Declared first, this
  // member is built before the others and destroyed after them.
  SavedProcessState saved{{"COMSPEC"}};
  TempDrive drive;
  ScriptedDos dos{drive.dos()};
  RunContext run{dos};
};

TEST_F(DescriptionListTest, EntriesAreNameFieldAndSixtyColumnLines) {
  AppendListEntry(run, "LONGNAME.ZIP", MakeDescription({"Great game"}));
  AppendListEntry(run, "A.ZIP", MakeDescription({"First", "Second", "Third"}));
  // A description without lines still gets its entry, so the file name is not lost from the list.
  AppendListEntry(run, "EMPTY.ARJ", Description{});

  const std::string expected = ListEntry("LONGNAME.ZIP", "Great game") +
                               ListEntry("A.ZIP", {"First", "Second", "Third"}) +
                               ListEntry("EMPTY.ARJ", std::vector<std::string>{});
  EXPECT_EQ(List(), expected);
  EXPECT_TRUE(dos.openHandles().empty());
}

TEST_F(DescriptionListTest, ListEndingInCtrlZIsContinuedOverThatByte) {
  drive.WriteFile("BBS/ZTWORK/NODE3/AddDesc.Txt", ListEntry("OLD.ZIP", "Old") + "\x1a");
  AppendListEntry(run, "NEW.ZIP", MakeDescription({"New"}));
  // The new entry starts on the Ctrl-Z byte itself. Left in place, that byte would end the list
  // for a reader that takes it as end of file.
  EXPECT_EQ(List(), ListEntry("OLD.ZIP", "Old") + ListEntry("NEW.ZIP", "New"));
}

TEST_F(DescriptionListTest, ImportRunsTheCommandInTheHomeDirectoryAndDeletesTheList) {
  // The recording interpreter keeps its arguments and where it ran.
  drive.WriteFile("record.sh",
                  "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/args\"\npwd >> "
                  "\"$(dirname \"$0\")/args\"\n");
  // The script is started directly as the command interpreter, so it needs its execute permission.
  std::filesystem::permissions(drive.At("record.sh"), std::filesystem::perms::owner_all);
  setenv("COMSPEC", drive.At("record.sh").c_str(), 1);
  AppendListEntry(run, "A.ZIP", MakeDescription({"x"}));

  RunImport(run, 12);
  // The interpreter gets two arguments, /C and the whole command as one string, each printed on
  // its own line, followed by the directory it ran in. canonical resolves links in the temporary
  // path before the comparison with pwd.
  EXPECT_EQ(drive.ReadFile("args"),
            "/C\nrarize /a:12 /p:1,12,14,73 /f /k /e /T /d:ZTWORK\\NODE3\\AddDesc.Txt\n" +
                std::filesystem::canonical(drive.At("BBS")).string() + "\n");
  EXPECT_FALSE(ListExists());
}

TEST_F(DescriptionListTest, CommandOverTheLimitStopsBeforeAnythingStarts) {
  drive.WriteFile("record.sh", "#!/bin/sh\ntouch \"$(dirname \"$0\")/ran\"\n");
  std::filesystem::permissions(drive.At("record.sh"), std::filesystem::perms::owner_all);
  setenv("COMSPEC", drive.At("record.sh").c_str(), 1);
  // 'rarize /a:1' (11) + options (23) + ' /d:' (4) + prefix (76) + 'AddDesc.Txt' (11) = 125.
  run.importOptions = " /p:1,12,14,73 /f /k /e";
  // 75 letters and the backslash make the 76 characters counted above, which puts the command one
  // over the limit.
  run.workPrefix = std::string(75, 'W') + "\\";
  try {
    RunImport(run, 1);
    ADD_FAILURE() << "the import ran";
  } catch (const StoppingFailure& failure) {
    EXPECT_STREQ(failure.what(), "Illegal function call");
  }
  // The script would have left this marker, so its absence shows the length was checked before the
  // interpreter started.
  EXPECT_FALSE(std::filesystem::exists(drive.At("ran")));

  run.workPrefix.erase(0, 1);  // 124 characters are allowed
  // No list was written in this test, and the import runs without one all the same.
  RunImport(run, 1);
  EXPECT_TRUE(std::filesystem::exists(drive.At("ran")));
}

}  // namespace
}  // namespace descpull::testing
