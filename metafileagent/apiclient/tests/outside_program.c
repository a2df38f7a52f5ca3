/* An outside program as a user of the library would write it: a provider session
 * (begin input, two samples, end input) and one turn of the request loop (accept,
 * receive, send the result). It exits with the first failing status. */
#include <stdio.h>
#include <string.h>

#include "qavclient/qavclient.h"

static int failed(const char* step, int status) {
  char message[256];
  dp_ShowMessage(status, message, sizeof message);
  fprintf(stderr, "%s: %s\n", step, message);
  return status == 0 ? 1 : status;
}

static int sample(DP_API_Handle* handle, const char* name, int value) {
  int status = 0;
  char* buffer = NULL;
  if (!dp_BeginSample(handle, &status)) return failed("begin sample", status);
  if (!dp_AllocateBuffer(handle, &buffer, 0, &status)) return failed("buffer", status);
  if (!dp_FormatBufferData(buffer, name, (int)strlen(name), 0, &status)) {
    return failed("format", status);
  }
  if (!dp_FormatBufferData(buffer, &value, 4, 1, &status)) return failed("format", status);
  if (!dp_InputData(buffer, &status)) return failed("input", status);
  if (!dp_FreeBuffer(buffer, &status)) return failed("free", status);
  if (!dp_EndSample(handle, &status)) return failed("end sample", status);
  return 0;
}

int main(void) {
  int status = 0;
  DP_API_Handle* handle = dp_AllocateHandle(&status);
  if (handle == NULL) return failed("handle", status);
  if (!dp_BeginInput(handle, "disk", "usage", &status)) return failed("begin input", status);
  int failure = sample(handle, "root", 42);
  if (failure == 0) failure = sample(handle, "home", -7);
  if (failure != 0) return failure;
  if (!dp_EndInput(handle, &status)) return failed("end input", status);

  if (!dp_AcceptRequest(handle, 1, 30, &status)) return failed("accept", status);
  char request[64];
  int id = 0;
  int received = 0;
  if (!dp_ReceiveRequest(handle, 0, request, sizeof request, &id, &received, &status)) {
    return failed("receive", status);
  }
  char result[80];
  snprintf(result, sizeof result, "done:%s", request);
  if (!dp_SendRequestResult(handle, &id, result, (int)strlen(result), &status)) {
    return failed("result", status);
  }
  if (!dp_FreeHandle(handle, &status)) return failed("free handle", status);
  return 0;
}
