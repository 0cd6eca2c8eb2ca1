// Unit uDbAccess: the database connection string, read from the settings file when the module
// loads and kept until it unloads.
#pragma once

#include "rtlbase/SysUtils.h"

namespace app {

// The connection string: empty until the module's load step has run, empty again after unload.
// Written only by the load and unload steps, while no request can be served, so readers need
// no lock. Never log, print or put it in an error message: it may hold a password.
const rtl::String& DbConnStr();

// The unit's load and unload steps, which the module calls in its fixed unit order.
namespace uDbAccessUnit {

// Reads key "ConnStr" of section "DB" from "app.cfg" in the module's directory into DbConnStr.
// A missing file, section or key leaves DbConnStr empty and is no error.
void Initialization();

// Clears DbConnStr.
void Finalization();

// The load step for the settings file in `directory` (ending with its separator); Initialization
// passes the module's directory. Separate so that the step can be exercised on any folder.
void LoadFrom(const rtl::String& directory);

}  // namespace uDbAccessUnit
}  // namespace app
