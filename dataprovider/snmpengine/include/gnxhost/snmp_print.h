// Readable text of the engine's records for diagnosis: lines on the print output
// (standard output unless a caller sets another), and the request, trap and engine-id
// text also to the host trace. Community strings are shown masked.
#pragma once

#include <cstdint>
#include <cstdio>

#include "gnxhost/snmp_address.h"
#include "gnxhost/snmp_message.h"

namespace gnxhost {

// Where the printers write (null restores standard output).
void snmp_print_set_output(FILE* output);

void snmp_print_request(const snmpPdu* pdu);
void snmp_print_request_in(const snmpPdu* pdu);
void snmp_print_trap_in(const snmpTrapPdu* trap);
void snmp_print_engine_info();
void snmp_print_message(const snmpMessage* message);
void snmp_print_container(const snmpContainer* container);
void snmp_print_value(const snmpContainer* value);
void snmp_print_type(uint8_t smi_type, uint8_t tc_type);
void snmp_print_ascii_and_hex(const uint8_t* octets, uint32_t length, int width, const char* label);
void snmp_hex_dump(const uint8_t* octets, uint32_t count, const char* label);

const char* snmp_table_name(const char* const* table, uint32_t count, uint32_t index);
const char* snmp_error_status_name(int32_t status);
const char* snmp_pdu_type_name(uint8_t type);
const char* snmp_generic_trap_name(int32_t generic);
const char* snmp_security_model_name(uint32_t model);
const char* snmp_security_level_name(uint32_t level);
const char* snmp_smi_type_name(uint8_t smi_type);
// The first 128 octets as hex pairs, in a buffer of the calling thread.
const char* snmp_hex_string(const uint8_t* octets, uint32_t count);
// A transport address as text, in a buffer of the calling thread.
const char* snmp_tdomain_address_to_string(const snmpTDomainAddress* address);
const char* snmp_source_basename(const char* path);
// A counted octet string as text (at most 255 octets), in a buffer of the calling thread.
const char* snmp_octets_text(const snmpOctets* octets);
// Formatted text on the print output.
void snmp_print_text(const char* format, ...) __attribute__((format(printf, 1, 2)));
// "label: text" of a counted octet string that is present.
void snmp_print_named_octets(const snmpOctets* octets, const char* label);
// A line of the remote-configuration trace, when that trace is switched on.
void snmp_config_trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
void snmp_set_config_trace(bool on);

// The text collected for the host trace by the last request or trap printer (for tests).
const char* snmp_print_last_trace_text();
// The largest collected text; longer records are cut and end with the cut mark.
constexpr uint32_t kSnmpTraceTextCapacity = 32768;
inline constexpr const char kSnmpTraceCutMark[] = "\n*** trace text cut ***\n";

}  // namespace gnxhost
