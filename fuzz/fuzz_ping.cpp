/*
 * Checks that any ping read and written rereads to identical text.
 */
#include "PayloadFuzz.h"
#include "message/Ping.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return FuzzPayload<TQuandorM2MPing>(data, size, [](const TQuandorM2MPing&) { return true; });
}
