// Field descriptors ("NAME", "NAME,S", "CODE,C8", "NOTE,B:40", ...) and what a database
// derives from them: the type code and field length of each field, the minimum record
// length and whether records are of one fixed length. Also the check of a data file's
// header, which comes from the disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qbsfiles::isam {

struct FieldDeclaration {
  uint8_t type = 0;
  uint32_t length = 0;    // of I_BINARY and I_CHAR fields; 4, 2 or 8 for numbers
  uint32_t counted = 0;   // bytes the field adds to the minimum record length
  bool variable = false;  // makes the records of the database variable-length
};

// The declaration of one descriptor (a NUL-terminated string).
FieldDeclaration DeclareField(const char* descriptor);

struct RecordLayout {
  std::vector<uint8_t> types;
  std::vector<uint32_t> lengths;
  uint32_t minimum_record_length = 0;  // with the 4-byte length word
  bool fixed_length = true;
};

RecordLayout DeriveLayout(const std::vector<const char*>& descriptors);

// The descriptors of a header's names block: exactly field_count NUL-terminated strings
// filling the block. Nothing when the block does not hold them so.
std::optional<std::vector<const char*>> SplitDescriptors(const std::vector<char>& names,
                                                         uint32_t field_count);

// Whether the two header words fit a data file of file_size bytes: at least one field,
// at least one byte per descriptor, and the names block inside the file.
bool HeaderWordsFit(uint32_t names_length, uint32_t field_count, int64_t file_size);

}  // namespace qbsfiles::isam
