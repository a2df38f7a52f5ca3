// Parameter files: text files read one line per call.
#include <cstdio>
#include <cstring>

#include "qfn/crf1.h"
#include "qfn/path.h"
#include "qfn/regular_file.h"

struct PRM1_File {
  FILE* stream;
};

extern "C" int PRM1_OpenFile(PRM1_File** file, const char* path) {
  if (!file || !path) return PRM1_STATUS_BADARG;
  *file = nullptr;
  // Only a regular file: a FIFO or a device at the path would hold the reader.
  FILE* stream = qfn::OpenRegularStream(qfn::NativePath(path));
  if (!stream) return PRM1_STATUS_OPEN;
  *file = new PRM1_File{stream};
  return 0;
}

extern "C" int PRM1_ReadFile(PRM1_File* file, char* buffer, size_t size) {
  if (!file || !buffer || size == 0) return PRM1_STATUS_BADARG;
  size_t length = 0;
  int c;
  bool any = false;
  while ((c = std::fgetc(file->stream)) != EOF) {
    any = true;
    if (c == '\n') break;
    if (length + 1 < size) buffer[length++] = static_cast<char>(c);
  }
  if (length > 0 && buffer[length - 1] == '\r') --length;
  buffer[length] = '\0';
  return any ? 0 : PRM1_STATUS_END;
}

extern "C" int PRM1_CloseFile(PRM1_File* file) {
  if (!file) return PRM1_STATUS_BADARG;
  std::fclose(file->stream);
  delete file;
  return 0;
}
