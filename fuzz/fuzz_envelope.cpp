// A received body through recognition, the envelope checks and the payload factory; a payload
// that reads is written again.
#include <exception>

#include "FuzzCommon.h"
#include "message/M2MRequest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const TStringList kParams[] = {{}, {"AUTH_METHOD=1", "AUTH_PASSWORD=pw|key"}};
  const std::string body(reinterpret_cast<const char*>(data), size);
  for (const TStringList& params : kParams) {
    try {
      TM2MRequestReader reader;
      if (!reader.Recognize(body)) continue;
      reader.ReadEnvelope(params);
      const auto plugin = reader.CreatePlugin(nullptr);
      FUZZ_CHECK(plugin != nullptr);
      BuildM2MRequest(params, *plugin);
    } catch (const std::exception&) {
    }
  }
  return 0;
}
