/*
 * Decodes the registers of the Taito boards into bank, mirroring and interrupt settings.
 * make_board chooses the class, whose constructor fixes the last PRG bank or banks, and later
 * writes move the remaining windows. Tc0690 keeps its values in the fields of an MMC3 core and
 * rebuilds the mapping from them, while the other boards drive a banking core directly. X1005 and
 * X1017 also hold RAM of their own behind unlock codes, and the helpers at the top handle its
 * battery image for both.
 */
#include "cartridge/taito.hpp"

#include <cstring>

namespace tessaron {

namespace {

// A 2 KiB CHR bank given in 1 KiB units (the low unit first) in two windows.
void map_chr_pair(Banked& b, unsigned window, std::uint64_t bank_1k) {
  // Single 1 KiB calls let the bank stay in 1 KiB units; a 2 KiB call would count it in 2 KiB
  // units.
  b.set_chr_bank(window, 1, bank_1k);
  b.set_chr_bank(window + 1, 1, bank_1k + 1);
}

// The six low bits of v in reverse order.
std::uint8_t reverse6(std::uint8_t v) {
  std::uint8_t r = 0;
  // Bit i lands at 5 - i, so $0B (001011) becomes $34 (110100); bits 6 and 7 are dropped.
  for (unsigned i = 0; i < 6; ++i) r = static_cast<std::uint8_t>(r | (((v >> i) & 1) << (5 - i)));
  return r;
}

// The battery image of a chip RAM: a copy when the cartridge has a battery.
std::optional<ByteView> chip_battery(const Banked& b, const Bytes& ram) {
  if (!b.battery) return std::nullopt;
  // The view refers to the RAM itself, so it is good only while that vector keeps its storage.
  return ByteView(ram);
}

void set_chip_ram(Bytes& ram, ByteView bytes) {
  // An image of the wrong size is ignored without notice and the RAM keeps its contents.
  // load_chip_ram checks first, so that it can report the refusal.
  if (bytes.size() == ram.size() && !bytes.empty()) std::memcpy(ram.data(), bytes.data(), bytes.size());
}

bool load_chip_ram(const Banked& b, Bytes& ram, ByteView bytes) {
  if (!b.battery || bytes.size() != ram.size()) return false;
  set_chip_ram(ram, bytes);
  return true;
}

}  // namespace

// ---- mapper 33 ----

Taito33::Taito33(Cartridge cart, std::uint64_t ticks) : BankedRecordBoard(Banked(std::move(cart), ticks)) {
  b.prg_ram_enabled = false;
  b.prg_offsets[0] = 0;
  b.prg_offsets[1] = 0;
  b.set_prg_last(2, 16);
}

void Taito33::cpu_write(std::uint16_t addr, std::uint8_t value, Time) {
  if (addr < 0x8000 || addr >= 0xC000) return;
  // The mask ignores address bits 2-12, so the registers repeat: $9001 acts as $8001 and $B002 as
  // $A002.
  switch (addr & 0xA003) {
    case 0x8000:
      b.set_prg_bank(0, 8, value & 0x3F);
      if (!b.four_screen) b.mirroring = horizontal_if(value & 0x40);
      break;
    case 0x8001:
      b.set_prg_bank(1, 8, value & 0x3F);
      break;
    case 0x8002:
    case 0x8003:
      // $8002 maps windows 0-1 and $8003 windows 2-3.
      b.set_chr_bank(((addr & 1) << 1), 2, value);
      break;
    default:  // $A000-$A003
      b.set_chr_bank(4 + (addr & 3), 1, value);
      break;
  }
}

// ---- mapper 48 ----

Tc0690::Tc0690(Cartridge cart, std::uint64_t ticks) : Mmc3Holder(Mmc3(std::move(cart), ticks)) {
  m.b.prg_ram_enabled = false;
  sync_banks();
}

void Tc0690::sync_banks() {
  // The MMC3's register array is only storage here: entries 0-1 are PRG banks, 2-3 are 2 KiB CHR
  // banks and 4-7 are 1 KiB CHR banks.
  const auto& r = m.registers;
  m.b.set_prg_bank(0, 8, r[0] & 0x3F);
  m.b.set_prg_bank(1, 8, r[1] & 0x3F);
  m.b.set_prg_last(2, 16);
  m.b.set_chr_bank(0, 2, r[2]);
  m.b.set_chr_bank(2, 2, r[3]);
  for (unsigned w = 4; w < 8; ++w) m.b.set_chr_bank(w, 1, r[w]);
}

void Tc0690::cpu_write(std::uint16_t addr, std::uint8_t value, Time) {
  if (addr < 0x8000) return;
  if (addr < 0xC000) {
    // Address bit 13 adds 4 to the index: $8002 writes entry 2 and $A001 entry 5.
    m.registers[(addr & 3) + ((addr & 0x2000) ? 4 : 0)] = value;
    sync_banks();
    return;
  }
  switch (addr & 0xE003) {
    case 0xC000:
      // The latch takes the complement of the value: writing $F8 stores 7.
      m.latch = static_cast<std::uint8_t>(~value);
      break;
    case 0xC001:
      m.counter = 0;
      m.reload = true;
      break;
    case 0xC002:
      m.irq_enabled = true;
      break;
    case 0xC003:
      // Disabling also acknowledges the interrupt and clears irq_delay, so that no delayed one is
      // left pending.
      m.irq_enabled = false;
      m.irq = false;
      irq_delay = 0;
      break;
    case 0xE000:
      // The TC0690's own mirroring register; the MMC3 core's fixed-mirroring
      // flag guards only its $A000, which this chip does not have.
      m.b.mirroring = horizontal_if(value & 0x40);
      break;
    default:
      break;
  }
}

// ---- mappers 80 and 207 ----

X1005::X1005(Cartridge cart, std::uint64_t ticks) : BankedHolder(std::move(cart), ticks) {
  // The mapper number is read through b because cart was moved from in the initializer list.
  cart_nametables = b.cartridge.info.mapper == 207;
  ram.assign(128, 0);
  b.prg_ram_enabled = false;
  b.prg_offsets = {};
  b.set_prg_last(3, 8);
  b.chr_offsets = {};
}

Status X1005::validate() const {
  // cpu_read and cpu_write index the RAM with a 7-bit mask and no bounds check, so a restored
  // state must hold exactly 128 bytes.
  if (ram.size() != 128) return Error{"a state with X1-005 RAM that is not 128 bytes"};
  if (screens[0] > 1 || screens[1] > 1) return Error{"a state with a nametable page above 1"};
  return b.validate();
}

std::optional<std::uint16_t> X1005::cpu_read(std::uint16_t addr, Time) {
  if (addr >= 0x8000) return b.cpu_read(addr);
  // The 128 bytes appear twice in the page: $7F05 and $7F85 both reach index 5.
  if (addr >= 0x7F00 && ram_enabled) return ram[addr & 0x7F];
  return std::nullopt;
}

void X1005::cpu_write(std::uint16_t addr, std::uint8_t value, Time) {
  if (addr >= 0x7F00 && addr < 0x8000) {
    if (ram_enabled) ram[addr & 0x7F] = value;
    return;
  }
  // Bit 7 of the address is ignored, so the registers answer at $7E70-$7E7F and again at
  // $7EF0-$7EFF.
  if ((addr & 0xFF70) != 0x7E70) return;
  const unsigned r = addr & 0x0F;
  switch (r) {
    case 0:
    case 1:
      // Bit 0 is cleared so that the pair starts on an even bank. On mapper 207 bit 7 is the
      // nametable page and is kept out of the bank: $85 gives bank 4 and page 1, while mapper 80
      // gets bank $84.
      map_chr_pair(b, 2 * r, value & (cart_nametables ? 0x7E : 0xFE));
      screens[r] = value >> 7;
      break;
    case 2:
    case 3:
    case 4:
    case 5:
      b.set_chr_bank(r + 2, 1, value);
      break;
    case 6:
      if (!cart_nametables) b.mirroring = vertical_if(value & 1);
      break;
    case 7:
      break;
    case 8:
    case 9:
      // Any other value written to either address locks the RAM again.
      ram_enabled = value == 0xA3;
      break;
    default:  // 10-15: two addresses per PRG window
      // Registers 10-11 set window 0, 12-13 window 1 and 14-15 window 2; window 3 keeps the last
      // bank.
      b.set_prg_bank((r - 10) >> 1, 8, value & 0x3F);
      break;
  }
}

std::optional<std::uint8_t> X1005::nametable(std::uint16_t addr) {
  // Address bit 11 picks the entry: $2000-$27FF uses screens[0] and $2800-$2FFF uses screens[1].
  if (cart_nametables) return screens[(addr >> 11) & 1];
  return b.nametable(addr);
}

std::optional<ByteView> X1005::battery_data() { return chip_battery(b, ram); }
void X1005::set_battery_ram(ByteView bytes) { set_chip_ram(ram, bytes); }
bool X1005::load_battery(ByteView bytes) { return load_chip_ram(b, ram, bytes); }

// ---- mappers 82 and 552 ----

X1017::X1017(Cartridge cart, std::uint64_t ticks) : BankedHolder(std::move(cart), ticks) {
  reversed_prg = b.cartridge.info.mapper == 552;
  ram.assign(5120, 0);
  b.prg_ram_enabled = false;
  b.prg_offsets = {};
  b.set_prg_last(3, 8);
  sync_chr();
}

Status X1017::validate() const {
  if (ram.size() != 5120) return Error{"a state with X1-017 RAM that is not 5120 bytes"};
  return b.validate();
}

void X1017::sync_chr() {
  // The two 2 KiB banks fill one half of the pattern space, the four 1 KiB
  // banks the other; the mode bit says which half.
  const unsigned two = chr_mode ? 4 : 0;
  const unsigned one = chr_mode ? 0 : 4;
  // These registers count 1 KiB banks, so halving gives the 2 KiB bank: value 7 selects bank 3,
  // which is 1 KiB banks 6 and 7.
  b.set_chr_bank(two, 2, chr_registers[0] >> 1);
  b.set_chr_bank(two + 2, 2, chr_registers[1] >> 1);
  for (unsigned i = 0; i < 4; ++i) b.set_chr_bank(one + i, 1, chr_registers[2 + i]);
}

std::optional<std::uint16_t> X1017::cpu_read(std::uint16_t addr, Time) {
  if (addr >= 0x8000) return b.cpu_read(addr);
  // The chip drives $00 wherever its RAM does not answer.
  if (addr >= 0x6000 && addr < 0x7400 && ram_enables[(addr - 0x6000) >> 11]) return ram[addr - 0x6000];
  return std::uint16_t{0};
}

void X1017::cpu_write(std::uint16_t addr, std::uint8_t value, Time) {
  if (addr >= 0x6000 && addr < 0x7400) {
    const unsigned offset = addr - 0x6000u;
    // Each flag guards 2 KiB of the RAM, except the last, which covers only the 1 KiB at
    // $7000-$73FF.
    if (ram_enables[offset >> 11]) ram[offset] = value;
    return;
  }
  if ((addr & 0xFFF0) != 0x7EF0) return;
  const unsigned r = addr & 0x0F;
  switch (r) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
      chr_registers[r] = value;
      sync_chr();
      break;
    case 6:
      chr_mode = value & 2;
      b.mirroring = vertical_if(value & 1);
      sync_chr();
      break;
    case 7:
    case 8:
    case 9: {
      static constexpr std::uint8_t kCodes[] = {0xCA, 0x69, 0x84};
      // Each section opens only on its own code, and any other value closes it.
      ram_enables[r - 7] = value == kCodes[r - 7];
      break;
    }
    case 10:
    case 11:
    case 12:
      // The two mappers read the same register differently: $14 selects bank 5 on mapper 82 and,
      // with its six bits reversed, bank 10 on mapper 552.
      b.set_prg_bank(r - 10, 8, reversed_prg ? reverse6(value) : (value >> 2) & 0x0F);
      break;
    case 13:
      latch = value;
      break;
    case 14:
      control = value & 7;
      // Bit 0 clear reloads the counter: a latch of 2 gives 2 * 16 + 32 = 64, and a latch of 0
      // gives 17.
      if (!(value & 1)) counter = latch ? std::uint64_t{latch} * 16 + 32 : 17;
      if (!(value & 2)) irq_line = false;
      break;
    default:  // 15
      irq_line = false;
      // This reload is 16 shorter than the one through register 14: a latch of 2 gives 48 and a
      // latch of 0 gives 1.
      counter = latch ? std::uint64_t{latch} * 16 + 16 : 1;
      break;
  }
}

std::optional<ByteView> X1017::battery_data() { return chip_battery(b, ram); }
void X1017::set_battery_ram(ByteView bytes) { set_chip_ram(ram, bytes); }
bool X1017::load_battery(ByteView bytes) { return load_chip_ram(b, ram, bytes); }

namespace taito {

FactoryResult make_board(std::uint16_t mapper, Cartridge cart, std::uint64_t ticks) {
  // With other numbers turned away here, the default case below can only mean 82 or 552; a number
  // added to kMappers needs its own case or it becomes an X1017.
  if (!claims(kMappers, mapper)) return cart;
  switch (mapper) {
    case 33:
      return build_board<Taito33>(std::move(cart), ticks);
    case 48:
      return build_board<Tc0690>(std::move(cart), ticks);
    case 80:
    case 207:
      return build_board<X1005>(std::move(cart), ticks);
    default:  // 82, 552
      return build_board<X1017>(std::move(cart), ticks);
  }
}

}  // namespace taito

}  // namespace tessaron
