// Console prompts read from standard input; the password's read turns the echo off.
#include "qclcore/prompts.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "qclcore/messages.h"

namespace {

constexpr size_t kAnswerLength = 15;
constexpr int kBackspace = '\b';
constexpr int kDelete = 0x7f;

// The logon flag lives as long as the library; the driver sets it once after its logon.
char logonFlag = 0;

void Prompt(const char* messageId, const char* catalogue, const char* parameter = nullptr) {
  std::string copy = parameter != nullptr ? parameter : "";
  char* parameters[] = {copy.data()};
  displayMsg(messageId, parameter != nullptr ? parameters : nullptr, catalogue, 1,
             parameter != nullptr ? 1 : 0, 0);
  fflush(stdout);
}

char* NewBuffer(int size) {
  return static_cast<char*>(std::calloc(size > 0 ? static_cast<size_t>(size) : 1, 1));
}

// Reads into buffer up to a character of stop, or size - 1 characters; false at end of
// input.
bool ReadLine(char* buffer, int size, const char* stop) {
  int length = 0;
  bool more = true;
  while (length < size - 1) {
    const int c = getchar();
    if (c == EOF) {
      more = false;
      break;
    }
    if (std::strchr(stop, c) != nullptr) break;
    if (c == kBackspace || c == kDelete) {
      if (length > 0) --length;
      continue;
    }
    buffer[length++] = static_cast<char>(c);
  }
  buffer[length > 0 ? length : 0] = '\0';
  return more;
}

// The terminal's settings while the echo is off, kept where the signal handler can put
// them back.
struct termios savedTerminal;
volatile sig_atomic_t echoOff = 0;

void RestoreAndEnd(int signal) {
  if (echoOff) tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
  ::signal(signal, SIG_DFL);
  raise(signal);
}

// Echo off for the life of the object; on again on every way out, and on SIGINT or
// SIGTERM, which then end the process as they would have.
class EchoOff {
 public:
  EchoOff() {
    if (tcgetattr(STDIN_FILENO, &savedTerminal) != 0) return;
    struct sigaction handler {};
    handler.sa_handler = RestoreAndEnd;
    sigemptyset(&handler.sa_mask);
    sigaction(SIGINT, &handler, &previousInterrupt_);
    sigaction(SIGTERM, &handler, &previousTerminate_);
    struct termios quiet = savedTerminal;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    echoOff = 1;
    active_ = tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
    if (!active_) Restore();
  }
  ~EchoOff() {
    if (active_) Restore();
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  void Restore() {
    tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
    echoOff = 0;
    sigaction(SIGINT, &previousInterrupt_, nullptr);
    sigaction(SIGTERM, &previousTerminate_, nullptr);
  }

  bool active_ = false;
  struct sigaction previousInterrupt_ {};
  struct sigaction previousTerminate_ {};
};

bool ReadAnswer(std::string* word) { return ReadConsoleWord(word, kAnswerLength); }

char Ask(const char* parameter, const char* catalogue, const char* messageId, const char* accepted,
         const char* retryId) {
  Prompt(messageId, catalogue, parameter != nullptr ? parameter : "");
  std::string word;
  while (ReadAnswer(&word)) {
    if (word.size() == 1 && std::strchr(accepted, word[0]) != nullptr) return word[0];
    Prompt(retryId, QCL_USAGE_CATALOGUE);
  }
  return 'n';
}

}  // namespace

char* getUserName(int size, char allowEmpty) {
  char* name = NewBuffer(size);
  if (name == nullptr) return nullptr;
  Prompt("004I", QCL_LOGIN_CATALOGUE);
  while (ReadLine(name, size, "\n") && name[0] == '\0' && !allowEmpty)
    Prompt("033U", QCL_USAGE_CATALOGUE);
  return name;
}

char* getPassword(int size) {
  char* password = NewBuffer(size);
  if (password == nullptr) return nullptr;
  Prompt("005I", QCL_LOGIN_CATALOGUE);
  EchoOff quiet;
  ReadLine(password, size, "\r\n");
  return password;
}

char getUserReq(const char* parameter, const char* catalogue, const char* messageId) {
  return Ask(parameter, catalogue, messageId, "YyNn", "027U");
}

char getUserResp(const char* parameter, const char* catalogue, const char* messageId) {
  return Ask(parameter, catalogue, messageId, "YyNnAa", "038U");
}

char setUserAuthorization(char flag) {
  logonFlag = flag;
  return flag;
}

char getUserAuthorization() { return logonFlag; }

int ReadConsoleCharacter(bool skipLineEnds) {
  int c = getchar();
  while (skipLineEnds && (c == '\r' || c == '\n')) c = getchar();
  return c;
}

void DiscardConsoleLine() {
  for (int c = getchar(); c != EOF && c != '\n';) c = getchar();
}

bool ReadConsoleWord(std::string* word, size_t maxLength) {
  word->clear();
  int c;
  while ((c = getchar()) != EOF && (c == ' ' || c == '\t' || c == '\n' || c == '\r')) {
  }
  if (c == EOF) return false;
  while (c != EOF && c != ' ' && c != '\t' && c != '\n' && c != '\r' && word->size() < maxLength) {
    word->push_back(static_cast<char>(c));
    c = getchar();
  }
  while (c != EOF && c != '\n') c = getchar();
  return true;
}

bool ReadConsoleNumber(long* number, bool* valid) {
  std::string word;
  *valid = false;
  if (!ReadConsoleWord(&word, kAnswerLength)) return false;
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(word.c_str(), &end, 10);
  if (!word.empty() && end != nullptr && *end == '\0' && errno == 0) {
    *number = value;
    *valid = true;
  }
  return true;
}

int AskConsoleCharacter(const char* accepted, const char* retryId, const char* catalogue,
                        bool discardLine, bool skipLineEnds) {
  for (;;) {
    const int c = ReadConsoleCharacter(skipLineEnds);
    if (c == EOF) return EOF;
    if (c != '\0' && std::strchr(accepted, c) != nullptr) return c;
    // A refused line feed has ended its line already.
    if (discardLine && c != '\n') DiscardConsoleLine();
    const char shown[2] = {static_cast<char>(c), '\0'};
    Prompt(retryId, catalogue, shown);
  }
}

bool confirmCommandExecution(const char* messageId, const char* catalogue) {
  const int answer = AskConsoleCharacter("YyNn", messageId, catalogue, true, false);
  return answer == 'Y' || answer == 'y';
}
