/*
 * Checks the CRAM helpers against a local TCRAMState, with no connection and with every time
 * passed in as a number of days. The state carries a challenge and its time from call to call, so
 * the order of steps within a test matters. Refusals are compared by their exact message text.
 */
#include "transport/CRAM.h"

#include <gtest/gtest.h>

#include "components/Errors.h"
#include "components/uSHA1.h"

namespace {

std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const EQuandorM2MError& e) {
    return e.what();
  }
  // A call that should throw but doesn't yields this text, so the comparison fails visibly. Other
  // exception types pass through to the test framework.
  return "<no error>";
}

constexpr double kSecond = 1.0 / 86400;

}  // namespace

TEST(CRAM, AlgorithmHeader) {
  EXPECT_EQ(CRAMAlgorithmHeader(1), "CRAM-SHA1");
  EXPECT_EQ(ErrorOf([] { CRAMAlgorithmHeader(2); }), "Bad CRAM algorithm \"2\"");
}

TEST(CRAM, ExpiryIsAnIdleLifetime) {
  TCRAMState data;
  const TDateTime now = 46000.5;
  // A new holder has never had a challenge: expired, also with a lifetime.
  EXPECT_TRUE(CRAMChallengeExpired(data, 60, now));
  CRAMTouch(data, now);
  EXPECT_TRUE(CRAMChallengeExpired(data, 0, now));  // 0: every test answers true
  const int32_t sixty = 60;
  // One second either side of 60 keeps floating-point rounding of day fractions from deciding the
  // result.
  EXPECT_FALSE(CRAMChallengeExpired(data, sixty, now + 59 * kSecond));
  EXPECT_TRUE(CRAMChallengeExpired(data, sixty, now + 61 * kSecond));
  CRAMTouch(data, now + 59 * kSecond);
  // 118 s after the first touch but only 59 s after the second, so the lifetime restarts at each
  // touch.
  EXPECT_FALSE(CRAMChallengeExpired(data, sixty, now + 118 * kSecond));
}

TEST(CRAM, AnswerIsTheKeyedDigestOfTheChallenge) {
  TCRAMState data;
  data.Challenge = "c0ffee";
  EXPECT_EQ(CRAMAnswer(1, data, "secret"), KeyedDigestBase64("c0ffee", "secret"));
  data.Challenge.clear();
  EXPECT_EQ(CRAMAnswer(1, data, ""), KeyedDigestBase64("", ""));
  EXPECT_EQ(ErrorOf([&] { CRAMAnswer(2, data, ""); }), "Bad CRAM algorithm \"2\"");
  EXPECT_EQ(ErrorOf([&] { CRAMAnswer(0, data, ""); }), "Bad CRAM algorithm \"0\"");
}

TEST(CRAM, TakeChallengeChecksTheAlgorithmEcho) {
  TCRAMState data;
  const TStringList request{"Host: gw", "X-Auth-Alg: CRAM-SHA1", "X-Auth-Id: APP1"};
  // Header names match in any case, and blanks around the values are dropped.
  CRAMTakeChallenge(data, {"HTTP/1.1 200 OK", "x-auth-alg:  CRAM-SHA1 ", "X-AUTH-CHALLENGE: abc123 "},
                    request, 5.0);
  EXPECT_EQ(data.Challenge, "abc123");
  EXPECT_EQ(data.ChallengeTime, 5.0);
  // A gateway echoing another spelling is refused, its value first; the state stays.
  EXPECT_EQ(ErrorOf([&] {
              CRAMTakeChallenge(data, {"X-Auth-Alg: cram-sha1", "X-Auth-Challenge: new"}, request, 6.0);
            }),
            "CRAM algorithm mismatch (cram-sha1 <> CRAM-SHA1)");
  // A missing algorithm line counts as an empty value, hence nothing before "<>".
  EXPECT_EQ(ErrorOf([&] { CRAMTakeChallenge(data, {"X-Auth-Challenge: new"}, request, 6.0); }),
            "CRAM algorithm mismatch ( <> CRAM-SHA1)");
  EXPECT_EQ(data.Challenge, "abc123");
  EXPECT_EQ(data.ChallengeTime, 5.0);
  // No challenge header: an empty challenge.
  CRAMTakeChallenge(data, {"X-Auth-Alg: CRAM-SHA1"}, request, 7.0);
  EXPECT_EQ(data.Challenge, "");
  EXPECT_EQ(data.ChallengeTime, 7.0);
  // The challenge is already empty here, so it needs a value for the clearing to show.
  data.Challenge = "x";
  CRAMForget(data);
  EXPECT_EQ(data.Challenge, "");
  EXPECT_EQ(data.ChallengeTime, 0.0);
}
