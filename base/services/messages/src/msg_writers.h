// The message writers: registered writers with the message buffer and the
// universal channel, the message log (console or file) with the event log,
// and the destination-file writer.
#pragma once

#include <cstdint>

#include "msg_internal.h"

namespace qbs::msg {

// Under the anchor's lock: the universal channel, the message buffer, then
// every registered writer in order. 0.
int32_t WriteToWriter(qbsms_anchor_t& anchor, const char* id, const char16_t* text, uint32_t text_bytes,
                      const char16_t* explanation, uint32_t explanation_bytes, int32_t severity,
                      const char16_t* parameters, uint32_t parameter_bytes);

// Appends the text (with its id prefix) as one line: 0, or 5.
int32_t AppendMsgToFile(const char* file_name, const char16_t* text, uint32_t text_bytes);

}  // namespace qbs::msg
