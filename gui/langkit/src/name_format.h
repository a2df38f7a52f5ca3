// Fills the "%s" of a caller's name format, in order, from a list of texts. "%%" is a
// percent sign; any other conversion, or more "%s" than texts, is refused, so that a format
// never reads past what it was given.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace langkit {

template <typename Char>
bool FormatName(std::basic_string_view<Char> format,
                std::initializer_list<std::basic_string_view<Char>> texts,
                std::basic_string<Char>* name) {
  name->clear();
  auto next = texts.begin();
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != Char('%')) {
      name->push_back(format[i]);
      continue;
    }
    if (i + 1 == format.size()) return false;
    Char conversion = format[++i];
    if (conversion == Char('%')) {
      name->push_back(Char('%'));
    } else if (conversion == Char('s') && next != texts.end()) {
      name->append(*next++);
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace langkit
