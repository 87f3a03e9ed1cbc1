// Eight nodes run ALL on one host tree at the same time, each with its own work directory: each
// imports every described archive of every area exactly once, in a list of its own, no node
// disturbs another's files, and the host's database and archives stay as they were.
#include <gtest/gtest.h>
#include <sys/types.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/archives.h"
#include "support/host_tree.h"
#include "support/list_entry.h"
#include "support/program_runs.h"

namespace descpull::testing {
namespace {

namespace fs = std::filesystem;

constexpr int kNodes = 8;
constexpr int kRounds = 3;

// Safe for imports at the same time: each import gets a folder of its own.
constexpr const char* kRecordingRarize = R"(#!/bin/sh
dir=$(mktemp -d "$(dirname "$0")/../imports/import-XXXXXX")
printf '%s' "$ZTNODEID" > "$dir/node"
for arg in "$@"; do printf '%s\n' "$arg" >> "$dir/arguments"; done
for arg in "$@"; do
  case "$arg" in
    /d:*) list=$(printf '%s' "${arg#/d:}" | tr '\\' '/'); cp "$list" "$dir/list" ;;
  esac
done
)";

struct NodeImport {
  std::string node;
  std::vector<std::string> arguments;
  std::string list;
};

std::vector<NodeImport> ReadImports(const fs::path& folder) {
  std::vector<NodeImport> imports;
  for (const auto& entry : fs::directory_iterator(folder)) {
    NodeImport import;
    import.node = HostTree::ReadFile(entry.path() / "node");
    std::string arguments = HostTree::ReadFile(entry.path() / "arguments");
    for (size_t start = 0, end; (end = arguments.find('\n', start)) != std::string::npos;
         start = end + 1)
      import.arguments.push_back(arguments.substr(start, end - start));
    import.list = HostTree::ReadFile(entry.path() / "list");
    imports.push_back(import);
  }
  return imports;
}

// The host's own files: the database and every area's archives, with their bytes.
std::map<std::string, std::string> HostFiles(const HostTree& host) {
  std::map<std::string, std::string> files{
      {"FileArea.Dat", HostTree::ReadFile(host.home() / "FileArea.Dat")}};
  for (const auto& entry : fs::recursive_directory_iterator(host.driveC() / "FILES"))
    if (entry.is_regular_file()) files[entry.path().string()] = HostTree::ReadFile(entry.path());
  return files;
}

TEST(ConcurrentNodesTest, EightNodesRunAllAtOnce) {
  HostTree host;
  host.WriteFile(host.root() / "bin" / "rarize", kRecordingRarize);
  std::vector<std::string> dirs;
  std::map<int, std::string> expected;  // by area
  for (int area = 1; area <= 3; ++area) {
    std::string folder = "FILES/AREA" + std::to_string(area);
    fs::path path = host.MakeFolder(folder);
    dirs.push_back("C:\\FILES\\AREA" + std::to_string(area) + "\\");
    for (int n = 1; n <= 6; ++n) {
      std::string stem = "A" + std::to_string(area) + "N" + std::to_string(n);
      std::vector<std::string> lines;
      for (int k = 1; k <= n * 4; ++k) lines.push_back(stem + " line " + std::to_string(k));
      std::string diz;
      for (const std::string& line : lines) diz += line + "\r\n";
      std::vector<ArchiveMember> members = {{"FILE_ID.DIZ", diz}};
      if (n == 6) members = {{"README.TXT", "no description\r\n"}};
      std::string name = stem + (n % 2 ? ".ZIP" : ".ARJ");
      if (n % 2)
        MakeZip(path / name, members);
      else
        MakeArj(path / name, members);
      if (n != 6) expected[area] += ListEntry(name, lines);
    }
  }
  host.WriteAreaTable(dirs);
  for (int node = 1; node <= kNodes; ++node)
    fs::create_directories(host.home() / "ZTWORK" / ("NODE" + std::to_string(node)));
  const std::map<std::string, std::string> hostFiles = HostFiles(host);

  for (int round = 1; round <= kRounds; ++round) {
    fs::path imports = host.root() / "imports";
    fs::remove_all(imports);
    fs::create_directories(imports);

    std::map<int, pid_t> running;
    for (int node = 1; node <= kNodes; ++node) {
      RunSetup setup{{"ALL"},
                     {{"ZTNODEID", std::to_string(node)}},
                     host.root() / ("node" + std::to_string(node) + ".out"),
                     std::nullopt};
      running[node] = StartDescpull(host, setup);
    }
    for (const auto& [node, pid] : running) {
      FinishedRun run = WaitForRun(pid, host.root() / ("node" + std::to_string(node) + ".out"));
      EXPECT_EQ(run.exitStatus, 0) << "round " << round << ", node " << node << ": " << run.output;
    }

    // Each node imported each area once, from its own list, holding exactly that area's entries.
    std::map<std::string, std::set<int>> areasOf;
    for (const NodeImport& import : ReadImports(imports)) {
      ASSERT_EQ(import.arguments.size(), 6u);
      int area = std::stoi(import.arguments[0].substr(3));
      std::string context = "round " + std::to_string(round) + ", node " + import.node + ", area " +
                            std::to_string(area);
      EXPECT_TRUE(areasOf[import.node].insert(area).second) << context << " imported twice";
      EXPECT_EQ(import.arguments[5], "/d:ZTWORK\\NODE" + import.node + "\\AddDesc.Txt") << context;
      EXPECT_EQ(import.list, expected[area]) << context;
    }
    for (int node = 1; node <= kNodes; ++node)
      EXPECT_EQ(areasOf[std::to_string(node)], (std::set<int>{1, 2, 3})) << "node " << node;

    // Every work directory is left empty, and nothing else appeared beside them.
    std::set<std::string> workDirs;
    for (const auto& entry : fs::directory_iterator(host.home() / "ZTWORK")) {
      workDirs.insert(entry.path().filename().string());
      for (const auto& left : fs::directory_iterator(entry.path()))
        ADD_FAILURE() << "round " << round << ": left behind " << left.path();
    }
    EXPECT_EQ(workDirs.size(), static_cast<size_t>(kNodes));
    EXPECT_EQ(HostFiles(host), hostFiles) << "round " << round << ": the host's files changed";
  }
}

}  // namespace
}  // namespace descpull::testing
