/*
 * Round-trips status reports; the predicate exempts none, so each one written must reread
 * unchanged.
 */
#include "PayloadFuzz.h"
#include "message/SMS.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return FuzzPayload<TQuandorM2MSMSStatusReport>(data, size,
                                                 [](const TQuandorM2MSMSStatusReport&) { return true; });
}
