// Message catalogues: the files event sources name for their messages and categories (in
// place of message modules), and the formatting of a message with its insertion
// strings. The file layout is in README.md.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qevt {

// Limits: a bigger catalogue file is not loaded; formatted text stops at the output
// limit (at a character boundary).
constexpr size_t kMaxCatalogueBytes = 16 * 1024 * 1024;
constexpr size_t kMaxMessageOutput = 64 * 1024;

class MessageModule {
 public:
  // Loads the catalogue file (loaded as data, never run); null when it cannot be read,
  // is too big or is no catalogue.
  static std::unique_ptr<MessageModule> Load(const std::string& path);
  // The catalogue of a text; nothing when it is no catalogue.
  static std::optional<MessageModule> Parse(std::string_view text);

  // The message of the number as a message module gives it with its inserts ignored and
  // the maximum width: insertion markers stay as written, regular line breaks become
  // blanks. Nothing when the catalogue has no such number.
  std::optional<std::string> Message(uint32_t number) const;
  size_t size() const { return messages_.size(); }

 private:
  std::unordered_map<uint32_t, std::string> messages_;
};

// Formats a message as from a string with an argument array and the maximum width:
// %1 to %99 insert the arguments (a "!format!" after the number is passed over; a
// number past the arguments inserts nothing), %n is a line break, %0 ends the text,
// %% %. %! give the character, %b a blank, %t a tab, %r a carriage return; regular line
// breaks become blanks.
std::string FormatMessageFromString(std::string_view message,
                                    const std::vector<std::string>& arguments);

}  // namespace qevt
