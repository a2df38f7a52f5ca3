// Reassembly of one DCH message from the pieces that carry it: the datagrams of a reply,
// or the bytes of a stream connection. A message starts with its total length (four
// bytes, network order, counting themselves); every count is capped, so no sender can
// make a reader hold more than the transport's limits.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace qavfeed {

constexpr int kDatagramMax = 8192;        // bytes of one datagram, read or written
constexpr int kDatagramsPerMessage = 32;  // datagrams of one message read
constexpr int kStreamPiece = 4096;
constexpr int kStreamPieces = 1023;  // pieces of one message read from a connection
constexpr int kLengthBytes = 4;

// The message a client reads from datagrams.
class DatagramMessage {
 public:
  enum class Step {
    kMore,      // the total length is not reached yet
    kComplete,  // Take() gives the message
    kNoLength,  // a first datagram of 0 to 3 bytes: no message, nothing broken
    kFailed,    // a forged or broken message: a bad total, too many or too many bytes
  };
  Step Add(const char* data, int length);
  int total() const { return total_; }
  int bytesRead() const { return read_; }
  int count() const { return static_cast<int>(parts_.size()); }
  // The whole message in one buffer from malloc (the caller frees it), after kComplete.
  char* Take();

 private:
  std::vector<std::vector<char>> parts_;
  int total_ = -1;
  int read_ = 0;
};

// The message a server reads from one stream connection. Bytes are offered as they
// arrive; Want() tells how many the next receive may take, so that a second message
// behind the first stays in the connection.
class StreamMessage {
 public:
  enum class Step { kMore, kComplete, kFailed };
  int Want() const;
  Step Add(const char* data, int length);
  bool started() const { return !bytes_.empty(); }
  int total() const { return total_; }
  int bytesRead() const { return static_cast<int>(bytes_.size()); }
  const std::vector<char>& bytes() const { return bytes_; }
  void Reset();

 private:
  std::vector<char> bytes_;
  int total_ = -1;
};

// The total length in the first four bytes, network order.
uint32_t ReadTotalLength(const char* data);

}  // namespace qavfeed
