// Reading and writing the gateway's documents: a typical SMS deliver envelope read through
// every check, a submit written, and the reader's cost per byte on a small and a large
// document of many sibling elements. The reader consumes its text through a position, so the
// cost per byte must not grow with the document (ratio printed at the end, below 2).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "components/CodePage.h"
#include "components/uSHA1.h"
#include "message/M2MRequest.h"
#include "message/Ping.h"
#include "message/SMS.h"
#include "message/SMSSubmit.h"

namespace {

const TStringList kParams{"AUTH_METHOD=2", "AUTH_CLIENT_ID=APP1", "AUTH_PASSWORD=basic|hashkey"};
const TDateTime kT = EncodeDateTime({2004, 12, 14, 9, 5, 7, 0});

std::string Document(TQuandorM2MPlugin& payload, const std::u16string& fromClient,
                     const TStringList& params) {
  payload.Attribs = {fromClient, fromClient + u":14.12.2004 09:05:07.123:0123456789abcdefgh", u"APP1", u"",
                     kT};
  payload.Action = true;
  return WideToUtf8(BuildM2MRequest(params, payload));
}

// A deliver from the gateway, authenticated by "hash" with the client's key.
std::string DeliverEnvelope() {
  TQuandorM2MSMSDeliver d;
  d.MSISDN = "491701234567";
  d.Dest = "1234";
  d.Data = "Hello, this is a typical short message of about sixty characters.";
  const TStringList gateway{"AUTH_METHOD=2", "AUTH_CLIENT_ID=GW", "AUTH_PASSWORD=basic|hashkey"};
  return Document(d, u"GW", gateway);
}

// A ping envelope whose payload holds enough hop records to reach the size.
std::string SiblingDocument(size_t bytes) {
  TQuandorM2MPing ping;
  std::string doc;
  while ((doc = Document(ping, u"GW", {})).size() < bytes) {
    const size_t missing = (bytes - doc.size()) / 64 + 1;
    for (size_t i = 0; i < missing; ++i)
      ping.AddHop(false, u"HOP" + CodePageToWide(std::to_string(i % 1000)), kT);
  }
  return doc;
}

void ReadFully(const std::string& body, const TStringList& params) {
  TM2MRequestReader reader;
  if (!reader.Recognize(body)) std::abort();
  reader.ReadEnvelope(params);
  auto plugin = reader.CreatePlugin(nullptr);
  benchmark::DoNotOptimize(plugin.get());
}

void BM_ReadDeliverEnvelope(benchmark::State& state) {
  const std::string body = DeliverEnvelope();
  for (auto _ : state) ReadFully(body, kParams);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_ReadDeliverEnvelope);

void BM_WriteSubmit(benchmark::State& state) {
  TQuandorM2MSMSSubmit s;
  s.Data = "Hello, this is a typical short message of about sixty characters.";
  s.Recipients = "491701234567;491701234568";
  s.ValidityPeriod = 1;
  s.Reports = 4;
  s.Attribs = {u"APP1", u"APP1:14.12.2004 09:05:07.123:0123456789abcdefgh", u"", u"", kT};
  s.Action = true;
  for (auto _ : state) {
    std::string body = WideToUtf8(BuildM2MRequest(kParams, s));
    benchmark::DoNotOptimize(body.data());
  }
}
BENCHMARK(BM_WriteSubmit);

void BM_ReadSiblings(benchmark::State& state) {
  const std::string body = SiblingDocument(static_cast<size_t>(state.range(0)));
  for (auto _ : state) ReadFully(body, {});
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_ReadSiblings)->Arg(1024)->Arg(1024 * 1024);

// Best of several timed batches, each at least 0.2 s long.
double NanosecondsPerByte(const std::string& body) {
  double best = 1e300;
  for (int batch = 0; batch < 5; ++batch) {
    size_t runs = 0;
    const auto start = std::chrono::steady_clock::now();
    std::chrono::duration<double, std::nano> elapsed{};
    do {
      ReadFully(body, {});
      ++runs;
      elapsed = std::chrono::steady_clock::now() - start;
    } while (elapsed < std::chrono::milliseconds(200));
    best = std::min(best, elapsed.count() / static_cast<double>(runs * body.size()));
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  const std::string small = SiblingDocument(1024), large = SiblingDocument(1024 * 1024);
  const double smallCost = NanosecondsPerByte(small), largeCost = NanosecondsPerByte(large);
  std::printf("\nReading a document of sibling elements, cost per byte:\n");
  std::printf("  %8zu bytes: %.3f ns/byte\n", small.size(), smallCost);
  std::printf("  %8zu bytes: %.3f ns/byte\n", large.size(), largeCost);
  std::printf("  ratio large/small: %.2f (linear reading keeps it below 2)\n", largeCost / smallCost);
  return 0;
}
