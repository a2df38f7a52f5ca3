// A history data file read in blocks: one read of the file fills a block of the reader's
// own and the rows are copied out of it, so that a row costs a copy instead of a call
// into the stream for each row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

class HistoryFileReader {
 public:
  static constexpr size_t kBlockSize = 64 * 1024;

  // Takes the stream (null: nothing to read) and closes it when it goes.
  explicit HistoryFileReader(FILE* stream);
  ~HistoryFileReader();
  HistoryFileReader(const HistoryFileReader&) = delete;
  HistoryFileReader& operator=(const HistoryFileReader&) = delete;

  explicit operator bool() const { return stream_ != nullptr; }
  // The open file's descriptor (its mode is the one a rewrite keeps), -1 without a file.
  int Descriptor() const { return stream_ != nullptr ? fileno(stream_) : -1; }

  // Copies up to length bytes to out and returns how many; fewer only at the end of the
  // file or after a read error.
  size_t Read(uint8_t* out, size_t length) {
    if (length == 0 || end_ - at_ < length) return ReadAcrossBlocks(out, length);
    std::memcpy(out, block_.get() + at_, length);
    at_ += length;
    return length;
  }
  // Whether the stream reported an error (a short read is then no end of file).
  bool failed() const { return failed_; }
  // Closes the stream; false when the close failed.
  bool Close();

 private:
  size_t ReadAcrossBlocks(uint8_t* out, size_t length);
  bool Fill();

  FILE* stream_;
  std::unique_ptr<uint8_t[]> block_;
  size_t at_ = 0;
  size_t end_ = 0;
  bool ended_ = false;
  bool failed_ = false;
};
