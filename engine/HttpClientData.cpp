/*
 * Names a holder from role and number, as HTTP_POST_1; every role but RolePost gives GET.
 */
#include "engine/HttpClientData.h"

#include "components/Format.h"

TQuandorM2MHttpClientData::TQuandorM2MHttpClientData(TQuandorM2MClient* client, uint32_t number, uint8_t role)
    : FClient(client),
      FRole(role),
      FName(Format("HTTP_%s_%d", {role == RolePost ? "POST" : "GET", number})) {}
