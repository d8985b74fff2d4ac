/*
 * Builds numbered cartridges, probes boards through their bus calls, and puts a board Kind through
 * the state-record checks. Traffic first asks a board what it wants, and sends clocks, PPU
 * addresses and read values only where they are wanted. check_record uses it to bring boards into
 * varied states and then to compare a restored board with its original. That comparison needs two
 * Traffic objects with the same seed and the same history, since each holds its own generator and
 * clock.
 */
#include "board_fixture.hpp"

#include <gtest/gtest.h>

#include "cartridge/banked.hpp"
#include "cartridge/connector.hpp"
#include "state/codec.hpp"
#include "state/load_context.hpp"

namespace boardfix {

using namespace tessaron;

namespace {

// The number takes the first two bytes of a unit, low byte first, and $EE fills the rest. Unit 300
// therefore starts with $2C $01.
void number(Bytes& out, std::uint64_t bytes, std::uint64_t unit) {
  out.assign(bytes, 0xEE);
  for (std::uint64_t i = 0; i < bytes; i += unit) {
    out[i] = static_cast<std::uint8_t>(i / unit);
    if (i + 1 < bytes) out[i + 1] = static_cast<std::uint8_t>(i / unit >> 8);
  }
}

int pair_at(std::optional<std::uint16_t> lo, std::optional<std::uint16_t> hi) {
  // Half a number is useless, so one undriven byte is enough to report the whole window as -1.
  if (!lo || !hi) return -1;
  return (*lo & 0xFF) | ((*hi & 0xFF) << 8);
}

}  // namespace

Cartridge cart(std::uint16_t mapper, std::uint8_t submapper, std::uint64_t prg_kib, std::uint64_t chr_kib,
               std::uint64_t prg_ram) {
  Cartridge c;
  number(c.prg, prg_kib * 1024, 8192);
  number(c.chr, chr_kib * 1024, 1024);
  c.info.mapper = mapper;
  c.info.submapper = submapper;
  c.info.prg_ram = prg_ram;
  c.info.mirroring = 'H';
  return c;
}

BoardPtr board(Cartridge c) {
  auto r = connector::make_board(std::move(c), 12);
  EXPECT_TRUE(r.ok()) << r.error();
  // The refusal has been reported above; the empty board keeps the caller's dereferences valid.
  if (!r.ok()) return std::make_unique<EmptyBoard>();
  return std::move(r).value();
}

int cpu(Board& b, std::uint16_t addr) {
  auto v = b.cpu_read(addr, 0);
  return v ? (*v & 0xFF) : -1;
}

int ppu(Board& b, std::uint16_t addr) {
  auto v = b.ppu_read(addr, 0);
  return v ? *v : -1;
}

std::array<int, 4> prg(Board& b) {
  std::array<int, 4> out{};
  for (unsigned w = 0; w < 4; ++w) {
    const auto a = static_cast<std::uint16_t>(0x8000 + w * 0x2000);
    out[w] = pair_at(b.cpu_read(a, 0), b.cpu_read(static_cast<std::uint16_t>(a + 1), 0));
  }
  return out;
}

std::array<int, 8> chr(Board& b) {
  std::array<int, 8> out{};
  for (unsigned w = 0; w < 8; ++w) {
    const auto a = static_cast<std::uint16_t>(w * 0x400);
    auto lo = b.ppu_read(a, 0);
    auto hi = b.ppu_read(static_cast<std::uint16_t>(a + 1), 0);
    out[w] = lo && hi ? (*lo | (*hi << 8)) : -1;
  }
  return out;
}

std::array<int, 4> pages(Board& b) {
  std::array<int, 4> out{};
  for (unsigned n = 0; n < 4; ++n) {
    auto p = b.nametable(static_cast<std::uint16_t>(0x2000 + n * 0x400));
    out[n] = p ? *p : -1;
  }
  return out;
}

void write(Board& b, const Writes& writes) {
  Time t = 0;
  for (auto [addr, value] : writes) {
    t += 8 * 12;
    b.cpu_write(addr, value, t);
  }
}

void clock(Board& b, int n) {
  for (int i = 0; i < n; ++i) b.cpu_clock(0);
}

std::vector<int> Traffic::run(Board& b, int steps) {
  std::vector<int> seen;
  for (int i = 0; i < steps; ++i) {
    t_ += 12 * (1 + pick(8));
    const unsigned op = pick(100);
    if (op < 35) {
      // The sum runs from $4020 to $FFFF, the whole range the cartridge sees here.
      const auto addr = static_cast<std::uint16_t>(0x4020 + pick(0xBFE0));
      b.cpu_write(addr, static_cast<std::uint8_t>(pick(256)), t_);
    } else if (op < 55) {
      const auto addr = static_cast<std::uint16_t>(0x4020 + pick(0xBFE0));
      auto v = b.cpu_read(addr, t_);
      const auto open = static_cast<std::uint8_t>(pick(256));
      // The upper byte of a read marks the bits the board leaves floating; no answer at all means
      // all eight. With a read of $F005 and an open-bus byte of $A7, the mask is $F0 and the bus
      // value becomes $A5.
      const int mask = v ? (*v >> 8) : 0xFF;
      const auto bus = static_cast<std::uint8_t>(((v ? *v : 0) & ~mask) | (open & mask));
      if (b.wants_read_values()) b.observe_read(addr, bus, t_);
      seen.push_back(v ? *v : -1);
    } else if (op < 80) {
      const auto addr = static_cast<std::uint16_t>(pick(0x3000));
      if (b.wants_ppu_addresses()) b.ppu_address(addr, t_);
      std::optional<std::uint8_t> nt;
      if (addr >= 0x2000) nt = b.nametable(addr);
      // When CIRAM answers, the board's ppu_read is not called, and the page is recorded as 1000
      // plus its number to keep it apart from data bytes.
      auto v = nt ? std::optional<std::uint8_t>() : b.ppu_read(addr, t_);
      seen.push_back(nt ? 1000 + *nt : (v ? *v : -1));
    } else if (op < 88) {
      const auto addr = static_cast<std::uint16_t>(pick(0x3000));
      // Writes to a nametable held in CIRAM do not go to the board.
      if (addr < 0x2000 || !b.nametable(addr)) b.ppu_write(addr, static_cast<std::uint8_t>(pick(256)), t_);
    } else {
      if (b.wants_cpu_clock())
        for (unsigned k = pick(400); k > 0; --k) b.cpu_clock(t_);
    }
    seen.push_back(b.irq());
  }
  return seen;
}

void check_record(const Kind& k) {
  SCOPED_TRACE(k.name);
  BoardPtr a = k.make();
  ASSERT_NE(a->banked(), nullptr);
  // The scope stays in force for all the loads below and holds a clone, so it does not depend on
  // the cartridge inside the board.
  LoadContextScope scope(LoadContext{a->banked()->cartridge.clone()});
  // Traffic before the save moves the fields away from their power-on values, which a new board
  // would hold anyway.
  Traffic(7).run(*a, 1500);
  const Bytes saved = a->save_state();
  EXPECT_EQ(saved.size(), state::encoded_size(*a->banked()) + k.extra);

  // Round trip, and the restored board goes on like the original.
  BoardPtr b = k.make();
  ASSERT_TRUE(b->load_state(saved));
  EXPECT_EQ(b->save_state(), saved);
  EXPECT_EQ(b->banked()->cartridge, a->banked()->cartridge);
  // Both start with seed 23 at time 0, so the boards get the same input for as long as they give
  // the same answers.
  Traffic ta(23), tb(23);
  EXPECT_EQ(ta.run(*a, 3000), tb.run(*b, 3000));
  EXPECT_EQ(a->save_state(), b->save_state());

  // Every cut (only a few inside long byte runs) is refused and changes
  // nothing; bytes after the record are not looked at.
  BoardPtr c = k.make();
  // This board gets traffic of its own, so a refused load that altered something would show
  // against `before`.
  Traffic(5).run(*c, 300);
  const Bytes before = c->save_state();
  const Bytes rec = a->save_state();
  for (std::size_t n = 0; n < rec.size(); n += (n > 64 && n + 64 < rec.size()) ? 97 : 1) {
    Status s = c->load_state(ByteView(rec.data(), n));
    ASSERT_FALSE(s) << n;
    EXPECT_EQ(s.error(), "io error: unexpected end of file") << n;
  }
  // The stride of 97 can jump past the start of the last 64 bytes. With a 1000-byte record it goes
  // from 841 to 938 and misses 936 and 937, which this loop tries.
  for (std::size_t n = rec.size() > 64 ? rec.size() - 64 : 0; n < rec.size(); ++n)
    ASSERT_FALSE(c->load_state(ByteView(rec.data(), n))) << n;
  EXPECT_EQ(c->save_state(), before);
  Bytes longer = rec;
  longer.push_back(0x77);
  EXPECT_TRUE(c->load_state(longer));
  EXPECT_EQ(c->save_state(), rec);
}

}  // namespace boardfix
