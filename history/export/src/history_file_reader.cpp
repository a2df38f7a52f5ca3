#include "history_file_reader.h"

#include <algorithm>
#include <new>

HistoryFileReader::HistoryFileReader(FILE* stream) : stream_(stream) {
  if (stream_ == nullptr) return;
  block_.reset(new (std::nothrow) uint8_t[kBlockSize]);
  // The stream's own buffer would only add a copy: blocks are read straight into ours.
  std::setvbuf(stream_, nullptr, _IONBF, 0);
}

HistoryFileReader::~HistoryFileReader() { Close(); }

bool HistoryFileReader::Close() {
  if (stream_ == nullptr) return true;
  FILE* stream = stream_;
  stream_ = nullptr;
  return std::fclose(stream) == 0;
}

bool HistoryFileReader::Fill() {
  if (ended_ || stream_ == nullptr) return false;
  if (!block_) {
    ended_ = failed_ = true;
    return false;
  }
  // The stream is this reader's alone: no lock is taken per read.
  end_ = fread_unlocked(block_.get(), 1, kBlockSize, stream_);
  at_ = 0;
  if (end_ < kBlockSize) {
    ended_ = true;
    failed_ = ferror_unlocked(stream_) != 0;
  }
  return end_ > 0;
}

size_t HistoryFileReader::ReadAcrossBlocks(uint8_t* out, size_t length) {
  size_t copied = 0;
  while (copied < length) {
    if (at_ == end_ && !Fill()) break;
    size_t n = std::min(length - copied, end_ - at_);
    std::memcpy(out + copied, block_.get() + at_, n);
    at_ += n;
    copied += n;
  }
  return copied;
}
