#pragma once
// The light guns: the controller-port gun, the same gun on the Famicom
// expansion port, and the expansion-port gun with a pad of its own.
//
// The photodiode sees the pixel under the aim point only for a while after
// the picture processor drew it; how long depends on the colour's
// brightness. That time is kept per palette entry as a number of scanlines,
// fitted once from the palette, and compared with the dots elapsed since the
// aimed pixel was drawn at the moment the game reads the gun.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "board/console_model.hpp"
#include "common/types.hpp"
#include "peripherals/device.hpp"
#include "peripherals/pads.hpp"
#include "peripherals/record_device.hpp"
#include "video/palette.hpp"

namespace tessaron {

// For every palette entry, the number of scanlines a pixel of that colour
// stays visible to the photodiode (0 for colours too dark to be seen).
std::vector<double> fit_light_brightness(const Palette& palette);

class Zapper final : public RecordDevice<Zapper, Device> {
 public:
  static constexpr std::int64_t kDotsPerLine = 341;

  std::optional<std::pair<std::uint64_t, std::uint64_t>> aim;  // picture (x, y); none off the screen
  bool trigger = false;
  std::int64_t dots_per_line = kDotsPerLine;
  std::int64_t frame_dots = 262 * kDotsPerLine;
  double hold_ticks = 0;  // the trigger reads as pulled this long after release
  std::optional<Time> released_at;
  std::vector<double> lines;  // per palette entry, scanlines a pixel stays visible

  Zapper() = default;
  // A gun for a console of this timing, its brightness fitted from `palette`.
  Zapper(const ConsoleTiming& timing, const Palette& palette);

  bool senses_light(const Ppu& ppu) const;
  // The trigger as the game reads it: held, or released less than
  // `hold_ticks` ago.
  bool pulled(const Ppu& ppu) const;
  // D3 set while no light is seen; D4 is the trigger as given.
  std::uint8_t sense_bits(const Ppu& ppu, bool trigger_bit) const;

  void write(bool, const Ppu&) override {}
  std::uint8_t read(const Ppu& ppu) override { return sense_bits(ppu, pulled(ppu)); }
  void after_read(const Ppu&) override {}
  Status validate() const;

  template <class A>
  void fields(A& a) {
    a(aim, trigger, dots_per_line, frame_dots, hold_ticks, released_at, lines);
  }
};

// The gun on the Famicom expansion port: read through $4017 only.
class ExpansionZapper final : public RecordDevice<ExpansionZapper, ExpansionDevice> {
 public:
  Zapper gun;

  ExpansionZapper() = default;
  explicit ExpansionZapper(Zapper g) : gun(std::move(g)) {}

  void write(std::uint8_t, const Ppu&) override {}
  std::uint8_t read(unsigned port, const Ppu& ppu) override { return port == 1 ? gun.read(ppu) : 0; }
  void after_read(unsigned, const Ppu&) override {}
  Status validate() const { return gun.validate(); }

  template <class A>
  void fields(A& a) {
    a(gun);
  }
};

// A gun with a pad on the expansion port; latch bits 1 and 2 drive its
// rumble motor and sound.
class BandaiHyperShot final : public RecordDevice<BandaiHyperShot, ExpansionDevice> {
 public:
  PadRecord pad;
  Zapper zapper;
  bool rumble = false;
  bool sound = false;

  BandaiHyperShot() = default;
  explicit BandaiHyperShot(Zapper z) : zapper(std::move(z)) {}

  void write(std::uint8_t latch, const Ppu&) override;
  std::uint8_t read(unsigned port, const Ppu& ppu) override;
  void after_read(unsigned port, const Ppu&) override {
    if (port == 0) pad.advance();
  }
  Status validate() const { return zapper.validate(); }

  template <class A>
  void fields(A& a) {
    a(pad, zapper, rumble, sound);
  }
};

}  // namespace tessaron
