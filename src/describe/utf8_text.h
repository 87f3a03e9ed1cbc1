// UTF-8 description files on a board that shows code page 437: uploads made today often carry
// a FILE_ID.DIZ in UTF-8, whose every character beyond ASCII a DOS screen would show as two or
// three wrong ones.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace descpull {

class Dos;

// The code page 437 byte (128 to 255) of a character beyond ASCII; none where the code page
// lacks it. The graphic characters DOS also shows for control bytes (a smiley for 1) are not
// taken: such a byte would end a line or the list.
std::optional<uint8_t> Cp437Byte(char32_t character);

// Whether the text of the file at `path`, up to its first Ctrl-Z as the text readers take it, is
// valid UTF-8 (no overlong form, surrogate, code beyond U+10FFFF or cut sequence) whose every
// character beyond ASCII code page 437 has; a byte order mark may come first. Read in blocks, so
// a file of any size takes no more memory; stops at the first character that rules it out.
bool IsUtf8ForCp437(Dos& dos, std::string_view path);

// A line of such a file in code page 437, ASCII bytes as they are; the byte order mark goes, and
// so does a sequence cut at the end of the line (where only the start of a long line was kept).
std::string Cp437Line(std::string_view utf8);

}  // namespace descpull
