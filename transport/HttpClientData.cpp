#include "transport/HttpClientData.h"

#include "components/Format.h"

TQuandorM2MHttpClientData::TQuandorM2MHttpClientData(uint32_t number, uint8_t role)
    : FRole(role), FName(Format("HTTP_%s_%d", {role == RolePost ? "POST" : "GET", number})) {}
