#include "module/Units.h"

#include <cstddef>
#include <exception>
#include <string>

#include "app/ServerController.h"
#include "app/uDbAccess.h"
#include "app/uMain.h"
#include "os/OsServices.h"
#include "platform/Hosting.h"
#include "web/UTF8ContentParser.h"
#include "wx/uWxApi.h"

namespace module {
namespace {

struct Unit {
  const char* name;
  void (*initialization)();
  void (*finalization)();
};

// C++ gives no order for static initialization across files, so the order lives here.
// UserSessionUnit, Crypt.SHA1 and uGlobalFunc have code but nothing to do at load;
// uWxGlobal and uGlobalWebFunc hold nothing at all.
constexpr Unit kUnits[] = {
    // The run-time library's first unit: the locale that text comparison and the 8-bit code
    // page follow is the one of the moment the module loads, whatever the host does later.
    {"System", os::FixLocale, nullptr},
    {"UTF8ContentParser", web::UTF8ContentParserUnit::Initialization,
     web::UTF8ContentParserUnit::Finalization},
    {"uMain", app::uMainUnit::Initialization, nullptr},
    {"UserSessionUnit", nullptr, nullptr},
    {"Crypt.SHA1", nullptr, nullptr},
    {"uGlobalFunc", nullptr, nullptr},
    // Reads the verification token from the settings file.
    {"uWxApi", wx::uWxApiUnit::Initialization, wx::uWxApiUnit::Finalization},
    {"ServerController", app::ServerControllerUnit::Initialization, nullptr},
    {"uDbAccess", app::uDbAccessUnit::Initialization, app::uDbAccessUnit::Finalization},
};
constexpr std::size_t kUnitCount = sizeof kUnits / sizeof kUnits[0];

std::size_t started = 0;  // written only while the module loads and unloads

}  // namespace

void InitializeUnits() noexcept {
  for (; started < kUnitCount; ++started) {
    const Unit& unit = kUnits[started];
    if (!unit.initialization) continue;
    try {
      unit.initialization();
    } catch (const std::exception& e) {
      platform::hosting::SetLoadFailure(std::string("unit ") + unit.name + ": " + e.what());
      return;
    } catch (...) {
      platform::hosting::SetLoadFailure(std::string("unit ") + unit.name + ": unknown error");
      return;
    }
  }
}

void FinalizeUnits() noexcept {
  while (started > 0) {
    const Unit& unit = kUnits[--started];
    if (!unit.finalization) continue;
    try {
      unit.finalization();
    } catch (...) {
      // Unloading goes on: the remaining units still release what they hold.
    }
  }
  platform::hosting::Shutdown();
}

}  // namespace module
