// The core's console routines as a program, for tests that drive them from outside: on a
// pseudo-terminal, or under another locale.
//   message <catalogue> <id> [parameter...]    displayMsg, printed
//   name <size> <allow empty: 0|1>              getUserName, the name shown in brackets
//   password <size> <expected>                  getPassword, only whether it matched
//   req|resp <catalogue> <id> <parameter>       getUserReq / getUserResp
//   decipher <cipher tag>                       decriptFile: the text, or "failed 8"
//   parse <file>                                the file through the document model: its
//                                               result and the longest value's length
// QCL_TOOL_CODEPAGE names the process's default converter and QCL_TOOL_LOCALE its ICU
// locale, as a console of that code page has them. Debian's ICU always reports UTF-8 as
// the default converter, so the program answers ICU's question itself: its definition
// takes the place of the library's for every caller in the process.
#include <unicode/ucnv.h>
#include <unicode/uloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "qbscore/cry.h"
#include "qclcore/messages.h"
#include "qclcore/prompts.h"
#include "qclcore/text_utilities.h"
#include "qclcore/xml_document.h"

U_CAPI const char* U_EXPORT2 ucnv_getDefaultName() {
  const char* codepage = std::getenv("QCL_TOOL_CODEPAGE");
  return codepage != nullptr ? codepage : "UTF-8";
}

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  if (const char* locale = std::getenv("QCL_TOOL_LOCALE")) {
    UErrorCode error = U_ZERO_ERROR;
    uloc_setDefault(locale, &error);
  }
  const std::string mode = argv[1];
  if (mode == "message" && argc >= 4) {
    std::vector<char*> parameters(argv + 4, argv + argc);
    displayMsg(argv[3], parameters.empty() ? nullptr : parameters.data(), argv[2], 1,
               static_cast<int>(parameters.size()), 1);
    return 0;
  }
  if (mode == "name" && argc == 4) {
    char* name = getUserName(std::atoi(argv[2]), argv[3][0] == '1' ? 1 : 0);
    std::printf("\nname=[%s]\n", name);
    std::free(name);
    return 0;
  }
  if (mode == "password" && argc == 4) {
    char* password = getPassword(std::atoi(argv[2]));
    std::printf("\npassword %s, %zu characters\n",
                std::strcmp(password, argv[3]) == 0 ? "matched" : "differed",
                std::strlen(password));
    std::free(password);
    return 0;
  }
  if ((mode == "req" || mode == "resp") && argc == 5) {
    const char answer = mode == "req" ? getUserReq(argv[4], argv[2], argv[3])
                                      : getUserResp(argv[4], argv[2], argv[3]);
    std::printf("\nanswer=%c\n", answer);
    return 0;
  }
  if (mode == "decipher" && argc == 3) {
    char* text = nullptr;
    const int result = decriptFile(argv[2], &text);
    if (result != 0) {
      std::printf("failed %d\n", result);
    } else {
      std::printf("%s\n", text);
      CRY_Free(text);
    }
    return 0;
  }
  if (mode == "parse" && argc == 3) {
    std::ifstream in(argv[2], std::ios::binary);
    const std::string text(std::istreambuf_iterator<char>(in), {});
    QOP_XML document;
    const int result = document.parseMessage(text.c_str(), static_cast<int>(text.size()));
    uint32_t longest = 0;
    for (QOP_DOMNode* node = document.getRoot(); node != nullptr; node = node->getFirstChild())
      if (node->getValueLength() > longest) longest = node->getValueLength();
    std::printf("result %d, longest value %u\n", result, longest);
    return 0;
  }
  return 2;
}
