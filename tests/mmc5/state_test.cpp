// The MMC5 record: its size, the bytes of a freshly built board, round
// trips, a restored board continuing exactly like the original under the
// same random bus traffic, and damaged or cut records refused with the
// board unchanged.

#include <gtest/gtest.h>

#include <random>

#include "fixture.hpp"
#include "state/codec.hpp"
#include "state/load_context.hpp"

using namespace tessaron;
using namespace mmc5fix;

namespace {

LoadContext context_of(const Board& b) { return LoadContext{b.banked()->cartridge.clone()}; }
std::size_t banked_size(const Board& b) { return static_cast<std::size_t>(state::encoded_size(*b.banked())); }

// Random traffic over the board's registers, windows and PPU side; records
// every answer so that two boards can be compared.
class Traffic {
 public:
  explicit Traffic(std::uint32_t seed) : rng_(seed) {}

  std::vector<int> run(Board& b, int steps) {
    static constexpr std::uint16_t kRegs[] = {0x2000, 0x2001, 0x4014, 0x5000, 0x5002, 0x5003, 0x5004, 0x5006,
                                              0x5007, 0x5010, 0x5011, 0x5015, 0x5100, 0x5101, 0x5102, 0x5103,
                                              0x5104, 0x5105, 0x5106, 0x5107, 0x5113, 0x5114, 0x5115, 0x5116,
                                              0x5117, 0x5120, 0x5123, 0x5127, 0x5128, 0x512B, 0x5130, 0x5200,
                                              0x5201, 0x5202, 0x5203, 0x5204, 0x5205, 0x5206, 0x5C10};
    std::vector<int> seen;
    for (int i = 0; i < steps; ++i) {
      const unsigned op = pick(100);
      if (op < 25) {
        b.cpu_write(kRegs[pick(std::size(kRegs))], static_cast<std::uint8_t>(pick(256)), 0);
      } else if (op < 30) {
        b.cpu_write(static_cast<std::uint16_t>(0x6000 + pick(0xA000)), static_cast<std::uint8_t>(pick(256)), 0);
      } else if (op < 45) {
        static constexpr std::uint16_t kReads[] = {0x5010, 0x5015, 0x5204, 0x5205, 0x5206, 0x5C20, 0xFFFA};
        const std::uint16_t a =
            pick(2) ? kReads[pick(std::size(kReads))] : static_cast<std::uint16_t>(0x6000 + pick(0xA000));
        auto v = b.cpu_read(a, 0);
        seen.push_back(v ? *v : -1);
      } else if (op < 85) {
        // Mostly repeated nametable addresses, so lines are recognised.
        const auto addr = static_cast<std::uint16_t>(pick(3) ? 0x2000 + pick(4) * 0x3C0 : pick(0x3000));
        auto nt = b.nametable(addr);
        if (addr >= 0x2000 && nt) {
          seen.push_back(1000 + *nt);
        } else {
          auto v = b.ppu_read(addr, 0);
          seen.push_back(v ? *v : -1);
        }
      } else if (op < 88) {
        b.ppu_write(static_cast<std::uint16_t>(pick(0x3000)), static_cast<std::uint8_t>(pick(256)), 0);
      } else {
        for (unsigned k = pick(50); k > 0; --k) b.cpu_clock(0);
      }
      seen.push_back(b.irq());
      seen.push_back(static_cast<int>(b.audio_sample() * 1e6));
    }
    return seen;
  }

 private:
  unsigned pick(std::size_t n) { return static_cast<unsigned>(rng_() % n); }
  std::mt19937 rng_;
};

TEST(Mmc5State, FreshBoardBytes) {
  auto b = board(cart(128, 128, 0));  // no PRG-RAM: four windows show nothing
  LoadContextScope scope(context_of(*b));
  const Bytes saved = b->save_state();
  const std::size_t at = banked_size(*b);
  EXPECT_EQ(saved.size(), at + 1389 - 4 * 9);
  EXPECT_EQ(saved[at + 1024], 3);  // prg_mode
  EXPECT_EQ(saved[at + 1024 + 1 + 4], 0xFF);  // $5117
  EXPECT_EQ(saved[at + 1024 + 8], 3);  // exram_mode
  EXPECT_EQ(saved[at + 1024 + 15], 3);  // chr_mode
  // last_read: after chr_registers (24), three flags, split (3), irq (4), scanline, operands.
  const std::size_t last_read = at + 1024 + 16 + 2 + 24 + 3 + 3 + 4 + 8 + 2;
  EXPECT_EQ(Bytes(saved.begin() + last_read, saved.begin() + last_read + 8), Bytes(8, 0xFF));
  // The five windows: four absent, then ROM bank 15.
  const std::size_t windows = last_read + 8 + 4 + 8 + 1 + 4 + 1 + 8 + 1;
  EXPECT_EQ(Bytes(saved.begin() + windows, saved.begin() + windows + 6), (Bytes{0, 0, 0, 0, 1, 1}));
  EXPECT_EQ(saved.size() - (windows + 4 + 10 + 128), 89u + 1);  // the sound record and the IRQ line

  auto full = board();
  LoadContextScope scope2(context_of(*full));
  EXPECT_EQ(full->save_state().size(), banked_size(*full) + 1389);
}

TEST(Mmc5State, RoundTripAndContinuation) {
  auto a = board(cart(256, 256, 32768));
  LoadContextScope scope(context_of(*a));
  Traffic(11).run(*a, 5000);
  const Bytes saved = a->save_state();
  auto b = board(cart(256, 256, 32768));
  ASSERT_TRUE(b->load_state(saved));
  EXPECT_EQ(b->save_state(), saved);
  Traffic ta(23), tb(23);
  EXPECT_EQ(ta.run(*a, 5000), tb.run(*b, 5000));
  EXPECT_EQ(a->save_state(), b->save_state());
}

TEST(Mmc5State, LastReadNoneLoads) {
  auto a = board(cart(32, 16, 8192));
  LoadContextScope scope(context_of(*a));
  write(*a, {{0x2001, 0x18}});
  line(*a);
  a->last_read = -1;
  a->matches = 0;
  auto b = board(cart(32, 16, 8192));
  ASSERT_TRUE(b->load_state(a->save_state()));
  EXPECT_EQ(b->last_read, -1);
  (void)b->nametable(0x2000);
  EXPECT_EQ(b->last_read, 0x2000);
  EXPECT_EQ(b->matches, 0u);
}

TEST(Mmc5State, CutRecordsAreRefusedAndChangeNothing) {
  auto a = board(cart(32, 16, 8192));
  LoadContextScope scope(context_of(*a));
  Traffic(3).run(*a, 500);
  const Bytes saved = a->save_state();
  auto b = board(cart(32, 16, 8192));
  Traffic(5).run(*b, 500);
  const Bytes before = b->save_state();
  for (std::size_t n = 0; n < saved.size(); ++n) {
    Status s = b->load_state(ByteView(saved.data(), n));
    ASSERT_FALSE(s) << n;
    EXPECT_EQ(s.error(), "io error: unexpected end of file") << n;
  }
  EXPECT_EQ(b->save_state(), before);
}

TEST(Mmc5State, DamagedRecordsAreRefused) {
  auto a = board(cart(32, 16, 8192));
  LoadContextScope scope(context_of(*a));
  const Bytes saved = a->save_state();
  const std::size_t at = banked_size(*a);
  const std::size_t windows = at + 1024 + 16 + 2 + 24 + 3 + 3 + 4 + 8 + 2 + 8 + 4 + 8 + 1 + 4 + 1 + 8 + 1;
  const std::size_t chr_a = windows + 5 * 10;
  const std::size_t sound = chr_a + 128;
  struct Damage {
    const char* name;
    std::size_t offset;
    std::vector<std::uint8_t> bytes;
    std::string error;
  };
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
  write(*target, {{0x5104, 2}, {0x5C00, 9}});
  const Bytes before = target->save_state();
  for (const Damage& d : rows) {
    SCOPED_TRACE(d.name);
    Bytes bad = saved;
    std::copy(d.bytes.begin(), d.bytes.end(), bad.begin() + static_cast<std::ptrdiff_t>(d.offset));
    Status s = target->load_state(bad);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error(), d.error);
    EXPECT_EQ(target->save_state(), before);
  }
}

}  // namespace
