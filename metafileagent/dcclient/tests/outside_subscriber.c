/* An outside consumer written in C against the public header only: subscribes to the
   rows of one attribute group and to provider status, prints the first row it is
   pushed (hexadecimal) and the first status text, then ends both subscriptions. */
#include <stdio.h>
#include <string.h>

#include "qavfeed/dch_api.h"

int main(void) {
  char row[4096];
  DCH_api_init();
  void* rows = dc_waitOnDataInitialize("APPL", "GROUP");
  void* status = dc_waitForDPStatusInitialize();
  if (rows == 0 || status == 0) return 1;
  memset(row, 0, sizeof row);
  if (dc_waitOnData(rows, row, (int16_t)sizeof row) != 0) return 2;
  unsigned length = ((unsigned char)row[0] << 24) | ((unsigned char)row[1] << 16) |
                    ((unsigned char)row[2] << 8) | (unsigned char)row[3];
  if (length < 4 || length > sizeof row) return 3;
  printf("row");
  for (unsigned at = 0; at < length; ++at) printf(" %02x", (unsigned char)row[at]);
  printf("\n");
  const char* text = dc_waitForDPStatus(status);
  if (text == 0) return 4;
  printf("status %s\n", text);
  if (dc_waitOnDataDestroy(rows) != 0) return 5;
  if (dc_waitForDPStatusDestroy(status) != 0) return 6;
  DCH_api_destroy();
  return 0;
}
