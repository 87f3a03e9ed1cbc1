// 7-Zip archives read in this process, solid or not, each member checked by its CRC: members of
// LZMA, LZMA2, PPMd, Deflate and stored folders decoded from our own reading of the header (LZMA
// by liblzma, PPMd by our own decoder, Deflate by zlib), each folder once for all the wanted
// members in it, up to the last one's end (a solid block is not decoded past it); every other
// method 7-Zip packs with (BZip2, the BCJ and delta filters) through libarchive.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "archive/checks/read_limits.h"
#include "archive/checks/root_member.h"

namespace descpull {

bool Is7zHead(std::string_view head);

// As ReadArjRootMembers: for each name the root member stored under it (see NamesRootMember),
// fitting when read whole within the limits' largest member with its CRC right, and never when it
// is a folder, a link, encrypted or a second one for a name, or lies further
// into a solid block than the limits pass over (then its result says so); false only when the
// archive or its header cannot be read, or the header is longer or lists more than the limits
// allow (then every member's result says so). The archive starts with its signature, or follows a
// self-extractor's stub (see ArchiveAfterStub), and its header lies within its bytes.
bool Read7zRootMembers(std::string_view archive, const std::vector<std::string>& names,
                       const ReadLimits& limits, std::vector<RootMember>& members);

}  // namespace descpull
