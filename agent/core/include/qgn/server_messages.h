// Messages of the agent's RPC server routine, written to the error trace.
#pragma once

#include <cstdint>

void JQRA_msg_server_usage(const char* usage);
void JQRA_msg_server_unrecerr(uint32_t status);
void JQRA_msg_bad_arg(const char* argument, const char* value, uint32_t status);
void JQRA_msg_transport_not_implemented(const char* transport, uint32_t status);
void JQRA_msg_family_not_supported(const char* family, uint32_t status);
void JQRA_msg_no_transports(uint32_t status);
void JQRA_msg_server_reg_failed(uint32_t status);
void JQRA_msg_server_unreg_failed(uint32_t status);
void JQRA_msg_server_exit_status(uint32_t status);
