#include "catalogue_tree.h"

#include <gtest/gtest.h>
#include <unicode/ucnv.h>
#include <unicode/uloc.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "qtest/test_directory.h"

namespace qcltest {

CatalogueTree::CatalogueTree(const std::string& locale)
    : root_(qtest::FreshDirectory("catalogues")) {
  setenv("QCLFILEPATH", root_.c_str(), 1);
  UErrorCode error = U_ZERO_ERROR;
  uloc_setDefault(locale.c_str(), &error);
  ucnv_setDefaultName("UTF-8");
}

CatalogueTree::~CatalogueTree() {
  unsetenv("QCLFILEPATH");
  std::error_code error;
  std::filesystem::remove_all(root_, error);
}

void CatalogueTree::Write(const std::string& locale, const std::string& file,
                          const std::string& text) {
  std::filesystem::create_directories(root_ + "/" + locale);
  std::ofstream(root_ + "/" + locale + "/" + file, std::ios::binary) << text;
}

void CatalogueTree::Messages(const std::string& file, const std::string& messages) {
  Write("en_US", file,
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Messages>\n<Copyright>(c) "
        "<b>us</b></Copyright>\n" +
            messages + "\n</Messages>\n");
}

std::string Printed(const std::function<void()>& call) {
  fflush(stdout);
  testing::internal::CaptureStdout();
  call();
  fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

std::string Output(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char chunk[4096];
  size_t got;
  while ((got = fread(chunk, 1, sizeof chunk, pipe)) > 0) out.append(chunk, got);
  pclose(pipe);
  return out;
}

bool Have(const std::string& program) {
  return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace qcltest
