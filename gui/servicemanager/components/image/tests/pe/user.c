/* Calls one function of each library it is linked with (given by -D names). */
int AlphaExport(void);
int BetaExport(void);
int KernelExport(void);
int MissingExport(void);
#ifdef PROGRAM
int Start(void) { return CALLS; }
#else
__declspec(dllexport) int Export(void) { return CALLS; }
int __stdcall DllMainCRTStartup(void* module, unsigned reason, void* reserved) {
  (void)module;
  (void)reason;
  (void)reserved;
  return 1;
}
#endif
