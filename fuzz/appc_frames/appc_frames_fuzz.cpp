// Fuzz entry of the APPC stand-in's inbound side: a conversation's byte stream through the
// frame parser (with every allocation payload decoded), and a verb control block read
// through the stand-in's field offsets.
//
// Input: bit 0 of the first byte picks the stream or the block; the rest is the bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "blocks.h"
#include "frames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool stream = (data[0] & 1) == 0;
  ++data;
  --size;
  if (stream) {
    wappc::FrameParser parser;
    size_t at = 0;
    while (at < size && !parser.Failed()) {
      at += parser.Feed(data + at, size - at);
      if (parser.HasFrame()) {
        wappc::Frame frame = parser.Take();
        if (frame.payload.size() > wappc::kMaxData) __builtin_trap();
        if (frame.header.type == wappc::FrameType::kAllocate)
          (void)wappc::DecodeAllocate(frame.payload.data(), frame.payload.size());
      }
    }
    return 0;
  }
  std::vector<uint8_t> block(256, 0);
  memcpy(block.data(), data, size < block.size() ? size : block.size());
  (void)wappc::BlockSize(wappc::VerbOf(block.data()));
  (void)wappc::ReadAllocate(block.data());
  (void)wappc::ReadReceive(block.data());
  (void)wappc::ReadSend(block.data());
  (void)wappc::ReadSessionLimit(block.data());
  (void)wappc::ReadConvert(block.data());
  return 0;
}
