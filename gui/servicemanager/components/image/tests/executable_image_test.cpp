// Program files told by their headers, the PE header checks, relative addresses, and
// every header and table cut short or damaged read over exactly sized heap copies, so
// that the address sanitizer sees any read past the file.
#include "svcimage/executable_image.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>

#include "image_bytes.h"
#include "qtest/case_directory.h"
#include "svcimage/elf_imports.h"
#include "svcimage/import_table.h"

namespace {

using svcimage::CExecutableImage;
using namespace svcimage_testing;

// The relocation offset 0x40 is the smallest that Classify takes as an extended header, so the
// signature at 0x80 is examined. The length is passed because a signature may contain zero bytes.
Bytes WithSignature(const char* signature, std::size_t length) {
  Bytes b = DosHeader(0x40, 0x80, 0x100);
  std::memcpy(&b[0x80], signature, length);
  return b;
}

TEST(ExecutableImage, TellsTheKindFromTheHeaders) {
  const std::string dir = qtest::NamedDirectory("kinds", true);
  Bytes text(100, 'a');
  Bytes pastEnd = DosHeader(0x40, 0x100, 0x100);  // the signature would start at the end
  Bytes lastByte = DosHeader(0x40, 0xFF, 0x100);  // room for one byte only
  Bytes peNotZero = WithSignature("PE\0\1", 4);
  // error and kind are the values after construction, while openPE is what the later call returns.
  // A plain DOS or NE file is therefore 0 in the first and 2 in the last. In "dos" the relocation
  // offset 0x1C is below 64, so the 0x80 is ignored and the header offset stays -1. In
  // "pe-not-zero" the offset is kept although the signature is unknown.
  struct Case {
    const char* name;
    Bytes bytes;  // none: no file
    int error;
    int kind;
    int64_t offset;
    int openPE;
  } cases[] = {
      {"missing", {}, 1, 0, -1, 1},
      {"text", text, 2, 0, -1, 2},
      {"short-mz", Bytes{'M', 'Z', 0, 0}, 2, 0, -1, 2},
      {"dos", DosHeader(0x1C, 0x80, 0x100), 0, 1, -1, 2},
      {"ne", WithSignature("NE", 2), 0, 2, 0x80, 2},
      {"le", WithSignature("LE", 2), 0, 3, 0x80, 2},
      {"lx", WithSignature("LX", 2), 0, 4, 0x80, 2},
      {"pe", PeImage({"a.dll"}), 0, 5, kSignatureAt, 0},
      {"pe-not-zero", peNotZero, 0, 0, 0x80, 2},
      {"past-end", pastEnd, 0, 0, -1, 2},
      {"last-byte", lastByte, 0, 0, -1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir + "/" + c.name;
    if (!c.bytes.empty()) WriteFile(path, c.bytes);
    CExecutableImage image(path);
    // error() has to be read before OpenPE, which overwrites it for every kind but PE.
    EXPECT_EQ(image.error(), c.error);
    EXPECT_EQ(image.kind(), c.kind);
    EXPECT_EQ(image.headerOffset(), c.offset);
    EXPECT_EQ(image.OpenPE(), c.openPE);
    EXPECT_EQ(image.isPE(), c.openPE == 0);
  }
  // A FIFO is not opened, so nothing waits on it.
  const std::string fifo = dir + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(CExecutableImage(fifo).error(), 1);
}

// Each case breaks one condition of OpenPE: 97 is one section above the limit, 95 is one byte less
// than PE32 needs before its directories, 0xFFFF pushes the section table out of the file, and 25
// bytes cut the two-byte magic in half.
TEST(ExecutableImage, OpenPEChecksTheHeadersAgainstTheFile) {
  struct Case {
    const char* name;
    void (*damage)(Bytes&);
  } cases[] = {
      {"97 sections", [](Bytes& b) { qfn::StoreLE16(&b[kSignatureAt + 6], 97); }},
      {"optional header too small", [](Bytes& b) { qfn::StoreLE16(&b[kSignatureAt + 20], 95); }},
      {"section table past the end",
       [](Bytes& b) { qfn::StoreLE16(&b[kSignatureAt + 20], 0xFFFF); }},
      {"header cut", [](Bytes& b) { b.resize(kSignatureAt + 25); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes b = PeImage({"a.dll"});
    c.damage(b);
    CExecutableImage image(b.data(), static_cast<uint32_t>(b.size()));
    EXPECT_EQ(image.OpenPE(), 2);
    // Index 1 is in range, so the optional holds a null pointer instead of being empty; after a
    // failed OpenPE no directory or address may resolve.
    EXPECT_EQ(image.GetDataDirectory(1).value_or(nullptr), nullptr);
    EXPECT_EQ(image.RVAToPointer(kSectionAddress), nullptr);
  }
  // 96 sections whose table fits are taken.
  Bytes many = PeImage({"a.dll"});
  // The table of 96 entries takes 3840 bytes, and the file is sized to end 0x400 bytes after it.
  // OpenPE checks only that the table fits, so what the entries contain does not matter here.
  many.resize(kSectionTableAt + 96 * 40 + 0x400);
  qfn::StoreLE16(&many[kSignatureAt + 6], 96);
  CExecutableImage image(many.data(), static_cast<uint32_t>(many.size()));
  EXPECT_EQ(image.OpenPE(), 0);
}

TEST(ExecutableImage, DirectoriesAndRelativeAddresses) {
  Bytes b = PeImage({"kernel32.dll"});
  // Raw data shorter than the section: the rest of it has no bytes in the file.
  qfn::StoreLE32(&b[kSectionTableAt + 16], 0x180);
  // PE32 directories start 120 bytes after the signature and take 8 bytes each, so entry 2 is at
  // 136.
  qfn::StoreLE32(&b[kSignatureAt + 120 + 16], 0x2000);  // directory 2 at no section
  CExecutableImage image(b.data(), static_cast<uint32_t>(b.size()));
  ASSERT_EQ(image.OpenPE(), 0);
  EXPECT_EQ(image.GetDataDirectory(1).value(), b.data() + kSectionRaw);
  EXPECT_EQ(image.GetDataDirectorySize(1), 40);
  EXPECT_EQ(image.GetDataDirectory(0).value(), nullptr);  // address 0
  // Its address is nonzero but no section holds it, which gives the same null as an absent
  // directory.
  EXPECT_EQ(image.GetDataDirectory(2).value(), nullptr);
  EXPECT_FALSE(image.GetDataDirectory(16).has_value());
  EXPECT_EQ(image.GetDataDirectorySize(16), -1);
  // 0x17F is the last address backed by raw data; one further the section still exists in memory
  // but has no file bytes.
  EXPECT_EQ(image.RVAToFileOffset(kSectionAddress + 0x17F), kSectionRaw + 0x17F);
  EXPECT_EQ(image.RVAToFileOffset(kSectionAddress + 0x180), -1);
  EXPECT_EQ(image.RVAToPointer(kSectionAddress + 0x180), nullptr);
  EXPECT_EQ(image.RVAToFileOffset(kSectionAddress - 1), -1);
  EXPECT_EQ(svcimage::ImportNames(image), std::vector<std::string>{"kernel32.dll"});

  // The 64-bit layout: its directories start 136 bytes after the signature.
  Bytes wide = PeImage({});
  // Changing the magic alone switches OpenPE to the 64-bit layout: 24 + 112 = 136, so directory 1
  // has its address at 144 and its size at 148.
  qfn::StoreLE16(&wide[kSignatureAt + 24], 0x20B);
  qfn::StoreLE32(&wide[kSignatureAt + 136 + 8], kSectionAddress + 0x10);
  qfn::StoreLE32(&wide[kSignatureAt + 136 + 12], 20);
  CExecutableImage image64(wide.data(), static_cast<uint32_t>(wide.size()));
  ASSERT_EQ(image64.OpenPE(), 0);
  EXPECT_TRUE(image64.is64());
  EXPECT_EQ(image64.GetDataDirectory(1).value(), wide.data() + kSectionRaw + 0x10);
  EXPECT_EQ(image64.GetDataDirectorySize(1), 20);
}

// The damage aims at fixed places: 128 and 132 bytes after the signature are the address and size
// of the import directory, and 20 + 12 bytes into the section is the name field of the second
// descriptor. The names read before the damaged entry must be kept.
TEST(ExecutableImage, DamagedImportTablesEndTheirList) {
  struct Case {
    const char* name;
    void (*damage)(Bytes&);
    std::vector<std::string> names;
  } cases[] = {
      {"whole", [](Bytes&) {}, {"a.dll", "b.dll"}},
      {"directory larger than its section",
       [](Bytes& b) { qfn::StoreLE32(&b[kSignatureAt + 132], 0xFFFFFFFF); },
       {"a.dll", "b.dll"}},
      {"directory ends after one descriptor",
       [](Bytes& b) { qfn::StoreLE32(&b[kSignatureAt + 132], 39); },
       {"a.dll"}},
      {"directory outside the sections",
       [](Bytes& b) { qfn::StoreLE32(&b[kSignatureAt + 128], 0x5000); },
       {}},
      {"directory at the section's last bytes",
       [](Bytes& b) { qfn::StoreLE32(&b[kSignatureAt + 128], kSectionAddress + 0x1F0); },
       {}},
      {"name outside the sections",
       [](Bytes& b) { qfn::StoreLE32(&b[kSectionRaw + 20 + 12], 0x9000); },
       {"a.dll"}},
      {"name without its end",
       [](Bytes& b) {
         // The name starts three bytes before the section's end and all three are filled, so no
         // terminator lies within it.
         qfn::StoreLE32(&b[kSectionRaw + 20 + 12], kSectionAddress + kSectionSize - 3);
         std::memset(&b[kImageSize - 3], 'x', 3);
       },
       {"a.dll"}},
      {"section past the file's end",
       [](Bytes& b) {
         // Both sizes must grow, since the smaller one limits the section; then only the file's
         // end bounds the reads.
         qfn::StoreLE32(&b[kSectionTableAt + 8], 0x10000);
         qfn::StoreLE32(&b[kSectionTableAt + 16], 0x10000);
         qfn::StoreLE32(&b[kSignatureAt + 132], 0xFFFFFFFF);
         // Nonzero filler leaves no zero byte in the tail that could stop an overlong read early.
         std::memset(&b[kSectionRaw + 0x120], 0x41, kSectionSize - 0x120);
       },
       {"a.dll", "b.dll"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes b = PeImage({"a.dll", "b.dll"});
    c.damage(b);
    CExecutableImage image(b.data(), static_cast<uint32_t>(b.size()));
    ASSERT_EQ(image.OpenPE(), 0);
    EXPECT_EQ(svcimage::ImportNames(image), c.names);
  }
}

// Every length of a PE image and of an ELF program, each an exact heap copy.
TEST(ExecutableImage, EveryHeaderAndSectionCutShort) {
  const Bytes pe = PeImage({"a.dll", "b.dll"});
  for (std::size_t length = 0; length <= pe.size(); ++length) {
    SCOPED_TRACE(length);
    Bytes cut(pe.begin(), pe.begin() + static_cast<std::ptrdiff_t>(length));
    CExecutableImage image(cut.data(), static_cast<uint32_t>(cut.size()));
    if (image.OpenPE() != 0) continue;
    // Success needs the whole section table, which has at least one 40-byte entry.
    EXPECT_GE(length, kSectionTableAt + 40);
    // The results are ignored, since only the reads matter here; index 16 also covers the first
    // one out of range.
    for (unsigned i = 0; i <= 16; ++i) image.GetDataDirectory(i);
    const auto names = svcimage::ImportNames(image);
    // Cutting the file can lose names but must not add any.
    EXPECT_LE(names.size(), 2u);
    if (length == pe.size()) {
      EXPECT_EQ(names.size(), 2u);
    }
  }
  const Bytes elf = ReadFile(SVCIMAGE_PE_FIXTURES "/elf/prog");
  ASSERT_GT(elf.size(), 1000u) << "the ELF fixture was not built";
  svcimage::ElfImports whole;
  ASSERT_TRUE(svcimage::ReadElfImports(elf.data(), elf.size(), &whole));
  EXPECT_EQ(whole.needed, (std::vector<std::string>{"libpart.so", "libc.so.6"}));
  // Steps through every length below 8192 and then every 97th, which keeps the run short while
  // still cutting the later parts at many places.
  for (std::size_t length = 0; length < elf.size(); length += length < 8192 ? 1 : 97) {
    Bytes cut(elf.begin(), elf.begin() + static_cast<std::ptrdiff_t>(length));
    svcimage::ElfImports imports;
    // The return value is not checked because it depends on where the cut falls; the call must
    // stay within the copy and find no extra names.
    svcimage::ReadElfImports(cut.data(), cut.size(), &imports);
    EXPECT_LE(imports.needed.size(), 2u);
  }
}

}  // namespace
