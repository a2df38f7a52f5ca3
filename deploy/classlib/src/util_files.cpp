// Whole-file reads and writes, deletion and copies.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "qfn/path.h"
#include "qfn/regular_file.h"
#include "qpl/util.h"
#include "system_error.h"
#include "trace.h"

namespace QPL {
namespace {

constexpr size_t kBlock = 1024;

std::string Native(const String& path) { return qfn::NativePath(static_cast<const char*>(path.c_str())); }

struct FileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// Closes explicitly so that a failed close can be reported.
bool CloseFile(File& file) { return std::fclose(file.release()) == 0; }

std::string ErrorText(int code) { return std::strerror(code); }

}  // namespace

String readFile(String path) {
  QPL_TRACE_DECLARE();
  std::string native = Native(path);
  File file(qfn::OpenRegularStream(native));
  if (!file) {
    RAS1_TRACE(RAS1_ERROR, "Failed to open file %s using mode \"%s\", check permissions\n", native.c_str(), "rb");
    return String();
  }
  // The whole file first, then one conversion: a character is never split across blocks.
  std::string bytes;
  char block[kBlock];
  size_t n;
  while ((n = std::fread(block, 1, sizeof block, file.get())) > 0) bytes.append(block, n);
  if (std::ferror(file.get())) {
    RAS1_TRACE(RAS1_ERROR, "Error reading from file %s, error is %d\n", native.c_str(), std::ferror(file.get()));
    return String();
  }
  if (!CloseFile(file)) RAS1_TRACE(RAS1_ERROR, "Failed to close stream for file %s\n", native.c_str());
  return String(bytes.c_str());
}

bool writeFile(const String& path, const String& text) {
  QPL_TRACE_DECLARE();
  std::string native = Native(path);
  File file(std::fopen(native.c_str(), "wb"));
  if (!file) {
    RAS1_TRACE(RAS1_ERROR, "Failed to open file %s using mode \"%s\", check permissions\n", native.c_str(), "wb");
    return false;
  }
  CharStar narrow = text.c_str();
  const char* rest = narrow;
  size_t left = std::strlen(rest);
  while (left > 0) {
    size_t written = std::fwrite(rest, 1, left, file.get());
    if (written == 0 || std::ferror(file.get())) {
      RAS1_TRACE(RAS1_ERROR, "Error writing to file %s, error code: %s\n", native.c_str(), ErrorText(errno).c_str());
      return false;
    }
    rest += written;
    left -= written;
  }
  if (!CloseFile(file)) {
    RAS1_TRACE(RAS1_ERROR, "Failed to close stream for file %s\n", native.c_str());
    return false;
  }
  return true;
}

bool deleteFile(String path) {
  QPL_TRACE_DECLARE();
  std::string native = Native(path);
  if (unlink(native.c_str()) != 0) {
    RAS1_TRACE(RAS1_ERROR, "Failed to delete file %s error was: %s\n", native.c_str(), ErrorText(errno).c_str());
    return false;
  }
  RAS1_TRACE(RAS1_DETAIL, "Successfully deleted file %s\n", native.c_str());
  return true;
}

bool Util::deleteFile(const String& path) {
  QPL_TRACE_DECLARE();
  std::string native = Native(path);
  if (unlink(native.c_str()) != 0) {
    RAS1_TRACE(RAS1_ERROR, "Error deleting [%s]: %s\n", native.c_str(), ErrorText(errno).c_str());
    return false;
  }
  return true;
}

int Util::readFile(const char* path, char** buffer) {
  QPL_TRACE_DECLARE();
  if (!buffer) return EINVAL;
  *buffer = nullptr;
  if (!path) {
    errno = EINVAL;
    return EINVAL;
  }
  std::string native = qfn::NativePath(path);
  File file(qfn::OpenRegularStream(native));
  if (!file) return errno;
  if (std::fseek(file.get(), 0, SEEK_END) != 0) return errno;
  long size = std::ftell(file.get());
  if (size < 1) return 0;
  std::rewind(file.get());
  char* data = static_cast<char*>(std::malloc(static_cast<size_t>(size) + 1));
  if (!data) {
    int error = errno;
    RAS1_TRACE(RAS1_ERROR, "Unable to read file: %s\n", native.c_str());
    return error;
  }
  size_t got = std::fread(data, 1, static_cast<size_t>(size), file.get());
  data[got] = '\0';  // a file that shrank meanwhile ends where its bytes end
  *buffer = data;
  return 0;
}

int Util::_copyFile(const String& source, const String& destination) {
  QPL_TRACE_DECLARE();
  std::string from = Native(source), to = Native(destination);
  RAS1_TRACE(RAS1_DETAIL, "Source file [%s] destination file [%s]\n", from.c_str(), to.c_str());
  File in(qfn::OpenRegularStream(from));
  if (!in) {
    int error = errno;
    RAS1_TRACE(RAS1_ERROR, "Failed to open source file %s using mode \"%s\", check permissions, error code: %s\n",
               from.c_str(), "rb", ErrorText(error).c_str());
    return error;
  }
  File out(std::fopen(to.c_str(), "wb"));
  if (!out) {
    int error = errno;
    RAS1_TRACE(RAS1_ERROR, "Failed to open destination file %s using mode \"%s\", check permissions, error code: %s\n",
               to.c_str(), "wb", ErrorText(error).c_str());
    return error;
  }
  int result = 0;
  char block[kBlock];
  for (;;) {
    size_t n = std::fread(block, 1, sizeof block, in.get());
    if (n == 0) {
      if (std::ferror(in.get())) {
        RAS1_TRACE(RAS1_ERROR, "Error reading from file %s, error code: %s\n", from.c_str(), ErrorText(errno).c_str());
        result = 32;
      }
      break;
    }
    if (std::fwrite(block, 1, n, out.get()) != n) {
      RAS1_TRACE(RAS1_ERROR, "Error writing to file %s, error code: %s\n", to.c_str(), ErrorText(errno).c_str());
      result = 32;
      break;
    }
  }
  if (!CloseFile(in)) {
    result = errno;
    RAS1_TRACE(RAS1_ERROR, "Failed to close stream for file %s, error code: %s\n", from.c_str(), ErrorText(errno).c_str());
  }
  if (!CloseFile(out)) {
    result = errno;
    RAS1_TRACE(RAS1_ERROR, "Failed to close stream for file %s, error code: %s\n", to.c_str(), ErrorText(errno).c_str());
  }
  RAS1_TRACE(RAS1_DETAIL, "Exit with return code (%d)\n", result);
  return result;
}

int Util::copyFile(const String& source, const String& directory) {
  QPL_TRACE_DECLARE();
  std::string from = Native(source);
  RAS1_TRACE(RAS1_DETAIL, "Copying file [%s] to directory [%s]\n", from.c_str(), Native(directory).c_str());
  size_t slash = from.rfind('/');
  if (slash == std::string::npos) return 5;
  String destination(directory);
  destination.append(String(from.substr(slash).c_str()));
  int result = _copyFile(source, destination);
  RAS1_TRACE(RAS1_DETAIL, "Exit with return code (%d)\n", result);
  return result;
}

int Util::copyFile(const String& source, const String& directory, const String& name) {
  QPL_TRACE_DECLARE();
  String destination(directory);
  destination.append(u'/').append(name);
  int result = _copyFile(source, destination);
  RAS1_TRACE(RAS1_DETAIL, "Exit with return code (%d)\n", result);
  return result;
}

void Util::stripNewlineCharsFromOutput(String& text) {
  QPL_TRACE_DECLARE();
  RAS1_TRACE(RAS1_DETAIL, "before length = %d\n", static_cast<int>(text.length()));
  for (char16_t end : {u'\r', u'\n'}) {
    unsigned int at = text.length() ? text.find(end, 0u) : String::NPOS;
    if (at != String::NPOS) text = at ? text.substr(0, at) : String();
  }
  RAS1_TRACE(RAS1_DETAIL, "after length = %d\n", static_cast<int>(text.length()));
}

}  // namespace QPL
