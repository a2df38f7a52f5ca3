// The SNA side of the pipe layer: the SNA address family (90-byte addresses
// naming a network, a logical unit, a mode and a transaction program, all in
// EBCDIC), the SNA pipe settings, and the identification vectors that carry
// SNA names during a pipe setup.
#pragma once

#include <cstdint>
#include <string>

#include "qtr/qtrp.h"

// Fields of an SNA endpoint address.
inline constexpr uint32_t SNA_NETWORK = 2;
inline constexpr uint32_t SNA_LU = 10;
inline constexpr uint32_t SNA_MODE = 18;
inline constexpr uint32_t SNA_PROGRAM = 26;
inline constexpr uint8_t EBCDIC_BLANK = 0x40;

// The SNA pipe settings of the process; all zero when they failed a check.
struct QTRS_settings_t {
  uint32_t mode_length;
  uint32_t program_length;
  char mode[8];          // ASCII, blank-padded
  char program[64];      // ASCII, blank-padded
  char alias[9];         // zero-terminated
};

namespace qtrs {

// The settings block, made on first use.
const QTRS_settings_t* settings();

// What the settings are made from: the definition file's three words and
// the three environment values (each may be null).
struct SettingSources {
  const char* file_alias;
  const char* file_program;
  const char* file_mode;
  const char* program_info;  // the program name the process reports
  const char* env_alias;
  const char* env_program;
  const char* env_mode;
};
// False (and an all-zero block) when a value is too long.
bool make_settings(const SettingSources& sources, QTRS_settings_t* out);
// A transaction program name made from a program name.
std::string program_name_of(const char* name);

}  // namespace qtrs
