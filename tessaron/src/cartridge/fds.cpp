/*
 * Runs the adapter and its drive cycle by cycle. Register reads and writes set latches and flags,
 * `cpu_clock` advances the timer, the watchdog, the sound and the byte clock, and a full byte
 * period moves the head of a spinning disk one byte on, through `read_step` or `write_step`.
 * `irq_line` is a cached result of the flags, so code that changes one must bring it up to date.
 * `run_cycles` takes stretches without events in one step and leaves the events to `cpu_clock`, so
 * `quiet_cycles` has to match the way `cpu_clock` counts.
 */
#include "cartridge/fds.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

#include "apu/apu.hpp"
#include "cartridge/fds_disk.hpp"
#include "state/load_context.hpp"

namespace tessaron {

namespace {

constexpr std::size_t kPrgRamBytes = 32768;
constexpr std::size_t kRecordBytes = 1 + kFdsSideBytes;

}  // namespace

Fds::Fds(Cartridge cart, std::uint64_t ticks) {
  bios = cart.prg;
  sides = split_disk_image(cart.misc);
  b = Banked(std::move(cart), ticks);
  b.prg_ram.assign(kPrgRamBytes, 0);
  b.chr.assign(8192, 0);
  b.chr_writable = true;
  b.map_identity();
  b.mirroring = Mirroring::Vertical;
  written.assign(sides.size(), false);
  if (!sides.empty()) side = 0;
}

bool Fds::change_side(std::optional<std::uint64_t> to) {
  if (to && *to >= sides.size()) return false;
  side = to;
  head.reset();
  spin_up = kSpinUp;
  return true;
}

bool Fds::head_at_end() const { return side && head && *head >= sides[*side].size(); }

void Fds::update_irq() {
  // Bitwise: this runs on every CPU cycle, and the flags are plain bools.
  irq_line = timer_irq | (watchdog_irq & watchdog_enabled) | (byte_flag & ((control & 0x80) != 0));
}

std::optional<std::uint16_t> Fds::cpu_read(std::uint16_t addr, Time) {
  if (addr >= 0xE000) {
    const std::size_t i = addr - 0xE000u;
    if (i < bios.size()) return bios[i];
    return std::nullopt;
  }
  if (addr >= 0x6000) {
    prg_ram_cycle = true;
    return b.prg_ram[addr - 0x6000u];
  }
  if (addr >= 0x4040) return sound.read(addr);
  switch (addr) {
    case 0x4030: {
      std::uint16_t v = 0x2400;
      if (timer_irq) v |= 0x01;
      if (watchdog_irq) v |= 0x02;
      v |= control & 0x08;
      if (crc_error) v |= 0x10;
      if (head_at_end()) v |= 0x40;
      if (byte_flag) v |= 0x80;
      // Reading the status acknowledges the timer and the watchdog, after `v` has caught them. The
      // byte flag stays, so a byte IRQ keeps the line up.
      timer_irq = false;
      watchdog_irq = false;
      irq_line = byte_flag && (control & 0x80);
      return v;
    }
    case 0x4031:
      byte_flag = false;
      irq_line = timer_irq || (watchdog_irq && watchdog_enabled);
      return read_latch;
    case 0x4032: {
      std::uint16_t v;
      // Bit 1 is set without a disk, while the drive is stopped or spinning up, and once the head
      // is past the data. Bit 2 follows the write protection, and is also set without a disk.
      if (!side) {
        v = 0x07;
      } else if (!head || !running()) {
        v = write_protected ? 0x06 : 0x02;
      } else {
        v = (head_at_end() ? 0x02 : 0) | (write_protected ? 0x04 : 0);
      }
      return static_cast<std::uint16_t>(0xF800 | v);
    }
    case 0x4033:
      return static_cast<std::uint16_t>((external & 0x7F) | ((side && !(control & 2)) ? 0x80 : 0));
    default:
      return std::nullopt;
  }
}

void Fds::cpu_write(std::uint16_t addr, std::uint8_t v, Time) {
  if (addr >= 0x6000 && addr < 0xE000) {
    b.prg_ram[addr - 0x6000u] = v;
    prg_ram_cycle = true;
    return;
  }
  if (addr >= 0x4040 && addr <= 0x408A) {
    sound.write(addr, v);
    return;
  }
  switch (addr) {
    case 0x4020:
      reload = static_cast<std::uint16_t>((reload & 0xFF00) | v);
      break;
    case 0x4021:
      reload = static_cast<std::uint16_t>((reload & 0x00FF) | (v << 8));
      break;
    case 0x4023:
      disk_io = (v & 1) != 0;
      sound_io = (v & 2) != 0;
      sound.set_enabled(sound_io);
      watchdog_enabled = (v & 0x80) != 0;
      if (!watchdog_enabled) watchdog_irq = false;
      // Clearing bit 0 stops the drive and the timer and drops their pending flags. A `control` of
      // $06 has 2 in its low two bits, so `running` is false, and has bit 2 set, so the adapter is
      // in read mode. Until bit 0 is set again, writes to $4022 and $4024-$4026 are ignored.
      if (!disk_io) {
        head.reset();
        b.mirroring = Mirroring::Vertical;
        byte_flag = crc_error = false;
        spin_up = kSpinUp;
        watchdog = 4095;
        refresh = 0;
        control = 0x06;
        crc = 0;
        crc_sent = 0;
        timer_enabled = timer_irq = synced = watchdog_irq = false;
        external = 0x7F;
      }
      break;
    case 0x4022:
      if (!disk_io) return;
      timer_repeat = (v & 1) != 0;
      timer_enabled = (v & 2) != 0;
      // Enabling restarts the count from `reload` and leaves a raised timer IRQ alone; disabling
      // acknowledges it.
      if (timer_enabled)
        counter = reload;
      else
        timer_irq = false;
      break;
    case 0x4024:
      if (!disk_io) return;
      write_latch = v;
      // A new byte to write answers the last byte request, as a read of $4031 does when reading.
      byte_flag = false;
      break;
    case 0x4025:
      if (!disk_io) return;
      control = v;
      control_update();
      break;
    case 0x4026:
      if (!disk_io) return;
      external = v;
      break;
    default:
      return;
  }
  update_irq();
}

void Fds::control_update() {
  b.mirroring = horizontal_if(control & 0x08);
  // A stopped or empty drive loses its position: the next start spins up anew and begins at byte
  // 0.
  if (!running() || !side) {
    head.reset();
    spin_up = kSpinUp;
  }
  // Dropping bit 6 ends the block, so that the next one waits for its own gap-end mark and starts
  // a fresh CRC.
  if (!(control & 0x40)) synced = crc_error = byte_flag = false, crc = 0;
  if (!(control & 0x10)) crc_sent = 0;
}

void Fds::cpu_clock(Time) {
  if (timer_enabled) {
    // Zero is tested before counting down, so a reload of 2 raises the IRQ on the third clock, and
    // on every third clock when repeating.
    if (counter == 0) {
      timer_irq = true;
      counter = reload;
      if (!timer_repeat) timer_enabled = false;
    } else {
      --counter;
    }
  }
  if (disk_io) {
    bool counted = false;
    // Cycles that touch program RAM do not step the refresh counter. Every 128 others wrap it and
    // set the watchdog back, and `counted` keeps that same cycle from also counting the watchdog
    // down. Code that hits the RAM on nearly every cycle therefore lets the watchdog run out.
    if (!prg_ram_cycle) {
      refresh = static_cast<std::uint8_t>((refresh + 1) & 0x7F);
      if (refresh == 0) {
        watchdog = 3245;
        counted = true;
      }
    }
    if (!counted) {
      if (watchdog == 0) {
        watchdog = 4095;
        if (watchdog_enabled) watchdog_irq = true;
      } else {
        --watchdog;
      }
    }
  }
  prg_ram_cycle = false;
  expansion = sound.clock() * gain;
  byte_ticks += b.cpu_cycle_ticks;
  // The remainder is carried over: with cycles of 12 ticks, the 150th reaches 1800 and leaves 8
  // for the next byte.
  if (byte_ticks >= kByteTicks) {
    byte_ticks -= kByteTicks;
    byte_period();
  }
  update_irq();
}

std::uint64_t Fds::cycles_before_byte() const {
  const std::uint64_t ticks = b.cpu_cycle_ticks;
  if (ticks == 0) return std::numeric_limits<std::uint64_t>::max();
  return byte_ticks < kByteTicks ? (kByteTicks - 1 - byte_ticks) / ticks : 0;
}

std::uint32_t Fds::quiet_cycles() const {
  std::uint64_t quiet = std::min<std::uint64_t>(cycles_before_byte(), 1u << 30);
  // A counter at 0 has its event on the next clock, so its value is the number of clocks that only
  // count.
  if (timer_enabled) quiet = std::min<std::uint64_t>(quiet, counter);
  if (disk_io) {
    // A marked cycle must go through `cpu_clock`, which skips its refresh step and clears the
    // mark.
    if (prg_ram_cycle) return 0;
    quiet = std::min<std::uint64_t>(quiet, std::min<std::uint64_t>(127u - (refresh & 0x7Fu), watchdog));
  }
  return static_cast<std::uint32_t>(quiet);
}

void Fds::run_cycles(std::uint32_t n, SpanMix* mix) {
  while (n != 0) {
    const std::uint32_t quiet = std::min(n, quiet_cycles());
    if (quiet != 0) {
      if (timer_enabled) counter = static_cast<std::uint16_t>(counter - quiet);
      if (disk_io) {
        refresh = static_cast<std::uint8_t>((refresh + quiet) & 0x7F);
        watchdog -= quiet;
      }
      byte_ticks += quiet * b.cpu_cycle_ticks;
      sound.run(quiet, mix, gain, expansion);
      update_irq();
      n -= quiet;
      if (n == 0) return;
    }
    if (mix) mix->take(expansion);
    cpu_clock(0);
    --n;
  }
}

// Clocking only raises the flags the line is made of, so a raised line
// stays (unless a loaded state left it apart from its flags).
std::uint64_t Fds::clocks_before_irq_change() const {
  const bool level = timer_irq | (watchdog_irq & watchdog_enabled) | (byte_flag & ((control & 0x80) != 0));
  if (level != irq_line) return 0;
  std::uint64_t n = kIrqNeverChanges;
  if (irq_line) return n;
  if (timer_enabled) n = std::min<std::uint64_t>(n, counter);
  if (disk_io && watchdog_enabled) n = std::min<std::uint64_t>(n, watchdog);
  // A byte period need not raise the flag, so this bound may be early but not late.
  if (control & 0x80) n = std::min(n, cycles_before_byte());
  return n;
}

void Fds::byte_period() {
  if (!running() || !side) {
    head.reset();
    spin_up = kSpinUp;
    // In write mode the byte flag and the CRC can advance without a turning disk, but nothing is
    // stored.
    if (!read_mode()) write_step(std::nullopt);
    return;
  }
  if (!head) {
    // A loaded state may hold any count: the lowest stays put rather than
    // wrap round to the highest.
    if (spin_up > std::numeric_limits<std::int64_t>::min()) --spin_up;
    if (spin_up <= 0) head = 0;
    if (!read_mode()) write_step(std::nullopt);
    return;
  }
  const Bytes& s = sides[*side];
  const std::uint64_t p = *head;
  const std::uint8_t byte = p < s.size() ? s[p] : 0;
  // A side shorter than `revolution` is followed by zeros up to it; a longer one passes whole
  // before the head wraps.
  const std::uint64_t end = std::max<std::uint64_t>(revolution, s.size());
  head = p + 1 >= end ? 0 : p + 1;
  if (read_mode())
    read_step(byte);
  else
    write_step(p);
}

void Fds::read_step(std::uint8_t byte) {
  if (!(control & 0x40)) return;
  if (synced) {
    read_latch = byte;
    crc = fds_crc_step(crc, byte);
    // Running the CRC over a block and its stored CRC bytes should leave 0, so with bit 4 set a
    // nonzero rest is an error.
    if (control & 0x10) crc_error = crc != 0;
    byte_flag = true;
  } else if (byte != 0) {
    // The gap-end mark: the block starts after it.
    synced = true;
    crc = fds_crc_step(0, byte);
  }
}

void Fds::write_step(std::optional<std::uint64_t> at) {
  // With bit 6 clear this zero is stored as it is, which writes the gap between blocks.
  std::uint8_t value = 0;
  if (control & 0x40) {
    if (control & 0x10) {
      value = crc_sent == 0 ? static_cast<std::uint8_t>(crc) : crc_sent == 1 ? static_cast<std::uint8_t>(crc >> 8) : 0;
      // The count stops at its top value; wrapping to 0 would send the CRC again.
      if (crc_sent < 0xFFFFFFFFu) ++crc_sent;
    } else {
      value = write_latch;
      crc = fds_crc_step(crc, value);
    }
    byte_flag = true;
  }
  if (!at || !side || write_protected) return;
  Bytes& s = sides[*side];
  if (*at >= s.size()) return;
  s[*at] = value;
  written[*side] = true;
  battery_stale_ = true;
}

std::optional<ByteView> Fds::battery_data() {
  if (battery_stale_) {
    // The loader takes no image of more sides than the count byte holds.
    const std::size_t n = std::min(sides.size(), kMaxSides);
    battery_.assign({'F', 'D', 'S', 'W', static_cast<std::uint8_t>(n)});
    battery_.reserve(5 + n * kRecordBytes);
    for (std::size_t i = 0; i < n; ++i) {
      battery_.push_back(static_cast<std::uint8_t>(i));
      Bytes packed = pack_side(sides[i]);
      battery_.insert(battery_.end(), packed.begin(), packed.end());
    }
    battery_stale_ = false;
  }
  return ByteView(battery_);
}

bool Fds::load_battery(ByteView bytes) {
  if (bytes.size() <= 4 || std::memcmp(bytes.data(), "FDSW", 4) != 0) return false;
  ByteView records = bytes.subspan(5);
  if (records.size() % kRecordBytes != 0 || records.size() / kRecordBytes != bytes[4]) return false;
  const std::size_t n = records.size() / kRecordBytes;
  // All indexes are checked before any side changes, so an image refused here leaves the disk as
  // it was. If an index comes twice, the later record wins.
  for (std::size_t r = 0; r < n; ++r)
    if (records[r * kRecordBytes] >= sides.size()) return false;
  for (std::size_t r = 0; r < n; ++r) {
    ByteView rec = records.subspan(r * kRecordBytes, kRecordBytes);
    ByteView packed = rec.subspan(1);
    // A side whose packed form is unchanged keeps its raw layout (a "qd"
    // side keeps the CRC bytes its image stored).
    const Bytes current = pack_side(sides[rec[0]]);
    if (!std::equal(packed.begin(), packed.end(), current.begin(), current.end()))
      sides[rec[0]] = fds_side_to_raw(packed);
    written[rec[0]] = true;
  }
  battery_stale_ = true;
  return true;
}

Status Fds::validate() const {
  if (Status s = b.validate(); !s) return s;
  if (Status s = sound.validate(); !s) return s;
  if (b.prg_ram.size() != kPrgRamBytes) return Error{"a state with disk adapter RAM of another size"};
  if (bios.size() != 8192) return Error{"a state with a BIOS of " + std::to_string(bios.size()) + " bytes"};
  // Without a cartridge in the load context there is no image to compare the side count with, so
  // this check is skipped.
  if (const Cartridge* c = LoadContext::current_cartridge()) {
    const std::size_t image_sides = disk_side_count(c->misc);
    if (sides.size() != image_sides)
      return Error{"a state with " + std::to_string(sides.size()) + " disk sides, not the image's " +
                   std::to_string(image_sides)};
  }
  if (written.size() != sides.size()) return Error{"a state whose written flags do not match its disk sides"};
  if (side && *side >= sides.size()) return Error{"a state with a disk side outside its side list"};
  if (head) {
    // This is the same end as in `byte_period`, so a head in the empty stretch after the data
    // still loads.
    const std::uint64_t end = std::max<std::uint64_t>(revolution, side ? sides[*side].size() : 0);
    if (!side || *head >= end) return Error{"a state with the disk head outside its side"};
  }
  // Any byte-tick or spin-up count loads: the byte period only compares the
  // one with its bound, and the spin-up count stops at its lowest value.
  if (b.cpu_cycle_ticks > 64) return Error{"a state with a CPU cycle length out of range"};
  return {};
}

}  // namespace tessaron
