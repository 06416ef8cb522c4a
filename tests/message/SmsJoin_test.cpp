#include "message/SmsJoin.h"

#include <gtest/gtest.h>

namespace {

std::string Octets(std::initializer_list<int> values) {
  std::string bytes;
  for (int v : values) bytes += static_cast<char>(v);
  return bytes;
}

TEST(SmsJoin, FindConcatReadsBothElementsAndSkipsOthers) {
  struct {
    std::string header;
    bool found;
    uint16_t reference;
    uint8_t count, number;
  } const cases[] = {
      {Octets({5, 0, 3, 0xA7, 3, 2}), true, 0xA7, 3, 2},
      {Octets({6, 8, 4, 0x12, 0x34, 2, 1}), true, 0x1234, 2, 1},
      {Octets({9, 0x0A, 2, 1, 2, 0, 3, 7, 4, 4}), true, 7, 4, 4},  // after another element
      {Octets({5, 0, 3, 7, 3, 4}), false, 0, 0, 0},                // number above the count
      {Octets({5, 0, 3, 7, 0, 0}), false, 0, 0, 0},                // no parts
      {Octets({5, 0, 3, 7, 3}), false, 0, 0, 0},                   // cut short
      {Octets({4, 0x0A, 2, 1, 2}), false, 0, 0, 0},                // no concatenation element
      {"", false, 0, 0, 0},
  };
  for (const auto& c : cases) {
    TConcatInfo info;
    ASSERT_EQ(FindConcat(c.header, info), c.found) << c.header.size();
    if (!c.found) continue;
    EXPECT_EQ(info.Reference, c.reference);
    EXPECT_EQ(info.Count, c.count);
    EXPECT_EQ(info.Number, c.number);
  }
  EXPECT_EQ(ConcatHeader(7, 3, 2), Octets({5, 0, 3, 7, 3, 2}));
}

class Joiner : public ::testing::Test {
 protected:
  std::vector<TConcatJoiner::TJoined> Add(const std::string& originator, uint16_t reference, uint8_t count,
                                          uint8_t number, uint32_t now) {
    return Join.Add(originator, {reference, count, number}, {"id" + std::to_string(number), "1234", 8, 0, 0},
                    "<" + std::to_string(number) + ">", now);
  }
  TConcatJoiner Join{3, 1000};
};

TEST_F(Joiner, PartsInAnyOrderMakeTheMessageOnceAndTwiceArrivedPartsAreNotDoubled) {
  EXPECT_TRUE(Add("4711", 7, 3, 3, 0).empty());
  EXPECT_TRUE(Add("4711", 7, 3, 1, 10).empty());
  EXPECT_TRUE(Add("4711", 7, 3, 1, 20).empty());  // again
  EXPECT_TRUE(Add("4712", 7, 3, 2, 20).empty());  // another originator
  EXPECT_TRUE(Add("4711", 7, 2, 2, 20).empty());  // another count
  const auto done = Add("4711", 7, 3, 2, 30);
  ASSERT_EQ(done.size(), 1u);
  EXPECT_TRUE(done[0].Complete());
  EXPECT_EQ(done[0].Octets, "<1><2><3>");
  EXPECT_EQ(done[0].First.Id, "id3");  // what the first part to arrive said
  EXPECT_EQ(Join.Pending(), 2u);
  // A late copy of a part of a message given out is dropped, not the start of a new one.
  EXPECT_TRUE(Add("4711", 7, 3, 2, 500).empty());
  EXPECT_EQ(Join.Pending(), 2u);
}

TEST_F(Joiner, AMessageStillIncompleteAfterTheTimeOutGoesWithWhatArrived) {
  Add("4711", 9, 3, 1, 0);
  Add("4711", 9, 3, 3, 600);
  EXPECT_TRUE(Join.Expire(999).empty());
  const auto done = Join.Expire(1000);  // counted from the first part
  ASSERT_EQ(done.size(), 1u);
  EXPECT_FALSE(done[0].Complete());
  EXPECT_EQ(done[0].Missing, std::vector<uint8_t>{2});
  EXPECT_EQ(done[0].Arrived, 2u);
  EXPECT_EQ(done[0].Octets, "<1><3>");
  EXPECT_EQ(Join.Pending(), 0u);
  // The tick counter wraps: still the time since the first part.
  Add("4711", 10, 2, 1, 0xFFFFFF00u);
  EXPECT_TRUE(Join.Expire(0x100).empty());
  EXPECT_EQ(Join.Expire(0x300).size(), 1u);
}

TEST_F(Joiner, PendingMemoryIsBoundedTheOldestGoingOutIncomplete) {
  for (uint16_t reference = 1; reference <= 3; ++reference)
    EXPECT_TRUE(Add("4711", reference, 2, 1, 0).empty());
  const auto done = Add("4711", 4, 2, 1, 0);
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0].Info.Reference, 1);
  EXPECT_FALSE(done[0].Complete());
  EXPECT_EQ(Join.Pending(), 3u);
}

}  // namespace
