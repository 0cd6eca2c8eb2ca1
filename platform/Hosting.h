// What the module's three exported entry points do. No exception leaves these functions.
#pragma once

#include <cstdint>
#include <string>

namespace platform::hosting {

// Records that the module's load step failed; the host's initialization call then fails too.
void SetLoadFailure(std::string message) noexcept;

int AppInit() noexcept;
int HttpExecute(void* buffer, std::uint32_t size) noexcept;
void Ping(std::uint8_t* out) noexcept;
// The platform's part of the module unload: controller, sessions and handlers go.
void Shutdown() noexcept;

}  // namespace platform::hosting
