// A fuzz input as a command line: its lines are the words after the driver's own two
// ("opsctl" and the command's name), at most 62 of them, each cut at a NUL as argv's are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qfuzz {

class CommandWords {
 public:
  CommandWords(const uint8_t* data, size_t size) {
    words_ = {"opsctl", "command"};
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (size_t at = 0; at <= text.size() && words_.size() < 64;) {
      size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      words_.push_back(std::string(text.substr(at, end - at)).c_str());
      at = end + 1;
    }
    for (std::string& word : words_) argv_.push_back(word.data());
    argv_.push_back(nullptr);
  }
  CommandWords(const CommandWords&) = delete;
  CommandWords& operator=(const CommandWords&) = delete;

  const std::vector<std::string>& words() const { return words_; }
  int argc() const { return static_cast<int>(words_.size()); }
  char** argv() { return argv_.data(); }

 private:
  std::vector<std::string> words_;
  std::vector<char*> argv_;
};

}  // namespace qfuzz
