// Catalogue texts through the rewrite into character data, the parse and displayMsg with
// parameters from the input; affinity answers through the online readers.
//
// Input: the first byte chooses. Even: a catalogue; the text up to the first NUL is the
// file, the rest parameters separated by NULs (at most 8). Odd: an affinity answer.
#include <sys/stat.h>
#include <unicode/unistr.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "qclcore/affinity.h"
#include "qclcore/messages.h"
#include "qclcore/xml_document.h"
#include "recording_client.h"

namespace {

std::string CatalogueDirectory() {
  static const std::string directory = [] {
    char pattern[] = "/tmp/cli_catalogue_fuzz.XXXXXX";
    std::string made = mkdtemp(pattern) != nullptr ? pattern : "/tmp";
    std::string locale = made + "/en_US";
    mkdir(locale.c_str(), 0700);
    setenv("QCLFILEPATH", made.c_str(), 1);
    setenv("LANG", "en_US.UTF-8", 1);
    return made;
  }();
  return directory;
}

void Catalogue(const std::string& file, std::vector<std::string>& parameters) {
  icu::UnicodeString wide = icu::UnicodeString::fromUTF8(file);
  std::vector<char16_t> text(wide.getBuffer(), wide.getBuffer() + wide.length());
  text.push_back(u'\0');
  char* processed = nullptr;
  if (fillWithCDATA(text.data(), &processed) != 0) return;
  QOP_XML document;
  const bool parses =
      processed[0] != '\0' &&
      document.parseMessage(processed, static_cast<int>(std::strlen(processed))) == QOP_XML_OK;
  std::free(processed);
  // Only a catalogue that loads reaches displayMsg, which ends the process on the others.
  if (!parses) return;
  const std::string path = CatalogueDirectory() + "/en_US/fuzz.xml";
  FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return;
  std::fwrite(file.data(), 1, file.size(), out);
  std::fclose(out);
  std::vector<char*> pointers;
  for (std::string& parameter : parameters) pointers.push_back(parameter.data());
  for (const char* id : {"001I", "004I", "010E"}) {
    char* shown =
        displayMsg(id, pointers.data(), "fuzz.xml", 0, static_cast<int>(pointers.size()), 0);
    std::free(shown);
  }
}

void Answer(const std::string& answer) {
  recording::Reset();
  recording::Next().answer = answer.c_str();
  QCL_Connection connection{};
  char protocol[] = "http://", host[] = "hub", port[] = "1920";
  connection.protocol = protocol;
  connection.host = host;
  connection.port = port;
  std::vector<std::string> first, second;
  getTextfrmPcode(&connection, "LQ", &first, &second);
  recording::Next().answer = answer.c_str();
  getPcodefrmAff(&connection, "000", &first, nullptr);
  recording::Next().answer = answer.c_str();
  getAfffrmText(&connection, "Linux OS", nullptr, &second);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] % 2 == 1) {
    Answer(input.c_str());
    return 0;
  }
  std::vector<std::string> pieces;
  size_t at = 0;
  for (size_t nul; (nul = input.find('\0', at)) != std::string::npos && pieces.size() < 9;
       at = nul + 1)
    pieces.push_back(input.substr(at, nul - at));
  if (pieces.size() < 9) pieces.push_back(input.substr(at));
  const std::string file = pieces.front();
  std::vector<std::string> parameters(pieces.begin() + 1, pieces.end());
  Catalogue(file, parameters);
  return 0;
}
