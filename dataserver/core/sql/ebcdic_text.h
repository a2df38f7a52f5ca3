// Statement text in EBCDIC (code page 037) through the RPC layer's code-page tables.
#pragma once

#include <cstddef>
#include <string>

namespace qlbcore {

/* The EBCDIC form of an ASCII text. */
std::string ToEbcdic(const std::string& ascii);
/* EBCDIC bytes as a trace shows them: every byte without a printable ASCII counterpart
 * becomes '?'. */
std::string EbcdicForTrace(const char* ebcdic, size_t length);

}  // namespace qlbcore
