/*
 * Builds test archives by running zip, arj and jlha on members written to a temporary folder, and
 * finds ready-made archives in folders on disk. Each maker follows one path: stage the members,
 * put the command together, clear the old archive, then run the tool inside the staged folder,
 * which goes away when the maker returns or throws. The corpus lookups all rest on one listing
 * that walks the folders anew at each call, in an order that decides which of two files with the
 * same name counts.
 */
#include "support/archives.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <stdexcept>

#include "support/program_runs.h"

namespace descpull::testing {
namespace fs = std::filesystem;

namespace {

// The members written into <temp>/in, where the tool runs; "../x" lands in <temp>, absolute
// names where they say. Removed with everything in it.
class Staging {
 public:
  explicit Staging(const std::vector<ArchiveMember>& members) {
    std::string pattern = (fs::temp_directory_path() / "descpull-stage-XXXXXX").string();
    // mkdtemp writes the folder's real name over the X's in `pattern`, so root_ can be set only
    // after it.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    fs::create_directory(in());
    for (const ArchiveMember& member : members) {
      fs::path file = in() / member.name;  // an absolute name replaces the folder
      fs::create_directories(file.parent_path());
      if (member.linkTarget.empty()) {
        // The temporary stream closes at the end of this statement, so the bytes are on file
        // before the mode is set and the tool runs. Setting the mode first could make the file
        // unwritable.
        std::ofstream(file, std::ios::binary) << member.bytes;
        if (member.mode) fs::permissions(file, *member.mode);
      } else {
        // A link's target need not exist; the member's bytes and mode are not used.
        fs::create_symlink(member.linkTarget, file);
      }
      names_.push_back(member.name);
    }
  }
  ~Staging() {
    // With an error code remove_all reports failure without throwing, which a destructor must not
    // do.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  // A copy would remove the same folder a second time, perhaps while the other still needs it.
  Staging(const Staging&) = delete;
  Staging& operator=(const Staging&) = delete;

  fs::path in() const { return root_ / "in"; }
  const std::vector<std::string>& names() const { return names_; }

 private:
  fs::path root_;
  std::vector<std::string> names_;
};

void RunTool(std::vector<std::string> command, const Staging& staging) {
  // The names go last, in the members' order, and are resolved against the staged folder that the
  // tool runs in. So each caller must have put the archive's name in already.
  command.insert(command.end(), staging.names().begin(), staging.names().end());
  FinishedRun result = RunProgram(command, staging.in());
  if (result.exitStatus != 0)
    throw std::runtime_error(command[0] + " failed with " + std::to_string(result.exitStatus) +
                             ": " + result.output);
}

// The old archive goes first, since the tools would otherwise add to it. The path is made absolute
// because the tool runs in another folder than the caller.
std::string Fresh(const fs::path& archive) {
  fs::remove(archive);
  return fs::absolute(archive).string();
}

}  // namespace

void MakeZip(const fs::path& archive, const std::vector<ArchiveMember>& members, Packing packing,
             const std::string& password) {
  Staging staging(members);
  std::vector<std::string> command = {"zip", "-q", "-y"};  // -y: links as links
  if (packing == Packing::kStored) command.push_back("-0");
  if (!password.empty()) command.insert(command.end(), {"-P", password});
  command.push_back(Fresh(archive));
  RunTool(command, staging);
}

void MakeArj(const fs::path& archive, const std::vector<ArchiveMember>& members, Packing packing) {
  Staging staging(members);
  // -jf stores each path as given; -+ ignores ARJ_SW.
  std::vector<std::string> command = {"arj", "a", "-y", "-+", "-jf"};
  if (packing == Packing::kStored) command.push_back("-m0");
  command.push_back(Fresh(archive));
  RunTool(command, staging);
}

void MakeArjWith(const fs::path& archive, const std::vector<ArchiveMember>& members,
                 const std::vector<std::string>& commandAndSwitches) {
  Staging staging(members);
  std::vector<std::string> command = {"arj"};
  // The caller's command letter must come right after "arj": {"a", "-m4"} gives arj a -m4 -y -+
  // -jf, the archive, then the names.
  command.insert(command.end(), commandAndSwitches.begin(), commandAndSwitches.end());
  command.insert(command.end(), {"-y", "-+", "-jf", Fresh(archive)});
  RunTool(command, staging);
}

void MakeLzh(const fs::path& archive, const std::vector<ArchiveMember>& members, LzhMethod method,
             int headerLevel) {
  Staging staging(members);
  // Indexed by LzhMethod's value, so the two must keep the same order: kLh5 is 1, and with header
  // level 2 the command becomes "a2o5".
  static constexpr const char* kMethods[] = {"z", "o5", "o6", "o7"};  // z: no compression
  std::string command = "a" + std::to_string(headerLevel) + kMethods[static_cast<int>(method)];
  RunTool({"jlha", command, Fresh(archive)}, staging);
}

void ReplaceInFile(const fs::path& file, const std::string& from, const std::string& to) {
  // One length keeps every offset in the archive valid. An empty `from` would be found at the same
  // place for ever.
  if (from.size() != to.size() || from.empty())
    throw std::invalid_argument("ReplaceInFile needs two texts of one length");
  std::string bytes;
  {
    std::ifstream in(file, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  size_t found = bytes.find(from);
  if (found == std::string::npos)
    throw std::runtime_error("'" + from + "' is not in " + file.string());
  // The search resumes after the text just put in, so a `to` that contains `from` cannot loop.
  // Checksums in the file stay as they were.
  for (; found != std::string::npos; found = bytes.find(from, found + to.size()))
    bytes.replace(found, to.size(), to);
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

std::string ReadBytes(const fs::path& file) {
  // A file that cannot be opened reads as empty, without an exception.
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> ReadLines(const fs::path& file) {
  std::vector<std::string> lines;
  std::string text = ReadBytes(file);
  // Text after the last line feed is dropped: "a\nb" gives only "a". A carriage return stays in
  // its line.
  for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

void WriteBytes(const fs::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

std::vector<fs::path> CorpusFolders() {
  std::vector<fs::path> folders;
  // First in the list, so a developer's copy wins over one of the same name in the shared corpus.
  if (const char* own = std::getenv("DESCPULL_TEST_ARCHIVES"); own && *own) folders.push_back(own);
  folders.push_back(fs::path(DESCPULL_SOURCE_DIR) / ".." / "shared" / "corpus" / "archives");
  // Only ACE's folder of the corpus's later formats: its others hold uploads (oversized
  // descriptions, self-extractors) that the tests of the older formats do not expect.
  folders.push_back(SharedCorpusFolder("formats2/ace"));
  return folders;
}

fs::path SharedCorpusFolder(const std::string& path) {
  fs::path folder(path);
  // Only the last part of the path counts here: "formats2/ace" is looked for as "ace".
  if (const char* own = std::getenv("DESCPULL_TEST_ARCHIVES"); own && *own)
    if (fs::is_directory(fs::path(own) / folder.filename()))
      return fs::path(own) / folder.filename();
  return (fs::path(DESCPULL_SOURCE_DIR) / ".." / "shared" / "corpus" / folder).lexically_normal();
}

std::string CorpusPlaces() {
  std::string places;
  for (const fs::path& folder : CorpusFolders())
    places += (places.empty() ? "" : " or ") + folder.lexically_normal().string();
  return places;
}

namespace {

// Every file of the corpus folders, the first of each name, in name order.
std::vector<fs::path> CorpusFiles() {
  std::vector<fs::path> files;
  std::set<std::string> names;
  for (const fs::path& folder : CorpusFolders()) {
    std::vector<fs::path> here;
    std::error_code error;
    // A missing folder sets `error` and adds nothing; an error midway ends this folder's walk but
    // keeps the files found so far.
    for (fs::recursive_directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error))
      if (entry->is_regular_file()) here.push_back(entry->path());
    // Directory order is unspecified; sorting by path fixes which of two files with one name is
    // kept.
    std::sort(here.begin(), here.end());
    for (const fs::path& file : here)
      if (names.insert(file.filename().string()).second) files.push_back(file);
  }
  std::sort(files.begin(), files.end(),
            [](const fs::path& a, const fs::path& b) { return a.filename() < b.filename(); });
  return files;
}

}  // namespace

fs::path CorpusArchive(std::string_view name) {
  for (const fs::path& file : CorpusFiles())
    if (file.filename() == name) return file;
  return {};
}

std::string MissingCorpusArchives(const std::vector<std::string>& names) {
  std::string missing;
  // Each name costs a full walk of the corpus folders.
  for (const std::string& name : names)
    if (CorpusArchive(name).empty()) missing += (missing.empty() ? "" : ", ") + name;
  if (missing.empty()) return missing;
  return missing + " not in " + CorpusPlaces() +
         " (tests/real_archives.tsv says where they are published)";
}

std::vector<fs::path> CorpusArchives(std::initializer_list<std::string_view> endings) {
  std::vector<fs::path> archives;
  for (const fs::path& file : CorpusFiles()) {
    std::string name = file.filename().string();
    // The comparison minds case: ".arj" does not match "X.ARJ".
    for (std::string_view ending : endings)
      if (name.ends_with(ending)) archives.push_back(file);
  }
  return archives;
}

std::string Noise(size_t size, unsigned seed) {
  // The standard fixes this generator's sequence, so a seed gives the same bytes with every
  // library; each byte is the low eight bits of one draw.
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random());
  return bytes;
}

}  // namespace descpull::testing
