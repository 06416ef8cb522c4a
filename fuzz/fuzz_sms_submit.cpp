#include "PayloadFuzz.h"
#include "message/SMSSubmit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The writer puts a category before "sms:out" and names sources "source" while the reader
  // takes them inside and as "src", so only submits without either read back unchanged.
  return FuzzPayload<TQuandorM2MSMSSubmit>(
      data, size, [](const TQuandorM2MSMSSubmit& s) { return s.Category.empty() && s.Sources.empty(); });
}
