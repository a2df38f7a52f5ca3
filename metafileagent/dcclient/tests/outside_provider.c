/* An outside data provider written in C against the public header only: online, one
   row of two attributes, offline and unregister. Exit code 0 when every call did. */
#include <stdio.h>

#include "qavfeed/dch_api.h"

int main(void) {
  int status = -1;
  int handle = 0;
  char* row = 0;
  int size = 0;
  if (dp_online(&status, &handle, "APPL", "GROUP", "src") != 0 || status != 0) return 1;
  if (dp_formatData(&status, &row, &size, "A1", "xy", 2, 'D') != 0) return 2;
  if (dp_formatData(&status, &row, &size, "B2", "zz", 2, 'D') != 0) return 3;
  if (dp_data(&status, handle, 0x11, &row) != 0 || status != 0) return 4;
  if (dp_offline(&status, handle) != 0 || status != 0) return 5;
  if (dp_unregister(&status, "APPL") != 0 || status != 0) return 6;
  printf("done handle=%d\n", handle);
  return 0;
}
