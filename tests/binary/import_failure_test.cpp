// An import that could not start or that failed, seen by whoever started the run: one line on
// standard error and in the run log per failed area, the next area still imported, and exit
// status 3 at the end.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "support/archives.h"
#include "support/host_tree.h"

namespace descpull::testing {
namespace {

namespace fs = std::filesystem;

// Fails the import into area 1 with status 2, as a damaged file database would; records the
// others as the tree's own rarize does.
constexpr const char* kRarizeFailingAreaOne = R"sh(#!/bin/sh
case "$1" in /a:1) exit 2 ;; esac
exec "$(dirname "$0")/rarize.real" "$@"
)sh";

// With COMSPEC, only the interpreter's status is seen: this one ends in 7 for area 1's import.
constexpr const char* kInterpreterFailingAreaOne = R"sh(#!/bin/sh
set -- $2
case "$1" in
  PKUNZIP) printf 'described\r\n' > File_ID.Diz ;;
  rarize) [ "$2" = /a:1 ] && exit 7; shift; exec "$RARIZE" "$@" ;;
esac
exit 0
)sh";

void MakeExecutable(HostTree& host, const fs::path& path, const std::string& text) {
  host.WriteFile(path, text);
  fs::permissions(path, fs::perms::owner_all);
}

TEST(ImportFailureTest, FailedImportIsReportedAndTheRunGoesOn) {
  struct Case {
    const char* name;
    std::string expectedLine;  // on standard error and, after "node 1 ", in the log
    size_t importsRecorded;    // of area 2 only, or none when no rarize could run
    std::string sums;          // of the log's last line
  };
  const std::string imported = "2 archives seen, 2 described, 1 area imported, 1 import failed";
  const Case cases[] = {
      {"exits 2", "import into area 1 failed: rarize exited with status 2", 1, imported},
      {"missing",
       "import into area 1 failed: rarize could not be started (Bad command or file name)", 0,
       "2 archives seen, 2 described, 0 areas imported, 2 imports failed"},
      {"interpreter exits 7", "import into area 1 failed: rarize exited with status 7", 1,
       imported},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostTree host;
    host.WriteAreaTable({"C:\\ONE\\", "C:\\TWO\\"});
    MakeZip(host.MakeFolder("ONE") / "A.ZIP", {{"FILE_ID.DIZ", "area one\r\n"}});
    MakeZip(host.MakeFolder("TWO") / "B.ZIP", {{"FILE_ID.DIZ", "area two\r\n"}});
    fs::path bin = host.root() / "bin";
    std::map<std::string, std::string> environment{
        {"DESCPULL_LOG", (host.root() / "run.log").string()}};
    std::string name = c.name;
    if (name == "exits 2") {
      fs::rename(bin / "rarize", bin / "rarize.real");
      MakeExecutable(host, bin / "rarize", kRarizeFailingAreaOne);
    } else if (name == "missing") {
      fs::remove(bin / "rarize");
    } else {
      MakeExecutable(host, host.root() / "interpreter", kInterpreterFailingAreaOne);
      environment["COMSPEC"] = (host.root() / "interpreter").string();
      environment["RARIZE"] = (bin / "rarize").string();
    }

    ProgramResult result = host.Run({"ALL"}, environment);

    EXPECT_EQ(result.exitStatus, 3) << result.output;
    std::string line = "descpull: " + c.expectedLine + "\n";
    EXPECT_NE(result.output.find(line), std::string::npos) << result.output;
    if (name == "missing") {
      EXPECT_NE(result.output.find("import into area 2 failed"), std::string::npos);
    } else {
      EXPECT_EQ(result.output.find("area 2"), std::string::npos) << result.output;
    }
    std::vector<ImportRecord> imports = host.Imports();
    ASSERT_EQ(imports.size(), c.importsRecorded);
    if (!imports.empty()) {
      EXPECT_EQ(imports[0].arguments[0], "/a:2");
    }
    std::string log = HostTree::ReadFile(host.root() / "run.log");
    EXPECT_NE(log.find("node 1 " + c.expectedLine + "\n"), std::string::npos) << log;
    EXPECT_TRUE(std::regex_search(
        log, std::regex("node 1 end, exit status 3: " + c.sums + ", [0-9]+\\.[0-9]{2} s\n$")))
        << log;
  }
}

}  // namespace
}  // namespace descpull::testing
