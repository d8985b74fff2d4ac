#pragma once
// The per-thread record present only while a state is written or read: it
// gives encoders and decoders what the records do not store, the
// cartridge's ROM images, the console timing and the sound unit's region
// tables.

#include "board/console_model.hpp"
#include "cartridge/cartridge.hpp"

namespace tessaron {

struct ApuTables;

struct LoadContext {
  Cartridge cartridge;
  ConsoleTiming timing = ConsoleTiming::ntsc();
  // The region tables; none stands for the NTSC ones.
  const ApuTables* tables = nullptr;

  // Installs a context in this thread's slot, dropping any already there.
  static void set(LoadContext ctx);
  static void clear();
  // A copy of the context's cartridge, or the empty record without one.
  static Cartridge cartridge_copy();
  static const Cartridge* current_cartridge();
  static const LoadContext* current();
  // The context's console timing; the NTSC timing without a context.
  static const ConsoleTiming& model();
  // The context's region tables; none without a context.
  static const ApuTables* apu_tables();
};

// Sets the context for one scope and clears it on every way out.
class LoadContextScope {
 public:
  explicit LoadContextScope(LoadContext ctx) { LoadContext::set(std::move(ctx)); }
  ~LoadContextScope() { LoadContext::clear(); }
  LoadContextScope(const LoadContextScope&) = delete;
  LoadContextScope& operator=(const LoadContextScope&) = delete;
};

}  // namespace tessaron
