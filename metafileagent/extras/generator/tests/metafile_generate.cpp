// Runs the metafile generator of libqavengine.so with the parameter text of its first
// argument and the dialogue's answers from standard input; prints "RESULT=<n>" at the end
// and exits 0, so that a test reads the whole console with the result.
#include <cstdio>

#include "qavengine/extras.h"

int main(int argc, char** argv) {
  int result = QAVP_GenerateMetaFile(argc > 1 ? argv[1] : nullptr);
  printf("RESULT=%d\n", result);
  return 0;
}
