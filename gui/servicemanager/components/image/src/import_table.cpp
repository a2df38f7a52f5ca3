/*
 * Copies the imported module names out of a PE image's import directory, one 20-byte descriptor at
 * a time, until a zero name address, a damaged entry or a limit ends the list.
 */
#include "svcimage/import_table.h"

#include <cstring>

#include "qfn/bytes.h"
#include "svcbase/module_name.h"
#include "svcimage/executable_image.h"

namespace svcimage {

namespace {

constexpr unsigned kImportDirectory = 1;
constexpr uint32_t kDescriptor = 20;  // lookup table, stamp, forwarder, name, address table
constexpr uint32_t kNameField = 12;
constexpr std::size_t kMaxName = svcbase::CModuleName::kMaxName;

}  // namespace

std::vector<std::string> ImportNames(const CExecutableImage& image) {
  std::vector<std::string> names;
  const int64_t directorySize = image.GetDataDirectorySize(kImportDirectory);
  if (directorySize <= 0) return names;
  const uint32_t directory = image.GetDataDirectoryAddress(kImportDirectory);
  const uint8_t* table = image.RVAToPointer(directory);
  if (table == nullptr) return names;
  uint64_t readable = image.BytesAt(directory);
  // The stated size may exceed the section, so the smaller of the two bounds the loop; 39 bytes
  // hold one whole descriptor.
  if (readable > static_cast<uint64_t>(directorySize)) readable = directorySize;
  for (uint64_t at = 0; at + kDescriptor <= readable && names.size() < kMaxImports;
       at += kDescriptor) {
    const uint32_t nameAddress = qfn::LoadLE32(table + at + kNameField);
    if (nameAddress == 0) break;
    const uint8_t* name = image.RVAToPointer(nameAddress);
    if (name == nullptr) break;
    const uint32_t room = image.BytesAt(nameAddress);
    // One byte is added for the terminator: a name of exactly kMaxName characters passes, while a
    // longer one ends the list.
    const std::size_t limit = room < kMaxName + 1 ? room : kMaxName + 1;
    if (std::memchr(name, 0, limit) == nullptr) break;
    names.emplace_back(reinterpret_cast<const char*>(name));
  }
  return names;
}

}  // namespace svcimage
