// The metafile server's answer to a GETMETA request.
#include "metafile_reply.h"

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

std::optional<std::string> qavengine::MetaFileReplyText(DP_Anchor* anchor,
                                                        MetaServerWorkEntry* entry) {
  std::vector<std::string> records;
  records.swap(entry->Records);
  entry->RecordCount = 0;
  try {
    return qavengine::MetaFileAnswerText(records);
  } catch (const std::bad_alloc&) {
    size_t size = 80;
    for (const std::string& record : records) size += record.size();
    RAS1_Printf(
        &reply_trace, __LINE__,
        "*** unable to obtain %zu bytes of storage for metafile send buffer. send aborted\n", size);
    QAVP_SendDPlogMessage(anchor, kNoStorageMessage, entry->MetaFileName.c_str(), nullptr, nullptr,
                          nullptr, nullptr);
    return std::nullopt;
  }
}

int QAVP_SendMetFileReply(DP_Anchor* anchor, MetaServerWorkEntry* entry) {
  if (entry == nullptr) return 0;
  int count = static_cast<int>(entry->Records.size());
  std::optional<std::string> reply = qavengine::MetaFileReplyText(anchor, entry);
  if (!reply) return 0;
  // One send; a socket without a send time-out of its own waits as long as the client
  // does not read: the metafile server itself sends its answers in pieces as clients read.
  ssize_t sent = send(entry->Socket, reply->data(), reply->size(), MSG_NOSIGNAL);
  if (sent != static_cast<ssize_t>(reply->size())) {
    RAS1_Printf(&reply_trace, __LINE__, "*** send metafile to client failed. errno %d\n",
                sent < 0 ? errno : 0);
    return 0;
  }
  return count;
}
