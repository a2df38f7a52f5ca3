// A test stand-in for an installation's security exit library.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "qbscore/sec1.h"

namespace {

// "answer=N" anywhere in the text chooses the exit's answer; 0 otherwise.
int32_t answer_in(const char* text) {
  const char* at = text ? std::strstr(text, "answer=") : nullptr;
  return at ? std::atoi(at + 7) : 0;
}

std::string text_of(const char* text) { return text ? text : "(null)"; }

}  // namespace

extern "C" {

// Writes what it was given into the caller's message buffer and answers as asked.
int32_t ANSWER(int32_t function, int32_t operation, const char* user, const char* password, void* r1,
               const char* command, const char* resource_class, const char* resource, char* message, int32_t length,
               void* r2) {
  std::string seen = std::to_string(function) + "|" + std::to_string(operation) + "|" + text_of(user) + "|" +
                     text_of(password) + "|" + text_of(command) + "|" + text_of(resource_class) + "|" +
                     text_of(resource) + "|" + std::to_string(length) + "|" + (r1 || r2 ? "reserved" : "null");
  if (message && length > 0) std::snprintf(message, static_cast<std::size_t>(length) + 1, "%s", seen.c_str());
  return answer_in(command ? command : resource);
}

int32_t THROWER(int32_t, int32_t, const char*, const char*, void*, const char*, const char*, const char*, char*,
                int32_t, void*) {
  throw std::runtime_error("exit failure");
}

// Records its keys in the file named by QBS_SEC_TEST_RECORD; the table name chooses the answer.
int32_t DATAEXIT(const char* user, const char* password, const char* application, const char* table,
                 const SEC1_keyparms_t* keys, void*) {
  if (const char* path = std::getenv("QBS_SEC_TEST_RECORD")) {
    if (std::FILE* f = std::fopen(path, "w")) {
      std::fprintf(f, "%s|%s|%s|%s", text_of(user).c_str(), text_of(password).c_str(), text_of(application).c_str(),
                   text_of(table).c_str());
      for (int32_t i = 0; keys && i < keys->count; ++i) {
        const SEC1_keyparm_t& k = keys->entries[i];
        std::fprintf(f, "|%.*s", k.name_length, k.name);
      }
      std::fclose(f);
    }
  }
  return answer_in(table);
}

int32_t DATATHROW(const char*, const char*, const char*, const char*, const SEC1_keyparms_t*, void*) {
  throw std::logic_error("data exit failure");
}

int32_t ENCODE3(const char*, char*, int32_t) { return 3; }

int32_t ENCODEOK(const char* password, char* output, int32_t size) {
  std::snprintf(output, static_cast<std::size_t>(size), "enc(%s)", password);
  return 0;
}

int32_t ENCODETHROW(const char*, char*, int32_t) { throw std::runtime_error("encode failure"); }

}  // extern "C"
