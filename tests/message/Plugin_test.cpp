/*
 * Checks where plugin objects get their prefix and namespace, how the factory picks a class from
 * prefix and content, and how ReplyTo fills the envelope of an answer. The factory tests go
 * through Create, which fixes the other arguments so that a case is just a prefix and a payload.
 * The remaining tests look at the random symbols that end an identifier, by their form, their
 * frequency and their distinctness across threads.
 */
#include "message/Plugin.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <thread>

#include "fixtures/ErrorText.h"
#include "message/Ping.h"
#include "message/SMS.h"
#include "message/SMSSubmit.h"

namespace {

std::unique_ptr<TQuandorM2MPlugin> Create(const std::u16string& prefix, const std::u16string& content) {
  return TQuandorM2MPlugin::CreateFromXML(nullptr, {}, true, prefix, u"urn:x", content);
}

// Accepts an identifier that ends in a colon and 18 symbols from "0" to "9" or "a" to "x", which
// makes 10 + 24 = 34 possible symbols. The size is tested first because id.size() - 19 is unsigned
// and would wrap around for a shorter string.
bool IsSymbolTail(const std::u16string& id) {
  if (id.size() < 19 || id[id.size() - 19] != u':') return false;
  for (size_t i = id.size() - 18; i < id.size(); ++i)
    if (!((id[i] >= u'0' && id[i] <= u'9') || (id[i] >= u'a' && id[i] <= u'x'))) return false;
  return true;
}

}  // namespace

TEST(PluginRegistry, NewObjectsTakePrefixAndNamespaceFromTheirRow) {
  EXPECT_EQ(TQuandorM2MPing().Prefix, u"ping");
  EXPECT_EQ(TQuandorM2MPing().Namespace, M2MNamespaceURI("/public/ping.xs"));
  for (const TQuandorM2MPlugin* p : std::initializer_list<const TQuandorM2MPlugin*>{
           new TQuandorM2MSMS, new TQuandorM2MSMSDeliver, new TQuandorM2MSMSSubmit,
           new TQuandorM2MSMSStatusReport}) {
    // The objects come from new in the list above; this takes ownership, so each is freed at the
    // end of its pass.
    const std::unique_ptr<const TQuandorM2MPlugin> owned(p);
    EXPECT_EQ(p->Prefix, u"sms") << p->ClassType().ClassName;
    EXPECT_EQ(p->Namespace, M2MNamespaceURI("/public/sms.xs"));
    EXPECT_FALSE(p->Action);
    EXPECT_EQ(p->Attribs.Timestamp, 0);
  }
  TQuandorM2MUnknown unknown;
  EXPECT_EQ(unknown.Prefix, u"");
  EXPECT_EQ(unknown.Namespace, u"");
  EXPECT_EQ(M2MNamespaceURI("/public/sms.xs"), u"http://m2m.example.com/public/sms.xs");
}

TEST(PluginRegistry, FactoryChoosesTheClass) {
  struct Case {
    std::u16string prefix, content;
    // Classes are compared by address below, so a row holds for exactly this class: a derived SMS
    // class does not pass where the base is expected.
    const TQuandorM2MPluginClass* cls;
  };
  // The prefix is matched with case, so "Ping" gives the unknown class. Under "sms" the first tag
  // decides: content that opens with sms:cfg stays with the base class although sms:out follows,
  // while plain text before the tag is passed over.
  const Case cases[] = {
      {u"ping", u"", &TQuandorM2MPing::StaticClass()},
      {u"Ping", u"", &TQuandorM2MUnknown::StaticClass()},
      {u"sms", u"<sms:in msisdn=\"1\"><sms:text-in>x</sms:text-in></sms:in>",
       &TQuandorM2MSMSDeliver::StaticClass()},
      {u"sms", u"<sms:out reports=\"none\"><sms:text>x</sms:text></sms:out>",
       &TQuandorM2MSMSSubmit::StaticClass()},
      {u"sms", u"<sms:report msisdn=\"1\" status=\"delivered\"/>",
       &TQuandorM2MSMSStatusReport::StaticClass()},
      {u"sms", u"<sms:cfg category=\"x\"/><sms:out/>", &TQuandorM2MSMS::StaticClass()},
      {u"sms", u"<x:in>y</x:in>", &TQuandorM2MSMS::StaticClass()},
      {u"sms", u"no tag", &TQuandorM2MSMS::StaticClass()},
      {u"sms", u"text before <sms:report status=\"denied\"/>", &TQuandorM2MSMSStatusReport::StaticClass()},
      {u"p", u"<a b=\"&amp;\">x</a>", &TQuandorM2MUnknown::StaticClass()},
  };
  for (const auto& c : cases) {
    const auto plugin = Create(c.prefix, c.content);
    EXPECT_EQ(&plugin->ClassType(), c.cls) << plugin->ClassType().ClassName;
    EXPECT_EQ(plugin->Prefix, c.prefix);  // the received values replace the registry's
    EXPECT_EQ(plugin->Namespace, u"urn:x");
    EXPECT_TRUE(plugin->Action);
  }
  // Classes follow the prefix, never the namespace URI.
  const auto p =
      TQuandorM2MPlugin::CreateFromXML(nullptr, {}, true, u"p", M2MNamespaceURI("/public/ping.xs"), u"");
  EXPECT_TRUE(dynamic_cast<TQuandorM2MUnknown*>(p.get()));
}

TEST(PluginRegistry, FactoryPassesReaderErrorsOn) {
  EXPECT_EQ(ErrorOf([] { Create(u"sms", u"<sms:in"); }), "Bad XML format near \"sms:in\"");
  EXPECT_EQ(ErrorOf([] { Create(u"ping", u"<m2m:hop name=\"a\"/>"); }),  // no timestamp
            "'' is not a valid integer value");
  // The tag is enough to choose the deliver class, but its reader then finds neither a text nor a
  // binary element and fails.
  EXPECT_EQ(ErrorOf([] { Create(u"sms", u"<sms:in msisdn=\"1\"/>"); }), "Bad XML format near \"\"");
}

TEST(PluginRegistry, UnknownPayloadGoesOutVerbatim) {
  // The entity shows whether the payload is escaped a second time: "&amp;" would then come out as
  // "&amp;amp;".
  const std::u16string inner = u"<a b=\"&amp;\">x</a>\r\n<c/>";
  const auto plugin = Create(u"p", inner);
  EXPECT_EQ(plugin->GetXML(), inner);
}

TEST(ReplyTo, ItselfWithoutClient) {
  TQuandorM2MPing ping;
  ping.Action = true;
  ping.Attribs = {u"SRC", u"SRC:id-1", u"ME", u"old-ref", 1.0};
  // Source and target are one object, so the sender's fields must be taken before they are
  // overwritten: ToClient has to become "SRC" although the same call empties FromClient.
  ping.ReplyTo(ping);
  EXPECT_EQ(ping.Attribs.FromClient, u"");
  EXPECT_EQ(ping.Attribs.ToClient, u"SRC");
  EXPECT_EQ(ping.Attribs.ToRef, u"SRC:id-1");
  EXPECT_FALSE(ping.Action);
  EXPECT_GT(ping.Attribs.Timestamp, 40000.0);
  EXPECT_TRUE(IsSymbolTail(ping.Attribs.FromId));
  // Without a client the identifier is the time stamp, ":" and the symbols.
  EXPECT_EQ(ping.Attribs.FromId.size(), LogTimeStamp().size() + 19);
  EXPECT_EQ(ping.Prefix, u"ping");
}

TEST(ReplyTo, AnswerToAnotherObjectLeavesPayloadAlone) {
  TQuandorM2MSMSDeliver source;
  source.Attribs = {u"GW", u"GW:42", u"", u"", 0};
  TQuandorM2MSMSSubmit answer;
  answer.Data = "keep";
  answer.ReplyTo(source);
  EXPECT_EQ(answer.Attribs.ToClient, u"GW");
  EXPECT_EQ(answer.Attribs.ToRef, u"GW:42");
  EXPECT_EQ(answer.Data, "keep");
  EXPECT_EQ(source.Attribs.FromId, u"GW:42");
}

TEST(RandomM2MSymbols, EverySymbolAndEveryFollowerAboutEquallyOften) {
  // 3,000 of each symbol expected; the bounds are more than five standard deviations away. A
  // draw whose digits were not independent would show in the count of equal neighbours.
  const std::u16string text = RandomM2MSymbols(34 * 3000);
  std::map<char16_t, int> counts;
  int equalNeighbours = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    ++counts[text[i]];
    if (i > 0 && text[i] == text[i - 1]) ++equalNeighbours;
  }
  EXPECT_EQ(counts.size(), 34u);
  for (const auto& [symbol, count] : counts) EXPECT_NEAR(count, 3000, 300) << static_cast<char>(symbol);
  EXPECT_NEAR(equalNeighbours, 3000, 300);
}

TEST(ReplyTo, IdentifiersFromManyThreadsAreWellFormedAndDistinct) {
  std::vector<std::thread> threads;
  std::mutex lock;
  std::set<std::u16string> ids;
  std::set<char16_t> seen;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 500; ++i) {
        TQuandorM2MUnknown u;
        u.ReplyTo(u);
        // The lock guards ids and seen, which the four threads share. It is taken after ReplyTo,
        // so the identifiers themselves are made concurrently.
        std::lock_guard<std::mutex> g(lock);
        ids.insert(u.Attribs.FromId);
        for (size_t k = u.Attribs.FromId.size() - 18; k < u.Attribs.FromId.size(); ++k)
          seen.insert(u.Attribs.FromId[k]);
        if (!IsSymbolTail(u.Attribs.FromId)) ADD_FAILURE() << "bad identifier";
      }
    });
  }
  // Both sets are read without the lock below, which needs all four threads to have ended.
  for (auto& t : threads) t.join();
  // A set drops duplicates, so 4 x 500 calls leave 2,000 entries only if no identifier came twice.
  EXPECT_EQ(ids.size(), 2000u);
  // 2,000 identifiers carry 36,000 symbols, about 1,059 of each, so a symbol missing by chance is
  // practically ruled out.
  EXPECT_EQ(seen.size(), 34u);  // every symbol occurs, "y" and "z" never
}
