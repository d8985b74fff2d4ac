#include <cstring>

#include "cartridge/banked.hpp"
#include "cartridge/connector.hpp"
#include "cartridge/database.hpp"
#include "cartridge/fds.hpp"
#include "cartridge/fds_bios.hpp"
#include "cartridge/fds_disk.hpp"
#include "cartridge/ines.hpp"

namespace tessaron {

namespace {

bool hvc_header_at_1(ByteView b) { return b.size() >= 15 && std::memcmp(b.data() + 1, "*NINTENDO-HVC*", 14) == 0; }

// Loads a Disk System image: the adapter stands in the slot, with the BIOS
// as its PRG and the whole image as the record's misc bytes.
Result<LoadedCartridge> load_disk_image(ByteView image, std::uint64_t ticks) {
  // The battery data numbers the sides in one byte: sides past that would
  // lose their writes.
  if (const std::size_t n = disk_side_count(image); n > Fds::kMaxSides)
    return Error{"a disk image of " + std::to_string(n) + " sides: the save data holds at most " +
                 std::to_string(Fds::kMaxSides)};
  Result<Bytes> bios = find_fds_bios();
  if (!bios) return Error{bios.error()};
  Cartridge cart;
  cart.prg = std::move(bios).value();
  cart.misc.assign(image.begin(), image.end());
  cart.info.mapper = 20;
  cart.info.submapper = 0;
  cart.info.mirroring = '1';
  cart.info.battery = false;
  cart.info.prg_ram = 32768;
  cart.info.prg_nvram = 0;
  cart.info.chr_ram = 8192;
  cart.info.chr_nvram = 0;
  cart.info.timing = 0;
  cart.info.console = 0;
  cart.info.expansion = 0;
  cart.nes2 = false;
  LoadedCartridge out;
  out.board = std::make_unique<Fds>(cart.clone(), ticks);
  out.cartridge = std::move(cart);
  out.source = "FDS image";
  return out;
}

// What a board can be built from: some PRG ROM, and RAM sizes a board can
// allocate (the header allows 2 MiB at most; a damaged database entry could
// ask for more).
Status check_buildable(const Cartridge& cart) {
  if (cart.prg.empty()) return Error{"no PRG ROM"};
  const struct {
    const char* name;
    std::uint64_t size;
  } sizes[] = {{"prg_ram", cart.info.prg_ram},
               {"prg_nvram", cart.info.prg_nvram},
               {"chr_ram", cart.info.chr_ram},
               {"chr_nvram", cart.info.chr_nvram}};
  for (const auto& s : sizes)
    if (s.size > kMaxRamBytes)
      return Error{std::string(s.name) + " of " + std::to_string(s.size) + " bytes is more than the " +
                   std::to_string(kMaxRamBytes) + " a board can hold"};
  return {};
}

void append(std::vector<std::string>& out, std::vector<std::string> more) {
  for (std::string& s : more) out.push_back(std::move(s));
}

}  // namespace

bool is_disk_image(ByteView b) {
  const std::size_t n = b.size();
  if (n < 4) return false;
  if (std::memcmp(b.data(), "FDS\x1A", 4) == 0) return true;
  if (n >= 65500 && n % 65500 == 0 && hvc_header_at_1(b)) return true;
  if (n >= 65536 && n % 65536 == 0 && hvc_header_at_1(b)) return true;
  return false;
}

Result<LoadedCartridge> load_cartridge(ByteView image, std::uint64_t ticks, std::optional<CartridgeInfo> override_info,
                                       bool use_database) {
  if (is_disk_image(image)) return load_disk_image(image, ticks);

  Result<Cartridge> parsed = parse_ines(image);
  if (!parsed) return Error{parsed.error()};
  Cartridge cart = std::move(parsed).value();
  const std::string_view header_label = cart.nes2 ? "NES 2.0 header" : "iNES header";
  const CartridgeInfo header_info = cart.info;

  std::optional<CartridgeInfo> entry;
  if (use_database) entry = database::lookup(cart);

  LoadedCartridge out;
  if (override_info) {
    cart.info = *override_info;
    if (entry) append(out.notes, CartridgeInfo::diff_notes(cart.info, *entry, "nes20db"));
    append(out.notes, CartridgeInfo::diff_notes(cart.info, header_info, header_label));
    out.source = "override";
  } else if (entry) {
    cart.info = *entry;
    out.notes = CartridgeInfo::diff_notes(cart.info, header_info, header_label);
    out.source = "nes20db";
  } else {
    out.source = header_label;
  }

  if (Status s = check_buildable(cart); !s) return Error{s.error()};
  Result<BoardPtr> board = connector::make_board(cart.clone(), ticks);
  if (!board) return Error{board.error()};
  out.board = std::move(board).value();
  out.cartridge = std::move(cart);
  return out;
}

}  // namespace tessaron
