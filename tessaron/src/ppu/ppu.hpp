#pragma once
// The picture processor: nametable, palette and sprite memories, the eight
// CPU-visible registers $2000-$2007, the dot clock with vertical blank and
// the NMI output, the rendering pipeline and the 256x240 picture.
//
// The machine runs it forward to master-clock times (run_until) and reads
// or writes a register at a fixed point inside each CPU cycle. Register
// side effects that the chip applies some dots later wait in a time-sorted
// event queue. The Ppu owns the cartridge board and reaches pattern and
// nametable memory through it.
//
// The state is a plain record: its fields are public and `fields` lists
// them in the order of the saved record.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "board/console_model.hpp"
#include "cartridge/board.hpp"
#include "common/types.hpp"
#include "state/codec.hpp"

namespace tessaron {

// The kinds of delayed register side effect, in their saved order.
enum class PpuEventKind : std::uint32_t {
  RenderOn,
  RenderOff,
  MaskBits,  // (bits, value)
  SpriteOverflow,
  ReadDuringRender,
  ReadComplete,
  AddressCopy,
  WriteData,  // (value)
  WriteIncrement,
  OamAddr,  // (value)
  OamData,  // (value)
};
inline constexpr std::uint32_t kPpuEventKinds = 11;

// One queued side effect and the time it lands.
struct PpuEvent {
  Time time = 0;
  PpuEventKind kind = PpuEventKind::RenderOn;
  std::uint8_t a = 0;  // MaskBits: bits; WriteData, OamAddr, OamData: value
  std::uint8_t b = 0;  // MaskBits: value

  template <class A>
  void fields(A& f) {
    f(time, state::variant(kind, kPpuEventKinds));
    switch (kind) {
      case PpuEventKind::MaskBits:
        f(a, b);
        break;
      case PpuEventKind::WriteData:
      case PpuEventKind::OamAddr:
      case PpuEventKind::OamData:
        f(a);
        break;
      default:
        break;
    }
  }
  bool operator==(const PpuEvent&) const = default;
};

// A sprite output unit: one fetched sprite row and when its output starts.
struct Lane {
  std::uint8_t lo = 0, hi = 0;  // the row's pattern bytes, shifted out from bit 7
  std::uint8_t attr = 0;        // the sprite's attribute byte
  std::uint8_t x = 0;           // its X byte from the last fetch, in dots
  Time time = 0;                // when the X count runs out and the output starts

  template <class A>
  void fields(A& f) {
    f(lo, hi, attr, x, time);
  }
  bool operator==(const Lane&) const = default;
};

class Ppu {
 public:
  static constexpr std::size_t kWidth = 256, kHeight = 240;

  Ppu(const ConsoleTiming& timing, BoardPtr board, double open_bus_decay_seconds);

  // Runs dots while `time` is below `target`.
  void run_until(Time target);
  // One dot, never taking the fast path or the idle skip.
  void step_dot();

  std::uint8_t read_register(unsigned reg);
  // `overshoot` is `time` minus the access time; `previous_bus` the CPU data
  // bus before a CPU write (it leaks into the greyscale bit of $2001).
  void write_register(unsigned reg, std::uint8_t value, bool from_cpu, std::uint8_t previous_bus,
                      Time overshoot);

  // The console's reset button on models that wire it to the PPU.
  void soft_reset();

  Board& board() { return *cart; }
  const Board& board() const { return *cart; }
  const ConsoleTiming& console_timing() const { return timing; }
  bool nmi_output() const { return nmi; }

  // A record holding an EmptyBoard and the given timing, for decoding a
  // saved Ppu into.
  static Ppu placeholder(const ConsoleTiming& timing);

  template <class A>
  void fields(A& f) {
    f(prerender_line, dot_ticks, ciram, palette, oam, oam2, picture, time, line, dot, nt_340_time,
      frame, watch, latch_decay_ticks, latch_times, events, read_in_flight_until, oam_corrupt,
      refill_from_fetch, octal, bus_data, last_pixel, last_value, last_pixel_time, prev_pixel,
      prev_value, prev_pixel_time, status, oam_addr, v, nt_latch, at_byte, at_latch, lo_latch,
      hi_latch, bg_lo, bg_hi, at_lo, at_hi, oam_bus, oam2_index, oam2_fetch, fetch_y, copying,
      eval_hold, step_from, eval_done, sprite_count, sprite0_next, sprite0_line, fetch_tile,
      fetch_attr, garbage, oam2_frozen, lanes, plan, zh, leaking, sprite_line, vbl_suppress,
      skip_sample, ctrl, mask, mux, on, target, waking, dark, fading, reload_pending, t, x, w,
      buffer, latch, resetting, nmi);
  }
  // Rejects a decoded record whose values would reach outside the memories.
  Status validate() const;

  // ---- the saved record ----
  std::uint32_t prerender_line = 0;  // the last line of a frame
  std::int64_t dot_ticks = 4;        // master ticks per dot
  std::array<std::uint8_t, 2048> ciram{};  // nametable RAM, two 1 KiB pages
  std::array<std::uint8_t, 32> palette{};
  std::array<std::uint8_t, 256> oam{};
  std::array<std::uint8_t, 32> oam2{};  // secondary OAM: the sprites found for the next line
  std::vector<std::uint16_t> picture;
  Time time = 0;                    // master-clock time of the last dot run
  std::uint32_t line = 0, dot = 0;  // position of the last dot run
  Time nt_340_time = -1;            // time of the pre-render line's dot-340 nametable read
  std::uint64_t frame = 0;          // frames completed
  bool watch = false;               // the board wants every PPU address (cached)
  std::int64_t latch_decay_ticks = 0;
  std::array<Time, 8> latch_times{};  // when each bit of `latch` was last driven
  std::vector<PpuEvent> events;       // delayed register side effects, sorted by time
  Time read_in_flight_until = -1;     // a $2007 read is in progress until then
  std::optional<std::uint64_t> oam_corrupt;  // the OAM row a switch-off damages when rendering resumes
  bool refill_from_fetch = false;            // the renderer's next read also fills `buffer`
  // A low address byte latched by a $2007 access during rendering; the
  // renderer's next read takes it as its own low address byte.
  std::optional<std::uint16_t> octal;
  std::uint8_t bus_data = 0;  // the byte the renderer's last read put on the PPU bus
  // The last two pixels written, for a $2001 write that recolours them.
  std::uint64_t last_pixel = 0;
  std::uint8_t last_value = 0;
  Time last_pixel_time = -1;
  std::uint64_t prev_pixel = 0;
  std::uint8_t prev_value = 0;
  Time prev_pixel_time = -1;
  std::uint8_t status = 0x20;  // $2002 bits 5-7
  std::uint8_t oam_addr = 0;
  std::uint16_t v = 0;  // the current VRAM address (15 bits)
  // Background fetch latches and shift registers.
  std::uint8_t nt_latch = 0, at_byte = 0, at_latch = 0, lo_latch = 0, hi_latch = 0;
  std::uint16_t bg_lo = 0, bg_hi = 0, at_lo = 0, at_hi = 0;
  // Sprite evaluation and fetches.
  std::uint8_t oam_bus = 0xFF;  // the OAM byte the sprite logic last read ($2004 while rendering)
  std::uint64_t oam2_index = 0, oam2_fetch = 0;  // secondary OAM write and read positions
  std::uint8_t fetch_y = 0;                      // Y of the sprite being fetched
  std::uint8_t copying = 0;                      // bytes of an in-range sprite still to copy
  std::int32_t eval_hold = -1;                   // a $2003 value written during evaluation, -1 none
  std::uint8_t step_from = 0;                    // OAM address at the start of the last evaluation step
  bool eval_done = false;
  std::uint64_t sprite_count = 0;  // sprites found for the next line (8: every lane fetches)
  bool sprite0_next = false, sprite0_line = false;
  std::uint8_t fetch_tile = 0xFF, fetch_attr = 0xFF;
  std::uint16_t garbage = 0x2000;  // the dummy nametable address of the sprite fetches
  bool oam2_frozen = false;        // secondary OAM is full for this line
  std::array<Lane, 8> lanes{};     // the sprite output units
  // Per lane, the column its output starts at on the current line (256: none).
  std::array<std::uint64_t, 8> plan{};
  // At the next line start the lanes' X counts are turned into start times.
  bool zh = false;
  std::uint8_t leaking = 0;  // lanes whose first pixel goes to the line's first column
  std::array<std::uint8_t, 256> sprite_line{};  // the sprite pixel of each column of the line
  bool vbl_suppress = false;  // a $2002 read just before vertical blank cancels its flag
  std::uint8_t skip_sample = 0;  // mask AND $18 at dot 338, for the odd frame's skipped dot
  std::uint8_t ctrl = 0, mask = 0;  // $2000 and $2001 as written
  // The enable bits of `mask` the picture uses, 2 (background) or 3
  // (sprites) dots after a $2001 write.
  std::uint8_t mux = 0;
  bool on = false;      // rendering is on (2 dots after a $2001 write)
  bool target = false;  // rendering on as last written to $2001
  bool waking = false;  // rendering came on; its first rendering dot is still to come
  // The dot after that one: the pixel is the backdrop and the shifters hold.
  bool dark = false;
  std::uint8_t fading = 0;      // dots left of the switch-off, in which the pipeline runs without the bus
  bool reload_pending = false;  // a shifter reload owed by the switch-off
  std::uint16_t t = 0;          // the temporary VRAM address
  std::uint8_t x = 0;           // fine X scroll
  std::uint8_t w = 0;           // the $2005 / $2006 write toggle
  std::uint8_t buffer = 0;      // the $2007 read buffer
  std::uint8_t latch = 0;       // the I/O latch: what open-bus reads of $2000-$2007 return
  bool resetting = true;        // writes to $2000, $2001, $2005, $2006 are ignored until the pre-render line
  bool nmi = false;             // the NMI output

  // ---- not saved ----
  ConsoleTiming timing;
  BoardPtr cart;
  // Switches for tests: every shortcut gives exactly the per-dot results.
  // The last three are looked at when the Ppu first runs with a board.
  bool fast_path_enabled = true;
  bool idle_skip_enabled = true;
  bool tile_path_enabled = true;     // eight ordinary visible dots at a time
  bool direct_reads_enabled = true;  // reads through the board's core
  bool a12_filter_enabled = true;    // only A12 changes to boards that ask

 private:
  bool rendering() const { return on && (line < 240 || line == prerender_line); }
  // The line is one on which the PAL picture processor's OAM refresh steps
  // the OAM address every even dot.
  bool refresh_line() const { return has_refresh_ && line >= refresh_first_ && line <= refresh_last_; }
  // Where the shortcuts of run_until may start (the time left and the
  // events queued decide the rest). Only the idle skip counts the refresh
  // steps; the other runs lie on rendering lines and none crosses the end
  // of its line, so they need the refresh lines to be others.
  // An ordinary visible dot, alone or in a tile run:
  bool fast_ok() const {
    return fast_path_enabled && dot >= 1 && dot <= 255 && line <= 239 && on && !waking && !fading && !dark &&
           !oam_corrupt && !refresh_renders_;
  }
  // Eight dots of sprite fetches (visible lines) or of the background
  // prefetch (any rendering line):
  bool group_ok() const {
    return tile_path_enabled && fast_path_enabled && dot >= 256 && dot <= 328 && !(dot & 7) &&
           (line < 240 || (dot >= 320 && line == prerender_line)) && on && !waking && !dark && !oam_corrupt &&
           !refresh_renders_ && !octal && !refill_from_fetch;
  }
  // Dots with nothing of rendering active, or in vertical blank:
  bool idle_ok() const {
    return idle_skip_enabled && dot >= 1 && dot <= 336 &&
           ((!on && !(mask & 0x18) && !fading) || (line >= 240 && line < prerender_line));
  }
  // ---- the per-dot path (ppu.cpp) ----
  void one_dot();
  // The per-dot path up to `target`: at least one dot, and on while no
  // shortcut may start.
  void run_dots(Time target);
  void advance();
  void per_dot();
  void render_dot(bool visible);
  void fade_dot(bool visible);
  void wake_dot(bool visible);
  void sprite_fetch(bool visible, bool faded);
  void line_start(bool after_skip);
  void line_end();
  void build_sprite_line(std::uint32_t from);
  void freeze_lanes(std::uint32_t column);
  std::uint8_t backdrop() const;
  void fine_y();
  void increment_v();
  std::uint16_t sprite_pattern(unsigned plane) const;
  std::uint16_t collision_address(std::uint32_t d) const;
  void bus_write(std::uint16_t a, std::uint8_t value);
  void apply_due_events();
  void apply(const PpuEvent& e);
  void queue(Time at, PpuEventKind kind, std::uint8_t a = 0, std::uint8_t b = 0);
  std::uint8_t decayed_latch();

  // ---- shared by the per-dot path and the runs (ppu_inline.hpp) ----
  void fast_dot();
  void visible_dot();
  void bg_fetch(std::uint32_t d);
  void evaluate(std::uint32_t d, Time at);
  void pixel(std::uint32_t column);
  void put_pixel(std::uint32_t column, std::uint8_t p);
  std::uint8_t bus_read(std::uint16_t a);
  std::uint8_t nametable_read(std::uint16_t a);  // a in $2000-$2FFF
  std::uint8_t pattern_read(std::uint16_t a);    // a in $0000-$1FFF
  // A renderer read: through `octal` when `use_octal`, into bus_data and,
  // when owed, the read buffer.
  std::uint8_t fetch(std::uint16_t a, bool use_octal = true);

  // ---- small pieces of both ----
  void shift() {
    bg_lo = static_cast<std::uint16_t>(bg_lo << 1);
    bg_hi = static_cast<std::uint16_t>((bg_hi << 1) | 1);
    at_lo = static_cast<std::uint16_t>((at_lo << 1) | (at_latch & 1));
    at_hi = static_cast<std::uint16_t>((at_hi << 1) | ((at_latch >> 1) & 1));
  }
  // Seven shifts at once.
  void shift_seven() {
    bg_lo = static_cast<std::uint16_t>(bg_lo << 7);
    bg_hi = static_cast<std::uint16_t>((bg_hi << 7) | 0x7F);
    at_lo = static_cast<std::uint16_t>((at_lo << 7) | ((at_latch & 1) ? 0x7F : 0));
    at_hi = static_cast<std::uint16_t>((at_hi << 7) | ((at_latch & 2) ? 0x7F : 0));
  }
  void reload() {
    bg_lo = static_cast<std::uint16_t>((bg_lo & 0xFF00) | lo_latch);
    bg_hi = static_cast<std::uint16_t>((bg_hi & 0xFF00) | hi_latch);
    at_lo = static_cast<std::uint16_t>((at_lo & 0xFF00) | ((at_latch & 1) ? 0xFF : 0));
    at_hi = static_cast<std::uint16_t>((at_hi & 0xFF00) | ((at_latch & 2) ? 0xFF : 0));
  }
  void coarse_x() { v = (v & 0x1F) == 0x1F ? static_cast<std::uint16_t>((v & 0xFFE0) ^ 0x400) : static_cast<std::uint16_t>(v + 1); }
  void latch_attribute() { at_latch = static_cast<std::uint8_t>((at_byte >> ((v & 2) | ((v >> 4) & 4))) & 3); }
  std::uint16_t nt_addr() const { return static_cast<std::uint16_t>(0x2000 | (v & 0xFFF)); }
  std::uint16_t at_addr() const {
    return static_cast<std::uint16_t>(0x23C0 | (v & 0x0C00) | ((v >> 4) & 0x38) | ((v >> 2) & 7));
  }
  std::uint16_t bg_pattern(std::uint8_t tile, unsigned plane) const {
    return static_cast<std::uint16_t>(((ctrl & 0x10) ? 0x1000 : 0) | (tile << 4) | (v >> 12) | plane);
  }
  void notice(std::uint16_t a) {
    if (watch && !(a12_ && ((a >> 12) & 1) == *a12_)) cart->ppu_address(a & 0x3FFF, time);
  }
  // Takes the board's shortcuts (direct core reads, A12 level) when the
  // board is not the one they were taken from.
  void bind() {
    if (cart.get() == bound_) return;
    bound_ = cart.get();
    plain_ = direct_reads_enabled ? cart->plain_ppu_reads() : nullptr;
    own_pages_ = direct_reads_enabled && !plain_ ? cart->plain_pattern_reads() : nullptr;
    a12_ = a12_filter_enabled ? cart->a12_line() : nullptr;
  }
  void write_palette(std::uint16_t a, std::uint8_t value) { palette[palette_index(a)] = value & 0x3F; }
  static unsigned palette_index(std::uint16_t a) { return (a & 0x13) == 0x10 ? (a & 0x0C) : (a & 0x1F); }

  // ---- the runs (ppu_runs.cpp) ----
  void skip(std::uint32_t n);
  void tile_run(std::uint32_t tiles);
  template <bool Direct>
  void tile_loop(std::uint32_t tiles, const std::uint8_t* const* pages, const std::uint8_t* const* windows);
  void tile_fetches(Time t0);
  [[gnu::noinline]] static unsigned sprite_pixels(std::uint32_t bg, std::uint16_t* out, const std::uint8_t* spr,
                                                  std::uint32_t c0, std::uint8_t mx, const std::uint16_t* shade);
  bool take_direct_reads(const std::uint8_t** pages, const std::uint8_t** windows) const;
  [[gnu::noinline]] bool take_board_pages(const std::uint8_t** pages, const std::uint8_t** windows) const;
  void refresh_shades();
  void sprite_groups(std::uint32_t groups);
  // What a board read through its core hears of the sprite fetches.
  enum class Heard : std::uint8_t { Nothing, Everything, A12 };
  template <Heard H>
  void sprite_run(unsigned first, unsigned end);
  void sprite_group_timed();
  void prefetch_tile();
  void evaluate_span(std::uint32_t first, std::uint32_t last, Time at);

  static const std::array<std::uint32_t, 256> spread_;
  static const std::array<std::uint8_t, 256> reversed_;  // each byte's bits in the other order
  const Board* bound_ = nullptr;
  const Banked* plain_ = nullptr;
  const std::uint8_t* a12_ = nullptr;
  bool has_refresh_ = false;
  std::uint32_t refresh_first_ = 0, refresh_last_ = 0;
  bool refresh_renders_ = false;  // a refresh line is a rendering line
  // The picture values of the 32 palette entries under the greyscale and
  // emphasis bits of the mask, those of the background entries two pixels
  // at a time (entry lo | hi << 4 holds the values of lo and hi in picture
  // order), and the palette and mask they were made from (made again when
  // either differs).
  std::array<std::uint16_t, 32> shades_{};
  std::array<std::uint32_t, 256> shade_pairs_{};
  std::array<std::uint8_t, 32> shades_palette_{};
  std::uint8_t shades_mask_ = 0;
  bool shades_made_ = false;
  // For a board that arranges its nametables itself: the core of its
  // pattern reads, taken directly in the background runs.
  const Banked* own_pages_ = nullptr;
};

}  // namespace tessaron
