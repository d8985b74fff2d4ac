#pragma once
// What kind of build the test program is: the sanitizer build checks every
// memory access and runs about ten times slower, so the long whole-machine
// comparisons run fewer frames there. Each one that does says so where it
// picks its length; the optimised build always runs them whole.

namespace build_kind {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif

// `whole` in the optimised build, `sanitized` under the sanitizers.
constexpr int pick(int whole, int sanitized) { return kSanitized ? sanitized : whole; }

}  // namespace build_kind
