// The HISTREAD( instruction parse.
#include "qgn/histread_instructions.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "qfn/ras1.h"

namespace {

// Turns a request's instruction text into a table name, a column list and a prefilter flag by
// searching for fixed keywords. The public function sets the flag, then runs the table step and,
// only if that succeeds, the column step. Both steps find the keyword again from the start of the
// text, so neither depends on a position left by the other. A failure traces its reason and
// returns 1, and the output may then be partly filled.
constexpr const char* kKeyword = "HISTREAD(";
constexpr size_t kMaxName = 12;
constexpr size_t kMaxOffsetDigits = 4;

// The table name becomes a file name in the history directory: letters, digits and "_"
// only, so that no separator, ".." or drive can lead elsewhere.
bool SafeTableName(const std::string& name) {
  if (name.empty() || name.size() > kMaxName) return false;
  // isalnum is undefined for negative values, which a plain char can hold, hence the cast.
  for (char c : name)
    if (!isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  return true;
}

bool Digits(const char* begin, const char* end) {
  // Without this test the loop would accept an empty range, as in "NAME:)", where no digit follows
  // the colon.
  if (begin == end) return false;
  for (const char* p = begin; p < end; ++p)
    if (!isdigit(static_cast<unsigned char>(*p))) return false;
  return true;
}

int DetermineTableName(const char* instructions, std::string* table) {
  RAS1_DECLARE("QGN");
  if (instructions == nullptr) {
    RAS1_TRACE(RAS1_ERROR, "Instructions not found.  Can't read history data.\n");
    return 1;
  }
  const char* keyword = strstr(instructions, kKeyword);
  if (keyword == nullptr) {
    RAS1_TRACE(RAS1_ERROR, "Keyword string INSTRUCTIONS_KEYWORD not found.\n");
    return 1;
  }
  // The search starts after the keyword, so a TABLE( that stands before it is not seen.
  const char* open = strstr(keyword + strlen(kKeyword), "TABLE(");
  if (open == nullptr) {
    RAS1_TRACE(RAS1_ERROR, "'TABLE(table_name)' string not found. Can't read history data.\n");
    return 1;
  }
  open += strlen("TABLE(");
  const char* close = strchr(open, ')');
  if (close == nullptr) {
    RAS1_TRACE(RAS1_ERROR, "Table name not found. Can't read history data.\n");
    return 1;
  }
  std::string name(open, static_cast<size_t>(close - open));
  if (!SafeTableName(name)) {
    RAS1_TRACE(RAS1_ERROR, "Table name <%.64s> is not 1 to 12 letters, digits or '_'.\n",
               name.c_str());
    return 1;
  }
  RAS1_TRACE(RAS1_DETAIL, "Table name requested is <%s>.\n", name.c_str());
  *table = std::move(name);
  return 0;
}

int DetermineColumnsRequested(const char* instructions, std::vector<HistreadColumn>* columns) {
  RAS1_DECLARE("QGN");
  if (instructions == nullptr) {
    RAS1_TRACE(RAS1_ERROR, "Instructions not found.  Can't read history data.\n");
    return 1;
  }
  const char* keyword = strstr(instructions, kKeyword);
  if (keyword == nullptr) {
    RAS1_TRACE(RAS1_ERROR,
               "History string INSTRUCTIONS_KEYWORD not found. Invalid instruction field.\n");
    return 1;
  }
  const char* cursor = strstr(keyword + strlen(kKeyword), "COLS(");
  if (cursor == nullptr) {
    RAS1_TRACE(RAS1_ERROR, "Column keyword not found. Can't read history data.\n");
    return 1;
  }
  cursor += strlen("COLS(");
  for (;;) {
    const char* colon = strchr(cursor, ':');
    if (colon == nullptr || colon == cursor) {
      RAS1_TRACE(RAS1_ERROR, "Invalid format. Column name not found.\n");
      return 1;
    }
    if (static_cast<size_t>(colon - cursor) > kMaxName) {
      RAS1_TRACE(RAS1_ERROR, "Invalid format. Column name length exceeded.\n");
      return 1;
    }
    const char* offset = colon + 1;
    // Stops at a comma, a closing parenthesis or the terminator, so end can be dereferenced even
    // when the list is never closed.
    const char* end = offset + strcspn(offset, ",)");
    if (*end == '\0') {
      RAS1_TRACE(RAS1_ERROR, "Invalid format. Column offset not found.\n");
      return 1;
    }
    // At most four digits, with no sign or space, keep the later atoi within 0 to 9999; "0032"
    // gives 32.
    if (static_cast<size_t>(end - offset) > kMaxOffsetDigits || !Digits(offset, end)) {
      RAS1_TRACE(RAS1_ERROR, "Invalid format. Column offset number invalid.\n");
      return 1;
    }
    if (columns->size() >= kHistreadMaxColumns) {
      RAS1_TRACE(RAS1_ERROR, "Could not create HistColumn object.\n");
      return 1;
    }
    // Entries are appended in text order without clearing the vector, so the limit above also
    // counts those already in it.
    columns->push_back({std::string(cursor, static_cast<size_t>(colon - cursor)),
                        atoi(std::string(offset, end).c_str())});
    // For "A:0,B:32)" the comma after 0 moves the cursor to B, and the parenthesis after 32 ends
    // the list.
    if (*end == ')') return 0;
    cursor = end + 1;
  }
}

}  // namespace

int ParseHistreadInstructions(const char* instructions, HistreadInstructions* out) {
  RAS1_DECLARE("QGN");
  out->nodeListPrefilter = instructions != nullptr && strstr(instructions, "NLDIST()") != nullptr;
  if (out->nodeListPrefilter) RAS1_TRACE(RAS1_DETAIL, "Need prefiltering for parma nodelist!");
  int status = DetermineTableName(instructions, &out->table);
  if (status == 0) status = DetermineColumnsRequested(instructions, &out->columns);
  return status;
}
