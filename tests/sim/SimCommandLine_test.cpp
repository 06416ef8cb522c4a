// The program's start: ports on the first lines and in the ports file, refusals of bad switches
// and configurations.
#include <gtest/gtest.h>

#include "SimTestSupport.h"

namespace {

class SimCommandLine : public TSimulatorFixture {};

TEST_F(SimCommandLine, PrintsTheChosenPortsFirstAndServesTheDemoClient) {
  auto& simulator = StartSimulator();
  // The port lines are compared as a prefix of the output: what the simulator prints later does
  // not matter, but a line printed before them fails the test.
  const std::string expected = "gateway http://127.0.0.1:" + std::to_string(simulator.GatewayPort()) +
                               "\nadmin http://127.0.0.1:" + std::to_string(simulator.AdminPort()) + "\n";
  EXPECT_EQ(simulator.Output().substr(0, expected.size()), expected);
  TSimHttp gateway(simulator.GatewayPort());
  EXPECT_EQ(gateway.Post("/m2m/receiver", ClientDocument("APP1", "APP1:1", "none", "", TextSubmit("x", "1")))
                .Status,
            200);
  EXPECT_NE(simulator.AdminGet("/submits").find("\"from_id\":\"APP1:1\""), std::string::npos);
  EXPECT_NE(simulator.AdminPost("/mo", R"({"msisdn": "4711", "text": "Hi"})").find("from_id"),
            std::string::npos);
  // An empty object names neither a number nor a text, so the admin API refuses it, and AdminPost
  // turns the refusal into an exception.
  EXPECT_THROW(simulator.AdminPost("/mo", "{}"), std::runtime_error);
  EXPECT_EQ(simulator.Stop(), 0);
}

TEST_F(SimCommandLine, QuietLeavesOnlyThePortLines) {
  TGatewaySimulator::TOptions options;
  options.Quiet = true;
  auto& simulator = StartSimulator(options);
  // The session is malformed on purpose, and the query of this poll is what the search below looks
  // for: if requests were still logged, "session=" would turn up in the output.
  TSimHttp(simulator.GatewayPort()).Get("/m2m/sender?session=x");
  simulator.Stop();
  EXPECT_EQ(simulator.Output().find("session="), std::string::npos) << simulator.Output();
}

TEST_F(SimCommandLine, RefusesBadSwitchesAndConfigurations) {
  struct TCase {
    std::string Config;
    std::vector<std::string> Args;
    std::string Message;
  };
  const TCase cases[] = {
      {"", {"--listen", "127.0.0.1:http"}, "--listen: expected HOST:PORT"},
      {"", {"--admin", "nohost"}, "--admin: expected HOST:PORT"},
      {"", {"--frobnicate"}, "unknown argument --frobnicate"},
      {"", {"--tls-client-ca", "/dev/null"}, "--tls-client-ca needs --tls-cert"},
      {"[client:A]\nauth=digest\n", {}, "line 2: auth is none, basic or hash"},
      {"[gateway]\nsender=poll\n[client:A]\n", {}, "line 2: a mapping is a path"},
  };
  for (const auto& c : cases) {
    try {
      StartSimulator(c.Config, c.Args);
      // Records a failure without leaving the loop, so the remaining cases still run.
      ADD_FAILURE() << "started despite: " << c.Message;
    } catch (const std::runtime_error& error) {
      EXPECT_NE(std::string(error.what()).find(c.Message), std::string::npos) << error.what();
    }
  }
}

}  // namespace
