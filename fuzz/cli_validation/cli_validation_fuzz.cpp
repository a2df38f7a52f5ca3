// Validation files and command lines through inputValidation, values through
// ValidationExp, SITINFO texts through validateEvantra, object-list files through
// getObjectList.
//
// Input: the first byte chooses (modulo 4). 0: a validation file up to the first NUL,
// then command-line entries separated by NULs. 1: the same file, then a value and the
// delimiters for ValidationExp. 2: a SITINFO text. 3: an object-list file.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "qclcore/text_utilities.h"
#include "qclcore/validation.h"

namespace {

// The static initializer runs on the first call only, so every input of the process shares one
// directory and its files are overwritten, not added to. Call it before the library functions: it
// also sets the environment variable and writes the usage texts they depend on.
const std::string& Directory() {
  static const std::string directory = [] {
    // mkdtemp replaces the X's in place, hence a writable array and not a string literal; if it
    // fails, /tmp itself is used.
    char pattern[] = "/tmp/cli_validation_fuzz.XXXXXX";
    std::string made = mkdtemp(pattern) != nullptr ? pattern : "/tmp";
    mkdir((made + "/en_US").c_str(), 0700);
    // validateEvantra reads the usage texts; a missing catalogue would end the process.
    FILE* usage = std::fopen((made + "/en_US/qclsitUsg.xml").c_str(), "w");
    if (usage != nullptr) {
      std::fputs("<Messages>", usage);
      const char* texts[][2] = {{"042U", "SEV"},  {"043U", "TFWD"},  {"044U", "TDST"},
                                {"053U", "ATOM"}, {"054U", "COUNT"}, {"051U", "Y"},
                                {"052U", "N"}};
      for (auto& text : texts)
        std::fprintf(usage, "<Message ID=\"QCLUSG%s\"><MsgText>%s</MsgText></Message>", text[0],
                     text[1]);
      std::fputs("</Messages>", usage);
      std::fclose(usage);
    }
    setenv("QCLFILEPATH", made.c_str(), 1);
    return made;
  }();
  return directory;
}

// Opening with "wb" truncates, so nothing of an earlier input's longer file remains, and it keeps
// NUL bytes as they are.
void WriteFile(const std::string& path, const std::string& text) {
  FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return;
  std::fwrite(text.data(), 1, text.size(), out);
  std::fclose(out);
}

// Splits at NULs into at most `most` pieces, the last keeping any further NULs: with 4,
// "a\0b\0c\0d\0e" gives "a", "b", "c" and "d\0e". Empty input still gives one empty piece, so
// callers may use pieces[0] unchecked.
std::vector<std::string> Pieces(const std::string& input, size_t most) {
  std::vector<std::string> pieces;
  size_t at = 0;
  for (size_t nul; pieces.size() + 1 < most && (nul = input.find('\0', at)) != std::string::npos;
       at = nul + 1)
    pieces.push_back(input.substr(at, nul - at));
  pieces.push_back(input.substr(at));
  return pieces;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The selector byte must exist before data[0] is read and size - 1 is computed.
  if (size == 0) return 0;
  const std::string& directory = Directory();
  const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 4) {
    case 0: {
      std::vector<std::string> pieces = Pieces(input, 12);
      WriteFile(directory + "/qclfuzzVld.xml", pieces[0]);
      std::vector<std::string> entries = {"opsctl", "FUZZ"};
      entries.insert(entries.end(), pieces.begin() + 1, pieces.end());
      std::vector<char*> pointers;
      // Pointers are taken only once entries is complete, since a later insertion could move the
      // strings and leave them dangling.
      for (std::string& entry : entries) pointers.push_back(entry.data());
      char* result = nullptr;
      inputValidation(static_cast<int>(pointers.size()), pointers.data(), &result);
      // The caller frees the result; it starts as null, which free accepts, in case none is set.
      std::free(result);
      break;
    }
    case 1: {
      std::vector<std::string> pieces = Pieces(input, 4);
      WriteFile(directory + "/qclfuzzVld.xml", pieces[0]);
      // Pieces the input lacks get defaults: a file alone is checked with option "name", an empty
      // value and null delimiters.
      std::string option = pieces.size() > 1 ? pieces[1] : "name";
      std::string value = pieces.size() > 2 ? pieces[2] : "";
      const char* delimiters = pieces.size() > 3 ? pieces[3].c_str() : nullptr;
      int passed = 0;
      ValidationExp("fuzz", option.c_str(), value.data(), &passed, delimiters);
      break;
    }
    case 2: {
      // Going through c_str() cuts the text at its first NUL, so size() below equals the length a
      // C string reader sees.
      std::string sitinfo = input.c_str();
      // validateEvantra is given no output size, so the room is fixed here: a text of 10
      // characters gets 13 bytes.
      std::vector<char> out(sitinfo.size() + 3);
      validateEvantra(sitinfo.data(), {"1", "2", "10"}, out.data());
      break;
    }
    default: {
      // Rewritten each time because the other cases leave fuzzed content under the same name; here
      // only the list file varies.
      WriteFile(directory + "/qclfuzzVld.xml",
                "<C><Command><name Short=\"-n\" ValidationRegExp=\"[A-Za-z_]\"/></Command></C>");
      WriteFile(directory + "/list.txt", input);
      std::vector<std::string> names, errors;
      getObjectList((directory + "/list.txt").c_str(), &names, &errors, "fuzz", "name");
      break;
    }
  }
  return 0;
}
