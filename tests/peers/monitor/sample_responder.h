// A loopback datagram relay in front of the double's RPC socket that answers the agent's
// sample calls itself, on several threads, so that the serving of samples is not bound by
// the one thread the runtime's listener runs each call on.
//
// The relay owns the port the double announces. What the agent sends there goes on from one
// relay-side socket to the double's socket, and what comes back to that socket goes to the
// agent from the announced port (a callback of the double goes to the agent socket whose
// activity it asks about, and its answer back to the double's calling socket). Sample
// requests stay in the relay: the thread that received one takes it into the double's
// state (the same report lines, stamped with that thread's receive time) and answers with
// the response the double's stub and runtime would send (a request in several fragments
// once all came, each burst acknowledged as the runtime does). A retransmitted request or a ping
// of an answered sample gets that response again; an acknowledgement of one goes no further.
// A sample the stub would refuse, or one that comes before the double's boot time is known
// (learnt from the double's own responses), goes on to the double.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "monitor.h"

namespace monitor {

class SampleResponder {
 public:
  // Listens on 127.0.0.1:port (0: a port the system chooses) in front of the double's
  // socket at 127.0.0.1:double_port, with `threads` threads answering samples into state,
  // which must outlive the responder. Raises the runtime status when a socket cannot be
  // set up.
  SampleResponder(Monitor& state, uint16_t port, uint16_t double_port, unsigned threads);
  ~SampleResponder();
  SampleResponder(const SampleResponder&) = delete;
  SampleResponder& operator=(const SampleResponder&) = delete;

  uint16_t port() const;

 private:
  class Relay;
  std::unique_ptr<Relay> relay_;
};

// The stub data of a sample request the relay may answer itself.
struct SampleCall {
  const uint8_t* body = nullptr;
  size_t length = 0;
  uint32_t drep = 0;       // the sender's representation word
  bool fragment = false;   // one of several fragments
  uint16_t number = 0;     // of the fragment
  bool last = true;        // the last fragment (or the only packet)
  bool wants_ack = false;  // a fragment that ends its burst
};

// The sample request in the datagram (size bytes) that the relay answers for a double of
// the given boot time (0: not known yet), or nothing when the datagram goes on to the double:
// another type, interface, version or operation, a forwarded, "maybe" or sealed
// request, a header not in this host's byte order, a body longer than the datagram, or
// another boot time than the double's.
std::optional<SampleCall> AnswerableSample(const uint8_t* packet, size_t size, uint32_t boot_time);

// The response datagram to a sample request (its 80-byte header): the request's activity,
// sequence, interface, object, operation and hints, this host's representation, the boot
// time, one fragment, and the status as the double's stub writes it.
std::vector<uint8_t> SampleResponse(const uint8_t* request, uint32_t boot_time, uint32_t status);

}  // namespace monitor
