// Reassembly of DCH messages from datagrams and stream bytes, within the transport's caps.
#include "dch_reassembly.h"

#include <cstdlib>
#include <cstring>

#include "qfn/bytes.h"

namespace qavfeed {

namespace {

// Builds one message out of received pieces and checks its stated total before memory for the
// whole is set aside. Both classes read the total from the first four bytes, then count until it
// is reached; datagrams are kept as separate parts and joined in Take, while stream bytes gather
// in one vector.
constexpr int kDatagramMessageMax = kDatagramsPerMessage * kDatagramMax;
constexpr int kStreamMessageMax = kStreamPieces * kStreamPiece;

}  // namespace

uint32_t ReadTotalLength(const char* data) {
  return qfn::LoadBE32(reinterpret_cast<const uint8_t*>(data));
}

DatagramMessage::Step DatagramMessage::Add(const char* data, int length) {
  if (length < 0 || length > kDatagramMax) return Step::kFailed;
  if (parts_.empty()) {
    if (length < kLengthBytes) return Step::kNoLength;
    uint32_t total = ReadTotalLength(data);
    if (total < kLengthBytes || total > static_cast<uint32_t>(kDatagramMessageMax))
      return Step::kFailed;
    total_ = static_cast<int>(total);
  }
  // A full list is refused before the datagram is kept, so count() stays at the limit and ipcRead
  // can tell this cause apart.
  if (count() == kDatagramsPerMessage) return Step::kFailed;
  parts_.emplace_back(data, data + length);
  read_ += length;
  // For a total of 10000, datagrams of 8192 and 1808 bytes complete the message; one byte more
  // fails it.
  if (read_ < total_) return Step::kMore;
  return read_ == total_ ? Step::kComplete : Step::kFailed;
}

char* DatagramMessage::Take() {
  if (total_ < 0 || read_ != total_) return nullptr;
  char* whole = static_cast<char*>(malloc(total_));
  if (whole == nullptr) return nullptr;
  size_t at = 0;
  for (const std::vector<char>& part : parts_) {
    memcpy(whole + at, part.data(), part.size());
    at += part.size();
  }
  parts_.clear();
  return whole;
}

// For a total of 5000 the offers are 4, 4096 and 900 bytes if each is filled; if 2 bytes of the
// length arrive, the next offer is 2.
int StreamMessage::Want() const {
  int have = bytesRead();
  if (total_ < 0) return kLengthBytes - have;
  int left = total_ - have;
  return left < kStreamPiece ? left : kStreamPiece;
}

StreamMessage::Step StreamMessage::Add(const char* data, int length) {
  if (length <= 0 || length > Want()) return Step::kFailed;
  bytes_.insert(bytes_.end(), data, data + length);
  if (total_ < 0) {
    if (bytesRead() < kLengthBytes) return Step::kMore;
    uint32_t total = ReadTotalLength(bytes_.data());
    if (total < kLengthBytes || total > static_cast<uint32_t>(kStreamMessageMax))
      return Step::kFailed;
    total_ = static_cast<int>(total);
    bytes_.reserve(total_);
  }
  return bytesRead() == total_ ? Step::kComplete : Step::kMore;
}

void StreamMessage::Reset() {
  bytes_.clear();
  bytes_.shrink_to_fit();
  total_ = -1;
}

}  // namespace qavfeed
