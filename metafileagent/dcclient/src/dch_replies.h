// Readers of the data collector's replies and pushed messages: each reads the fields in
// order from the fifth byte on and never past the message's end.
#pragma once

#include <cstdint>
#include <string>

namespace qavfeed {

struct ReplyField {
  int id = -1;  // -1: no field left, or a broken one
  uint8_t* value = nullptr;
  int32_t length = 0;
};

// Walks the fields of one message of length bytes (numbers are turned to host order in
// place, as they are read).
class ReplyReader {
 public:
  ReplyReader(char* message, int length);
  ReplyField Next();
  // The next field when it has the id and, for numbers, the width; else false.
  bool Number32(int id, int32_t* value);
  bool Number16(int id, uint16_t* value);

 private:
  uint8_t* cursor_;
  const uint8_t* end_;
};

// A field's text up to limit bytes, ending at its first zero byte.
std::string FieldText(const ReplyField& field, size_t limit);

// The provider-status message as "appl,group,source,address[,info],type" (the texts cut
// to 20, 32, 32, 256 and 16 bytes); false with *name_missing the field out of place.
bool ReadProviderStatus(char* message, int length, std::string* text, const char** missing,
                        int* found_id);

}  // namespace qavfeed
