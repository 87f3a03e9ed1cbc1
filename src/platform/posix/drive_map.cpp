/*
 * Builds the table of DOS drives from its text setting, places the program on one of them, and
 * joins host paths for what lies below a root. Setup runs in two steps: every entry is parsed and
 * its root made canonical, then each root is compared with the working directory. The first error
 * ends setup and travels back as text in the result, so a caller must look at it before using the
 * current drive. The joining functions work on text alone and do not ask the host.
 */
#include "platform/posix/drive_map.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace descpull {
namespace {

std::string Quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

// The parts are views into `text` and live no longer than it does. Empty parts are kept, so the
// callers skip them: "/a/b" split at '/' gives "", "a" and "b", and an empty text gives one empty
// part.
std::vector<std::string_view> SplitAt(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// The real directory behind a root, so it compares with the working directory, which the host
// reports with symbolic links resolved.
std::string CanonicalRoot(char letter, std::string_view path, std::string& error) {
  std::string text(path);
  char resolved[PATH_MAX];
  if (realpath(text.c_str(), resolved) == nullptr) {
    error = "DESCPULL_DRIVES: drive " + std::string(1, letter) + ": " + Quoted(path) + ": " +
            std::strerror(errno);
    return {};
  }
  struct stat info;
  if (stat(resolved, &info) != 0 || !S_ISDIR(info.st_mode)) {
    error = "DESCPULL_DRIVES: drive " + std::string(1, letter) + ": " + Quoted(path) +
            " is not a directory";
    return {};
  }
  return resolved;
}

std::string MapDrives(std::string_view value, DriveTable& drives) {
  if (value.empty()) value = "C=/";
  for (std::string_view entry : SplitAt(value, ';')) {
    if (entry.empty()) continue;  // "C=/a;" or "C=/a;;D=/b"
    char letter = entry[0] >= 'a' && entry[0] <= 'z' ? static_cast<char>(entry[0] - 32) : entry[0];
    if (entry.size() < 2 || letter < 'A' || letter > 'Z' || entry[1] != '=')
      return "DESCPULL_DRIVES: " + Quoted(entry) + " is not LETTER=PATH";
    std::string_view path = entry.substr(2);
    if (path.empty() || path[0] != '/')
      return "DESCPULL_DRIVES: drive " + std::string(1, letter) + ": " + Quoted(path) +
             " is not an absolute path";
    // A reference into the table, so the assignment below fills the slot; the letter was checked
    // above, which keeps the index within 0 to 25.
    std::optional<Drive>& drive = drives[letter - 'A'];
    if (drive) return "DESCPULL_DRIVES: drive " + std::string(1, letter) + ": is mapped twice";
    std::string error;
    std::string root = CanonicalRoot(letter, path, error);
    if (!error.empty()) return error;
    drive = Drive{root, {}};
  }
  // A value of separators alone, such as ";", passes the loop without an error and is caught here.
  for (const std::optional<Drive>& drive : drives)
    if (drive) return {};
  return "DESCPULL_DRIVES: " + Quoted(value) + " maps no drive";
}

// The components of `path` below `root`, when root holds it.
std::optional<std::vector<std::string>> ComponentsBelow(std::string_view root,
                                                        std::string_view path) {
  // Other canonical roots have no trailing slash. With "/" emptied as well, the rest after any
  // root is either empty or starts with '/', which the check below relies on.
  if (root == "/") root = "";
  if (path.substr(0, root.size()) != root) return std::nullopt;
  std::string_view rest = path.substr(root.size());
  if (!rest.empty() && rest[0] != '/') return std::nullopt;  // "/srv/bbs/cx" is not in "/srv/bbs/c"
  std::vector<std::string> components;
  for (std::string_view part : SplitAt(rest, '/'))
    if (!part.empty()) components.emplace_back(part);
  return components;
}

}  // namespace

DriveSetup SetUpDrives(std::string_view drivesValue, std::string_view workingDirectory) {
  DriveSetup setup;
  setup.error = MapDrives(drivesValue, setup.drives);
  if (!setup.error.empty()) return setup;
  // The deepest root that holds the working directory; on a tie the first letter.
  std::optional<size_t> best;
  for (size_t letter = 0; letter < setup.drives.size(); ++letter) {
    std::optional<Drive>& drive = setup.drives[letter];
    if (!drive) continue;
    std::optional<std::vector<std::string>> below = ComponentsBelow(drive->root, workingDirectory);
    if (!below) continue;
    // Both roots are prefixes of the same path, so the longer one is the deeper. With C=/ and
    // D=/srv/bbs, the working directory /srv/bbs/files first picks C, then D with the directory
    // "files". An equal length keeps the earlier letter.
    if (best && setup.drives[*best]->root.size() >= drive->root.size()) continue;
    best = letter;
    drive->directory = std::move(*below);
  }
  if (!best) {
    setup.error =
        "working directory " + Quoted(workingDirectory) + " is on no drive of DESCPULL_DRIVES";
    return setup;
  }
  // Only the current drive starts away from its root.
  for (size_t letter = 0; letter < setup.drives.size(); ++letter)
    if (setup.drives[letter] && letter != *best) setup.drives[letter]->directory.clear();
  setup.currentDrive = static_cast<uint8_t>(*best);
  return setup;
}

// Paths are built in one string: resolution builds one per component of every request.
std::string HostPathBelow(const std::string& root, const std::vector<std::string>& components) {
  size_t length = root.size();
  for (const std::string& component : components) length += 1 + component.size();
  std::string path;
  path.reserve(length);
  // A root of "/" is left out when components follow, since each brings its own slash: "/" and "a"
  // give "/a", not "//a". Without components the root itself is the path.
  if (root != "/" || components.empty()) path = root;
  for (const std::string& component : components) (path += '/') += component;
  return path;
}

std::string JoinHostPath(const std::string& directory, std::string_view name) {
  std::string path;
  path.reserve(directory.size() + 1 + name.size());
  // "/" is dropped here for the same reason.
  if (directory != "/") path = directory;
  (path += '/') += name;
  return path;
}

}  // namespace descpull
