/*
 * Reads the trigger settings from a profile and writes time-stamped lines for the hits it is
 * handed. The open file is the on switch: the constructor leaves file_ null when triggers are off
 * or the log cannot be opened, and Hit then does nothing. Hit compares no thresholds itself; it
 * writes every hit it is given while the log is open.
 */
#include "src/trigger_log.h"

#include <cinttypes>
#include <cstdlib>

#include "qfn/owner_only_file.h"
#include "qfn/path.h"
#include "qfn/profile.h"
#include "qfn/ras1.h"
#include "src/report.h"

namespace qwdc {

namespace {

// Only the leading number counts: "12abc" gives 12. The fallback is used when the text does not
// begin with a number, as when it is empty.
double ParseThreshold(const std::string& text, double fallback) {
  char* end = nullptr;
  double value = std::strtod(text.c_str(), &end);
  return end == text.c_str() ? fallback : value;
}

}  // namespace

TriggerLog& TriggerLog::Instance() {
  // A function-local static is built once, even when several threads make the first call together.
  static TriggerLog log(qfn::ProfilePath("qwdcounters.ini"));
  return log;
}

TriggerLog::TriggerLog(const std::string& profile) {
  RAS1_DECLARE("QWDC");
  bool triggersOn = qfn::GetProfileInt(profile, "counter", "PercentMessageTriggersOn", 0) != 0;
  low_ = ParseThreshold(qfn::GetProfileString(profile, "counter", "PercentMessageTriggerLow", "-1"),
                        -1);
  high_ = ParseThreshold(
      qfn::GetProfileString(profile, "counter", "PercentMessageTriggerHigh", "1000"), 1000);
  details_ = qfn::GetProfileInt(profile, "counter", "PercentMessageDetails", 1) != 0;
  std::string path = qfn::GetProfileString(profile, "logfile", "LogFileName",
                                           qfn::InstallPath("logs/qwdcounters.log"));
  if (path.size() > 256) path.resize(256);
  bool append = qfn::GetProfileInt(profile, "logfile", "LogFileAppend", 0) != 0;
  // The thresholds are read before this return, so high() gives the configured value even with the
  // log off.
  if (!triggersOn) return;
  // The log may name any path: it is opened as a file of this user's alone, never
  // through a link or onto a device.
  file_.reset(qfn::OpenOwnerOnly(path.c_str(), append ? "a+" : "w"));
  if (!file_) {
    RAS1_TRACE(RAS1_ERROR, "the trigger log %s cannot be opened: triggers are off\n", path.c_str());
    return;
  }
  std::string stamp = LocalTimeStamp();
  std::fprintf(file_.get(), "%s QWDCOUNTERS LOG FILE BEGINS\n", stamp.c_str());
  std::fprintf(file_.get(), "%s TriggersOn:%s LowThreshold:%f HighThreshold:%f File:%s\n",
               stamp.c_str(), "Yes", low_, high_, append ? "Append" : "Replace");
  std::fflush(file_.get());
}

void TriggerLog::Hit(const TriggerHit& hit) {
  // file_ is set only in the constructor, so it can be tested without the lock.
  if (!file_) return;
  // Held over the time stamp and both lines, so that a detail line stays directly under its hit
  // and stamps are taken in writing order.
  std::lock_guard<std::mutex> lock(mutex_);
  std::string stamp = LocalTimeStamp();
  std::fprintf(file_.get(),
               "%s CCOUNTER::Process %% Trigger Hit:%f Object:%s Counterid:%d Inst:%s\n",
               stamp.c_str(), hit.value, hit.object.c_str(), static_cast<int>(hit.counterIndex),
               hit.instance.c_str());
  if (details_) {
    std::fprintf(file_.get(),
                 "%s CT:%08X ND:%016" PRIX64 " OD:%016" PRIX64 " NB:%016" PRIX64 " OB:%016" PRIX64
                 " DT:%01.3f\n",
                 stamp.c_str(), hit.counterType, hit.value64, hit.previous64, hit.base64,
                 hit.previousBase64, static_cast<double>(hit.elapsed) * 0.0001);
  }
  std::fflush(file_.get());
}

}  // namespace qwdc
