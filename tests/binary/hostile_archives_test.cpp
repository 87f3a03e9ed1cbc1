// Uploads are strangers' archives. One whole run of the real binary, with the built-in
// interpreter, over an area full of hostile ones (corrupt, truncated, not archives at all,
// encrypted, unreadable members, bad checksums, names that lead outside, device names, two
// spellings of one name, junk in front, and upload names full of shell syntax): nothing is written
// outside the work directory, no command runs but the extractors and the import, every archive
// gets its own description or none, and the run goes on to the last upload.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "support/archives.h"
#include "support/host_tree.h"
#include "support/list_entry.h"

namespace descpull::testing {
namespace {

namespace fs = std::filesystem;

// Every file and folder below a folder, with its bytes and mode, to tell any change.
std::map<std::string, std::string> Snapshot(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    std::string state = std::to_string(static_cast<int>(entry.symlink_status().permissions()));
    if (entry.is_regular_file()) state += ":" + HostTree::ReadFile(entry.path());
    files[fs::relative(entry.path(), root).string()] = state;
  }
  return files;
}

class HostileArchiveTest : public ::testing::Test {
 protected:
  HostileArchiveTest() {
    area = host.MakeFolder("FILES/UP");
    host.WriteAreaTable({"C:\\FILES\\UP\\"});
    // Canaries: were any upload name ever seen by a shell, one of these would run.
    for (const char* name : {"CNRY", "cnry", "CNRY.ZIP", "cnry.zip", "CNRY.ARJ", "CNRY.LZH"}) {
      fs::path script = host.root() / "bin" / name;
      host.WriteFile(script, "#!/bin/sh\ntouch '" + Canary().string() + "'\n");
      fs::permissions(script, fs::perms::owner_all);
    }
  }

  fs::path Canary() const { return host.root() / "canary"; }

  // An archive that the run must describe with `text`, or not at all when `text` is empty.
  void Expect(const std::string& name, const std::string& text = "") {
    if (!text.empty()) expected[name] = ListEntry(name, text);
  }

  HostTree host;
  fs::path area;
  std::map<std::string, std::string> expected;  // by name, so in directory order
};

TEST_F(HostileArchiveTest, WholeRunOverHostileUploads) {
  std::mt19937 random(3);
  std::string junk;
  for (int i = 0; i < 3000; ++i) junk += static_cast<char>(random() & 0xFF);
  const std::string desc = "FILE_ID.DIZ";

  for (const char* ext : {"ZIP", "ARJ"}) {
    std::string e = ext;
    auto make = [&](const std::string& stem, const std::vector<ArchiveMember>& members,
                    Packing packing = Packing::kCompressed) {
      fs::path path = area / (stem + "." + e);
      if (e == "ZIP")
        MakeZip(path, members, packing);
      else
        MakeArj(path, members, packing);
      return path;
    };

    host.WriteFile(area / ("CORRUPT." + e), junk);
    host.WriteFile(area / ("NOTARC." + e), "just text, named like an archive\r\n");
    host.WriteFile(area / ("EMPTY." + e), "");

    fs::path truncated = make("TRUNC", {{desc, std::string(4000, 't') + "\r\n"}});
    fs::resize_file(truncated, fs::file_size(truncated) / 2);

    make("MODE000", {{desc, "no permissions\r\n", fs::perms::none}});
    Expect("MODE000." + e, "no permissions");

    // A stored member whose bytes no longer match its checksum.
    fs::path spoiled = make("BADCRC", {{desc, "good bytes here\r\n"}}, Packing::kStored);
    ReplaceInFile(spoiled, "good bytes here", "evil bytes here");

    make("DOTDOT", {{"../" + desc, "from above\r\n"}});

    make("DEVICES",
         {{"CON", "c"}, {"NUL", "n"}, {"AUX", "a"}, {"LPT1", "l"}, {desc, "devices beside\r\n"}});
    Expect("DEVICES." + e, "devices beside");

    // Two spellings of one name: one of them describes it, never both.
    make("BOTHCASE", {{desc, "upper\r\n"}, {"file_id.diz", "lower\r\n"}});

    fs::path plain = make("PLAIN", {{desc, "junk in front\r\n"}});
    host.WriteFile(area / ("JUNKPRE." + e), junk + HostTree::ReadFile(plain));
    fs::remove(plain);

    // Upload names with what shells and COMMAND.COM treat specially.
    for (const std::string stem : {"&CNRY", "'CNRY'", "(CNRY)", "^CNRY", "%CNRY%", "!CNRY",
                                   "$(CNRY)", "{CNRY}", "~CNRY", "#CNRY", "`CNRY`", "A&B'C(D"}) {
      make(stem, {{desc, "shell name " + stem + "\r\n"}});
      Expect(stem + "." + e, "shell name " + stem);
    }
  }

  // An absolute member name into the tree, and a link to a host file: zip keeps both.
  fs::path outside = host.root() / "outside" / "FILE_ID.DIZ";
  std::string stand = "Q" + outside.string().substr(1);
  MakeZip(area / "ABS.ZIP", {{stand, "absolute\r\n"}});
  ReplaceInFile(area / "ABS.ZIP", stand, outside.string());
  MakeZip(area / "LINK.ZIP", {{desc, "", std::nullopt, "/etc/passwd"}});
  MakeZip(area / "FOLDER.ZIP", {{desc + "/INSIDE", "in a folder named like the file\r\n"}});
  MakeZip(area / "LOCKED.ZIP", {{desc, "encrypted\r\n"}}, Packing::kCompressed, "secret");

  MakeLzh(area / "GOOD.LZH", {{desc, "lzh upload\r\n"}});
  Expect("GOOD.LZH", "lzh upload");
  fs::copy_file(area / "GOOD.LZH", area / "`CNRY`.LZH");
  Expect("`CNRY`.LZH", "lzh upload");
  fs::copy_file(area / "GOOD.LZH", area / "TRUNC.LZH");
  fs::resize_file(area / "TRUNC.LZH", fs::file_size(area / "GOOD.LZH") - 20);
  host.WriteFile(area / "CORRUPT.LZH", junk);

  // The last upload in directory order: the run reached it.
  MakeZip(area / "ZZLAST.ZIP", {{desc, "the run went on\r\n"}});
  Expect("ZZLAST.ZIP", "the run went on");

  fs::remove(Canary());
  std::map<std::string, std::string> before = Snapshot(host.root());

  ProgramResult result = host.Run({"ALL"});

  ASSERT_EQ(result.exitStatus, 0) << result.output;
  EXPECT_FALSE(fs::exists(Canary())) << "a shell or a program of an upload's name ran";
  EXPECT_FALSE(fs::exists(outside));
  std::vector<ImportRecord> imports = host.Imports();
  ASSERT_EQ(imports.size(), 1u) << result.output;

  // Each entry in turn: an expected one, or one of the two spellings of BOTHCASE.
  std::string list = imports[0].list;
  auto next = expected.begin();
  while (!list.empty()) {
    bool matched = false;
    if (next != expected.end() && list.starts_with(next->second)) {
      list.erase(0, next->second.size());
      ++next;
      continue;
    }
    for (const char* ext : {".ZIP", ".ARJ"}) {
      for (const char* text : {"upper", "lower"}) {
        std::string entry = ListEntry(std::string("BOTHCASE") + ext, text);
        if (!matched && list.starts_with(entry)) {
          list.erase(0, entry.size());
          matched = true;
        }
      }
    }
    // Junk in front: a tool may find the archive after it; then it is that archive's own.
    for (const char* ext : {".ZIP", ".ARJ"}) {
      std::string entry = ListEntry(std::string("JUNKPRE") + ext, "junk in front");
      if (!matched && list.starts_with(entry)) {
        list.erase(0, entry.size());
        matched = true;
      }
    }
    if (!matched) {
      ADD_FAILURE() << "unexpected entry: " << list.substr(0, list.find("\r\n")) << "\nwhere "
                    << (next == expected.end() ? "nothing" : next->first) << " was due";
      break;
    }
  }
  EXPECT_EQ(next, expected.end()) << "not described: " << next->first;

  // Only the recording import utility wrote anything, and only in its own folder.
  std::map<std::string, std::string> after = Snapshot(host.root());
  std::erase_if(after, [](const auto& file) { return file.first.starts_with("imports"); });
  EXPECT_EQ(after, before);
}

}  // namespace
}  // namespace descpull::testing
