// Real RAR and 7Z archives for tests: the published archives of tests/data, a RAR whose member is
// given another name (RAR cannot be made with a free tool), 7Z archives made by 7z, and what
// unar extracts from an archive, the judge the readers are held to.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace descpull::testing {

// A file of tests/data: "rar/Rar4.rar".
std::filesystem::path TestDataFile(std::string_view relative);

// A published archive by its file name, where this machine has one: in tests/data/rar, among the
// real archives of the shared corpus, or in the folder that DESCPULL_TEST_ARCHIVES names (for
// fetched archives, which are never committed). None elsewhere: the tests that need it skip.
std::optional<std::filesystem::path> PublishedRar(std::string_view name);

// The RAR 1.5 to 4 archive with the member stored as `from` (its raw name, "exe\\test.exe")
// stored as `to` instead, its header's size and CRC made right. Throws when there is none.
std::string RarWithMemberRenamed(const std::string& archive, std::string_view from,
                                 std::string_view to);

// A 7Z archive made by 7z from the members (name, bytes), with 7z's switches ("-m0=PPMd",
// "-ms=on"). Throws when 7z fails.
void Make7z(const std::filesystem::path& archive,
            const std::vector<std::pair<std::string, std::string>>& members,
            const std::vector<std::string>& switches);

// Whether a program is on PATH.
bool HaveProgram(std::string_view name);

// The member at the archive's root as unar extracts it; none when unar extracts no such file
// (unar may fail on other members and still extract this one).
std::optional<std::string> UnarMember(const std::filesystem::path& archive, std::string_view name);

}  // namespace descpull::testing
