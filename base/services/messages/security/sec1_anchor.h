// The security-exit anchor: the exits configured by QBS_SEC1, read once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qbscore/sec1.h"

namespace qbs::sec {

inline constexpr std::size_t kEntryNameMax = 32;
inline constexpr std::size_t kProgramNameMax = 128;
inline constexpr std::size_t kClassMax = 8;
inline constexpr char kExitLibrary[] = "qbssecux.dll";

enum ExitMode : int32_t { kNone = 0, kEntryPoint = 1, kProgram = 2 };

struct ClassMapping {
  std::string caller;
  std::string exit;
};

struct Anchor {
  char eye[4];  // "SECA"
  SEC1_validation_exit_t command_exit;
  SEC1_data_exit_t request_exit;
  SEC1_data_exit_t data_exit;
  SEC1_encode_exit_t encode_exit;
  std::string command_name;
  std::string request_name;
  std::string data_name;
  std::string encode_name;
  int32_t validation_mode;
  int32_t request_mode;
  int32_t data_mode;
  bool encode;
  std::vector<ClassMapping> class_map;
};

// The anchor (built at the first call of the process), or null.
const Anchor* anchor();

// The message base of the base services' own messages.
const char* message_base_name();

// Writes one message of the base services' message base; false when the base
// cannot be opened.
bool write_message(const char* id, int32_t count, const char* first, const char* second = nullptr);

}  // namespace qbs::sec
