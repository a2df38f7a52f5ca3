// The store's messages (QBS0001 and the databases' QBS0002, QBS0003, QBS0004, QBS0101): written
// with one parameter to the message base the setting QBS_QBSMSGBASE names. When the base
// cannot be opened no message is written.
#pragma once

namespace qbsfiles {

void WriteStoreMessage(const char* id, const char* parameter);

}  // namespace qbsfiles
