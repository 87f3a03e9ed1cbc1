#include "support/host_tree.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/program_runs.h"

// POSIX leaves this declaration to the program.
extern char** environ;

namespace descpull::testing {
namespace fs = std::filesystem;

namespace {

// Each import leaves a folder imports/N with its arguments (one per line), the list and cwd.
// It succeeds whether or not there is a list: a single archive is imported without one.
constexpr const char* kRecordingRarize = R"(#!/bin/sh
dir="$(dirname "$0")/../imports"
mkdir -p "$dir"
n=$(ls "$dir" | wc -l)
mkdir "$dir/$n"
for arg in "$@"; do printf '%s\n' "$arg" >> "$dir/$n/arguments"; done
touch "$dir/$n/arguments"
pwd > "$dir/$n/cwd"
for arg in "$@"; do
  case "$arg" in /d:*) list=$(printf '%s' "${arg#/d:}" | tr '\\' '/'); [ -e "$list" ] && cp "$list" "$dir/$n/list" ;; esac
done
exit 0
)";

}  // namespace

// Both texts are stored as a length byte and then the characters: "C:\FILES" puts 8 in byte 31 and
// its text in bytes 32 to 39. The rest stays zero.
std::string AreaRecord(const std::string& dir) {
  std::string record(303, '\0');
  record[0] = 4;
  record.replace(1, 4, "AREA");
  record[31] = static_cast<char>(dir.size());
  // Equal lengths go out and in, at most 271 bytes, so the record keeps its 303 bytes; a longer
  // replacement would shift every record after it.
  record.replace(32, std::min<size_t>(dir.size(), 303 - 32), dir.substr(0, 303 - 32));
  return record;
}

HostTree::HostTree() {
  std::string pattern = (fs::temp_directory_path() / "descpull-host-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  root_ = pattern;
  fs::create_directories(home() / "ZTWORK" / "NODE1");
  fs::create_directories(root_ / "bin");
  WriteFile(root_ / "bin" / "rarize", kRecordingRarize);
  // The script is started by name through PATH, so it needs its execute bits.
  fs::permissions(root_ / "bin" / "rarize", fs::perms::owner_all | fs::perms::group_read |
                                                fs::perms::group_exec | fs::perms::others_read |
                                                fs::perms::others_exec);
}

// A test may have taken rights away from the root, so the owner's are added back before removal.
// Errors are dropped because a destructor must not throw.
HostTree::~HostTree() {
  std::error_code ignored;
  fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(root_, ignored);
}

void HostTree::WriteAreaTable(const std::vector<std::string>& dirs) {
  std::string table;
  for (const std::string& dir : dirs) table += AreaRecord(dir);
  WriteFile(home() / "FileArea.Dat", table);
}

fs::path HostTree::MakeFolder(const std::string& relative) {
  fs::path path = driveC() / relative;
  fs::create_directories(path);
  return path;
}

void HostTree::WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// A file that cannot be opened reads as empty, so callers that must tell a missing file from an
// empty one check for it first, as Imports does for the list.
std::string HostTree::ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::vector<char*> NullTerminated(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// The map lets later settings replace earlier ones: first our environment, then the tree's values,
// then `extra`. So a test that wants COMSPEC passes it in `extra`, after the inherited one is
// erased.
std::vector<std::string> HostTree::RunEnvironment(
    const std::map<std::string, std::string>& extra) const {
  std::map<std::string, std::string> env;
  for (char** entry = environ; *entry; ++entry) {
    std::string text = *entry;
    // The first equals sign splits name from value, so a value may contain more of them.
    size_t equals = text.find('=');
    if (equals != std::string::npos) env[text.substr(0, equals)] = text.substr(equals + 1);
  }
  env.erase("COMSPEC");
  env["DESCPULL_DRIVES"] = "C=" + driveC().string();
  env["ZTNODEID"] = "1";
  // The old PATH stays behind the tree's folder, since the script itself needs tools such as mkdir
  // and cp.
  env["PATH"] = (root_ / "bin").string() + ":" + env["PATH"];
  for (const auto& [name, value] : extra) env[name] = value;

  std::vector<std::string> texts;
  for (const auto& [name, value] : env) texts.push_back(name + "=" + value);
  return texts;
}

std::vector<std::string> HostTree::RunArguments(const std::vector<std::string>& arguments) {
  std::vector<std::string> texts{DESCPULL_BINARY};
  texts.insert(texts.end(), arguments.begin(), arguments.end());
  return texts;
}

ProgramResult HostTree::Run(const std::vector<std::string>& arguments,
                            const std::map<std::string, std::string>& environment) const {
  fs::path outputPath = root_ / "output";
  FinishedRun finished = WaitForRun(
      StartDescpull(*this, {arguments, environment, outputPath, std::nullopt}), outputPath);
  ProgramResult result;
  // A run ended by a signal is reported as a shell would: signal 9 gives 137.
  result.exitStatus = finished.signal != 0 ? 128 + finished.signal : finished.exitStatus;
  result.output = finished.output;
  fs::remove(outputPath);
  return result;
}

std::vector<ImportRecord> HostTree::Imports() const {
  std::vector<ImportRecord> records;
  // The script names each folder by how many exist already, so the numbers run from 0 without gaps
  // and the first missing one ends the search.
  for (int n = 0;; ++n) {
    fs::path dir = root_ / "imports" / std::to_string(n);
    if (!fs::exists(dir)) break;
    ImportRecord record;
    std::istringstream arguments(ReadFile(dir / "arguments"));
    for (std::string line; std::getline(arguments, line);) record.arguments.push_back(line);
    if (fs::exists(dir / "list")) record.list = ReadFile(dir / "list");
    record.cwd = ReadFile(dir / "cwd");
    if (!record.cwd.empty() && record.cwd.back() == '\n') record.cwd.pop_back();
    records.push_back(record);
  }
  return records;
}

// The script takes the command text from its second argument, behind the interpreter's switch, and
// logs it before splitting it at blanks. When the first word is `rarize` the recording script
// takes over; any other command reports success without running.
std::string HostTree::WriteCommandLogger() const {
  const fs::path logger = root_ / "interpreter";
  // The unnamed stream closes at the end of this statement, so the script is complete and no
  // longer open for writing when it is run.
  std::ofstream(logger, std::ios::binary | std::ios::trunc) << R"sh(#!/bin/sh
here=$(dirname "$0")
printf '%s\n' "$2" >> "$here/commands"
set -- $2
[ "$1" = rarize ] && { shift; exec "$here/bin/rarize" "$@"; }
exit 0
)sh";
  fs::permissions(logger, fs::perms::owner_all);
  return logger.string();
}

}  // namespace descpull::testing
