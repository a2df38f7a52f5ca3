// trackfeed: the custom-provider client that delivers the version-control product's replica
// data as the groups Epoch, Epoch_All and Packet_References, one row per line of the cache
// file a script of the agent's directory writes for each data request.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace vlx_client {

// Group codes.
enum : int { kEpochAll = 1, kEpoch = 2, kPacketReferences = 3 };

// Data-request error codes sent to the server.
enum : int {
  kRcNoCache = 1,
  kRcEpochAllRow = 2,
  kRcEpoch = 3,
  kRcPacketReferences = 4,
  kRcPath = 5,
  kRcInvalidInput = 6,
};

// Field widths of each group's cache lines.
const std::vector<int>& FieldWidths(int group_code);

// Receives the values of one row; false when the row could not be added.
using RowSink = std::function<bool(const std::vector<std::string>& values)>;

// The rows of a cache file read from the stream: each line with a ";" gives one row of
// widths.size() values (Packet_References: a 13th, "1"). The result is 0, or the group's
// row error code when a row could not be added (the first failure stays).
int RowsFromCache(std::FILE* cache, const std::vector<int>& widths, int group_code,
                  const RowSink& add_row, bool* read_error);

// The product home from the registry into home; 0, or 1 on failure.
int get_vlx_home(std::string* home);

// Turns the cache file name below the cache home into rows of the data request id (the
// library's cp_SetAttributeValues); status_one gives the status-one row of Epoch_All.
// 0 or an error code; *file_read tells whether the file was read.
int setValsFromCache(const char* id, const std::string& cache_home, const std::string& name,
                     const std::vector<int>& widths, int group_code, bool status_one,
                     bool* file_read);

// The program: connects, registers the groups and serves requests until the shutdown.
int main(int argc, char** argv);

}  // namespace vlx_client
