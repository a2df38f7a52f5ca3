// How often a FILE source samples its file, from its table's type and time to live and
// the sampling settings.
#pragma once

namespace xdpudp {

struct SampleIntervals {
  int SampleFrequency = 15;     // seconds between samples
  int SampleTestFrequency = 0;  // over 30 s: the effective time between samples
  int SampleTestInterval = 0;   // over 30 s: one wait slice
  int SampleFactor = 5;
  int RowPauseIncrement = 0;     // pause after each this many lines; 0 never
  int WaitMilliseconds = 15000;  // one wait for a change notification
  int ValidationMessage = 0;     // 50 or 51 when a frequency was raised to its minimum
};

// tableType 'E' is an event table; ttl in seconds.
SampleIntervals DetermineSampleIntervals(char tableType, int ttl);

// The seconds between new choices of the file a pattern source monitors: the
// QAVP_DP_FILE_SWITCH_CHECK_INTERVAL setting, at least 30, else 600.
int DetermineFileSwitchCheckInterval();

// A pattern source samples at least as often as it checks for a new file: over 30 s, a
// switch check interval shorter than SampleTestFrequency becomes it.
void FitSampleToSwitchCheck(SampleIntervals& s, int switchCheckInterval);

// The time between samples a wait uses: SampleTestFrequency when over 30 s.
inline int EffectiveSampleSeconds(const SampleIntervals& s) {
  return s.SampleFrequency > 30 ? s.SampleTestFrequency : s.SampleFrequency;
}

}  // namespace xdpudp
