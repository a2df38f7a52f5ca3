// The rows or the error code of a data response line as the server double read it.
#pragma once

#include <string>
#include <vector>

namespace trackfeed_test {

struct Response {
  std::string rc;  // the error's code; empty for rows
  std::vector<std::vector<std::string>> rows;
};

inline std::string Unescaped(const std::string& text) {
  static const std::pair<const char*, char> kReferences[] = {{"&amp;", '&'},   {"&lt;", '<'},
                                                             {"&gt;", '>'},    {"&quot;", '"'},
                                                             {"&apos;", '\''}, {"&#10;", '\n'}};
  std::string out;
  for (size_t i = 0; i < text.size();) {
    bool replaced = false;
    for (const auto& [reference, c] : kReferences) {
      std::string r(reference);
      if (text.compare(i, r.size(), r) == 0) {
        out += c;
        i += r.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) out += text[i++];
  }
  return out;
}

inline Response ParseResponse(const std::string& line) {
  Response response;
  size_t error = line.find("<error rc=\"");
  if (error != std::string::npos) {
    size_t from = error + 11;
    response.rc = line.substr(from, line.find('"', from) - from);
    return response;
  }
  for (size_t row = line.find("<in><al>"); row != std::string::npos;
       row = line.find("<in><al>", row + 1)) {
    size_t end = line.find("</al></in>", row);
    std::vector<std::string> values;
    for (size_t a = line.find("<a v=\"", row); a != std::string::npos && a < end;
         a = line.find("<a v=\"", a + 1)) {
      size_t from = a + 6;
      values.push_back(Unescaped(line.substr(from, line.find('"', from) - from)));
    }
    response.rows.push_back(values);
  }
  return response;
}

}  // namespace trackfeed_test
