// The composer's rule for the hexadecimal text of an 8-bit message, shared by both front ends.
#include "app/Composer.h"

#include <gtest/gtest.h>

#include <stdexcept>

TEST(Composer, HexMessageTakesPairsOfHexadecimalDigitsOnly) {
  struct Case {
    const char* hex;
    const char* error;  // nullptr: accepted
  };
  const Case cases[] = {
      {"", nullptr},
      {"48656c6C6F", nullptr},
      {"486", "The hexadecimal message has an odd number of digits (3): two digits make one octet"},
      {"4G", "The hexadecimal message holds \"G\": only the digits 0-9 and A-F make octets"},
      {"48 65", "The hexadecimal message holds \" \": only the digits 0-9 and A-F make octets"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hex);
    if (c.error == nullptr) {
      EXPECT_NO_THROW(CheckHexMessage(c.hex));
      continue;
    }
    try {
      CheckHexMessage(c.hex);
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), c.error);
    }
  }
}
