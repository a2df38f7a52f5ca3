// Walks over the PE32 programs of the cross compiler: each module once, missing imports
// under their importer, names matched without regard to case, the library directory,
// and import names that are paths recorded as missing, never looked for.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "image_bytes.h"
#include "qtest/case_directory.h"
#include "svcimage/pe_import_walker.h"

namespace {

using svcbase::CModuleName;
using svcimage::CPEImportWalker;
using namespace svcimage_testing;

const std::string kFixtures = SVCIMAGE_PE_FIXTURES;

std::vector<std::string> Missing(const CModuleName* module) {
  std::vector<std::string> names;
  for (const CModuleName* m = module->NextEntry(nullptr); m != nullptr; m = module->NextEntry(m)) {
    names.push_back(m->fullName());
  }
  return names;
}

std::multiset<std::string> Walked(const CPEImportWalker& walker) {
  std::multiset<std::string> names;
  for (const CModuleName* m = walker.NextModule(nullptr); m != nullptr; m = walker.NextModule(m)) {
    names.insert(m->baseName());
  }
  return names;
}

void RequireFixtures() {
  ASSERT_TRUE(std::filesystem::exists(kFixtures + "/walk/prog.exe"))
      << "the PE32 programs were not built: i686-w64-mingw32-gcc ('" SVCIMAGE_MINGW_GCC
         "') is needed at build time (package gcc-mingw-w64-i686)";
}

TEST(ImportWalker, WalksEachModuleOnceAndListsMissingOnesUnderTheirImporter) {
  RequireFixtures();
  // prog imports KERNEL32.dll, alpha, beta and missing.dll; alpha and beta import each
  // other, and alpha imports "kernel32.DLL" too.
  CPEImportWalker walker(kFixtures + "/walk/prog.exe");
  EXPECT_EQ(walker.result(), 0);
  EXPECT_EQ(walker.count(), 4);
  EXPECT_EQ(Walked(walker),
            (std::multiset<std::string>{"prog.exe", "KERNEL32.dll", "alpha.dll", "beta.dll"}));
  const CModuleName* prog = walker.FindModule("PROG.EXE", false);
  ASSERT_NE(prog, nullptr);
  EXPECT_EQ(prog->fullName(), kFixtures + "/walk/prog.exe");
  EXPECT_EQ(walker.FindModule(kFixtures + "/walk/Prog.exe", true), prog);
  EXPECT_EQ(walker.FindModule("prog.exe", true), nullptr);
  EXPECT_EQ(Missing(prog), std::vector<std::string>{"missing.dll"});
  for (const char* name : {"alpha.dll", "beta.dll", "kernel32.DLL"}) {
    const CModuleName* module = walker.FindModule(name, false);
    ASSERT_NE(module, nullptr) << name;
    EXPECT_TRUE(Missing(module).empty()) << name;
  }
  EXPECT_EQ(walker.FindModule("kernel32.DLL", false)->baseName(), "KERNEL32.dll");
  // The first module of the list is the newest.
  EXPECT_EQ(walker.NextModule(walker.NextModule(nullptr)) != nullptr, true);
  EXPECT_NE(walker.NextModule(nullptr), prog);
}

TEST(ImportWalker, LooksInTheLibraryDirectoryAfterTheProgramsOwn) {
  RequireFixtures();
  CPEImportWalker walker(kFixtures + "/lone/lone.exe");
  EXPECT_EQ(walker.result(), 0);
  const CModuleName* gamma = walker.FindModule("gamma.dll", false);
  ASSERT_NE(gamma, nullptr);
  EXPECT_EQ(gamma->fullName(), kFixtures + "/libdir/Gamma.DLL");
  EXPECT_TRUE(Missing(walker.FindModule("lone.exe", false)).empty());
}

TEST(ImportWalker, ResultCodesAndTheirTexts) {
  const std::string dir = qtest::NamedDirectory("codes", true);
  WriteFile(dir + "/text.exe", Bytes(100, 'a'));
  WriteFile(dir + "/dos.exe", DosHeader(0x1C, 0x80, 0x100));
  Bytes ne = DosHeader(0x40, 0x80, 0x100);
  ne[0x80] = 'N';
  ne[0x81] = 'E';
  WriteFile(dir + "/ne.exe", ne);
  struct Case {
    const char* name;
    int result;
  } cases[] = {{"none.exe", 1}, {"text.exe", 2}, {"dos.exe", 2}, {"ne.exe", 2}};
  for (const Case& c : cases) {
    CPEImportWalker walker(dir + "/" + c.name);
    EXPECT_EQ(walker.result(), c.result) << c.name;
    EXPECT_EQ(walker.count(), 0) << c.name;
    EXPECT_EQ(walker.NextModule(nullptr), nullptr) << c.name;
  }
  const char* texts[] = {"No error", "File not found", "Not a PE file", "General failure",
                         "<Error ?}"};
  for (int code = 0; code <= 4; ++code) {
    EXPECT_STREQ(CPEImportWalker::GetErrorText(code), texts[code]);
  }
  EXPECT_STREQ(CPEImportWalker::GetErrorText(-1), "<Error ?}");
}

TEST(ImportWalker, ImportNamesThatArePathsAreMissingAndNeverLookedFor) {
  const std::string dir = qtest::NamedDirectory("paths", true);
  std::filesystem::create_directories(dir + "/sub");
  // Each name would lead to a real library if it were followed.
  const Bytes library = PeImage({});
  WriteFile(dir + "/sub/x.dll", library);
  WriteFile(dir + "/x.dll", library);
  const std::vector<std::string> names = {"sub/x.dll", "sub\\x.dll", "../paths/x.dll",
                                          dir + "/x.dll", "C:x.dll"};
  WriteFile(dir + "/sub/prog.exe", PeImage(names));
  CPEImportWalker walker(dir + "/sub/prog.exe");
  EXPECT_EQ(walker.result(), 0);
  EXPECT_EQ(walker.count(), 1);
  std::vector<std::string> missing = Missing(walker.FindModule("prog.exe", false));
  std::reverse(missing.begin(), missing.end());
  EXPECT_EQ(missing, names);
}

}  // namespace

namespace {

TEST(ImportWalker, AModuleImportedTwiceByOneTableIsWalkedOnce) {
  const std::string dir = qtest::NamedDirectory("twice", true);
  WriteFile(dir + "/x.dll", PeImage({"prog.exe"}));
  WriteFile(dir + "/prog.exe", PeImage({"x.dll", "X.DLL", "x.dll"}));
  CPEImportWalker walker(dir + "/prog.exe");
  EXPECT_EQ(walker.result(), 0);
  EXPECT_EQ(Walked(walker), (std::multiset<std::string>{"prog.exe", "x.dll"}));
  EXPECT_TRUE(Missing(walker.FindModule("prog.exe", false)).empty());
  EXPECT_TRUE(Missing(walker.FindModule("x.dll", false)).empty());
}

}  // namespace
