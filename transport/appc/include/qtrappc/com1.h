// The APPC verb layer of the SNA pipe driver: conversations, local logical units and
// listening transaction programs over the SNA stack's APPC and common service verbs.
//
// Results: 0 success; 1 bad argument; 2 unknown local LU handle; 4 duplicate; 5 nothing
// handed over; 6 conversation not ready to allocate; 7 no memory; 8 APPC unavailable (or a
// verb that reported a non-zero primary code where a call says so); 9 verb failure; 10
// verb failure not traced as an error; any other value is the resource library's code for
// an unknown or destroyed handle.
#pragma once

#include <cstdint>

inline constexpr int COM1_OK = 0;
inline constexpr int COM1_BADARG = 1;
inline constexpr int COM1_BADLU = 2;
inline constexpr int COM1_DUPLICATE = 4;
inline constexpr int COM1_NOTHING = 5;
inline constexpr int COM1_NOTREADY = 6;
inline constexpr int COM1_NOMEMORY = 7;
inline constexpr int COM1_UNAVAILABLE = 8;
inline constexpr int COM1_VERBFAILED = 9;
inline constexpr int COM1_QUIETFAILURE = 10;

// Run on the thread of one inbound conversation; the word is not used.
typedef void (*COM1_tp_callback_t)(void* word);

extern "C" {

// Conversations.
int COM1_CreateConversation(uint32_t lu, uint32_t* conversation, uint32_t unused);
int COM1_SetSyncLevel(uint32_t conversation, uint32_t level);
int COM1_SetPartnerLuName(uint32_t conversation, const char* name, uint32_t length);
int COM1_SetModeName(uint32_t conversation, const char* name, uint32_t length);
int COM1_SetTpName(uint32_t conversation, const char* name, uint32_t length);
int COM1_Allocate(uint32_t conversation);
int COM1_SendData(uint32_t conversation, const void* data, uint32_t length,
                  uint32_t* request_to_send);
int COM1_Receive(uint32_t conversation, void* buffer, uint32_t capacity, uint32_t* what_received,
                 uint32_t* length, uint32_t* status_received, uint32_t* request_to_send);
int COM1_Flush(uint32_t conversation);
int COM1_PrepareToReceive(uint32_t conversation);
int COM1_Confirmed(uint32_t conversation);
int COM1_Deallocate(uint32_t conversation);
int COM1_TerminateConversation(uint32_t conversation);

// Local logical units and transaction programs.
int COM1_CreateLocalLu(uint32_t* lu, const char* alias, uint32_t length);
int COM1_QueryNetworkInfo(uint32_t lu, char* network, uint32_t* network_length, char* name,
                          uint32_t* name_length);
int COM1_DefineLocalTp(uint32_t lu, const char* name, uint32_t length, uint32_t unused,
                       COM1_tp_callback_t callback);
int COM1_ReceiveAllocate(uint32_t unused, uint32_t* conversation);
int COM1_DefinePartnerLu(uint32_t lu, const char* name, uint32_t length);
int COM1_DefineMode(uint32_t lu, const char* mode, uint32_t mode_length, const char* partner,
                    uint32_t partner_length);
int COM1_InitializeSessionLimit(uint32_t lu, const char* partner, uint32_t partner_length,
                                const char* mode, uint32_t mode_length, uint32_t limit,
                                uint32_t first, uint32_t second);
int COM1_ResetSessionLimit(uint32_t lu, const char* partner, uint32_t partner_length,
                           const char* mode, uint32_t mode_length, uint32_t reset);

}  // extern "C"
