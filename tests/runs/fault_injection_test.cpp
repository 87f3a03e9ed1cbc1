// Faults injected at every request in turn: an ordinary failure and a critical error, first in
// each file service alone, then in whole runs over a real drive. Whatever fails, nothing is left
// open, nothing is closed or deleted twice, only the design's own files are deleted, and no
// description reaches another archive or another area.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fsvc/fs_operations.h"
#include "fsvc/fs_service_state.h"
#include "run/run.h"
#include "support/saved_process_state.h"
#include "support/scripted_dos.h"
#include "support/staged_commands_dos.h"
#include "support/staged_host.h"
#include "support/temp_drive.h"

namespace descpull::testing {
namespace {

// The ordinary failure injected: DOS's "access denied", error number 75 where it is passed on.
constexpr DosCode kInjectedCode = dos_code::kAccessDenied;
constexpr uint16_t kDriveNotReadyNumber = 71;

enum class FaultKind { kOrdinary, kCritical };

const char* NameOf(FaultKind kind) { return kind == FaultKind::kOrdinary ? "failure" : "critical"; }

void Inject(ScriptedDos& dos, FaultKind kind, size_t index) {
  if (kind == FaultKind::kOrdinary)
    dos.FailAt(AtIndex(index), kInjectedCode);
  else
    dos.RaiseCriticalAt(AtIndex(index), critical_code::kDriveNotReady);
}

std::string Where(FaultKind kind, const LoggedRequest& request) {
  return std::string(NameOf(kind)) + " at request " + std::to_string(request.index) + " (" +
         request.function + ")";
}

// Every handle opened was closed by a request of its own (not only by the final close-all), no
// close hit a handle that was not open, and no path was deleted twice.
void ExpectSettled(const ScriptedDos& dos, const std::string& context) {
  EXPECT_TRUE(dos.openHandles().empty()) << context;
  EXPECT_EQ(dos.strayCloseCount(), 0) << context;
  std::vector<std::string> functions = dos.Functions();
  auto closes = std::count(functions.begin(), functions.end(), "3Eh");
  EXPECT_EQ(closes, dos.openedCount()) << context << ": files left to the final close-all";
}

// ---------------------------------------------------------------------------------------------
// Each file service alone.

struct ServiceCase {
  const char* service;
  std::function<void()> call;
  // The error number after the injected ordinary failure, by the function struck; 0 for the
  // functions whose failure the service takes as an answer (the find next that ends a search,
  // a close in the cleanup).
  std::map<std::string, uint16_t> numberAfterFailure;
  size_t mostDeletions = 0;
};

class ServiceFaultTest : public ::testing::Test {
 protected:
  ServiceFaultTest() {
    drive.MakeFolder("BBS/AREA");
    for (const char* name : {"A.ZIP", "B.ARJ", "C.LZH"})
      drive.WriteFile(std::string("BBS/AREA/") + name, name);
    drive.WriteFile("BBS/IN.DAT", std::string(150, 'x'));
  }

  // Runs the case once cleanly, then once per fault kind and request; returns the faults made.
  int StrikeEveryRequest(const ServiceCase& c, const std::vector<FaultKind>& kinds) {
    std::vector<LoggedRequest> clean;
    {
      ScriptedDos dos(drive.dos());
      FsAttachPlatform(dos);
      c.call();
      EXPECT_EQ(FsErrorNumber(), fs_error::kNone) << c.service << " fails without a fault";
      clean = dos.log();
    }
    int injected = 0;
    for (FaultKind kind : kinds) {
      for (const LoggedRequest& request : clean) {
        if (!request.canFail) continue;
        drive.WriteFile("BBS/AREA/A.ZIP", "A.ZIP");  // for the delete to find again
        std::filesystem::remove(drive.At("BBS/OUT.DAT"));
        ScriptedDos dos(drive.dos());
        FsAttachPlatform(dos);
        Inject(dos, kind, request.index);
        std::string context = std::string(c.service) + ": " + Where(kind, request);

        c.call();
        ++injected;

        uint16_t expected = kDriveNotReadyNumber;
        if (kind == FaultKind::kOrdinary) {
          auto number = c.numberAfterFailure.find(request.function);
          if (number == c.numberAfterFailure.end()) {
            ADD_FAILURE() << context << ": no expectation";
            continue;
          }
          expected = number->second;
        }
        EXPECT_EQ(FsErrorNumber(), FsError{expected}) << context;
        ExpectSettled(dos, context);
        EXPECT_LE(dos.deletions().size(), c.mostDeletions) << context;
        EXPECT_FALSE(drive.dos().GetCriticalHandler()) << context << ": handler left installed";
        if (kind == FaultKind::kCritical) {
          std::vector<std::string> functions = dos.Functions();
          for (size_t later = request.index + 1; later < functions.size(); ++later) {
            const std::string& f = functions[later];
            EXPECT_TRUE(f == "59h" || f == "3Eh" || f == "41h" || f == "25h")
                << context << ": " << f << " after the critical error";
          }
        }
      }
    }
    return injected;
  }

  SavedProcessState saved{std::vector<std::string>{}};
  TempDrive drive;
};

TEST_F(ServiceFaultTest, EveryServiceAtEveryRequest) {
  int16_t result = 0;
  std::string text;
  const ServiceCase cases[] = {
      {"FsFileExists", [&] { result = FsFileExists("AREA\\*.*"); }, {{"4Eh", 75}}},
      {"FsCountMatches", [&] { result = FsCountMatches("AREA\\*.*"); }, {{"4Eh", 75}, {"4Fh", 0}}},
      {"FsListMatches",
       [&] {
         std::vector<std::string> slots(4, std::string(12, ' '));
         slots[0] = "AREA\\*.*";
         FsListMatches(slots);
       },
       {{"4Eh", 75}, {"4Fh", 0}}},
      {"FsDeleteFile", [&] { FsDeleteFile("AREA\\A.ZIP"); }, {{"41h", 75}}, 1},
      {"FsCurrentDir", [&] { text = FsCurrentDir("C"); }, {{"47h", 75}}},
  };
  int injected = 0;
  for (const ServiceCase& c : cases)
    injected += StrikeEveryRequest(c, {FaultKind::kOrdinary, FaultKind::kCritical});
  EXPECT_GE(injected, 20);
}

// The copy's critical errors at every request are FsCopyCriticalTest's; here its ordinary ones.
TEST_F(ServiceFaultTest, CopyAtEveryRequest) {
  const ServiceCase copy{"FsCopyFile",
                         [] {
                           std::string buffer(65, ' ');
                           int16_t stage = 0;
                           FsCopyFile("IN.DAT", "OUT.DAT", buffer, stage);
                         },
                         // A create denied on a name that does not exist reads as a full directory.
                         {{"3Dh", 75},
                          {"57h/0", 75},
                          {"3Ch", 67},
                          {"3Fh", 75},
                          {"40h", 61},
                          {"57h/1", 75},
                          {"3Eh", 0}},
                         1};
  EXPECT_GE(StrikeEveryRequest(copy, {FaultKind::kOrdinary}), 10);
}

// ---------------------------------------------------------------------------------------------
// Whole runs.

// The stretches of the log inside a file service: from its 35h to the 25h that ends it.
std::vector<bool> InsideServices(const std::vector<LoggedRequest>& log) {
  std::vector<bool> inside(log.size(), false);
  for (size_t i = 0; i < log.size(); ++i) {
    if (log[i].function != "35h") continue;
    size_t end = i + 2;  // past the 25h that installs the handler
    while (end < log.size() && log[end].function != "25h") ++end;
    std::fill(inside.begin() + static_cast<long>(i),
              inside.begin() + static_cast<long>(std::min(end + 1, log.size())), true);
    i = end;
  }
  return inside;
}

// The run's own files in the work directory, by every path it names them.
const std::set<std::string> kDesignDeletes = {
    "ZTWORK\\NODE1\\FArea.Dat",   "C:\\BBS\\ZTWORK\\NODE1\\FArea.Dat", "ZTWORK\\NODE1\\Desc.Sdi",
    "ZTWORK\\NODE1\\File_ID.Diz", "ZTWORK\\NODE1\\AddDesc.Txt",        "ZTWORK\\NODE1\\AddDesc.Are",
};

struct RunOutcome {
  int exitStatus = -1;
  std::string console;
  std::vector<StagedImport> imports;
  std::string leftoverList;  // the list the run left in the work directory
  std::vector<std::string> workFiles;
  std::vector<std::string> trace;  // the requests, from the platform's side
  std::vector<LoggedRequest> log;
};

// The entries written to the list, in order, with the request that finished each: the close of
// the list after its last line.
struct WrittenEntry {
  ParsedEntry entry;
  size_t finishedAt = 0;
};

std::vector<WrittenEntry> EntriesWritten(const RunOutcome& clean) {
  std::vector<ParsedEntry> entries;
  for (const StagedImport& import : clean.imports) {
    for (const ParsedEntry& entry : EntriesOf(import.list)) entries.push_back(entry);
  }
  std::vector<WrittenEntry> written;
  bool listOpen = false;
  for (size_t i = 0; i < clean.trace.size(); ++i) {
    const std::string& request = clean.trace[i];
    if (request.ends_with("AddDesc.Txt") &&
        (request.starts_with("3Dh") || request.starts_with("3Ch")))
      listOpen = true;
    if (listOpen && request == "3Eh") {
      listOpen = false;
      written.push_back({entries.at(written.size()), i});
    }
  }
  EXPECT_EQ(written.size(), entries.size()) << "every entry written is imported";
  return written;
}

class RunFaultTest : public ::testing::Test {
 protected:
  // One run of the tail over a fresh host, with a fault or none.
  RunOutcome RunOnce(const std::string& tail, const std::function<void(ScriptedDos&)>& script,
                     const std::string& context) {
    SavedProcessState saved{std::vector<std::string>{}};
    StagedHost host;
    std::map<std::string, std::string> before = host.HostFiles();
    StagedCommandsDos commands(host.drive().dos());
    ScriptedDos dos(commands);
    script(dos);

    RunOutcome outcome;
    outcome.exitStatus = RunDescpull(dos, tail);
    outcome.console = commands.console();
    outcome.imports = commands.imports();
    outcome.workFiles = host.WorkFiles();
    if (std::count(outcome.workFiles.begin(), outcome.workFiles.end(), "AddDesc.Txt"))
      outcome.leftoverList = host.drive().ReadFile("BBS/ZTWORK/NODE1/AddDesc.Txt");
    outcome.trace = commands.trace();
    outcome.log = dos.log();

    ExpectSettled(dos, context);
    for (const std::string& path : dos.deletions())
      EXPECT_TRUE(kDesignDeletes.count(path)) << context << ": deleted " << path;
    // Only the import deletes its list and the list's note whether or not they are there.
    for (const DeleteRecord& record : commands.deletes()) {
      if (record.code != dos_code::kOk && !record.path.starts_with("ZTWORK\\NODE1\\AddDesc."))
        ADD_FAILURE() << context << ": deleted " << record.path << ", which is gone";
    }
    for (const StagedImport& import : outcome.imports) {
      for (const std::string& problem : host.ProblemsOf(import))
        ADD_FAILURE() << context << ": " << problem;
    }
    EXPECT_EQ(host.HostFiles(), before) << context << ": the host's files changed";
    return outcome;
  }

  // An entry that was whole in the list before the fault is imported exactly once, or still
  // waits in the list the run left; it is never lost, cut or imported twice.
  void ExpectWrittenEntriesKept(const std::vector<WrittenEntry>& written, size_t faultIndex,
                                const RunOutcome& outcome, const std::string& context) {
    std::vector<ParsedEntry> kept = EntriesOf(outcome.leftoverList);
    for (const StagedImport& import : outcome.imports) {
      for (const ParsedEntry& entry : EntriesOf(import.list)) kept.push_back(entry);
    }
    for (const WrittenEntry& entry : written) {
      if (entry.finishedAt >= faultIndex) continue;
      EXPECT_EQ(std::count(kept.begin(), kept.end(), entry.entry), 1)
          << context << ": the entry of " << entry.entry.name << ", whole before the fault";
    }
  }

  // Strikes every request of a clean run of the tail with both kinds of fault.
  int StrikeWholeRun(const std::string& tail) {
    RunOutcome clean = RunOnce(
        tail, [](ScriptedDos&) {}, tail + " clean");
    EXPECT_EQ(clean.exitStatus, 0) << clean.console;
    EXPECT_EQ(clean.trace.size(), clean.log.size());
    std::vector<bool> inside = InsideServices(clean.log);
    std::vector<WrittenEntry> written = EntriesWritten(clean);
    // Up to the deletion of the table's copy, a service's failure can cost the table.
    const size_t tableLoaded =
        std::find(clean.trace.begin(), clean.trace.end(), "41h ZTWORK\\NODE1\\FArea.Dat") -
        clean.trace.begin();
    EXPECT_LT(tableLoaded, clean.trace.size());

    int injected = 0;
    for (FaultKind kind : {FaultKind::kOrdinary, FaultKind::kCritical}) {
      for (const LoggedRequest& request : clean.log) {
        if (!request.canFail) continue;
        std::string context = tail + ": " + NameOf(kind) + " at request " +
                              std::to_string(request.index) + " (" + clean.trace[request.index] +
                              ")";
        RunOutcome outcome = RunOnce(
            tail, [&](ScriptedDos& dos) { Inject(dos, kind, request.index); }, context);
        ++injected;
        if (inside[request.index] && request.index < tableLoaded) {
          // A service takes the fault as an answer; when the table cannot be had, the run ends
          // as a setup error, with its reason on standard error.
          bool toldWhy = std::any_of(outcome.log.begin(), outcome.log.end(),
                                     [](const LoggedRequest& r) { return r.function == "err"; });
          if (outcome.exitStatus == 2)
            EXPECT_TRUE(toldWhy) << context;
          else
            EXPECT_EQ(outcome.exitStatus, 0) << context << ": " << outcome.console;
          EXPECT_EQ(outcome.console, "") << context;
        } else if (inside[request.index]) {
          // A service takes the fault as an answer; the run goes on and says nothing.
          EXPECT_EQ(outcome.exitStatus, 0) << context << ": " << outcome.console;
          EXPECT_EQ(outcome.console, "") << context;
        } else {
          std::string message =
              kind == FaultKind::kOrdinary ? "Path/File access error" : "Disk not ready";
          EXPECT_EQ(outcome.exitStatus, 1) << context;
          EXPECT_TRUE(outcome.console.starts_with("\r\n" + message + " in module DESCPULL at "))
              << context << ": " << outcome.console;
        }
        ExpectWrittenEntriesKept(written, request.index, outcome, context);
      }
    }
    return injected;
  }
};

TEST_F(RunFaultTest, CleanRunImportsEachAreaOnceAndLeavesNothing) {
  StagedHost reference;
  RunOutcome outcome = RunOnce(
      "ALL", [](ScriptedDos&) {}, "clean");
  ASSERT_EQ(outcome.exitStatus, 0) << outcome.console;
  ASSERT_EQ(outcome.imports.size(), 2u);
  EXPECT_EQ(outcome.imports[0].area, 1);
  EXPECT_EQ(outcome.imports[0].list, reference.ExpectedList(1));
  EXPECT_EQ(outcome.imports[1].area, 2);
  EXPECT_EQ(outcome.imports[1].list, reference.ExpectedList(2));
  EXPECT_TRUE(outcome.workFiles.empty());
}

// The faults of the list that the tables found: one failed request cost the entries of other
// archives, or sent them to another area's import.
class ListFaultTest : public RunFaultTest {
 protected:
  // The index of the occurrence-th request (from 1) of a clean run of ALL, as the trace names it.
  size_t RequestOfCleanRun(const std::string& request, int occurrence) {
    RunOutcome clean = RunOnce(
        "ALL", [](ScriptedDos&) {}, "clean");
    for (size_t i = 0; i < clean.trace.size(); ++i) {
      if (clean.trace[i] == request && --occurrence == 0) return i;
    }
    ADD_FAILURE() << request << " is not made that often";
    return 0;
  }

  RunOutcome RunAllFailingAt(size_t index) {
    return RunOnce(
        "ALL", [&](ScriptedDos& dos) { dos.FailAt(AtIndex(index), kInjectedCode); },
        "failure at request " + std::to_string(index));
  }

  StagedHost reference;
};

TEST_F(ListFaultTest, FailedSearchBeforeAnEntryKeepsTheEntriesBefore) {
  // The search before B.ARJ's entry, when the list holds A.ZIP's.
  RunOutcome outcome = RunAllFailingAt(RequestOfCleanRun("4Eh ZTWORK\\NODE1\\AddDesc.Txt", 2));
  ASSERT_EQ(outcome.imports.size(), 2u);
  EXPECT_EQ(outcome.imports[0].list, reference.ExpectedList(1));
}

TEST_F(ListFaultTest, FailedSearchAfterAnAreaStillImportsItWithThatArea) {
  RunOutcome outcome = RunAllFailingAt(RequestOfCleanRun("4Eh ZTWORK\\NODE1\\AddDesc.Txt", 3));
  ASSERT_EQ(outcome.imports.size(), 2u);
  EXPECT_EQ(outcome.imports[0].area, 1);
  EXPECT_EQ(outcome.imports[0].list, reference.ExpectedList(1));
  EXPECT_EQ(outcome.imports[1].list, reference.ExpectedList(2));
}

TEST_F(ListFaultTest, ListThatCannotBeDeletedAfterItsImportIsEmptied) {
  RunOutcome outcome = RunAllFailingAt(RequestOfCleanRun("41h ZTWORK\\NODE1\\AddDesc.Txt", 1));
  ASSERT_EQ(outcome.imports.size(), 2u);
  EXPECT_EQ(outcome.imports[0].list, reference.ExpectedList(1));
  EXPECT_EQ(outcome.imports[1].list, reference.ExpectedList(2));
}

TEST_F(RunFaultTest, AllAreasAtEveryRequest) { EXPECT_GE(StrikeWholeRun("ALL"), 200); }

TEST_F(RunFaultTest, SingleArchiveAtEveryRequest) {
  EXPECT_GE(StrikeWholeRun("C:\\FILES\\ONE\\A.ZIP"), 80);
}

}  // namespace
}  // namespace descpull::testing
