// The message engine shared by server and client: the message record, its header store,
// the engine part of a connection, and the operations that read and write messages.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <ctime>
#include <initializer_list>
#include <string>
#include <string_view>

#include "base_block.h"
#include "qfn/bss1.h"
#include "qtr/qtr.h"
#include "qwb/qwb.h"

// The header store: 16-byte entries grow from the start of one block, values (each with a
// NUL) from its end. Per header code, the count and the index of the latest entry.
struct QWB0_store_s {
  uint8_t* block;
  uint32_t size;
  uint32_t count;        // entries
  uint32_t value_bytes;  // bytes of values at the block's end
  struct {
    uint32_t count;
    int32_t latest;  // -1: none
  } chains[qwb::kHeaderCount];
};

namespace qwb {

struct StoreEntry {
  uint32_t code;
  uint32_t offset;    // of the value, counted back from the block's end
  uint32_t length;
  int32_t previous;   // earlier entry of the same code, -1 for none
};
static_assert(sizeof(StoreEntry) == 16);

void StoreInit(QWB0_store_s* store);
void StoreFree(QWB0_store_s* store);
QWB1_stc_t StoreAdd(QWB0_store_s* store, uint32_t code, const char* value, uint32_t length);
// The index-th latest value of the code (0 the latest); false when there is none.
bool StoreGet(const QWB0_store_s* store, uint32_t code, uint32_t index, std::string_view* value);
// Entries in the order they were stored.
inline const StoreEntry* StoreEntries(const QWB0_store_s* store) {
  return reinterpret_cast<const StoreEntry*>(store->block);
}
inline std::string_view StoreValue(const QWB0_store_s* store, const StoreEntry& entry) {
  return std::string_view(reinterpret_cast<const char*>(store->block) + store->size - entry.offset,
                          entry.length);
}

// Parse states of a connection.
enum : uint32_t {
  kStateStart = 0,
  kStateHeaders = 1,
  kStateChunkSize = 2,
  kStateChunkEnd = 3,
  kStateEntity = 4,
};

// Connection flags.
enum : uint32_t {
  kLinkClosed = 0x1,
  kLinkKeepAlive = 0x2,
  kLinkChunked = 0x4,
  kLinkEndedCR = 0x8,
  kLinkCloseAfter = 0x10,
  kLinkLengthGiven = 0x20,   // a Content-Length was read for the current message
  kLinkCoded = 0x40,         // a Transfer-Encoding was read for the current message
  kLinkCodingBad = 0x80,     // ... naming a coding after chunked, or chunked twice
  kLinkCodingOther = 0x100,  // ... naming a coding other than chunked
  kLinkBudgeted = 0x200,     // the link's entities count against the process's entity budget
  kLinkCutAtLimit = 0x400,   // an entity longer than the limit is cut there, not refused
  kLinkEntityCut = 0x800,    // ... and the current one was
};

// The engine part of a connection block (server) or of an activity (client).
struct Link {
  QTR1_ccb_t* transport;
  uint32_t state;
  char* line;             // line being assembled
  uint32_t line_capacity;
  uint32_t line_used;
  const char* current;    // the last complete line (or, for a cookie line, its value)
  uint32_t current_length;
  QTR1_buffer_t* entity_first;
  QTR1_buffer_t* entity_last;
  uint32_t remaining;
  uint32_t received;
  // Set by the parser and by the threads that send or close (closed, close after): each
  // change is one atomic step, so neither side loses the other's flag.
  std::atomic<uint32_t> flags;
  uint32_t head_bytes;    // bytes of the current head, against the head limit
  uint32_t header_lines;  // header lines of the current head
  uint32_t entity_limit;  // largest entity accepted on this link
  uint64_t entity_held;   // bytes of the entity chain counted against the entity budget
  uint64_t entity_share;  // of the budget, what this link may hold (0: no bound of its own)
  // What the links of the peer's address hold together, against entity_share (null: this
  // link's entity_held alone counts).
  std::atomic<uint64_t>* party_held = nullptr;
  // What the links of the peer's network hold together, against network_share (null or 0:
  // no bound of the network's).
  std::atomic<uint64_t>* network_held = nullptr;
  uint64_t network_share = 0;
  // Makes room in a full entity budget for bytes of this link's entity by ending another
  // entity, whose bytes go back at once; false when none may go. Null: nothing makes room.
  bool (*make_entity_room)(Link* link, uint64_t bytes) = nullptr;
  void* owner = nullptr;  // what make_entity_room knows the link by
};

void LinkReset(Link* link);  // frees the line buffer and the entity chain
// Frees the entity chain alone, its bytes back to the budget and the shares.
void LinkDropEntity(Link* link);

// Message flags.
enum : uint32_t {
  kMsgRequest = 0x1,
  kMsgHeadEnded = 0x2,
  kMsgEntityDeclared = 0x4,
  kMsgEntityAllowed = 0x8,
  kMsgChunkedOutput = 0x10,
  kMsgEntityReceived = 0x20,
  kMsgEntityOpened = 0x40,
  kMsgIgnoreLength = 0x80,
  kMsgOptionalLength = 0x100,
  kMsgNoEntity = 0x200,
  kMsgEntityHeader = 0x400,
  kMsgHeadRequest = 0x800,
  kMsgSkipHeaders = 0x1000,
  kMsgFormatted = 0x2000,
  kMsgInboundBinary = 0x4000,
  kMsgOutboundBinary = 0x8000,
  kMsgCloseAfter = 0x10000,  // a server request: close the connection after its response
};

struct Message;
// Receives every full output buffer; owns it from then on. last marks the final buffer.
typedef QWB1_stc_t (*FlushCallback)(Message* message, QTR1_buffer_t* buffer, bool last,
                                    void* context);
typedef QWB1_stc_t (*TransferExit)(Message* message, void* context);

inline constexpr uint32_t kNoMedia = 0xFFFFFFFF;

struct Message {
  Message* self;
  QWB0_store_s store;
  Link* link;
  void* owner;
  QTR1_buffer_t* entity_first;  // received entity, read by QWB1_Get
  QTR1_buffer_t* entity_last;
  QTR1_buffer_t* output;
  uint32_t output_end;          // usable end of the output buffer
  uint32_t inbound_media;       // kNoMedia when the message named none
  uint32_t outbound_media;
  BSS1_Format* formatter;
  uint64_t written;
  uint64_t declared;            // 0: unknown
  uint32_t inbound_length;
  uint32_t options;
  uint32_t flags;
  uint32_t version;
  FlushCallback flush;
  void* flush_context;
  TransferExit transfer_exit;
  void* transfer_context;
  uint8_t headers_sent[(qwb::kHeaderCount + 7) / 8];
  uint32_t timeout;
  uint32_t output_failures;     // puts from the formatter that failed
  uint64_t entity_held;         // bytes of the received entity counted against the budget
};

// The process-wide budget of request entity bytes held in memory: Take fails when the
// bytes would pass it; Give returns what was taken.
bool TakeEntityBudget(uint64_t bytes);
void GiveEntityBudget(uint64_t bytes);
// The link's share of the budget: what its peer address's links hold together (or the link
// alone) stays within entity_share, and what its network's hold within network_share. Take
// fails, taking nothing, when the bytes would pass either.
bool TakeEntityShare(Link* link, uint64_t bytes);
void GiveEntityShare(Link* link, uint64_t bytes);

// Writes one line of a head, made of the pieces in order, as QWB0_Printf writes a line,
// without formatting it: formatted text waiting in the formatter goes out first.
void PutHeadLine(Message* message, std::initializer_list<std::string_view> pieces);
// The decimal text of value, in room.
std::string_view Decimal(uint64_t value, char (&room)[24]);

// Whether a header carries credentials or a session (Authorization, Cookie and the like).
bool IsSecretHeader(uint32_t code);
// A header's value as traces show it: credentials, cookies and an unknown header of a secret
// name masked, the secret parameters of a query or request target masked.
std::string ShownHeader(uint32_t code, std::string_view value);
// An inbound head line as traces show it: a header line as ShownHeader shows it, a start
// line (start) with its query's secret parameters masked.
std::string ShownHeadLine(std::string_view line, bool start);

// Whether the connection closes after this message, and marking it so. A server request
// keeps the mark itself, since the connection may already be reading the next request.
bool Closing(const Message* message);
void SetClosing(Message* message);

// Sets up a message: self word, empty store, formatter. Gives QWB1_STC_UNAVAILABLE when the
// formatter cannot be made.
QWB1_stc_t MessageInit(Message* message, void* owner, Link* link);
// The message a handle leads to, or null.
Message* MessageOf(QWB1_handle_t handle);

// "Sun, 06 Nov 1994 08:49:37 GMT" into buffer (at least 30 bytes), independent of locale.
void GenerateUTS(char* buffer, size_t size, const struct tm& utc);
// The same for a time in seconds since 1970.
void GenerateUTS(char* buffer, size_t size, time_t seconds);

}  // namespace qwb

extern "C" {

QWB1_stc_t QWB0_Receive(qwb::CodeDatabase* db, qwb::Link* link, qwb::Message* message,
                        QTR1_buffer_t* buffer, int* header_row);
QWB1_stc_t QWB0_Header(qwb::Message* message, uint32_t code, const char* value, uint32_t length);
QWB1_stc_t QWB0_SendHeaders(qwb::Message* message, uint32_t count, const QWB1_header_t* list);
QWB1_stc_t QWB0_Entity(qwb::Message* message, uint32_t media, uint64_t length);
QWB1_stc_t QWB0_Transfer(qwb::Message* message);
QWB1_stc_t QWB0_EndHeaders(qwb::Message* message);
QWB1_stc_t QWB0_Format(qwb::Message* message, const char* format, va_list arguments)
    __attribute__((format(printf, 2, 0)));
QWB1_stc_t QWB0_Printf(qwb::Message* message, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
QWB1_stc_t QWB0_Put(qwb::Message* message, const char* text, uint32_t length, uint32_t options);
// Flushes (no text): length 1 ends the entity.
QWB1_stc_t QWB0_Flush(qwb::Message* message, bool end);
void QWB0_EndActivity(qwb::Message* message);

}  // extern "C"

namespace qwb {
inline constexpr uint32_t kPutLineEnd = 0x1;
inline constexpr uint32_t kPutEscape = 0x2;
}  // namespace qwb
