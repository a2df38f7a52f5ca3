/* A function for others to import; no C runtime. */
__declspec(dllexport) int Export(void) { return 1; }
int __stdcall DllMainCRTStartup(void* module, unsigned reason, void* reserved) {
  (void)module;
  (void)reason;
  (void)reserved;
  return 1;
}
