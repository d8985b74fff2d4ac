#pragma once
// When the PPU next does something the CPU side can see without touching a
// PPU register: the console lets the PPU fall behind the CPU and catches it
// up before that time.
//
// Each answer is the start time of the first dot that may make such a
// change, computed from the PPU's position and its fixed state; it is never
// later than the true one (an early answer only costs a catch-up). A dot
// that starts at time s is run by run_until(target) when target > s.

#include <algorithm>
#include <cstdint>
#include <limits>

#include "common/types.hpp"
#include "ppu/ppu.hpp"

namespace tessaron::ppu_sync {

inline constexpr Time kNever = std::numeric_limits<Time>::max();

// The number of dots from the PPU's position to dot `d` of line `l`, in
// 1 .. a frame, counting every frame at full length.
inline std::int64_t dots_to(const Ppu& p, std::uint32_t l, std::uint32_t d) {
  const std::int64_t frame = static_cast<std::int64_t>(p.prerender_line + 1) * 341;
  std::int64_t n = static_cast<std::int64_t>(l) * 341 + d - (static_cast<std::int64_t>(p.line) * 341 + p.dot);
  if (n <= 0) n += frame;
  return n;
}

// The start time of the dot `n` dots ahead; the short odd frame can bring
// it one dot earlier.
inline Time start_of(const Ppu& p, std::int64_t n) { return p.time + std::max<std::int64_t>(n - 2, 0) * p.dot_ticks; }

// The next change of the NMI output or of the frame counter. The output is
// set at dot 1 of the NMI line (when NMIs are enabled) and cleared at dot 1
// of the pre-render line; the frame counter counts at dot 0 of line 0.
// Register accesses change it otherwise, and those catch up themselves.
inline Time next_nmi_or_frame(const Ppu& p) {
  Time s = start_of(p, dots_to(p, 0, 0));
  if (p.nmi)
    s = std::min(s, start_of(p, dots_to(p, p.prerender_line, 1)));
  else if (p.ctrl & 0x80)
    s = std::min(s, start_of(p, dots_to(p, p.timing.nmi_line, 1)));
  return s;
}

// The first queued register side effect: it may switch rendering, move the
// address or put it on the bus.
inline Time next_event(const Ppu& p) {
  return p.events.empty() ? kNever : p.events.front().time - 2 * p.dot_ticks;
}

namespace detail {

// The first dot at or after `d` of a rendering line whose address notice
// may have A12 set: background pattern fetches (dot 0, and dots 5 and 7 of
// each 8 in 1-256 and 321-336) when `bg`, sprite pattern fetches (dots 4
// and 6 of each 8 from 257 on, up to 320) when `sprites`. 341 when none.
inline std::uint32_t first_high(std::uint32_t d, bool bg, bool sprites) {
  std::uint32_t best = 341;
  if (bg) {
    if (d == 0) return 0;
    auto in_block = [](std::uint32_t x) { return (x & 7) <= 5 ? x + (5 - (x & 7)) : x + (7 - (x & 7)); };
    std::uint32_t x = in_block(d);
    if (x > 256) x = in_block(std::max<std::uint32_t>(d, 321));
    if (x <= 336) best = x;
  }
  if (sprites && d <= 320) {
    const std::uint32_t x0 = std::max<std::uint32_t>(d, 257);
    const std::uint32_t r = (x0 - 257) & 7;
    const std::uint32_t x = r <= 4 ? x0 + (4 - r) : r <= 6 ? x0 + (6 - r) : x0 + 5;
    if (x <= 320) best = std::min(best, x);
  }
  return best;
}

}  // namespace detail

// The next time the PPU may put A12 high, the one way an A12-clocked
// counter changes. With rendering on, background pattern addresses take
// A12 from ctrl bit 4, sprite pattern addresses from ctrl bit 3 (either,
// with 8x16 sprites), nametable and attribute addresses never have it; the
// first dot after rendering comes on may notice any address. With
// rendering off only $2006 / $2007 side effects move the address, and
// those are queued events.
inline Time next_a12_high(const Ppu& p) {
  if (!p.on) return p.waking ? p.time : kNever;
  if (p.waking) return p.time;
  const bool bg = (p.ctrl & 0x10) != 0;
  const bool sprites = (p.ctrl & 0x28) != 0;
  if (!bg && !sprites) return kNever;
  const auto rendering_line = [&](std::uint32_t l) { return l < 240 || l == p.prerender_line; };
  if (rendering_line(p.line) && p.dot < 340) {
    const std::uint32_t x = detail::first_high(p.dot + 1, bg, sprites);
    if (x <= 340) return start_of(p, x - p.dot);
  }
  // The next rendering line after this one.
  std::uint32_t l = p.line >= p.prerender_line ? 0 : p.line + 1;
  if (l >= 240 && l != p.prerender_line) l = p.prerender_line;
  return start_of(p, dots_to(p, l, detail::first_high(0, bg, sprites)));
}

// The earliest time the PPU may have put A12 high after a low `rises`
// times. A rendering line has at most one rise per pattern fetch pair that
// may be high (34 background tiles and 8 sprites), its lines are 340 or 341
// dots apart, and until ctrl or rendering change (register writes, which
// catch up, or queued events) the pattern repeats; so no 340 dots hold more
// rises than one line has.
inline Time next_a12_rise(const Ppu& p, std::uint32_t rises) {
  const Time first = next_a12_high(p);
  if (rises <= 1 || first == kNever || p.waking || !p.on) return first;
  const std::uint32_t per_line = ((p.ctrl & 0x10) ? 35u : 0u) + ((p.ctrl & 0x28) ? 8u : 0u);
  const Time lines = static_cast<Time>((rises - 1) / per_line);
  return std::min(next_event(p), first + lines * 340 * p.dot_ticks);
}

}  // namespace tessaron::ppu_sync
