// An installer runtime with a run entry but no record.
extern "C" __attribute__((visibility("default"))) int DllRun(const char16_t*, const char16_t*, int,
                                                             int, const char16_t*) {
  return 0;
}
