// Post messages: the process-wide category table, the test whether a message came in
// EBCDIC, the acknowledgement stamp, and one message into a row of the post table.
#pragma once

#include <netinet/in.h>

#include <string>
#include <string_view>
#include <vector>

struct DP_Anchor;
struct SourceEntry;

// The largest post message: one datagram or what one TCP read returns.
inline constexpr int kMaxPostMessage = 4096;
// Characters of the acknowledgement stamp; no terminator is sent.
inline constexpr int kPostAckStampSize = 26;

// Fills the post source's attribute values from the message, sends the row and returns
// the acknowledgement stamp: a process-wide area that stays valid until the next message
// (empty when the source has no post attributes). The sender is the source's I/O entry's
// sourceAddr; the retries of a row that could not be sent end with the source's task.
const char* QAVP_LoadPostAttributeData(DP_Anchor* anchor, SourceEntry* source, const char* message,
                                       int length);
// True when the message is to be read as EBCDIC: none of its bytes is an ASCII letter or
// digit and it is not valid UTF-8 (EBCDIC letters and digits never are), so that text in
// another script or punctuation alone stays as sent.
bool QAVP_CheckDataConversion(const char* data, int length);

namespace xdpudp {

// The category table: 16 slots of a letter and a text; a blank letter marks a free slot.
inline constexpr int kPostCategorySlots = 16;
struct PostCategory {
  char letter = ' ';
  std::string text;
  bool operator==(const PostCategory&) const = default;
};

// The ten predefined categories in slots 0 to 9 (slot 0, I "Information", the default),
// the other six free.
void ResetPostCategories();
// A copy of the 16 slots.
std::vector<PostCategory> PostCategories();
// Applies a QAVP_POST_CATEGORY value: "L=text" items separated by ","; a text replaces
// the letter's text or takes the first free slot, an empty text frees the letter's slot.
void ApplyPostCategoryChanges(std::string_view value);
// The slot of the letter (any case), or -1.
int FindPostCategory(char letter);

// The stamp of a message: the sender's IPv4 address (of IPv6 the first four bytes) as
// eight hexadecimal digits, last byte first; YYMMDDHHMMSS from the 16-character engine
// time stamp; the category letter; the check sum of the text as five digits.
std::string MakePostAckStamp(const sockaddr_in6& sender, std::string_view timeStamp, char letter,
                             std::string_view text);

// The fields of a message at the delimiter: a run of delimiters counts as one, leading
// ones are skipped; at most maxFields fields.
std::vector<std::string_view> SplitPostFields(std::string_view message, std::string_view delimiter,
                                              size_t maxFields);

}  // namespace xdpudp
