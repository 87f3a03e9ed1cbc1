// The built-in command interpreter: its extractor commands over archives made by the real zip,
// arj and jlha, and other command words run from PATH.
#include "platform/command/builtin_interpreter.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/archives.h"
#include "support/saved_process_state.h"

namespace descpull::testing {
namespace {
namespace fs = std::filesystem;

using Files = std::map<std::string, std::string>;  // path below a folder -> bytes ("" for folders)

// Everything below a folder, hidden entries and folders included.
Files Contents(const fs::path& folder) {
  // Folders are entries too, so a temporary folder left behind breaks a comparison. An empty file
  // and a folder look alike here, as both map to "".
  Files files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    std::string name = fs::relative(entry.path(), folder).string();
    files[name] = entry.is_regular_file() ? ReadBytes(entry.path()) : "";
  }
  return files;
}

// Description-like bytes, long enough to find inside a stored member and spoil.
std::string Text(const std::string& tag) {
  // The tag stands in both lines. The tests that damage an archive search for "about " and the
  // tag, which occurs once in each text.
  return tag + " - a description line of the archive\r\nand a second line about " + tag + "\r\n";
}

// One archive format as the parameter of ExtractorTest: how to build an archive, and how the
// command that unpacks it begins.
struct Format {
  const char* name;
  const char* command;  // the extractor command's words before the archive
  const char* extension;
  std::function<void(const fs::path&, const std::vector<ArchiveMember>&, Packing)> make;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Format.
// Without it, a failure would print the struct as raw bytes.
void PrintTo(const Format& format, std::ostream* out) { *out << format.name; }

const Format kFormats[] = {
    {"Zip", "PKUNZIP", "ZIP",
     [](const fs::path& archive, const std::vector<ArchiveMember>& members, Packing packing) {
       MakeZip(archive, members, packing);
     }},
    {"Arj", "ARJ e", "ARJ",
     [](const fs::path& archive, const std::vector<ArchiveMember>& members, Packing packing) {
       MakeArj(archive, members, packing);
     }},
    {"Lzh", "LHARC e", "LZH",
     [](const fs::path& archive, const std::vector<ArchiveMember>& members, Packing packing) {
       // LZH has no plain stored flag but a method for each kind of packing: lh0 keeps the bytes
       // as they are and lh5 compresses them.
       MakeLzh(archive, members, packing == Packing::kStored ? LzhMethod::kLh0 : LzhMethod::kLh5);
     }},
};

// A test folder with archives/ (the archives, seen as C:\ARC\) and work/, the current
// directory while a command runs. The working directory and PATH are put back afterwards.
class InterpreterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so it needs a string it can write to, and the
    // result is then the folder's name.
    std::string pattern = (fs::temp_directory_path() / "descpull-interpreter-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    fs::create_directories(archives());
    fs::create_directories(work());
    // Extracted files land in the current directory, so the tests read a command's result from
    // work().
    fs::current_path(work());
  }
  void TearDown() override {
    // Steps out of the folder before it is deleted. The directory from before the test comes back
    // when saved_ is destroyed, after TearDown.
    fs::current_path(fs::temp_directory_path());
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  fs::path archives() const { return root_ / "archives"; }
  fs::path work() const { return root_ / "work"; }

  // C:\ARC\NAME is archives/NAME; any other DOS path leads nowhere.
  HostPathOf ArchiveFolder() const {
    // A copy, captured by value, because the returned function outlives this call.
    fs::path folder = archives();
    return [folder](std::string_view dosPath) -> std::optional<std::string> {
      constexpr std::string_view kPrefix = "C:\\ARC\\";
      // The comparison is exact, so a test must write the prefix in upper case. C:\ARC\A.ZIP gives
      // archives/A.ZIP, and D:\A.ARJ gives no path.
      if (!dosPath.starts_with(kPrefix)) return std::nullopt;
      return (folder / dosPath.substr(kPrefix.size())).string();
    };
  }

  CommandStart Run(const std::string& text) {
    return RunBuiltinCommand(text, BuiltinView{ArchiveFolder(), {}, {}, {}});
  }

  // A test that sets another environment variable must add its name here, or the value would reach
  // the tests after it.
  SavedProcessState saved_{{"PATH", "CANARY", "UNZIP", "UNZIPOPT", "ARJ_SW"}};
  fs::path root_;
};

class ExtractorTest : public InterpreterTest, public ::testing::WithParamInterface<Format> {
 protected:
  std::string ArchiveName(const std::string& stem) const {
    return stem + "." + GetParam().extension;
  }
  fs::path Make(const std::string& stem, const std::vector<ArchiveMember>& members,
                Packing packing = Packing::kCompressed) const {
    fs::path archive = archives() / ArchiveName(stem);
    GetParam().make(archive, members, packing);
    return archive;
  }
  // The command that descpull runs for C:\ARC\<stem>.<ext>.
  CommandStart Extract(const std::string& stem) {
    // The spelling asked for differs from that of most archives built below, which lets the tests
    // tell a name taken from the command from one taken from the archive.
    return Run(std::string(GetParam().command) + " C:\\ARC\\" + ArchiveName(stem) +
               " Desc.Sdi File_ID.Diz");
  }
};

TEST_P(ExtractorTest, FindsRootMembersWhateverTheirCase) {
  struct Case {
    const char* desc;
    const char* fileId;
  };
  const Case cases[] = {
      {"desc.sdi", "FILE_ID.DIZ"},
      {"DESC.SDI", "file_id.diz"},
      {"dEsC.sDi", "File_Id.dIZ"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.desc) + " " + c.fileId);
    // CASE0, CASE1 and CASE2 are separate archives, so no case adds to the one before it.
    std::string stem = "CASE" + std::to_string(n++);
    Make(stem, {{c.fileId, Text("id"), {}}, {"README.TXT", "x", {}}, {c.desc, Text("sdi"), {}}});
    EXPECT_EQ(Extract(stem), CommandStart::kRan);
    // The files carry the names from the command and not those in the archive, and README.TXT,
    // which was not asked for, stays out.
    EXPECT_EQ(Contents(work()), (Files{{"Desc.Sdi", Text("sdi")}, {"File_ID.Diz", Text("id")}}));
    // Clears the result, so that the next case cannot pass on files this one left.
    fs::remove(work() / "Desc.Sdi");
    fs::remove(work() / "File_ID.Diz");
  }
}

TEST_P(ExtractorTest, TakesNothingFromFolders) {
  // A folder member after the root one must not replace it either.
  Make("NESTED", {{"DESC.SDI", Text("root"), {}},
                  {"DOCS/DESC.SDI", Text("folder"), {}},
                  {"DOCS/FILE_ID.DIZ", Text("folder"), {}},
                  {"A/B/FILE_ID.DIZ", Text("deeper"), {}}});
  Extract("NESTED");
  // The archive has FILE_ID.DIZ only inside folders, so no such file appears, not even from one
  // level down.
  EXPECT_EQ(Contents(work()), (Files{{"Desc.Sdi", Text("root")}}));
}

TEST_P(ExtractorTest, ArchiveWithoutTheFilesLeavesNothing) {
  Make("OTHER", {{"README.TXT", Text("readme"), {}}, {"GAME.EXE", "MZ", {}}});
  Extract("OTHER");
  // Comparing with an empty map also rules out a leftover working folder of the interpreter.
  EXPECT_EQ(Contents(work()), Files{});
}

TEST_P(ExtractorTest, SpoiledMemberIsNeverLeftBehind) {
  // Stored members, so that their bytes can be found in the archive; File_ID.Diz is the last.
  fs::path archive =
      Make("SPOILED", {{"DESC.SDI", Text("good"), {}}, {"FILE_ID.DIZ", Text("spoilt"), {}}},
           Packing::kStored);
  // Both texts have 12 characters, so sizes and offsets in the archive stay right and only the
  // member's checksum can give the damage away.
  ReplaceInFile(archive, "about spoilt", "ABOUT SPOILT");
  Extract("SPOILED");
  // The damage costs only the member it is in; the intact one is still delivered.
  EXPECT_EQ(Contents(work()), (Files{{"Desc.Sdi", Text("good")}}));
}

TEST_P(ExtractorTest, TruncatedArchiveLeavesNoPartialMember) {
  fs::path archive = Make("CUT", {{"DESC.SDI", Text("good"), {}}, {"FILE_ID.DIZ", Text("cut"), {}}},
                          Packing::kStored);
  std::string bytes = ReadBytes(archive);
  // Cuts inside the second line of the last member. A ZIP loses its directory at the end of the
  // file with it, while ARJ and LZH have a header before each member, so the formats differ in
  // whether the first member can still be read.
  size_t cut = bytes.find("about cut");
  ASSERT_NE(cut, std::string::npos);
  fs::resize_file(archive, cut);
  Extract("CUT");
  // A tool may or may not still read the intact first member; the cut one never lands.
  Files left = Contents(work());
  EXPECT_EQ(left.count("File_ID.Diz"), 0u);
  left.erase("Desc.Sdi");
  EXPECT_EQ(left, Files{});
  if (fs::exists(work() / "Desc.Sdi")) {
    EXPECT_EQ(ReadBytes(work() / "Desc.Sdi"), Text("good"));
  }
}

TEST_P(ExtractorTest, FileThatIsNoArchiveLeavesNothing) {
  // The text holds both wanted names, so finding them somewhere in the file must not be enough.
  // The result is still kRan: it tells that the command was carried out, not that something was
  // extracted.
  WriteBytes(archives() / ArchiveName("TEXT"), "FILE_ID.DIZ DESC.SDI\r\nnot an archive at all\r\n");
  EXPECT_EQ(Extract("TEXT"), CommandStart::kRan);
  EXPECT_EQ(Contents(work()), Files{});
}

TEST_P(ExtractorTest, BothSpellingsOfOneNameGiveOneFile) {
  Make("TWICE", {{"FILE_ID.DIZ", Text("upper"), {}}, {"file_id.diz", Text("lower"), {}}});
  Extract("TWICE");
  Files left = Contents(work());
  // These two must hold before begin() is read, as an empty map has no first entry. Which spelling
  // wins is left open, but the file must hold one member whole and not a mix.
  ASSERT_EQ(left.size(), 1u);
  ASSERT_EQ(left.begin()->first, "File_ID.Diz");
  EXPECT_TRUE(left.begin()->second == Text("upper") || left.begin()->second == Text("lower"));
}

TEST_P(ExtractorTest, ExactSpellingWinsOverOtherCases) {
  // The exact spelling stands in the middle, so taking simply the first match or the last one
  // would fail.
  Make("THRICE", {{"FILE_ID.DIZ", Text("upper"), {}},
                  {"File_ID.Diz", Text("exact"), {}},
                  {"file_id.diz", Text("lower"), {}}});
  Extract("THRICE");
  EXPECT_EQ(Contents(work()), (Files{{"File_ID.Diz", Text("exact")}}));
}

TEST_P(ExtractorTest, MemberStoredWithoutPermissionsEndsReadableAndDeletable) {
  // The member is packed with mode 000, which an extractor would normally restore.
  Make("MODE", {{"FILE_ID.DIZ", Text("locked"), fs::perms::none}});
  Extract("MODE");
  struct stat status;
  ASSERT_EQ(stat((work() / "File_ID.Diz").c_str(), &status), 0);
  // The mask drops the file-type bits. Mode 0644 lets the description be read and replaced
  // afterwards, whatever mode the archive recorded.
  EXPECT_EQ(status.st_mode & 0777, 0644u);
  EXPECT_EQ(ReadBytes(work() / "File_ID.Diz"), Text("locked"));
}

TEST_P(ExtractorTest, ReplacesAFileOfTheSameNameSilently) {
  WriteBytes(work() / "File_ID.Diz", "left from before");
  // An ordinary user cannot open a read-only file for writing, so the old one has to be removed or
  // renamed over.
  fs::permissions(work() / "File_ID.Diz", fs::perms::owner_read);
  Make("NEW", {{"FILE_ID.DIZ", Text("new"), {}}});
  Extract("NEW");
  EXPECT_EQ(Contents(work()), (Files{{"File_ID.Diz", Text("new")}}));
}

// Up to one mebibyte a member is extracted whole; past it, a description file only as far as its
// lines need, and any other member not at all.
TEST_P(ExtractorTest, MembersOverOneMebibyteAreExtractedAsFarAsTheirLinesNeed) {
  const size_t kBound = 1 << 20;
  std::string lines;
  for (int i = 0; i < 50; ++i) lines += "line " + std::to_string(i) + "\r\n";
  Make("BIG", {{"DESC.SDI", std::string(kBound, 'd'), {}},
               {"FILE_ID.DIZ", "\r\n  \r\n" + lines + std::string(kBound, 'f'), {}}});
  Extract("BIG");
  lines.pop_back();  // the fiftieth line ends at its CR
  EXPECT_EQ(Contents(work()),
            (Files{{"Desc.Sdi", std::string(kBound, 'd')}, {"File_ID.Diz", "\r\n  \r\n" + lines}}));
  Make("OTHER", {{"README.TXT", "a line\r\n" + std::string(kBound, 'r'), {}}});
  Run(std::string(GetParam().command) + " C:\\ARC\\" + ArchiveName("OTHER") + " README.TXT");
  EXPECT_EQ(Contents(work()).count("README.TXT"), 0u);
}

TEST_P(ExtractorTest, MemberNamesLeadingOutsideAreNeverWritten) {
  fs::path outside = root_ / "outside";
  std::string absolute = (outside / "DESC.SDI").string();
  std::vector<ArchiveMember> members = {{absolute, Text("absolute"), {}}};
  // jlha drops "../" from the names it stores.
  if (GetParam().extension != std::string("LZH"))
    members.push_back({"../FILE_ID.DIZ", Text("parent"), {}});
  if (GetParam().extension == std::string("ZIP")) {
    // zip drops a leading '/': store a relative name of the same length and make it absolute.
    members[0].name = "Q" + absolute.substr(1);
    fs::path archive = Make("OUT", members);
    ReplaceInFile(archive, members[0].name, absolute);
  } else {
    Make("OUT", members);
  }
  // Removes whatever packing the members left in that folder. The snapshot on the next line then
  // lacks it, and a file written there by the extraction shows up as a difference.
  fs::remove_all(outside);
  Files before = Contents(root_);

  Extract("OUT");
  EXPECT_EQ(Contents(work()), Files{});
  // Covers the whole test folder, since ../FILE_ID.DIZ would land beside work() and not in it.
  EXPECT_EQ(Contents(root_), before);
}

TEST_P(ExtractorTest, ShellSyntaxInTheArchivePathIsJustBytes) {
  // Were any of this seen by a shell, it would make the canary.
  fs::path canary = root_ / "canary";
  // The path travels in a variable because a folder name cannot contain the slashes of a path.
  setenv("CANARY", canary.c_str(), 1);
  std::string folder = "a $(touch $CANARY) `touch $CANARY`; touch $CANARY & [1] *";
  // This name has no blanks, since the command text is split at them. The blanks are in the folder
  // name, which reaches the interpreter only through toHost.
  std::string name = std::string("G&'()^%!${}~#`.") + GetParam().extension;
  fs::create_directories(archives() / folder);
  // Packed under a plain name and moved afterwards, so the packing tool does not have to cope with
  // the odd one.
  fs::path plain = Make("PLAIN", {{"FILE_ID.DIZ", Text("shell"), {}}});
  fs::rename(plain, archives() / folder / name);
  fs::path host = archives() / folder / name;
  // Ignores the DOS path and answers with the oddly named file, which puts the special characters
  // into the host path that the extractor is given.
  HostPathOf toHost = [&](std::string_view) -> std::optional<std::string> { return host.string(); };

  std::string text =
      std::string(GetParam().command) + " C:\\ARC\\" + name + " Desc.Sdi File_ID.Diz";
  EXPECT_EQ(RunBuiltinCommand(text, BuiltinView{toHost, {}, {}, {}}), CommandStart::kRan);
  EXPECT_EQ(Contents(work()), (Files{{"File_ID.Diz", Text("shell")}}));
  EXPECT_FALSE(fs::exists(canary));
}

// Runs each ExtractorTest once for ZIP, ARJ and LZH, with the format's name at the end of the
// test's name.
INSTANTIATE_TEST_SUITE_P(Formats, ExtractorTest, ::testing::ValuesIn(kFormats),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(InterpreterTest, EncryptedZipLeavesNothingAndAsksNothing) {
  MakeZip(archives() / "LOCKED.ZIP", {{"FILE_ID.DIZ", Text("secret"), {}}, {"DESC.SDI", "s", {}}},
          Packing::kCompressed, "password");
  // The command has to come back by itself: a tool that asked for the password would hold up the
  // run.
  EXPECT_EQ(Run("PKUNZIP C:\\ARC\\LOCKED.ZIP Desc.Sdi File_ID.Diz"), CommandStart::kRan);
  EXPECT_EQ(Contents(work()), Files{});
}

TEST_F(InterpreterTest, LinkMemberIsNotTaken) {
  // Followed later, such a link would put any file of the host into a description.
  WriteBytes(root_ / "secret", "not for the description list");
  // The fourth value is the link's target and makes this member a symbolic link. Contents lists
  // links as well, so one that was extracted would show up.
  MakeZip(archives() / "LINK.ZIP", {{"FILE_ID.DIZ", "", {}, (root_ / "secret").string()}});
  Run("PKUNZIP C:\\ARC\\LINK.ZIP Desc.Sdi File_ID.Diz");
  EXPECT_EQ(Contents(work()), Files{});
}

TEST_F(InterpreterTest, ToolRunsConfined) {
  // A stand-in unzip that reports what it was given and what it inherited, with builtins only.
  fs::create_directories(root_ / "bin");
  // Outside work(), so that the report does not count among the extracted files, and absolute,
  // because the tool runs in another folder.
  std::string seen = (root_ / "seen").string();
  int leaked = open("/dev/null", O_RDONLY);  // no close-on-exec: only the runner can stop it
  ASSERT_GE(leaked, 0);
  // The checks for the descriptor, the terminal, the size limit and the session print only when
  // something is wrong, so comparing the whole report also proves that they stayed silent. Field
  // six of /proc/self/stat is the session; equal to the shell's own process number, it means the
  // tool leads a session of its own.
  WriteBytes(root_ / "bin" / "unzip",
             "#!/bin/sh\n"
             "{\n"
             "  for arg in \"$@\"; do printf 'argument %s\\n' \"$arg\"; done\n"
             "  printf 'directory %s\\n' \"$(pwd -P)\"\n"
             "  [ -e /proc/self/fd/" +
                 std::to_string(leaked) +
                 " ] && echo 'descriptor leaked'\n"
                 "  [ -t 0 ] && echo 'terminal input'\n"
                 "  [ -t 2 ] && echo 'terminal errors'\n"
                 "  printf 'options %s %s %s\\n' \"${UNZIP-none}\" \"${UNZIPOPT-none}\" "
                 "\"${ARJ_SW-none}\"\n"
                 "  [ \"$(ulimit -f)\" = unlimited ] && echo 'no size limit'\n"
                 "  read -r pid name state parent group session rest < /proc/self/stat\n"
                 "  [ \"$session\" = \"$$\" ] || echo 'same session'\n"
                 "} > '" +
                 seen +
                 "'\n"
                 "printf 'made by the tool' > File_ID.Diz\n");
  fs::permissions(root_ / "bin" / "unzip", fs::perms::owner_all);
  WriteBytes(archives() / "A.ZIP", "any bytes");
  setenv("PATH", (root_ / "bin").c_str(), 1);
  // unzip reads default options from UNZIP and UNZIPOPT, and -n would keep it from replacing
  // files. The report must show both as none, so they have to be gone from the tool's environment.
  setenv("UNZIP", "-n", 1);
  setenv("UNZIPOPT", "-n", 1);

  Run("PKUNZIP C:\\ARC\\A.ZIP File_ID.Diz");
  close(leaked);
  std::string report = ReadBytes(seen);
  std::string folder = work().string() + "/.descpull-";
  // The tool works in a folder of its own below work(), whose name has a part that changes from
  // run to run. Its line is therefore cut out of the report, newline included, and put into the
  // expected text.
  size_t at = report.find("directory " + folder);
  ASSERT_NE(at, std::string::npos) << report;
  std::string directory = report.substr(at, report.find('\n', at) - at + 1);
  // The "--" ends the options, so neither the archive path nor a member name after it can be read
  // as one.
  EXPECT_EQ(report,
            "argument -qq\nargument -o\nargument -C\nargument -P\nargument \n"
            "argument --\nargument " +
                (archives() / "A.ZIP").string() + "\nargument File_ID.Diz\n" + directory +
                "options none none none\n");
  // The file was made in the tool's own folder, so it has been moved up to work() and that folder
  // is gone.
  EXPECT_EQ(Contents(work()), (Files{{"File_ID.Diz", "made by the tool"}}));
}

TEST_F(InterpreterTest, ExtractorCommandsAnyCaseAndOnlyNamedMembers) {
  MakeZip(archives() / "A.ZIP", {{"FILE_ID.DIZ", Text("zip"), {}}, {"DESC.SDI", "s", {}}});
  MakeArj(archives() / "A.ARJ", {{"FILE_ID.DIZ", Text("arj"), {}}, {"DESC.SDI", "s", {}}});
  Run("pkunzip C:\\ARC\\A.ZIP File_ID.Diz");
  EXPECT_EQ(Contents(work()), (Files{{"File_ID.Diz", Text("zip")}}));
  // The member is matched in any case, but the file takes the spelling from the command. On a host
  // that tells cases apart, it therefore stands beside the file from the ZIP.
  Run("Arj E C:\\ARC\\A.ARJ file_id.diz");
  EXPECT_EQ(Contents(work()), (Files{{"File_ID.Diz", Text("zip")}, {"file_id.diz", Text("arj")}}));
}

TEST_F(InterpreterTest, MalformedExtractorCommandsDoNothing) {
  MakeArj(archives() / "A.ARJ", {{"FILE_ID.DIZ", Text("arj"), {}}});
  const char* texts[] = {
      "ARJ x C:\\ARC\\A.ARJ File_ID.Diz",  // only 'e' is known
      "ARJ e",
      "PKUNZIP",
      "ARJ e C:\\ARC\\A.ARJ",         // no names: nothing, not everything
      "ARJ e D:\\A.ARJ File_ID.Diz",  // a path that leads nowhere
      "ARJ e C:\\ARC\\A.ARJ *.DIZ",   // names that would be tool syntax
      "ARJ e C:\\ARC\\A.ARJ -x",
  };
  for (const char* text : texts) {
    ::testing::internal::CaptureStdout();
    // A command that does nothing still counts as run. Since its first word is known, it does not
    // print the message for an unknown command either.
    EXPECT_EQ(Run(text), CommandStart::kRan) << text;
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << text;
    EXPECT_EQ(Contents(work()), Files{}) << text;
  }
}

TEST_F(InterpreterTest, UnknownCommandWordIsABadCommand) {
  setenv("PATH", archives().c_str(), 1);
  // A format's name is no command word: only the rows' DOS commands are known.
  for (const char* text : {"NOSUCHTOOL /a:1", "  nosuchtool", "RAR e C:\\ARC\\A.RAR File_ID.Diz"}) {
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(Run(text), CommandStart::kRan);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Bad command or file name\r\n") << text;
  }
}

class PathCommandTest : public InterpreterTest {
 protected:
  void SetUp() override {
    // The base has to go first, as it creates root_ and makes work() the current directory.
    InterpreterTest::SetUp();
    fs::create_directories(root_ / "bin");
    // Writes its arguments, one a line, and then its working directory into bin/record; only
    // shell builtins, since PATH is the test's own.
    std::string record = "'" + (root_ / "bin" / "record").string() + "'";
    // The path of the record is written into the script as an absolute one, so it is the same file
    // wherever the script runs or is copied to. The first redirection starts it afresh on each
    // run.
    WriteBytes(root_ / "bin" / "recorder",
               "#!/bin/sh\n"
               "for arg in \"$@\"; do printf '%s\\n' \"$arg\"; done > " +
                   record + "\n" + "pwd >> " + record + "\n");
    fs::permissions(root_ / "bin" / "recorder", fs::perms::owner_all);
  }
  std::string Record() const { return ReadBytes(root_ / "bin" / "record"); }
};

TEST_F(PathCommandTest, RunsAProgramFromPathWithItsWordsUnchanged) {
  // The first folder does not exist and must be passed over, not end the search.
  setenv("PATH", ("/nonexistent:" + (root_ / "bin").string()).c_str(), 1);
  // Found in lower case; no word is expanded, quoted or joined by anyone.
  EXPECT_EQ(Run("RECORDER /a:1  /d:ZTWORK\\NODE1\\AddDesc.Txt 'q' \"x $HOME `id` *.*"),
            CommandStart::kRan);
  EXPECT_EQ(Record(), "/a:1\n/d:ZTWORK\\NODE1\\AddDesc.Txt\n'q'\n\"x\n$HOME\n`id`\n*.*\n" +
                          work().string() + "\n");
}

TEST_F(PathCommandTest, NeverRunsAProgramFromTheCurrentDirectory) {
  fs::copy_file(root_ / "bin" / "recorder", work() / "recorder");
  // An empty PATH means the current directory to a POSIX shell, and "../bin" leads from work() to
  // a folder that does hold the program. All three depend on the current directory and are not
  // searched.
  for (const char* path : {"", ".", "../bin"}) {
    setenv("PATH", path, 1);
    ::testing::internal::CaptureStdout();
    Run("recorder x");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Bad command or file name\r\n") << path;
  }
  ::testing::internal::CaptureStdout();
  // A word with a slash names a file directly, and that too is answered as an unknown command.
  Run("./recorder x");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Bad command or file name\r\n");
  // The copy in work() and the original both write to this file, so its absence shows that neither
  // ran.
  EXPECT_FALSE(fs::exists(root_ / "bin" / "record"));
  EXPECT_FALSE(fs::exists(work() / "record"));
}

TEST_F(PathCommandTest, ProgramThatCannotStartIsNotStartable) {
  // Executable, but no program: started without a shell, it cannot run.
  WriteBytes(root_ / "bin" / "broken", "no interpreter line, no binary\n");
  fs::permissions(root_ / "bin" / "broken", fs::perms::owner_all);
  setenv("PATH", (root_ / "bin").c_str(), 1);
  // The search finds the file because it is executable, and only starting it fails. That sets this
  // result apart from an unknown word, which prints a message and gives kRan.
  EXPECT_EQ(Run("broken x"), CommandStart::kNotStartable);
}

}  // namespace
}  // namespace descpull::testing
