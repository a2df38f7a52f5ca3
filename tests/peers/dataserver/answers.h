// The double's answer to each operation of the data server's interface, as a reply body
// in the representation it speaks for, and the misbehaviour a test can ask for.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "body_codec.h"
#include "rowset_store.h"

namespace dsdouble {

enum class Behaviour : int {
  kNormal,
  kSilence,    // nothing answers until told otherwise
  kShort,      // the reply ends after two bytes
  kOverCount,  // column lists and row buffers longer than the caller's room
  kReturn,     // the operation's return value is the one given
  kStatus,     // the operation's status is the one given
};

struct Misbehaviour {
  std::atomic<Behaviour> behaviour{Behaviour::kNormal};
  std::atomic<uint32_t> returnValue{0};
  std::atomic<uint32_t> status{0};                            // with kStatus
  std::atomic<RowLayout> layout{RowLayout::kLengthPrefixed};  // of the row buffers sent
  std::atomic<bool> utf8{false};  // the columns hold UTF-8 characters, sent as they are
  // A request creation describes its output columns as UTF-8 characters (type 1022).
  std::atomic<bool> utf8Types{false};
};

inline constexpr uint32_t kOperationCount = 22;
inline constexpr uint32_t kLastBuffer = 510;
inline constexpr uint32_t kNoSuchRowset = 100;
inline constexpr uint32_t kServerBufferSize = 8192;

// What the double tells of itself when a path is made.
struct ServerIdentity {
  uint32_t version = 121;
  uint32_t build = 1;
  uint32_t init = 0;
  uint32_t reserved1 = 0;
  std::string name = "QLBDOUBLE";
  // The one user a path that carries a user id must log on as (none: every user); a path
  // of another user or another password gets kLogonRefused.
  std::string user;
  std::string password;
};

inline constexpr uint32_t kLogonRefused = 40;

inline constexpr uint32_t kPathId = 0x51;
inline constexpr uint32_t kFirstRowset = 3;

// What a path creation was sent, as one line: "PATH first=N options=0x... client=0x...
// user=HEX password=#N socket=HEX" (HEX the bytes of the text, "-" for none; N the number
// of the password's bytes, or password=HEX with credentials).
// credentials: the password text's bytes as they came (for tests of the forms a password
// takes on the wire); else only their number.
std::string CreatePathRecord(const uint8_t* request, size_t length, bool credentials);
// What a request creation was sent, as one line: "CREATE rowsets=N numbers=N length=N
// word=N generation=N eye=TEXT statements=N" (the rowset and number indexes, the
// statement text's length word, the event record's word, generation and eye-catcher, the
// texts in the statement block).
std::string CreateRequestRecord(const uint8_t* request, size_t length);
// What a set-attributes call was sent: "SETATTR kind=N CODE=VALUE ..." (values in hex).
std::string SetAttributesRecord(const uint8_t* request, size_t length);
// What a sample was sent: "SAMPLE a=N b=N length=N" (the buffer's length word).
std::string TakeSampleRecord(const uint8_t* request, size_t length);

std::vector<uint8_t> Answer(uint32_t operation, const uint8_t* request, size_t length,
                            RowsetStore& store, const Misbehaviour& misbehaviour, Sender sender,
                            const ServerIdentity& identity = ServerIdentity());

}  // namespace dsdouble
