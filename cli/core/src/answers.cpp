// The kinds of hub answers and their rows as texts, over the row parser.
#include "qclcore/answers.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "qclcore/soap_response.h"

namespace qcl {

AnswerKind ReadAnswerKind(const char* response) {
  if (response == nullptr) return AnswerKind::kException;
  if (std::strstr(response, "<ROW>") != nullptr) return AnswerKind::kRows;
  if (std::strstr(response, "</TABLE>") != nullptr && std::strstr(response, "<TABLE>") == nullptr)
    return AnswerKind::kEmpty;
  return AnswerKind::kException;
}

int ReadAnswerRows(const char* response, int columns, AnswerRows* rows) {
  if (response == nullptr) return 5;
  int count = 0;
  char** values = nullptr;
  const int status = parseSoapResponseIntoArray(response, &count, columns, &values);
  if (status != 0) return status;
  struct Release {
    char** values;
    size_t count;
    ~Release() {
      for (size_t i = 0; i < count; ++i) std::free(values[i]);
      std::free(values);
    }
  } release{values, static_cast<size_t>(count) * static_cast<size_t>(columns)};
  AnswerRows read;
  for (int r = 0; r < count; ++r) {
    std::vector<std::string> row;
    for (int c = 0; c < columns; ++c) {
      const char* value = values[r * columns + c];
      row.emplace_back(value != nullptr ? value : "");
    }
    read.push_back(std::move(row));
  }
  for (auto& row : read) rows->push_back(std::move(row));
  return 0;
}

}  // namespace qcl
