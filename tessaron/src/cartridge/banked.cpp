#include "cartridge/banked.hpp"

#include <algorithm>
#include <cstring>

namespace tessaron {

namespace {

std::uint64_t clamp_ram(std::uint64_t n) { return std::min(n, kMaxRamBytes); }

// x mod L with L the memory length, a length below 2 counting as 1. Bank
// numbers come from registers or records of any width, so the product is
// formed in 128 bits and cannot wrap.
std::uint64_t wrap(unsigned __int128 x, std::size_t length) {
  if (length < 2) return 0;
  return static_cast<std::uint64_t>(x % length);
}

// The same for an x of either sign, as the non-negative remainder: a
// negative bank counts back from the end of the memory.
std::uint64_t wrap_signed(__int128 x, std::size_t length) {
  if (length < 2) return 0;
  __int128 r = x % static_cast<__int128>(length);
  if (r < 0) r += length;
  return static_cast<std::uint64_t>(r);
}

std::int64_t whole_banks(std::size_t length, std::uint64_t size_kib) {
  const std::uint64_t bank_bytes = size_kib * 1024;
  return bank_bytes ? static_cast<std::int64_t>(length / bank_bytes) : 0;
}

}  // namespace

Banked::Banked(Cartridge cart, std::uint64_t ticks) : cpu_cycle_ticks(ticks) {
  const CartridgeInfo& info = cart.info;

  // A PRG shorter than 8 KiB is mirrored across the window by the address
  // decoding; whole copies make the plain window lookup see it.
  prg = cart.prg;
  if (!prg.empty() && prg.size() < 8192) {
    std::size_t copies = 8192 / prg.size();
    prg.reserve(copies * prg.size());
    for (std::size_t i = 1; i < copies; ++i) prg.insert(prg.end(), cart.prg.begin(), cart.prg.end());
  }

  if (!cart.chr.empty()) {
    chr = cart.chr;
    chr_writable = false;
  } else {
    std::uint64_t n = clamp_ram(info.chr_ram) + clamp_ram(info.chr_nvram);
    chr.assign(static_cast<std::size_t>(n ? n : 8192), 0);
    chr_writable = true;
  }

  std::uint64_t ram = clamp_ram(info.prg_ram) + clamp_ram(info.prg_nvram);
  prg_ram.assign(static_cast<std::size_t>(ram), 0);
  prg_ram_enabled = ram != 0;
  prg_ram_writable = true;
  prg_ram_offset = 0;
  // Without PRG-RAM the mask stays 0, so enabling the window later cannot
  // reach past the (empty) memory.
  prg_ram_mask = ram ? std::min<std::uint64_t>(ram, 8192) - 1 : 0;
  battery = info.prg_nvram != 0 || info.battery;

  four_screen = info.mirroring == '4';
  if (four_screen) vram.assign(4096, 0);
  mirroring = vertical_if(info.mirroring == 'V');

  cartridge = std::move(cart);
}

void Banked::set_prg_bank(std::size_t window, std::uint64_t size_kib, std::uint64_t bank) {
  std::uint64_t windows = size_kib / 8;
  for (std::uint64_t k = 0; k < windows && window + k < prg_offsets.size(); ++k) {
    unsigned __int128 x = static_cast<unsigned __int128>(bank) * size_kib * 1024 + k * 8192;
    prg_offsets[window + k] = wrap(x, prg.size());
  }
}

void Banked::set_chr_bank(std::size_t window, std::uint64_t size_kib, std::uint64_t bank) {
  for (std::uint64_t j = 0; j < size_kib && window + j < chr_offsets.size(); ++j) {
    unsigned __int128 x = (static_cast<unsigned __int128>(size_kib) * bank + j) * 1024;
    chr_offsets[window + j] = wrap(x, chr.size());
  }
}

void Banked::set_prg_bank_signed(std::size_t window, std::uint64_t size_kib, std::int64_t bank) {
  std::uint64_t windows = size_kib / 8;
  for (std::uint64_t k = 0; k < windows && window + k < prg_offsets.size(); ++k) {
    __int128 x = static_cast<__int128>(bank) * size_kib * 1024 + k * 8192;
    prg_offsets[window + k] = wrap_signed(x, prg.size());
  }
}

void Banked::set_chr_bank_signed(std::size_t window, std::uint64_t size_kib, std::int64_t bank) {
  for (std::uint64_t j = 0; j < size_kib && window + j < chr_offsets.size(); ++j) {
    __int128 x = (static_cast<__int128>(bank) * size_kib + j) * 1024;
    chr_offsets[window + j] = wrap_signed(x, chr.size());
  }
}

std::int64_t Banked::prg_banks(std::uint64_t size_kib) const { return whole_banks(prg.size(), size_kib); }
std::int64_t Banked::chr_banks(std::uint64_t size_kib) const { return whole_banks(chr.size(), size_kib); }

void Banked::set_prg_last(std::size_t window, std::uint64_t size_kib) {
  const std::uint64_t windows = size_kib / 8;
  const std::int64_t first = prg_banks(8) - static_cast<std::int64_t>(windows);
  for (std::uint64_t k = 0; k < windows && window + k < prg_offsets.size(); ++k)
    set_prg_bank_signed(window + k, 8, first + static_cast<std::int64_t>(k));
}

void Banked::set_prg_banks8(const std::array<std::uint64_t, 4>& banks) {
  for (std::size_t w = 0; w < banks.size(); ++w) set_prg_bank(w, 8, banks[w]);
}

std::uint64_t Banked::wrap_prg(std::uint64_t offset) const { return wrap(offset, prg.size()); }
std::uint64_t Banked::wrap_chr(std::uint64_t offset) const { return wrap(offset, chr.size()); }

std::uint64_t Banked::last_prg_bank(std::uint64_t size_kib) const {
  const std::uint64_t bank_bytes = size_kib * 1024;
  if (bank_bytes == 0) return 0;
  const std::uint64_t n = prg.size() / bank_bytes;
  return n ? n - 1 : 0;
}

void Banked::map_identity() {
  set_prg_bank(0, 32, 0);
  set_chr_bank(0, 8, 0);
}

void Banked::set_battery_ram(ByteView bytes) {
  if (bytes.size() == prg_ram.size() && !bytes.empty()) std::memcpy(prg_ram.data(), bytes.data(), bytes.size());
}

bool Banked::load_battery(ByteView bytes) {
  if (!battery) return false;
  if (prg_ram.empty()) return bytes.empty();
  if (bytes.size() != prg_ram.size()) return false;
  std::memcpy(prg_ram.data(), bytes.data(), bytes.size());
  return true;
}

Status Banked::validate_timing() const {
  // Boards that time things in CPU cycles (the A12 filters, the disk drive)
  // multiply by the cycle length; a record runs only on a console with the
  // cycle length it was made on, the one the load context names.
  if (cpu_cycle_ticks != LoadContext::model().cpu_divider) return Error{"a board state of another console timing"};
  return {};
}

Status Banked::validate() const {
  if (Status s = validate_timing(); !s) return s;
  const std::uint64_t prg_limit = std::max<std::uint64_t>(prg.size(), 1);
  for (std::uint64_t o : prg_offsets)
    if (o >= prg_limit) return Error{"a state with a PRG window outside PRG memory"};
  const std::uint64_t chr_limit = std::max<std::uint64_t>(chr.size(), 1);
  for (std::uint64_t o : chr_offsets)
    if (o >= chr_limit) return Error{"a state with a CHR window outside CHR memory"};
  // The window reaches offset + (address AND mask) for addresses up to $7FFF.
  const std::uint64_t ram_limit = std::max<std::uint64_t>(prg_ram.size(), 1);
  if (prg_ram_offset >= ram_limit || (prg_ram_mask & 0x7FFF) >= ram_limit - prg_ram_offset)
    return Error{"a state with a PRG-RAM window outside PRG-RAM"};
  if (four_screen && vram.size() != 4096)
    return Error{"a state with four-screen nametables but " + std::to_string(vram.size()) +
                 " bytes of nametable RAM"};
  return {};
}

}  // namespace tessaron
