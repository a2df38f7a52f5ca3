// The message text builder and parameter formatter: parameters formatted by
// the definition's conversions into UTF-16, and the texts built with them.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>

#include "msg_internal.h"

namespace qbs::msg {

inline constexpr int32_t kMaxParameters = 25;
inline constexpr std::size_t kFormatsUsed = 59;

// The definition's formats as used: at most 59 characters, trailing white space removed.
std::string used_formats(const std::string& formats);

// Formats `count` parameters into the block (UTF-16 strings back to back);
// *block_bytes: capacity in, bytes used out; pointers[i] gets parameter i.
// 0 or 6.
int32_t FormatParms(char16_t* block, uint32_t* block_bytes, int32_t count, const char16_t** pointers,
                    const std::string& formats, va_list arguments);

// Expands the template's "&n" and "&&" into the output (prefixed with the id
// and two blanks when an id is given). *length: capacity in bytes in, units
// out. 0 or 1.
int32_t BuildText(char16_t* output, uint32_t* length, const char* id, const std::u16string& text, int32_t count,
                  const char16_t* const* pointers);

// Both texts of a message. On failure both lengths are 0.
int32_t BuildMsg(int32_t count, va_list arguments, const MessageEntry& entry, char16_t* text, uint32_t* text_length,
                 char16_t* explanation, uint32_t* explanation_length, char16_t* block, uint32_t* block_bytes);

}  // namespace qbs::msg
