/*
 * Works out what a light gun reports: whether the aimed pixel is still visible and whether the
 * trigger counts as pulled. Building a gun from a palette fits a visible time in scanlines for
 * each colour, and senses_light compares that time with the dots passed since the pixel was drawn.
 * sense_bits packs both answers into one byte, which the gun with a pad returns on one port
 * register while the pad's serial bits go out on the other.
 */
#include "peripherals/light_guns.hpp"

#include <array>
#include <cmath>

#include "ppu/ppu.hpp"

namespace tessaron {

namespace {
double luminance(const Rgb& c) { return 0.299 * c.r + 0.587 * c.g + 0.114 * c.b; }
}  // namespace

std::vector<double> fit_light_brightness(const Palette& palette) {
  // Three measured colours: how many lines they stay visible, fitted as a
  // straight line over the log of the luminance.
  static constexpr std::array<std::pair<std::uint16_t, double>, 3> kReference{{{0x00, 19.0}, {0x10, 24.0}, {0x20, 26.0}}};
  std::array<double, 3> xs{}, ys{};
  double mean_x = 0, mean_y = 0;
  for (std::size_t i = 0; i < kReference.size(); ++i) {
    // The floor of 1.0 keeps a black reference at log 0 instead of minus infinity, which would
    // spoil the means.
    xs[i] = std::log(std::max(luminance(palette[kReference[i].first]), 1.0));
    ys[i] = kReference[i].second;
    mean_x += xs[i] / 3;
    mean_y += ys[i] / 3;
  }
  double sxy = 0, sxx = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    sxy += (xs[i] - mean_x) * (ys[i] - mean_y);
    sxx += (xs[i] - mean_x) * (xs[i] - mean_x);
  }
  std::vector<double> out(palette.entries.size(), 0.0);
  // Equal luminances give no slope: no colour is then bright enough.
  if (!(sxx > 0)) return out;
  double slope = sxy / sxx;
  if (!(slope != 0) || !std::isfinite(slope)) return out;
  // This is the log luminance at which the fitted line reaches zero scanlines; darker colours come
  // out negative below and are cut to 0.
  double offset = mean_x - mean_y / slope;
  for (std::size_t i = 0; i < out.size(); ++i) {
    double x = std::log(std::max(luminance(palette.entries[i]), 0.000001));
    double v = slope * (x - offset);
    out[i] = v > 0 ? v : 0;  // negative values and NaN become 0
  }
  return out;
}

Zapper::Zapper(const ConsoleTiming& timing, const Palette& palette)
    : frame_dots(static_cast<std::int64_t>(timing.scanlines) * kDotsPerLine),
      hold_ticks(std::floor(timing.master_clock_hz / 10)),
      lines(fit_light_brightness(palette)) {}

bool Zapper::senses_light(const Ppu& ppu) const {
  if (!aim || aim->first > 255 || aim->second > 239) return false;
  std::size_t at = static_cast<std::size_t>(aim->second * 256 + aim->first);
  if (at >= ppu.picture.size()) return false;
  std::size_t value = ppu.picture[at] & 0x1FF;
  if (value >= lines.size() || frame_dots <= 0) return false;
  double l = lines[value];
  if (!(l > 0)) return false;
  std::int64_t now = static_cast<std::int64_t>(ppu.line) * kDotsPerLine + ppu.dot;
  std::int64_t drawn = static_cast<std::int64_t>(aim->second) * kDotsPerLine + static_cast<std::int64_t>(aim->first);
  std::int64_t elapsed = (now - drawn - 1) % frame_dots;
  if (elapsed < 0) elapsed += frame_dots;
  return l * static_cast<double>(dots_per_line) > static_cast<double>(elapsed);
}

bool Zapper::pulled(const Ppu& ppu) const {
  if (trigger) return true;
  if (!released_at) return false;
  // Both times become doubles before the subtraction, so it cannot overflow as integers could.
  return hold_ticks > static_cast<double>(ppu.time) - static_cast<double>(*released_at);
}

std::uint8_t Zapper::sense_bits(const Ppu& ppu, bool trigger_bit) const {
  return static_cast<std::uint8_t>((senses_light(ppu) ? 0 : 0x08) | (trigger_bit ? 0x10 : 0));
}

Status Zapper::validate() const {
  // The 512 entries match the 9-bit picture values that senses_light looks up, and `frame_dots` is
  // its divisor.
  if (lines.size() != 512) return Error{"a light gun's brightness list does not have 512 entries"};
  if (dots_per_line <= 0 || frame_dots <= 0) return Error{"a light gun's dot counts are out of range"};
  return {};
}

void BandaiHyperShot::write(std::uint8_t latch, const Ppu&) {
  pad.strobe_input(latch & 1);
  rumble = (latch >> 1) & 1;
  sound = (latch >> 2) & 1;
}

std::uint8_t BandaiHyperShot::read(unsigned port, const Ppu& ppu) {
  if (port == 0) return pad.strobe ? 0 : static_cast<std::uint8_t>((pad.shift & 1) << 1);
  // This gun reports the trigger as it is: no hold after release.
  return zapper.sense_bits(ppu, zapper.trigger);
}

}  // namespace tessaron
