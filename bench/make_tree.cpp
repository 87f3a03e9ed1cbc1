// Makes a host tree for the benchmark: drive C: with the home directory bbs/ (FileArea.Dat and
// the work directory of node 1) and file areas of real ZIP, LZH and ARJ archives, stored under
// lower-case names as a Linux upload folder holds them.
//
//   make_tree DIR AREAS ARCHIVES_PER_AREA TYPES
//
// TYPES is a comma list of TYPE or TYPE:SHARE, where TYPE is zip, arj or lzh (made here), zip-old
// (the sample ZIPs of shrink, reduce, implode and deflate64) or lzh-old (the sample LZHs of -lh1-
// and -lz5-); an area's archives take the types in turn, each as often as its share (1 unless
// given) in every round. The samples come from the shared corpus; they hold no description file,
// as some uploads hold none.
//
// A few dozen distinct archives are made by zip, jlha and arj (jlha is slow to start) and copied
// under many names. Their descriptions have 1 to 20 lines in FILE_ID.DIZ, a line in DESC.SDI, both
// or neither; the lines hold CP437 bytes, spaces at their ends and lines over 60 characters, with
// CR LF line ends. Everything comes from a fixed seed, so a tree is the same every time.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace {
namespace fs = std::filesystem;

constexpr int kDistinctPerType = 16;
constexpr size_t kAreaRecordSize = 303;

struct SampleSet {
  const char* type;
  const char* extension;  // the name it is uploaded under
  std::vector<const char*> files;
};

const SampleSet kSampleSets[] = {
    {"zip-old",
     "zip",
     {"Zip.shrink.zip", "Zip.reduce1.zip", "Zip.reduce2.zip", "Zip.reduce3.zip", "Zip.reduce4.zip",
      "Zip.implode.zip", "Zip.deflate64.zip"}},
    {"lzh-old", "lzh", {"lharc113-lh1.lzh", "larc333-lz5.lzs"}},
};

std::mt19937 generator(20240601);

int Between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(generator); }

void Run(const std::vector<std::string>& command, const fs::path& directory) {
  std::vector<std::string> arguments = command;
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
  pid_t child;
  int error = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  if (error != 0 || waitpid(child, &status, 0) < 0 || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0)
    throw std::runtime_error(command[0] + " failed");
}

const char* const kWords[] = {"The",     "ultimate", "space",     "shooter", "for",    "VGA",
                              "with",    "Sound",    "Blaster",   "music",   "and",    "256",
                              "colours", "v2.1",     "shareware", "BBS",     "door",   "game",
                              "utility", "archive",  "(c)",       "1994",    "ANSI",   "editor",
                              "fast",    "modem",    "ZMODEM",    "offline", "reader", "QWK"};
const char* const kFrames[] = {"\xc9\xcd\xcd\xcd\xbb", "\xba", "\xc8\xcd\xcd\xcd\xbc",
                               "\xb0\xb1\xb2\xdb", "\x82t\x82"};

// One line as uploaders write them: words, now and then CP437 frames, spaces at the ends, an
// empty line or one longer than the 60 columns kept.
std::string Line() {
  if (Between(0, 9) == 0) return "";
  std::string line(Between(0, 5) == 0 ? Between(1, 4) : 0, ' ');
  int words = Between(1, 14);
  for (int i = 0; i < words; ++i) {
    if (i > 0) line += ' ';
    line += Between(0, 7) == 0 ? kFrames[Between(0, 4)] : kWords[Between(0, 29)];
  }
  if (Between(0, 4) == 0) line += std::string(Between(1, 3), ' ');
  return line;
}

struct Member {
  std::string name;
  std::string bytes;
};

std::vector<Member> ArchiveMembers(int index, bool fromDos) {
  std::vector<Member> members;
  std::string program(Between(2000, 20000), '\0');
  for (char& c : program) c = static_cast<char>(Between(0, 255));
  members.push_back({"GAME.EXE", program});
  std::string readme;
  for (int i = Between(5, 40); i > 0; --i) readme += Line() + "\r\n";
  members.push_back({"README.TXT", readme});

  int kind = index % 10;  // 0: neither file, 1-2: DESC.SDI alone, 3-6: FILE_ID.DIZ alone, 7-9: both
  // DOS archives hold upper-case names; ZIPs made elsewhere any case.
  static const char* const kDescNames[] = {"DESC.SDI", "desc.sdi", "Desc.Sdi"};
  static const char* const kIdNames[] = {"FILE_ID.DIZ", "file_id.diz", "File_Id.Diz"};
  int spelling = fromDos ? 0 : index % 3;
  if (kind == 1 || kind == 2 || kind >= 7) {
    members.push_back({kDescNames[spelling], Line() + "\r\n"});
  }
  if (kind >= 3) {
    std::string diz;
    for (int i = Between(1, 20); i > 0; --i) diz += Line() + "\r\n";
    members.push_back({kIdNames[spelling], diz});
  }
  std::shuffle(members.begin(), members.end(), generator);
  return members;
}

fs::path MakeArchive(const fs::path& pool, const std::string& type, int index) {
  fs::path stage = pool / ("stage-" + type + std::to_string(index));
  fs::remove_all(stage);
  fs::create_directories(stage);
  std::vector<std::string> names;
  for (const Member& member : ArchiveMembers(index, type != "zip")) {
    std::ofstream(stage / member.name, std::ios::binary) << member.bytes;
    names.push_back(member.name);
  }
  fs::path archive = fs::absolute(pool / (type + std::to_string(index) + "." + type));
  fs::remove(archive);
  std::vector<std::string> command;
  if (type == "zip") {
    command = {"zip", "-q", "-X", archive.string()};
  } else if (type == "lzh") {
    static const char* const kMethods[] = {"ao5", "ao6", "ao7"};
    command = {"jlha", kMethods[index % 3], archive.string()};
  } else {
    command = {"arj", "a", "-y", "-+", archive.string()};
  }
  command.insert(command.end(), names.begin(), names.end());
  Run(command, stage);
  fs::remove_all(stage);
  return archive;
}

std::string AreaRecord(int area, const std::string& directory) {
  std::string record(kAreaRecordSize, '\0');
  std::string name = "Area " + std::to_string(area);
  record[0] = static_cast<char>(name.size());
  record.replace(1, name.size(), name);
  record[31] = static_cast<char>(directory.size());
  record.replace(32, directory.size(), directory);
  return record;
}

struct ArchiveType {
  std::string extension;
  std::vector<fs::path> distinct;
};

ArchiveType MakeType(const fs::path& pool, const std::string& type) {
  ArchiveType made;
  if (type == "zip" || type == "lzh" || type == "arj") {
    made.extension = type;
    for (int i = 0; i < kDistinctPerType; ++i) made.distinct.push_back(MakeArchive(pool, type, i));
    return made;
  }
  for (const SampleSet& set : kSampleSets) {
    if (type != set.type) continue;
    made.extension = set.extension;
    for (const char* file : set.files) {
      fs::path sample = fs::path(DESCPULL_SAMPLE_ARCHIVES) / file;
      if (!fs::is_regular_file(sample)) throw std::runtime_error("no sample " + sample.string());
      made.distinct.push_back(sample);
    }
    return made;
  }
  throw std::invalid_argument("unknown archive type " + type);
}

// The type of each position in one round of an area's archives, spread evenly over the round, so
// that an area shorter than a round holds the mix too.
std::vector<size_t> SplitTypes(const fs::path& pool, const std::string& text,
                               std::vector<ArchiveType>& types) {
  std::vector<std::pair<double, size_t>> placed;  // place in the round, type
  std::stringstream stream(text);
  for (std::string item; std::getline(stream, item, ',');) {
    size_t colon = item.find(':');
    int share = colon == std::string::npos ? 1 : std::stoi(item.substr(colon + 1));
    if (share < 1) throw std::invalid_argument("a share below 1 in " + item);
    types.push_back(MakeType(pool, item.substr(0, colon)));
    for (int i = 0; i < share; ++i) placed.emplace_back((i + 0.5) / share, types.size() - 1);
  }
  if (placed.empty()) throw std::invalid_argument("no archive type");
  std::stable_sort(placed.begin(), placed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<size_t> round;
  for (const auto& [place, type] : placed) round.push_back(type);
  return round;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: make_tree DIR AREAS ARCHIVES_PER_AREA TYPE[:SHARE],...\n");
    return 2;
  }
  try {
    fs::path tree = argv[1];
    int areas = std::stoi(argv[2]);
    int perArea = std::stoi(argv[3]);

    fs::remove_all(tree);
    fs::path pool = tree / "pool";
    fs::create_directories(pool);
    std::vector<ArchiveType> types;
    std::vector<size_t> round = SplitTypes(pool, argv[4], types);

    fs::path drive = tree / "c";
    fs::create_directories(drive / "bbs" / "ZTWORK" / "NODE1");
    std::ofstream table(drive / "bbs" / "FileArea.Dat", std::ios::binary);
    for (int area = 1; area <= areas; ++area) {
      char folder[16];
      std::snprintf(folder, sizeof folder, "area%02d", area);
      fs::create_directories(drive / "files" / folder);
      char dosDirectory[32];
      std::snprintf(dosDirectory, sizeof dosDirectory, "C:\\FILES\\AREA%02d\\", area);
      table << AreaRecord(area, dosDirectory);
      for (int i = 0; i < perArea; ++i) {
        const ArchiveType& type = types[round[static_cast<size_t>(i) % round.size()]];
        const fs::path& source =
            type.distinct[Between(0, static_cast<int>(type.distinct.size()) - 1)];
        char name[16];
        std::snprintf(name, sizeof name, "f%07d.%s", i, type.extension.c_str());
        fs::copy_file(source, drive / "files" / folder / name);
      }
      std::ofstream(drive / "files" / folder / "files.bbs") << "not an archive\r\n";
    }
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "make_tree: %s\n", failure.what());
    return 1;
  }
  return 0;
}
