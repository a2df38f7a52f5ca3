// End to end: the reader against objdump's listing of two PE32 programs, and the walker
// against ldd for an ELF program whose library was removed after the link.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "qfn/bytes.h"
#include "qtest/case_directory.h"
#include "qtest/child_process.h"
#include "svcimage/executable_image.h"
#include "svcimage/pe_import_walker.h"

namespace {

using svcimage::CExecutableImage;

std::string Tool(const char* variable) {
  const char* path = std::getenv(variable);
  return path == nullptr ? std::string() : path;
}

// The tool's standard output; the case fails when the tool is missing or fails.
std::string RunTool(const std::vector<std::string>& arguments) {
  if (arguments[0].empty() || !std::filesystem::exists(arguments[0])) {
    ADD_FAILURE() << "tool not found for " << arguments.back();
    return {};
  }
  auto output = qtest::RunProgram(arguments, "");
  if (!output) ADD_FAILURE() << arguments[0] << " failed on " << arguments.back();
  return output.value_or("");
}

struct ObjdumpImports {
  uint64_t imageBase = 0;
  uint32_t address = 0;
  uint32_t size = 0;
  std::vector<std::string> names;
  uint64_t fileOffset = 0;  // of the directory, from the section headers
};

ObjdumpImports ReadObjdump(const std::string& objdump, const std::string& program) {
  ObjdumpImports out;
  std::istringstream lines(RunTool({objdump, "-p", program}));
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string first, second;
    words >> first;
    if (first == "ImageBase") words >> std::hex >> out.imageBase;
    if (first == "Entry" && (words >> second) && second == "1") {
      words >> std::hex >> out.address >> out.size;
    }
    const auto at = line.find("DLL Name: ");
    if (at != std::string::npos) out.names.push_back(line.substr(at + 10));
  }
  std::istringstream sections(RunTool({objdump, "-h", program}));
  for (std::string line; std::getline(sections, line);) {
    std::istringstream words(line);
    int index = -1;
    std::string name;
    uint64_t size = 0, vma = 0, lma = 0, offset = 0;
    if (!(words >> index >> name >> std::hex >> size >> vma >> lma >> offset)) continue;
    const uint64_t rva = vma - out.imageBase;
    if (out.address >= rva && out.address < rva + size) out.fileOffset = offset + out.address - rva;
  }
  return out;
}

TEST(ImageTools, ImportDirectoryAsObjdumpListsIt) {
  const std::string objdump = Tool("SVCIMAGE_OBJDUMP");
  for (const char* program : {"/walk/prog.exe", "/hello.exe"}) {
    SCOPED_TRACE(program);
    const std::string path = std::string(SVCIMAGE_PE_FIXTURES) + program;
    ASSERT_TRUE(std::filesystem::exists(path)) << "PE32 fixtures not built (gcc-mingw-w64-i686)";
    const ObjdumpImports expected = ReadObjdump(objdump, path);
    ASSERT_FALSE(expected.names.empty());
    CExecutableImage image(path);
    ASSERT_EQ(image.OpenPE(), 0);
    const uint8_t* directory = image.GetDataDirectory(1).value_or(nullptr);
    ASSERT_NE(directory, nullptr);
    EXPECT_EQ(image.GetDataDirectorySize(1), expected.size);
    EXPECT_EQ(static_cast<uint64_t>(directory - image.base()), expected.fileOffset);
    std::vector<std::string> names;
    for (const uint8_t* d = directory; qfn::LoadLE32(d + 12) != 0; d += 20) {
      const uint8_t* name = image.RVAToPointer(qfn::LoadLE32(d + 12));
      ASSERT_NE(name, nullptr);
      names.emplace_back(reinterpret_cast<const char*>(name));
    }
    EXPECT_EQ(names, expected.names);
  }
}

TEST(ImageTools, RemovedLibraryIsMissingAsLddSays) {
  const std::string gcc = Tool("SVCIMAGE_GCC");
  const std::string ldd = Tool("SVCIMAGE_LDD");
  const std::string dir = qtest::NamedDirectory("elf", true);
  std::ofstream(dir + "/gone.c") << "int gone(void) { return 3; }\n";
  std::ofstream(dir + "/main.c") << "int gone(void);\nint main(void) { return gone(); }\n";
  RunTool({gcc, "-shared", "-fPIC", "-o", dir + "/libgone.so", dir + "/gone.c"});
  RunTool({gcc, "-o", dir + "/prog", dir + "/main.c", "-L" + dir, "-lgone"});
  ASSERT_TRUE(std::filesystem::remove(dir + "/libgone.so"));

  // The libraries of the program itself: one preloaded into the test run (faketime's, with
  // what it needs) is none of its own.
  std::set<std::string> lddFound, lddMissing;
  std::istringstream lines(RunTool({"/usr/bin/env", "-u", "LD_PRELOAD", ldd, dir + "/prog"}));
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string name, arrow, target;
    words >> name >> arrow >> target;
    if (arrow == "=>" && target == "not") lddMissing.insert(name);
    if (arrow == "=>" && target.rfind('/', 0) == 0) lddFound.insert(name);
  }
  ASSERT_EQ(lddMissing, std::set<std::string>{"libgone.so"});

  svcimage::CPEImportWalker walker(dir + "/prog");
  ASSERT_EQ(walker.result(), 0);
  std::set<std::string> walked, missing;
  for (auto* m = walker.NextModule(nullptr); m != nullptr; m = walker.NextModule(m)) {
    walked.insert(m->baseName());
    for (auto* n = m->NextEntry(nullptr); n != nullptr; n = m->NextEntry(n)) {
      missing.insert(n->fullName());
    }
  }
  EXPECT_EQ(missing, lddMissing);
  for (const std::string& name : lddFound) EXPECT_EQ(walked.count(name), 1u) << name;
  const auto* prog = walker.FindModule("prog", false);
  ASSERT_NE(prog, nullptr);
  ASSERT_NE(prog->NextEntry(nullptr), nullptr);
  EXPECT_EQ(prog->NextEntry(nullptr)->fullName(), "libgone.so");
}

}  // namespace
