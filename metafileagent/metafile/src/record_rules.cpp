// What a metafile record is for the compiler: comments, blank records, TABs, the help
// text and the positional tokens.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "compile_state.h"
#include "model_support.h"

namespace xdpudp::compiler {

namespace {

// TABs become blanks; a //RECORDSET keeps the TABs of its rule or quoted string.
void ReadTabsAsBlanks(std::string* text) {
  size_t keepFrom = std::string::npos;
  if (StartsNoCase(*text, "//RECORDSET")) {
    size_t open = text->find('('), close = open == std::string::npos ? open : text->find(')', open);
    size_t quote = text->find('\''),
           quote2 = quote == std::string::npos ? quote : text->find('\'', quote + 1);
    for (size_t at = text->find('\t'); at != std::string::npos; at = text->find('\t', at + 1)) {
      bool inRule =
          open != std::string::npos && close != std::string::npos && at > open && at < close;
      bool inQuotes =
          quote != std::string::npos && quote2 != std::string::npos && at > quote && at < quote2;
      if (inRule || inQuotes) {
        keepFrom = at;
        break;
      }
    }
  }
  for (size_t i = 0; i < text->size() && i < keepFrom; ++i)
    if ((*text)[i] == '\t') (*text)[i] = ' ';
}

size_t FilterStart(const std::string& text) {
  size_t at = text.find("+FILTER={");
  return at != std::string::npos ? at : text.find("-FILTER={");
}

}  // namespace

bool IsComment(std::string_view record) {
  return record.starts_with("*") || record.starts_with("//*");
}

bool TakeApart(const char* raw, Record* record) {
  std::string_view text(raw);
  size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string_view::npos) return false;
  record->copy = std::string(text.substr(begin));
  record->text = record->copy;
  ReadTabsAsBlanks(&record->text);
  // REAL( of a derived formula: noted, and its four letters read as blanks.
  record->showAsReal = false;
  if (!record->text.starts_with("//") && record->text.find('(') != std::string::npos) {
    for (size_t at = 0; at + 5 <= record->text.size(); ++at)
      if (EqualNoCase(std::string_view(record->text).substr(at, 5), "REAL(")) {
        record->text.replace(at, 4, "    ");
        record->showAsReal = true;
        break;
      }
  }

  size_t filter = FilterStart(record->text);
  size_t helpAt = std::string::npos;
  if (filter != std::string::npos) {
    record->filter = record->text.substr(filter);
    size_t close = record->text.find('}', filter);
    if (close != std::string::npos) helpAt = record->text.find('@', close);
  } else {
    record->filter.clear();
    helpAt = record->text.rfind('@');
  }
  record->help.clear();
  if (helpAt != std::string::npos) {
    size_t start = record->text.find_first_not_of(' ', helpAt + 1);
    if (start != std::string::npos) record->help = record->text.substr(start);
  }
  // ENUM{...} ends the positional tokens.
  record->enumeration.clear();
  record->enumerationCommas = record->enumerationIncomplete = false;
  size_t enumAt = std::string::npos;
  for (size_t at = 0; at + 5 <= record->text.size(); ++at)
    if (EqualNoCase(std::string_view(record->text).substr(at, 5), "ENUM{")) {
      enumAt = at;
      break;
    }
  size_t enumEnd = std::string::npos;
  if (enumAt != std::string::npos) {
    size_t close = record->text.find('}', enumAt);
    if (close != std::string::npos) {
      enumEnd = close + 1;
      for (char c : std::string_view(record->text).substr(enumAt, enumEnd - enumAt))
        if (c != ',') record->enumeration += c;
      if (record->enumeration.size() != enumEnd - enumAt) record->enumerationCommas = true;
    } else {
      record->enumerationIncomplete = true;
    }
  }
  size_t end = std::min({helpAt, filter, enumEnd});
  std::string_view positional = std::string_view(record->text).substr(0, end);
  record->tokens.clear();
  for (size_t at = positional.find_first_not_of(' '); at != std::string_view::npos;
       at = positional.find_first_not_of(' ', at)) {
    size_t stop = positional.find(' ', at);
    record->tokens.emplace_back(positional.substr(at, stop - at));
    at = stop;
  }
  if (record->tokens.empty()) return false;
  record->keyword = record->tokens[0];
  for (char& c : record->keyword) c = UpperAscii(c);
  return true;
}

}  // namespace xdpudp::compiler
