/*
 * Opens, reads and writes one file below the engine directory, in the mode given to the
 * constructor. The name is resolved once, and both open() and getFileSize() work on the resulting
 * path. Reading uses the file itself, while writing goes to a temporary neighbour that takes the
 * file's name in close(), so a writer has to call close() for its bytes to appear there. Failures
 * come back as small status numbers, in several cases with an error set on the request too.
 */
#include "qsoap/engine_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "client_address.h"
#include "engine_own_files.h"
#include "qclcore/text_buffer.h"
#include "qfn/path.h"
#include "qfn/ras1.h"
#include "qfn/regular_file.h"
#include "qsoap/engine_settings.h"
#include "qsoap/http_request.h"

namespace {

// Also the number read() and readRecord() return at end of file, so what 5 means depends on the
// call.
constexpr int kNotOpened = 5;
constexpr uint32_t kReadPiece = 64 * 1024;

// A null request, or one with no client, counts as not local, so code that opens a file without a
// request is refused the engine's own files in write mode.
bool FromUpdateClient(WSQL_HTTPRequest* request) {
  const char* client = request != nullptr ? request->getClient() : nullptr;
  return client != nullptr && wsql::IsUpdateClient(client);
}

}  // namespace

void WSQL_File::Closer::operator()(FILE* file) const {
  if (file != nullptr) std::fclose(file);
}

WSQL_File::WSQL_File(const char* name, int mode) : mode_(mode), name_(name != nullptr ? name : "") {
  RAS1_DECLARE("QOP");
  RAS1_TRACE(RAS1_DETAIL, "Filename: \"%s\"", name_.c_str());
}

WSQL_File::~WSQL_File() {
  // A file still open for writing was never finished: its temporary copy goes.
  if (file_ && !temporary_.empty()) {
    file_.reset();
    ::unlink(temporary_.c_str());
  }
}

int WSQL_File::buildPath() {
  // A refusal is remembered too: once built_ is set, an empty fullPath_ means the name was turned
  // down, and it is not resolved again.
  if (built_) return fullPath_.empty() ? kNotOpened : 0;
  built_ = true;
  // A Windows absolute form would name a place outside the engine directory.
  const bool absolute =
      name_.find('\\') != std::string::npos || (name_.size() > 2 && name_[1] == ':');
  std::string resolved;
  if (!absolute && !name_.empty() && qfn::ResolveUnder(name_, wsql::EngineDirectory(), &resolved))
    fullPath_ = resolved;
  return fullPath_.empty() ? kNotOpened : 0;
}

int WSQL_File::open(WSQL_HTTPRequest* request) {
  RAS1_DECLARE("QOP");
  written_ = 0;
  if (mode_ != WSQL_FILE_READ && mode_ != WSQL_FILE_WRITE) return 6;
  // The error traced when buildPath() refuses the name, as no system call has set errno for it.
  int error = EACCES;
  if (buildPath() == 0) {
    // The engine's own configuration is written for local administration only, whoever
    // the caller logged on as.
    if (mode_ == WSQL_FILE_WRITE && wsql::IsEngineOwnFile(fullPath_) &&
        !FromUpdateClient(request)) {
      RAS1_TRACE(RAS1_ERROR, "File \"%s\" is the engine's own: not written for %s", name_.c_str(),
                 request != nullptr && request->getClient() != nullptr ? request->getClient() : "");
      if (request != nullptr)
        request->setRequestError(1, "Hub User Access List Validation Failed.", name_.c_str(), 0);
      return kNotOpened;
    }
    if (mode_ == WSQL_FILE_READ) {
      file_.reset(qfn::OpenRegularStream(fullPath_));
      error = errno;
    } else {
      // Written beside its place and renamed over it at close: owner-only, and whole.
      std::string pattern = fullPath_ + ".XXXXXX";
      // mkstemp replaces the X characters in place, so afterwards pattern holds the real name.
      // Being in the target's directory keeps the later rename within one file system, where it
      // replaces the old file in one step.
      const int fd = ::mkstemp(pattern.data());
      error = errno;
      if (fd >= 0) {
        file_.reset(::fdopen(fd, "wb"));
        if (file_) {
          // Set only once a stream owns the descriptor. From here a non-empty temporary_ tells
          // close() and the destructor that there is a copy to rename or remove.
          temporary_ = pattern;
        } else {
          // Saved before the clean-up calls, which may change errno.
          error = errno;
          ::close(fd);
          ::unlink(pattern.c_str());
        }
      }
    }
  }
  if (file_) return 0;
  RAS1_TRACE(RAS1_ERROR, "File Export check \"%s\" - %d", name_.c_str(), error);
  RAS1_TRACE(RAS1_DETAIL, "Unable to open \"%s\" - %d", name_.c_str(), error);
  if (request != nullptr) request->setRequestError(1, "Unable to open file.", name_.c_str(), 0);
  return kNotOpened;
}

// On entry *length is the room in buffer, on return the bytes read. A short read still returns 0;
// with 10 bytes left and room for 64, the call gives 0 and 10, and the next one gives 5 and 0.
int WSQL_File::read(char* buffer, uint32_t* length, WSQL_HTTPRequest*) {
  RAS1_DECLARE("QOP");
  if (!file_ || length == nullptr) return 8;
  const size_t got = std::fread(buffer, 1, *length, file_.get());
  *length = static_cast<uint32_t>(got);
  if (got > 0) return 0;
  if (std::ferror(file_.get())) {
    const int error = errno;
    RAS1_TRACE(RAS1_ERROR, "Error reading %s - %d - %s", name_.c_str(), error,
               std::strerror(error));
    return 8;
  }
  return 5;
}

// Needs an open file. A finished read returns 5, the end-of-file status that ends the loop, and
// not 0. The early return leaves *text untouched; after it the buffer is handed to the caller
// whatever the status, to be deleted there.
int WSQL_File::read(QOP_TextBuffer** text, WSQL_HTTPRequest* request) {
  const uint32_t size = getFileSize();
  auto* buffer = size != 0 ? new (std::nothrow) QOP_TextBuffer(size) : nullptr;
  if (buffer == nullptr || buffer->data() == nullptr) {
    delete buffer;
    if (request != nullptr) request->setMemoryError();
    return 7;
  }
  // Read in pieces and appended, so that the buffer grows as the file turns out longer.
  std::unique_ptr<char[]> piece(new (std::nothrow) char[kReadPiece]);
  int status = piece ? 0 : 7;
  while (status == 0) {
    uint32_t count = kReadPiece;
    status = read(piece.get(), &count, request);
    if (status == 0 && buffer->append(piece.get(), count) != 0) status = 7;
  }
  if (status == 7 && request != nullptr) request->setMemoryError();
  *text = buffer;
  return status;
}

// fgets stores at most size - 1 characters and keeps the newline, so a longer line arrives over
// several calls, with a newline only in the last part.
int WSQL_File::readRecord(char* buffer, int size) {
  if (!file_ || buffer == nullptr || size <= 0) return 8;
  if (std::fgets(buffer, size, file_.get()) != nullptr) return 0;
  return std::ferror(file_.get()) ? 8 : 5;
}

// A return of 0 means the stream took the bytes; they may still sit in its buffer, and a full disk
// may show only at the flush in close().
int WSQL_File::write(const char* bytes, uint32_t length, WSQL_HTTPRequest* request) {
  RAS1_DECLARE("QOP");
  if (!file_) return 8;
  const size_t put = std::fwrite(bytes, 1, length, file_.get());
  written_ += static_cast<uint32_t>(put);
  if (put != length) {
    RAS1_TRACE(RAS1_ERROR, "Error writing to \"%s\" - \"%s\"", name_.c_str(), std::strerror(errno));
    if (request != nullptr) request->setRequestError(0, "Error writing to file.", name_.c_str(), 0);
    return 8;
  }
  RAS1_TRACE(RAS1_DETAIL, "%d bytes written to \"%s\"", static_cast<int>(written_), name_.c_str());
  return 0;
}

void WSQL_File::close() {
  RAS1_DECLARE("QOP");
  if (!file_) return;
  if (temporary_.empty()) {
    file_.reset();
    return;
  }
  // The data is forced to disk before the rename, so that the name does not come to stand for
  // contents not yet stored.
  const bool flushed = std::fflush(file_.get()) == 0 && ::fsync(::fileno(file_.get())) == 0;
  // release() gives up ownership first, so the stream is closed once and the result of fclose can
  // be checked.
  const bool closed = std::fclose(file_.release()) == 0;
  if (!flushed || !closed || ::rename(temporary_.c_str(), fullPath_.c_str()) != 0) {
    RAS1_TRACE(RAS1_ERROR, "Error writing to \"%s\" - \"%s\"", name_.c_str(), std::strerror(errno));
    ::unlink(temporary_.c_str());
  }
  temporary_.clear();
}

// Returns the size plus one, so an empty file gives 1 and 0 is left to mean failure. The largest
// size accepted is 0xFFFFFFFE, whose result 0xFFFFFFFF still fits in 32 bits.
uint32_t WSQL_File::getFileSize() {
  RAS1_DECLARE("QOP");
  if (buildPath() != 0) return 0;
  struct stat status {};
  if (::stat(fullPath_.c_str(), &status) != 0 || status.st_size >= 0xFFFFFFFF) return 0;
  const uint32_t size = static_cast<uint32_t>(status.st_size) + 1;
  RAS1_TRACE(RAS1_DETAIL, "File size = %d", static_cast<int>(size));
  return size;
}
