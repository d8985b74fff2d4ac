// The reference model of the picture processor: the PPU bus, the per-dot
// work of the rendering pipeline (one dot at a time), the queue of delayed
// register side effects and the registers. The shortcuts that run many dots
// at once are in ppu_runs.cpp and must give exactly what this file gives.

#include "ppu/ppu.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#include "ppu/ppu_inline.hpp"

namespace tessaron {

namespace {

// Swaps the nibbles, then the bit pairs, then neighbouring bits: 0x01 becomes 0x10, 0x40 and at
// last 0x80. sprite_fetch uses the table built from it for sprites flipped left to right.
constexpr std::uint8_t reverse_bits(std::uint8_t b) {
  b = static_cast<std::uint8_t>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
  b = static_cast<std::uint8_t>((b & 0xCC) >> 2 | (b & 0x33) << 2);
  b = static_cast<std::uint8_t>((b & 0xAA) >> 1 | (b & 0x55) << 1);
  return b;
}

constexpr std::array<std::uint8_t, 256> make_reversed() {
  std::array<std::uint8_t, 256> t{};
  for (unsigned v = 0; v < 256; ++v) t[v] = reverse_bits(static_cast<std::uint8_t>(v));
  return t;
}

// Bit 7 - j of a byte moved to bit 8 j: eight pixels' bits side by side,
// one byte per pixel.
constexpr std::uint64_t kEveryByte = 0x0101010101010101ULL;
constexpr std::array<std::uint64_t, 256> make_spread_bytes() {
  std::array<std::uint64_t, 256> t{};
  for (unsigned v = 0; v < 256; ++v)
    for (unsigned j = 0; j < 8; ++j)
      if ((v >> (7 - j)) & 1) t[v] |= std::uint64_t{1} << (8 * j);
  return t;
}
constexpr std::array<std::uint64_t, 256> kSpreadBytes = make_spread_bytes();

}  // namespace

const std::array<std::uint8_t, 256> Ppu::reversed_ = make_reversed();

// A null board is replaced by an EmptyBoard. Times are kept in master-clock ticks, so the decay
// time in seconds is scaled by the clock rate.
Ppu::Ppu(const ConsoleTiming& timing_, BoardPtr board, double open_bus_decay_seconds)
    : timing(timing_), cart(board ? std::move(board) : std::make_unique<EmptyBoard>()) {
  watch = cart->wants_ppu_addresses();
  prerender_line = timing.scanlines - 1;
  dot_ticks = static_cast<std::int64_t>(timing.ppu_divider);
  latch_decay_ticks = static_cast<std::int64_t>(open_bus_decay_seconds * timing.master_clock_hz);
  picture.assign(kWidth * kHeight, 0);
  oam2.fill(0xFF);
  plan.fill(256);
  events.reserve(32);
  has_refresh_ = timing.oam_refresh_lines.has_value();
  if (has_refresh_) {
    refresh_first_ = timing.oam_refresh_lines->first;
    refresh_last_ = timing.oam_refresh_lines->second;
    refresh_renders_ = refresh_first_ < 240 || refresh_last_ >= prerender_line;
  }
}

Ppu Ppu::placeholder(const ConsoleTiming& timing) { return Ppu(timing, std::make_unique<EmptyBoard>(), 0.6); }

Status Ppu::validate() const {
  if (picture.size() != kWidth * kHeight) return Error{"a PPU state with a picture of the wrong size"};
  if (last_pixel >= picture.size() || prev_pixel >= picture.size())
    return Error{"a PPU state with a pixel outside the picture"};
  if (prerender_line + 1 != timing.scanlines || dot_ticks != static_cast<std::int64_t>(timing.ppu_divider))
    return Error{"a PPU state of another console timing"};
  if (oam2_index > 32 || line > prerender_line || dot > 340)
    return Error{"a PPU state with a position out of range"};
  if (oam_corrupt && *oam_corrupt > 31) return Error{"a PPU state with an OAM row out of range"};
  // one_dot looks only at the first event and apply_due_events stops at the first one not yet due,
  // so an unsorted queue would hold events back.
  for (std::size_t i = 1; i < events.size(); ++i)
    if (events[i].time < events[i - 1].time) return Error{"a PPU state with unsorted events"};
  // Times far enough from the ends of their type that no difference of two
  // overflows.
  constexpr Time kFar = Time{1} << 61;
  const auto near = [&](Time x) { return x > -kFar && x < kFar; };
  bool times_ok = near(time) && near(nt_340_time) && near(read_in_flight_until) && near(last_pixel_time) &&
                  near(prev_pixel_time) && latch_decay_ticks >= 0 && near(latch_decay_ticks);
  for (Time x : latch_times) times_ok = times_ok && near(x);
  for (const Lane& l : lanes) times_ok = times_ok && near(l.time);
  for (const PpuEvent& e : events) times_ok = times_ok && near(e.time);
  if (!times_ok) return Error{"a PPU state with a time out of range"};
  return {};
}

// ---------------------------------------------------------------- bus

void Ppu::bus_write(std::uint16_t a, std::uint8_t value) {
  a &= 0x3FFF;
  if (a >= 0x2000) {
    // Addresses from 0x3F00 fall through to the nametable memory beneath, 0x3F05 to 0x2F05. The
    // WriteData event sends palette writes to write_palette instead.
    const std::uint16_t n = a >= 0x3F00 ? static_cast<std::uint16_t>(a - 0x1000) : a;
    // The board names one of the two internal 1 KB pages or returns nothing, in which case it gets
    // the write itself. With page 1, address 0x2C05 goes to ciram[1029].
    if (auto page = cart->nametable(n)) {
      ciram[(*page & 1u) * 1024u + (n & 0x3FFu)] = value;
      return;
    }
    a = n;
  }
  cart->ppu_write(a, value, time);
}

// The sprite logic counts lines in 8 bits: the pre-render line 261 (or
// 311) is line 5 (or 55) to it. The pattern row is the same either way.
std::uint16_t Ppu::sprite_pattern(unsigned plane) const {
  // The masks below keep even a negative or too large row inside the tile. With r = 2 and vertical
  // flip, an 8-line sprite uses row 5 and a 16-line one row 13, which is row 5 of its second tile.
  const int r = static_cast<int>(line & 0xFF) - fetch_y;
  if (!(ctrl & 0x20)) {
    const int row = (r ^ ((fetch_attr & 0x80) ? 7 : 0)) & 7;
    return static_cast<std::uint16_t>(fetch_tile * 16 + ((ctrl & 8) ? 0x1000 : 0) + row + plane);
  }
  const int q = ((fetch_attr & 0x80) ? 15 - r : r) & 15;
  return static_cast<std::uint16_t>((fetch_tile & 1) * 0x1000 + (fetch_tile & 0xFE) * 16 + ((q >> 3) & 1) * 16 +
                                    (q & 7) + plane);
}

// The address the renderer reads at the even dot `d`.
std::uint16_t Ppu::collision_address(std::uint32_t d) const {
  if (d >= 258 && d <= 320) {
    switch ((d - 257) & 7) {
      case 1:
        return garbage;
      case 3:
        return nt_addr();
      case 5:
        return sprite_pattern(0);
      default:
        return sprite_pattern(8);
    }
  }
  // Must come before the switch: dot 340 has d & 7 = 4 and would be taken for an attribute fetch.
  if (d >= 337) return nt_addr();
  switch (d & 7) {
    case 2:
      return nt_addr();
    case 4:
      return at_addr();
    case 6:
      return bg_pattern(nt_latch, 0);
    default:
      return bg_pattern(nt_latch, 8);
  }
}

void Ppu::fine_y() {
  if ((v & 0x7000) != 0x7000) {
    v = static_cast<std::uint16_t>(v + 0x1000);
    return;
  }
  v &= 0x8FFF;
  unsigned y = (v >> 5) & 31;
  if (y == 29) {
    y = 0;
    v ^= 0x0800;
  } else if (y == 31) {
    y = 0;
  } else {
    ++y;
  }
  v = static_cast<std::uint16_t>((v & ~0x03E0) | (y << 5));
}

// While rendering, a data access steps v the way the renderer does, right and down at once,
// instead of by 1 or 32. The new address is reported only outside rendering, when v itself drives
// the bus.
void Ppu::increment_v() {
  if (rendering()) {
    coarse_x();
    fine_y();
    return;
  }
  v = static_cast<std::uint16_t>((v + ((ctrl & 4) ? 32 : 1)) & 0x7FFF);
  notice(v);
}

// ---------------------------------------------------------------- pixels

std::uint8_t Ppu::backdrop() const {
  return (v & 0x3F00) == 0x3F00 ? palette[palette_index(v)] : palette[0];
}

// ---------------------------------------------------------------- the per-dot path

// One dot: the events due, then the ordinary visible dot or the rest of the
// per-dot work. The event queue is looked at in line since it is empty on
// nearly every dot.
[[gnu::always_inline]] inline void Ppu::one_dot() {
  // Time moves on before the events are applied but `dot` does not, so an event handler sees the
  // number of the dot just finished.
  time += dot_ticks;
  if (!events.empty() && events.front().time <= time) apply_due_events();
  if (fast_ok()) {
    fast_dot();
    return;
  }
  advance();
}

// Runs at least one dot and stops early as soon as one of the shortcuts can take over, so a return
// does not mean that target_time has been reached.
void Ppu::run_dots(Time target_time) {
  do {
    one_dot();
  } while (time < target_time && !fast_ok() && !group_ok() && !idle_ok());
}

void Ppu::step_dot() {
  bind();
  one_dot();
}

[[gnu::always_inline]] inline void Ppu::advance() {
  const std::uint32_t d = dot + 1;
  if (d == 340 && line == prerender_line && (frame & 1) && skip_sample && timing.odd_frame_skip) {
    nt_latch = fetch(nt_addr());
    nt_340_time = time;
    line_end();
    dot = 0;
    line_start(true);
    per_dot();
    return;
  }
  if (d == 341) {
    line_end();
    dot = 0;
    line_start(false);
    per_dot();
    return;
  }
  dot = d;
  per_dot();
}

void Ppu::line_end() {
  if (timing.black_border && line < 240) {
    const std::size_t row = static_cast<std::size_t>(line) * kWidth;
    if (line == 0) {
      std::fill(picture.begin(), picture.begin() + kWidth, std::uint16_t{0x0F});
    } else {
      picture[row] = picture[row + 1] = picture[row + 254] = picture[row + 255] = 0x0F;
    }
  }
  if (line + 1 >= timing.scanlines) {
    ++frame;
    line = 0;
  } else {
    ++line;
  }
}

void Ppu::line_start(bool after_skip) {
  // zh is set on dot 339 of a rendered line. A lane whose count has run out starts again from its
  // X; one still counting keeps its time. Zeroing x stops a second restart before sprite_fetch
  // loads a new X.
  if (zh) {
    zh = false;
    leaking = 0;
    for (unsigned i = 0; i < 8; ++i) {
      Lane& l = lanes[i];
      if (l.time <= time && l.x != 0) {
        l.time = time + static_cast<Time>(l.x) * dot_ticks;
        l.x = 0;
        if (after_skip) leaking = static_cast<std::uint8_t>(leaking | (1u << i));
      }
    }
  }
  if (line < 240 && on) build_sprite_line(0);
}

// Works out a whole line of sprite pixels in advance, from column `from` on. Lanes are taken in
// order and a filled column is never overwritten, so the lower lane wins.
void Ppu::build_sprite_line(std::uint32_t from) {
  sprite_line.fill(0);
  for (unsigned i = 0; i < 8; ++i) {
    const Lane& l = lanes[i];
    std::uint64_t c0 = from;
    if (l.time > time) c0 = from + static_cast<std::uint64_t>((l.time - time) / dot_ticks);
    plan[i] = c0;
    if (!(l.lo | l.hi) || c0 >= 256) continue;
    // Bit 4 marks a sprite pixel, bits 2-3 hold the palette, bit 5 the priority and bit 6 sprite
    // 0. Attribute 0x23 gives 0x3C, and with colour 1 the byte is 0x3D.
    const std::uint8_t extra = static_cast<std::uint8_t>(0x10 | (l.attr & 0x20) | ((l.attr & 3) << 2) |
                                                         ((i == 0 && sprite0_line) ? 0x40 : 0));
    const bool leaks = (leaking >> i) & 1;
    // Past column 248 the eight-byte copy would run over the end of the 256 columns, and a leaking
    // lane has its first pixel out of place, so both take the loop below.
    if (std::endian::native == std::endian::little && !leaks && c0 <= 248) {
      // The eight columns at once, one byte each: a lane fills the columns
      // where it is opaque and no lane before it already is. Every byte
      // written has bit 4 set, so bit 4 tells a filled column.
      const std::uint64_t colours = kSpreadBytes[l.lo] | (kSpreadBytes[l.hi] << 1);
      // Folds both colour bits into bit 0 of each byte; the mask drops the bit that the shift
      // brings in from the next byte. Times 0xFF, a byte of 1 becomes 0xFF without a carry into
      // its neighbour.
      const std::uint64_t opaque = ((colours | (colours >> 1)) & kEveryByte) * 0xFF;
      std::uint64_t row;
      std::memcpy(&row, sprite_line.data() + c0, 8);
      const std::uint64_t filled = ((row >> 4) & kEveryByte) * 0xFF;
      row |= (colours | extra * kEveryByte) & opaque & ~filled;
      std::memcpy(sprite_line.data() + c0, &row, 8);
      continue;
    }
    for (unsigned k = 0; k < 8; ++k) {
      const unsigned colour = ((l.lo >> (7 - k)) & 1u) | (((l.hi >> (7 - k)) & 1u) << 1);
      if (!colour) continue;
      const std::uint64_t col = (k == 0 && leaks) ? from : c0 + k;
      if (col < 256 && sprite_line[col] == 0) sprite_line[col] = static_cast<std::uint8_t>(colour | extra);
    }
  }
}

// Puts into the lanes what build_sprite_line only planned: the pixels drawn before `column` are
// shifted out, so a later build goes on with the rest. A lane begun at column 100 and frozen at
// 103 loses 3 bits, 0xFF becoming 0xF8. plan is set to 256 so that a second freeze shifts nothing.
void Ppu::freeze_lanes(std::uint32_t column) {
  for (unsigned i = 0; i < 8; ++i) {
    Lane& l = lanes[i];
    const std::uint64_t p = plan[i];
    plan[i] = 256;
    // A lane holding nothing stays empty however far it shifts.
    if (!(l.lo | l.hi) || p >= 256 || p >= column) continue;
    const unsigned n = static_cast<unsigned>(std::min<std::uint64_t>(column - p, 8));
    l.lo = static_cast<std::uint8_t>(l.lo << n);
    l.hi = static_cast<std::uint8_t>(l.hi << n);
  }
}

[[gnu::always_inline]] inline void Ppu::per_dot() {
  const std::uint32_t d = dot;
  if (d == 1) {
    if (line == timing.nmi_line) {
      // A status read on dot 0 of this line sets vbl_suppress, which cancels both the flag and the
      // NMI for this one frame.
      if (!vbl_suppress) {
        status |= 0x80;
        nmi = (ctrl & 0x80) != 0;
      }
      vbl_suppress = false;
    } else if (line == prerender_line) {
      status &= 0x1F;
      nmi = false;
      resetting = false;
    }
  } else if (d == 338) {
    // advance asks for this sample when it reaches dot 340, so a mask write after dot 338 no
    // longer changes whether the dot is skipped.
    skip_sample = mask & 0x18;
  }
  if (refresh_line() && d != 0 && !(d & 1)) ++oam_addr;
  const bool visible = line < 240;
  if (!visible && line != prerender_line) return;

  if (visible && d >= 1 && d <= 256 && (mask & 0x18)) evaluate(d, time);
  if (on) {
    if (d == 63 || d == 255) oam2_frozen = false;
    // The damage noted when rendering was switched off takes effect on the first rendered dot
    // after it is enabled again; the mask test is needed because `on` stays set for two dots after
    // the write. With row 5 and oam_addr 0x13, OAM bytes 40-47 are overwritten with bytes 16-23.
    if (oam_corrupt && (mask & 0x18)) {
      const unsigned row = static_cast<unsigned>(*oam_corrupt & 31);
      const unsigned src = oam_addr & 0xF8u;
      for (unsigned k = 0; k < 8; ++k) oam[row * 8 + k] = oam[src + k];
      oam2[row] = oam2[0];
      oam_corrupt.reset();
    }
    if (waking) {
      wake_dot(visible);
    } else if (visible && d >= 2 && d <= 256 && !dark) {
      visible_dot();
    } else {
      render_dot(visible);
    }
  } else if (fading) {
    fade_dot(visible);
  } else if (visible && d >= 2 && d <= 257) {
    put_pixel(d - 2, backdrop());
  }
}

// Rendering on, any dot of a rendering line other than the ordinary
// visible dots 2-256.
[[gnu::always_inline]] inline void Ppu::render_dot(bool visible) {
  const std::uint32_t d = dot;
  if (d == 0) {
    if (time - nt_340_time == dot_ticks) notice(bg_pattern(nt_latch, 0));
    if (dark && reload_pending) {
      reload();
      reload_pending = false;
    }
    dark = false;
    return;
  }
  // Dot 2 draws column 0 and dot 257 column 255. The pixel is taken before the shift, and a
  // pending reload comes after it, so each pixel sees the registers as the dot before left them.
  if (visible && d >= 2 && d <= 257) {
    if (dark)
      put_pixel(d - 2, backdrop());
    else
      pixel(d - 2);
  }
  if ((d >= 2 && d <= 257) || (d >= 322 && d <= 337)) {
    if (!dark) shift();
  }
  if (dark && reload_pending) {
    reload();
    reload_pending = false;
  }
  if (d <= 256 || (d >= 321 && d <= 336)) bg_fetch(d);
  if (d == 256) fine_y();
  if (d >= 257 && d <= 320) {
    if (d == 257 && !dark) reload();
    sprite_fetch(visible, false);
    if (d == 257) {
      notice(nt_addr());
      v = static_cast<std::uint16_t>((v & 0xFBE0) | (t & 0x041F));
    }
    if (!visible && d >= 280 && d <= 304) v = static_cast<std::uint16_t>((v & 0x841F) | (t & 0x7BE0));
  } else if (d >= 321) {
    // sprite_fetch leaves oam2_fetch at 31 after its 32 bytes, so this step wraps it to 0 and
    // freezes it until dot 339.
    if (d == 321 && !oam2_frozen) {
      if (++oam2_fetch >= 32) {
        oam2_fetch = 0;
        oam2_frozen = true;
      }
    }
    oam_bus = oam2[oam2_fetch & 31];
    if (d == 337) {
      if (!dark) reload();
      notice(nt_addr());
    } else if (d == 338) {
      nt_latch = fetch(nt_addr());
    } else if (d == 339) {
      notice(nt_addr());
      oam2_frozen = false;
      zh = true;
    } else if (d == 340) {
      nt_latch = fetch(nt_addr());
      nt_340_time = time;
    }
  }
  dark = false;
}

[[gnu::always_inline]] inline void Ppu::sprite_fetch(bool visible, bool faded) {
  const std::uint32_t d = dot;
  oam_addr = 0;
  const unsigned i = (d - 257) >> 3, step = (d - 257) & 7;
  std::uint8_t byte;
  if (d == 257) {
    oam2_fetch = 0;
    sprite0_line = sprite0_next;
    byte = oam2[0];
    fetch_y = byte;
    // Slots beyond the sprites found load empty patterns; 12 bytes in secondary OAM make 3
    // sprites. On the pre-render line the count is 8 and the range test in `pattern` decides.
    sprite_count = (visible && oam2_index < 32) ? oam2_index / 4 : 8;
    garbage = nt_addr();
    if (visible) freeze_lanes(256);
    plan.fill(256);
  } else {
    if (step < 4 && !oam2_frozen) ++oam2_fetch;
    byte = oam2[oam2_fetch & 31];
  }
  oam_bus = byte;
  Lane& lane = lanes[i];
  auto pattern = [&](unsigned plane) -> std::uint8_t {
    const std::uint8_t raw = faded ? static_cast<std::uint8_t>(v) : fetch(sprite_pattern(plane), false);
    // On the pre-render line the in-range test sees the line as its 8-bit
    // count, so a sprite at Y = 0 left in secondary OAM is in range (row 5
    // on NTSC) and the $FF entries are not.
    const int r = static_cast<int>(line & 0xFF) - fetch_y;
    const int height = (ctrl & 0x20) ? 16 : 8;
    // Outside a fade the fetch has been made by now even for an empty slot, so the bus traffic
    // stays the same; only the byte is dropped.
    if (i >= sprite_count || (!visible && (r < 0 || r >= height))) return 0;
    return (fetch_attr & 0x40) ? reversed_[raw] : raw;
  };
  switch (step) {
    case 0:
      if (d != 257) {
        fetch_y = byte;
        garbage = nt_addr();
        if (!faded) notice(garbage);
      }
      break;
    case 1: {
      fetch_tile = byte;
      std::uint16_t a = static_cast<std::uint16_t>(0x2000 | (v & 0xF00) | (garbage & 0xFF));
      if (faded)
        nt_latch = static_cast<std::uint8_t>(v);
      else
        nt_latch = fetch(a);
      break;
    }
    case 2:
      fetch_attr = byte;
      lane.attr = byte;
      if (!faded) notice(nt_addr());
      break;
    case 3:
      lane.x = byte;
      if (faded)
        nt_latch = static_cast<std::uint8_t>(v);
      else
        nt_latch = fetch(nt_addr());
      // A lane still counting down takes over the new X at once. One whose count has run out is
      // left for line_start to restart.
      if (lane.time > time) lane.time = time + static_cast<Time>(byte) * dot_ticks;
      break;
    case 4:
      if (!faded) notice(sprite_pattern(0));
      break;
    case 5:
      lane.lo = pattern(0);
      break;
    case 6:
      if (!faded) notice(sprite_pattern(8));
      break;
    default:
      lane.hi = pattern(8);
      break;
  }
}

// The first two dots after rendering was switched off: the pipeline runs on
// without the bus, every byte it reads being the low byte of v.
void Ppu::fade_dot(bool visible) {
  const std::uint32_t d = dot;
  const bool pixel_dot = visible && d >= 2 && d <= 257;
  const bool shift_dot = pixel_dot || (d >= 322 && d <= 337);
  if (fading == 2) {
    // On the first of the two dots the sprite pixel planned for the column still shows, but the
    // background is gone; the second shows only the backdrop.
    if (pixel_dot) {
      const std::uint32_t c = d - 2;
      const unsigned s = sprite_line[c];
      if (s && (mux & 0x10) && ((mux & 4) || c > 7))
        put_pixel(c, palette[s & 0x1F]);
      else
        put_pixel(c, backdrop());
    }
    if (shift_dot) shift();
    if (d >= 1 && (d <= 256 || (d >= 321 && d <= 336))) {
      const std::uint8_t low = static_cast<std::uint8_t>(v);
      switch (d & 7) {
        case 1:
          if (d >= 9) reload();
          break;
        case 2:
          nt_latch = low;
          break;
        case 4:
          at_byte = static_cast<std::uint8_t>(0xC0 | (at_addr() & 0x3F));
          break;
        case 6:
          lo_latch = low;
          break;
        case 0:
          hi_latch = low;
          coarse_x();
          latch_attribute();
          reload_pending = true;
          break;
        default:
          break;
      }
    }
    if (d == 256) fine_y();
    if (d == 257) {
      v = static_cast<std::uint16_t>((v & 0xFBE0) | (t & 0x041F));
      reload();
    }
    if (d >= 258 && d <= 320) sprite_fetch(visible, true);
    if (d == 337) reload();
  } else {
    if (pixel_dot) put_pixel(d - 2, backdrop());
    if (shift_dot) shift();
    if (reload_pending) {
      reload();
      reload_pending = false;
    }
  }
  --fading;
}

// The first rendering dot after rendering was switched on.
void Ppu::wake_dot(bool visible) {
  const std::uint32_t d = dot;
  waking = false;
  if (visible && d >= 2 && d <= 257) put_pixel(d - 2, backdrop());
  if ((d & 1) && d < 340) {
    if ((d >= 257 && d <= 320) || (((d - 1) & 4) && d < 337)) {
      notice(collision_address(d + 1));
    } else {
      notice(nt_addr());
      if (((d - 1) & 6) == 2) octal = static_cast<std::uint16_t>(v & 0xFF);
    }
  }
  if (visible && d < 256) build_sprite_line(d);
  dark = true;
}

// ---------------------------------------------------------------- events

void Ppu::queue(Time at, PpuEventKind kind, std::uint8_t a, std::uint8_t b) {
  // upper_bound puts a new event behind those of the same time, so equal times are applied in the
  // order they were queued.
  const auto pos = std::upper_bound(events.begin(), events.end(), at,
                                    [](Time tm, const PpuEvent& e) { return tm < e.time; });
  events.insert(pos, PpuEvent{at, kind, a, b});
}

void Ppu::apply_due_events() {
  std::size_t n = 0;
  while (n < events.size() && events[n].time <= time) {
    const PpuEvent e = events[n];
    apply(e);
    ++n;
  }
  if (n) events.erase(events.begin(), events.begin() + static_cast<std::ptrdiff_t>(n));
}

void Ppu::apply(const PpuEvent& e) {
  const std::uint32_t d = dot;
  switch (e.kind) {
    case PpuEventKind::RenderOn:
      on = waking = true;
      fading = 0;
      break;
    case PpuEventKind::RenderOff:
      on = waking = false;
      fading = 2;
      if (line < 240 && d <= 256) freeze_lanes(d);
      break;
    case PpuEventKind::MaskBits:
      mux = static_cast<std::uint8_t>((mux & ~e.a) | (e.b & e.a));
      break;
    case PpuEventKind::SpriteOverflow:
      status |= 0x20;
      break;
    case PpuEventKind::ReadDuringRender:
      // Each byte read becomes the low half of the next address, so these seven reads form a chain
      // and none can be left out.
      if (rendering() && (d & 1) && d <= 339) {
        const std::uint16_t f = collision_address(d + 1);
        std::uint8_t low = octal ? static_cast<std::uint8_t>(*octal) : static_cast<std::uint8_t>(f);
        const std::uint16_t h = f & 0x3F00;
        for (int k = 0; k < 7; ++k) low = bus_read(static_cast<std::uint16_t>(h | low));
        octal = low;
      }
      break;
    case PpuEventKind::ReadComplete:
      if (!rendering()) {
        const std::uint16_t a = (v & 0x3F00) == 0x3F00 ? static_cast<std::uint16_t>((v & 0x3FFF) - 0x1000) : v;
        const std::uint8_t b = bus_read(a);
        if (!resetting) buffer = b;
      } else if (d & 1) {
        if (!octal && d <= 339) octal = static_cast<std::uint16_t>(collision_address(d + 1) & 0xFF);
        refill_from_fetch = true;
      } else {
        std::uint8_t low = bus_data;
        const std::uint16_t h = collision_address(d + 2) & 0x3F00;
        for (int k = 0; k < 3; ++k) low = bus_read(static_cast<std::uint16_t>(h | low));
        octal = low;
        buffer = bus_read(static_cast<std::uint16_t>(h | low));
      }
      increment_v();
      break;
    case PpuEventKind::AddressCopy:
      if (!rendering()) {
        v = t;
        notice(v);
      } else {
        // octal has to be latched first, as collision_address works from the v that is about to be
        // replaced.
        if ((d & 1) && d <= 339 && !octal) octal = static_cast<std::uint16_t>(collision_address(d + 1) & 0xFF);
        v = t;
      }
      break;
    case PpuEventKind::WriteData:
      if (!rendering()) {
        if ((v & 0x3F00) == 0x3F00)
          write_palette(v, e.a);
        else
          bus_write(v, e.a);
      } else {
        // While rendering, the write goes where the renderer's own address points. On an odd dot
        // the value also becomes the low address byte: 0x55 with a high part of 0x2100 is stored
        // at 0x2155. On an even dot the written value is lost and the address's low byte is stored
        // instead.
        std::uint16_t target_addr;
        std::uint8_t byte;
        if (d & 1) {
          std::uint16_t h;
          if (d <= 338)
            h = ((d >= 255 && d <= 318 && !((d + 1) & 4)) ? nt_addr() : collision_address(d + 3)) & 0x3F00;
          else
            h = bg_pattern(nt_latch, 0) & 0x3F00;
          target_addr = static_cast<std::uint16_t>(h | e.a);
          byte = e.a;
        } else {
          if (d <= 339)
            target_addr = (d >= 256 && d <= 319 && !(d & 4)) ? nt_addr() : collision_address(d + 2);
          else
            target_addr = bg_pattern(nt_latch, 0);
          byte = static_cast<std::uint8_t>(target_addr);
        }
        if ((target_addr & 0x3F00) == 0x3F00)
          write_palette(target_addr, byte);
        else
          bus_write(target_addr, byte);
      }
      break;
    case PpuEventKind::WriteIncrement:
      increment_v();
      break;
    case PpuEventKind::OamAddr:
      oam_addr = e.a;
      break;
    case PpuEventKind::OamData:
      oam[oam_addr] = (oam_addr & 3) == 2 ? static_cast<std::uint8_t>(e.a & 0xE3) : e.a;
      if (!(d & 1)) ++oam_addr;
      break;
  }
}

// ---------------------------------------------------------------- registers

std::uint8_t Ppu::decayed_latch() {
  // Each latch bit fades on its own. Nothing happens at the moment a bit expires; it is cleared
  // here, the next time the latch is needed.
  const Time old = time - latch_decay_ticks;
  for (unsigned i = 0; i < 8; ++i)
    if (((latch >> i) & 1) && latch_times[i] < old) latch = static_cast<std::uint8_t>(latch & ~(1u << i));
  return latch;
}

std::uint8_t Ppu::read_register(unsigned reg) {
  switch (reg & 7) {
    case 2: {
      // The status is taken before vblank is cleared. Its top three bits are joined with the old
      // latch bits below, so only the times of bits 5-7 are renewed.
      const std::uint8_t s = status;
      const std::uint8_t l = decayed_latch();
      if (line == timing.nmi_line && dot == 0) vbl_suppress = true;
      nmi = false;
      w = 0;
      status &= 0x7F;
      const std::uint8_t r = static_cast<std::uint8_t>((s & 0xE0) | (l & 0x1F));
      latch = r;
      for (unsigned i = 5; i < 8; ++i) latch_times[i] = time;
      return r;
    }
    case 4: {
      std::uint8_t r;
      if (!rendering())
        r = oam[oam_addr];
      else if (line == prerender_line && dot >= 1 && dot <= 64)
        r = 0xFF;
      else
        r = oam_bus;
      latch = r;
      latch_times.fill(time);
      return r;
    }
    case 7: {
      std::uint8_t r;
      if ((v & 0x3F00) != 0x3F00) {
        r = buffer;
        latch = buffer;
        latch_times.fill(time);
      } else {
        // Palette reads skip the buffer and answer at once. The palette drives six bits; the top
        // two come from the latch and keep their age.
        const std::uint8_t l = decayed_latch();
        std::uint8_t p = palette[palette_index(v)];
        if (mask & 1) p &= 0x30;
        r = static_cast<std::uint8_t>((p & 0x3F) | (l & 0xC0));
        latch = r;
        for (unsigned i = 0; i < 6; ++i) latch_times[i] = time;
      }
      // A second read within five dots of the last gets a value but starts no bus read of its own,
      // so v is stepped once for both.
      if (time >= read_in_flight_until) {
        read_in_flight_until = time + 5 * dot_ticks;
        if (rendering()) queue(time + 3 * dot_ticks, PpuEventKind::ReadDuringRender);
        queue(time + 5 * dot_ticks, PpuEventKind::ReadComplete);
      }
      return r;
    }
    default:
      return decayed_latch();
  }
}

void Ppu::write_register(unsigned reg, std::uint8_t value, bool from_cpu, std::uint8_t previous_bus,
                         Time overshoot) {
  latch = value;
  latch_times.fill(time);
  switch (reg & 7) {
    case 0:
      if (resetting) return;
      ctrl = value;
      t = static_cast<std::uint16_t>((t & ~0x0C00) | ((value & 3) << 10));
      nmi = (value & 0x80) && (status & 0x80);
      return;
    case 1: {
      if (resetting) return;
      const bool enable = (value & 0x18) != 0;
      const bool rendering_line = line < 240 || line == prerender_line;
      if (!enable && on && rendering_line) {
        if (line < 240 && dot >= 65 && dot <= 255 && (mask & 0x18)) {
          oam2_index = std::min<std::uint64_t>(32, oam2_index + (copying & 3));
          copying = 0;
          if (!(dot & 1)) oam_addr = static_cast<std::uint8_t>(step_from + 1);
        }
        // Notes which secondary OAM entry was being addressed when rendering stopped; per_dot uses
        // it as the damaged row. Dot 21 gives 10. During evaluation the index is rounded up to a
        // whole sprite, 5 to 8, and 32 counts as 0.
        if (dot >= 1 && dot <= 64)
          oam_corrupt = (dot - 1) / 2;
        else if (dot >= 65 && dot <= 256)
          oam_corrupt = oam2_index >= 32 ? 0 : ((oam2_index + 3) & 0x1C);
        else
          oam_corrupt = oam2_fetch & 31;
      }
      if (enable && !on && line < 240) oam_corrupt.reset();
      mask = value;
      // `target` is the state last asked for, so writing the same enable state again queues no new
      // switch and cannot restart the wake-up.
      if (enable != target) {
        target = enable;
        queue(time + 2 * dot_ticks, enable ? PpuEventKind::RenderOn : PpuEventKind::RenderOff);
      }
      // The background bits (0x0A) change one dot before the sprite bits (0x14). Clearing 0x1E
      // leaves 0x14 after two dots and 0 after three.
      queue(time + 2 * dot_ticks, PpuEventKind::MaskBits, 0x0A, value);
      queue(time + 3 * dot_ticks, PpuEventKind::MaskBits, 0x14, value);
      // Greyscale and emphasis act at once and recolour the pixels the
      // output stage still holds.
      const std::uint8_t g = ((from_cpu ? previous_bus : value) & 1) ? 0x30 : 0x3F;
      auto recolour = [&](std::uint64_t i, std::uint8_t p, Time when) {
        if (i >= picture.size()) return;
        // This touches only a pixel drawn exactly one dot ago and keeps its emphasis bits; when
        // the CPU writes, its greyscale follows the value that was on the bus before.
        if (when == time - dot_ticks)
          picture[i] = static_cast<std::uint16_t>((p & g) | (picture[i] & 0x1C0));
      };
      recolour(prev_pixel, prev_value, prev_pixel_time);
      recolour(last_pixel, last_value, last_pixel_time);
      if (last_pixel_time == time && last_pixel < picture.size())
        picture[last_pixel] =
            static_cast<std::uint16_t>(((value & 1) ? (last_value & 0x30) : last_value) | ((value << 1) & 0x1C0));
      return;
    }
    case 3:
      if (timing.oamaddr_write_on_time) {
        if (overshoot == 1 && refresh_line()) return;
        queue(time + 4 * dot_ticks, PpuEventKind::OamAddr, value);
      } else {
        oam_addr = value;
        if ((dot & 1) && line < 240 && dot >= 65 && dot <= 255 && (mask & 0x18)) eval_hold = value;
      }
      return;
    case 4:
      if (!rendering()) {
        if (refresh_line()) {
          queue(time + 4 * dot_ticks, PpuEventKind::OamData, value);
        } else {
          oam[oam_addr] = (oam_addr & 3) == 2 ? static_cast<std::uint8_t>(value & 0xE3) : value;
          ++oam_addr;
        }
      } else {
        // No byte is stored during rendering; the address only jumps to the next sprite, 0x13 to
        // 0x14.
        oam_addr = static_cast<std::uint8_t>((oam_addr & 0xFC) + 4);
      }
      return;
    case 5:
      if (resetting) return;
      if (w == 0) {
        x = value & 7;
        t = static_cast<std::uint16_t>((t & ~0x001F) | (value >> 3));
      } else {
        t = static_cast<std::uint16_t>((t & ~0x73E0) | ((value & 7) << 12) | ((value >> 3) << 5));
      }
      w ^= 1;
      return;
    case 6:
      if (resetting) return;
      if (w == 0) {
        t = static_cast<std::uint16_t>(((value & 0x3F) << 8) | (t & 0xFF));
        w = 1;
      } else {
        t = static_cast<std::uint16_t>((t & 0x7F00) | value);
        queue(time + 3 * dot_ticks, PpuEventKind::AddressCopy);
        w = 0;
      }
      return;
    case 7:
      // The store comes one dot before the step, so the byte goes to the address v had before it.
      queue(time + 4 * dot_ticks, PpuEventKind::WriteData, value);
      queue(time + 5 * dot_ticks, PpuEventKind::WriteIncrement);
      return;
    default:
      return;
  }
}

// v, OAM, palette memory, status and the beam position are kept. `resetting` blocks writes to
// registers 0, 1, 5 and 6 until dot 1 of the pre-render line.
void Ppu::soft_reset() {
  t = 0;
  on = target = waking = dark = reload_pending = false;
  ctrl = mask = mux = fading = x = w = buffer = latch = 0;
  resetting = true;
  nmi = false;
}

}  // namespace tessaron
