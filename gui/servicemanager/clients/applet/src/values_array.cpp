#include "svcapplet/values_array.h"

#include <cctype>

#include "svcbase/log.h"
#include "svcbase/string_tokenizer.h"
#include "svccomponents/descriptor_file.h"

namespace svcapplet {

namespace {

constexpr char kParse[] = "CYLQHTMLObj::ValuesArray::ParseLine ";

std::string TrimSpace(const std::string& text) {
  size_t first = 0;
  size_t last = text.size();
  while (first < last && std::isspace(static_cast<unsigned char>(text[first]))) ++first;
  while (last > first && std::isspace(static_cast<unsigned char>(text[last - 1]))) --last;
  return text.substr(first, last - first);
}

}  // namespace

bool ValuesArray::ParseLine(const std::string* line) {
  if (line == nullptr) {
    svcbase::LogWrite(std::string(kParse) + "ERROR - NULL input - returning FALSE\n");
    return false;
  }
  StartSection.clear();
  EndSection.clear();
  entries_.clear();
  size_t value = line->find("VALUE");
  size_t open = value == std::string::npos ? value : line->find('"', value);
  size_t close = line->rfind('"');
  if (open == std::string::npos || close == std::string::npos) {
    svcbase::LogWrite(std::string(kParse) + "ERROR - invalid input[" + *line +
                      "] - returning FALSE\n");
    return false;
  }
  StartSection = line->substr(0, open + 1);
  EndSection = line->substr(close);
  EndSection.erase(EndSection.find_last_not_of(" \t") + 1);
  svcbase::LogWrite(std::string(kParse) + "StartSection[" + StartSection + "], EndSection[" +
                    EndSection + "]\n");
  // The entries lie between the opening and the closing quote, so that whatever follows
  // the closing quote (blanks, ">") never sticks to the last entry.
  std::string text =
      close > open ? line->substr(open + 1, close - open - 1) : line->substr(open + 1);
  svcbase::CStringTokenizer tokens(std::move(text), ",", true);
  for (std::string token = tokens.NextToken(); !token.empty(); token = tokens.NextToken()) {
    token = TrimSpace(token);
    size_t bracket = token.find('>');
    if (bracket != std::string::npos) {
      token = bracket == 0 ? std::string() : token.substr(0, bracket - 1);
      if (token.empty()) break;
    }
    size_t blank = token.find(' ');
    if (blank != std::string::npos) {
      svcbase::LogWrite(std::string(kParse) + "found (" + token + ") remove blank.\n");
      token.erase(blank);
      svcbase::LogWrite(std::string(kParse) + "now   (" + token + ")\n");
    }
    if (!Add(token)) break;
    svcbase::LogWrite(std::string(kParse) + "added (" + token + ")\n");
  }
  return true;
}

bool ValuesArray::GetAsLine(std::string* line) const {
  line->clear();
  if (StartSection.empty() || EndSection.empty()) {
    svcbase::LogWrite(
        "CYLQHTMLObj::ValuesArray::GetAsLine ERROR - opening/closing section not defined\n");
    return false;
  }
  *line = StartSection;
  for (size_t i = 0; i < entries_.size(); ++i) *line += (i == 0 ? "" : ", ") + entries_[i];
  *line += EndSection;
  svcbase::LogWrite("CYLQHTMLObj::ValuesArray::GetAsLine returning [" + *line + "]\n");
  return true;
}

int ValuesArray::Find(const std::string& text, int start, bool ignoreCase) const {
  for (size_t i = start < 0 ? 0 : static_cast<size_t>(start); i < entries_.size(); ++i)
    if (ignoreCase ? svccomponents::SameText(entries_[i], text) : entries_[i] == text)
      return static_cast<int>(i);
  return -1;
}

bool ValuesArray::Add(std::string entry) { return Insert(entries_.size(), std::move(entry)); }

bool ValuesArray::Insert(size_t at, std::string entry) {
  if (entries_.size() >= kValuesCap) {
    svcbase::LogWrite("CYLQHTMLObj::ValuesArray more than " + std::to_string(kValuesCap) +
                      " entries: the rest ignored\n");
    return false;
  }
  entries_.insert(
      entries_.begin() + static_cast<ptrdiff_t>(at < entries_.size() ? at : entries_.size()),
      std::move(entry));
  return true;
}

}  // namespace svcapplet
