// HTTPS with certificates made at test time by the openssl command: verification on and off,
// certificates that verification must refuse, client certificates, files that cannot be read.
#include <csignal>
#include <cstdlib>

#include "IntegrationSupport.h"
#include "fixtures/ErrorText.h"

using namespace integration;

namespace {

// root CA -> server (127.0.0.1), expired, other-host; root -> int1 -> int2 -> deep leaf; client.
const char* kMakeCertificates = R"(set -e
key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:prime256v1 -out "$1.key" 2>/dev/null; }
csr() { key "$1"; openssl req -new -key "$1.key" -out "$1.csr" -subj "/CN=$1"; }
printf 'basicConstraints=critical,CA:TRUE\nkeyUsage=keyCertSign,cRLSign\n' > ca.ext
printf 'subjectAltName=IP:127.0.0.1\n' > local.ext
printf 'subjectAltName=DNS:other.example\n' > other.ext
key ca
openssl req -x509 -new -key ca.key -out ca.pem -days 2 -subj /CN=test-root -addext basicConstraints=critical,CA:TRUE
sign() { openssl x509 -req -in "$1.csr" -CA "$2.pem" -CAkey "$2.key" -CAcreateserial -out "$1.pem" -days 2 -extfile "$3" 2>/dev/null; }
csr server; sign server ca local.ext
csr other; sign other ca other.ext
csr client; sign client ca local.ext
csr int1; sign int1 ca ca.ext
csr int2; sign int2 int1 ca.ext
csr deep; sign deep int2 local.ext
cat deep.pem int2.pem int1.pem > deep-chain.pem
# A certificate whose validity ended long ago needs the ca command and its small database.
mkdir -p db && : > db/index.txt && echo 1000 > db/serial
printf '%s\n' '[ca]' 'default_ca = test' '[test]' 'dir = db' 'database = db/index.txt' 'serial = db/serial' \
  'new_certs_dir = db' 'default_md = sha256' 'policy = any' 'x509_extensions = ext' '[any]' \
  'commonName = supplied' '[ext]' 'subjectAltName = IP:127.0.0.1' > ca.cnf
csr expired
openssl ca -batch -config ca.cnf -cert ca.pem -keyfile ca.key -in expired.csr -out expired.pem \
  -startdate 20200101000000Z -enddate 20200102000000Z 2>/dev/null
)";

// Certificates are made once for the whole suite, in a temporary directory. A test then starts the
// simulator with one of them through StartHttps and calls Ping, which opens a client with the
// given SSL parameters and returns the error text.
class Tls : public TClientFixture {
 protected:
  static void SetUpTestSuite() {
    // Writing to a connection that the peer has closed raises SIGPIPE, which would end the whole
    // test process; when ignored, the write fails with an error instead.
    std::signal(SIGPIPE, SIG_IGN);
    Dir = new TTempDir();
    WriteWholeFile(Dir->File("make.sh"), kMakeCertificates);
    // The script uses relative names, hence the cd. Its set -e stops it at the first failing
    // command, so a zero status means that it ran to its end; its output is kept in make.log.
    Made = std::system(("cd '" + Dir->Path().string() + "' && bash make.sh >make.log 2>&1").c_str()) == 0;
  }
  static void TearDownTestSuite() {
    delete Dir;
    Dir = nullptr;
  }
  // A failed assertion here skips the test body, so a failed script shows up as its own log and
  // not as puzzling TLS errors.
  void SetUp() override { ASSERT_TRUE(Made) << ReadWholeFile(Dir->File("make.log")); }

  static std::string File(const std::string& name) { return Dir->File(name); }
  void StartHttps(const std::string& certificate, const std::string& key, bool clientCa = false) {
    std::vector<std::string> args = {"--tls-cert", File(certificate), "--tls-key", File(key)};
    // With a client CA the gateway demands a certificate from the client, checked against the same
    // root that signed the server's.
    if (clientCa) args.insert(args.end(), {"--tls-client-ca", File("ca.pem")});
    StartSimulator("", args);
  }
  // The error of a ping through the post client ("<no error>" when it went through).
  std::string Ping(const TStringList& params) {
    OpenClient(params, 0);
    const std::string error = ErrorOf([&] { Client().SendPing(""); });
    // ErrorOf hands a failure back as text, so the client is dropped after a refusal too, and the
    // next Ping starts with a new client and its own parameters.
    FClient.reset();
    return error;
  }

  static TTempDir* Dir;
  static bool Made;
};

TTempDir* Tls::Dir = nullptr;
bool Tls::Made = false;

// Start of the error text of a failed post. Tests compare it with rfind(kFailed, 0) == 0, which
// holds only when the text begins with it.
const std::string kFailed = "HttpClient.DoRequest(HTTP_POST_1):";

}  // namespace

TEST_F(Tls, VerificationRefusesOnlyWhileItIsOn) {
  struct Case {
    const char* name;
    const char* certificate;
    const char* key;
    TStringList params;
    std::string refusal;  // part of the failure with verification on; empty: accepted
  };
  // The last two cases serve the same chain, deep, int2 and int1 below the root: it is too long
  // for the default depth and passes with SSL_VERIFY_DEPTH=3, so the limit alone decides.
  const Case cases[] = {
      {"valid", "server.pem", "server.key", {}, ""},
      {"expired", "expired.pem", "expired.key", {}, "certificate has expired"},
      {"other host name", "other.pem", "other.key", {}, "127.0.0.1"},
      {"chain deeper than the limit", "deep-chain.pem", "deep.key", {}, "certificate chain too long"},
      {"chain within a raised limit", "deep-chain.pem", "deep.key", {"SSL_VERIFY_DEPTH=3"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartHttps(c.certificate, c.key);
    TStringList on = c.params;
    on.insert(on.end(), {"SSL_METHOD=4", "SSL_VERIFY_MODE=257", "SSL_ROOT_CRT=" + File("ca.pem")});
    const std::string error = Ping(on);
    if (c.refusal.empty()) {
      EXPECT_EQ(error, "<no error>");
    } else {
      EXPECT_EQ(error.rfind(kFailed, 0), 0u) << error;
      // The reason is checked as well as the prefix, since any other failed post would begin the
      // same way. For the other host name, the text must contain the address that the certificate
      // does not cover.
      EXPECT_NE(error.find(c.refusal), std::string::npos) << error;
    }
    // The same server must be accepted with verification off, which shows that the refusal above
    // came from the check and not from a broken setup.
    EXPECT_EQ(Ping({"SSL_METHOD=2", "SSL_VERIFY_MODE=0"}), "<no error>");
  }
  // Verification without a root file trusts nothing.
  StartHttps("server.pem", "server.key");
  // This certificate passed in the first case, where SSL_ROOT_CRT named the root that signed it.
  EXPECT_NE(Ping({"SSL_METHOD=4", "SSL_VERIFY_MODE=1"}), "<no error>");
}

TEST_F(Tls, AClientCertificateWhenTheGatewayRequiresOne) {
  StartHttps("server.pem", "server.key", true);
  const TStringList verified = {"SSL_METHOD=4", "SSL_VERIFY_MODE=1", "SSL_ROOT_CRT=" + File("ca.pem")};
  // A copy, so that verified stays without a client certificate for the second ping.
  TStringList withCertificate = verified;
  withCertificate.insert(withCertificate.end(),
                         {"SSL_CRT=" + File("client.pem"), "SSL_KEY=" + File("client.key")});
  EXPECT_EQ(Ping(withCertificate), "<no error>");
  EXPECT_EQ(Ping(verified).rfind(kFailed, 0), 0u);
  // Only the ping with the certificate counts: the other fails before the gateway records a
  // request.
  EXPECT_EQ(AdminJson("/requests").size(), 1u);
}

TEST_F(Tls, UnusableSettingsFailTheRequestWithAClearMessage) {
  StartHttps("server.pem", "server.key");
  // The script makes no file of this name. The certificate beside it does exist, so the key is
  // what fails.
  const std::string missing = File("missing.key");
  struct Case {
    TStringList params;
    std::string error;
  };
  const Case cases[] = {
      {{"SSL_METHOD=4", "SSL_CRT=" + File("client.pem"), "SSL_KEY=" + missing},
       kFailed + "Cannot read the key file \"" + missing + "\": No such file or directory"},
      {{"SSL_METHOD=1"}, kFailed + "SSL_METHOD 1 (SSL version 2) is not offered; 2 or 4 negotiate TLS"},
      {{"SSL_METHOD=3"}, kFailed + "SSL_METHOD 3 (SSL version 3) is not offered; 2 or 4 negotiate TLS"},
      {{"SSL_METHOD=7"}, kFailed + "Bad SSL_METHOD \"7\""},
  };
  // The whole text is compared here, not just its start, so the file name, the system's reason and
  // the rejected value must all appear as written.
  for (const Case& c : cases) EXPECT_EQ(Ping(c.params), c.error);
  // Unusable settings must fail in the client, before the gateway sees any request.
  EXPECT_TRUE(AdminJson("/requests").empty());
}
