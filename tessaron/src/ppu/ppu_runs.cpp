// The runs that shortcut the per-dot path of ppu.cpp: ordinary visible dots
// a tile at a time, the sprite fetches a sprite at a time, the background
// prefetch, sprite evaluation over a span of dots and the idle spans skipped
// at once. Each gives exactly the state the per-dot path gives over the same
// dots (the shortcut tests compare them); run_until chooses among them.

#include <algorithm>
#include <bit>
#include <cstring>
#include <span>

#include "ppu/ppu.hpp"
#include "ppu/ppu_inline.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tessaron {

namespace {

// Bit 7 - j of a byte moved to bit 4 j: eight pixels' bits side by side,
// one nibble per pixel.
constexpr std::array<std::uint32_t, 256> make_spread() {
  std::array<std::uint32_t, 256> t{};
  for (unsigned v = 0; v < 256; ++v)
    for (unsigned j = 0; j < 8; ++j)
      if ((v >> (7 - j)) & 1) t[v] |= 1u << (4 * j);
  return t;
}

// What a nametable read with no memory behind it gives: the low byte of
// the address.
constexpr std::array<std::uint8_t, 1024> make_open_page() {
  std::array<std::uint8_t, 1024> t{};
  for (unsigned i = 0; i < 1024; ++i) t[i] = static_cast<std::uint8_t>(i);
  return t;
}
constexpr std::array<std::uint8_t, 1024> kOpenPage = make_open_page();

// For each quadrant q of an attribute byte b, at 256 q + b: its two bits in
// bits 2-3 of every 4-bit pixel of a tile.
constexpr std::array<std::uint32_t, 1024> make_attribute_blocks() {
  std::array<std::uint32_t, 1024> t{};
  for (unsigned q = 0; q < 4; ++q)
    for (unsigned b = 0; b < 256; ++b) t[q * 256 + b] = ((b >> (2 * q)) & 3u) * 0x44444444u;
  return t;
}
constexpr std::array<std::uint32_t, 1024> kAttributeBlocks = make_attribute_blocks();

}  // namespace

const std::array<std::uint32_t, 256> Ppu::spread_ = make_spread();

// Each shortcut where it may start and no event is due within it, else the
// per-dot path up to the next place one may start.
void Ppu::run_until(Time target_time) {
  bind();
  while (time < target_time) {
    if (fast_ok()) {
      // A run of ordinary dots up to the target, the next event or dot
      // 256; only sprite evaluation can queue an event meanwhile.
      const Time stop = events.empty() ? target_time : std::min(target_time, events.front().time - dot_ticks);
      if (time < stop) {
        const std::size_t queued = events.size();
        do {
          if (tile_path_enabled && !(dot & 7) && dot <= 248 && time + 7 * dot_ticks < stop && !octal &&
              !refill_from_fetch) {
            // The whole tiles before the stop and dot 256.
            const Time fit = ((stop - time - 1) / dot_ticks + 1) / 8;
            tile_run(static_cast<std::uint32_t>(std::min<Time>(fit, (256 - dot) / 8)));
            // Sprite evaluation may have queued the overflow flag; the
            // per-dot path would have set it on the dot after.
            if (events.size() != queued) {
              if (events.front().time <= time) apply_due_events();
              break;
            }
          } else {
            time += dot_ticks;
            fast_dot();
          }
        } while (time < stop && dot <= 255 && events.size() == queued);
        continue;
      }
    }
    // The sprite fetch dots of a visible line, and the two prefetched tiles
    // of any rendering line, eight dots at a time.
    if (group_ok()) {
      const Time stop = events.empty() ? target_time : std::min(target_time, events.front().time - dot_ticks);
      if (time + 7 * dot_ticks < stop) {
        if (dot < 320) {
          const Time fit = ((stop - time - 1) / dot_ticks + 1) / 8;
          sprite_groups(static_cast<std::uint32_t>(std::min<Time>(fit, (320 - dot) / 8)));
        } else
          prefetch_tile();
        continue;
      }
    }
    if (idle_ok()) {
      Time n = 337 - static_cast<Time>(dot);
      n = std::min(n, (target_time - time + dot_ticks - 1) / dot_ticks);
      if (!events.empty()) n = std::min(n, (events.front().time - time) / dot_ticks - 1);
      if (n > 0) {
        skip(static_cast<std::uint32_t>(n));
        continue;
      }
    }
    run_dots(target_time);
  }
}

void Ppu::skip(std::uint32_t n) {
  const std::uint32_t from = dot + 1, to = dot + n;
  if (line < 240) {
    const std::uint32_t a = std::max<std::uint32_t>(from, 2), b = std::min<std::uint32_t>(to, 257);
    if (a <= b) {
      const std::uint8_t p = backdrop();
      const std::uint16_t value = static_cast<std::uint16_t>(((mask & 1) ? (p & 0x30) : p) | ((mask << 1) & 0x1C0));
      const std::uint64_t row = static_cast<std::uint64_t>(line) * kWidth;
      std::fill(picture.begin() + static_cast<std::ptrdiff_t>(row + a - 2),
                picture.begin() + static_cast<std::ptrdiff_t>(row + b - 1), value);
      const Time tb = time + static_cast<Time>(b - dot) * dot_ticks;
      if (b > a) {
        prev_pixel = row + b - 3;
        prev_value = p;
        prev_pixel_time = tb - dot_ticks;
      } else {
        prev_pixel = last_pixel;
        prev_value = last_value;
        prev_pixel_time = last_pixel_time;
      }
      last_pixel = row + b - 2;
      last_value = p;
      last_pixel_time = tb;
    }
  }
  // The OAM refresh: one step for each even dot passed.
  if (refresh_line())
    oam_addr = static_cast<std::uint8_t>(oam_addr + (to / 2 - (from - 1) / 2));
  time += static_cast<Time>(n) * dot_ticks;
  dot = to;
}

// Rebuilds the picture values of the palette entries when the palette or
// the greyscale and emphasis bits changed since they were made.
void Ppu::refresh_shades() {
  const std::uint8_t key = mask & 0xE1;
  if (shades_made_ && key == shades_mask_ && shades_palette_ == palette) return;
  const std::uint8_t grey = (mask & 1) ? 0x30 : 0xFF;
  const std::uint16_t emphasis = static_cast<std::uint16_t>((mask << 1) & 0x1C0);
  for (unsigned i = 0; i < 32; ++i) shades_[i] = static_cast<std::uint16_t>((palette[i] & grey) | emphasis);
  for (unsigned i = 0; i < 256; ++i) {
    const std::uint16_t two[2] = {shades_[i & 0xF], shades_[i >> 4]};
    std::memcpy(&shade_pairs_[i], two, 4);
  }
  shades_palette_ = palette;
  shades_mask_ = key;
  shades_made_ = true;
}

// For a board whose core answers every background read and which hears
// none of them (no watching, or an A12 watcher whose line already stands
// where every address of the run leaves it): the memory behind each of the
// four nametables and behind each 1 KiB window of the background pattern
// table. A nametable without memory reads as the low byte of its address;
// a window reaching past the end of CHR is null and read a byte at a time.
// Within one run the board cannot change: every CPU access that could
// change it ends the run first.
bool Ppu::take_direct_reads(const std::uint8_t** pages, const std::uint8_t** windows) const {
  if (!plain_) return own_pages_ && !watch && take_board_pages(pages, windows);
  const bool pattern_a12 = (ctrl & 0x10) != 0;
  if (watch && !(a12_ && *a12_ == 0 && !pattern_a12)) return false;
  const Banked& k = *plain_;
  for (unsigned q = 0; q < 4; ++q) {
    const std::uint16_t a = static_cast<std::uint16_t>(0x2000 | (q << 10));
    if (auto page = k.nametable(a))
      pages[q] = ciram.data() + (*page & 1u) * 1024u;
    else if (k.four_screen && k.vram.size() >= 0x1000)
      pages[q] = k.vram.data() + q * 1024u;
    else
      pages[q] = kOpenPage.data();
    const std::uint64_t offset = k.chr_offsets[(pattern_a12 ? 4 : 0) + q];
    windows[q] = offset <= k.chr.size() && k.chr.size() - offset >= 0x400 ? k.chr.data() + offset : nullptr;
  }
  return true;
}

// take_direct_reads for a board that arranges its nametables itself: the
// board names their memory and its core gives the pattern windows, all of
// which must lie within CHR (a byte-at-a-time read would need the core of
// every read).
bool Ppu::take_board_pages(const std::uint8_t** pages, const std::uint8_t** windows) const {
  if (!cart->nametable_memory(ciram.data(), std::span<const std::uint8_t*, 4>(pages, 4))) return false;
  const Banked& k = *own_pages_;
  const bool pattern_a12 = (ctrl & 0x10) != 0;
  for (unsigned q = 0; q < 4; ++q) {
    if (!pages[q]) pages[q] = kOpenPage.data();
    const std::uint64_t offset = k.chr_offsets[(pattern_a12 ? 4 : 0) + q];
    if (offset > k.chr.size() || k.chr.size() - offset < 0x400) return false;
    windows[q] = k.chr.data() + offset;
  }
  return true;
}

// `tiles` whole tiles of visible dots from dot 8n (n >= 1) on, with
// rendering on, no event due and no redirected read (`octal`,
// `refill_from_fetch`): the same work as as many runs of eight fast dots.
void Ppu::tile_run(std::uint32_t tiles) {
  const std::uint32_t first = dot + 1, last = dot + 8 * tiles;
  // The sprite evaluation of the same dots shares nothing with the
  // background work but the overflow flag, which only ORs into the status
  // as the sprite-0 hit does: it runs over all of them at once.
  if (mask & 0x18) {
    if (first <= 64) {
      // Secondary OAM is being cleared: the even dots each clear one byte,
      // and dot 63 frees it.
      const std::uint32_t end = std::min<std::uint32_t>(last, 64);
      oam_bus = 0xFF;
      std::memset(oam2.data() + dot / 2, 0xFF, (end - dot) / 2);
      if (end == 64) oam2_frozen = false;
    }
    if (last > 64) {
      const std::uint32_t from = std::max<std::uint32_t>(first, 65);
      evaluate_span(from, last, time + static_cast<Time>(from - dot) * dot_ticks);
    }
  } else if ((first <= 63 && last >= 63) || last == 256) {
    oam2_frozen = false;
  }
  refresh_shades();
  const std::uint8_t* pages[4];
  const std::uint8_t* windows[4];
  if (take_direct_reads(pages, windows))
    tile_loop<true>(tiles, pages, windows);
  else
    tile_loop<false>(tiles, nullptr, nullptr);
  if (dot == 256) fine_y();
}

// A tile's eight pixels where sprites may show: `bg` the background
// palette entries (4 bits a pixel), `spr` the sprite line from column `c0`.
// Returns the palette entries of the last two pixels (bits 0-4, 9-13) and
// whether a sprite 0 pixel met a background pixel (bit 8; never in column
// 255, which no tile reaches).
unsigned Ppu::sprite_pixels(std::uint32_t bg, std::uint16_t* out, const std::uint8_t* spr, std::uint32_t c0,
                            std::uint8_t mx, const std::uint16_t* shade) {
  // Byte j of each word stands for pixel j; a byte's top bit answers a
  // question about that pixel.
  constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL, kTop = 0x8080808080808080ULL;
  std::uint64_t s;
  std::memcpy(&s, spr, 8);
  if (c0 < 8 && !(mx & 4)) s &= ~0xFFULL;  // column 7 hides its sprites
  std::uint64_t b = bg;
  b = (b | (b << 16)) & 0x0000FFFF0000FFFFULL;
  b = (b | (b << 8)) & 0x00FF00FF00FF00FFULL;
  b = (b | (b << 4)) & 0x0F0F0F0F0F0F0F0FULL;
  // Both below 0x80 a byte: adding 0x7F carries into the top bit alone.
  const std::uint64_t sprite = (s + kLow7) & kTop, background = (b + kLow7) & kTop;
  const std::uint64_t behind = (s << 2) & kTop, zero_hit = (s << 1) & kTop & background;
  const std::uint64_t shows = sprite & ~(behind & background);
  const std::uint64_t take = (shows >> 7) * 0xFF;
  const std::uint64_t index = (s & 0x1F1F1F1F1F1F1F1FULL & take) | (b & ~take);
#pragma GCC unroll 8
  for (unsigned j = 0; j < 8; ++j) out[j] = shade[(index >> (8 * j)) & 0xFF];
  return static_cast<unsigned>((index >> 48) & 0x1F) | (zero_hit ? 0x100u : 0u) |
         (static_cast<unsigned>(index >> 56) << 9);
}

// The tiles of a run, with the renderer state in locals throughout: nothing
// the tiles read but the board changes during a run (the registers, the
// palette and the mask change only between runs). Within a tile the pixels
// depend only on the shifters at its start, and the reload at its first
// dot takes the latches of the tile before, so the four fetches (each at
// its own dot and time) cannot change the tile's pixels. `Direct`: the
// reads through `pages` and `windows` (see take_direct_reads), else through
// tile_fetches.
//
// The shifters hand out one long row of pixels: bits 15-7 of each at the
// run's start (the first nine), then the latches of each tile fetched, 8
// pixels apiece. The run keeps that row as 4-bit pixels (pattern bits 0-1,
// attribute bits 2-3), one 32-bit block per tile with pixel j in bits
// 4j-4j+3, and a tile's eight pixels start fine X pixels into the row past
// its own first pixel.
template <bool Direct>
[[gnu::always_inline]] inline void Ppu::tile_loop(std::uint32_t tiles, const std::uint8_t* const* pages,
                                                  const std::uint8_t* const* windows) {
  const Time dt = dot_ticks;
  const std::uint8_t mx = mux;
  const bool sprites_shown = (mx & 0x10) != 0;
  const std::uint16_t* shade = shades_.data();
  const std::uint32_t* pairs = shade_pairs_.data();
  const std::uint32_t* spread = spread_.data();
  const auto block = [spread](unsigned lo, unsigned hi, unsigned alo, unsigned ahi) {
    return spread[lo] | (spread[hi] << 1) | (spread[alo] << 2) | (spread[ahi] << 3);
  };
  // The blocks of the row's first nine pixels (the first as the last pixel
  // of a block) and of the tile latched before the run: q0, q1, q2 hold a
  // tile's blocks from its first pixel on.
  std::uint32_t q0 = block(bg_lo >> 15, bg_hi >> 15, at_lo >> 15, at_hi >> 15);
  std::uint32_t q1 = block((bg_lo >> 7) & 0xFF, (bg_hi >> 7) & 0xFF, (at_lo >> 7) & 0xFF, (at_hi >> 7) & 0xFF);
  std::uint8_t nt = nt_latch, atb = at_byte, atl = at_latch, lol = lo_latch, hil = hi_latch;
  std::uint32_t q2 = spread[lol] | (spread[hil] << 1) | (atl * 0x44444444u);
  const unsigned shift = 4u * x;
  // The background pixels shown (bit 0 of each pixel): none, or all but
  // column 7 on the first tile when the left eight columns hide them.
  const std::uint32_t shown = (mx & 8) ? 0x11111111u : 0;
  std::uint32_t first_shown = (!(mx & 2) && dot == 8) ? (shown & ~1u) : shown;

  std::uint16_t vv = v;
  // The fields of v that change along a line: coarse X and the horizontal
  // nametable bit; the rest stay as they are.
  unsigned cx = vv & 0x1Fu, nsel = (vv >> 10) & 3u;
  const unsigned nt_row = vv & 0x3E0u, at_row = 0x3C0u | ((vv >> 4) & 0x38u);
  const unsigned fine = vv >> 12;
  const std::uint16_t table = (ctrl & 0x10) ? 0x1000 : 0;
  // The attribute bits of the four quadrants of a byte as whole blocks:
  // the row's pair of quadrants, the column's chosen by bit 1 of coarse X.
  const std::uint32_t* quadrants = kAttributeBlocks.data() + ((vv >> 5) & 2u) * 256u;
  const std::uint8_t* rows[4] = {};
  const std::uint8_t* nt_at = nullptr;
  const std::uint8_t* at_at = nullptr;
  if constexpr (Direct) {
    for (unsigned q = 0; q < 4; ++q) rows[q] = windows[q] ? windows[q] + fine : nullptr;
    nt_at = pages[nsel] + nt_row;
    at_at = pages[nsel] + at_row;
  }

  const std::uint32_t d_first = dot;
  Time t0 = time;
  const std::uint64_t line_start = static_cast<std::uint64_t>(line) * kWidth;
  std::uint16_t* out = picture.data() + line_start + d_first - 1;
  std::uint16_t* const end = out + 8 * tiles;
  const std::uint8_t* spr = sprite_line.data() + d_first - 1;
  unsigned index6 = 0, index7 = 0;
  bool hit = false;
  for (; out != end; out += 8, spr += 8) {
    const std::uint64_t row =
        (static_cast<std::uint64_t>(q2) << 36) | (static_cast<std::uint64_t>(q1) << 4) | (q0 >> 28);
    const std::uint32_t raw = static_cast<std::uint32_t>(row >> shift);
    // Pixels with pattern bits 0 show palette entry 0.
    const std::uint32_t opaque = (raw | (raw >> 1)) & first_shown;
    const std::uint32_t bg = raw & (opaque * 0xFu);
    first_shown = shown;
    std::uint64_t any;
    std::memcpy(&any, spr, 8);
    if (!any || !sprites_shown) {
#pragma GCC unroll 4
      for (unsigned j = 0; j < 4; ++j) std::memcpy(out + 2 * j, &pairs[(bg >> (8 * j)) & 0xFF], 4);
      index6 = (bg >> 24) & 0xF;
      index7 = bg >> 28;
    } else {
      const unsigned tail = sprite_pixels(bg, out, spr, static_cast<std::uint32_t>(out - picture.data() - line_start),
                                          mx, shade);
      hit |= (tail & 0x100) != 0;
      index6 = tail & 0x1F;
      index7 = tail >> 9;
    }

    // The four fetches, then the attribute bits latched and the coarse X
    // step.
    q0 = q1;
    q1 = q2;
    if constexpr (Direct) {
      nt = nt_at[cx];
      atb = at_at[cx >> 2];
      const std::uint32_t attribute = quadrants[((cx & 2u) << 7) | atb];
      if (const std::uint8_t* r = rows[nt >> 6]) {
        lol = r[(nt & 0x3Fu) << 4];
        hil = r[((nt & 0x3Fu) << 4) | 8u];
      } else {
        const std::uint16_t pa = static_cast<std::uint16_t>(table | (nt << 4) | fine);
        lol = plain_->chr_read(pa).value_or(static_cast<std::uint8_t>(pa));
        hil = plain_->chr_read(static_cast<std::uint16_t>(pa | 8)).value_or(static_cast<std::uint8_t>(pa | 8));
      }
      q2 = spread[lol] | (spread[hil] << 1) | attribute;
      if (++cx == 32) {
        cx = 0;
        nsel ^= 1;
        nt_at = pages[nsel] + nt_row;
        at_at = pages[nsel] + at_row;
      }
    } else {
      v = vv;
      tile_fetches(t0);
      vv = v;
      nt = nt_latch;
      atb = at_byte;
      atl = at_latch;
      lol = lo_latch;
      hil = hi_latch;
      q2 = spread[lol] | (spread[hil] << 1) | (atl * 0x44444444u);
      t0 += 8 * dt;
    }
  }
  if constexpr (Direct) {
    vv = static_cast<std::uint16_t>((vv & ~0x0C1Fu) | (nsel << 10) | cx);
    atl = static_cast<std::uint8_t>((q2 >> 2) & 3u);
    t0 = time + static_cast<Time>(8 * tiles) * dt;
  }

  if (hit) status |= 0x40;
  const std::uint32_t d_last = d_first + 8 * tiles;
  const std::uint64_t last_column = line_start + d_last - 2;
  prev_pixel = last_column - 1;
  prev_value = palette[index6];
  prev_pixel_time = t0 - dt;
  last_pixel = last_column;
  last_value = palette[index7];
  last_pixel_time = t0;
  // The shifters after the eighth dot of the last tile: the last pixel of
  // the block before its latch on top, then that latch (q1).
  const unsigned edge = q0 >> 28;
  // A latch's pattern bytes back from bits 0 and 1 of its pixels.
  const auto gather = [](std::uint32_t w) {
    w &= 0x11111111u;
    w = (w | (w >> 3)) & 0x03030303u;
    w = (w | (w >> 6)) & 0x000F000Fu;
    w = (w | (w >> 12)) & 0xFFu;
    return static_cast<unsigned>(reversed_[w]);
  };
  const unsigned last_lo = gather(q1), last_hi = gather(q1 >> 1);
  bg_lo = static_cast<std::uint16_t>(((edge & 1u) << 15) | (last_lo << 7));
  bg_hi = static_cast<std::uint16_t>((((edge >> 1) & 1u) << 15) | (last_hi << 7) | 0x7F);
  at_lo = static_cast<std::uint16_t>((((edge >> 2) & 1u) << 15) | ((q1 & 4u) ? 0x7FFF : 0));
  at_hi = static_cast<std::uint16_t>((((edge >> 3) & 1u) << 15) | ((q1 & 8u) ? 0x7FFF : 0));
  v = vv;
  nt_latch = nt;
  at_byte = atb;
  at_latch = atl;
  lo_latch = lol;
  hi_latch = hil;
  bus_data = hil;
  time = t0;
  dot = d_last;
}

// The four fetches of a background tile over the eight dots after `t0`,
// each at its own dot's time for a watching board, then the attribute bits
// latched and the coarse X step.
[[gnu::always_inline]] inline void Ppu::tile_fetches(Time t0) {
  const Time dt = dot_ticks;
  if (plain_ && !watch) {
    // A board that neither watches the addresses nor needs the read times:
    // the reads alone.
    const std::uint8_t tile = nametable_read(nt_addr());
    nt_latch = tile;
    at_byte = nametable_read(at_addr());
    lo_latch = pattern_read(bg_pattern(tile, 0));
    hi_latch = pattern_read(bg_pattern(tile, 8));
    time = t0 + 8 * dt;
    bus_data = hi_latch;
    latch_attribute();
    coarse_x();
    return;
  }
  time = t0 + dt;
  notice(nt_addr());
  time += dt;
  const std::uint8_t tile = nametable_read(nt_addr());
  nt_latch = tile;
  time += dt;
  notice(at_addr());
  time += dt;
  at_byte = nametable_read(at_addr());
  time += dt;
  notice(bg_pattern(tile, 0));
  time += dt;
  lo_latch = pattern_read(bg_pattern(tile, 0));
  time += dt;
  notice(bg_pattern(tile, 8));
  time += dt;
  hi_latch = pattern_read(bg_pattern(tile, 8));
  bus_data = hi_latch;
  latch_attribute();
  coarse_x();
}

// The eight dots 8n+257 ... 8n+264 of a visible line with rendering on,
// no event due and no redirected read, for `groups` sprites n in a row:
// each sprite's fetches. Every dot puts 0 on the OAM address; the first four
// step through secondary OAM (y, tile, attributes, x), the nametable reads
// of dots 2 and 4 are the ones the background would make, dots 6 and 8 read
// the sprite's pattern row.
void Ppu::sprite_groups(std::uint32_t groups) {
  const unsigned first = (dot - 256) / 8;
  if (!plain_) {
    // A board that arranges its nametables itself hears none of the reads,
    // which have no effects and need no time: the reads alone, through it.
    if (own_pages_ && !watch)
      sprite_run<Heard::Nothing>(first, first + groups);
    else
      for (std::uint32_t k = 0; k < groups; ++k) sprite_group_timed();
  } else if (!watch) {
    sprite_run<Heard::Nothing>(first, first + groups);
  } else if (!a12_) {
    sprite_run<Heard::Everything>(first, first + groups);
  } else if (*a12_ == 0 && !(ctrl & 0x28)) {
    // 8x8 sprites from $0000 and A12 low: no address of the run raises it.
    sprite_run<Heard::Nothing>(first, first + groups);
  } else {
    sprite_run<Heard::A12>(first, first + groups);
  }
}

// sprite_groups for a board read through its core. Such reads change
// nothing and need no time, so only the reads whose bytes are kept are
// made: the nametable byte of dot 4 (once for a board that is told nothing,
// since the address stays put after dot 257) and the pattern rows of the
// lanes in use, and the second plane of the last sprite, which stays on the
// bus. The addresses a watching board is told about still go out in their
// order, each with its dot's time, between the reads around them; a board
// that hears only changes of A12 hears of an address only when it changes
// the level the board last saw.
template <Ppu::Heard H>
void Ppu::sprite_run(unsigned first, unsigned end) {
  constexpr bool Tell = H != Heard::Nothing;
  std::uint8_t level = H == Heard::A12 ? *a12_ : 0;
  const auto hear = [&](std::uint16_t a, Time at) {
    if constexpr (H == Heard::Everything) {
      cart->ppu_address(a & 0x3FFF, at);
    } else if constexpr (H == Heard::A12) {
      if (((a >> 12) & 1) != level) {
        cart->ppu_address(a & 0x3FFF, at);
        level = *a12_;
      }
    }
  };
  const Time dt = dot_ticks;
  const unsigned ln = line & 0xFF;  // the sprite logic's 8-bit line count
  const std::uint8_t c = ctrl;
  Time t0 = time;
  std::uint64_t f = oam2_fetch;
  const unsigned step = oam2_frozen ? 0 : 1;
  std::uint16_t garbage_addr = nt_addr();
  if (first == 0) {
    // Dot 257: the last pixel, the line's sprite setup, the horizontal copy.
    time = t0 + dt;
    pixel(255);
    shift();
    reload();
    sprite0_line = sprite0_next;
    sprite_count = oam2_index < 32 ? oam2_index / 4 : 8;
    freeze_lanes(256);
    hear(garbage_addr, t0 + dt);
    v = static_cast<std::uint16_t>((v & 0xFBE0) | (t & 0x041F));
  }
  const unsigned count = static_cast<unsigned>(sprite_count);
  const std::uint16_t nt = nt_addr();
  std::uint8_t ntb = 0;
  if (!Tell) ntb = nametable_read(nt);
  if (end > 1) garbage_addr = nt;
  std::uint8_t y = 0, tile = 0, attr = 0, sx = 0, hi = 0;
  oam_addr = 0;
  for (unsigned i = first; i < end; ++i, t0 += 8 * dt) {
    if (i == 0) {
      f = 0;
      y = oam2[0];
    } else {
      f += step;
      y = oam2[f & 31];
      hear(nt, t0 + dt);
    }
    // Dots 2-4 step on through secondary OAM unless it is frozen.
    tile = oam2[(f + step) & 31];
    attr = oam2[(f + 2 * step) & 31];
    sx = oam2[(f + 3 * step) & 31];
    f += 3 * step;
    if (Tell) {
      hear(nt, t0 + 3 * dt);
      ntb = nametable_read(nt);
    }
    Lane& lane = lanes[i];
    const Time t4 = t0 + 4 * dt;
    if (lane.time > t4) lane.time = t4 + static_cast<Time>(sx) * dt;

    // The row's first plane; the second plane is 8 bytes on.
    const int r = static_cast<int>(ln) - y;
    std::uint16_t row;
    if (!(c & 0x20)) {
      row = static_cast<std::uint16_t>(tile * 16 + ((c & 8) ? 0x1000 : 0) + ((r ^ ((attr & 0x80) ? 7 : 0)) & 7));
    } else {
      const int q = ((attr & 0x80) ? 15 - r : r) & 15;
      row = static_cast<std::uint16_t>((tile & 1) * 0x1000 + (tile & 0xFE) * 16 + (q & 8) * 2 + (q & 7));
    }
    const std::uint16_t row_hi = static_cast<std::uint16_t>(row + 8);
    if (i < count) {
      hear(row, t0 + 5 * dt);
      const std::uint8_t lo = pattern_read(row);
      hear(row_hi, t0 + 7 * dt);
      hi = pattern_read(row_hi);
      const bool flip = (attr & 0x40) != 0;
      lane.lo = flip ? reversed_[lo] : lo;
      lane.hi = flip ? reversed_[hi] : hi;
    } else {
      hear(row, t0 + 5 * dt);
      hear(row_hi, t0 + 7 * dt);
      if (Tell || i + 1 == end) hi = pattern_read(row_hi);
      lane.lo = lane.hi = 0;
    }
    lane.attr = attr;
    lane.x = sx;
  }
  garbage = garbage_addr;
  oam2_fetch = f;
  oam_bus = sx;
  fetch_y = y;
  fetch_tile = tile;
  fetch_attr = attr;
  nt_latch = ntb;
  bus_data = hi;
  dot = 256 + 8 * end;
  time = t0;
}

// One group of sprite_groups for a board whose reads may have effects or need
// their time: the per-dot work written out dot by dot.
void Ppu::sprite_group_timed() {
  const std::uint32_t d0 = dot;
  const unsigned i = (d0 - 256) / 8;
  const Time t0 = time, dt = dot_ticks;
  Lane& lane = lanes[i];
  const auto at_dot = [&](std::uint32_t s) {
    dot = d0 + s;
    time = t0 + static_cast<Time>(s) * dt;
  };
  const auto next_byte = [&] {
    if (!oam2_frozen) ++oam2_fetch;
    oam_bus = oam2[oam2_fetch & 31];
    return oam_bus;
  };
  oam_addr = 0;

  at_dot(1);
  if (i == 0) {
    // Dot 257: the last pixel, the line's sprite setup, the horizontal copy.
    pixel(255);
    shift();
    reload();
    oam2_fetch = 0;
    sprite0_line = sprite0_next;
    fetch_y = oam_bus = oam2[0];
    sprite_count = oam2_index < 32 ? oam2_index / 4 : 8;
    garbage = nt_addr();
    freeze_lanes(256);
    plan.fill(256);
    notice(nt_addr());
    v = static_cast<std::uint16_t>((v & 0xFBE0) | (t & 0x041F));
  } else {
    fetch_y = next_byte();
    garbage = nt_addr();
    notice(garbage);
  }
  at_dot(2);
  fetch_tile = next_byte();
  nt_latch = fetch(static_cast<std::uint16_t>(0x2000 | (v & 0xF00) | (garbage & 0xFF)));
  at_dot(3);
  fetch_attr = lane.attr = next_byte();
  notice(nt_addr());
  at_dot(4);
  lane.x = next_byte();
  nt_latch = fetch(nt_addr());
  if (lane.time > time) lane.time = time + static_cast<Time>(lane.x) * dt;

  // Dots 5-8: the pattern row; a lane past the sprites found is transparent.
  const bool used = i < sprite_count;
  const bool flip = (fetch_attr & 0x40) != 0;
  const auto row = [&](unsigned plane) -> std::uint8_t {
    const std::uint8_t raw = pattern_read(sprite_pattern(plane));
    bus_data = raw;
    if (!used) return 0;
    return flip ? reversed_[raw] : raw;
  };
  at_dot(5);
  notice(sprite_pattern(0));
  at_dot(6);
  lane.lo = row(0);
  at_dot(7);
  notice(sprite_pattern(8));
  at_dot(8);
  lane.hi = row(8);
}

// The prefetch dots 8n+321 ... 8n+328 (n = 0, 1) of a rendering line with
// rendering on, no event due and no redirected read: a background tile's
// fetches as in a visible tile, with shifts but no pixels. The first dot
// reloads the shifters (dot 329 shifts before), the other seven shift;
// at dot 321 the sprite fetch steps on in secondary OAM, which every dot
// puts on the OAM bus.
void Ppu::prefetch_tile() {
  const std::uint32_t d0 = dot;
  const Time t0 = time;
  if (d0 == 328) shift();
  reload();
  shift_seven();
  if (d0 == 320 && !oam2_frozen) {
    if (++oam2_fetch >= 32) {
      oam2_fetch = 0;
      oam2_frozen = true;
    }
  }
  oam_bus = oam2[oam2_fetch & 31];
  tile_fetches(t0);
  dot = d0 + 8;
}

// Evaluation over the dots first ... last of 65-256 (the first at time
// `at`, an odd dot; the last an even one), with the state in locals: the
// same steps as `evaluate` dot by dot, and the freeing of secondary OAM at
// dot 255. Each odd dot reads OAM, the even dot after it acts on the byte,
// so the dots go in pairs. Two states take a short way: stepping past
// sprites out of range, and the end of the evaluation, where each pair
// only moves the OAM address to the next sprite and puts a secondary OAM
// byte on the bus.
void Ppu::evaluate_span(std::uint32_t first, std::uint32_t last, Time at) {
  std::uint8_t addr = oam_addr, bus = oam_bus, copy = copying, from = step_from;
  std::uint64_t index = oam2_index;
  std::int32_t hold = eval_hold;
  bool done = eval_done, zero = sprite0_next, frozen = oam2_frozen;
  const unsigned height = (ctrl & 0x20) ? 16 : 8, ln = line;
  const Time dt = dot_ticks;
  std::uint32_t d = first;

  // The odd dot of the first pair: only it can start the evaluation or
  // take an address written to $2003.
  if (d == 65) {
    index = 0;
    hold = -1;
    copy = 0;
    done = false;
    zero = false;
  } else if (hold >= 0) {
    addr = static_cast<std::uint8_t>(hold);
    hold = -1;
  }
  bus = oam[addr];

  while (true) {
    // Here odd dot d has read `bus`; dot d + 1 (at time at + dt) acts.
    if (d == 255) frozen = false;
    if (done) {
      // The rest of the span at once: each pair reads the next sprite's Y
      // and puts a secondary OAM byte on the bus.
      const std::uint32_t pairs = (last - d + 1) / 2;
      const std::uint8_t aligned = static_cast<std::uint8_t>(addr & 0xFC);
      from = pairs == 1 ? addr : static_cast<std::uint8_t>(aligned + 4 * (pairs - 1));
      addr = static_cast<std::uint8_t>(aligned + 4 * pairs);
      bus = oam2[index & 31];
      if (d < 255 && last >= 255) frozen = false;
      break;
    }
    const unsigned y = bus;
    from = addr;
    const unsigned next = (addr & 0xFCu) + 4;
    const bool in_range = y <= ln && ln < y + height;
    if (index >= 32) {
      bus = oam2[0];
      if (copy) {
        if (--copy == 0) done = true;
        ++addr;
      } else if (in_range) {
        queue(at + 2 * dt, PpuEventKind::SpriteOverflow);
        copy = 3;
        ++addr;
      } else {
        const bool end = addr > 251;
        addr = static_cast<std::uint8_t>(next + ((addr + 1) & 3));
        if (end) done = true;
      }
    } else {
      oam2[index] = static_cast<std::uint8_t>(y);
      if (copy) {
        --copy;
        if (++index >= 32) frozen = true;
        if (addr == 0xFF && copy == 0) done = true;
        ++addr;
      } else if (in_range) {
        copy = 3;
        ++index;
        ++addr;
        if (d + 1 == 66) zero = true;
      } else {
        const bool end = addr >= 252;
        addr = static_cast<std::uint8_t>(next);
        if (end) {
          addr = 0;
          done = true;
        } else {
          // Sprites out of range, pair after pair: each Y byte is copied
          // into the same secondary OAM byte and the address steps on, so
          // only the last of them leaves a trace. The run ends at an
          // in-range sprite, the end of the span or the end of OAM.
          const unsigned fit = (last - d - 1) / 2, left = (255u - addr) / 4 + 1;
          const unsigned most = fit < left ? fit : left;
          const std::uint8_t* ys = oam.data() + addr;
          unsigned k = 0;
#if defined(__SSE2__)
          // Four sprites at a time where the processor has 16-byte
          // registers: their Y bytes lie 4 apart, and a Y is in range when
          // Y - low (wrapping in a byte) is at most ln - low.
          const unsigned low = ln + 1 >= height ? ln + 1 - height : 0;
          const __m128i lows = _mm_set1_epi8(static_cast<char>(low));
          const __m128i spans = _mm_set1_epi8(static_cast<char>(ln - low));
          while (k + 4 <= most && addr + 4 * k + 16 <= 256) {
            const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ys + 4 * k));
            const __m128i beyond = _mm_subs_epu8(_mm_sub_epi8(w, lows), spans);
            const unsigned hits =
                static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(beyond, _mm_setzero_si128()))) & 0x1111u;
            if (hits) {
              k += static_cast<unsigned>(std::countr_zero(hits)) / 4;
              break;
            }
            k += 4;
          }
#endif
          while (k < most && ln - ys[4 * k] >= height) ++k;  // ln - y wraps when y > ln
          if (k) {
            from = static_cast<std::uint8_t>(addr + 4 * (k - 1));
            bus = oam[from];
            oam2[index] = bus;
            const std::uint32_t run_from = d;
            d += 2 * k;
            if (k == left) {
              addr = 0;
              done = true;
            } else {
              addr = static_cast<std::uint8_t>(from + 4);
            }
            if (run_from < 255 && d >= 255) frozen = false;
            at += static_cast<Time>(d - run_from) * dt;
          }
        }
      }
    }
    if (d + 1 >= last) break;
    d += 2;
    at += 2 * dt;
    bus = oam[addr];
  }
  oam_addr = addr;
  oam_bus = bus;
  copying = copy;
  step_from = from;
  oam2_index = index;
  eval_hold = hold;
  eval_done = done;
  sprite0_next = zero;
  oam2_frozen = frozen;
}

}  // namespace tessaron
