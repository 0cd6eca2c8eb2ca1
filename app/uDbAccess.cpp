#include "app/uDbAccess.h"

#include "app/uGlobalFunc.h"
#include "platform/ModuleFiles.h"
#include "rtl/IniFiles.h"
#include "rtlbase/NeverDestroyed.h"

namespace app {
namespace {

// Written only by the load and unload steps, before and after any request; made on first use
// and never destroyed, because those steps run outside the order of static initialization and
// destruction.
rtl::String& ConnStr() {
  static rtl::NeverDestroyed<rtl::String> connStr;
  return *connStr;
}

}  // namespace

const rtl::String& DbConnStr() { return ConnStr(); }

namespace uDbAccessUnit {

void LoadFrom(const rtl::String& directory) {
  const rtl::TIniFile settings(platform::SettingsFilePathIn(directory));
  ConnStr() = settings.ReadString(u"DB", u"ConnStr", u"");
}

void Initialization() { LoadFrom(GetDllPath()); }

void Finalization() {
  // Give the memory back too, not only the length.
  rtl::String().swap(ConnStr());
}

}  // namespace uDbAccessUnit
}  // namespace app
