#include "platform/posix/dos_names.h"

#include <gtest/gtest.h>

#include "base/text_rules.h"

namespace descpull {
namespace {

TEST(DosNamesTest, ValidNames) {
  struct Case {
    std::string_view name;
    bool valid;
  };
  const Case cases[] = {
      {"A", true},
      {"FILE_ID.DIZ", true},
      {"desc.sdi", true},
      {"12345678.123", true},
      {"!#$%&'()", true},
      {"-@^_`{}~.X", true},
      {"\x80\xff.\xe9", true},
      {"123456789", false},  // name too long
      {"A.1234", false},     // extension too long
      {"A.", false},         // a dot needs an extension
      {".PROFILE", false},   // and a name
      {".", false},
      {"..", false},
      {"A.B.C", false},
      {"MY FILE", false},
      {"A+B", false},
      {"A,B", false},
      {"A[1]", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsValidDosName(c.name), c.valid) << c.name;
}

// A device's name with any extension is the device under DOS, so it is no valid file name.
TEST(DosNamesTest, DeviceNames) {
  for (std::string_view name :
       {"CON", "con.zip", "NUL.ARJ", "com1.lzh", "COM9", "LPT1.TXT", "lpt9.zip", "Aux.Zip",
        "prn.arj", "CLOCK$.ZIP", "clock$", "NUL.", "CON.A.B"}) {
    EXPECT_TRUE(IsDosDeviceName(name)) << name;
    EXPECT_FALSE(IsValidDosName(name)) << name;
  }
  for (std::string_view name : {"COM0.ZIP", "COM10.ZIP", "LPT.ZIP", "COMA.ZIP", "CONX.ZIP",
                                "ACON.ZIP", "NULL.ZIP", "CLOCK.ZIP", "ZIP.CON", "AUXI", "PRN1"}) {
    EXPECT_FALSE(IsDosDeviceName(name)) << name;
    EXPECT_TRUE(IsValidDosName(name)) << name;
  }
}

TEST(DosNamesTest, UpperCasesOnlyAsciiLetters) {
  EXPECT_EQ(UpperCased("file_id.diz \xe9\xff{}"), "FILE_ID.DIZ \xe9\xff{}");
  EXPECT_TRUE(EqualsIgnoringCase("File_Id.Diz", "FILE_ID.diz"));
  EXPECT_FALSE(EqualsIgnoringCase("\xe9", "\xc9"));  // bytes above 127 keep their case
  EXPECT_FALSE(EqualsIgnoringCase("{", "["));        // 'a' - 'A' apart, but no letters
}

TEST(DosNamesTest, WildcardMatching) {
  struct Case {
    std::string_view pattern;
    std::string_view name;
    bool matches;
  };
  const Case cases[] = {
      {"*.*", "GAME.ZIP", true},
      {"*.*", "README", true},  // with or without an extension
      {"*", "README", true},
      {"*", "GAME.ZIP", false},  // "*" has an empty extension
      {"*.ZIP", "GAME.ZIP", true},
      {"*.zip", "GAME.ZIP", true},  // case does not count
      {"*.ZIP", "GAME.ARJ", false},
      {"*.ZIP", "GAME", false},
      {"G*.*", "GAME.ZIP", true},
      {"G*.*", "AGAME.ZIP", false},
      {"G*E.ZIP", "GXYZ.ZIP", true},  // DOS ignores what follows a * in its field
      {"GAME.*", "GAME", true},
      {"GAME.*", "GAMES.ZIP", false},
      {"GAM?.ZIP", "GAME.ZIP", true},
      {"GAME?.ZIP", "GAME.ZIP", true},  // a trailing ? also matches nothing
      {"GA?E.ZIP", "GAE.ZIP", false},
      {"????????.???", "X.Y", true},
      {"*.?", "A.BC", false},
      {"FILE_ID.DIZ", "FILE_ID.DIZ", true},
      {"File_Id.Diz", "FILE_ID.DIZ", true},
      {"FILE_ID.DIZ", "FILE_ID.DI", false},
      {"LONGFILENAME.TXT", "LONGFILE.TXT", true},  // fields are 8 and 3 wide
      {"", "A", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DosNameMatches(c.pattern, c.name), c.matches) << c.pattern << " ~ " << c.name;
}

}  // namespace
}  // namespace descpull
