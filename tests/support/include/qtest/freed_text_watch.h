// Finds secrets left in freed memory. The program that links qtest_freed_watch allocates
// through plain malloc and free, and while a watch lives every block that its thread frees
// through operator delete is searched for the watched text first.
#pragma once

#include <string>

namespace qtest {

class FreedTextWatch {
 public:
  // The text must be long enough not to turn up by chance (a dozen characters or more).
  explicit FreedTextWatch(std::string text);
  ~FreedTextWatch();
  FreedTextWatch(const FreedTextWatch&) = delete;
  FreedTextWatch& operator=(const FreedTextWatch&) = delete;

  // How many blocks freed on this thread since the watch began held the text.
  int Count() const;

 private:
  std::string text_;
};

}  // namespace qtest
