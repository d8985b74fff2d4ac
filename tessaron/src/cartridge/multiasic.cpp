/*
 * Emulates boards whose bus is decoded by one of several mapper chips, or by the board's own core
 * while no chip is chosen. A CPU write either changes the outer registers or goes on to whatever
 * is decoding, and a chip's IRQ state is copied to irq_line after such a write. After an outer
 * change the chips must get their new Host copy first and place their windows second, because a
 * bank number becomes an offset through that copy. RAM shared between chips lives in the decoding
 * chip's core, so it is copied out before another takes over.
 */
#include "cartridge/multiasic.hpp"

#include <utility>

namespace tessaron {

namespace {


}  // namespace

// ---- chips ----

HostMmc3::HostMmc3(Cartridge cart, std::uint64_t ticks, const tessaron::Host& h)
    : Mmc3Holder(Mmc3(std::move(cart), ticks)), host(h) {
  sync_banks();
}

// Rebuilds every window from the registers alone, so it can be repeated after a change of host.
// With 128 KiB of PRG there are 16 banks of 8 KiB: second_last is 14 and window 3 gets 15.
void HostMmc3::sync_banks() {
  Banked& b = m.b;
  const auto& r = m.registers;
  const std::uint64_t second_last = b.prg.size() / 8192 - 2;  // wraps below two banks; the host masks it
  const bool swap = m.bank_select & 0x40;
  host.set_prg_banks(b, 0, 8, swap ? second_last : r[6]);
  host.set_prg_banks(b, 1, 8, r[7]);
  host.set_prg_banks(b, 2, 8, swap ? r[6] : second_last);
  host.set_prg_banks(b, 3, 8, second_last + 1);
  // Bit 7 exchanges the two CHR halves: c is the first window of the 2 KiB banks, c ^ 4 that of
  // the 1 KiB ones. Registers 0 and 1 count in 1 KiB units, so the shift drops their low bit: 0x0D
  // becomes 2 KiB bank 6.
  const unsigned c = (m.bank_select & 0x80) ? 4 : 0;
  host.set_chr_banks(b, c, 2, (r[0] >> 1) & 0x7F);
  host.set_chr_banks(b, c ^ 2, 2, (r[1] >> 1) & 0x7F);
  for (unsigned i = 0; i < 4; ++i) host.set_chr_banks(b, (c ^ 4) + i, 1, r[2 + i]);
}

HostJy::HostJy(Cartridge cart, std::uint64_t ticks, const tessaron::Host& h)
    : jy(std::move(cart), ticks, true), host(h) {
  sync_banks();
}

// Four of the five banks go through the host. The fifth, for $6000, is stored as it comes while
// mode bit 7 is set, and cleared otherwise so that an earlier ROM bank does not linger.
void HostJy::sync_banks() {
  const std::array<std::uint64_t, 5> banks = jy.prg_banks();
  for (unsigned w = 0; w < 4; ++w) host.set_prg_banks(jy.b, w, 8, banks[w]);
  if (jy.mode & 0x80)
    jy.rom_bank_6000 = static_cast<std::int64_t>(banks[4]);
  else
    jy.rom_bank_6000.reset();
  sync_chr();
  jy.b.mirroring = mirroring_of(jy.arrangement);
}

void HostJy::sync_chr() {
  std::array<JyCompany::ChrBank, 8> banks{};
  const unsigned n = jy.chr_banks(banks);
  // Only the first n entries were filled in; the rest are blanks that must not be placed.
  for (unsigned i = 0; i < n; ++i) host.set_chr_banks(jy.b, banks[i].window, banks[i].count, banks[i].value);
}

HostH3001::HostH3001(Cartridge cart, std::uint64_t ticks, const tessaron::Host& hst)
    : H3001Holder(H3001(std::move(cart), ticks)), host(hst) {
  h.init_banks(*this);
}

// Keeps the number as the chip asked for it, before the host applies the outer bank.
// Asic::sync_banks() replays it under new outer registers, which a number already combined would
// not allow.
void HostH3001::set_prg(unsigned window, std::int64_t bank) {
  prg_banks[window & 3] = bank;
  host.set_prg_banks(h.b, window & 3, 8, static_cast<std::uint64_t>(bank));
}

HostVrc4::HostVrc4(Cartridge cart, std::uint64_t ticks, const tessaron::Host& h)
    : Vrc24Holder([&] {
        // The record is relabelled here because the base is built before host and before the body
        // runs. sync_prg() needs both, so it waits for the body.
        cart.info.mapper = 21;
        cart.info.submapper = 1;
        return Vrc24(std::move(cart), ticks);
      }()),
      host(h) {
  sync_prg();
}

void HostVrc4::sync_prg() {
  for (unsigned w = 0; w < 4; ++w) host.set_prg_banks(v.b, w, 8, static_cast<std::uint64_t>(v.prg_bank(w)));
}

Banked& Asic::core() {
  Banked* b = board().banked_mut();
  if (!b) state::stop("every ASIC is Banked");
  return *b;
}

// Changes the registers alone: the windows keep their old offsets until sync_banks() runs.
void Asic::set_host(const Host& h) {
  std::visit(
      [&](auto& c) {
        if constexpr (std::is_same_v<std::decay_t<decltype(c)>, Mmc1>) {
          c.kind.type = Mmc1Kind::Host;
          c.kind.host = h;
        } else {
          c.host = h;
        }
      },
      chip);
}

void Asic::sync_banks() {
  // The case numbers follow the order of the types in the variant, which is also the index that
  // fields() stores, so the order cannot change freely.
  switch (chip.index()) {
    case 0:
      std::get<0>(chip).sync_banks();
      break;
    case 1:
      std::get<1>(chip).sync_banks();
      break;
    case 2:
      std::get<2>(chip).sync_banks();
      break;
    case 3: {
      // The CHR windows stay where the chip last put them.
      HostH3001& c = std::get<3>(chip);
      // A window the chip has not asked for yet holds no remembered bank and keeps its offset.
      for (unsigned k = 0; k < 4; ++k)
        if (c.prg_banks[k]) c.host.set_prg_banks(c.h.b, k, 8, static_cast<std::uint64_t>(*c.prg_banks[k]));
      break;
    }
    default: {
      HostVrc4& c = std::get<4>(chip);
      c.sync_prg();
      for (unsigned i = 0; i < 8; ++i) c.host.set_chr_banks(c.v.b, i, 1, c.v.chr_registers[i]);
      break;
    }
  }
}

Status Asic::validate() const {
  return std::visit([](const auto& c) { return c.validate(); }, chip);
}

// ---- mapper 351 ----

Techline351::Techline351(Cartridge cart, std::uint64_t ticks) {
  const Host host{HostTechline351{}};
  mmc3.chip.emplace<HostMmc3>(cart.clone(), ticks, host);
  Mmc1Kind kind;
  kind.type = Mmc1Kind::Host;
  kind.host = host;
  mmc1.chip.emplace<Mmc1>(cart.clone(), ticks, kind);
  vrc4.chip.emplace<HostVrc4>(cart.clone(), ticks, host);
  // Copied before the record is moved into b. select_asic() then gives the three clones the same
  // memories.
  rom = cart.chr;
  chr_ram.assign(8192, 0);
  b = Banked(std::move(cart), ticks);
  select_asic();
}

Status Techline351::validate() const {
  if (Status s = b.validate(); !s) return s;
  for (const Asic* a : {&mmc3, &mmc1, &vrc4})
    if (Status s = a->validate(); !s) return s;
  return {};
}

// Refills the memories of all three chips but leaves their own registers alone, so a chip chosen
// again lays out the banks it had before.
void Techline351::select_asic() {
  // chip() still names the old choice here, so this saves the CHR-RAM of the chip that was
  // decoding. Once selected has changed, it could read another chip's stale copy.
  if (shared) chr_ram = chip().core().chr;
  const bool ram = registers[2] & 1;
  Bytes prg = b.prg;
  // While CHR-RAM is in use the CHR ROM continues the PRG: after 256 KiB of PRG, 8 KiB bank 32 is
  // the first one of CHR ROM.
  if (ram) prg.insert(prg.end(), rom.begin(), rom.end());
  const Bytes& chr = ram ? chr_ram : rom;
  const Host host{HostTechline351{registers}};
  for (Asic* a : {&mmc3, &mmc1, &vrc4}) {
    a->set_host(host);
    Banked& core = a->core();
    core.prg = prg;
    core.chr = chr;
    core.chr_writable = ram;
    // The chips that stay unselected keep their windows inside the new
    // memories; the selected one lays its windows out again below.
    for (std::uint64_t& o : core.prg_offsets) o = core.wrap_prg(o);
    for (std::uint64_t& o : core.chr_offsets) o = core.wrap_chr(o);
  }
  shared = ram;
  // 0 and 1 both lead to the MMC3, 2 to the MMC1 and 3 to the VRC4.
  selected = registers[0] & 3;
  chip().sync_banks();
}

void Techline351::cpu_write(std::uint16_t addr, std::uint8_t value, Time t) {
  // Address bits 2 to 11 are ignored, so $5006 reaches register 2, while $5003 matches none and
  // goes on to the chip.
  const std::uint16_t reg = addr & 0xF003;
  if (reg >= 0x5000 && reg <= 0x5002) {
    registers[reg - 0x5000] = value;
    select_asic();
    return;
  }
  if (addr == 0x4025 && (registers[2] & 0x10)) {
    chip().core().mirroring = horizontal_if(value & 8);
    return;
  }
  Board& c = chip().board();
  c.cpu_write(addr, value, t);
  irq_line = c.irq();
}

void Techline351::reset(Time) {
  // Clearing these first loses no CHR-RAM, since select_asic() learns from shared whether there is
  // any to save.
  registers = {};
  select_asic();
}

// ---- mapper 394 ----

Hsk007::Hsk007(Cartridge cart, std::uint64_t ticks) : submapper(cart.info.submapper), mode_register(0x0F), outer(0x90) {
  asics[0].chip.emplace<HostMmc3>(cart.clone(), ticks, Host{HostHsk007{submapper, mode_register, outer, false}});
  asics[1].chip.emplace<HostJy>(cart.clone(), ticks, Host{HostHsk007{submapper, mode_register, outer, true}});
  b = Banked(std::move(cart), ticks);
  select();
}

Status Hsk007::validate() const {
  // decoder() masks the index with 1, so a loaded 2 would otherwise quietly pick chip 0.
  if (active && *active > 1) return Error{"a state with a chip index above 1"};
  if (Status s = b.validate(); !s) return s;
  for (const Asic& a : asics)
    if (Status s = a.validate(); !s) return s;
  return {};
}

void Hsk007::select() {
  const std::uint8_t m = mode_register;
  switch ((m >> 3) & 3) {
    case 0: {
      active.reset();
      // Mode 0x02 with outer 0x0A gives 16 | 4 | 1, 32 KiB bank 21. Outer bit 3 adds its 4 only
      // while bit 4 is clear.
      const std::uint64_t bank =
          (std::uint64_t{m & 3u} << 3) | ((outer & 8) && !(outer & 0x10) ? 4 : 0) | ((outer >> 1) & 3);
      b.set_prg_bank(0, 32, bank);
      // The low CHR bit is mode bit 0 on submapper 0 and mode bit 2 on the others: mode 0x06 gives
      // bank 64 on the former and 96 on the latter.
      const std::uint8_t s = submapper == 0 ? m : static_cast<std::uint8_t>(m >> 2);
      b.set_chr_bank(0, 8, std::uint64_t{(s & 1u) | (m & 2u)} * 32);
      break;
    }
    case 1:
      active = 0;
      asics[0].sync_banks();
      break;
    default:
      active = 1;
      asics[1].sync_banks();
      break;
  }
}

void Hsk007::cpu_write(std::uint16_t addr, std::uint8_t value, Time t) {
  const std::uint16_t reg = addr & 0xF00F;
  if (reg == 0x5009 || reg == 0x500B) {
    (reg == 0x5009 ? mode_register : outer) = value;
    // The idle chip gets the new registers too, so select() needs only to sync a chip when it
    // becomes active.
    asics[0].set_host(Host{HostHsk007{submapper, mode_register, outer, false}});
    asics[1].set_host(Host{HostHsk007{submapper, mode_register, outer, true}});
    select();
    return;
  }
  if (Board* c = decoder()) {
    c->cpu_write(addr, value, t);
    irq_line = c->irq();
  }
}

// ---- mapper 446 ----

Mindkids446::Mindkids446(Cartridge cart, std::uint64_t ticks) : submapper(cart.info.submapper) {
  b = Banked(std::move(cart), ticks);
  b.chr.assign(std::size_t{256} << 10, 0);
  b.chr_writable = true;
  b.set_prg_bank(0, 16, 0);
  b.set_prg_bank(2, 16, b.last_prg_bank(16));
  // All CHR windows start at offset 0 until a write to $5006 spreads them over an 8 KiB bank.
  b.chr_offsets = {};
}

Status Mindkids446::validate() const {
  if (Status s = b.validate(); !s) return s;
  if (asic) return asic->validate();
  return {};
}

Host Mindkids446::host_copy() const { return Host{HostMindkids446{submapper, mask, outer, flags, chr_outer}}; }

void Mindkids446::refresh_chip() {
  if (!asic) return;
  asic->set_host(host_copy());
  asic->core().chr_writable = protect == 0;
  asic->sync_banks();
}

// Moves the RAM contents from the old chip through b into the new one, which must happen before
// the assignment to asic destroys the old chip.
void Mindkids446::install(Asic fresh) {
  if (asic) {
    Banked& old = asic->core();
    b.chr = old.chr;
    if (!b.prg_ram.empty()) b.prg_ram = old.prg_ram;
  }
  Banked& core = fresh.core();
  // This is the whole PRG image again, even for an MMC1 that select_chip() built from at most 256
  // KiB.
  core.prg = b.prg;
  core.chr = b.chr;
  if (!b.prg_ram.empty()) core.prg_ram = b.prg_ram;
  core.chr_writable = protect == 0;
  core.mirroring = vertical_if(flags & 1);
  fresh.sync_banks();
  asic = std::move(fresh);
  refresh_chip();
}

void Mindkids446::select_chip(std::uint8_t value) {
  const unsigned t = value & 0x1F;
  const bool sub12 = submapper == 1 || submapper == 2;
  Cartridge cart = b.cartridge.clone();
  const std::uint64_t ticks = b.cpu_cycle_ticks;
  Asic fresh;
  // The choice depends on the submapper: value 1 means an MMC1 on 0, an MMC3 on 1 and 2, and an
  // H3001 on 3. The mask 0x1B ignores bit 2, so on submapper 2 both 0x09 and 0x0D give an MMC3.
  if ((t == 1 && submapper == 0) || (t >= 5 && t <= 7 && sub12)) {
    if (cart.prg.size() > 262144) cart.prg.resize(262144);
    Mmc1Kind kind;
    kind.type = Mmc1Kind::Host;
    kind.host = host_copy();
    fresh.chip.emplace<Mmc1>(std::move(cart), ticks, kind);
  } else if (t == 1 && submapper == 3) {
    fresh.chip.emplace<HostH3001>(std::move(cart), ticks, host_copy());
  } else if ((t == 1 && sub12) || (submapper == 2 && (value & 0x1B) == 9)) {
    fresh.chip.emplace<HostMmc3>(std::move(cart), ticks, host_copy());
  } else {
    // Any other value builds nothing and keeps the present chip, if there is one.
    refresh_chip();
    return;
  }
  install(std::move(fresh));
}

void Mindkids446::cpu_write(std::uint16_t addr, std::uint8_t value, Time t) {
  if (!locked && addr >= 0x5000 && addr <= 0x5006) {
    switch (addr & 7) {
      case 0:
        // The write that sets the lock still selects its chip; only later ones pass the registers
        // by.
        locked = value & 0x80;
        select_chip(value);
        return;
      case 1:
      case 2:
        outer = (addr & 7) == 1 ? static_cast<std::uint16_t>((outer & 0xFF00) | value)
                                : static_cast<std::uint16_t>((outer & 0x00FF) | (value << 8));
        if (!asic) {
          b.set_prg_bank(0, 8, outer);
          b.set_prg_bank(1, 8, std::uint64_t{outer} + 1);
        }
        break;
      case 3:
        mask = value;
        break;
      case 4:
        flags = value;
        if (!asic) b.mirroring = vertical_if(value & 1);
        break;
      case 5:
        protect = value & 4;
        b.chr_writable = protect == 0;
        break;
      default:
        // Five bits reach 32 banks of 8 KiB, exactly the 256 KiB of CHR-RAM.
        chr_outer = value & 0x1F;
        b.set_chr_bank(0, 8, chr_outer);
        break;
    }
    refresh_chip();
    return;
  }
  if (asic) {
    Board& c = asic->board();
    c.cpu_write(addr, value, t);
    irq_line = c.irq();
  } else {
    b.cpu_write(addr, value);
  }
}

std::optional<ByteView> Mindkids446::battery_data() {
  if (!b.battery) return std::nullopt;
  // The chip writes to its own copy, so b.prg_ram is out of date while one is present.
  if (asic && !b.prg_ram.empty()) return ByteView(asic->core().prg_ram);
  return ByteView(b.prg_ram);
}

void Mindkids446::set_battery_ram(ByteView bytes) {
  if (bytes.size() != b.prg_ram.size()) return;
  b.set_battery_ram(bytes);
  // The chip decoding now reads its own copy: it takes the bytes as well.
  if (asic && asic->core().prg_ram.size() == bytes.size()) asic->core().set_battery_ram(bytes);
}

bool Mindkids446::load_battery(ByteView bytes) {
  if (!b.battery) return false;
  Bytes* chip_ram = asic && !b.prg_ram.empty() ? &asic->core().prg_ram : nullptr;
  const std::size_t length = chip_ram ? chip_ram->size() : b.prg_ram.size();
  if (bytes.size() != length) return false;
  // Both copies must have the length of the data; a mismatch returns before either is touched.
  if (bytes.size() != b.prg_ram.size()) return false;
  b.prg_ram.assign(bytes.begin(), bytes.end());
  if (chip_ram) chip_ram->assign(bytes.begin(), bytes.end());
  return true;
}

namespace multiasic {

FactoryResult make_board(std::uint16_t mapper, Cartridge cart, std::uint64_t ticks) {
  // Past this check the default case can only mean 446, so a number added to kMappers needs a case
  // of its own.
  if (!claims(kMappers, mapper)) return cart;
  switch (mapper) {
    case 351:
      return build_board<Techline351>(std::move(cart), ticks);
    case 394:
      return build_board<Hsk007>(std::move(cart), ticks);
    default:
      return build_board<Mindkids446>(std::move(cart), ticks);
  }
}

}  // namespace multiasic

}  // namespace tessaron
