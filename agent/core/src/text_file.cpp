// Text files written for the server, confined to the agent's working directory.
#include "qgn/text_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "qfn/ras1.h"
#include "qfn/regular_file.h"
#include "qgn/ffdc.h"

TextFile::~TextFile() {
  if (stream_ != nullptr) fclose(stream_);
}

int TextFile::deriveFilename(const char* directory, const char* name) {
  RAS1_DECLARE("QGN");
  const char* dir = directory != nullptr ? directory : ".";
  size_t dirLength = directory != nullptr ? strlen(directory) : 0;
  if (name == nullptr || dirLength + strlen(name) > 100) {
    RAS1_TRACE(RAS1_ERROR, "directory %s and filename %s length exceeds %d",
               directory != nullptr ? directory : "NULL", name != nullptr ? name : "NULL", 100);
    return 1;
  }
  snprintf(path_, sizeof(path_), "%s/%s", dir, name);
  return 0;
}

int TextFile::securityCheck() const {
  if (strchr(path_, ':') != nullptr || strstr(path_, "..") != nullptr || path_[0] == '/' ||
      path_[0] == '\\')
    return 1;
  // The resolved location must stay below the working directory (no symbolic link out).
  char* cwd = realpath(".", nullptr);
  if (cwd == nullptr) return 1;
  std::string parent(path_);
  size_t slash = parent.find_last_of('/');
  parent = slash == std::string::npos ? "." : parent.substr(0, slash);
  char* resolved = realpath(parent.c_str(), nullptr);
  int refused = 1;
  if (resolved != nullptr) {
    size_t n = strlen(cwd);
    refused = strncmp(resolved, cwd, n) == 0 && (resolved[n] == '\0' || resolved[n] == '/') ? 0 : 1;
    // The file itself may exist as a link out of the tree.
    char* file = realpath(path_, nullptr);
    if (file != nullptr) {
      if (strncmp(file, cwd, n) != 0 || (file[n] != '\0' && file[n] != '/')) refused = 1;
      free(file);
    }
    free(resolved);
  }
  free(cwd);
  return refused;
}

int TextFile::open(const char* mode) {
  RAS1_DECLARE("QGN");
  RAS1_TRACE(RAS1_DETAIL, "Opening file: %s, mode: %s", path_, mode);
  if (stream_ != nullptr) return 3;
  if (securityCheck() != 0) {
    path_[0] = '\0';
    return 1;
  }
  // A file only read is opened only when regular: a FIFO or device would hold the reader.
  const bool reading = mode[0] == 'r' && strchr(mode, '+') == nullptr;
  stream_ = reading ? qfn::OpenRegularStream(path_) : fopen(path_, mode);
  if (stream_ == nullptr) {
    int error = errno;
    RAS1_TRACE(RAS1_ERROR, "Unable to open %s mode=%s, result=%x", path_, mode, error);
    path_[0] = '\0';
    return error != 0 ? error : 1;
  }
  return 0;
}

int TextFile::Create(const char* directory, const char* name) {
  if (stream_ != nullptr) return 1;
  int status = deriveFilename(directory, name);
  return status != 0 ? status : open("w");
}

int TextFile::Append(const char* directory, const char* name) {
  if (stream_ != nullptr) return 1;
  int status = deriveFilename(directory, name);
  return status != 0 ? status : open("a");
}

int TextFile::close() {
  if (stream_ == nullptr) return 2;
  int status = fclose(stream_);
  stream_ = nullptr;
  path_[0] = '\0';
  return status;
}

int TextFile::Write(const char* text) {
  RAS1_DECLARE("QGN");
  if (stream_ == nullptr) {
    RAS1_TRACE(RAS1_ERROR, "Can't write to file %s, not open yet.", path_);
    return 1;
  }
  RAS1_TRACE(RAS1_DETAIL, "Writing to %s: %s", path_, text);
  fputs(text, stream_);
  fputc('\n', stream_);
  int error = ferror(stream_);
  if (error != 0) RAS1_TRACE(RAS1_ERROR, "Error writing to %s: %x", path_, error);
  return error;
}

int TextFile::writeSegments(const char* text) {
  const char* p = text;
  while (*p != '\0') {
    const char* end = strchr(p, '\n');
    size_t n = end != nullptr ? static_cast<size_t>(end - p) : strlen(p);
    std::string line(p, n);
    int status = Write(line.c_str());
    if (status != 0) return status;
    if (end == nullptr) break;
    p = end + 1;
  }
  return 0;
}
