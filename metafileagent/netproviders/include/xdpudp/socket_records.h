// The socket partner's record stream, without sockets: wake-up and in-band records, the
// association record that names a new partner's metafile, the acknowledgement a table's
// //CONFIRM asks for, and the assembly of newline-ended records split over TCP reads.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct IOEntry;

namespace xdpudp {

inline constexpr std::string_view kShutdownWakeText = "*DP*SOCKET*SELECT*SHUTDOWN*INTERRUPT*";
inline constexpr std::string_view kDeleteWakeText = "*DP*SOCKET*SELECT*DELETE*INTERRUPT*";
inline constexpr std::string_view kEndInputRecord = "//END-DP-INPUT";
inline constexpr std::string_view kCommandEnabledRecord = "//SOCKET-COMMAND-ENABLED=";
inline constexpr std::string_view kSetSourceNameRecord = "//SETSOURCENAME=";
inline constexpr std::string_view kClearPriorDataRecord = "//CLEAR-PRIOR-DATA";
// The largest record of a partner, and of one read.
inline constexpr int kMaxSocketRecord = 4096;

// True for a datagram that is one of the whole wake-up texts. Only the server's own
// wake-up stops its wait; a partner's datagram that merely begins like one ("*", "*DP")
// is data.
bool IsWakeUpText(const char* data, int length);
// The data begins with the EBCDIC form of "//".
bool BeginsWithEbcdicSlashes(const char* data, int length);
// "//END-DP-INPUT", "//SOCKET-COMMAND-ENABLED=" and, when asked, "//SETSOURCENAME=" and
// "//CLEAR-PRIOR-DATA": in-band records, never association records.
bool IsInBandRecord(const char* data, int length, bool withNameAndClear);

// The metafile name of a UDP association record: after "//" up to the first blank, CR
// or LF; empty when the data is no association record.
std::string UdpAssociationName(const char* data, int length);

// A TCP partner's first read with its association record: the name (up to its first
// blank) and where the data after the record's line break lies in the read.
struct TcpAssociation {
  std::string name;
  int dataOffset = 0;
  int dataLength = 0;
};
// data begins with "//"; a line end at the end of the read is not data.
TcpAssociation SplitTcpAssociation(const char* data, int length);

// The bytes a table's acknowledgement mode sends after length bytes of data: 1 SIZE, 2
// one character, 3 the text, 4 SEQ (the sequence number raised first); empty for mode 0
// and unknown modes.
std::string BuildAcknowledgement(int mode, const char* text, uint32_t* sequence, uint32_t length);

// What one TCP read of a newline partner hands on: first a record completed from the
// saved start of the previous reads (when hasFirst), then the read's bytes from offset
// for length (length 0: nothing). The unfinished end of the read stays saved in the I/O
// entry (at most kMaxSocketRecord bytes); a record that would grow beyond that is dropped.
struct AssembledRead {
  std::string first;
  bool hasFirst = false;
  int offset = 0;
  int length = 0;
};
AssembledRead AssembleNewlineRecords(IOEntry* io, const char* data, int length);
// Frees the I/O entry's saved partial record.
void ClearPartialRecord(IOEntry* io);

}  // namespace xdpudp
