// Sample frequencies of FILE sources: event tables every QAVP_DP_EVENT seconds, other
// tables their time to live divided by the sample factor, capped at 300 s unless the
// factor was set; long intervals are waited in slices of about 30 s.
#include "xdpudp/sample_intervals.h"

#include "file_provider_settings.h"
#include "fileprovider_trace.h"
#include "xdpudp/trace_component.h"

namespace {

RAS1_EPB intervals_trace = {"sample_intervals", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

constexpr int kDefaultEventFrequency = 15;
constexpr int kDefaultSampleFactor = 5;
constexpr int kMinimumSampleFrequency = 30;
constexpr int kDefaultMaximum = 300;
constexpr int kDefaultSwitchCheckInterval = 600;
constexpr int kMinimumSwitchCheckInterval = 30;

}  // namespace

namespace xdpudp {

SampleIntervals DetermineSampleIntervals(char tableType, int ttl) {
  SampleIntervals s;
  s.SampleFactor = kDefaultSampleFactor;
  if (tableType == 'E') {
    if (auto value = FileSettingNumber(settings::kEventFrequency))
      s.SampleFrequency = static_cast<int>(*value);
    if (s.SampleFrequency < 1) {
      s.SampleFrequency = kDefaultEventFrequency;
      FILE_ERROR(intervals_trace, "*** File event frequency reset to mininum %d\n",
                 s.SampleFrequency);
      s.ValidationMessage = 51;
    }
  } else {
    if (auto value = FileSettingNumber(settings::kSampleFactor)) {
      if (*value < 1) {
        FILE_ERROR(intervals_trace,
                   "***** Invalid input sample factor %d ignored. Default %d in use\n",
                   static_cast<int>(*value), kDefaultSampleFactor);
      } else {
        s.SampleFactor = static_cast<int>(*value);
      }
    }
    FILE_DETAIL(intervals_trace,
                "Calculating file sample frequency using TTL %d divided by SampleFactor %d\n", ttl,
                s.SampleFactor);
    s.SampleFrequency = ttl / s.SampleFactor;
    if (s.SampleFrequency < 1) {
      s.SampleFrequency = kMinimumSampleFrequency;
      FILE_ERROR(intervals_trace, "*** File sample frequency reset to mininum %d\n",
                 s.SampleFrequency);
      s.ValidationMessage = 50;
    }
  }
  if (auto value = FileSettingNumber(settings::kRowPauseIncrement)) {
    if (*value < 1) {
      FILE_ERROR(intervals_trace, "*** Invalid QAVP_FILE_ROW_PAUSE_INCREMENT value <%d> ignored\n",
                 static_cast<int>(*value));
    } else {
      s.RowPauseIncrement = static_cast<int>(*value);
    }
  }
  if (s.SampleFrequency > kDefaultMaximum && s.SampleFactor == kDefaultSampleFactor) {
    s.SampleFrequency = kDefaultMaximum;
    FILE_DETAIL(intervals_trace, "Sample Frequency set to default maximum of %d seconds\n",
                s.SampleFrequency);
  }
  s.WaitMilliseconds = s.SampleFrequency * 1000;
  int f = s.SampleFrequency;
  if (f > 30) {
    int r = f % 30;
    if (r == 0) {
      s.SampleTestFrequency = f;
      s.SampleTestInterval = 30;
    } else {
      int n = (f - r) / 30;
      s.SampleTestFrequency = f - (r % n);
      s.SampleTestInterval = s.SampleTestFrequency / n;
    }
    s.WaitMilliseconds = s.SampleTestInterval * 1000;
  }
  return s;
}

int DetermineFileSwitchCheckInterval() {
  auto value = FileSettingNumber(settings::kFileSwitchCheckInterval);
  if (!value) return kDefaultSwitchCheckInterval;
  if (*value < kMinimumSwitchCheckInterval) {
    FILE_ERROR(intervals_trace,
               "Note: Setting file switch check interval to minimum of %d seconds\n",
               kMinimumSwitchCheckInterval);
    return kMinimumSwitchCheckInterval;
  }
  FILE_DETAIL(intervals_trace, "Default file switch check interval overridden to %d seconds\n",
              static_cast<int>(*value));
  return static_cast<int>(*value);
}

void FitSampleToSwitchCheck(SampleIntervals& s, int switchCheckInterval) {
  if (s.SampleFrequency <= 30 || switchCheckInterval >= s.SampleTestFrequency) return;
  FILE_DETAIL(intervals_trace,
              "Note: Re-assigning sample test frequency from %d to %d per file switch check "
              "interval\n",
              s.SampleTestFrequency, switchCheckInterval);
  s.SampleTestFrequency = switchCheckInterval;
}

}  // namespace xdpudp
