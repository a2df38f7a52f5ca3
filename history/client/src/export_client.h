// The exporter that routes the rows of one export to a warehouse proxy: it finds and
// binds the proxy (sharing the process's route connection), asks its level, creates an
// export request of the matching version, streams the rows in 32768-byte buffers,
// waits for the proxy to post the export's final status and destroys the request.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "client_calls.h"
#include "export_wire.h"
#include "qys/exporter.h"
#include "qys/rpc_address.h"
#include "route_connection.h"

namespace qyslink {

inline constexpr uint32_t kRowBufferSize = 32768;
inline constexpr int32_t kMinStatusTimeout = 900;

class JQDataExporterClient : public JQDataExporterCommon, public RouteBinder {
 public:
  JQDataExporterClient(int32_t type, JQExporterParameters* parameters);
  ~JQDataExporterClient() override;

  JQXCode initInstance() override { return 0; }
  // Server information posted through the callback instead of a status.
  virtual JQXCode postServerInfo(uint32_t kind, uint32_t value3, uint16_t value4, uint16_t value5,
                                 uint32_t status, uint32_t value7, uint32_t value8,
                                 const std::string& text) {
    return 0;
  }
  // The eight target strings of the create requests.
  virtual JQXCode buildRouteParameters(std::vector<std::string>* strings) = 0;

  JQXCode specifyRouteParameters(const char* route, const char* ipSocket, const char* localLBHost,
                                 const char* localHalvexName, const char* originnode);
  JQXCode routeExportRequest(JQDataSource* source, int32_t exportType, int32_t* rows);
  uint32_t resolveServerAddress() override;
  uint32_t bindServer() override;
  // Stores a posted status and wakes the waiting export.
  JQXCode postRouteStatus(uint32_t status);
  // Ends a wait with status 102.
  void Shutdown();

  const ServerInfo& serverInfo() const { return use_.info; }
  int32_t connectionId() const { return use_.id; }
  int32_t statusTimeout() const { return statusTimeout_; }
  const std::vector<uint8_t>& routeSocket() const { return use_.routeSocket; }

 protected:
  JQXCode resolveServerUsingLB(const uint8_t* address, uint32_t length);
  JQXCode queryServerInfo(handle_t handle, ServerInfo* info);
  JQXCode createRouteRequest();
  JQXCode createRequest(PropertyVersion version);
  JQXCode checkNameCompat();
  JQXCode routeData();
  // The first length bytes (rows rows) of packet's rows, the final buffer when isLast.
  JQXCode routeDataBuffer(SendDataPacket& packet, uint32_t length, uint32_t rows, bool isLast);
  JQXCode destroyRouteRequest();
  // Runs one RPC of the export on the shared connection; name is traced on failure.
  JQXCode CallProxy(const char* name, const std::function<uint32_t(uint32_t* status)>& call);
  JQXCode Error(JQXCode code, const char* text, int line);

  std::string routeNode_;
  std::string notifySocket_;
  std::string localLBHost_;
  std::string localHalvexName_;
  uint32_t requestHandle_ = 0;
  uint32_t clientHandle_ = 0;
  bool connected_ = false;
  RouteUse use_;
  int32_t statusTimeout_ = kMinStatusTimeout;
  std::mutex eventMutex_;
  std::condition_variable eventCondition_;
  uint32_t postedStatus_ = 0;
  bool posted_ = false;
  std::unique_ptr<JQRPCAddressList> routeAddressList_;
  std::unique_ptr<JQRPCAddressList> notifyAddressList_;
  std::string notifyAddress_;
  std::vector<uint8_t> row_;  // the schema's output row, bound once
};

void initJQDataExporterClient();
// Marks the shutdown and wakes every export that waits.
void shutdownJQDataExporterClient();
bool ClientShutdownStarted();

// A status posted through the callback interface by the caller at callerAddress: handed
// to the export whose client handle it names when that export waits for it and the
// caller is the host of its proxy; dropped and traced otherwise.
void DeliverPostStatus(const uint8_t* callerAddress, uint32_t callerLength,
                       const PostStatusRequest& post);

}  // namespace qyslink
