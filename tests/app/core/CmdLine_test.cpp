/*
 * Checks that a switch value is found whatever the case of the switch letter, and that the program
 * name is kept out of the argument list.
 */
#include "app/core/CmdLine.h"

#include <gtest/gtest.h>

TEST(CmdLine, SwitchValue) {
  struct Case {
    std::vector<std::string> Args;
    bool Found;
    std::string Value;
  };
  // The value starts after the colon and keeps its case; the first match wins, even an empty one,
  // so "-I:" hides a later "-I:second.ini".
  const Case cases[] = {
      {{}, false, ""},
      {{"/i:other.ini"}, true, "other.ini"},
      {{"-I:Other.INI"}, true, "Other.INI"},
      {{"-i:/etc/m2m/a b.ini"}, true, "/etc/m2m/a b.ini"},
      {{"/I"}, false, ""},
      {{"/I=x.ini"}, false, ""},
      {{"I:other.ini"}, false, ""},
      {{"--I:other.ini"}, false, ""},
      {{"-IX:other.ini"}, false, ""},
      {{"-X:x.ini", "plain", "-I:first.ini", "/I:second.ini"}, true, "first.ini"},
      {{"-I:", "-I:second.ini"}, true, ""},
  };
  for (const auto& c : cases) {
    std::string value = "unchanged";
    EXPECT_EQ(FindCmdLineSwitchValue(c.Args, "I", value), c.Found) << testing::PrintToString(c.Args);
    // For an absent switch only the result counts; value is left unchecked.
    if (c.Found) {
      EXPECT_EQ(value, c.Value) << testing::PrintToString(c.Args);
    }
  }
}

TEST(CmdLine, ArgumentsLeaveOutTheProgramName) {
  const char* argv[] = {"/usr/bin/m2m-client", "-I:x.ini", "second"};
  EXPECT_EQ(CmdLineArgs(3, argv), (std::vector<std::string>{"-I:x.ini", "second"}));
  EXPECT_TRUE(CmdLineArgs(1, argv).empty());
}
