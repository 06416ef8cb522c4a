/*
 * Checks the parser of the simulator's settings on literal texts, without starting a simulator or
 * opening a port. One test gives the keys distinctive values and follows them into the parsed
 * object, including the split of a password and the lookups by client name and by CRAM id. Another
 * pins the values of the built-in demo configuration, and the last feeds in faulty texts that must
 * each end in ESimConfigError.
 */
#include "SimConfig.h"

#include <gtest/gtest.h>

using namespace m2msim;

TEST(SimConfig, ReadsEveryKeyAndStripsInlineComments) {
  const TSimConfig config = ParseSimConfig(R"(
; the simulator's own settings
[gateway]
id=GW1                     ; own identifier
receiver=/r
sender=/s
confirmer=/c
loopback=777
undeliverable=666
redelivery=0.25
default-client=APP2
namespace-host=ns.test
threads=4
[client:APP1]
auth=basic
password=pw|key|more
number=1111
[client:APP2]
auth=hash
password=same
cram=1
cram-id=CID
cram-key=ck
cram-expiration=2.5
)");
  EXPECT_EQ(config.Id, "GW1");
  EXPECT_EQ(config.Receiver, "/r");
  EXPECT_EQ(config.Sender, "/s");
  EXPECT_EQ(config.Confirmer, "/c");
  EXPECT_EQ(config.Loopback, "777");
  EXPECT_EQ(config.Undeliverable, "666");
  EXPECT_DOUBLE_EQ(config.Redelivery, 0.25);
  EXPECT_EQ(config.Threads, 4);
  // The setting supplies only the host; the scheme and the path around it come from the simulator.
  EXPECT_EQ(config.M2MNamespace(), "http://ns.test/public/m2m-framework.xs");
  ASSERT_EQ(config.Clients.size(), 2u);
  // APP1 is listed first, so this shows that default-client decides and not the order of the
  // sections.
  EXPECT_EQ(config.Default()->Id, "APP2");

  const TSimClient& app1 = *config.FindClient("APP1");
  EXPECT_EQ(app1.Auth, TSimAuth::Basic);
  // The password splits at its first bar: "pw|key|more" gives "pw" for basic and "key|more" for
  // hash.
  EXPECT_EQ(app1.BasicPassword, "pw");
  EXPECT_EQ(app1.HashKey, "key|more");  // further bars belong to the key
  EXPECT_EQ(app1.Number, "1111");
  EXPECT_FALSE(app1.Cram);
  EXPECT_EQ(app1.CramId, "APP1");  // defaults to the client's name

  const TSimClient& app2 = *config.FindClient("APP2");
  EXPECT_EQ(app2.BasicPassword, "same");  // no bar: one text serves both
  EXPECT_EQ(app2.HashKey, "same");
  EXPECT_TRUE(app2.Cram);
  // Compares addresses, so the lookup has to return the very client held in the configuration and
  // not a copy.
  EXPECT_EQ(config.FindCramClient("CID"), &app2);
  EXPECT_EQ(config.FindCramClient("APP1"), nullptr);  // CRAM off for APP1
  EXPECT_DOUBLE_EQ(app2.CramExpiration, 2.5);
}

TEST(SimConfig, DemoConfigurationServesOneOpenClient) {
  const TSimConfig config = DemoSimConfig();
  EXPECT_EQ(config.Id, "GATEWAY");
  EXPECT_EQ(config.Receiver, "/m2m/receiver");
  EXPECT_EQ(config.Sender, "/m2m/sender");
  EXPECT_EQ(config.Confirmer, "/m2m/confirmer");
  EXPECT_EQ(config.Loopback, "999");
  EXPECT_DOUBLE_EQ(config.Redelivery, 30);
  EXPECT_EQ(config.Threads, 64);
  // Fatal, because the lines below dereference the pointer.
  ASSERT_NE(config.Default(), nullptr);
  EXPECT_EQ(config.Default()->Id, "APP1");
  EXPECT_EQ(config.Default()->Auth, TSimAuth::None);
  EXPECT_FALSE(config.Default()->Cram);
}

TEST(SimConfig, RefusesWhatItCannotServe) {
  // Apart from the text that lacks a client on purpose, each one has a client section, so its
  // refusal cannot come from a missing client.
  const char* const cases[] = {
      "[gateway]\nidd=x\n[client:A]\n",              // unknown key
      "[gw]\n[client:A]\n",                          // unknown section
      "[client:A]\nauth=digest\n",                   // unknown method
      "[client:A]\ncram=1\n",                        // CRAM without a key
      "[client:A]\ncram=maybe\n",                    // not a flag
      "[gateway]\ndefault-client=B\n[client:A]\n",   // default names nobody
      "[gateway]\nredelivery=soon\n[client:A]\n",    // not seconds
      "[gateway]\nredelivery=-1\n[client:A]\n",      // negative
      "[gateway]\nsender=m2m/sender\n[client:A]\n",  // mapping without "/"
      "[gateway]\n",                                 // no client
      "[client:A]\n[client:A]\n",                    // listed twice
      "[client:A]\nnumber\n",                        // no "="
      "id=x\n[client:A]\n",                          // outside a section
  };
  for (const char* text : cases) EXPECT_THROW(ParseSimConfig(text), ESimConfigError) << text;
}
