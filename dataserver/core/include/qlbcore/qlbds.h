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

struct SQL1_HANDLE;

extern "C" {

/* Turns an alias back into a handle of the object it stands for. When eyeCatcher is given
 * the object must begin with it, and when aliasOffset is non-zero the 32-bit word at that
 * byte position of the object must hold the alias; else 2. The handle's number and
 * version come from the object. */
int32_t qlbdsbha(uint32_t alias, SQL1_HANDLE* handle, const char* eyeCatcher, uint16_t aliasOffset);
/* Reserves an alias for the handle's object. */
int32_t qlbdsbah(uint32_t* alias, const SQL1_HANDLE* handle);
/* Releases an alias. */
int32_t qlbdsrah(uint32_t alias);

}  // extern "C"

extern "C" {

/* Storage of the requester heap JQDSHEAP (made at the first call); file and line name the
 * caller in the trace. Null when none can be had. */
void* qlbdsmal(uint32_t size, const char* file, int line);
/* Gives storage of qlbdsmal back. */
void qlbdsfre(void* address, const char* file, int line);

}  // extern "C"

extern "C" {

/* The data-server status for an RPC-layer status (167 for one not known); both are traced. */
int32_t qlbnccns(uint32_t rpcStatus);
/* Traces an RPC failure with its message and gives qlbnccns of its status. */
int32_t vdm1nem(const char* message, uint32_t rpcStatus);
/* Traces an RPC interface failure. */
void vdm1em(const char* message);

}  // extern "C"
