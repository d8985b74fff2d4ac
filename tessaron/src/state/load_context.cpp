/*
 * Holds at most one context per thread and answers lookups from it, with an empty cartridge, NTSC
 * timing or null when none is set.
 */
#include "state/load_context.hpp"

#include <optional>

#include "apu/apu.hpp"

namespace tessaron {

namespace {
thread_local std::optional<LoadContext> slot;
}

void LoadContext::set(LoadContext ctx) { slot = std::move(ctx); }
void LoadContext::clear() { slot.reset(); }
Cartridge LoadContext::cartridge_copy() { return slot ? slot->cartridge : Cartridge{}; }
// Points into the slot itself, so the pointer is dead once clear() has run.
const Cartridge* LoadContext::current_cartridge() { return slot ? &slot->cartridge : nullptr; }
const LoadContext* LoadContext::current() { return slot ? &*slot : nullptr; }
const ConsoleTiming& LoadContext::model() { return slot ? slot->timing : ConsoleTiming::ntsc(); }
const ApuTables* LoadContext::apu_tables() {
  if (!slot) return nullptr;
  return slot->tables ? slot->tables : &ApuTables::ntsc();
}

}  // namespace tessaron
