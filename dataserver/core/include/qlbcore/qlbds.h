/* Small services of the data-server requester shared by the whole request base. */
#pragma once

#include <cstdint>

extern "C" {

/* Longest node text qlbdsrnn accepts; a longer one is refused with 7. */
constexpr uint32_t QLBDS_MAX_NODE_TEXT = 107;

/* Replaces the parts "*HOST" and "*NETID" of a dotted node text by the local host name and
 * the network identifier (NETID, else "ENTERPRISE"). The output is not terminated; its
 * length goes to *outputLength. 7 when the output does not fit. */
int32_t qlbdsrnn(const char* nodeText, uint32_t nodeLength, char* output, uint32_t capacity,
                 uint32_t* outputLength);

/* The default identifier: the local host name. */
int32_t qlbdsdid(char* output, uint32_t capacity, uint32_t* outputLength);

}  // extern "C"
