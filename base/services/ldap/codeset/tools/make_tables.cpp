// Writes our own codeset table files for a few single-byte code pages, taking the
// mappings from ICU. The files carry "ours: quendal" in their header block.
//
// usage: make_tables <output directory>
#include <unicode/ucnv.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct TableToWrite {
  const char* file;      // the table's file name: a canonical codeset name
  const char* icu_name;  // the ICU converter giving the mappings
  bool ebcdic;
};

constexpr TableToWrite kTables[] = {
    {"1252", "windows-1252", false}, {"ISO88591", "ISO-8859-1", false}, {"ISO885915", "ISO-8859-15", false},
    {"ISO88592", "ISO-8859-2", false},       {"037", "ibm-37", true},           {"1047", "ibm-1047", true},
};

constexpr uint32_t kRegion2 = 2048;
constexpr uint16_t kUnmapped = 0xFFFF;

void put16(std::vector<uint8_t>& image, size_t at, uint16_t v) {
  image[at] = static_cast<uint8_t>(v);
  image[at + 1] = static_cast<uint8_t>(v >> 8);
}

void put32(std::vector<uint8_t>& image, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) image[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

bool build(const TableToWrite& wanted, std::vector<uint8_t>* out) {
  UErrorCode status = U_ZERO_ERROR;
  UConverter* cnv = ucnv_open(wanted.icu_name, &status);
  if (U_FAILURE(status)) return false;
  ucnv_setToUCallBack(cnv, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  uint16_t unit[256];
  for (int b = 0; b < 256; ++b) {
    char byte = static_cast<char>(b);
    UChar u[4];
    status = U_ZERO_ERROR;
    int32_t n = ucnv_toUChars(cnv, u, 4, &byte, 1, &status);
    unit[b] = U_SUCCESS(status) && n == 1 ? u[0] : kUnmapped;
  }
  ucnv_close(cnv);

  const uint8_t sub = wanted.ebcdic ? 0x6F : 0x3F;
  std::vector<uint8_t> image(kRegion2, 0);
  put32(image, 0, kRegion2);
  memcpy(&image[8], "ucv", 3);
  strncpy(reinterpret_cast<char*>(&image[16]), wanted.file, 31);
  put16(image, 48, wanted.ebcdic ? 8 : 1);
  put16(image, 50, wanted.ebcdic ? 0x1100 : 0);
  put16(image, 58, 0x003F);  // the question mark maps to the substitution byte by right
  image[60] = sub;
  memcpy(&image[64], "ours: quendal", 13);
  for (int b = 0; b < 256; ++b) put16(image, 736 + 2 * b, unit[b]);
  // Block 0 serves every high byte without mappings.
  image.resize(kRegion2 + 256, sub);
  uint16_t blocks[256] = {};
  for (int b = 0; b < 256; ++b) {
    if (unit[b] == kUnmapped) continue;
    uint8_t high = static_cast<uint8_t>(unit[b] >> 8);
    if (blocks[high] == 0) {
      blocks[high] = static_cast<uint16_t>((image.size() - kRegion2) / 4);
      image.resize(image.size() + 256, sub);
    }
    size_t entry = kRegion2 + 4u * blocks[high] + (unit[b] & 0xFF);
    if (image[entry] == sub) image[entry] = static_cast<uint8_t>(b);  // the first byte of a value wins
  }
  for (int h = 0; h < 256; ++h) put16(image, 224 + 2 * h, blocks[h]);
  *out = std::move(image);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s <output directory>\n", argv[0]);
    return 2;
  }
  for (const TableToWrite& wanted : kTables) {
    std::vector<uint8_t> image;
    if (!build(wanted, &image)) {
      fprintf(stderr, "make_tables: no converter %s\n", wanted.icu_name);
      return 1;
    }
    std::string path = std::string(argv[1]) + "/" + wanted.file;
    FILE* f = fopen(path.c_str(), "wb");
    if (f == nullptr || fwrite(image.data(), 1, image.size(), f) != image.size() || fclose(f) != 0) {
      fprintf(stderr, "make_tables: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
