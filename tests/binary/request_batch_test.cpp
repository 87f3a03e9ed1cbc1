// A requests file run by the real binary (`descpull --requests FILE`): the requests waiting on a
// node are described together and imported once per area and set of flags, each upload's entry
// as its own run gives it, in the order requested. A run killed at any point, a stop signal
// during an import, an import that cannot start and one that fails: no entry reaches the import
// twice, and what cannot be repeated safely is set aside for the sysop.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/archives.h"
#include "support/host_tree.h"
#include "support/list_entry.h"
#include "support/program_runs.h"

namespace descpull::testing {
namespace {

namespace fs = std::filesystem;

const std::vector<std::string> kBatch = {"--requests", "ZTWORK\\NODE1\\DESCPULL.RUN"};

// Through COMSPEC: "extracts" a description naming the archive, and kills the run (its parent)
// at the archive named in $KILL_AT the first time; rarize goes to the recording one, unless
// $RARIZE_STEP names a script to run first with the area's word.
constexpr const char* kInterpreter = R"sh(#!/bin/sh
set -- $2
case "$1" in
  PKUNZIP)
    name=${2##*\\}
    if [ "$name" = "${KILL_AT:-}" ] && [ ! -e "$MARKS/killed" ]; then
      : > "$MARKS/killed"; kill -KILL $PPID; exit 1
    fi
    printf 'about %s\r\n' "$name" > File_ID.Diz ;;
  rarize)
    shift
    if [ -n "${RARIZE_STEP:-}" ]; then "$RARIZE_STEP" "$1" || exit $?; fi
    exec "$RARIZE" "$@" ;;
esac
exit 0
)sh";

class RequestBatchTest : public ::testing::Test {
 protected:
  RequestBatchTest() {
    host.WriteAreaTable({"C:\\ONE\\", "C:\\TWO\\", "C:\\THREE\\"});
    for (const char* name : {"A.ZIP", "B.ZIP"}) host.WriteFile(host.MakeFolder("ONE") / name, "z");
    for (const char* name : {"C.ZIP", "D.ZIP", "E.ZIP"})
      host.WriteFile(host.MakeFolder("TWO") / name, "z");
    host.WriteFile(host.MakeFolder("THREE") / "F.ZIP", "z");
    fs::create_directories(host.root() / "marks");
    MakeExecutable(host.root() / "interpreter", kInterpreter);
    environment = {{"COMSPEC", (host.root() / "interpreter").string()},
                   {"RARIZE", (host.root() / "bin" / "rarize").string()},
                   {"MARKS", (host.root() / "marks").string()},
                   {"DESCPULL_LOG", (host.root() / "run.log").string()}};
  }

  void MakeExecutable(const fs::path& path, const std::string& text) {
    host.WriteFile(path, text);
    fs::permissions(path, fs::perms::owner_all);
  }
  fs::path Work() const { return host.home() / "ZTWORK" / "NODE1"; }
  void WriteRequests(const std::string& bytes) { host.WriteFile(Work() / "DESCPULL.RUN", bytes); }
  std::string Log() const { return HostTree::ReadFile(host.root() / "run.log"); }

  // The area word and the list of each import so far.
  std::vector<std::pair<std::string, std::string>> Imports() const {
    std::vector<std::pair<std::string, std::string>> imports;
    for (const ImportRecord& record : host.Imports()) {
      std::string words;
      for (const std::string& word : record.arguments)
        if (!word.starts_with("/d:") && !word.starts_with("/p:") && word != "/f" &&
            word != "/k" && word != "/e")
          words += (words.empty() ? "" : " ") + word;
      imports.push_back({words, record.list});
    }
    return imports;
  }

  static std::string Entry(const std::string& name) { return ListEntry(name, "about " + name); }

  HostTree host;
  std::map<std::string, std::string> environment;
};

// 100 uploads in one area: one import, whose list is the lists of 100 single runs, in order.
TEST(RequestBatchUploadsTest, UploadsOfOneAreaAreOneImportOfTheirSingleRunsEntries) {
  constexpr int kUploads = 100;
  HostTree single;
  HostTree batch;
  std::string requests;
  for (HostTree* host : {&single, &batch}) {
    host->WriteAreaTable({"C:\\UP\\"});
    host->MakeFolder("UP");
  }
  for (int k = 0; k < kUploads; ++k) {
    // Asked in an order that is not the directory's, each described by a real zip.
    int n = (k * 37) % kUploads;
    std::string name = "U" + std::to_string(n) + ".ZIP";
    for (HostTree* host : {&single, &batch})
      if (k == 0 || !fs::exists(host->driveC() / "UP" / name))
        MakeZip(host->driveC() / "UP" / name,
                {{"FILE_ID.DIZ", "upload " + std::to_string(n) + "\r\nsecond line\r\n"}});
    requests += "C:\\UP\\" + name + "\r\n";
  }
  std::string expected;
  for (size_t start = 0; start < requests.size();) {
    size_t end = requests.find("\r\n", start);
    ProgramResult run = single.Run({requests.substr(start, end - start)});
    ASSERT_EQ(run.exitStatus, 0) << run.output;
    start = end + 2;
  }
  for (const ImportRecord& record : single.Imports()) expected += record.list;

  batch.WriteFile(batch.home() / "ZTWORK" / "NODE1" / "DESCPULL.RUN", requests);
  ProgramResult run = batch.Run(kBatch);
  ASSERT_EQ(run.exitStatus, 0) << run.output;
  std::vector<ImportRecord> imports = batch.Imports();
  ASSERT_EQ(imports.size(), 1u);
  EXPECT_EQ(imports[0].arguments.front(), "/a:1");
  EXPECT_EQ(imports[0].list, expected);
  EXPECT_EQ(single.Imports().size(), static_cast<size_t>(kUploads));
  // The requests left the queue with their record once their import ran.
  EXPECT_FALSE(fs::exists(batch.home() / "ZTWORK" / "NODE1" / "DESCPULL.RUN"));
  EXPECT_FALSE(fs::exists(batch.home() / "ZTWORK" / "NODE1" / "DESCPULL.DON"));
}

TEST_F(RequestBatchTest, AreasAndFlagsKeepTheirOwnImportsInRequestOrder) {
  WriteRequests(
      "C:\\TWO\\D.ZIP\r\n"
      "c:\\one\\b.zip/t\r\n"
      "3\r\n"
      "C:\\TWO\\C.ZIP\r\n"
      "  C:\\ONE\\A.ZIP/T  \r\n"
      "ALL/N\n"
      "C:\\TWO\\D.ZIP\r\n");
  ProgramResult run = host.Run(kBatch, environment);
  ASSERT_EQ(run.exitStatus, 0) << run.output;
  const std::vector<std::pair<std::string, std::string>> expected = {
      // Without flags: area 2 first, as asked first; D twice, since it was asked twice.
      {"/a:2", Entry("D.ZIP") + Entry("C.ZIP") + Entry("D.ZIP")},
      {"/a:3", Entry("F.ZIP")},
      {"/a:1 /T", Entry("B.ZIP") + Entry("A.ZIP")},
      {"/a:1 /N", Entry("A.ZIP") + Entry("B.ZIP")},
      {"/a:2 /N", Entry("C.ZIP") + Entry("D.ZIP") + Entry("E.ZIP")},
      {"/a:3 /N", Entry("F.ZIP")},
  };
  EXPECT_EQ(Imports(), expected);
}

TEST_F(RequestBatchTest, RefusedLinesAreLoggedAndTheOthersRun) {
  WriteRequests(std::string("\r\n") + "   \r\n" + "-X\r\n" + std::string("C:\\ONE\\A\0.ZIP\r\n", 15) +
                "C:\\ONE\\A.ZIP\x01\r\n" + std::string(128, 'A') + "\r\n" + "--help\r\n" +
                "/?\r\n" + "C:\\ONE\\NOPE.ZIP\r\n" + "99\r\n" + "1E400\r\n" + "C:\\ONE\\A.ZIP\r\n");
  ProgramResult run = host.Run(kBatch, environment);
  EXPECT_EQ(run.exitStatus, 2) << run.output;
  const std::vector<std::pair<std::string, std::string>> expected = {{"/a:1", Entry("A.ZIP")}};
  EXPECT_EQ(Imports(), expected);
  std::string log = Log();
  for (const char* line :
       {"request refused (starts with '-'): -X", "request refused (a control byte): C:\\ONE\\A?.ZIP",
        "request refused (a control byte): C:\\ONE\\A.ZIP?",
        "request refused (longer than a DOS command tail): AAAA",
        "request refused (starts with '-'): --help", "request refused (not a job): /?",
        "archive C:\\ONE\\NOPE.ZIP: no such file", "area 99: not in the file-area table",
        "request refused (Overflow): 1E400"})
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  // A refused line is the sysop's to read in the log; the file leaves the queue all the same.
  EXPECT_FALSE(fs::exists(Work() / "DESCPULL.RUN"));
}

TEST_F(RequestBatchTest, RequestsOptionTakesOneFile) {
  struct Case {
    std::vector<std::string> arguments;
    std::string complaint;
  };
  const Case cases[] = {
      {{"--requests"}, "descpull: --requests takes one requests file"},
      {{"--requests", "A", "B"}, "descpull: --requests takes one requests file"},
      {{"--REQUESTS", "A"}, "descpull: unknown option '--REQUESTS A'"},
      {{"--requests", "ZTWORK\\NODE1\\NONE.RUN"},
       "requests file ZTWORK\\NODE1\\NONE.RUN: no such file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.size());
    ProgramResult run = host.Run(c.arguments, environment);
    EXPECT_EQ(run.exitStatus, 2) << run.output;
    EXPECT_NE(run.output.find(c.complaint), std::string::npos) << run.output;
  }
  EXPECT_TRUE(Imports().empty());
}

TEST_F(RequestBatchTest, RequestsFileThatIsNoPlainFileIsNeverRead) {
  host.WriteFile(Work() / "TARGET", "C:\\ONE\\A.ZIP\r\n");
  struct Case {
    const char* name;
    void (*make)(const fs::path& path, const fs::path& target);
  };
  const Case cases[] = {
      {"link", [](const fs::path& path, const fs::path& target) {
         fs::create_symlink(target, path);
       }},
      {"FIFO", [](const fs::path& path, const fs::path&) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }},
      {"folder", [](const fs::path& path, const fs::path&) { fs::create_directory(path); }},
      {"larger than 1 MiB", [](const fs::path& path, const fs::path&) {
         std::ofstream(path).put('1');
         fs::resize_file(path, (1 << 20) + 1);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.make(Work() / "DESCPULL.RUN", Work() / "TARGET");
    ProgramResult run = host.Run(kBatch, environment);
    EXPECT_EQ(run.exitStatus, 2) << run.output;
    EXPECT_NE(run.output.find("DESCPULL.RUN: no plain file"), std::string::npos) << run.output;
    EXPECT_TRUE(Imports().empty());
    fs::remove(Work() / "DESCPULL.RUN");
  }
}

// Killed while it describes, after an import: the rerun imports what the first did not, each
// entry once, and drops the list the killed run left.
TEST_F(RequestBatchTest, RerunAfterAKillImportsEachEntryOnce) {
  WriteRequests("1\r\nC:\\TWO\\C.ZIP\r\nC:\\TWO\\D.ZIP\r\nC:\\TWO\\E.ZIP\r\n");
  environment["KILL_AT"] = "D.ZIP";
  ProgramResult killed = host.Run(kBatch, environment);
  EXPECT_EQ(killed.exitStatus, 128 + SIGKILL) << killed.output;
  ASSERT_EQ(Imports().size(), 1u);
  ASSERT_TRUE(fs::exists(Work() / "AddDesc.Txt"));  // with C's entry
  // A DOS program that still had the file open appends a request: the record of the lines
  // before it stays good.
  std::ofstream(Work() / "DESCPULL.RUN", std::ios::app | std::ios::binary) << "C:\\THREE\\F.ZIP\r\n";

  ProgramResult rerun = host.Run(kBatch, environment);
  ASSERT_EQ(rerun.exitStatus, 0) << rerun.output;
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"/a:1", Entry("A.ZIP") + Entry("B.ZIP")},
      {"/a:2", Entry("C.ZIP") + Entry("D.ZIP") + Entry("E.ZIP")},
      {"/a:3", Entry("F.ZIP")},
  };
  EXPECT_EQ(Imports(), expected);
  EXPECT_NE(Log().find("request 1: area 1 was imported by an earlier run"), std::string::npos);
  EXPECT_FALSE(fs::exists(Work() / "DESCPULL.RUN"));
  EXPECT_FALSE(fs::exists(Work() / "DESCPULL.DON"));
}

// A record left when a batch ended between deleting its requests and its record belongs to other
// requests: its imports are not these.
TEST_F(RequestBatchTest, RecordOfOtherRequestsIsReplaced) {
  host.WriteFile(Work() / "DESCPULL.DON", "requests 3 00000000deadbeef\r\nimport 1 1\r\nended 0\r\n");
  WriteRequests("1\r\n");
  ProgramResult run = host.Run(kBatch, environment);
  ASSERT_EQ(run.exitStatus, 0) << run.output;
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"/a:1", Entry("A.ZIP") + Entry("B.ZIP")}};
  EXPECT_EQ(Imports(), expected);
  EXPECT_FALSE(fs::exists(Work() / "DESCPULL.DON"));
}

// Killed during an import: whether it ran is unknown, so it is never repeated; its requests are
// set aside for the sysop and the log says so.
TEST_F(RequestBatchTest, ImportWhoseEndIsUnknownIsSetAsideNotRepeated) {
  WriteRequests("C:\\ONE\\A.ZIP\r\n2\r\nC:\\ONE\\B.ZIP\r\n");
  MakeExecutable(host.root() / "step",
                 "#!/bin/sh\n[ \"$1\" = /a:1 ] && [ ! -e \"$MARKS/once\" ] && : > \"$MARKS/once\" "
                 "&& kill -KILL $(cut -d' ' -f4 /proc/$PPID/stat)\nexit 0\n");
  environment["RARIZE_STEP"] = (host.root() / "step").string();
  ProgramResult killed = host.Run(kBatch, environment);
  EXPECT_EQ(killed.exitStatus, 128 + SIGKILL) << killed.output;

  // The import itself went on and ran, after its run was killed; the rerun waited for it.
  ProgramResult rerun = host.Run(kBatch, environment);
  EXPECT_EQ(rerun.exitStatus, 3) << rerun.output;
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"/a:1", Entry("A.ZIP") + Entry("B.ZIP")},
      {"/a:2", Entry("C.ZIP") + Entry("D.ZIP") + Entry("E.ZIP")}};
  EXPECT_EQ(Imports(), expected);
  EXPECT_EQ(HostTree::ReadFile(Work() / "DESCPULL.FAI"), "C:\\ONE\\A.ZIP\r\nC:\\ONE\\B.ZIP\r\n");
  EXPECT_NE(Log().find("import into area 1 by an earlier run recorded no end: not repeated"),
            std::string::npos)
      << Log();
  EXPECT_NE(Log().find("2 requests set aside in C:\\BBS\\ZTWORK\\NODE1\\DESCPULL.FAI"),
            std::string::npos)
      << Log();
  EXPECT_FALSE(fs::exists(Work() / "DESCPULL.RUN"));
}

// A stop during an import waits for it and for the record of its end; the rerun goes on from
// there.
TEST_F(RequestBatchTest, StopDuringAnImportLetsItEndAndTheRerunGoesOn) {
  WriteRequests("1\r\n2\r\n");
  MakeExecutable(host.root() / "step",
                 "#!/bin/sh\n[ \"$1\" = /a:1 ] || exit 0\n: > \"$MARKS/importing\"\nsleep 1\n"
                 ": > \"$MARKS/imported\"\n");
  environment["RARIZE_STEP"] = (host.root() / "step").string();
  RunSetup setup;
  setup.arguments = kBatch;
  setup.environment = environment;
  setup.output = host.root() / "stopped.out";
  pid_t pid = StartDescpull(host, setup);
  for (int i = 0; i < 200 && !fs::exists(host.root() / "marks" / "importing"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(fs::exists(host.root() / "marks" / "importing"));
  kill(pid, SIGTERM);
  FinishedRun stopped = WaitForRun(pid, setup.output);
  EXPECT_EQ(stopped.signal, SIGTERM) << stopped.output;
  EXPECT_TRUE(fs::exists(host.root() / "marks" / "imported"));
  ASSERT_EQ(Imports().size(), 1u);
  EXPECT_NE(Log().find("stopped by signal SIGTERM: 2 archives seen, 2 described, 1 area imported"),
            std::string::npos)
      << Log();

  ProgramResult rerun = host.Run(kBatch, environment);
  ASSERT_EQ(rerun.exitStatus, 0) << rerun.output;
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"/a:1", Entry("A.ZIP") + Entry("B.ZIP")},
      {"/a:2", Entry("C.ZIP") + Entry("D.ZIP") + Entry("E.ZIP")},
  };
  EXPECT_EQ(Imports(), expected);
}

// An import that cannot start keeps its requests queued for the rerun; one that ran and failed
// sets them aside, since the utility may have taken part of the list.
TEST_F(RequestBatchTest, ImportThatCannotStartWaitsAndOneThatFailedIsSetAside) {
  // Without COMSPEC: real archives, and rarize looked up on PATH by the built-in interpreter.
  MakeZip(host.driveC() / "ONE" / "A.ZIP", {{"FILE_ID.DIZ", "about A.ZIP\r\n"}});
  MakeZip(host.driveC() / "TWO" / "C.ZIP", {{"FILE_ID.DIZ", "about C.ZIP\r\n"}});
  fs::path bin = host.root() / "bin";
  fs::rename(bin / "rarize", bin / "rarize.real");
  WriteRequests("C:\\ONE\\A.ZIP\r\nC:\\TWO\\C.ZIP\r\n");
  std::map<std::string, std::string> native = {{"DESCPULL_LOG", environment["DESCPULL_LOG"]}};
  ProgramResult waiting = host.Run(kBatch, native);
  EXPECT_EQ(waiting.exitStatus, 3) << waiting.output;
  EXPECT_TRUE(fs::exists(Work() / "DESCPULL.RUN"));
  EXPECT_TRUE(fs::exists(Work() / "DESCPULL.DON"));
  EXPECT_NE(Log().find("2 requests wait for a rerun: an import could not start"),
            std::string::npos)
      << Log();

  MakeExecutable(bin / "rarize",
                 "#!/bin/sh\n[ \"$1\" = /a:2 ] && exit 5\nexec \"$(dirname \"$0\")/rarize.real\" \"$@\"\n");
  ProgramResult rerun = host.Run(kBatch, native);
  EXPECT_EQ(rerun.exitStatus, 3) << rerun.output;
  const std::vector<std::pair<std::string, std::string>> expected = {{"/a:1", Entry("A.ZIP")}};
  EXPECT_EQ(Imports(), expected);
  EXPECT_EQ(HostTree::ReadFile(Work() / "DESCPULL.FAI"), "C:\\TWO\\C.ZIP\r\n");
  EXPECT_NE(Log().find("1 request set aside in C:\\BBS\\ZTWORK\\NODE1\\DESCPULL.FAI: import "
                       "into area 2 failed with status 5"),
            std::string::npos)
      << Log();
  EXPECT_FALSE(fs::exists(Work() / "DESCPULL.RUN"));
  EXPECT_FALSE(fs::exists(Work() / "DESCPULL.DON"));
}

}  // namespace
}  // namespace descpull::testing
