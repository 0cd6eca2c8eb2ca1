// The library's exported entry points and its load and unload steps.
#include <cstdint>

#include "module/Units.h"
#include "platform/Hosting.h"

#ifdef _WIN32
#include <windows.h>
#define WX_EXPORT extern "C" __declspec(dllexport)
#else
#define WX_EXPORT extern "C" __attribute__((visibility("default")))
#endif

WX_EXPORT int IWAppInit() { return platform::hosting::AppInit(); }

WX_EXPORT int IWHttpExecute(void* buffer, std::uint32_t size) {
  return platform::hosting::HttpExecute(buffer, size);
}

WX_EXPORT void Ping(std::uint8_t* out) { platform::hosting::Ping(out); }

#ifdef _WIN32
BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) module::InitializeUnits();
  // At process exit (reserved set) the other threads are gone and memory goes with the
  // process; only an explicit unload runs the finalizations.
  if (reason == DLL_PROCESS_DETACH && reserved == nullptr) module::FinalizeUnits();
  return TRUE;
}
#else
// The load step runs before the static initializers of the library's other files, so
// module-wide objects are made on first use (a test checks that no file needs constructing).
// The unload step runs before the library's static destructors.
__attribute__((constructor)) static void LoadModule() { module::InitializeUnits(); }
__attribute__((destructor)) static void UnloadModule() { module::FinalizeUnits(); }
#endif
