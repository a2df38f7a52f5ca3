// The data source of one export request made over the export interface: the rows the
// agent sends, kept in memory or in an owner-only temporary file until a worker runs the
// request's exporter over them, then the final status posted back to the agent. Sources
// are reached by their resource handle only; each holder keeps a use while it touches one.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <deque>
#include <string>
#include <vector>

#include "qrp/qrp.h"
#include "qys/exporter.h"
#include "qys/source.h"
#include "qysware/export_wire.h"
#include "qysware/row_conversion.h"

inline constexpr uint32_t kQYSSourceLastBuffer = 1u << 31;
inline constexpr uint32_t kQYSSourceDone = 1u << 30;

// What senders may hold before their requests are queued.
struct QYSRequestBounds {
  int64_t maxOpenRequests;  // in all; a tenth of it (at least 1) per caller host
  int64_t maxRequestBytes;  // row bytes of one request
  int64_t maxHeldBytes;     // row bytes of every open request; a tenth of it per caller host
  int64_t idleSeconds;      // a request without a buffer for this long is ended
};
QYSRequestBounds QYSReadRequestBounds();

class JQRPCSource : public JQDataSource {
 public:
  // Takes over parameters and exporter.
  JQRPCSource(JQExporterParameters* parameters, JQDataExporter* exporter, int32_t format,
              int16_t rowSize, uint32_t clientHandle, const char* appl, const char* object,
              const char* table, const char* notifySocket, const char* unused,
              const char* originnode, handle_t binding);
  ~JQRPCSource() override;

  JQXCode initInstance() override;
  JQXCode startSession(JQDataExporter*, int32_t) override { return 0; }
  JQXCode open(ColumnSchema** schema) override;
  JQXCode fetch() override;
  JQXCode close(JQXCode status) override;
  JQXCode endSession() override { return 0; }
  JQXCode describeColumns() override { return 0; }
  void dumpFetchBuffer() override;

  // The column set from the request's property list; 45 when a column lies outside the
  // row, the list is empty or the row size is 0.
  JQXCode describeColumns(QYSCreateLevel level, const std::vector<QYSProperty>& properties);
  JQXCode checkCompat(std::string* objectName, std::string* tableName);
  // One received buffer: whole rows only (22), within the request's byte bound (3).
  JQXCode storeData(const uint8_t* data, uint32_t length, uint32_t rowCount, bool last);
  JQXCode startExport();
  JQXCode driveExport();
  JQXCode postStatus(JQXCode status);
  void Done();

  // One more use of this source's handle; null once it is done.
  JQRPCSource* UseJQRPCSourceHandle();
  void DropHandle();
  static JQRPCSource* UseJQRPCSourceHandle(uint32_t handle);
  static void DestroyRequest(void* object);
  // The clean-up timer's pop: ends requests older than the status time-out that never got
  // their last buffer.
  static void cleanup_EVT_handler(void* argument);
  // Requests created and not yet queued or done: in all, and from one caller host.
  static int64_t OpenRequests();
  static int64_t OpenRequests(const std::string& host);
  // Row bytes every request holds.
  static int64_t HeldBytes();
  // Ends the open requests that received nothing for the idle time.
  static void AgeIdleRequests();
  // With the open-request bound reached: the longest idle open request of the host that
  // holds the most, when that is more than host holds; else 0.
  static uint32_t EvictionCandidate(const std::string& host);
  // The caller host of the create call h.
  static std::string CallerHost(handle_t h);
  // The caller of call h as traces name it: its numeric address and port.
  static std::string CallerName(handle_t h);

  // The activity the create came on; with the caller's host address and port it tells the
  // creator's later calls from anybody else's: the same host, and the same activity or port.
  void setCreatorActivity(const QYSActivity& activity) { creatorActivity_ = activity; }
  bool isCreator(handle_t h, const QYSActivity& activity) const;
  bool isCreatorActivity(const QYSActivity& activity) const { return activity == creatorActivity_; }
  // The creator's numeric address and port.
  std::string creatorName() const;

  uint32_t getHandle() const { return handle_; }
  JQDataExporter* getExporter() const { return exporter_; }
  uint32_t getClientHandle() const { return clientHandle_; }
  int16_t getRowSize() const { return rowSize_; }
  int16_t getProtocolLevel() const { return protocolLevel_; }
  const uint8_t* fetchBuffer() const { return fetchBuffer_.data(); }
  const std::vector<QYSColumnType>& columnTypes() const { return columnTypes_; }
  bool lastBufferReceived() const { return (state_ & kQYSSourceLastBuffer) != 0; }
  bool isDone() const;
  const std::string& callerHost() const { return callerHost_; }
  const std::string& tempPath() const { return tempPath_; }
  void setQueueTime(time_t when);
  // The export start is the exporter's end-of-queue time (its ENDQUEUE).
  void setExportStartTime(time_t when) {
    exportStartTime_ = when;
    setTimes(getQueueTime(), when);
  }
  time_t getExportStartTime() const { return exportStartTime_; }
  // No longer counted as open (queued or ended).
  void leaveOpenCount();

 private:
  struct Buffer {
    uint16_t rows;
    std::vector<uint8_t> data;
  };
  JQXCode addToGarbageCleanUp();
  static std::string AddressName(const uint8_t* address, uint32_t length);
  bool reserveBytes(uint64_t length);
  void releaseBytes();

  uint32_t state_ = 0;
  int16_t rowSize_ = 0;
  int16_t protocolLevel_ = 0;
  uint32_t clientHandle_ = 0;
  uint32_t handle_ = 0;
  std::deque<Buffer> buffers_;
  uint64_t heldBytes_ = 0;
  size_t current_ = 0;
  uint32_t fetchedInBuffer_ = 0;
  bool started_ = false;
  std::vector<uint8_t> fetchBuffer_;
  std::vector<QYSColumnType> columnTypes_;
  std::string notifySocket_;
  std::FILE* temp_ = nullptr;
  std::string tempPath_;
  uint8_t callerAddress_[104] = {};
  uint32_t callerLength_ = 0;
  std::string callerHost_;
  QYSActivity creatorActivity_{};
  bool counted_ = false;
  time_t exportStartTime_ = 0;
};
