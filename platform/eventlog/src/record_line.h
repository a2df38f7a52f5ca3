// One stored line of the event-log store: the record's fields as blank-separated tokens,
// then "|" and the readable line that the writer has always written. README.md gives the
// layout.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "qevtlog/event_store.h"

namespace qevt::detail {

// The stored line of a record (without its line end); readable follows the "|".
std::string EncodeRecordLine(const EventRecord& record, std::string_view readable);
// The record of a stored line, or nothing for a damaged one.
std::optional<EventRecord> DecodeRecordLine(std::string_view line);
// The record number a stored line starts with, or nothing.
std::optional<uint32_t> RecordNumberOfLine(std::string_view line);

}  // namespace qevt::detail
