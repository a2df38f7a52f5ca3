// The process-wide table of post categories and its changes by QAVP_POST_CATEGORY.
#include <array>
#include <cctype>
#include <mutex>

#include "post_settings.h"
#include "xdpudp/post_messages.h"
#include "xdpudp/trace_component.h"

namespace {

// Maps a category letter to its text in a fixed number of slots, where a blank letter marks a free
// slot. The public functions take table_lock and then work through TheTable; FindLocked and
// ApplyItem expect the lock to be held already. A change string is trimmed and split at commas,
// and its items are applied from left to right, so an earlier item can free the slot that a later
// one takes.
RAS1_EPB category_trace = {"post_categories", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

// A category text is kept to this many bytes: more never reaches a row.
constexpr size_t kMaxCategoryText = 64;

using Table = std::array<xdpudp::PostCategory, xdpudp::kPostCategorySlots>;

Table Predefined() {
  Table table{};
  const char* texts[][2] = {{"I", "Information"}, {"O", "Operation"}, {"P", "Application"},
                            {"S", "System"},      {"N", "Network"},   {"A", "Alert"},
                            {"C", "Critical"},    {"W", "Warning"},   {"R", "Reset"},
                            {"D", "Detail"}};
  size_t slot = 0;
  for (const auto& t : texts) table[slot++] = {t[0][0], t[1]};
  return table;
}

std::mutex table_lock;
Table& TheTable() {
  static Table table = Predefined();
  return table;
}

bool IsLetterOrDigit(char c) { return isalnum(static_cast<unsigned char>(c)) != 0; }

// Quotes and blanks around the value go; "=" stays, since a last item "W=" frees W.
bool KeptAtEnds(char c) { return IsLetterOrDigit(c) || c == '='; }

// Letters are compared in upper case, so "w" finds W. A blank is refused, since it would match a
// free slot.
int FindLocked(const Table& table, char letter) {
  char upper = static_cast<char>(toupper(static_cast<unsigned char>(letter)));
  if (upper == ' ') return -1;
  for (size_t i = 0; i < table.size(); ++i)
    if (table[i].letter == upper) return static_cast<int>(i);
  return -1;
}

void ApplyItem(Table& table, std::string_view item) {
  while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
  size_t equals = item.find('=');
  if (equals == std::string_view::npos || equals == 0) return;
  // Only the first character before "=" counts. Leading blanks are gone by now, so a blank can't
  // be stored as a letter in use.
  char letter = static_cast<char>(toupper(static_cast<unsigned char>(item.front())));
  std::string_view text = item.substr(equals + 1).substr(0, kMaxCategoryText);
  int slot = FindLocked(table, letter);
  if (slot >= 0) {
    if (text.empty())
      table[static_cast<size_t>(slot)] = {};
    else
      table[static_cast<size_t>(slot)].text = std::string(text);
    return;
  }
  if (text.empty()) return;
  for (xdpudp::PostCategory& free : table) {
    if (free.letter != ' ') continue;
    // The first free slot is taken: after "D=,X=Extra" on the predefined table, X sits in slot 9,
    // which D had.
    free = {letter, std::string(text)};
    return;
  }
  POST_ERROR(category_trace, "***** Post category not added. Max category exceeded\n");
}

}  // namespace

namespace xdpudp {

void ResetPostCategories() {
  std::lock_guard hold(table_lock);
  TheTable() = Predefined();
}

std::vector<PostCategory> PostCategories() {
  std::lock_guard hold(table_lock);
  return {TheTable().begin(), TheTable().end()};
}

int FindPostCategory(char letter) {
  std::lock_guard hold(table_lock);
  return FindLocked(TheTable(), letter);
}

void ApplyPostCategoryChanges(std::string_view value) {
  bool any = false;
  for (char c : value) any = any || IsLetterOrDigit(c);
  // Without a letter or digit there is nothing to apply, and the trimming below could run off an
  // empty value.
  if (!any) return;
  while (!KeptAtEnds(value.front())) value.remove_prefix(1);
  while (!KeptAtEnds(value.back())) value.remove_suffix(1);
  // Held over all the items, so a reader sees the table before or after the whole change.
  std::lock_guard hold(table_lock);
  while (!value.empty()) {
    size_t comma = value.find(',');
    ApplyItem(TheTable(), value.substr(0, comma));
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
}

}  // namespace xdpudp
