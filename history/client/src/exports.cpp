// The history client's exported calls.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "client_state.h"
#include "db_export_client.h"
#include "export_client.h"
#include "qfn/fixed_field.h"
#include "qfn/pfm1.h"
#include "qfn/ras1.h"
#include "qys/email.h"
#include "qys/history_source.h"
#include "qys/parameters.h"
#include "qys/size_guard.h"
#include "qyslink/qyslink.h"
#include "status_manager.h"

using namespace qyslink;

namespace {

const char* Shown(const char* s) { return s ? s : "NULL"; }

// QYS_LockHistoryFile's answer to the thread that holds the lock already.
constexpr uint32_t kLockHeldByCaller = 4;

// The passes of one export: another pass follows while the source stops at its row limit.
JQXCode driveExport(JQHistorySource& source, JQDBExporterClient& exporter,
                    JQExporterParameters& parameters, const char* tablename, int32_t exportType,
                    bool* finished) {
  RAS1_DECLARE("QYS");
  // The history source keeps no exporter of its own.
  JQXCode status = source.startSession(nullptr, exportType);
  if (status != 0) return status;
  bool reportPasses = parameters.getOptions() & kParmReportPasses;
  do {
    if (reportPasses) {
      if (!StatusMgrPresent()) {
        RAS1_TRACE(RAS1_ERROR, "TheStatusMgr pointer is NULL, unable to continue.");
        status = JQX_NoMemory;
        break;
      }
      if ((status = exportHistoryStart(tablename)) != 0) break;
    }
    if (source.checkExportLimit() == JQX_ExportLimitReached)
      RAS1_TRACE(RAS1_FLOW, "Redriving export, %s.%s, node %s", source.getApplName(),
                 source.getTableName(), source.getOriginnode());
    int32_t rows = 0;
    status = exporter.routeExportRequest(&source, exportType, &rows);
    if (status == 0 && source.checkExportLimit() == JQX_ExportLimitReached && reportPasses) {
      exportHistoryFinish(tablename, JQX_ExportLimitReached);
      *finished = true;
      continue;
    }
    if (reportPasses) {
      exportHistoryFinish(tablename, status);
      *finished = true;
    }
  } while (status == 0 && source.checkExportLimit() == JQX_ExportLimitReached);
  JQXCode end = source.endSession();
  return status != 0 ? status : end;
}

// Copies text into a fixed field of the request record; false when it does not fit.
template <size_t N>
bool Field(char (&field)[N], const char* text) {
  if (text == nullptr || *text == '\0') return true;
  return qfn::CopyToField(field, text, qfn::Pad::kNul);
}

uint32_t Size(const char* s) { return s ? static_cast<uint32_t>(std::strlen(s)) + 1 : 0; }

// Fills the request of a thread export; 1 for texts over their widths.
uint32_t FillParms(QYS_ExportParms* p, uint32_t options, const char* histfile,
                   const char* metafile, const char* renamefile, const char* applname,
                   const char* tablename, const char* odbcDatasource, const char* odbcTablename,
                   const char* originnode, const char* parms, const char* targetUserid,
                   const char* warehouseProxyAddr, const char* ipNotifySocket,
                   const char* localLBHost, const char* localHalvexName) {
  RAS1_DECLARE("QYS");
  std::memset(p, 0, sizeof *p);
  p->options = options;
  p->histfile = histfile;
  p->metafile = metafile;
  p->renamefile = renamefile;
  p->odbcDatasource = odbcDatasource;
  p->odbcTablename = odbcTablename;
  p->parms = parms;
  p->targetUserid = targetUserid;
  p->warehouseProxyAddr = warehouseProxyAddr;
  p->ipNotifySocket = ipNotifySocket;
  p->localLBHost = localLBHost;
  for (const char* s : {histfile, metafile, renamefile, odbcDatasource, odbcTablename, parms,
                        targetUserid, warehouseProxyAddr, ipNotifySocket, localLBHost})
    p->parms_buff_len += Size(s);
  if (!Field(p->applname, applname) || !Field(p->tablename, tablename) ||
      !Field(p->originnode, originnode) || !Field(p->localHalvexName, localHalvexName)) {
    RAS1_TRACE(RAS1_ERROR, "Input parm too long: applname, tablename, originnode or localHalvexName");
    return JQX_InvalidParameter;
  }
  if (tablename == nullptr || *tablename == '\0') {
    RAS1_TRACE(RAS1_ERROR, "Required input parm tablename is invalid.");
    return JQX_InvalidParameter;
  }
  return 0;
}

}  // namespace

extern "C" {

uint32_t QYS_ExportHistory(uint32_t options, const char* histfile, const char* metafile,
                           const char* renamefile, const char* applname, const char* tablename,
                           const char* odbcDatasource, const char* odbcTablename,
                           const char* originnode, const char* parms, const char* targetUserid,
                           const char* warehouseProxyAddr, const char* ipNotifySocket,
                           const char* localLBHost, const char* localHalvexName) {
  RAS1_DECLARE("QYS");
  RAS1_TRACE(RAS1_FLOW,
             "histfile %s, metafile %s, renamefile %s, applname %s, tablename %s, originnode %s, "
             "warehouseProxyAddr %s, ipNotifySocket %s, localLBHost %s, localHalvexName %s",
             Shown(histfile), Shown(metafile), Shown(renamefile), Shown(applname), Shown(tablename),
             Shown(originnode), Shown(warehouseProxyAddr), Shown(ipNotifySocket), Shown(localLBHost),
             Shown(localHalvexName));
  if (ipNotifySocket == nullptr) options |= QYS_OPT_NO_NOTIFY_SOCKET;
  if (options & QYS_OPT_WELL_KNOWN) RAS1_TRACE(RAS1_FLOW, "Well known mode specified");
  if (options & QYS_OPT_MALVO_EXPORT) RAS1_TRACE(RAS1_FLOW, "Malvo export specified");
  uint32_t status = 0;
  bool finished = false;
  uint32_t fault = PFM1_Run([&] {
    if ((status = launchProbe(options, 0, 0)) != 0) return;
    std::unique_ptr<JQExporterParameters> parameters(new (std::nothrow) JQExporterParameters());
    if (!parameters) {
      RAS1_TRACE(RAS1_ERROR, "unable to create JQExporterParms.");
      status = JQX_NoMemory;
      return;
    }
    if ((status = parameters->parseWarehouseParms(parms ? parms : "")) != 0) return;
    uint32_t parmOptions = 0;
    if (options & QYS_OPT_MALVO_EXPORT) parmOptions |= kParmLookup;
    if (options & QYS_OPT_STATUS_MANAGER) parmOptions |= kParmReportPasses;
    parameters->setOptions(parameters->getOptions() | parmOptions);
    std::unique_ptr<JQDBExporterClient> exporter(new (std::nothrow) JQDBExporterClient(parameters.get()));
    if (!exporter) {
      RAS1_TRACE(RAS1_ERROR, "Unable to create exporter.");
      status = JQX_NoMemory;
      return;
    }
    if ((status = exporter->initInstance()) != 0) {
      RAS1_TRACE(RAS1_ERROR, "exporter initInstance failed. status = %d", status);
      return;
    }
    if ((status = exporter->specifyTarget(odbcDatasource, targetUserid, nullptr, nullptr, applname,
                                          tablename)) != 0) {
      RAS1_TRACE(RAS1_ERROR, "specifyTarget failed. status = %d", status);
      return;
    }
    if ((status = exporter->specifyRouteParameters(warehouseProxyAddr, ipNotifySocket, localLBHost,
                                                   localHalvexName, originnode)) != 0) {
      RAS1_TRACE(RAS1_ERROR, "specifyRouteParmeters failed. status = %d", status);
      return;
    }
    // Without the callback no final status can ever arrive: fail now, not at the time-out.
    if (!CallbackRegistered()) {
      RAS1_TRACE(RAS1_ERROR, "Status callback not registered, export of %s refused", Shown(tablename));
      status = kCallbackRefused;
      return;
    }
    std::unique_ptr<JQHistorySource> source(new (std::nothrow) JQHistorySource(parameters.get()));
    if (!source) {
      RAS1_TRACE(RAS1_ERROR, "Unable to create history source.");
      status = JQX_NoMemory;
      return;
    }
    if ((status = source->initInstance()) != 0) {
      RAS1_TRACE(RAS1_ERROR, "source initInstance failed. status = %d", status);
      return;
    }
    if (const char* retain = parameters->locateParameter("RETAIN"))
      source->setRetention(static_cast<int32_t>(std::strtol(retain, nullptr, 10)));
    if ((status = source->specifyConnectionParameters(histfile, metafile, renamefile, applname,
                                                      tablename, odbcTablename)) != 0) {
      RAS1_TRACE(RAS1_ERROR, "specifyConnectionParmeters failed. status = %d", status);
      return;
    }
    status = driveExport(*source, *exporter, *parameters, tablename, 2, &finished);
  });
  if (fault != 0) {
    RAS1_TRACE(RAS1_ERROR, "Abend detected");
    status = JQX_InternalError;
  }
  if ((options & QYS_OPT_STATUS_MANAGER) && !finished) {
    if (StatusMgrPresent() && tablename != nullptr) {
      RAS1_TRACE(RAS1_FLOW, "calling exportHistoryFinish for '%s', status %d", tablename, status);
      exportHistoryFinish(tablename, status);
    } else {
      RAS1_TRACE(RAS1_ERROR, "Unable to call exportHistoryFinish! table '%s', status %d",
                 Shown(tablename), status);
    }
  }
  return status;
}

uint32_t QYS_ExportHistoryThread(uint32_t rolloffTrigger, uint32_t options, const char* histfile,
                                 const char* metafile, const char* renamefile,
                                 const char* applname, const char* tablename,
                                 const char* odbcDatasource, const char* odbcTablename,
                                 const char* originnode, const char* parms,
                                 const char* targetUserid, const char* warehouseProxyAddr,
                                 const char* ipNotifySocket, const char* localLBHost,
                                 const char* localHalvexName, int* out) {
  RAS1_DECLARE("QYS");
  options |= QYS_OPT_STATUS_MANAGER;
  if (uint32_t status = launchProbe(options, 0, 0)) return status;
  if (rolloffTrigger == 0) {
    RAS1_TRACE(RAS1_ERROR, "Input parm rolloff_trigger is invalid.");
    return JQX_InvalidParameter;
  }
  QYS_ExportParms p;
  if (uint32_t status = FillParms(&p, options, histfile, metafile, renamefile, applname, tablename,
                                  odbcDatasource, odbcTablename, originnode, parms, targetUserid,
                                  warehouseProxyAddr, ipNotifySocket, localLBHost, localHalvexName))
    return status;
  return exportHistoryStatus(rolloffTrigger, &p, out);
}

uint32_t QYS_ExportHistoryThreadEVT(uint32_t newRowCount, uint32_t rolloffTrigger,
                                    uint32_t options, const char* histfile,
                                    const char* metafile, const char* renamefile,
                                    const char* applname, const char* tablename,
                                    const char* odbcDatasource, const char* odbcTablename,
                                    const char* originnode, const char* parms,
                                    const char* targetUserid, const char* warehouseProxyAddr,
                                    const char* ipNotifySocket, const char* localLBHost,
                                    const char* localHalvexName, int* out) {
  RAS1_DECLARE("QYS");
  options |= QYS_OPT_STATUS_MANAGER;
  if (uint32_t status = launchProbe(options, 0, 0)) return status;
  if (newRowCount == 0) {
    RAS1_TRACE(RAS1_FLOW, "Input parm new_row_cnt is 0, nothing to do.");
    return JQX_InvalidParameter;
  }
  QYS_ExportParms p;
  if (uint32_t status = FillParms(&p, options, histfile, metafile, renamefile, applname, tablename,
                                  odbcDatasource, odbcTablename, originnode, parms, targetUserid,
                                  warehouseProxyAddr, ipNotifySocket, localLBHost, localHalvexName))
    return status;
  return exportHistoryStatusEVT(newRowCount, rolloffTrigger, &p, out);
}

uint32_t QYS_SyncHistoryData(uint32_t options, const char* histfile, const char* metafile,
                             const char* renamefile, const char* applname, const char* tablename,
                             const char* odbcDatasource, const char* odbcTablename,
                             const char* originnode, const char* parms, const char* targetUserid,
                             const char* warehouseProxyAddr, const char* ipNotifySocket,
                             const QYS_SyncColumns* sync) {
  RAS1_DECLARE("QYS");
  if (sync == nullptr) return JQX_InvalidParameter;
  if (ipNotifySocket == nullptr) options |= QYS_OPT_NO_NOTIFY_SOCKET;
  if (options & QYS_OPT_MALVO_EXPORT) RAS1_TRACE(RAS1_FLOW, "Malvo export specified");
  if (uint32_t status = launchProbe(options, 0, 0)) {
    RAS1_TRACE(RAS1_ERROR, "initClient failed, status %d, for '%s.%s'", status, Shown(applname),
               Shown(tablename));
    return status;
  }
  JQExporterParameters parameters;
  JQHistorySource source(&parameters);
  uint32_t status = source.initInstance();
  if (status != 0) {
    RAS1_TRACE(RAS1_ERROR, "initInstance failed. status = %d", status);
    return status;
  }
  if ((status = source.specifyConnectionParameters(histfile, metafile, renamefile, applname,
                                                   tablename, odbcTablename)) != 0) {
    RAS1_TRACE(RAS1_ERROR, "specifyConnectionParameters failed. status = %d", status);
    return status;
  }
  int unused = 0;
  status = source.queryMetaFile(&unused);
  if (status == JQX_MetafileNotfound) {
    RAS1_TRACE(RAS1_FLOW, "meta file not found for table <%s>. sync history data not needed.",
               Shown(tablename));
    return 0;
  }
  if (status != 0) {
    RAS1_TRACE(RAS1_ERROR, "query meta file for table <%s> failed. status = %d.", Shown(tablename), status);
    return status;
  }
  if ((status = source.startSession(nullptr, 0)) != 0) {
    RAS1_TRACE(RAS1_ERROR, "StartSession failed for table <%s>. status = %d", Shown(tablename), status);
    return status;
  }
  ColumnSchema* schema = source.getColumnSchema();
  bool changed = false;
  if (schema == nullptr) {
    RAS1_TRACE(RAS1_ERROR, "Column Schema is null for table <%s>.", Shown(tablename));
    status = JQX_InternalError;
  } else if (sync->numColumns < 0) {
    RAS1_TRACE(RAS1_FLOW, "No current column layout given for table <%s>, nothing to reconcile.",
               Shown(tablename));
  } else if (schema->getExportedColumnCount() - 4 != sync->numColumns) {
    RAS1_TRACE(RAS1_FLOW, "column count does not match for table <%s>. Old count = %d, new count = %d",
               Shown(tablename), schema->getExportedColumnCount() - 4, sync->numColumns);
    changed = true;
  } else if (sync->columnNames != nullptr && sync->columnNameLengths != nullptr) {
    const auto& columns = schema->columns();
    size_t cursor = 0;
    for (int32_t i = 0; i < sync->numColumns && !changed; ++i) {
      const char* name = sync->columnNames[i];
      int32_t length = sync->columnNameLengths[i];
      if (name == nullptr || length < 0) {
        changed = true;
        break;
      }
      const char* dot = static_cast<const char*>(std::memchr(name, '.', static_cast<size_t>(length)));
      if (dot != nullptr) {
        length -= static_cast<int32_t>(dot + 1 - name);
        name = dot + 1;
      }
      if (i == 0) {
        JQExporterColumn* first = schema->findAllColumn(name, static_cast<size_t>(length));
        size_t at = 0;
        while (at < columns.size() && columns[at] != first) ++at;
        if (first == nullptr || at == columns.size()) {
          RAS1_TRACE(RAS1_FLOW, "column %*s not found in meta file for table <%s>", length, name,
                     Shown(tablename));
          changed = true;
        }
        cursor = at + 1;
        continue;
      }
      if (cursor >= columns.size()) {
        RAS1_TRACE(RAS1_FLOW, "column %*s not found in meta file for table <%s>", length, name,
                   Shown(tablename));
        changed = true;
        break;
      }
      const std::string& have = columns[cursor++]->columnName;
      if (have.size() != static_cast<size_t>(length) || have.compare(0, have.size(), name, length) != 0) {
        RAS1_TRACE(RAS1_FLOW, "Export sequence changed for table <%s>.", Shown(tablename));
        changed = true;
      }
    }
  }
  if (changed && status == 0) {
    RAS1_TRACE(RAS1_FLOW, "Change in the set of collected attributes for table <%s> detected.",
               Shown(tablename));
    bool done = false;
    if (!(options & QYS_OPT_SET_ASIDE)) {
      source.endSession();
      status = QYS_ExportHistory(options, histfile, metafile, "NO", applname, tablename,
                                 odbcDatasource, odbcTablename, originnode, parms, targetUserid,
                                 warehouseProxyAddr, ipNotifySocket, sync->localLBHost,
                                 sync->localHalvexName);
      if (status == 0) {
        status = source.deleteHistoryFile();
        if (status == 0) status = source.deleteMetaFile();
        done = true;
      } else {
        RAS1_TRACE(RAS1_ERROR, "export of history data for table <%s> failed. Attempt rename",
                   Shown(tablename));
      }
    }
    if (!done) {
      status = source.saveHistoryFile();
      if (status == 0 || status == JQX_HistoryFileNotfound) {
        status = source.saveMetaFile();
        if (status == JQX_MetafileNotfound) status = 0;
      }
    }
  }
  source.endSession();
  return status;
}

uint32_t QYS_TrimHistoryData(uint32_t options, const char* histfile, const char* applname,
                             const char* tablename, const char* retentionParms) {
  RAS1_DECLARE("QYS");
  if (options & QYS_OPT_MALVO_EXPORT) RAS1_TRACE(RAS1_FLOW, "Malvo history specified");
  if (uint32_t status = launchProbe(options, 0, 0)) {
    RAS1_TRACE(RAS1_ERROR, "initClient failed, status %d, for '%s.%s'", status, Shown(applname),
               Shown(tablename));
    return status;
  }
  JQExporterParameters parameters;
  JQHistorySource source(&parameters);
  uint32_t status = source.initInstance();
  if (status != 0) {
    RAS1_TRACE(RAS1_ERROR, "initInstance failed. status = %d.", status);
    return status;
  }
  if ((status = source.specifyConnectionParameters(histfile, nullptr, nullptr, applname, tablename,
                                                   nullptr)) != 0) {
    RAS1_TRACE(RAS1_ERROR, "specifyConnectionParameters failed. status = %d", status);
    return status;
  }
  if (options == QYS_OPT_REPAIR_TRIM) {
    parameters.setOptions(kParmRepairTrim);
  } else if (retentionParms != nullptr) {
    if (const char* retain = std::strstr(retentionParms, "RETAIN("))
      source.setRetention(static_cast<int32_t>(std::strtol(retain + 7, nullptr, 10)));
  }
  // The trim renames the file and copies rows back: a writer appending meanwhile would
  // lose its rows, so the file's lock is held throughout. A caller that holds it already
  // (the history writer validating its file) keeps it.
  uint32_t reserved = 0;
  uint32_t locked = QYS_LockHistoryFile(0, histfile, &reserved);
  if (locked != 0 && locked != kLockHeldByCaller) {
    RAS1_TRACE(RAS1_ERROR, "QYS_LockHistoryFile returned error %u for %s", locked, Shown(histfile));
    return JQX_InternalError;
  }
  if ((status = source.trimHistoryFile()) != 0)
    RAS1_TRACE(RAS1_ERROR, "Unable to trim short term history. status = %d", status);
  if (locked == 0) QYS_UnlockHistoryFile(0, histfile, &reserved);
  return status;
}

uint32_t QYS_ValidateHistoryFile(uint32_t flags, const char* historyFilePath, int rowLength,
                                 const char* historyFile) {
  RAS1_DECLARE("QYS");
  bool ok = false;
  if (flags & QYS_OPT_CHECK_SIZE) {
    struct stat info {};
    if (historyFilePath == nullptr || stat(historyFilePath, &info) != 0) {
      RAS1_TRACE(RAS1_ERROR, "Failed to determine size of file %s, errno: %s.", Shown(historyFilePath),
                 std::strerror(errno));
      ok = true;
    } else {
      unsigned long long size = static_cast<unsigned long long>(info.st_size);
      RAS1_TRACE(RAS1_FLOW, "History file %s row length is %d, size is %llu.", historyFilePath,
                 rowLength, size);
      ok = rowLength > 0 && size % static_cast<unsigned long long>(rowLength) == 0;
    }
  }
  if (!ok) QYS_TrimHistoryData(QYS_OPT_REPAIR_TRIM, historyFile, "", "", "");
  if ((flags & QYS_OPT_CHECK_WRITING) && TheHistWriteStatusMgr != nullptr &&
      !TheHistWriteStatusMgr->isWritingAllowed()) {
    RAS1_TRACE(RAS1_ERROR, " Skip adding rows to STH file %s because total HistSize exceeded max.",
               Shown(historyFile));
    return QYS_STATUS_HISTORY_TOO_BIG;
  }
  return 0;
}

uint32_t QYS_SendMail(uint32_t, const char* smtpServer, const char* recipient,
                      const char* originator, const char* subject, const char* text,
                      const char* attachmentName, const char* attachmentData,
                      uint32_t attachmentLength) {
  RAS1_DECLARE("QYS");
  uint32_t status = 0;
  uint32_t fault = PFM1_Run([&] {
    if ((status = launchProbe(0, 0, 0)) != 0) return;
    JQExporterParameters parameters;
    JQEMailExporter mail(&parameters);
    if ((status = mail.initInstance()) != 0) return;
    const char* recipients[1] = {recipient};
    status = mail.specifyTarget(smtpServer, recipients, 1, originator, subject, text, false,
                                attachmentName, attachmentData, attachmentLength);
    if (status == 0) status = mail.sendMail();
  });
  if (fault != 0) {
    RAS1_TRACE(RAS1_ERROR, "Abend detected");
    status = JQX_InternalError;
  }
  return status;
}

uint32_t QYS_HistoryFilePath(const char* histfile, char* path, uint32_t size) {
  if (histfile == nullptr || *histfile == '\0' || path == nullptr) return 5;
  const std::string found = HistoryFilePath(histfile);
  if (found.size() + 1 > size) return 7;
  std::memcpy(path, found.c_str(), found.size() + 1);
  return 0;
}

uint32_t QYS_Client_Shutdown(void) {
  initJQDataExporterClient();
  shutdownJQDataExporterClient();
  QYS_stopStatusMgr();
  return 0;
}

}  // extern "C"
