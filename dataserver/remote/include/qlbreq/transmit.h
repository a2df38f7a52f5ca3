// The transmitted forms of the buffers and texts the data server's interface carries, and
// the translation of what a server of another representation sent.
//
// A to-transmit routine builds a new transmitted form from the requester heap (none when
// storage is short); its release routine gives it back. A from-transmit routine fills the
// caller's descriptor from a received form; a returned length above the capacity the
// descriptor gave raises QRP1_STC_INVALID_BOUND and leaves descriptor and area as they were.
#pragma once

#include <cstdint>

#include "qlbreq/jqds.h"

extern "C" {

void InBuffer_to_xmit(uint32_t tag, int32_t length, int32_t capacity, uint8_t* data,
                      JQDS_Buffer** xmit);
void InBuffer_free_xmit(JQDS_Buffer* xmit);
void InOutBuffer_to_xmit(uint32_t tag, int32_t length, int32_t capacity, uint8_t* data,
                         JQDS_Buffer** xmit);
void InOutBuffer_free_xmit(JQDS_Buffer* xmit);
void SqldaBuffer_to_xmit(uint32_t tag, int32_t length, int32_t capacity, uint8_t* data,
                         JQDS_Buffer** xmit);
void SqldaBuffer_free_xmit(JQDS_Buffer* xmit);
void RowBuffer_to_xmit(uint32_t tag, int32_t length, int32_t capacity, uint8_t* data,
                       JQDS_Buffer** xmit);
void RowBuffer_free_xmit(JQDS_Buffer* xmit);
void CountedText_to_xmit(const JQDS_Text* block, JQDS_Text** xmit);
void CountedText_free_xmit(JQDS_Text* xmit);

// A returned length of 0 or more: the data, translated entry by entry when the sender's
// representation differs; below 0: the caller's length and capacity become the returned
// ones, with a new data area of capacity + 1 bytes (the caller's, from the requester heap).
// 0, or the status of the entry translation.
int32_t InOutBuffer_from_xmit(uint32_t drep, const JQDS_Buffer* xmit, JQDS_DataBuffer* buffer);
// A row buffer's tag is the alias of the rowset it is for: while that rowset lives the rows
// are translated by its columns. 0; 8 when the rows fail their bounds (the rowset keeps
// the status for its next fetch).
int32_t RowBuffer_from_xmit(uint32_t drep, const JQDS_Buffer* xmit, JQDS_DataBuffer* buffer);

// The rows of a notification: {column list; i32 buffer count N; N i32 lengths; the N row
// buffers}. The tag is the alias of the remote request; when it names a live request the
// local descriptor gets a copy of the data, translated for the request's first rowset
// (its column list set up from the data). When it does not, the descriptor gets no data.
// 0; the column set-up's status; 8 when a count or length passes the received data.
int32_t NotifyBuffer_from_xmit(uint32_t drep, const JQDS_Buffer* xmit, JQDS_DataBuffer* local);
// Gives back the data area NotifyBuffer_from_xmit took.
void NotifyBuffer_free_inst(JQDS_DataBuffer* local);

// Translates a typed-entry list {i32 count; entries of i16 length, i16 SQL type, a flag
// byte and the data} of sourceLength received bytes into output (outputSize bytes).
// 8 when an entry passes the end of the output or of the received data, else the
// status of the last value conversion.
int32_t Translate_JQDS_Buffer(uint32_t drep, const uint8_t* source, uint32_t sourceLength,
                              uint8_t* output, uint32_t outputSize);

}  // extern "C"
