// Owners of the Windows handles that the service code holds, each closed the one way its kind
// is closed. Windows only.
#pragma once

#include <windows.h>

#include <memory>
#include <type_traits>

namespace host {

struct ServiceHandleClose {
  void operator()(SC_HANDLE handle) const { CloseServiceHandle(handle); }
};
// A handle of the service manager or of one service.
using ServiceHandle = std::unique_ptr<std::remove_pointer_t<SC_HANDLE>, ServiceHandleClose>;

struct RegistryKeyClose {
  void operator()(HKEY key) const { RegCloseKey(key); }
};
using RegistryKey = std::unique_ptr<std::remove_pointer_t<HKEY>, RegistryKeyClose>;

struct KernelHandleClose {
  void operator()(HANDLE handle) const { CloseHandle(handle); }
};
// A file, an event: a handle that CloseHandle closes (INVALID_HANDLE_VALUE is kept out by its
// makers, which give an empty owner instead).
using KernelHandle = std::unique_ptr<std::remove_pointer_t<HANDLE>, KernelHandleClose>;

struct LocalMemoryFree {
  void operator()(void* memory) const { LocalFree(memory); }
};
// Memory that the security functions allocate for their caller (descriptors, SDDL text).
template <typename T>
using LocalMemory = std::unique_ptr<T, LocalMemoryFree>;

}  // namespace host
