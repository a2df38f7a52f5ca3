// Tables, name and value pairs and record listings on standard output.
#include "qclcore/table_output.h"

#include <unicode/unistr.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "qclcore/messages.h"

namespace {

// Width of a text in the default code page, in UTF-16 code units, counted on all of it.
size_t Width(const std::string& text) {
  return static_cast<size_t>(
      icu::UnicodeString(text.c_str(), static_cast<const char*>(nullptr)).length());
}

// The message's text, or none when it is not found.
bool Lookup(const char* id, const char* catalogue, std::string* text) {
  std::unique_ptr<char, decltype(&std::free)> found(displayMsg(id, nullptr, catalogue, 0, 0, 0),
                                                    &std::free);
  if (!found) return false;
  *text = found.get();
  return true;
}

void Field(std::string& line, const std::string& text, size_t width, bool padded) {
  line += text;
  if (padded)
    for (size_t w = Width(text); w < width; ++w) line += ' ';
}

void Emit(const std::string& line) { fwrite(line.data(), 1, line.size(), stdout); }

void Table(char** headerIds, int columns, bool header, char separator, const char* catalogue,
           char** values, int rows) {
  const bool padded = separator == 0;
  const char between = padded ? ' ' : separator;
  std::vector<std::string> headers(static_cast<size_t>(columns));
  std::vector<size_t> widths(static_cast<size_t>(columns), 0);
  for (int c = 0; c < columns; ++c) {
    if (header) {
      if (headerIds != nullptr && headerIds[c] != nullptr &&
          Lookup(headerIds[c], catalogue, &headers[c]))
        widths[c] = Width(headers[c]);
      else
        header = false;
    }
    for (int r = 0; r < rows; ++r) {
      const char* value = values[r * columns + c];
      if (value == nullptr) return;
      widths[c] = std::max(widths[c], Width(value));
    }
  }
  std::string out;
  auto line = [&](auto text) {
    for (int c = 0; c < columns; ++c) {
      if (c > 0) out += between;
      Field(out, text(c), widths[c], padded);
    }
    out += '\n';
  };
  if (header) line([&](int c) { return headers[c]; });
  for (int r = 0; r < rows; ++r) line([&](int c) { return std::string(values[r * columns + c]); });
  Emit(out);
}

void Pairs(int columns, char separator, char** values, int rows) {
  const bool padded = separator == 0;
  size_t width = 0;
  for (int r = 0; r < rows; ++r) {
    if (values[r * columns] == nullptr) return;
    width = std::max(width, Width(values[r * columns]));
  }
  std::string out;
  for (int r = 0; r < rows; ++r) {
    const char* value = columns > 1 ? values[r * columns + 1] : nullptr;
    Field(out, values[r * columns], width, padded);
    out += padded ? std::string(": ") : std::string(1, separator);
    out += value != nullptr ? value : "";
    out += '\n';
  }
  out += '\n';
  Emit(out);
}

}  // namespace

int outputResourceData(char** headerIds, int columns, int header, char separator,
                       const char* catalogue, char** values, int layout, int rows) {
  if (values == nullptr || columns <= 0 || rows < 0) return 0;
  if (layout == 1)
    Table(headerIds, columns, header != 0, separator, catalogue, values, rows);
  else
    Pairs(columns, separator, values, rows);
  fflush(stdout);
  return 0;
}

int vOutputResourceData(char** labelIds, const char* catalogue, int records, int perRecord,
                        char** values, char separator) {
  if (labelIds == nullptr || perRecord < 0 || records < 0) return 1;
  const bool padded = separator == 0;
  std::vector<std::string> labels(static_cast<size_t>(perRecord));
  size_t width = 0;
  for (int l = 0; l < perRecord; ++l) {
    if (labelIds[l] == nullptr) return 1;
    if (!Lookup(labelIds[l], catalogue, &labels[l])) labels[l] = labelIds[l];
    width = std::max(width, Width(labels[l]));
  }
  std::string out;
  int result = 0;
  for (int r = 0; r < records && result == 0; ++r) {
    for (int l = 0; l < perRecord; ++l) {
      const char* value = values != nullptr ? values[r * perRecord + l] : nullptr;
      if (value == nullptr) {
        result = 1;
        break;
      }
      Field(out, labels[l], width, padded);
      out += padded ? std::string(": ") : std::string(1, separator);
      out += value;
      out += '\n';
    }
    out += '\n';
  }
  Emit(out);
  fflush(stdout);
  return result;
}
