/*
 * Translates the bank numbers a mapper chip asks for into banks of a larger cartridge, by merging
 * in the outer-bank registers of the board around it. The setters split each request into 8 KiB
 * PRG or 1 KiB CHR banks, and the visit on `outer` picks the overload for the board held there.
 */
#include "cartridge/host.hpp"

namespace tessaron {

namespace {

std::uint64_t prg_bank(const HostHsk007& h, unsigned, std::uint64_t v) {
  const std::uint64_t w = std::uint64_t{h.mode_register & 3u} << 5;
  if ((h.outer & 0x10) || h.jy) return w | (v & 31);
  // With mode_register 1, outer 8 and v 13 this gives 32 | 16 | 13 = 61; the wider mode above
  // gives 45.
  return w | (std::uint64_t{h.outer & 8u} << 1) | (v & 15);
}

std::uint64_t prg_bank(const HostTechline351& h, unsigned window, std::uint64_t v) {
  const auto& r = h.registers;
  const std::uint64_t base = (r[1] >> 1) & 0x7E;
  if (!(r[2] & 0x10)) {
    const std::uint64_t k = ((r[2] >> 2) & 3) ? 15 : 31;
    return (base & ~k) | (v & k);
  }
  // NROM-like modes ignore the chip's bank.
  switch ((r[2] >> 2) & 3) {
    // Case 0 maps 32 KiB, case 1 repeats 16 KiB in both halves, and the default repeats one 8 KiB
    // bank in every window.
    case 0:
      return window | ((r[1] >> 1) & 0x7C);
    case 1:
      return (window & 1) | base;
    default:
      return base;
  }
}

std::uint64_t prg_bank(const HostMindkids446& h, unsigned, std::uint64_t v) {
  // Set mask bits come from `outer`, clear ones from the chip: mask 0xF0, outer 0x120 and v 0x35
  // give 0x125.
  const std::uint64_t m = h.submapper == 2 ? static_cast<std::uint8_t>(~h.mask) : h.mask;
  return (h.outer & (0xFF00 | m)) | (v & ~m & 0xFF);
}

std::uint64_t chr_bank(const HostHsk007& h, std::uint64_t v) {
  const std::uint8_t m = h.mode_register;
  const std::uint8_t s = h.submapper == 0 ? m : static_cast<std::uint8_t>(m >> 2);
  const std::uint64_t u = std::uint64_t{(s & 1u) | (m & 2u)} << 8;
  if (h.jy || (h.outer & 0x80)) return u | (v & 255);
  return u | ((std::uint64_t{h.outer} << 1) & 0x80) | (v & 127);
}

std::uint64_t chr_bank(const HostTechline351& h, std::uint64_t v) {
  const auto& r = h.registers;
  const std::uint64_t o = (std::uint64_t{r[0]} << 1) & 0x1F8;
  // k holds the bits left to the chip; the outer bank supplies the others.
  const std::uint64_t k = (r[2] & 0x80) ? 7 : (r[2] & 0x40) ? 127 : (r[2] & 0x20) ? 31 : 255;
  return (o & ~k) | (v & k);
}

std::uint64_t chr_bank(const HostMindkids446& h, std::uint64_t v) {
  const unsigned mode = (h.flags >> 4) & 3;
  const std::uint64_t g = mode == 2 ? 127 : mode == 3 ? 31 : 255;
  return ((std::uint64_t{h.chr_outer} << 3) & ~g) | (v & g);
}

}  // namespace

void Host::set_prg_banks(Banked& b, unsigned window, std::uint64_t size_kib, std::uint64_t bank) const {
  const std::uint64_t n = size_kib / 8;
  for (std::uint64_t j = 0; j < n && window + j < 4; ++j) {
    const auto w = static_cast<unsigned>(window + j);
    // 16 KiB bank 3 becomes 8 KiB banks 6 and 7; windows past the fourth are dropped.
    const std::uint64_t v = bank * n + j;
    const std::uint64_t b8 = std::visit([&](const auto& h) { return prg_bank(h, w, v); }, outer);
    b.set_prg_bank(w, 8, b8);
  }
}

void Host::set_chr_banks(Banked& b, unsigned window, std::uint64_t count, std::uint64_t bank) const {
  for (std::uint64_t j = 0; j < count && window + j < 8; ++j) {
    const std::uint64_t v = bank * count + j;
    const std::uint64_t b1 = std::visit([&](const auto& h) { return chr_bank(h, v); }, outer);
    b.set_chr_bank(static_cast<std::size_t>(window + j), 1, b1);
  }
}

}  // namespace tessaron
