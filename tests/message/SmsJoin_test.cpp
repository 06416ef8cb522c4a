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

// Each part's end comes back with the message it belongs to, however the message goes out, so
// that its owner tells the parts handled only once the message is; a late copy keeps its own.
TEST_F(Joiner, EveryPartsEndComesBackWithItsMessage) {
  std::vector<std::string> ran;
  const auto add = [&](uint16_t reference, uint8_t count, uint8_t number, uint32_t now,
                       TConcatJoiner::TPartEnd* kept = nullptr) {
    const std::string name = std::to_string(reference) + "." + std::to_string(number);
    TConcatJoiner::TPartEnd end = [&ran, name] { ran.push_back(name); };
    auto done = Join.Add("4711", {reference, count, number}, {}, "x", now, &end);
    if (kept != nullptr) *kept = std::move(end);
    return done;
  };
  const auto runEnds = [&](const std::vector<TConcatJoiner::TJoined>& done) {
    ran.clear();
    for (const auto& joined : done)
      for (const auto& end : joined.PartEnds) end();
    return ran;
  };
  using TNames = std::vector<std::string>;
  // Whole: both copies of part 1 and part 2, in their order.
  add(1, 2, 1, 0);
  add(1, 2, 1, 5);
  EXPECT_EQ(runEnds(add(1, 2, 2, 10)), (TNames{"1.1", "1.1", "1.2"}));
  // A late copy is dropped: its end stays with the caller.
  TConcatJoiner::TPartEnd late;
  EXPECT_TRUE(add(1, 2, 2, 20, &late).empty());
  ASSERT_TRUE(late);
  ran.clear();
  late();
  EXPECT_EQ(ran, TNames{"1.2"});
  // Given out incomplete at the time-out, and to make room.
  add(2, 3, 2, 100);
  EXPECT_EQ(runEnds(Join.Expire(1100)), TNames{"2.2"});
  for (uint16_t reference = 3; reference <= 5; ++reference) add(reference, 2, 1, 2000);
  EXPECT_EQ(runEnds(add(6, 2, 2, 2000)), TNames{"3.1"});
}

}  // namespace
