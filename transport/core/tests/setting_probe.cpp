// Prints what the transport made of its setting (QTR_TRANSPORT, else QRP_FAMILIES) in
// this process: each transport in the order the setting gives them, on or off, and the
// values of the keywords named on the command line as each transport receives them.
//   qtr_probe_setting [KEYWORD ...]
//   transport ip.pipe on
//   port ip.pipe 1918
#include <cstdio>
#include <string>

#include "qtr/qtr.h"

namespace {

std::string Name(uint16_t protseq) {
  char text[64];
  uint32_t size = sizeof text - 1;
  if (QTR1_ProtseqToString(protseq, text, &size) != QTR1_STC_OK) return std::to_string(protseq);
  return std::string(text, size < sizeof text ? size : sizeof text - 1);
}

QTR1_stc_t PrintValue(uint16_t protseq, void*, const QTR1_keyvalue_t* value, void* keyword) {
  std::printf("%s %s %.*s\n", static_cast<const char*>(keyword), Name(protseq).c_str(),
              static_cast<int>(value->text_length), value->text);
  return QTR1_STC_OK;
}

}  // namespace

int main(int argc, char** argv) {
  uint16_t codes[64];
  uint32_t count = 64;
  if (QTR1_EnumTransports(&count, codes) != QTR1_STC_OK) {
    std::printf("FAILED enumeration\n");
    return 1;
  }
  for (uint32_t i = 0; i < count; ++i) {
    QTR1_queryprotseq_t query;
    bool off = QTR1_QueryProtseq(codes[i], &query, sizeof query) == QTR1_STC_TRANSPORTDISABLED;
    std::printf("transport %s %s\n", Name(codes[i]).c_str(), off ? "off" : "on");
  }
  for (int i = 1; i < argc; ++i) QTR1_ConfigKeyword(0, argv[i], PrintValue, 0, argv[i]);
  std::fflush(stdout);
  return 0;
}
