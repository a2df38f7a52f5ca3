/*
 * Reads message catalogues into a table from number to text and expands messages with their
 * arguments. Parse builds the table from the text alone, and Load adds the reading of the file in
 * front of it. Stored messages keep their line breaks as CR LF; Message turns them into blanks but
 * leaves the insertion markers, while FormatMessageFromString works on any text it is handed and
 * handles both.
 */
#include "qevtlog/message_catalogue.h"

#include <charconv>
#include <iterator>
#include <vector>

#include "qfn/regular_file.h"

namespace qevt {

namespace {

constexpr std::string_view kMagic = "QEVTCAT 1";

// A message or category number: decimal, or hexadecimal after "0x".
std::optional<uint32_t> ParseNumber(std::string_view text) {
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  uint32_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // The whole text must be a number of 32 bits: "0x10" gives 16, while "12a", "-1" and 4294967296
  // give nothing. A bare "0x" is too short for the hexadecimal case and fails as a decimal 0
  // followed by a letter.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Regular line breaks of a message (CR LF, LF or CR) become blanks.
std::string WithoutLineBreaks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Steps onto the LF of a CR LF pair, so the pair gives one blank: "a", CR, LF, "b" becomes "a
    // b".
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    out += text[i] == '\r' || text[i] == '\n' ? ' ' : text[i];
  }
  return out;
}

// Appends without passing the output limit, cutting at a UTF-8 character boundary.
void AppendLimited(std::string* out, std::string_view text) {
  // Cannot go below zero, because out grows through this function alone and so never passes the
  // limit; a direct append elsewhere would break that.
  size_t room = kMaxMessageOutput - out->size();
  if (text.size() > room) {
    text = text.substr(0, room);
    // With room for 4 bytes, "ab" and a three-byte character are cut to "ab" and two bytes of it;
    // the loop takes off the continuation byte and the next step the lead byte, leaving "ab".
    while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80)
      text.remove_suffix(1);
    if (!text.empty() && static_cast<unsigned char>(text.back()) >= 0xC0) text.remove_suffix(1);
  }
  out->append(text);
}

}  // namespace

std::optional<MessageModule> MessageModule::Parse(std::string_view text) {
  if (text.size() > kMaxCatalogueBytes) return std::nullopt;
  size_t first_end = text.find('\n');
  std::string_view first = text.substr(0, first_end);
  if (!first.empty() && first.back() == '\r') first.remove_suffix(1);
  if (first != kMagic) return std::nullopt;
  MessageModule module;
  std::string* current = nullptr;  // the message continuation lines add to
  size_t at = first_end == std::string_view::npos ? text.size() : first_end + 1;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    std::string_view line =
        text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    at = end == std::string_view::npos ? text.size() : end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Blank lines and comments end the message, so an indented line after one of them belongs to
    // nothing and is passed over.
    if (line.empty() || line[0] == '#') {
      current = nullptr;
      continue;
    }
    if (line[0] == ' ' || line[0] == '\t') {
      // Joining takes off the one leading blank and adds CR LF, one byte more than the two sizes
      // together; the strict comparison leaves room for it.
      if (current && current->size() + line.size() < kMaxMessageOutput) {
        *current += "\r\n";
        *current += line.substr(1);
      }
      continue;
    }
    size_t blank = line.find_first_of(" \t");
    std::optional<uint32_t> number = ParseNumber(line.substr(0, blank));
    if (!number) {
      current = nullptr;  // a line that names no number is passed over
      continue;
    }
    std::string_view message =
        blank == std::string_view::npos ? std::string_view() : line.substr(blank + 1);
    if (message.size() > kMaxMessageOutput) message = message.substr(0, kMaxMessageOutput);
    // A number that is already present keeps its first text, and with current null the
    // continuation lines of the repeated entry are dropped as well instead of being added to the
    // first.
    auto [entry, added] = module.messages_.emplace(*number, std::string(message));
    current = added ? &entry->second : nullptr;  // the first message of a number holds
  }
  return module;
}

std::unique_ptr<MessageModule> MessageModule::Load(const std::string& path) {
  // Only a regular file, checked on the descriptor it is read from: a pipe or a device
  // named in the registry would hold the reader.
  std::string text;
  if (qfn::ReadRegularFile(path, kMaxCatalogueBytes, &text) != 0) return nullptr;
  std::optional<MessageModule> parsed = Parse(text);
  if (!parsed) return nullptr;
  return std::make_unique<MessageModule>(std::move(*parsed));
}

std::optional<std::string> MessageModule::Message(uint32_t number) const {
  auto found = messages_.find(number);
  if (found == messages_.end()) return std::nullopt;
  return WithoutLineBreaks(found->second);
}

std::string FormatMessageFromString(std::string_view message,
                                    const std::vector<std::string>& arguments) {
  std::string out;
  size_t i = 0;
  while (i < message.size() && out.size() < kMaxMessageOutput) {
    char c = message[i];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < message.size() && message[i + 1] == '\n') ++i;
      AppendLimited(&out, " ");
      ++i;
      continue;
    }
    if (c != '%') {
      size_t next = message.find_first_of("%\r\n", i);
      if (next == std::string_view::npos) next = message.size();
      AppendLimited(&out, message.substr(i, next - i));
      i = next;
      continue;
    }
    if (++i >= message.size()) break;  // a lone % at the end gives nothing
    char code = message[i];
    if (code >= '1' && code <= '9') {
      size_t number = static_cast<size_t>(code - '0');
      ++i;
      // A second digit belongs to the number, so "%10" is argument 10, not argument 1 and a zero;
      // a third does not, so "%123" is argument 12 followed by "3".
      if (i < message.size() && message[i] >= '0' && message[i] <= '9') {
        number = number * 10 + static_cast<size_t>(message[i] - '0');
        ++i;
      }
      if (i < message.size() && message[i] == '!') {
        size_t close = message.find('!', i + 1);
        // "%1!s!" continues after the second mark; when that mark is missing, the rest of the
        // message is passed over.
        i = close == std::string_view::npos ? message.size() : close + 1;
      }
      // The argument goes straight to the output and is not scanned again, so a "%n" or a line
      // break inside it stays as it is.
      if (number <= arguments.size()) AppendLimited(&out, arguments[number - 1]);
      continue;
    }
    ++i;
    switch (code) {
      case '0':
        return out;
      case 'n':
        AppendLimited(&out, "\r\n");
        break;
      case 'b':
        AppendLimited(&out, " ");
        break;
      case 't':
        AppendLimited(&out, "\t");
        break;
      case 'r':
        AppendLimited(&out, "\r");
        break;
      default:  // %% %. %! and any other character stand for themselves
        // i is already past the character, hence i - 1. One byte is enough for a longer UTF-8
        // character too, as its other bytes follow as ordinary text in the next round.
        AppendLimited(&out, std::string_view(&message[i - 1], 1));
        break;
    }
  }
  return out;
}

}  // namespace qevt
