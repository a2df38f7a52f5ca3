/* The DSR texts the data-server requester writes with the failures of its calls: DSR n is
 * entry n - 1 of the table. */
#pragma once

extern "C" {

constexpr int QLB_DSR_MESSAGE_COUNT = 60;
extern const char* const QLB_DsrMessages[QLB_DSR_MESSAGE_COUNT];

}  // extern "C"

namespace qlbcore {

/* The text of DSR number (1 to 60). */
inline const char* DsrMessage(int number) { return QLB_DsrMessages[number - 1]; }

}  // namespace qlbcore
