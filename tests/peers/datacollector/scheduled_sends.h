// The data collector's stand-in sending on its own schedule: each message goes out at
// its time after the start, from the stand-in's port, on a thread of its own. Used for a
// late answer and for rows pushed to a subscriber while the client is busy elsewhere.
#pragma once

#include <netinet/in.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "datagram_peer.h"

namespace datacollector {

struct Scheduled {
  std::chrono::milliseconds after;  // from the start of the schedule
  std::vector<uint8_t> bytes;
};

class ScheduledSends {
 public:
  // Starts at once; the destructor waits for the last send (the schedule is finite).
  ScheduledSends(DatagramPeer& peer, const sockaddr_in& to, std::vector<Scheduled> schedule);
  ~ScheduledSends();
  ScheduledSends(const ScheduledSends&) = delete;
  ScheduledSends& operator=(const ScheduledSends&) = delete;

  // Waits for the whole schedule; true when every message was sent.
  bool Finish();

 private:
  bool all_sent_ = true;
  std::thread thread_;
};

}  // namespace datacollector
