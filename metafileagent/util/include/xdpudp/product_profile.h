// The product profile table: 50 entries read once at start-up from the product
// profile file (or the metafile agent's own defaults), then queried by index.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// 1 when the table is initialised (a second call after success does nothing), else 0.
// common_provider non-zero: no file, the own product code only.
int QAV0_InitializeProductSpec(const char* instance_name, int common_provider);
// The entry (null: not specified or switched off); null for an index outside 0-49 or
// before initialisation. Texts stay valid until the process ends.
const char* QAV0_QueryProductSpec(int index);
// 1 when the entry was set, 0 for an invalid index or before initialisation.
int QAV0_UpdateProductSpec(int index, const char* value);
// True when every character is a decimal digit (true for an empty text).
bool isNumeric(const char* text);

namespace xdpudp {
// The text of entry 22 (DP_PORT_OFFSET) as the number added to the providers' base ports:
// 0 when it is not set; a text that is no number from 0 to 57735 (so that the highest
// base port, 7800, plus the offset stays a port) is refused with a trace and 0 used.
int ProductPortOffset(const char* text);
// The text of entry 49 (REPORT_REQUEST_EXPIRATION) as seconds: 0 when it is not set; a
// text that is no number from 0 to 2147483647 is refused with a trace and 0 used.
int32_t ProductReportExpiration(const char* text);

// A product profile file line as it is stored: lines after the first are scrambled
// with a seed made from their length and position (position 1 is the "//PSF" line).
// record_number counts from 1; the line is given without its line end.
int32_t ProductSpecSeed(size_t line_length, int record_number);

// The longest keyword=value line a profile file can hold: the engine reads lines of up to
// 512 bytes with their line end.
inline constexpr size_t kMaxProductSpecLine = 510;

// The whole text of a product profile file holding these keyword=value lines (without
// line ends): the "//PSF" line, then every line scrambled as the engine restores it. False,
// with *too_long the 0-based index of the line, when a line is longer than the engine reads.
bool ProductProfileText(const std::vector<std::string>& lines, std::string* text, size_t* too_long);
}  // namespace xdpudp
