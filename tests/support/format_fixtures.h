// RAR and 7Z archives for tests: a published RAR whose member is given another name (no free tool
// makes RAR), 7Z archives made by 7z, and what unar and lsar make of an archive, the judges the
// readers are held to.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace descpull::testing {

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

// Each member's path as lsar lists it, with lsar's flags: "L" for a link, "E" encrypted, "D" a
// folder, "" for a plain file. Empty when lsar fails.
std::map<std::string, std::string> LsarFlags(const std::filesystem::path& archive);

}  // namespace descpull::testing
