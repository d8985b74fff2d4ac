#pragma once
// The parts of the per-dot work that the runs of ppu_runs.cpp share with the
// per-dot path of ppu.cpp: the renderer's bus reads, the pixel, sprite
// evaluation and the body of an ordinary visible dot. They are built into
// the dot loops of both files, since a call per dot costs more than they
// do. Private to the picture processor's sources.

#include "cartridge/banked.hpp"
#include "ppu/ppu.hpp"

namespace tessaron {

// Reads for a renderer address known to lie in $2000-$2FFF (nametables and
// attributes) or in $0000-$1FFF (patterns), without the range tests.
[[gnu::always_inline]] inline std::uint8_t Ppu::nametable_read(std::uint16_t a) {
  if (plain_) {
    const Banked& k = *plain_;
    if (auto page = k.nametable(a)) return ciram[(*page & 1u) * 1024u + (a & 0x3FFu)];
    if (auto r = k.ppu_read(a)) return *r;
    return static_cast<std::uint8_t>(a);
  }
  if (auto page = cart->nametable(a)) return ciram[(*page & 1u) * 1024u + (a & 0x3FFu)];
  if (auto r = cart->ppu_read(a, time)) return *r;
  return static_cast<std::uint8_t>(a);
}

[[gnu::always_inline]] inline std::uint8_t Ppu::pattern_read(std::uint16_t a) {
  if (plain_) {
    if (auto r = plain_->chr_read(a)) return *r;
    return static_cast<std::uint8_t>(a);
  }
  if (auto r = cart->ppu_read(a, time)) return *r;
  return static_cast<std::uint8_t>(a);
}

[[gnu::always_inline]] inline std::uint8_t Ppu::bus_read(std::uint16_t a) {
  a &= 0x3FFF;
  // Palette addresses read the nametable beneath them on the bus.
  if (a >= 0x2000) return nametable_read(a >= 0x3F00 ? static_cast<std::uint16_t>(a - 0x1000) : a);
  return pattern_read(a);
}

[[gnu::always_inline]] inline std::uint8_t Ppu::fetch(std::uint16_t a, bool use_octal) {
  if (use_octal && octal) {
    a = static_cast<std::uint16_t>((a & 0xFF00) | (*octal & 0xFF));
    octal.reset();
  }
  const std::uint8_t b = bus_read(a);
  bus_data = b;
  if (refill_from_fetch) {
    buffer = b;
    refill_from_fetch = false;
  }
  return b;
}

[[gnu::always_inline]] inline void Ppu::put_pixel(std::uint32_t column, std::uint8_t p) {
  const std::uint64_t i = static_cast<std::uint64_t>(line) * kWidth + column;
  picture[i] = static_cast<std::uint16_t>(((mask & 1) ? (p & 0x30) : p) | ((mask << 1) & 0x1C0));
  prev_pixel = last_pixel;
  prev_value = last_value;
  prev_pixel_time = last_pixel_time;
  last_pixel = i;
  last_value = p;
  last_pixel_time = time;
}

[[gnu::always_inline]] inline void Ppu::pixel(std::uint32_t c) {
  unsigned bg = 0;
  if ((mux & 8) && ((mux & 2) || c > 7)) {
    const unsigned k = 15u - x;
    const unsigned colour = (((bg_hi >> k) & 1u) << 1) | ((bg_lo >> k) & 1u);
    if (colour) bg = (((at_hi >> k) & 1u) << 3) | (((at_lo >> k) & 1u) << 2) | colour;
  }
  unsigned index = bg;
  const unsigned s = sprite_line[c];
  if (s && (mux & 0x10) && (c > 7 || (mux & 4))) {
    if (bg && (s & 0x40) && c != 255) status |= 0x40;
    if (!((s & 0x20) && bg)) index = s & 0x1F;
  }
  put_pixel(c, palette[index]);
}

[[gnu::always_inline]] inline void Ppu::evaluate(std::uint32_t d, Time at) {
  if (d <= 64) {
    oam_bus = 0xFF;
    if (!(d & 1)) oam2[d / 2 - 1] = 0xFF;
    return;
  }
  if (d & 1) {
    if (d == 65) {
      oam2_index = 0;
      eval_hold = -1;
      copying = 0;
      eval_done = false;
      sprite0_next = false;
    } else if (eval_hold >= 0) {
      oam_addr = static_cast<std::uint8_t>(eval_hold);
      eval_hold = -1;
    }
    oam_bus = oam[oam_addr];
    return;
  }
  const unsigned y = oam_bus;
  step_from = oam_addr;
  const unsigned next = (oam_addr & 0xFCu) + 4;
  const unsigned height = (ctrl & 0x20) ? 16 : 8;
  const bool in_range = y <= line && line < y + height;
  if (eval_done) {
    oam_bus = oam2[oam2_index & 31];
    oam_addr = static_cast<std::uint8_t>(next);
    return;
  }
  if (oam2_index >= 32) {
    oam_bus = oam2[0];
    if (copying) {
      if (--copying == 0) eval_done = true;
      ++oam_addr;
    } else if (in_range) {
      queue(at + dot_ticks, PpuEventKind::SpriteOverflow);
      copying = 3;
      ++oam_addr;
    } else {
      const bool last = oam_addr > 251;
      oam_addr = static_cast<std::uint8_t>(next + ((oam_addr + 1) & 3));
      if (last) eval_done = true;
    }
    return;
  }
  oam2[oam2_index] = static_cast<std::uint8_t>(y);
  if (copying) {
    --copying;
    if (++oam2_index >= 32) { oam2_frozen = true; }
    if (oam_addr == 0xFF && copying == 0) eval_done = true;
    ++oam_addr;
  } else if (in_range) {
    copying = 3;
    ++oam2_index;
    ++oam_addr;
    if (d == 66) sprite0_next = true;
  } else {
    const bool last = oam_addr >= 252;
    oam_addr = static_cast<std::uint8_t>(next);
    if (last) {
      oam_addr = 0;
      eval_done = true;
    }
  }
}

[[gnu::always_inline]] inline void Ppu::bg_fetch(std::uint32_t d) {
  switch (d & 7) {
    case 1:
      if (d > 8 && !dark) reload();
      notice(nt_addr());
      break;
    case 2:
      nt_latch = fetch(nt_addr());
      break;
    case 3:
      notice(at_addr());
      break;
    case 4:
      at_byte = fetch(at_addr());
      break;
    case 5:
      notice(bg_pattern(nt_latch, 0));
      break;
    case 6:
      lo_latch = fetch(bg_pattern(nt_latch, 0));
      break;
    case 7:
      notice(bg_pattern(nt_latch, 8));
      break;
    default:
      hi_latch = fetch(bg_pattern(nt_latch, 8));
      latch_attribute();
      coarse_x();
      break;
  }
}

[[gnu::always_inline]] inline void Ppu::visible_dot() {
  pixel(dot - 2);
  shift();
  bg_fetch(dot);
  if (dot == 256) fine_y();
}

// An ordinary visible dot 2-256 with rendering on: the fast path and the
// per-dot work share this body so they cannot drift apart.
[[gnu::always_inline]] inline void Ppu::fast_dot() {
  ++dot;
  if (mask & 0x18) evaluate(dot, time);
  if (dot == 63 || dot == 255) oam2_frozen = false;
  visible_dot();
}

}  // namespace tessaron
