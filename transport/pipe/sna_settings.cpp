// The SNA pipe settings: LU alias, transaction program and mode names from
// the definition file in the product's configuration directory and from the
// environment.

#include <cctype>
#include <cstdio>
#include <cstring>

#include "pipe_trace.h"
#include "qfn/bss1.h"
#include "qfn/fixed_field.h"
#include "qfn/path.h"
#include "qfn/regular_file.h"
#include "sna.h"

QTRP_TRACE_UNIT();

namespace qtrs {

namespace {

struct FileWords {
  char alias[9] = "";
  char program[65] = "";
  char mode[9] = "";
  int count = 0;
};

// Only the first line counts: alias, transaction program and mode.
FileWords read_definition_file() {
  FileWords words;
  std::string path = qfn::InstallPath("config/QTHBSAFP");
  FILE* file = qfn::OpenRegularStream(path);
  if (file == nullptr) return words;
  char line[256];
  if (fgets(line, sizeof line, file) != nullptr)
    words.count = sscanf(line, "%8s %64s %8s", words.alias, words.program, words.mode);
  fclose(file);
  return words;
}

void construct(void* block) {
  auto* out = static_cast<QTRS_settings_t*>(block);
  FileWords words = read_definition_file();
  char program[256] = "";
  BSS1_Info(BSS1_INFO_PROGRAM, program, sizeof program);
  SettingSources sources{};
  if (words.count >= 1) sources.file_alias = words.alias;
  if (words.count >= 2) sources.file_program = words.program;
  if (words.count >= 3) sources.file_mode = words.mode;
  sources.program_info = program;
  sources.env_alias = BSS1_GetEnv("QRPFP_ALIAS=QRPFC_ALIAS=QTHBS_ALIAS", nullptr);
  sources.env_program = BSS1_GetEnv("QRPFP_TPNAME=QRPFC_TPNAME=QTHBS_TPNAME", nullptr);
  sources.env_mode = BSS1_GetEnv("QRPFP_MODE=QRPFC_MODE=QTHBS_MODE", nullptr);
  make_settings(sources, out);
}

BSS1_Descriptor descriptor = {sizeof(QTRS_settings_t), construct, nullptr, 0, nullptr};

}  // namespace

const QTRS_settings_t* settings() {
  return static_cast<QTRS_settings_t*>(BSS1_ResolveProcess(&descriptor, __FILE__, __LINE__));
}

std::string program_name_of(const char* name) {
  std::string result(name ? name : "");
  for (size_t i = 0; i < result.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(result[i]);
    if (isalpha(c)) result[i] = static_cast<char>(toupper(c));
    else if (i == 0 || !isgraph(c)) result[i] = '.';
  }
  return result;
}

bool make_settings(const SettingSources& sources, QTRS_settings_t* out) {
  memset(out, 0, sizeof *out);
  std::string alias = sources.file_alias ? sources.file_alias : "";
  std::string mode = sources.file_mode ? sources.file_mode : "ZXVOLMOD";
  std::string program;
  if (sources.file_program) {
    program = sources.file_program;
  } else {
    const char* name = sources.program_info && *sources.program_info ? sources.program_info : "SNASOCKETS";
    program = program_name_of(name);
  }
  if (sources.env_alias) alias = sources.env_alias;
  if (sources.env_program) program = sources.env_program;
  if (sources.env_mode) mode = sources.env_mode;
  if (alias.size() > 8) {
    QTRP_TRACE(RAS1_ERROR, "LU alias too long: %s", alias.c_str());
    return false;
  }
  if (program.size() > 64) {
    QTRP_TRACE(RAS1_ERROR, "TP name too long: %s", program.c_str());
    return false;
  }
  if (mode.size() > 8) {
    QTRP_TRACE(RAS1_ERROR, "MODE name too long: %s", mode.c_str());
    return false;
  }
  out->mode_length = static_cast<uint32_t>(mode.size());
  out->program_length = static_cast<uint32_t>(program.size());
  qfn::CopyToField(out->mode, mode, qfn::Pad::kBlank);
  qfn::CopyToField(out->program, program, qfn::Pad::kBlank);
  memcpy(out->alias, alias.data(), alias.size());
  QTRP_TRACE(RAS1_STATE, "AF_SNA configuration: Alias(%s) Mode(%.*s) TpName(%.*s)", out->alias,
             static_cast<int>(out->mode_length), out->mode, static_cast<int>(out->program_length),
             out->program);
  return true;
}

}  // namespace qtrs
