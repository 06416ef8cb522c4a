// TLS with certificates made at test time by the openssl command: server only, then with
// client certificates required.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

#include "SimTestSupport.h"

namespace {

// The certificates are made once for the suite and shared through static members, while each test
// starts its own simulator with the TLS options it is about. One CA signs both the server and the
// client certificate, so ca.pem serves either side for checking the other.
class SimTls : public TSimulatorFixture {
 protected:
  static void SetUpTestSuite() {
    // A handshake the server refuses can leave the client writing to a closed socket, and
    // OpenSSL's writes do not suppress the signal themselves.
    std::signal(SIGPIPE, SIG_IGN);
    Dir = new TTempDir();
    const std::string d = Dir->Path().string();
    // With set -e the first failing command ends the script with an error. The server certificate
    // needs the subjectAltName because the client connects to an IP address and checks it against
    // the certificate; the name "server" alone would not match.
    const std::string script =
        "set -e; cd '" + d +
        "'\n"
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ca.key -out "
        "ca.pem "
        "-days 2 -subj /CN=test-ca; "
        "for n in server client; do "
        "openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout $n.key -out $n.csr "
        "-subj /CN=$n; "
        "done; "
        "printf 'subjectAltName=IP:127.0.0.1\\n' > san.ext; "
        "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2 "
        "-extfile san.ext; "
        "openssl x509 -req -in client.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out client.pem -days 2";
    WriteWholeFile(Dir->File("make-certificates.sh"), script + "\n");
    // This hook only records the outcome; SetUp then fails each test before it starts a simulator
    // without certificates.
    Made = std::system(("bash '" + Dir->File("make-certificates.sh") + "' >/dev/null 2>&1").c_str()) == 0;
  }
  static void TearDownTestSuite() {
    delete Dir;
    Dir = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(Made) << "openssl could not make the test certificates"; }

  // Call it after StartSimulator, since it reads the port of the running simulator. Both variants
  // verify the server against the test CA, so a request also fails when the wrong certificate is
  // served.
  std::unique_ptr<httplib::SSLClient> Client(bool withCertificate) {
    auto client = withCertificate
                      ? std::make_unique<httplib::SSLClient>("127.0.0.1", Simulator().GatewayPort(),
                                                             Dir->File("client.pem"), Dir->File("client.key"))
                      : std::make_unique<httplib::SSLClient>("127.0.0.1", Simulator().GatewayPort());
    client->set_ca_cert_path(Dir->File("ca.pem").c_str());
    client->enable_server_certificate_verification(true);
    return client;
  }

  static TTempDir* Dir;
  static bool Made;
};

TTempDir* SimTls::Dir = nullptr;
bool SimTls::Made = false;

TEST_F(SimTls, ServesHttpsWithItsCertificate) {
  StartSimulator("", {"--tls-cert", Dir->File("server.pem"), "--tls-key", Dir->File("server.key")});
  EXPECT_NE(Simulator().Output().find("gateway https://127.0.0.1:"), std::string::npos);
  auto client = Client(false);
  auto result = client->Get("/m2m/sender?session=1");
  ASSERT_TRUE(result) << httplib::to_string(result.error());
  EXPECT_EQ(result->status, 200);
  const std::string document = ClientDocument("APP1", "APP1:1", "none", "", TextSubmit("x", "111"));
  result = client->Post("/m2m/receiver", document, "text/xml");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 200);
}

TEST_F(SimTls, RequiresAClientCertificateWhenGivenAClientCa) {
  StartSimulator("", {"--tls-cert", Dir->File("server.pem"), "--tls-key", Dir->File("server.key"),
                      "--tls-client-ca", Dir->File("ca.pem")});
  // Refusal happens in TLS, below HTTP, so there is no result at all rather than an error status.
  // The same request with a certificate then shows that the missing certificate was the cause.
  EXPECT_FALSE(Client(false)->Get("/m2m/sender?session=1"));
  auto result = Client(true)->Get("/m2m/sender?session=1");
  ASSERT_TRUE(result) << httplib::to_string(result.error());
  EXPECT_EQ(result->status, 200);
}

TEST_F(SimTls, UnreadableCertificateStopsTheStart) {
  // The script makes no missing.pem, while the key does exist, so only the certificate can be at
  // fault.
  EXPECT_THROW(
      StartSimulator("", {"--tls-cert", Dir->File("missing.pem"), "--tls-key", Dir->File("server.key")}),
      std::runtime_error);
}

}  // namespace
