#pragma once

// What this machine's processor offers beyond what the build assumes of it,
// for code that picks the fastest way it can run. Asked of the host (the
// kernel's description of the processor), so that no code above the
// platform talks to it.

namespace morvalin::platform {

// 32-bit ARM: whether the processor has NEON (the build for armhf assumes
// only VFP). Other processors answer false.
bool processor_has_neon();

}  // namespace morvalin::platform
