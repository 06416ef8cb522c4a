#include "engine/Intake.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "components/Errors.h"
#include "message/SMS.h"

namespace {

const std::string kM2M = "http://m2m.example.com/public/m2m-framework.xs";
const std::string kSms = "http://m2m.example.com/public/sms.xs";

// A polled body from the gateway "GW" with that identifier (kNoId: no such attribute),
// authentication block and payload.
const std::string kNoId = "\x01";
std::string Body(const std::string& fromId, const std::string& payload,
                 const std::string& auth = "<m2m:auth type=\"none\"/>") {
  const std::string idAttribute = fromId == kNoId ? "" : " from-id=\"" + fromId + "\"";
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<m2m:request from-client=\"GW\"" + idAttribute +
         " timestamp=\"2026-12-15T10:00:00\" to-client=\"APP1\" xmlns:m2m=\"" + kM2M + "\">\r\n" + auth +
         "\r\n<sms:action xmlns:sms=\"" + kSms + "\">" + payload + "</sms:action>\r\n</m2m:request>\r\n";
}

std::string Sms(const std::string& fromId, const std::string& text) {
  return Body(fromId,
              "<sms:in msisdn=\"4711\" dest=\"1234\"><sms:text-in>" + text + "</sms:text-in></sms:in>");
}

std::string Report(const std::string& fromId, const std::string& status) {
  return Body(fromId, "<sms:report msisdn=\"4711\" status=\"" + status + "\"/>");
}

// A deliver without its text: its payload cannot be read.
std::string Unreadable(const std::string& fromId) {
  return Body(fromId, "<sms:in msisdn=\"4711\"/>");
}

const char* Name(TIntakeOutcome outcome) {
  switch (outcome) {
    case TIntakeOutcome::Ignored:
      return "Ignored";
    case TIntakeOutcome::Foreign:
      return "Foreign";
    case TIntakeOutcome::Failed:
      return "Failed";
    case TIntakeOutcome::Refused:
      return "Refused";
    case TIntakeOutcome::Repeat:
      return "Repeat";
    case TIntakeOutcome::Dropped:
      return "Dropped";
    case TIntakeOutcome::Offered:
      return "Offered";
  }
  return "?";
}

std::string Message(const std::exception_ptr& error) {
  return error ? ExceptionMessage(error) : "";
}

}  // namespace

// One intake, fed body after body as a session polls them: what each one becomes, whether it is
// confirmed, what reached the application, and what is reported.
TEST(Intake, EachPolledBodyIsIgnoredRefusedRepeatedDroppedOrOffered) {
  struct Step {
    const char* name;
    std::string body;
    bool offerFails;
    TIntakeOutcome outcome;
    bool confirm;
    std::vector<std::string> offered;  // texts of the messages the application has seen so far
    std::string error;                 // the reason reported, if any
  };
  const std::vector<Step> steps = {
      {"an empty poll", "", false, TIntakeOutcome::Ignored, false, {}, ""},
      {"a proxy's page", "<html><body>502</body></html>", false, TIntakeOutcome::Foreign, false, {}, ""},
      {"a lone <", "<", false, TIntakeOutcome::Foreign, false, {}, ""},
      {"a declaration that is malformed in itself",
       "<?xml version=1.0?><m2m:request/>",
       false,
       TIntakeOutcome::Failed,
       false,
       {},
       ""},
      {"a new message", Sms("GW:1", "one"), false, TIntakeOutcome::Offered, true, {"one"}, ""},
      {"the same message once more", Sms("GW:1", "one"), false, TIntakeOutcome::Repeat, true, {"one"}, ""},
      {"a refused authentication",
       Body("GW:2", "", "<m2m:auth type=\"basic\" password=\"\"/>"),
       false,
       TIntakeOutcome::Refused,
       true,
       {"one"},
       "Unauthorized"},
      {"an unreadable payload, first reading",
       Unreadable("GW:3"),
       false,
       TIntakeOutcome::Failed,
       false,
       {"one"},
       "Bad XML format near \"\""},
      {"second reading",
       Unreadable("GW:3"),
       false,
       TIntakeOutcome::Failed,
       false,
       {"one"},
       "Bad XML format near \"\""},
      {"third reading: dropped",
       Unreadable("GW:3"),
       false,
       TIntakeOutcome::Dropped,
       true,
       {"one"},
       "Bad XML format near \"\""},
      {"an offer that fails",
       Sms("GW:4", "four"),
       true,
       TIntakeOutcome::Failed,
       false,
       {"one"},
       "the application is busy"},
      {"the same message when the offer works: not a repeat",
       Sms("GW:4", "four"),
       false,
       TIntakeOutcome::Offered,
       true,
       {"one", "four"},
       ""},
  };

  TM2MIntake intake;
  std::vector<std::string> offered;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    const TIntakeResult result = intake.Take(
        step.body, {"AUTH_CLIENT_ID=APP1"}, nullptr, [&](std::unique_ptr<TQuandorM2MPlugin> plugin, int64_t) {
          if (step.offerFails) throw std::runtime_error("the application is busy");
          offered.push_back(dynamic_cast<TQuandorM2MSMSDeliver&>(*plugin).Data);
        });
    EXPECT_STREQ(Name(result.Outcome), Name(step.outcome));
    EXPECT_EQ(result.Confirm, step.confirm);
    EXPECT_EQ(offered, step.offered);
    if (!step.error.empty()) {
      EXPECT_EQ(Message(result.Error), step.error);
    }
    if (step.outcome == TIntakeOutcome::Failed) {
      EXPECT_TRUE(result.Error) << "a failure carries what was raised";
    }
  }
  EXPECT_EQ(intake.RepeatedRequests(), 1u);
  EXPECT_EQ(intake.DroppedRequests(), 1u);
}

// The sender and identifier of a request reach the report, also for a repeat and a drop.
TEST(Intake, TheRequestsSenderAndIdentifierComeWithTheResult) {
  TM2MIntake intake;
  const auto offer = [](std::unique_ptr<TQuandorM2MPlugin>, int64_t) {};
  for (int i = 0; i < 2; ++i) {
    const TIntakeResult result = intake.Take(Sms("GW:7", "x"), {}, nullptr, offer);
    EXPECT_EQ(result.FromClient, u"GW");
    EXPECT_EQ(result.FromId, u"GW:7");
  }
}

namespace {
uint32_t gTestTick = 0;
uint32_t TestClock() {
  return gTestTick;
}
}  // namespace

// A repeat is a request with an identifier and the same content as one processed within the
// repeat window; anything else is offered, since a duplicate is better than a loss.
TEST(Intake, OnlyTheSameIdentifiedContentWithinTheWindowIsARepeat) {
  struct Step {
    const char* name;
    std::string body;
    uint32_t tick;
    TIntakeOutcome outcome;
  };
  const std::vector<Step> steps = {
      {"a message without an identifier", Sms(kNoId, "a"), 0, TIntakeOutcome::Offered},
      {"another one without an identifier", Sms(kNoId, "b"), 0, TIntakeOutcome::Offered},
      {"the first one again: no identifier, no repeat", Sms(kNoId, "a"), 0, TIntakeOutcome::Offered},
      {"an empty identifier", Sms("", "c"), 0, TIntakeOutcome::Offered},
      {"the same with an empty identifier again", Sms("", "c"), 0, TIntakeOutcome::Offered},
      {"identifier 7", Sms("7", "d"), 0, TIntakeOutcome::Offered},
      {"identifier 7 reused for another text", Sms("7", "e"), 0, TIntakeOutcome::Offered},
      {"report accepted", Report("9", "accepted"), 0, TIntakeOutcome::Offered},
      {"report delivered under the same identifier", Report("9", "delivered"), 0, TIntakeOutcome::Offered},
      {"the delivered report redelivered", Report("9", "delivered"), 1000, TIntakeOutcome::Repeat},
      {"identifier 7 with its first text, at the window's end", Sms("7", "d"), 600000,
       TIntakeOutcome::Repeat},
      {"identifier 7 with its second text, past the window", Sms("7", "e"), 600001, TIntakeOutcome::Offered},
  };
  gTestTick = 0;
  TM2MIntake intake(TestClock);
  size_t offered = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    gTestTick = step.tick;
    const TIntakeResult result =
        intake.Take(step.body, {}, nullptr, [&](std::unique_ptr<TQuandorM2MPlugin>, int64_t) { ++offered; });
    EXPECT_STREQ(Name(result.Outcome), Name(step.outcome));
    EXPECT_TRUE(result.Confirm);
  }
  EXPECT_EQ(offered, 10u);
  EXPECT_EQ(intake.RepeatedRequests(), 2u);
}

// The key is the first 16 bytes of the SHA-1 of the parts in UTF-8 joined by line breaks:
// stored windows hold these digests, so they may never change.
TEST(DeliveryGuard, TheKeyIsTheDigestOfThePartsJoined) {
  const auto hex = [](const TM2MDeliveryGuard::TKey& key) {
    std::string text;
    for (const uint8_t byte : key)
      text += "0123456789abcdef"[byte >> 4], text += "0123456789abcdef"[byte & 15];
    return text;
  };
  EXPECT_EQ(hex(TM2MDeliveryGuard::Key(u"GW", u"7\u20AC", u"urn:x\naction\n<a>caf\u00E9 \U0001F600</a>")),
            "5272f3519547352492a26357f94c3ec3");
  EXPECT_EQ(hex(TM2MDeliveryGuard::Key(u"GW", u"id", std::u16string(200, u'x'))),
            "d1b98734620295cebbb4dabb3ab12ee2");
}

// Past its capacity the window forgets the oldest request first, whatever the time.
TEST(DeliveryGuard, TheCapacityBoundsTheWindowOldestFirst) {
  TM2MDeliveryGuard guard(600000, 3);
  std::vector<TM2MDeliveryGuard::TKey> keys;
  for (char16_t id = u'1'; id <= u'4'; ++id) keys.push_back(TM2MDeliveryGuard::Key(u"GW", {id}, u"x"));
  for (const auto& key : keys) guard.MarkProcessed(key, 0);
  EXPECT_EQ(guard.ProcessedCount(), 3u);
  EXPECT_FALSE(guard.WasProcessed(keys[0], 0));
  for (size_t i = 1; i < keys.size(); ++i) EXPECT_TRUE(guard.WasProcessed(keys[i], 0)) << i;
  // The tick counter wraps: a request marked just before the wrap is still remembered after it.
  TM2MDeliveryGuard wrapping(1000);
  wrapping.MarkProcessed(keys[0], 0xFFFFFF00u);
  EXPECT_TRUE(wrapping.WasProcessed(keys[0], 0x100u));
  EXPECT_FALSE(wrapping.WasProcessed(keys[0], 0x400u));
}

// Whether a polled body is one of our documents is decided by its declaration alone, however
// long or broken the rest.
TEST(Intake, ADocumentIsRecognisedByItsDeclaration) {
  const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
  struct Case {
    const char* name;
    std::string body;
    bool document;
  };
  const Case cases[] = {
      {"empty", "", false},
      {"a proxy's page", "<html><body>502</body></html>", false},
      {"a lone <", "<", false},
      {"a declaration", declaration + "<m2m:request/>", true},
      {"a declaration in lower case", "<?xml version=\"1.0\" encoding=\"utf-8\"?><a/>", true},
      {"a declaration of another encoding", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a/>", false},
      {"a declaration without encoding", "<?xml version=\"1.0\"?><a/>", false},
      {"a malformed declaration", "<?xml version=1.0?><m2m:request/>", true},
      {"a declaration before bytes that are not UTF-8", declaration + "<a>\xC3\x28\xFF</a>", true},
      {"a declaration before a long body", declaration + "<a>" + std::string(100000, 'x') + "?></a>", true},
      {"white space before the declaration", "  \r\n" + declaration + "<a/>", true},
      {"a page with ?> in its first tag", "<html title=\"?>\"><?xml version=\"1.0\" encoding=\"UTF-8\"?>", false},
      {"a page before a declaration", "<p>?></p>" + declaration, false},
  };
  for (const Case& c : cases) EXPECT_EQ(TM2MIntake::IsDocument(c.body), c.document) << c.name;
}

namespace {
// A journal whose writes fail while Full is set, and whose offers the test watches.
class TFailingJournal : public TM2MReceivedJournal {
 public:
  bool Full = true;
  std::vector<int64_t> Forgotten;
  std::vector<TRecent> Recent(uint32_t) override { return {}; }
  int64_t Write(const TKey&, const std::u16string&, const std::u16string&, std::string_view,
                const TQuandorM2MPlugin&) override {
    if (Full) throw std::runtime_error("database or disk is full");
    return ++FLast;
  }
  void Forget(int64_t id) override { Forgotten.push_back(id); }
  void MarkProcessed(int64_t) override {}
  std::vector<TEntry> Unprocessed() override { return {}; }

 private:
  int64_t FLast = 0;
};
}  // namespace

// What cannot be written is neither offered nor confirmed: the gateway keeps it. What is written
// but whose offer fails is forgotten again, so that its redelivery is offered.
TEST(Intake, ARequestIsWrittenToTheJournalBeforeItIsOfferedAndConfirmed) {
  TFailingJournal journal;
  TM2MIntake intake;
  intake.SetJournal(&journal);
  std::vector<int64_t> offered;
  const auto offer = [&](std::unique_ptr<TQuandorM2MPlugin>, int64_t id) { offered.push_back(id); };

  TIntakeResult result = intake.Take(Sms("1", "x"), {}, nullptr, offer);
  EXPECT_STREQ(Name(result.Outcome), "Failed");
  EXPECT_FALSE(result.Confirm);
  EXPECT_EQ(Message(result.Error), "database or disk is full");
  EXPECT_TRUE(offered.empty());

  journal.Full = false;
  result = intake.Take(Sms("1", "x"), {}, nullptr, offer);
  EXPECT_STREQ(Name(result.Outcome), "Offered");
  EXPECT_TRUE(result.Confirm);
  EXPECT_EQ(offered, std::vector<int64_t>{1});

  result = intake.Take(Sms("2", "y"), {}, nullptr, [](std::unique_ptr<TQuandorM2MPlugin>, int64_t) {
    throw std::runtime_error("queue gone");
  });
  EXPECT_STREQ(Name(result.Outcome), "Failed");
  EXPECT_FALSE(result.Confirm);
  EXPECT_EQ(journal.Forgotten, std::vector<int64_t>{2});
}
