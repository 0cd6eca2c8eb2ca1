// The module's units, started in one fixed order when the module loads and stopped in the
// reverse order when it unloads.
#pragma once

namespace module {

// Runs every unit's initialization in order. A failure stops the sequence and is recorded
// for the host's initialization call; the units already started are still stopped at unload.
void InitializeUnits() noexcept;
// Runs the finalizations of the started units in reverse order, then the platform's own.
void FinalizeUnits() noexcept;

}  // namespace module
