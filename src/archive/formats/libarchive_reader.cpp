#include "archive/formats/libarchive_reader.h"

#include <archive.h>
#include <archive_entry.h>
#include <locale.h>
#include <stdio.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>

#include "archive/checks/description_prefix.h"
#include "archive/checks/packed_bound.h"
#include "archive/checks/root_member_selection.h"
#include "archive/formats/zip_reader.h"
#include "base/text_rules.h"

namespace descpull {
namespace {

constexpr size_t kReadBlock = 16384;

// LZH archives from DOS store names in CP437. The library converts them only into a UTF-8
// locale, and a name it cannot convert (any byte from 128 on) is a fatal header error that hides
// every later member, so reading runs in a UTF-8 locale of this thread's own.
class Utf8ThreadLocale {
 public:
  Utf8ThreadLocale() {
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (utf8 != static_cast<locale_t>(0)) previous_ = uselocale(utf8);
  }
  ~Utf8ThreadLocale() {
    if (previous_ != static_cast<locale_t>(0)) uselocale(previous_);
  }
  Utf8ThreadLocale(const Utf8ThreadLocale&) = delete;
  Utf8ThreadLocale& operator=(const Utf8ThreadLocale&) = delete;

 private:
  locale_t previous_ = static_cast<locale_t>(0);
};

struct ReaderFree {
  void operator()(archive* reader) const { archive_read_free(reader); }
};
using Reader = std::unique_ptr<archive, ReaderFree>;

// A reader for the format: ZIP from the central directory, as unzip reads it; LZH with CP437
// names.
Reader NewReader(LibarchiveFormat format) {
  Reader reader(archive_read_new());
  if (!reader) return reader;
  switch (format) {
    case LibarchiveFormat::kZip:
      archive_read_support_format_zip_seekable(reader.get());
      break;
    case LibarchiveFormat::kLzh:
      archive_read_support_format_lha(reader.get());
      archive_read_set_format_option(reader.get(), "lha", "hdrcharset", "CP437");
      break;
    case LibarchiveFormat::kRar:
      archive_read_support_format_rar(reader.get());
      break;
    case LibarchiveFormat::kRar5:
      archive_read_support_format_rar5(reader.get());
      break;
    case LibarchiveFormat::k7z:
      archive_read_support_format_7zip(reader.get());
      break;
  }
  return reader;
}

// The library's view of an ArchiveBytes: read block by block, sought anywhere within `size`.
// While a member's data is read, no more than a member within the bound can need: the library
// would otherwise read a crafted stream of empty blocks to its end, however long.
struct Source {
  Source(const ArchiveBytes& bytes, uint64_t size) : bytes(bytes), size(size) {}

  const ArchiveBytes& bytes;
  uint64_t size;
  uint64_t position = 0;
  uint64_t budget = UINT64_MAX;  // bytes it may still read
  char block[kReadBlock];        // filled before each use, so left unset
};

la_ssize_t ReadSource(archive* reader, void* data, const void** buffer) {
  Source& source = *static_cast<Source*>(data);
  if (source.budget == 0) {
    archive_set_error(reader, EFBIG, "a member packed longer than one within the bound can be");
    return -1;
  }
  size_t wanted = static_cast<size_t>(std::min<uint64_t>(sizeof source.block, source.budget));
  int64_t got = source.bytes(source.position, source.block, wanted);
  if (got < 0) {
    archive_set_error(reader, EIO, "the archive could not be read");
    return -1;
  }
  source.position += static_cast<uint64_t>(got);
  if (source.budget != UINT64_MAX) source.budget -= static_cast<uint64_t>(got);
  *buffer = source.block;
  return static_cast<la_ssize_t>(got);
}

la_int64_t SeekSource(archive*, void* data, la_int64_t offset, int whence) {
  Source& source = *static_cast<Source*>(data);
  la_int64_t base = whence == SEEK_SET   ? 0
                    : whence == SEEK_CUR ? static_cast<la_int64_t>(source.position)
                                         : static_cast<la_int64_t>(source.size);
  if (offset < -base) return ARCHIVE_FATAL;
  source.position = static_cast<uint64_t>(base + offset);
  return static_cast<la_int64_t>(source.position);
}

bool OpenSource(archive* reader, Source& source) {
  return archive_read_set_callback_data(reader, &source) == ARCHIVE_OK &&
         archive_read_set_read_callback(reader, ReadSource) == ARCHIVE_OK &&
         archive_read_set_seek_callback(reader, SeekSource) == ARCHIVE_OK &&
         archive_read_open1(reader) == ARCHIVE_OK;
}

// The current entry's data, up to one byte past the size bound; false when the library failed.
// Past the bound a description file goes on as far as its lines need, and stops there.
bool ReadData(archive* reader, uint64_t largestMember, RootMember& member,
              DescriptionFile description = DescriptionFile::kNone) {
  char block[kReadBlock];
  std::optional<DescriptionPrefix> prefix;
  while (true) {
    la_ssize_t got = archive_read_data(reader, block, sizeof block);
    if (got == 0) break;
    if (got < 0) return false;  // a failed method may have delivered zero bytes as data before
    std::string_view decoded(block, static_cast<size_t>(got));
    std::string seen;
    if (!prefix) {
      member.bytes.append(decoded);
      if (member.bytes.size() <= largestMember) continue;
      if (description == DescriptionFile::kNone) return true;  // too large: the tools take none
      seen = std::move(member.bytes);
      member.bytes.clear();
      prefix.emplace(description, member.bytes);
      decoded = seen;
    }
    member.readInPart = !prefix->Take(decoded);
    if (member.readInPart) break;
  }
  // The library checks a member that it decoded to its end.
  member.fits = true;
  return true;
}

// The entry as the selection sees it: the library checks what it decodes to its end. A size the
// header does not state counts as none: the data is read up to the bound all the same.
ArchiveEntry ListedLibraryEntry(archive_entry* entry, const char* path) {
  ArchiveEntry listed;
  listed.path = path;
  if (archive_entry_hardlink(entry) != nullptr) {
    listed.kind = EntryKind::kLink;
  } else {
    switch (archive_entry_filetype(entry)) {
      case AE_IFREG:
        break;
      case AE_IFDIR:
        listed.kind = EntryKind::kFolder;
        break;
      case AE_IFLNK:
        listed.kind = EntryKind::kLink;
        break;
      default:
        listed.kind = EntryKind::kDevice;
    }
  }
  listed.encrypted = archive_entry_is_encrypted(entry);
  if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > 0)
    listed.size = static_cast<uint64_t>(archive_entry_size(entry));
  return listed;
}

// The current entry's data as the selection is given it. A description file goes on past the
// bound as far as its lines need, whatever size its header states.
DecodedEntry ReadEntryData(archive* reader, archive_entry* entry, uint64_t largestMember,
                           DescriptionFile description) {
  RootMember member;
  DecodedEntry decoded;
  if (!ReadData(reader, largestMember, member, description)) return decoded;
  decoded.outcome = !member.fits        ? EntryDecoded::kTooLong
                    : member.readInPart ? EntryDecoded::kInPart
                                        : EntryDecoded::kWhole;
  if (member.fits) decoded.bytes = std::move(member.bytes);
  if (archive_entry_mtime_is_set(entry))
    decoded.modified = timespec{archive_entry_mtime(entry), archive_entry_mtime_nsec(entry)};
  return decoded;
}

// What the library read as it passed, handed to the selection when it asks.
class ReadAsListed {
 public:
  void Keep(size_t index, DecodedEntry decoded) { read_.push_back({index, std::move(decoded)}); }
  DecodedEntry Give(const EntryRequest& request) {
    return std::move(std::find_if(read_.begin(), read_.end(), [&](const auto& kept) {
                       return kept.first == request.index;
                     })->second);
  }

 private:
  std::vector<std::pair<size_t, DecodedEntry>> read_;
};

bool UnderAName(const char* path, const std::vector<std::string>& names) {
  return std::any_of(names.begin(), names.end(),
                     [&](const std::string& name) { return NamesRootMember(path, name); });
}

// One pass over every header, since the tools list the whole archive too, each member asked for
// read as the pass reaches it. A member that does not fit this reading (a link, a folder,
// encrypted, a second one for a name) or any complaint of the library sends the whole archive
// elsewhere.
bool ReadMembers(archive* reader, const std::vector<std::string>& names, uint64_t largestMember,
                 std::vector<RootMember>& members, Source* source = nullptr) {
  ReadLimits limits;
  limits.largestMember = largestMember;
  RootMemberSelection selection(names, limits);
  ReadAsListed read;
  archive_entry* entry = nullptr;
  int status;
  for (size_t index = 0; (status = archive_read_next_header(reader, &entry)) == ARCHIVE_OK;
       ++index) {
    const char* path = archive_entry_pathname(entry);
    if (path == nullptr) return false;
    // The library gives paths raw: only a member whose whole path is the name is at the root,
    // not "DOCS/FILE_ID.DIZ" or "../FILE_ID.DIZ".
    if (!UnderAName(path, names)) continue;
    ArchiveEntry listed = ListedLibraryEntry(entry, path);
    if (listed.kind != EntryKind::kFile || listed.encrypted || !selection.Add(index, listed))
      return false;
    std::optional<EntryRequest> request = selection.RequestFor(index);
    if (!request) continue;
    DescriptionFile description = DescriptionFileNamed(path);
    if (source != nullptr)
      source->budget = MostPackedBytes(
          description == DescriptionFile::kNone ? largestMember : kLargestDescriptionPrefix);
    DecodedEntry decoded = ReadEntryData(reader, entry, largestMember, description);
    if (decoded.outcome == EntryDecoded::kDamaged) return false;
    if (source != nullptr) source->budget = UINT64_MAX;
    read.Keep(index, std::move(decoded));
  }
  if (status != ARCHIVE_EOF) return false;
  selection.Take([&](const EntryRequest& request) { return read.Give(request); }, members);
  return true;
}

// ZIP methods the library names but cannot decode: shrink, reduce 1 to 4, implode, deflate64.
bool LibraryLacks(uint16_t method) {
  constexpr uint16_t kShrunk = 1, kImploded = 6, kDeflated64 = 9;
  return (method >= kShrunk && method <= kImploded) || method == kDeflated64;
}

// A member under one of the names is packed by a method the library lacks: its pass over the
// archive would end failing at that member, so the archive goes to our own reader at once.
bool WantsWhatTheLibraryLacks(std::string_view archive, const std::vector<std::string>& names) {
  bool lacked = false;
  VisitZipEntries(archive, [&](const ZipEntry& entry) {
    for (const std::string& name : names)
      if (LibraryLacks(entry.method) && NamesRootMember(entry.path, name)) lacked = true;
    return !lacked;
  });
  return lacked;
}

bool EndsWithName(std::string_view path, std::string_view name) {
  return path.size() >= name.size() &&
         EqualsIgnoringCase(path.substr(path.size() - name.size()), name);
}

// With no tool behind: a member that is not a plain file, or is encrypted, damaged or a second
// one for its name, is not taken, and what was read before a failure stays. In a solid archive
// members passed over count against the limits' pass-over, since the next header makes the
// library decode them; once as many paths ending in each name as `endingIn` says have been seen, no
// wanted member is left and the rest is not decoded.
void ReadMembersWithoutTool(archive* reader, const std::vector<std::string>& names,
                            const ReadLimits& limits, bool solid, std::vector<RootMember>& members,
                            const std::optional<std::vector<size_t>>& endingIn) {
  RootMemberSelection selection(names, limits);
  ReadAsListed read;
  std::vector<size_t> seen(names.size(), 0);
  archive_entry* entry = nullptr;
  uint64_t passedOver = 0;
  auto take = [&] {
    selection.Take([&](const EntryRequest& request) { return read.Give(request); }, members);
  };
  for (size_t index = 0; archive_read_next_header(reader, &entry) == ARCHIVE_OK; ++index) {
    const char* path = archive_entry_pathname(entry);
    if (path == nullptr) return take();
    for (size_t i = 0; i < names.size(); ++i) seen[i] += EndsWithName(path, names[i]) ? 1 : 0;
    ArchiveEntry listed = ListedLibraryEntry(entry, path);
    if (UnderAName(path, names)) {
      if (solid) listed.solidOffset = passedOver;
      if (selection.Add(index, listed) && selection.RequestFor(index)) {
        DecodedEntry decoded =
            ReadEntryData(reader, entry, limits.largestMember, DescriptionFileNamed(path));
        bool failed = decoded.outcome == EntryDecoded::kDamaged;
        read.Keep(index, std::move(decoded));
        if (failed) return take();
      }
    } else if (solid) {
      if (listed.size > limits.solidPassOver - passedOver) return take();
      passedOver += listed.size;
    }
    if (endingIn && std::equal(seen.begin(), seen.end(), endingIn->begin(),
                               [](size_t got, size_t listed) { return got >= listed; }))
      return take();
  }
  take();
}

}  // namespace

bool ReadZipRootMembersWithLibarchive(std::string_view archive,
                                      const std::vector<std::string>& names, uint64_t largestMember,
                                      std::vector<RootMember>& members) {
  if (WantsWhatTheLibraryLacks(archive, names)) return false;
  Utf8ThreadLocale utf8;
  Reader reader = NewReader(LibarchiveFormat::kZip);
  return reader &&
         archive_read_open_memory(reader.get(), archive.data(), archive.size()) == ARCHIVE_OK &&
         ReadMembers(reader.get(), names, largestMember, members);
}

bool ReadZipRootMembersWithLibarchive(const ArchiveBytes& archive, uint64_t size,
                                      const std::vector<std::string>& names, uint64_t largestMember,
                                      std::vector<RootMember>& members) {
  Utf8ThreadLocale utf8;
  Source source{archive, size};  // declared first, so it outlives the reader
  Reader reader = NewReader(LibarchiveFormat::kZip);
  return reader && OpenSource(reader.get(), source) &&
         ReadMembers(reader.get(), names, largestMember, members, &source);
}

bool ReadRootMembersWithLibarchive(LibarchiveFormat format, std::string_view archive,
                                   const std::vector<std::string>& names, const ReadLimits& limits,
                                   bool solid, std::vector<RootMember>& members,
                                   const std::optional<std::vector<size_t>>& endingIn) {
  Utf8ThreadLocale utf8;
  members.assign(names.size(), RootMember{});
  Reader reader = NewReader(format);
  if (!reader ||
      archive_read_open_memory(reader.get(), archive.data(), archive.size()) != ARCHIVE_OK)
    return false;
  ReadMembersWithoutTool(reader.get(), names, limits, solid, members, endingIn);
  return true;
}

std::optional<std::vector<std::string>> ReadStoredPathsWithLibarchive(LibarchiveFormat format,
                                                                      const ArchiveBytes& archive,
                                                                      uint64_t size) {
  Utf8ThreadLocale utf8;
  Source source{archive, size};
  Reader reader = NewReader(format);
  if (!reader || !OpenSource(reader.get(), source)) return std::nullopt;
  std::vector<std::string> paths;
  archive_entry* entry = nullptr;
  int status;
  while ((status = archive_read_next_header(reader.get(), &entry)) == ARCHIVE_OK) {
    const char* path = archive_entry_pathname(entry);
    if (path == nullptr) return std::nullopt;
    paths.emplace_back(path);
  }
  if (status != ARCHIVE_EOF) return std::nullopt;
  return paths;
}

}  // namespace descpull
