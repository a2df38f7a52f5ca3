// Console messages, the command-line splitter and the keyword matcher.
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "internal.h"

namespace {

// Prints numbered messages to standard output, repeats them in the trace when state tracing is on,
// and splits and matches command words. The status printer goes through the message writer, which
// indexes this table from zero, so number 3 is the QRP00004 text. Callers must pass arguments that
// fit the chosen format. The splitter hands out pointers into per-thread storage, so its words
// last only until the same thread splits another line.
const char* const kMessages[] = {
    "QRP00001 Bind complete: %.*s[%lu]\n",
    "QRP00002 LLB service is active\n",
    "QRP00003 GLB service is active\n",
    "QRP00004 %s(%d): %s\n",
    "QRP00005 Family unavailable: %.*s\n",
    "QRP00006 No families available\n",
    "QRP00007 Family limit exceeded: %.*s\n",
    "QRP00008 Unable to create location server, status %08lX\n",
};

constexpr size_t kConsoleLimit = 512;
constexpr size_t kArgText = 512;
constexpr int kArgWords = 256;

struct ArgAreas {
  char text[kArgText];
  char* words[kArgWords];
};
thread_local ArgAreas t_args;

}  // namespace

// A message of 512 characters or more is cut to 511 (and ends with a line end)
// instead of ending the process.
static void MessageConsole(const char* format, va_list arguments) {
  char text[kConsoleLimit];
  va_list copy;
  va_copy(copy, arguments);
  int full = vsnprintf(text, sizeof text, format, copy);
  va_end(copy);
  if (full < 0) return;
  // Cut text fills indexes 0 to 510 with the terminator at 511; index 510 is overwritten so that
  // the console line still ends.
  if (static_cast<size_t>(full) >= sizeof text) text[sizeof text - 2] = '\n';
  fputs(text, stdout);
  fflush(stdout);
}

extern "C" void QRPM1_WriteMessage(int number, ...) {
  RAS1_DECLARE("QRP");
  if (number < 0 || number >= static_cast<int>(sizeof kMessages / sizeof kMessages[0])) return;
  va_list arguments;
  va_start(arguments, number);
  MessageConsole(kMessages[number], arguments);
  va_end(arguments);
  if (RAS1_Sync(&RAS1__EPB_) & RAS1_STATE) {
    // The console pass has used up the list, so the trace needs a fresh start.
    va_start(arguments, number);
    RAS1_VPrintf(&RAS1__EPB_, __LINE__, kMessages[number], arguments);
    va_end(arguments);
  }
}

extern "C" void QRPR0_StatusPrint(const char* file, int line, status__t status) {
  char text[512];
  QRPM1_WriteMessage(3, file, line, error__c_text(status, text, sizeof text));
}

extern "C" void QRPM0_ArgsGet(char* line, int* count, char*** words) {
  ArgAreas& a = t_args;
  size_t used = 0;
  int n = 0;
  *count = 0;
  *words = a.words;
  a.words[0] = nullptr;
  char* p = line;
  while (true) {
    while (*p && isspace(static_cast<unsigned char>(*p))) ++p;
    if (*p == '\0') break;
    char* start = p;
    while (*p && !isspace(static_cast<unsigned char>(*p))) {
      // A backslash keeps the next character in the word, even a blank or a quote; both characters
      // stay in the text.
      if (*p == '\\') {
        if (p[1]) ++p;
        ++p;
      } else if (*p == '"') {
        char* q = p + 1;
        while (*q && *q != '"') q += (*q == '\\' && q[1]) ? 2 : 1;
        if (*q == '"') {
          // Remove both quotes: the quoted text moves one place left and the
          // rest of the line closes up behind it.
          size_t inner = static_cast<size_t>(q - p - 1);
          memmove(p, p + 1, inner);
          memmove(p + inner, q + 1, strlen(q + 1) + 1);
          p += inner;
        } else {
          // Without a closing quote only the opening one is removed, and the rest of the line,
          // blanks included, joins the current word.
          memmove(p, p + 1, strlen(p + 1) + 1);
          p += strlen(p);
        }
      } else {
        ++p;
      }
    }
    bool more = *p != '\0';
    // An empty pair of quotes gives length 0 here and still counts as a word.
    size_t length = static_cast<size_t>(p - start);
    // Bounded: words that no longer fit the area or the vector are dropped.
    if (used + length + 1 > kArgText || n + 1 >= kArgWords) break;
    memcpy(a.text + used, start, length);
    a.text[used + length] = '\0';
    a.words[n++] = a.text + used;
    a.words[n] = nullptr;
    used += length + 1;
    if (!more) break;
    ++p;
  }
  *count = n;
}

// The token must be a case-sensitive prefix of the keyword with at least the minimum length: for
// "status" and minimum 2, "st" matches while "s" and "stop" do not.
extern "C" uint8_t QRPM0_MatchCommand(const char* keyword, const char* token, uint32_t minimum) {
  size_t length = strlen(token);
  if (length > strlen(keyword) || length < minimum) return 0;
  return strncmp(keyword, token, length) == 0 ? 1 : 0;
}
