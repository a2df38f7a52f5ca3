// The nine tables in the one pattern: a request class per table that knows its columns
// and hands each sample to the self-statistics object, a manager that only makes those
// requests, and a load operation that registers the manager.
#include "qysware/self_tables.h"

#include <chrono>
#include <thread>

#include "qfn/ras1.h"
#include "qgn/builtin_table.h"
#include "qysdb/database.h"
#include "qysware/self_statistics.h"

namespace {

constexpr IntfDtype kChar = IntfChar, kLong = IntfLong, kUtf8 = IntfUtf8;

#define QYS_HEADER \
  {"originnode", "ORIGINNODE", 0, 32, kChar}, { "timestamp", "TIMESTAMP", 32, 16, kChar }

const BuiltinColumn kConf[] = {QYS_HEADER,
                               {"start_time", "START_TIME", 48, 16, kChar},
                               {"max_wkq", "MAX_WKQ", 64, 4, kLong},
                               {"wk_thrd", "WK_THRD", 68, 4, kLong},
                               {"maxcnxpool", "MAXCNXPOOL", 72, 4, kLong},
                               {"srv_tmout", "SRV_TMOUT", 76, 4, kLong},
                               {"rpcs_wait", "RPCS_WAIT", 80, 4, kLong},
                               {"db_cnxwait", "DB_CNXWAIT", 84, 4, kLong},
                               {"en_db_wait", "EN_DB_WAIT", 88, 4, kLong},
                               {"batch_use", "BATCH_USE", 92, 4, kLong},
                               {"alwys_dsc", "ALWYS_DSC", 96, 4, kLong},
                               {"qfn_sig1", "QFN_SIG1", 100, 64, kUtf8},
                               {"mw_rtwait", "MW_RTWAIT", 164, 4, kLong},
                               {"regchkwait", "REGCHKWAIT", 168, 4, kLong},
                               {"mw_errtime", "MW_ERRTIME", 172, 4, kLong},
                               {"mw_maxerr", "MW_MAXERR", 176, 4, kLong},
                               {"mw_maxnode", "MW_MAXNODE", 180, 4, kLong}};
const BuiltinColumn kWorkQ[] = {QYS_HEADER,
                                {"qsize", "QSIZE", 48, 4, kLong},
                                {"currentq", "CURRENTQ", 52, 4, kLong},
                                {"workqu", "WORKQU", 56, 4, kLong},
                                {"insrate", "INSRATE", 60, 4, kLong},
                                {"workunq", "WORKUNQ", 64, 4, kLong},
                                {"delrate", "DELRATE", 68, 4, kLong},
                                {"workrej", "WORKREJ", 72, 4, kLong},
                                {"excessq", "EXCESSQ", 76, 4, kLong},
                                {"suspends", "SUSPENDS", 80, 4, kLong}};
const BuiltinColumn kRpcs[] = {QYS_HEADER,
                               {"orphrpcs", "ORPHRPCS", 48, 4, kLong},
                               {"rpcscrt", "RPCSCRT", 52, 4, kLong},
                               {"rpcsinsrt", "RPCSINSRT", 56, 4, kLong},
                               {"rpcsdel", "RPCSDEL", 60, 4, kLong},
                               {"rpcsdelrt", "RPCSDELRT", 64, 4, kLong}};
const BuiltinColumn kRgAdLst[] = {QYS_HEADER,
                                  {"reg_ad", "REG_AD", 48, 200, kUtf8},
                                  {"reg_status", "REG_STATUS", 248, 4, kLong},
                                  {"reg_time", "REG_TIME", 252, 16, kChar}};
const BuiltinColumn kSrvLst[] = {QYS_HEADER, {"srv_name", "SRV_NAME", 48, 32, kUtf8}};
const BuiltinColumn kDbInfo[] = {QYS_HEADER,
                                 {"db_type", "DB_TYPE", 48, 4, kLong},
                                 {"db_ver", "DB_VER", 52, 16, kUtf8},
                                 {"db_nm", "DB_NM", 68, 128, kUtf8},
                                 {"db_user", "DB_USER", 196, 30, kUtf8},
                                 {"nls_var", "NLS_VAR", 226, 50, kUtf8},
                                 {"drv_nm", "DRV_NM", 276, 64, kUtf8},
                                 {"drv_ver", "DRV_VER", 340, 12, kUtf8},
                                 {"odbc_dsn", "ODBC_DSN", 352, 32, kUtf8},
                                 {"url", "URL", 384, 256, kUtf8},
                                 {"qys_clpth", "QYS_CLPTH", 640, 512, kUtf8},
                                 {"java_args", "JAVA_ARGS", 1152, 128, kUtf8},
                                 {"dbcnx", "DBCNX", 1280, 4, kLong}};
const BuiltinColumn kLoadSt[] = {QYS_HEADER,
                                 {"node_count", "NODE_COUNT", 48, 4, kLong},
                                 {"rows_sent", "ROWS_SENT", 52, 4, kLong},
                                 {"rows_retr", "ROWS_RETR", 56, 4, kLong},
                                 {"rows_ins", "ROWS_INS", 60, 4, kLong},
                                 {"rows_rt", "ROWS_RT", 64, 4, kLong},
                                 {"fail_count", "FAIL_COUNT", 68, 4, kLong},
                                 {"fail_rt", "FAIL_RT", 72, 4, kLong},
                                 {"discnx", "DISCNX", 76, 4, kLong},
                                 {"disc_rt", "DISC_RT", 80, 4, kLong}};
const BuiltinColumn kLastErr[] = {QYS_HEADER,
                                  {"errortype", "ERRORTYPE", 48, 64, kUtf8},
                                  {"errorsev", "ERRORSEV", 112, 4, kLong},
                                  {"errorfile", "ERRORFILE", 116, 64, kUtf8},
                                  {"errorfunc", "ERRORFUNC", 180, 64, kUtf8},
                                  {"errorline", "ERRORLINE", 244, 4, kLong},
                                  {"sqlcode", "SQLCODE", 248, 4, kLong},
                                  {"sqlstate", "SQLSTATE", 252, 5, kUtf8},
                                  {"errorrc", "ERRORRC", 260, 4, kLong},
                                  {"errormsg", "ERRORMSG", 264, 1024, kUtf8},
                                  {"errorapi", "ERRORAPI", 1288, 64, kUtf8},
                                  {"rowsne", "ROWSNE", 1352, 4, kLong},
                                  {"failedsys", "FAILEDSYS", 1356, 64, kUtf8},
                                  {"prodcode", "PRODCODE", 1420, 8, kUtf8},
                                  {"tablename", "TABLENAME", 1428, 10, kUtf8},
                                  {"attribname", "ATTRIBNAME", 1438, 128, kUtf8},
                                  {"errortime", "ERRORTIME", 1566, 16, kChar}};
const BuiltinColumn kNodeLst[] = {QYS_HEADER,
                                  {"node_name", "NODE_NAME", 48, 64, kUtf8},
                                  {"exp_cnt", "EXP_CNT", 112, 4, kLong},
                                  {"expcntv101", "EXPCNTV101", 116, 4, kLong},
                                  {"expcntv610", "EXPCNTV610", 120, 4, kLong},
                                  {"last_exptm", "LAST_EXPTM", 124, 16, kChar}};

#undef QYS_HEADER

using Sampling = void (RevOduZud::*)(QYSRowRequest*);

// What sets one table apart from the others.
struct TableKind {
  const char* table;
  const char* baseClass;
  const BuiltinColumn* columns;
  int count;
  uint32_t rowSize;
  uint32_t growth;
  Sampling sample;
};

template <size_t N>
constexpr int Count(const BuiltinColumn (&)[N]) {
  return static_cast<int>(N);
}

const TableKind kConfKind{"QYSCONF", "qys_qysconf_base",    kConf, Count(kConf), kQYSCONFRow,
                          1,         &RevOduZud::getDOZConf};
const TableKind kWorkQKind{
    "QYSWORKQ", "qys_qysworkq_base",           kWorkQ, Count(kWorkQ), kQYSWORKQRow,
    1,          &RevOduZud::getQueueStatistics};
const TableKind kRpcsKind{"QYSRPCS",
                          "qys_qysrpcs_base",
                          kRpcs,
                          Count(kRpcs),
                          kQYSRPCSRow,
                          1,
                          &RevOduZud::getRPCSourceStatistics};
const TableKind kRgAdLstKind{
    "QYSRGADLST", "qys_qysrgadlst_base",   kRgAdLst, Count(kRgAdLst), kQYSRGADLSTRow,
    100,          &RevOduZud::getRegAdList};
const TableKind kSrvLstKind{
    "QYSSRVLST", "qys_qyssrvlst_base",     kSrvLst, Count(kSrvLst), kQYSSRVLSTRow,
    20,          &RevOduZud::getHalvexList};
const TableKind kDbInfoKind{"QYSDBINFO",          "qys_qysdbinfo_base", kDbInfo,
                            Count(kDbInfo),       kQYSDBINFORow,        1,
                            &RevOduZud::getDBConf};
const TableKind kLoadStKind{
    "QYSLOADST", "qys_qysloadst_base",         kLoadSt, Count(kLoadSt), kQYSLOADSTRow,
    1,           &RevOduZud::getLoadStatistics};
const TableKind kLastErrKind{
    "QYSLASTERR", "qys_qyslasterr_base",      kLastErr, Count(kLastErr), kQYSLASTERRRow,
    20,           &RevOduZud::getLastDOZError};
const TableKind kNodeLstKind{"QYSNODELST",           "qys_qysnodelst_base", kNodeLst,
                             Count(kNodeLst),        kQYSNODELSTRow,        10,
                             &RevOduZud::getNodeList};

// One request on a self-monitoring table; the samples hand it their rows.
template <const TableKind& Kind>
class QysTableRequest : public BuiltinRequest, public QYSRowRequest {
 public:
  QysTableRequest(StartDetail start, ContextInfo* context, TableManager* manager)
      : BuiltinRequest(std::move(start), context, manager, Kind.baseClass, Kind.columns, Kind.count,
                       Kind.rowSize, Kind.growth) {
    RAS1_DECLARE("QYS");
    RAS1_TRACE(RAS1_FLOW, "TakeSampleConstructor %s", Kind.table);
  }
  ~QysTableRequest() override {
    RAS1_DECLARE("QYS");
    RAS1_TRACE(RAS1_FLOW, "TakeSampleDestructor %s", Kind.table);
  }

  int AddData(char* rows, int count) override { return BuiltinRequest::AddData(rows, count); }

  int TakeSample() override {
    if (&Kind == &kDbInfoKind) {
      // The first warehouse initialisation may still be on its way: wait up to ten seconds.
      for (int waited = 0; waited < 10 && !TheDatabaseInitAttempted.load(); ++waited)
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    if (auto* statistics = dynamic_cast<RevOduZud*>(TheSelfStatistics))
      (statistics->*Kind.sample)(this);
    return 0;
  }
};

template <const TableKind& Kind>
struct Table {
  static inline TableManager* manager = nullptr;
  static uint32_t Load() {
    return BuiltinRegister<QysTableRequest<Kind>>(&manager, "QYS", Kind.table);
  }
};

}  // namespace

uint32_t LoadQYSCONFAgent() { return Table<kConfKind>::Load(); }
uint32_t LoadQYSWORKQAgent() { return Table<kWorkQKind>::Load(); }
uint32_t LoadQYSRPCSAgent() { return Table<kRpcsKind>::Load(); }
uint32_t LoadQYSRGADLSTAgent() { return Table<kRgAdLstKind>::Load(); }
uint32_t LoadQYSSRVLSTAgent() { return Table<kSrvLstKind>::Load(); }
uint32_t LoadQYSDBINFOAgent() { return Table<kDbInfoKind>::Load(); }
uint32_t LoadQYSLOADSTAgent() { return Table<kLoadStKind>::Load(); }
uint32_t LoadQYSNODELSTAgent() { return Table<kNodeLstKind>::Load(); }

uint32_t LoadQYSLASTERRAgent() {
  uint32_t status = Table<kLastErrKind>::Load();
  if (status == 0)
    if (auto* statistics = dynamic_cast<RevOduZud*>(TheSelfStatistics))
      statistics->setLastErrorEvent(&QYSLASTERR_EventArrived);
  return status;
}

int QYSLASTERR_EventArrived(char* rows, int count) {
  return BuiltinEventArrived(Table<kLastErrKind>::manager, rows, count);
}
