// The metafile server's answer to a GETMETA request.
#include <sys/socket.h>

#include <cerrno>
#include <new>
#include <string>

#include "qavengine/getmeta_protocol.h"
#include "qavengine/metafile_server.h"
#include "qfn/ras1.h"
#include "xdpudp/runtime_services.h"

namespace {

RAS1_EPB reply_trace = {"metafile_reply", __FILE__, "QAVENGINE", 0, 0};

constexpr int kNoStorageMessage = 51;

}  // namespace

int QAVP_SendMetFileReply(DP_Anchor* anchor, MetaServerWorkEntry* entry) {
  if (entry == nullptr) return 0;
  std::vector<std::string> records;
  records.swap(entry->Records);
  entry->RecordCount = 0;
  std::string reply;
  try {
    reply = qavengine::MetaFileAnswerText(records);
  } catch (const std::bad_alloc&) {
    size_t size = 80;
    for (const std::string& record : records) size += record.size();
    RAS1_Printf(
        &reply_trace, __LINE__,
        "*** unable to obtain %zu bytes of storage for metafile send buffer. send aborted\n", size);
    QAVP_SendDPlogMessage(anchor, kNoStorageMessage, entry->MetaFileName.c_str(), nullptr, nullptr,
                          nullptr, nullptr);
    return 0;
  }
  // One send; the socket's send time-out bounds how long a client that does not read can
  // hold the server.
  ssize_t sent = send(entry->Socket, reply.data(), reply.size(), MSG_NOSIGNAL);
  if (sent != static_cast<ssize_t>(reply.size())) {
    RAS1_Printf(&reply_trace, __LINE__, "*** send metafile to client failed. errno %d\n",
                sent < 0 ? errno : 0);
    return 0;
  }
  return static_cast<int>(records.size());
}
