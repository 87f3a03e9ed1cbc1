#include "run/request_batch.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/dos.h"
#include "base/run_context.h"
#include "base/run_log.h"
#include "base/stopping_failure.h"
#include "base/text_rules.h"
#include "describe/description.h"
#include "describe/description_list.h"
#include "files/text_file.h"
#include "fsvc/fs_operations.h"
#include "fsvc/fs_service_state.h"
#include "run/command_line.h"
#include "run/run_modes.h"
#include "run/usage.h"

namespace descpull {
namespace {

constexpr size_t kLongestTail = 127;  // a DOS command tail holds no more
constexpr size_t kLargestRequestsFile = 1 << 20;
constexpr size_t kLargestRecord = 4 << 20;
constexpr int kRefusedStatus = 2;
constexpr int kImportFailedStatus = 3;

struct Request {
  int line = 0;      // its line's number in the file, from 1: the same in every rerun
  std::string text;  // the line as given, spaces trimmed
  std::string tail;  // as the run reads it
  int16_t areaSelection = 0;
  std::string importOptions;
  NamedArchive named;          // of a request for one archive
  std::vector<int16_t> areas;  // the areas it describes, in order
};

// The requests file's length and FNV-1a hash, which tie a record to the requests it is of.
std::string Fingerprint(std::string_view bytes) {
  uint64_t hash = 14695981039346656037ULL;
  for (unsigned char byte : bytes) hash = (hash ^ byte) * 1099511628211ULL;
  char text[64];
  std::snprintf(text, sizeof text, "requests %zu %016llx", bytes.size(),
                static_cast<unsigned long long>(hash));
  return text;
}

// Whether the record's first line is of these requests, or of their first part: a DOS program
// that still appended to the file after it was taken adds lines, and the record of the lines
// before them stays good.
bool IsRecordOf(std::string_view header, std::string_view requests) {
  std::istringstream words{std::string(header)};
  std::string what;
  size_t length = 0;
  if (!(words >> what >> length) || what != "requests" || length > requests.size()) return false;
  return header == Fingerprint(requests.substr(0, length));
}

// What an earlier run of the same requests did: the areas of requests handed to an import.
// Each import is recorded before it starts, with its requests, and again when it ended.
class BatchRecord {
 public:
  BatchRecord(RunContext& run, std::string path, std::string_view requests)
      : run_(run), path_(std::move(path)), requests_(requests) {}

  // Reads a record of these requests; a record of other requests (left when a batch ended
  // between deleting its requests and its record) is replaced. Whether it was theirs.
  bool Load() {
    std::string bytes;
    if (FsFileExists(path_)) {
      DosCode code = run_.dos.ReadPlainFile(path_, kLargestRecord, bytes);
      if (code != dos_code::kOk) StopOnDosFailure(run_.dos, code);
    }
    std::istringstream lines(bytes);
    std::string line;
    if (!std::getline(lines, line) || !IsRecordOf(TrimLine(line), requests_)) {
      TextWriter writer(run_.dos, path_, TextWriter::Mode::kReplace);
      writer.WriteLine(Fingerprint(requests_));
      writer.Close();
      return false;
    }
    while (std::getline(lines, line)) {
      std::istringstream words(TrimLine(line));
      std::string what;
      words >> what;
      if (what == "import") {
        pending_ = Import{};
        words >> pending_->area;
        for (int request; words >> request;) pending_->lines.push_back(request);
      } else if (pending_ && (what == "ended" || what == "unknown")) {
        for (int request : pending_->lines) done_.insert({request, pending_->area});
        pending_.reset();
      } else if (what == "unstarted") {
        pending_.reset();
      }
    }
    return true;
  }

  bool Done(int line, int16_t area) const { return done_.contains({line, area}); }

  // The import that an earlier run began and recorded no end of: it may have run, so it is taken
  // as done, never repeated. Its area and requests' lines, once.
  std::optional<std::pair<int16_t, std::vector<int>>> TakeUnendedImport() {
    if (!pending_) return std::nullopt;
    Import import = *std::exchange(pending_, std::nullopt);
    for (int request : import.lines) done_.insert({request, import.area});
    Write("unknown");
    return std::make_pair(import.area, import.lines);
  }

  void ImportBegins(int16_t area, const std::vector<int>& lines) {
    std::string line = "import " + std::to_string(area);
    for (int request : lines) line += " " + std::to_string(request);
    Write(line);
  }
  void ImportEnded(const ImportOutcome& outcome) {
    Write(outcome.started ? "ended " + std::to_string(outcome.exitStatus) : "unstarted");
  }

 private:
  struct Import {
    int16_t area = 0;
    std::vector<int> lines;
  };

  static std::string TrimLine(std::string line) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
  }
  void Write(std::string_view line) {
    TextWriter writer(run_.dos, path_, TextWriter::Mode::kAppend);
    writer.WriteLine(line);
    writer.Close();
  }

  RunContext& run_;
  std::string path_;
  std::string_view requests_;
  std::set<std::pair<int, int16_t>> done_;
  std::optional<Import> pending_;
};

std::string_view TrimmedSpaces(std::string_view text) {
  size_t start = text.find_first_not_of(' ');
  if (start == std::string_view::npos) return {};
  return text.substr(start, text.find_last_not_of(' ') - start + 1);
}

// Why the line is no request to run, or an empty text.
std::string RefusalOf(std::string_view line) {
  if (line.size() > kLongestTail) return "longer than a DOS command tail";
  if (std::any_of(line.begin(), line.end(), [](char c) {
        unsigned char byte = static_cast<unsigned char>(c);
        return byte < 32 || byte == 127;
      }))
    return "a control byte";
  if (line.front() == '-') return "starts with '-'";
  if (UsageOrVersion(line)) return "not a job";
  return {};
}

// Reads each line's job as its own run would, before anything is described. Whether every line
// was one that can run.
bool PlanRequests(RunContext& run, std::string_view bytes, std::vector<Request>& requests) {
  bool allRun = true;
  int number = 0;
  for (size_t start = 0; start < bytes.size();) {
    size_t end = std::min(bytes.find('\n', start), bytes.size());
    std::string_view raw = bytes.substr(start, end - start);
    start = end + 1;
    ++number;
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    std::string_view line = TrimmedSpaces(raw);
    if (line.empty()) continue;
    if (std::string refusal = RefusalOf(line); !refusal.empty()) {
      run.log.RequestRefused(line, refusal);
      TellStarter(run.dos, run.log, LogLevel::kWarning,
                  "request refused (" + refusal + "): " + std::string(line));
      allRun = false;
      continue;
    }
    Request request;
    request.line = number;
    request.text = std::string(line);
    request.tail = ReadCommandTail(line);
    run.log.RequestTaken(request.tail);
    SplitCommandLine(run, request.tail);
    run.areaSelection = 0;
    try {
      SelectAreas(run);
    } catch (const StoppingFailure& failure) {
      // Its own run would stop here; in a batch it stops only itself.
      run.log.RequestRefused(line, failure.what());
      TellStarter(run.dos, run.log, LogLevel::kWarning,
                  "request refused (" + std::string(failure.what()) + "): " + std::string(line));
      allRun = false;
      continue;
    }
    BuildImportOptions(run);
    request.areaSelection = run.areaSelection;
    request.importOptions = run.importOptions;
    std::string problem;
    if (run.areaSelection == 0) {
      problem = FindNamedArchive(run, request.named);
      if (request.named.area != 0) request.areas.push_back(request.named.area);
    } else if (problem = CheckAreaSelection(run); problem.empty()) {
      int16_t first = run.areaSelection == -1 ? 1 : run.areaSelection;
      int16_t last = run.areaSelection == -1 ? run.areas.areaCount : run.areaSelection;
      for (int area = first; area <= last; ++area) request.areas.push_back(area);
    }
    if (!problem.empty()) {
      run.log.NamedJobNotFound(problem);
      TellStarter(run.dos, run.log, LogLevel::kError, problem);
      allRun = false;
      continue;
    }
    requests.push_back(std::move(request));
  }
  return allRun;
}

// Appends the request's entries for the area, as its own run would make them.
void DescribeRequestArea(RunContext& run, const Request& request, int16_t area) {
  if (request.areaSelection == 0) {
    ProcessArchive(run, request.named.archive);
  } else if (run.areas.dirs[area].empty()) {
    run.log.AreaSkipped(area, "empty directory entry");
  } else {
    DescribeAreaArchives(run, area);
  }
}

// Stops wait while an import runs and its end is recorded, so that a stop never cuts one.
class StopsDeferred {
 public:
  explicit StopsDeferred(Dos& dos) : dos_(dos) { dos_.DeferStops(true); }
  ~StopsDeferred() { dos_.DeferStops(false); }
  StopsDeferred(const StopsDeferred&) = delete;
  StopsDeferred& operator=(const StopsDeferred&) = delete;

 private:
  Dos& dos_;
};

class Batch {
 public:
  Batch(RunContext& run, std::vector<Request> requests, BatchRecord& record)
      : run_(run), requests_(std::move(requests)), record_(record) {}

  // The requests of one set of flags at a time, each area once, its entries in request order.
  void Run() {
    std::vector<std::string> flagSets;
    for (const Request& request : requests_)
      if (std::find(flagSets.begin(), flagSets.end(), request.importOptions) == flagSets.end())
        flagSets.push_back(request.importOptions);
    for (const std::string& options : flagSets) {
      std::vector<int16_t> areas;
      for (const Request& request : requests_)
        if (request.importOptions == options)
          for (int16_t area : request.areas)
            if (std::find(areas.begin(), areas.end(), area) == areas.end()) areas.push_back(area);
      for (int16_t area : areas) ImportArea(options, area);
    }
  }

  void SetAside(const std::vector<int>& lines, std::string_view why) {
    std::vector<std::string> texts;
    for (const Request& request : requests_)
      if (std::find(lines.begin(), lines.end(), request.line) != lines.end())
        texts.push_back(request.text);
    if (texts.empty()) return;
    run_.importFailed = true;  // the sysop has to look
    const std::string path = run_.workPrefix + "DESCPULL.FAI";
    TextWriter writer(run_.dos, path, TextWriter::Mode::kAppend);
    writer.WriteLines(texts);
    writer.Close();
    run_.log.RequestsSetAside(static_cast<int>(texts.size()), run_.homeDir + path, why);
    TellStarter(run_.dos, run_.log, LogLevel::kError,
                std::to_string(texts.size()) + " request(s) set aside in " + run_.homeDir + path +
                    ": " + std::string(why));
  }

  int waiting() const { return waiting_; }

 private:
  void ImportArea(const std::string& options, int16_t area) {
    std::vector<const Request*> taken;
    for (const Request& request : requests_) {
      if (request.importOptions != options ||
          std::find(request.areas.begin(), request.areas.end(), area) == request.areas.end())
        continue;
      if (record_.Done(request.line, area))
        run_.log.RequestImportedBefore(request.tail, area);
      else
        taken.push_back(&request);
    }
    if (taken.empty()) return;
    run_.importOptions = options;
    BeginAreaList(run_, area);
    for (const Request* request : taken) DescribeRequestArea(run_, *request, area);
    if (!FsFileExists(run_.workPrefix + "AddDesc.Txt") && !FsFailed()) {
      run_.log.AreaSkipped(area, "nothing described");
      return;
    }
    std::vector<int> lines;
    for (const Request* request : taken) lines.push_back(request->line);
    ImportOutcome outcome;
    {
      StopsDeferred deferred(run_.dos);
      record_.ImportBegins(area, lines);
      outcome = RunImport(run_, area);
      record_.ImportEnded(outcome);
    }
    if (!outcome.started) {
      waiting_ += static_cast<int>(lines.size());
    } else if (outcome.exitStatus != 0) {
      // The utility may have taken part of the list: run again, it could file entries twice.
      SetAside(lines, "import into area " + std::to_string(area) + " failed with status " +
                          std::to_string(outcome.exitStatus));
    }
  }

  RunContext& run_;
  std::vector<Request> requests_;
  BatchRecord& record_;
  int waiting_ = 0;
};

}  // namespace

int RunRequests(RunContext& run, const std::string& requests) {
  std::string bytes;
  DosCode code = run.dos.ReadPlainFile(requests, kLargestRequestsFile, bytes);
  if (code != dos_code::kOk) {
    std::string problem = "requests file " + requests +
                          (code == dos_code::kAccessDenied
                               ? std::string(": no plain file, or larger than 1 MiB")
                           : code == dos_code::kFileNotFound || code == dos_code::kPathNotFound
                               ? std::string(": no such file")
                               : ": cannot be read (DOS error " +
                                     std::to_string(static_cast<int>(code)) + ")");
    run.log.NamedJobNotFound(problem);
    TellStarter(run.dos, run.log, LogLevel::kError, problem);
    return kRefusedStatus;
  }

  std::vector<Request> planned;
  bool allRun = PlanRequests(run, bytes, planned);
  // Many requests go through the same directories; for one, a watch would cost more than it saves.
  if (planned.size() > 1) run.dos.WatchDirectories();
  const std::string recordPath = run.workPrefix + "DESCPULL.DON";
  BatchRecord record(run, recordPath, bytes);
  Batch batch(run, std::move(planned), record);
  if (record.Load()) {
    // A rerun. A list left behind is this batch's: its uploads are described again, or it was
    // handed to the import whose end is unknown. Either way it is never imported.
    const std::string list = run.workPrefix + "AddDesc.Txt";
    if (FsFileExists(list)) {
      FsDeleteFile(list);
      FsDeleteFile(run.workPrefix + "AddDesc.Are");
      run.log.BatchListDropped(list);
    }
    if (auto unended = record.TakeUnendedImport()) {
      run.log.ImportEndNotRecorded(unended->first);
      TellStarter(run.dos, run.log, LogLevel::kError,
                  "import into area " + std::to_string(unended->first) +
                      " by an earlier run recorded no end: not repeated");
      batch.SetAside(unended->second, "import into area " + std::to_string(unended->first) +
                                          " may not have ended; not repeated");
    }
  }
  batch.Run();

  if (batch.waiting() > 0) {
    run.log.RequestsWait(batch.waiting(), "an import could not start");
    return kImportFailedStatus;
  }
  // The requests leave the queue only now, before their record, so that no crash in between
  // leaves requests without the record of what of them was imported.
  FsDeleteFile(requests);
  if (FsFailed()) {
    run.log.LeftoverNotDeleted(requests);
    TellStarter(run.dos, run.log, LogLevel::kError, "requests file " + requests +
                                                        " ran, but cannot be deleted");
    return 1;
  }
  FsDeleteFile(recordPath);
  if (run.importFailed) return kImportFailedStatus;
  return allRun ? 0 : kRefusedStatus;
}

}  // namespace descpull
