// The library's exported entry points and its load and unload steps.
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

#include "module/Units.h"
#include "platform/Hosting.h"
#include "wxpacket/ModuleAbi.h"
#include "wxpacket/PlatformToken.h"
#include "rtlbase/TextConversion.h"
#include "wx/uWxApi.h"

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

WX_EXPORT int WXSignVerification(std::uint32_t version, std::uint32_t order, const char* timestamp,
                                 const char* nonce, char* signature) {
  if (version != wxpacket::kSignVersion || !timestamp || !nonce || !signature)
    return wxpacket::kSignRefused;
  try {
    std::string digest;
    if (order == wxpacket::kSignAsTheModuleVerifies)
      digest = rtl::Utf8Encode(wx::LocaleOrderDigest(rtl::Utf8DecodeReplacing(timestamp),
                                                     rtl::Utf8DecodeReplacing(nonce)));
    else if (order == wxpacket::kSignAsThePlatformSigns)
      digest = rtl::Utf8Encode(wx::ByteOrderDigest(timestamp, nonce));
    else
      return wxpacket::kSignRefused;
    if (digest.empty()) return wxpacket::kSignNoToken;
    if (digest.size() != wxpacket::kSignatureLength) return wxpacket::kSignRefused;
    std::memcpy(signature, digest.c_str(), digest.size() + 1);
    return wxpacket::kSigned;
  } catch (...) {
    return wxpacket::kSignRefused;
  }
}

WX_EXPORT int WXTokenFault(std::uint32_t version) {
  if (version != wxpacket::kTokenFaultVersion) return wxpacket::kSignRefused;
  try {
    return static_cast<int>(wxpacket::PlatformTokenFault(rtl::Utf8Encode(wx::WxToken())));
  } catch (...) {
    return wxpacket::kSignRefused;
  }
}

// The exported definitions are the ABI's, checked here so that the two cannot drift apart.
static_assert(std::is_same_v<decltype(&IWAppInit), wxpacket::AppInitFn>);
static_assert(std::is_same_v<decltype(&IWHttpExecute), wxpacket::HttpExecuteFn>);
static_assert(std::is_same_v<decltype(&Ping), wxpacket::PingFn>);
static_assert(std::is_same_v<decltype(&WXSignVerification), wxpacket::SignVerificationFn>);
static_assert(std::is_same_v<decltype(&WXTokenFault), wxpacket::TokenFaultFn>);

// The load and unload steps. A host may unload the module, or exit without unloading it, from
// any thread, also from an exit handler or a static destructor of its own; the unit
// finalizations must then run once and find intact whatever they touch.
#ifdef _WIN32
// The C run-time's start-up code of the DLL calls DllMain after it has constructed the DLL's
// static objects, and before it destroys them. At process exit (reserved set) Windows has
// already ended the other threads, possibly inside a lock of the module, and the process's
// memory goes with it: as Windows asks of a DLL, nothing is released then, and only an explicit
// unload (FreeLibrary) runs the finalizations. Nothing of them is seen outside the process.
BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) module::InitializeUnits();
  if (reason == DLL_PROCESS_DETACH && reserved == nullptr) module::FinalizeUnits();
  return TRUE;
}
#else
// The load step runs before the static initializers of the library's other files, so
// module-wide objects are made on first use (a test checks that no file needs constructing).
//
// The unload step is the library's destructor function. dlclose runs it before the library's
// function-local statics are destroyed. exit() (also from another thread, or a return from
// main) first runs the exit handlers, which destroy those statics, and only then the
// destructor functions of the loaded libraries; so does a dlclose from a host's exit handler
// or static destructor. The objects that the finalizations touch (the handler and
// content-parser registries, the token, the connection string, the running server and its
// sessions) are therefore never destroyed by an exit handler (rtl::NeverDestroyed, or plain
// pointers), and the finalizations give back what they hold: in every order the finalizations
// run exactly once, before anything they touch is gone, and after dlclose nothing is left.
// The other threads of the host keep running during exit, so no call into the module may
// still be running then (docs/hosting.md).
__attribute__((constructor)) static void LoadModule() { module::InitializeUnits(); }
__attribute__((destructor)) static void UnloadModule() { module::FinalizeUnits(); }
#endif
