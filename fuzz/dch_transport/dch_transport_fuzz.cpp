// Fuzz entry of the socket transport's reassembly. The input is cut into pieces by its
// own bytes (a length byte before each piece) and fed as the datagrams of a reply and as
// the bytes of a stream connection; every message either completes with exactly its
// announced length within the caps or is refused, never read past.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "dch_reassembly.h"

namespace {

using qavfeed::DatagramMessage;
using qavfeed::StreamMessage;

std::vector<std::vector<char>> Pieces(const uint8_t* data, size_t size) {
  std::vector<std::vector<char>> pieces;
  size_t at = 0;
  while (at < size) {
    // Lengths up to 8192 in two bytes, so whole datagrams are reachable.
    size_t length = data[at++];
    if (at < size) length = (length << 8 | data[at++]) % (qavfeed::kDatagramMax + 1);
    if (length > size - at) length = size - at;
    pieces.emplace_back(data + at, data + at + length);
    at += length;
  }
  return pieces;
}

void Datagrams(const std::vector<std::vector<char>>& pieces) {
  DatagramMessage message;
  for (const std::vector<char>& piece : pieces) {
    DatagramMessage::Step step = message.Add(piece.data(), static_cast<int>(piece.size()));
    if (message.count() > qavfeed::kDatagramsPerMessage) abort();
    if (step == DatagramMessage::Step::kMore) continue;
    if (step == DatagramMessage::Step::kComplete) {
      char* whole = message.Take();
      if (whole == nullptr ||
          qavfeed::ReadTotalLength(whole) != static_cast<uint32_t>(message.total()))
        abort();
      free(whole);
    }
    return;
  }
}

void Stream(const std::vector<std::vector<char>>& pieces) {
  StreamMessage message;
  for (const std::vector<char>& piece : pieces) {
    size_t at = 0;
    while (at < piece.size()) {
      int want = message.Want();
      if (want <= 0 || want > qavfeed::kStreamPiece) abort();
      int take =
          static_cast<int>(piece.size() - at) < want ? static_cast<int>(piece.size() - at) : want;
      StreamMessage::Step step = message.Add(piece.data() + at, take);
      at += take;
      if (step == StreamMessage::Step::kFailed) return;
      if (step == StreamMessage::Step::kComplete) {
        if (qavfeed::ReadTotalLength(message.bytes().data()) !=
            static_cast<uint32_t>(message.bytesRead()))
          abort();
        message.Reset();
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::vector<char>> pieces = Pieces(data, size);
  Datagrams(pieces);
  Stream(pieces);
  return 0;
}
