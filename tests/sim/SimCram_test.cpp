// CRAM-SHA1: challenges on any mapping, several live challenges per identifier, renewal, expiry.
#include <gtest/gtest.h>

#include <thread>

#include "SimTestSupport.h"
#include "components/uSHA1.h"

namespace {

// The CRAM id differs from the client's name, and another client is the default, so a test can
// tell whether CR was really found through X-Auth-Id. The lifetime of one second keeps the expiry
// test short.
const char* const kConfig = R"(
[gateway]
default-client=PLAIN
[client:PLAIN]
[client:CR]
cram=1
cram-id=CID
cram-key=cramkey
cram-expiration=1
)";

class SimCram : public TSimSuite {
 protected:
  void SetUp() override { StartWith(kConfig); }
  // Asks for a challenge by naming the algorithm and the identifier but sending no
  // X-Auth-Challenge. Success is a 200 with an empty body and the challenge in a header. The
  // checks are not fatal, so a test goes on with whatever the header held.
  std::string Challenge(const std::string& path = "/m2m/sender?session=1") {
    const TReply reply = Gateway->Get(path, {{"X-Auth-Alg", "CRAM-SHA1"}, {"X-Auth-Id", "CID"}});
    EXPECT_EQ(reply.Status, 200);
    EXPECT_TRUE(reply.Body.empty());
    EXPECT_EQ(reply.Header("X-Auth-Alg"), "CRAM-SHA1");
    return reply.Header("X-Auth-Challenge");
  }
  // The request header carries the keyed digest of the challenge, not the challenge itself, so
  // nothing in the request says which live challenge is being answered. Another key produces a
  // wrong answer.
  httplib::Headers Answer(const std::string& challenge, const std::string& key = "cramkey") {
    return {
        {"X-Auth-Alg", "CRAM-SHA1"}, {"X-Auth-Challenge", HmacBase64(challenge, key)}, {"X-Auth-Id", "CID"}};
  }
};

TEST_F(SimCram, ChallengeOnAnyMappingNeverHandsOutADocument) {
  // Queued before the first challenge, so a challenge that handed out the document would show up
  // below as a delivery.
  ASSERT_EQ(Admin->PostJson("/mo", {{"to_client", "CR"}, {"msisdn", "1"}, {"text", "x"}}).Status, 200);
  const std::string first = Challenge();
  const std::string second = Challenge("/m2m/receiver");
  const std::string third = Challenge("/m2m/confirmer?session=1");
  EXPECT_EQ(first.size(), 40u);
  EXPECT_NE(first, second);
  EXPECT_NE(second, third);
  EXPECT_EQ(Admin->Json("/deliveries")[0]["delivered"], 0);

  // The client is known by its CRAM id: the document for CR, not for the default client.
  const TReply reply = Gateway->Get("/m2m/sender?session=1", Answer(first));
  EXPECT_EQ(reply.Status, 200);
  TDelivered doc;
  ASSERT_TRUE(ReadDelivered(reply.Body, doc));
  EXPECT_EQ(doc.Attr("to-client"), "CR");
  // This challenge was issued on the confirmer mapping, and its answer identifies CR there, which
  // confirms the document polled on session 1.
  EXPECT_EQ(Gateway->Get("/m2m/confirmer?session=1", Answer(third)).Status, 200);
  EXPECT_EQ(Admin->Json("/deliveries")[0]["confirmed"], true);
}

TEST_F(SimCram, SeveralLiveChallengesPerIdentifier) {
  const std::string a = Challenge(), b = Challenge(), c = Challenge();
  // Answers come out of the order of issue, and a is used twice: neither a newer challenge nor an
  // earlier use may retire one.
  for (const auto& challenge : {b, a, c, a})
    EXPECT_EQ(Gateway->Get("/m2m/sender?session=1", Answer(challenge)).Status, 200);
  const std::string document = ClientDocument("CR", "CR:1", "none", "", TextSubmit("x", "111"));
  // Challenge b was issued on the sender mapping, so a challenge is not tied to the mapping it
  // came from.
  EXPECT_EQ(Gateway->Post("/m2m/receiver", document, Answer(b)).Status, 200);
}

TEST_F(SimCram, TheClientsOwnDigestAnswersTheChallenge) {
  const std::string challenge = Challenge();
  // Differs from Answer only in the digest function, so the simulator has to accept both digests
  // of the same challenge and key.
  const httplib::Headers answer = {{"X-Auth-Alg", "CRAM-SHA1"},
                                   {"X-Auth-Challenge", KeyedDigestBase64(challenge, "cramkey")},
                                   {"X-Auth-Id", "CID"}};
  EXPECT_EQ(Gateway->Get("/m2m/sender?session=1", answer).Status, 200);
}

TEST_F(SimCram, WrongAnswerGets401WithAFreshChallenge) {
  const std::string challenge = Challenge();
  // The challenge is live and only the key is wrong, so the refusal is about the digest.
  const TReply refused = Gateway->Get("/m2m/sender?session=1", Answer(challenge, "wrongkey"));
  EXPECT_EQ(refused.Status, 401);
  EXPECT_EQ(refused.Header("X-Auth-Alg"), "CRAM-SHA1");
  const std::string renewed = refused.Header("X-Auth-Challenge");
  ASSERT_FALSE(renewed.empty());
  EXPECT_NE(renewed, challenge);
  EXPECT_EQ(Gateway->Get("/m2m/sender?session=1", Answer(renewed)).Status, 200);

  // A POST without an answer is refused with a challenge as well.
  const std::string document = ClientDocument("CR", "CR:1", "none", "", TextSubmit("x", "111"));
  // The same headers that earn a GET a 200 with a challenge earn a POST a 401, because its
  // document has not been authenticated. The challenge still comes along, so the client can repeat
  // the POST with an answer.
  const TReply post =
      Gateway->Post("/m2m/receiver", document, {{"X-Auth-Alg", "CRAM-SHA1"}, {"X-Auth-Id", "CID"}});
  EXPECT_EQ(post.Status, 401);
  EXPECT_EQ(Gateway->Post("/m2m/receiver", document, Answer(post.Header("X-Auth-Challenge"))).Status, 200);
}

TEST_F(SimCram, ChallengeExpiresWhenIdleButLivesWhileUsed) {
  const std::string challenge = Challenge();
  // Each use restarts the idle time, so steady use keeps the challenge alive past its lifetime.
  for (int i = 0; i < 3; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(Gateway->Get("/m2m/sender?session=1", Answer(challenge)).Status, 200) << i;
  }
  // The pause of 1100 ms since the last use exceeds the cram-expiration of one second.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  const TReply stale = Gateway->Get("/m2m/sender?session=1", Answer(challenge));
  EXPECT_EQ(stale.Status, 401);
  EXPECT_FALSE(stale.Header("X-Auth-Challenge").empty());
  // The client only sees a 401; the reason is found in the log.
  EXPECT_NE(Simulator().Output().find("wrong or stale CRAM answer"), std::string::npos);
}

TEST_F(SimCram, RequestsWithoutValidCramAreRefused) {
  const std::string document = ClientDocument("CR", "CR:1", "none", "", TextSubmit("x", "111"));
  EXPECT_EQ(Gateway->Post("/m2m/receiver", document).Status, 401);  // CR requires CRAM
  const TReply unknown =
      Gateway->Get("/m2m/sender?session=1", {{"X-Auth-Alg", "CRAM-SHA1"}, {"X-Auth-Id", "X"}});
  EXPECT_EQ(unknown.Status, 401);
  // A fresh challenge goes only to an identifier that belongs to a CRAM client.
  EXPECT_TRUE(unknown.Header("X-Auth-Challenge").empty());
  // The algorithm name is case-sensitive, and another spelling counts as a malformed request
  // (400), not as failed authentication (401).
  EXPECT_EQ(Gateway->Get("/m2m/sender?session=1", {{"X-Auth-Alg", "cram-sha1"}, {"X-Auth-Id", "CID"}}).Status,
            400);
  // A document of another client under CR's CRAM identity.
  const std::string other = ClientDocument("PLAIN", "P:1", "none", "", TextSubmit("x", "111"));
  // The answer itself is valid, and PLAIN needs no authentication of its own; the 401 comes from
  // the mismatch between the CRAM identity and the document's client.
  EXPECT_EQ(Gateway->Post("/m2m/receiver", other, Answer(Challenge())).Status, 401);
  // The default client needs no CRAM.
  EXPECT_EQ(Gateway->Get("/m2m/sender?session=1").Status, 200);
}

// A challenge is a request of its mapping like any other: it counts towards a recurring fault,
// and a cut that falls on it leaves the client without the challenge.
TEST_F(SimCram, CutFaultsCountAndCutChallengesToo) {
  ASSERT_EQ(Admin->PostJson("/mo", {{"to_client", "CR"}, {"msisdn", "1"}, {"text", "x"}}).Status, 200);
  ASSERT_EQ(Admin->PostJson("/faults", {{"mapping", "sender"}, {"every", 2}, {"cut", true}}).Status, 200);
  const std::string challenge = Challenge();
  // Second request on the sender after the fault was posted, so it is cut. The cut comes after the
  // handling, which is why the delivery below counts although the client got no complete answer.
  EXPECT_EQ(Gateway->Get("/m2m/sender?session=1", Answer(challenge)).Status, 0);
  EXPECT_EQ(Admin->Json("/deliveries")[0]["delivered"], 1);
  Challenge();
  // The challenge before this was the third request, so this fourth one is cut. It is sent by hand
  // because Challenge expects a 200.
  EXPECT_EQ(Gateway->Get("/m2m/sender?session=1", {{"X-Auth-Alg", "CRAM-SHA1"}, {"X-Auth-Id", "CID"}}).Status,
            0);
}

}  // namespace
