// Data servers found in the location brokers: SQL1_LbLookupHub writes the hub's addresses
// into the caller's buffers; SQL1_LbLookup builds a lookup list of addresses and
// annotations (128-character slots, the same index for both) that the caller gives back
// with SQL1_DestroyLbLookup, whatever the lookup returned.
#pragma once

#include <cstdint>

extern "C" {

// Lookup options.
inline constexpr uint32_t SQL1_LB_PARTIAL =
    0x80000000;                                      // the annotation is one part of a node name
inline constexpr uint32_t SQL1_LB_HUB = 0x40000000;  // servers of the hub's type
inline constexpr uint32_t SQL1_LB_EIB = 0x20000000;  // servers of the enterprise type

// Every address and annotation handed back fills a slot of this size.
inline constexpr uint32_t SQL1_LB_SLOT_SIZE = 128;

// A lookup list: its sequence number and the list. Both are 0 after a failed lookup.
struct SQL1_LB_HANDLE {
  uint32_t sequence;
  void* list;
};

// count: in the number of buffers in names (each SQL1_LB_SLOT_SIZE characters), out the
// number filled. 0, 5 no hub, 6 no usable address, 8 no requester, else the broker's status.
int32_t SQL1_LbLookupHub(int32_t* count, char** names);

// 0 with the slots, the hit count and the handle; 1 bad parameters, 5 no match, 7 no
// storage, 8 no requester, else a converted status.
int32_t SQL1_LbLookup(uint32_t options, const char* brokerAddress, const char* annotation,
                      const char* objectUuid, const char* typeUuid, const char* interfaceUuid,
                      char** annotations, char** addresses, int32_t* count, SQL1_LB_HANDLE* handle);

// Frees the list only when list names a live one; always 0.
int32_t SQL1_DestroyLbLookup(uint32_t sequence, void* list);

}  // extern "C"
