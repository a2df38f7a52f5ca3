/*
 * Serves remote export requests from creation to execution. A create call checks the bounds,
 * builds an exporter and a source around it and hands out a handle; send calls add rows under that
 * handle, and the last buffer queues the request for runExportThread. Requests are shared by
 * reference: whoever obtains one through UseJQRPCSourceHandle must call DropHandle once. Send and
 * destroy calls work only for the caller that created the request. Remote callers reach these
 * functions through the entry table at the end.
 */
#include "qysware/export_manager.h"

#include <cstring>
#include <memory>

#include "qfn/ras1.h"
#include "qrp/stub_body.h"
#include "qys/email.h"
#include "qys/settings.h"
#include "qysdb/clock.h"
#include "qysdb/database.h"
#include "qysdb/odbc.h"
#include "qysdb/status_texts.h"
#include "qysware/work_queue.h"
#include "qysware/yoz_exporter.h"

namespace {

// Used for traces only. createExportRequest refuses types other than 1, 2 and 6 before it asks for
// a label, so the default is a fallback.
const char* TypeLabel(uint16_t type) {
  switch (type) {
    case 1:
      return "Email";
    case 2:
      return "DBC";
    case 6:
      return "YOZ Email";
    default:
      return "Erroneous";
  }
}

// The eight route strings as the exporters read them: a little-endian length, then the
// characters; an empty string counts as absent.
std::vector<uint8_t> RouteBlock(const std::string (&route)[8]) {
  // "ab" becomes 02 00 00 00 61 62. An empty string still writes its four zero bytes, so the block
  // has eight entries and each keeps its position.
  std::vector<uint8_t> block;
  for (const std::string& r : route) {
    uint32_t n = static_cast<uint32_t>(r.size());
    for (int i = 0; i < 4; ++i) block.push_back(static_cast<uint8_t>(n >> (8 * i)));
    block.insert(block.end(), r.begin(), r.end());
  }
  return block;
}

// Keeps null away from "%s" in the traces. The result may be the argument itself, so it lives only
// as long as the caller's string.
const char* OrNull(const char* s) { return s == nullptr || *s == '\0' ? "NULL" : s; }

// The table a database export names: its routed object name, else the request's.
const char* TargetName(const JQRPCSource& source) {
  const char* routed = source.getExporter()->getObjectName();
  return *routed != '\0' ? routed : source.getObjectName();
}

// Whether one more request from host stays inside the open-request bounds. Idle requests
// are ended first; when every place is taken, the host that holds the most gives up its
// longest idle request to a host that holds fewer, so a flood of creates from many
// addresses leaves room for every other sender.
bool WithinOpenBounds(const std::string& host) {
  RAS1_DECLARE("QYS");
  JQRPCSource::AgeIdleRequests();
  QYSRequestBounds bounds = QYSReadRequestBounds();
  // One host may hold a tenth of the places, but at least one: a bound of 200 gives 20, while a
  // bound of 5 gives 0 and is raised to 1.
  int64_t perHost = std::max<int64_t>(1, bounds.maxOpenRequests / 10);
  // Tested before the overall bound, so a host that has used up its share cannot push out another
  // host's request.
  if (JQRPCSource::OpenRequests(host) >= perHost) return false;
  if (JQRPCSource::OpenRequests() < bounds.maxOpenRequests) return true;
  uint32_t candidate = JQRPCSource::EvictionCandidate(host);
  // Takes a reference, dropped below. Null means there is no candidate or it has gone meanwhile,
  // and the new request is refused.
  JQRPCSource* source = JQRPCSource::UseJQRPCSourceHandle(candidate);
  if (source == nullptr) return false;
  RAS1_TRACE(RAS1_FLOW, "Open requests at their bound: request (%u) of %s ended for %s", candidate,
             OrNull(source->callerHost().c_str()), OrNull(host.c_str()));
  source->Done();
  source->DropHandle();
  // Counted afresh, because ending the candidate does not by itself prove that a place is free.
  return JQRPCSource::OpenRequests() < bounds.maxOpenRequests;
}

}  // namespace

// The outcome is both returned and stored in *status, and *requestHandle stays 0 unless every step
// succeeded. Until the source exists, a failure is cleaned up by the smart pointers; after that
// the source holds the parameters and the exporter.
uint32_t createExportRequest(handle_t h, const QYSCreateRequest& request, uint32_t* requestHandle,
                             uint32_t* status) {
  RAS1_DECLARE("QYS");
  if (TheGlobalParms == nullptr) initGlobalParms();
  const QYSCreateHeader& hd = request.header;
  RAS1_TRACE(RAS1_DETAIL,
             "Input parms: clientHandle=<%u>, type=<%d>, format=<%d>, \noptions=<0x%X>, "
             "flags=<0x%X>, rsrv1=<%d>, rsrv2=<%d>, numColumns=<%d>, rowSize=<%d>",
             hd.clientHandle, hd.type, hd.format, hd.options, hd.flags, hd.rsrv1, hd.rsrv2,
             hd.numColumns, hd.rowSize);
  *requestHandle = 0;
  uint32_t st = 0;
  // Type 3 skips the queue check. It then ends as JQX_InvalidExportType, unless notification mode
  // turns it into type 6 below.
  if (hd.type != 3) st = static_cast<uint32_t>(WQ_CanQueue());
  // The bounds on what senders hold are checked before anything is made.
  if (st == 0 && !WithinOpenBounds(JQRPCSource::CallerHost(h))) st = 223;
  if (st != 0) {
    *status = st;
    return st;
  }
  uint16_t type = hd.type;
  uint32_t options = hd.options;
  // In notification e-mail mode every request leaves as a notification mail.
  if (TheGlobalParms != nullptr && TheGlobalParms->isYOZEMailMode()) {
    // Changed before the exporter is chosen, so a database request (type 2) gets the notification
    // exporter too. The options are replaced, not merged with the sender's.
    type = 6;
    options = QYS_OPT_REMOTE_NOTIFICATION;
  }
  // Declared before the exporter, which is built with a pointer to it: on an early return the
  // exporter is destroyed first.
  auto parameters = std::make_unique<JQExporterParameters>();
  parameters->setOptions(options);
  std::unique_ptr<JQDataExporter> exporter;
  if (type == 6) {
    exporter = std::make_unique<JQYOZEMailExporter>(parameters.get());
  } else if (type == 1) {
    exporter = std::make_unique<JQEMailExporter>(parameters.get());
  } else if (type == 2) {
    // Without an ODBC database object the exporter stays null, which is reported as JQX_NoMemory.
    if (auto* odbc = dynamic_cast<JQODBC*>(TheDBCBase))
      exporter.reset(odbc->getExporter(parameters.get()));
    if (!exporter) st = JQX_NoMemory;
  } else {
    st = JQX_InvalidExportType;
  }
  if (st == 0) st = exporter->initInstance();
  if (st == 0) {
    std::vector<uint8_t> route = RouteBlock(request.route);
    st = exporter->extractRouteParameters(route.data(), route.size());
  }
  if (st != 0) {
    // The parameter set and exporter of a create that fails here go with it.
    *status = st;
    return st;
  }
  const char* label = TypeLabel(type);
  auto* source = new JQRPCSource(parameters.release(), exporter.release(), hd.format,
                                 static_cast<int16_t>(hd.rowSize), hd.clientHandle,
                                 request.applName.c_str(), request.objectName.c_str(),
                                 request.tableName.c_str(), request.ipNotifySock.c_str(),
                                 request.reservedText.c_str(), request.originnode.c_str(), h);
  // Without a handle no later call could find this request, so it is destroyed at once. Later
  // failures leave it to the clean-up timer instead.
  if (source->getHandle() == 0) {
    JQRPCSource::DestroyRequest(source);
    *status = JQX_NoMemory;
    return JQX_NoMemory;
  }
  // Recorded before the handle goes out, because UseCreatorsRequest compares later calls with it.
  source->setCreatorActivity(request.activity);
  st = source->initInstance();
  if (st == 0) {
    // The cheap refusals come before the columns are described: no properties at all, or a single
    // row larger than the bytes a whole request may hold. The latter gives 223, as the
    // open-request bound does.
    if (request.properties.empty())
      st = JQX_InvalidParameter;
    else if (static_cast<size_t>(hd.rowSize) >
             static_cast<size_t>(QYSReadRequestBounds().maxRequestBytes))
      st = 223;
    else
      st = source->describeColumns(request.level, request.properties);
  }
  if (st == 0 && request.level != QYSCreateLevel::V610) {
    std::string objectName, tableName;
    st = source->checkCompat(&objectName, &tableName);
    // Here 92 is no failure: it says that checkCompat supplied an object name to use instead.
    // Source and exporter both take it, so TargetName sees the new name whichever of the two it
    // reads. An empty name is an internal error and leaves the old one in place.
    if (st == 92) {
      if (objectName.empty()) {
        RAS1_TRACE(RAS1_ERROR,
                   "Error: Return object name string from method checkCompat() was empty.");
        st = JQX_InternalError;
      } else {
        source->setObjectName(objectName.c_str());
        source->getExporter()->setObjectName(objectName.c_str());
        st = 0;
      }
    }
  }
  // Must follow the renaming above, so that the name tested is the one the export will use.
  if (st == 0 && type == 2 && JQIsControlTable(TargetName(*source))) {
    RAS1_TRACE(RAS1_ERROR, "Refused export request from %s: \"%s\" is a control table",
               JQRPCSource::CallerName(h).c_str(), TargetName(*source));
    st = JQX_InvalidParameter;
  }
  if (st != 0) {
    RAS1_TRACE(RAS1_ERROR, "Error status (%u) in %s Export request %u - \"%s\" \"%s\"", st, label,
               source->getHandle(), OrNull(source->getObjectName()),
               OrNull(source->getOriginnode()));
    // Not handed out: it no longer counts as open and waits for the clean-up timer.
    source->leaveOpenCount();
  } else {
    *requestHandle = source->getHandle();
    RAS1_TRACE(RAS1_FLOW, "New %s export request (%u) created, obj=%p - \"%s\" \"%s\"", label,
               source->getHandle(), static_cast<void*>(source), OrNull(source->getObjectName()),
               OrNull(source->getOriginnode()));
  }
  *status = st;
  return st;
}

JQXCode QYS_SendBuff_from_xmit_rep(uint32_t drep, const QYSSendBuffXmit& received,
                                   const JQRPCSource& source, std::vector<uint8_t>* rows) {
  // An empty last buffer comes as no bytes (both indexes 0xFFFFFFFF, as the history
  // client sends it) or as one byte of no row.
  if (received.rowCount == 0 && received.rows.size() <= 1) {
    rows->clear();
    return 0;
  }
  // lastIndex is the position of the last byte, not a length. The sum is done in 64 bits, since
  // 0xFFFFFFFF + 1 would wrap to 0 in 32 bits and pass the test.
  if (received.lastIndex > received.maxIndex ||
      static_cast<uint64_t>(received.lastIndex) + 1 > received.rows.size())
    return JQX_ParmDataLengthError;
  const uint64_t length = static_cast<uint64_t>(received.lastIndex) + 1;
  if (received.rowCount == 0) {
    rows->clear();
    return 0;
  }
  // The size must match exactly: 3 rows of 20 bytes need lastIndex 59. A row size of zero or less
  // is refused first, as the cast would turn a negative one into a huge number.
  if (source.getRowSize() <= 0 ||
      static_cast<uint64_t>(received.rowCount) * static_cast<uint64_t>(source.getRowSize()) !=
          length)
    return JQX_ParmDataLengthError;
  // This copy is already the result when the sender's representation equals ours; otherwise the
  // conversion below writes over it, reading from the received bytes.
  rows->assign(received.rows.begin(), received.rows.begin() + static_cast<size_t>(length));
  constexpr uint32_t kSame = qrp::kDrepIntegerMask | qrp::kDrepCharacterMask | qrp::kDrepFloatMask;
  // The exclusive or leaves the bits in which the two representations differ; only the integer,
  // character and float parts count.
  if (((drep ^ QRPR1_StaticData()->drep) & kSame) == 0) return 0;
  JQXCode st = QYSConvertRows(
      drep, source.columnTypes(), static_cast<uint32_t>(source.getRowSize()), received.rowCount,
      received.rows.data(), static_cast<size_t>(length), rows->data(), rows->size());
  // Status 19 from the conversion is accepted as success, and the rows are kept as converted.
  return st == 19 ? 0 : st;
}

namespace {

// The open request of handle when call h is its creator's (its host address, and its
// activity or port); else none, and a call from anybody else is refused and traced with the caller.
JQRPCSource* UseCreatorsRequest(handle_t h, uint32_t handle, const QYSActivity& activity,
                                const char* call, bool* refused) {
  // On success the caller owns a reference and must drop it. Null has two causes, told apart by
  // *refused: false for an unknown handle, true for a caller other than the creator.
  RAS1_DECLARE("QYS");
  *refused = false;
  JQRPCSource* source = JQRPCSource::UseJQRPCSourceHandle(handle);
  if (source == nullptr) {
    RAS1_TRACE(RAS1_FLOW, "Unable to Resolve Request Handle (%u) \n", handle);
    return nullptr;
  }
  if (!source->isCreator(h, activity)) {
    *refused = true;
    RAS1_TRACE(RAS1_ERROR,
               "Refused %s for request (%u) from %s: not the caller that created it (%s, "
               "activity %s)",
               call, handle, JQRPCSource::CallerName(h).c_str(), source->creatorName().c_str(),
               source->isCreatorActivity(activity) ? "same" : "another");
    // Dropped only after the trace, which still reads the creator's name from the request.
    source->DropHandle();
    return nullptr;
  }
  return source;
}

}  // namespace

// The return value is 0 on every path; the outcome is in *status. An unknown handle and a refused
// caller get the same status, and only the trace tells them apart.
uint32_t QYS_SendData(handle_t h, const QYSSendBuffXmit& buffer, uint32_t drep, uint32_t* status) {
  RAS1_DECLARE("QYS");
  bool refused = false;
  JQRPCSource* source =
      UseCreatorsRequest(h, buffer.requestHandle, buffer.activity, "send data", &refused);
  if (source == nullptr) {
    *status = JQX_RPCRequestHandleError;
    return 0;
  }
  RAS1_TRACE(RAS1_FLOW, "Received %u rows of export data, request (%u) - \"%s\" \"%s\"",
             buffer.rowCount, buffer.requestHandle, OrNull(source->getObjectName()),
             OrNull(source->getOriginnode()));
  std::vector<uint8_t> rows;
  const bool last = (buffer.bufferFlags & kQYSLastBuffer) != 0;
  // Once the last buffer has arrived, further data is refused, so rows cannot be added to a
  // request that may already be exporting.
  uint32_t st = source->lastBufferReceived()
                    ? static_cast<uint32_t>(JQX_ParmDataLengthError)
                    : QYS_SendBuff_from_xmit_rep(drep, buffer, *source, &rows);
  if (st == 0) {
    // An empty last buffer goes through here as well, since this call is what passes the last flag
    // to the request.
    st = source->storeData(rows.data(), static_cast<uint32_t>(rows.size()),
                           rows.empty() ? 0 : buffer.rowCount, last);
    // Over the byte bound the request ends here.
    if (st == JQX_NoMemory) source->Done();
  }
  if (st == 0 && last) {
    RAS1_TRACE(RAS1_FLOW, "Performing export, request (%u) - \"%s\" \"%s\"", buffer.requestHandle,
               OrNull(source->getObjectName()), OrNull(source->getOriginnode()));
    // A second reference, for the queue; runExportThread drops it when it is done. The reference
    // taken at the top is dropped at the end of this function.
    JQRPCSource* queued = source->UseJQRPCSourceHandle();
    if (queued == nullptr) {
      st = JQX_RPCRequestHandleError;
    } else {
      // Set before queuing, because a worker may pick the request up at once and measures its wait
      // from this time. From here on it no longer counts as open.
      queued->setQueueTime(JQProxyNow());
      queued->leaveOpenCount();
      int q = WQ_Queue(queued);
      if (q != 0) {
        RAS1_TRACE(RAS1_DETAIL, "An attempt to queue a data export has failed.");
        // No worker will run it, so the queue's reference is given back here.
        queued->DropHandle();
        st = static_cast<uint32_t>(q);
      }
    }
  }
  *status = st;
  source->DropHandle();
  return 0;
}

// Destroying a request that no longer exists succeeds with status 0, so a repeated destroy does no
// harm. Only a caller other than the creator gets an error.
uint32_t QYS_DestroyExportRequest(handle_t h, uint32_t requestHandle, const QYSActivity& activity,
                                  uint32_t* status) {
  RAS1_DECLARE("QYS");
  bool refused = false;
  JQRPCSource* source = UseCreatorsRequest(h, requestHandle, activity, "destroy", &refused);
  *status = refused ? JQX_RPCRequestHandleError : 0;
  if (source == nullptr) {
    if (!refused)
      RAS1_TRACE(RAS1_DETAIL, "Object doesn't exist for request handle (%u), \n", requestHandle);
    return 0;
  }
  RAS1_TRACE(RAS1_FLOW, "Destroy received for request (%u)", requestHandle);
  source->Done();
  // Our reference may be the last one, so the request must not be touched after this.
  source->DropHandle();
  return 0;
}

// Answers with fixed values and needs no request; the string argument is left as it was.
uint32_t QYS_QueryServerInfo_V610(handle_t, uint16_t* level, uint32_t* info1, uint32_t* info2,
                                  uint32_t* info3, std::string*, uint32_t* status) {
  *level = 610;
  *info1 = *info2 = *info3 = 0;
  *status = 0;
  return 0;
}

// Takes over the reference that QYS_SendData obtained for the queue. Whether the export runs or is
// rejected, the request is ended and that reference dropped.
void runExportThread(void* request) {
  RAS1_DECLARE("QYS");
  if (TheGlobalParms == nullptr) initGlobalParms();
  const int32_t timeout =
      TheGlobalParms != nullptr ? TheGlobalParms->getServerStatusTimeout() : 600;
  if (request == nullptr) {
    RAS1_TRACE(RAS1_ERROR, "New thread input parm is NULL, can't perform export!");
    return;
  }
  auto* source = static_cast<JQRPCSource*>(request);
  const time_t now = JQProxyNow();
  source->setExportStartTime(now);
  // The wait must be below the limit: with 600, a request queued for 599 seconds runs and one
  // queued for 600 is rejected.
  if (static_cast<int64_t>(now - source->getQueueTime()) < timeout) {
    RAS1_TRACE(RAS1_FLOW, "Starting export for obj (%p), handle (%u) on new thread.", request,
               source->getHandle());
    source->startExport();
  } else {
    RAS1_TRACE(RAS1_ERROR,
               "REJECTED: The export for the originnode %s, the application %s                 "
               "and the table %s has been rejected for timeout reason in stage END_QUEUE.",
               source->getOriginnode(), source->getApplName(), source->getTableName());
  }
  source->Done();
  source->DropHandle();
}

namespace {

// Shared by the three create entries of the table; the differences between levels come from
// request.level, not from the entry used.
uint32_t CreateAny(handle_t h, const QYSCreateRequest& request, uint32_t* requestHandle,
                   uint32_t* status) {
  return createExportRequest(h, request, requestHandle, status);
}

}  // namespace

const QYSExportManagerEpv& QYSExportManager() {
  // Built once, on the first call, and valid until the process ends. The entries are matched to
  // the members by position, so their order must follow the declaration of QYSExportManagerEpv.
  static const QYSExportManagerEpv epv = {
      &CreateAny, &QYS_SendData, &QYS_DestroyExportRequest, &QYS_QueryServerInfo_V610,
      &CreateAny, &CreateAny};
  return epv;
}
