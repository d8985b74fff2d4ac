// The MMC5 record: the common record checks on four images, the bytes of a
// freshly built board, and damaged records refused with the board
// unchanged.

#include <gtest/gtest.h>

#include "fixture.hpp"
#include "state/codec.hpp"
#include "state/load_context.hpp"

using namespace tessaron;
using namespace mmc5fix;
using kit::banked_size;
using kit::context_of;

TEST(Mmc5State, EveryBoardType) {
  // Writes over the registers (and the PPU registers the MMC5 watches),
  // reads of the registers that answer, fetches mostly of repeated
  // nametable addresses, so that lines are recognised.
  kit::Mix mix{.writes = 30, .reads = 15, .fetches = 40, .ppu_writes = 3, .clock_runs = 12, .run = 50};
  // The single-register entries outweigh the range: 39 registers at 5 make 195 against 39 for
  // $6000-$FFFF, five to one.
  mix.write_at = {{0x6000, 0xFFFF, 39}};
  for (std::uint16_t r : {0x2000, 0x2001, 0x4014, 0x5000, 0x5002, 0x5003, 0x5004, 0x5006, 0x5007, 0x5010,
                          0x5011, 0x5015, 0x5100, 0x5101, 0x5102, 0x5103, 0x5104, 0x5105, 0x5106, 0x5107,
                          0x5113, 0x5114, 0x5115, 0x5116, 0x5117, 0x5120, 0x5123, 0x5127, 0x5128, 0x512B,
                          0x5130, 0x5200, 0x5201, 0x5202, 0x5203, 0x5204, 0x5205, 0x5206, 0x5C10})
    mix.write_at.push_back({r, r, 5});
  mix.read_at = {{0x6000, 0xFFFF, 7}};
  // Some of these reads change the board: $5204 and $5010 acknowledge interrupts, and $FFFA ends
  // the frame.
  for (std::uint16_t r : {0x5010, 0x5015, 0x5204, 0x5205, 0x5206, 0x5C20, 0xFFFA}) mix.read_at.push_back({r, r, 1});
  mix.fetch_at = {{0x0000, 0x2FFF, 4}};
  for (std::uint16_t a : {0x2000, 0x23C0, 0x2780, 0x2B40}) mix.fetch_at.push_back({a, a, 2});
  // The length follows what the PRG windows map (FreshBoardBytes).
  kit::check_record({"1 MiB, 64 KiB of RAM", [] { return BoardPtr(board()); }}, mix);
  // With 32 KiB or 8 KiB of RAM, a bank value such as 4 maps nothing, so a window can vanish and
  // the record shrink during a run.
  kit::check_record({"256 KiB, 32 KiB of RAM", [] { return BoardPtr(board(cart(256, 256, 32768))); }}, mix);
  kit::check_record({"32 KiB, 8 KiB of RAM", [] { return BoardPtr(board(cart(32, 16, 8192))); }}, mix);
  kit::check_record({"no RAM", [] { return BoardPtr(board(cart(128, 128, 0))); }}, mix);
}

TEST(Mmc5State, FreshBoardBytes) {
  auto b = board(cart(128, 128, 0));  // no PRG-RAM: four windows show nothing
  LoadContextScope scope(context_of(*b));
  const Bytes saved = b->save_state();
  const std::size_t at = banked_size(*b);
  // 1389 bytes follow the banked part when all five windows are mapped. A mapped window takes 10
  // bytes (tag, ROM flag, 8-byte offset) and an absent one only its tag, so each absent window
  // saves 9.
  EXPECT_EQ(saved.size(), at + 1389 - 4 * 9);
  EXPECT_EQ(saved[at + 1024], 3);  // prg_mode
  // $5113-$5117 follow the mode byte in order. The low seven bits of $FF give bank 127, which
  // wraps to 15, the last of the 16 banks here.
  EXPECT_EQ(saved[at + 1024 + 1 + 4], 0xFF);  // $5117
  EXPECT_EQ(saved[at + 1024 + 8], 3);  // exram_mode
  EXPECT_EQ(saved[at + 1024 + 15], 3);  // chr_mode
  // last_read: after chr_registers (24), three flags, split (3), irq (4), scanline, operands.
  const std::size_t last_read = at + 1024 + 16 + 2 + 24 + 3 + 3 + 4 + 8 + 2;
  // No address has been read yet: -1 as an eight-byte integer is all $FF.
  EXPECT_EQ(Bytes(saved.begin() + last_read, saved.begin() + last_read + 8), Bytes(8, 0xFF));
  // The five windows: four absent, then ROM bank 15.
  const std::size_t windows = last_read + 8 + 4 + 8 + 1 + 4 + 1 + 8 + 1;
  // Four zero tags, then tag 1 and ROM flag 1 of the $E000 window; its offset follows.
  EXPECT_EQ(Bytes(saved.begin() + windows, saved.begin() + windows + 6), (Bytes{0, 0, 0, 0, 1, 1}));
  // Past the windows' 4 + 10 bytes come the 16 CHR offsets, eight each for sets A and B, at 8
  // bytes apiece.
  EXPECT_EQ(saved.size() - (windows + 4 + 10 + 128), 89u + 1);  // the sound record and the IRQ line

  auto full = board();
  LoadContextScope scope2(context_of(*full));
  EXPECT_EQ(full->save_state().size(), banked_size(*full) + 1389);
}

TEST(Mmc5State, LastReadNoneLoads) {
  auto a = board(cart(32, 16, 8192));
  LoadContextScope scope(context_of(*a));
  write(*a, {{0x2001, 0x18}});
  line(*a);
  // Forget the last address while the board stays in frame, so the record must carry "none" by
  // itself. After loading, the next fetch is a first sight and not a repeat, hence matches stays
  // 0.
  a->last_read = -1;
  a->matches = 0;
  auto b = board(cart(32, 16, 8192));
  ASSERT_TRUE(b->load_state(a->save_state()));
  EXPECT_EQ(b->last_read, -1);
  (void)b->nametable(0x2000);
  EXPECT_EQ(b->last_read, 0x2000);
  EXPECT_EQ(b->matches, 0u);
}

TEST(Mmc5State, DamagedRecordsAreRefused) {
  auto a = board(cart(32, 16, 8192));
  LoadContextScope scope(context_of(*a));
  const Bytes saved = a->save_state();
  const std::size_t at = banked_size(*a);
  const std::size_t windows = at + 1024 + 16 + 2 + 24 + 3 + 3 + 4 + 8 + 2 + 8 + 4 + 8 + 1 + 4 + 1 + 8 + 1;
  // Five times 10 holds only because the 8 KiB of RAM keeps every window mapped; the offsets of
  // the later rows depend on it.
  const std::size_t chr_a = windows + 5 * 10;
  const std::size_t sound = chr_a + 128;
  struct Damage {
    const char* name;
    std::size_t offset;
    std::vector<std::uint8_t> bytes;
    std::string error;
  };
  // Offsets are little-endian, and the RAM and CHR rows use the first value out of range: {0,
  // 0x20} is $2000, the size of the 8 KiB RAM, and {0, 0x40} is $4000, the size of the 16 KiB CHR.
  // The ROM window is the fifth, so its offset starts at 4 x 10 + 2 = 42.
  const Damage rows[] = {
      {"prg_mode 4", at + 1024, {4}, "a state with an MMC5 mode out of range"},
      {"nametable source 4", at + 1024 + 9, {4}, "a state with an MMC5 nametable source out of range"},
      {"window tag 2", windows, {2}, "tag for enum is not valid, found 2"},
      {"window bool 2", windows + 1, {2}, "invalid u8 while decoding bool, expected 0 or 1, found 2"},
      {"RAM window past the RAM", windows + 2, {0, 0x20}, "a state with a PRG window outside PRG memory"},
      {"ROM window past the ROM", windows + 42, {0, 0, 0x10}, "a state with a PRG window outside PRG memory"},
      {"CHR window past the CHR", chr_a, {0, 0x40}, "a state with a CHR window outside CHR memory"},
      {"duty row 4", sound, {4}, "MMC5 sound: duty row out of range"},
      {"duty step 8", sound + 15, {8}, "MMC5 sound: duty step out of range"},
      {"irq line 2", saved.size() - 1, {2}, "invalid u8 while decoding bool, expected 0 or 1, found 2"},
  };
  auto target = board(cart(32, 16, 8192));
  // Make the target differ from the saved board, so that a load which fails halfway shows up in
  // the comparison with `before`.
  write(*target, {{0x5104, 2}, {0x5C00, 9}});
  const Bytes before = target->save_state();
  for (const Damage& d : rows) {
    SCOPED_TRACE(d.name);
    Bytes bad = saved;
    // Overwriting in place keeps the length, so each refusal comes from the damaged value and not
    // from a short record.
    std::copy(d.bytes.begin(), d.bytes.end(), bad.begin() + static_cast<std::ptrdiff_t>(d.offset));
    Status s = target->load_state(bad);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error(), d.error);
    EXPECT_EQ(target->save_state(), before);
  }
}
