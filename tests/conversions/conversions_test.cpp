// The Disk-System-to-cartridge conversion boards: ROM at $6000, RAM laid
// over odd ranges, banks from address lines and reads, the CPU-cycle IRQs,
// and their state records.

#include <gtest/gtest.h>

#include "board_kit.hpp"
#include "short_way_kit.hpp"
#include "cartridge/conversions.hpp"
#include "state/codec.hpp"
#include "state/load_context.hpp"

using namespace tessaron;
using namespace kit;

namespace {

const Bytes& ram_of(const BoardPtr& b) { return b->banked()->prg_ram; }

}  // namespace

TEST(Conversions, PowerOn) {
  struct Row {
    std::uint16_t mapper;
    Prg banks;  // as read at $8000/$A000/$C000/$E000 (RAM reads 0)
    int bank6000;  // -2: RAM or PRG-RAM at $6000
    Pages mirroring;
    bool clocked;
  };
  const Row rows[] = {
      {368, {1, 0, 4, 8}, 2, kHorizontal, true},      {415, {28, 29, 30, 31}, 0, kHorizontal, false},
      {418, {0, 0, 30, 31}, -2, kHorizontal, false},  {557, {0, 0, 30, 31}, -2, kHorizontal, false},
      {535, {28, 29, 0, 31}, 0, kHorizontal, true},   {538, {0, 13, 14, 15}, 1, kVertical, false},
      {539, {12, 0, 0, 15}, -2, kHorizontal, false},  {548, {14, 15, 6, 7}, -2, kHorizontal, true},
      {549, {8, 9, 10, 11}, 0, kHorizontal, false},   {554, {10, 11, 6, 7}, 0, kVertical, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.mapper);
    BoardPtr b = make(r.mapper);
    EXPECT_EQ(prg(*b), r.banks);
    EXPECT_EQ(chr(*b), chr8(0));
    EXPECT_EQ(pages(*b), r.mirroring);
    EXPECT_EQ(b->wants_cpu_clock(), r.clocked);
    EXPECT_FALSE(b->irq());
    if (r.bank6000 >= 0) {
      EXPECT_EQ(bank6000(*b), r.bank6000);
    }
    EXPECT_EQ(cpu(*b, 0x5FFF), -1);
  }
}

TEST(Conversions, Board415LatchAndWriteOnlyRam) {
  BoardPtr b = make(415);
  write(*b, {{0x8000, 0x13}, {0x6000, 0x42}});
  EXPECT_EQ(bank6000(*b), 3);
  EXPECT_EQ(pages(*b), kHorizontal);
  EXPECT_EQ(ram_of(b)[0], 0x42);
  write(*b, {{0xFFFF, 0x05}});
  EXPECT_EQ(bank6000(*b), 5);
  EXPECT_EQ(pages(*b), kVertical);
  EXPECT_EQ(prg(*b), (Prg{28, 29, 30, 31}));
}

TEST(Conversions, Board538) {
  struct Row {
    std::uint8_t v;
    int bank8000, bank6000;
  };
  for (Row r : {Row{0x01, 10, 1}, Row{0x0C, 12, 13}, Row{0x09, 8, 9}, Row{0xF6, 6, 7}}) {
    BoardPtr b = make(538);
    write(*b, {{0xC000 | (r.v << 4), r.v}, {0x8000, 3}, {0xE000, 3}, {0x6000, 3}});
    EXPECT_EQ(prg(*b), (Prg{r.bank8000, 13, 14, 15})) << int(r.v);
    EXPECT_EQ(bank6000(*b), r.bank6000) << int(r.v);
  }
}

TEST(Conversions, Board539RamOverlay) {
  BoardPtr b = make_hashed(539);
  struct Row {
    std::uint16_t addr;
    std::size_t offset;
  };
  const Row rows[] = {{0xC000, 0x0000}, {0xD1FF, 0x11FF}, {0x6000, 0x1200}, {0x60FF, 0x12FF}, {0x6200, 0x1300},
                      {0x6400, 0x1400}, {0x65FF, 0x15FF}, {0x8200, 0x1600}, {0xDF00, 0x1700}, {0xDF80, 0x1780}};
  std::uint8_t v = 1;
  for (const Row& r : rows) {
    write(*b, {{r.addr, v}});
    EXPECT_EQ(ram_of(b)[r.offset], v) << std::hex << r.addr;
    EXPECT_EQ(cpu(*b, r.addr), v) << std::hex << r.addr;
    ++v;
  }
  // Outside the ranges: ROM bank 13 at $6000, the windows above $8000.
  EXPECT_EQ(cpu(*b, 0x6100), hashed(13 * 8192 + 0x100));
  EXPECT_EQ(cpu(*b, 0x6300), hashed(13 * 8192 + 0x300));
  EXPECT_EQ(cpu(*b, 0x6600), hashed(13 * 8192 + 0x600));
  EXPECT_EQ(cpu(*b, 0xD200), hashed(14 * 8192 + 0x1200));
  EXPECT_EQ(cpu(*b, 0x8300), hashed(12 * 8192 + 0x300));
  write(*b, {{0xA000, 0x15}, {0xFFFF, 0x08}, {0xFFFE, 0x00}, {0x8000, 3}});
  EXPECT_EQ(cpu(*b, 0xA000), hashed(5 * 8192));
  EXPECT_EQ(cpu(*b, 0x8000), hashed(12 * 8192));
  EXPECT_EQ(pages(*b), kHorizontal);
  write(*b, {{0xFFFF, 0x00}});
  EXPECT_EQ(pages(*b), kVertical);
}

TEST(Conversions, Board549BankFromAddress) {
  struct Row {
    std::uint16_t addr;
    int bank;
  };
  for (Row r : {Row{0x8008, 2}, Row{0x8004, 1}, Row{0x8020, 12}, Row{0x8028, 14}, Row{0xFFFF, 15}, Row{0xC010, 4}}) {
    BoardPtr b = make(549);
    write(*b, {{r.addr, 0xFF}});
    EXPECT_EQ(bank6000(*b), r.bank) << std::hex << r.addr;
  }
  BoardPtr b = make(549);
  write(*b, {{0x7000, 0x66}});
  EXPECT_EQ(ram_of(b)[0x1000], 0x66);
  EXPECT_EQ(bank6000(*b), 0);
}

TEST(Conversions, Board554SwitchesOnReads) {
  struct Row {
    std::uint16_t addr;
    int bank;  // -1: no switch
  };
  const Row rows[] = {{0xFFFC, 15}, {0xCAB6, 13}, {0xCAD6, 5},  {0xEBE2, 8},
                      {0xEE32, 12}, {0xCAB5, -1}, {0xCAD7, -1}, {0xFFFD, -1}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.addr);
    Cartridge c = kit::cart(554);
    c.prg[7 * 8192 + 0x1FFC] = 0x34;
    BoardPtr b = kit::board(std::move(c));
    write(*b, {{0x6000, 0x77}, {0x8000, 1}});
    EXPECT_EQ(bank6000(*b), 0);
    const int byte = cpu(*b, r.addr);
    if (r.addr == 0xFFFC) {
      EXPECT_EQ(byte, 0x34);  // read from the window as it was
    }
    EXPECT_EQ(bank6000(*b), r.bank < 0 ? 0 : r.bank);
    EXPECT_EQ(chr(*b), chr8(r.bank < 0 ? 0 : r.bank));
    EXPECT_EQ(prg(*b), (Prg{10, 11, 6, 7}));
  }
}

TEST(Conversions, Ks7030) {
  BoardPtr b = make_hashed(347);
  const std::uint64_t fixed = 256 * 1024 - 0x8000;
  EXPECT_EQ(cpu(*b, 0x5FFF), -1);
  EXPECT_EQ(cpu(*b, 0x8000), hashed(fixed));
  EXPECT_EQ(cpu(*b, 0xB7FF), hashed(fixed + 0x37FF));
  EXPECT_EQ(cpu(*b, 0xD800), hashed(fixed + 0x5800));
  EXPECT_EQ(cpu(*b, 0xFFFF), hashed(fixed + 0x7FFF));
  // The bank registers take the address, not the value.
  write(*b, {{0x9003, 0xFF}, {0x8FF5, 0x00}});
  EXPECT_EQ(cpu(*b, 0xC000), hashed(3 * 4096));
  EXPECT_EQ(cpu(*b, 0xCBFF), hashed(3 * 4096 + 0xBFF));
  EXPECT_EQ(cpu(*b, 0x6C00), hashed(3 * 4096 + 0xC00));
  EXPECT_EQ(cpu(*b, 0x6FFF), hashed(3 * 4096 + 0xFFF));
  EXPECT_EQ(cpu(*b, 0x7000), hashed(0x10000 + 5 * 4096));
  EXPECT_EQ(pages(*b), kVertical);
  write(*b, {{0x8008, 0}});
  EXPECT_EQ(pages(*b), kHorizontal);
  EXPECT_EQ(cpu(*b, 0x7FFF), hashed(0x10000 + 0xFFF));
  // The RAM in its three pieces.
  struct Row {
    std::uint16_t addr;
    std::size_t offset;
  };
  std::uint8_t v = 0x10;
  for (Row r : {Row{0x6000, 0}, Row{0x6BFF, 0xBFF}, Row{0xB800, 0xC00}, Row{0xBFFF, 0x13FF}, Row{0xCC00, 0x1400},
                Row{0xD7FF, 0x1FFF}}) {
    write(*b, {{r.addr, v}});
    EXPECT_EQ(ram_of(b)[r.offset], v) << std::hex << r.addr;
    EXPECT_EQ(cpu(*b, r.addr), v) << std::hex << r.addr;
    ++v;
  }
  EXPECT_EQ(ram_of(b).size(), 8192u);
  // ROM writes change nothing.
  write(*b, {{0xA000, 1}, {0xE000, 1}, {0x7000, 1}});
  EXPECT_EQ(cpu(*b, 0x7000), hashed(0x10000));
  // A PRG shorter than 32 KiB keeps the fixed part inside it.
  BoardPtr small = make_hashed(347, 16);
  EXPECT_EQ(cpu(*small, 0x8000), hashed(0));
}

TEST(Conversions, Lh42Registers) {
  for (std::uint16_t m : {418, 557}) {
    SCOPED_TRACE(m);
    BoardPtr b = make(m);
    write(*b, {{0x8000, 6}, {0x8001, 0xF3}, {0x8000, 7}, {0x9FFF, 0x14}, {0x8000, 4}, {0x8001, 9}});
    EXPECT_EQ(prg(*b), (Prg{3, 4, 30, 31}));
    write(*b, {{0x8000, 5}, {0x8001, 0x20}});
    EXPECT_EQ(pages(*b), m == 557 ? kHorizontal : kVertical);
    write(*b, {{0x8000, 5}, {0x8001, 0x01}});
    EXPECT_EQ(pages(*b), m == 557 ? kVertical : kHorizontal);
    write(*b, {{0x6000, 0x3C}});
    EXPECT_EQ(cpu(*b, 0x6000), 0x3C);
  }
}

TEST(Conversions, Yung08) {
  BoardPtr b = make(368);
  const int table[8] = {4, 3, 5, 3, 6, 3, 7, 3};
  for (std::uint8_t v = 0; v < 8; ++v) {
    write(*b, {{static_cast<std::uint16_t>(0x4022 | (v << 9)), static_cast<std::uint8_t>(0xF8 | v)}});
    EXPECT_EQ(prg(*b)[2], table[v]) << int(v);
  }
  write(*b, {{0xC022, 0}, {0x4023, 0}});  // bit 15 is decoded
  EXPECT_EQ(prg(*b)[2], 3);
  write(*b, {{0x4122, 0x75}});
  EXPECT_EQ(b->cpu_read(0x4F22, 0), std::optional<std::uint16_t>(0x35 | 0x8A));
  EXPECT_EQ(edges(*b, 4096 * 2), (std::vector<int>{4096}));  // raised, and it stays
  write(*b, {{0x4122, 0}});
  EXPECT_FALSE(b->irq());
  EXPECT_EQ(as<Yung08>(b).counter, 0);
  EXPECT_TRUE(edges(*b, 5000).empty());
  write(*b, {{0x4122, 1}});
  EXPECT_EQ(edges(*b, 4096), (std::vector<int>{4096}));
}

TEST(Conversions, Lh53) {
  BoardPtr b = make(535, 0, 256, 128, 0);
  write(*b, {{0xB800, 1}, {0xD7FF, 2}, {0x6000, 3}, {0xF000, 5}});
  EXPECT_EQ(cpu(*b, 0xB800), 1);
  EXPECT_EQ(cpu(*b, 0xD7FF), 2);
  EXPECT_EQ(ram_of(b)[0], 1);
  EXPECT_EQ(ram_of(b)[0x1FFF], 2);
  EXPECT_EQ(bank6000(*b), 5);
  EXPECT_EQ(cpu(*b, 0xB7FF), 0xEE);
  EXPECT_EQ(cpu(*b, 0xD800), 0xEE);
  write(*b, {{0xE000, 2}});
  EXPECT_EQ(edges(*b, 20000), (std::vector<int>{7560}));
  write(*b, {{0xEFFF, 0}});
  EXPECT_FALSE(b->irq());
  EXPECT_TRUE(edges(*b, 20000).empty());
}

TEST(Conversions, Ctc15) {
  BoardPtr b = make(548, 0, 256, 128, 0);
  write(*b, {{0x5000, 0xFF}});
  EXPECT_EQ(prg(*b), (Prg{4, 5, 6, 7}));  // latch 7 ^ 5
  write(*b, {{0x4828, 0}, {0x57FF, 0}});  // A5, A3 → latch 6
  EXPECT_EQ(prg(*b), (Prg{6, 7, 6, 7}));
  EXPECT_EQ(edges(*b, 39 * 640), (std::vector<int>{37 * 640, 38 * 640, 39 * 640}));
  write(*b, {{0x4FFC, 0}});  // A2 set: stop and clear
  EXPECT_FALSE(b->irq());
  EXPECT_EQ(as<Ctc15>(b).counter, 0u);
  EXPECT_TRUE(edges(*b, 40 * 640).empty());
  write(*b, {{0x6000, 0x99}});
  EXPECT_EQ(cpu(*b, 0x6000), 0x99);
  EXPECT_EQ(ram_of(b).size(), 8192u);
}

// The three counters from the states at their edges (just before and at
// the count that raises the line, past it, wrapping, stopped, already
// raised, a line the count does not explain): spans of many lengths leave
// each board as its clocks one by one do, and each promises exactly the
// clocks that leave its line alone.
TEST(Conversions, SpansRunAsCyclesOneByOne) {
  using short_way_kit::kNever;
  struct Row {
    const char* name;
    std::uint16_t mapper;
    std::uint64_t counter;
    bool counting, line;
    std::uint64_t quiet;
  };
  const Row rows[] = {
      {"368 from 0", 368, 0, true, false, 0xFFF},
      {"368 one before the wrap", 368, 0xFFE, true, false, 1},
      {"368 at the wrap", 368, 0xFFF, true, false, 0},
      {"368 past 12 bits", 368, 0x1FFE, true, false, 1},
      {"368 raised", 368, 0x800, true, true, kNever},
      {"368 stopped", 368, 0xFFF, false, false, kNever},
      {"535 from 0", 535, 0, true, false, 7559},
      {"535 one before the count", 535, 7558, true, false, 1},
      {"535 at the count", 535, 7559, true, false, 0},
      {"535 past it", 535, 7560, true, false, kNever},
      {"535 wrapping to it", 535, ~std::uint64_t{0} - 2, true, false, 7562},
      {"535 raised", 535, 100, true, true, kNever},
      {"535 stopped", 535, 7559, false, false, kNever},
      {"548 from 0", 548, 0, true, false, 37 * 640 - 1},
      {"548 one before the output rises", 548, 37 * 640 - 2, true, false, 1},
      {"548 as it rises", 548, 37 * 640 - 1, true, false, 0},
      {"548 high", 548, 37 * 640, true, true, 639},
      {"548 as it falls", 548, 38 * 640 - 1, true, true, 0},
      {"548 through the top", 548, 63 * 640 + 5, true, true, 634},
      {"548 past 64 outputs", 548, 64 * 640 - 1, true, false, 37 * 640},
      {"548 with a line the count does not give", 548, 1000, true, true, 0},
      {"548 stopped", 548, 37 * 640 - 1, false, false, kNever},
  };
  for (const Row& r : rows) {
    const auto at_row = [&] {
      BoardPtr b = make(r.mapper);
      EXPECT_TRUE(b->clocks_in_spans());
      if (auto* y = dynamic_cast<Yung08*>(b.get())) {
        y->counter = static_cast<std::uint16_t>(r.counter), y->counting = r.counting, y->irq_line = r.line;
      } else if (auto* l = dynamic_cast<Lh53*>(b.get())) {
        l->counter = r.counter, l->counting = r.counting, l->irq_line = r.line;
      } else {
        auto& c = dynamic_cast<Ctc15&>(*b);
        c.counter = r.counter, c.counting = r.counting, c.irq_line = r.line;
      }
      return b;
    };
    short_way_kit::expect_spans_run_as_cycles(at_row, r.quiet, r.name);
  }
}

// The windows the short way reads from hold what cpu_read gives: the ROM
// bank at $6000, the core's banks and the copies of the windows with RAM
// or 4 KiB banks in them, after writes that move the banks and fill the
// RAM, after a state load and after a battery load, on PRG lengths of a
// power of two and not. Mapper 554 offers only the windows that none of
// its reads can switch.
TEST(Conversions, DirectReadWindowsReadAsTheBoard) {
  const Writes ks7030 = {{0x9003, 0}, {0x8FF5, 0}, {0x6000, 1}, {0x6BFF, 2}, {0xB800, 3}, {0xCC00, 4}, {0xD7FF, 5}};
  short_way_kit::check_window_rows({
      {"347", 347, 256, ks7030, 0x1F},
      {"347 on 24 KiB", 347, 24, ks7030, 0x1F},
      {"347 on 16 KiB", 347, 16, ks7030, 0x1F},
      {"368", 368, 256, {{0x4022, 5}}, 0x1F},
      {"415", 415, 256, {{0x8000, 0x1B}}, 0x1F},
      {"415 on 24 KiB", 415, 24, {{0x8000, 0x05}}, 0x1F},
      {"415 on 20 KiB", 415, 20, {{0x8000, 0x02}}, std::nullopt},
      {"535", 535, 256, {{0xB800, 1}, {0xBFFF, 2}, {0xC000, 3}, {0xD7FF, 4}, {0xF000, 7}}, 0x1F},
      {"535 on 40 KiB", 535, 40, {{0xB800, 1}, {0xF000, 9}}, std::nullopt},
      {"538", 538, 256, {{0xC0F0, 0x0F}}, 0x1F},
      {"539", 539, 256, {{0x6000, 1}, {0x6401, 2}, {0x8200, 3}, {0xC000, 4}, {0xDF00, 5}, {0xA000, 6}}, 0x1F},
      {"549", 549, 256, {{0x803C, 0}}, 0x1F},
      {"554", 554, 256, {}, 0x06},
  });
  Bytes saved(8192);
  for (std::size_t i = 0; i < saved.size(); ++i) saved[i] = static_cast<std::uint8_t>(i * 7 + 1);
  for (const std::uint16_t m : {347, 535, 539}) {
    SCOPED_TRACE(m);
    Cartridge c = cart(m);
    c.info.battery = true;
    BoardPtr b = board(std::move(c));
    ASSERT_TRUE(b->load_battery(saved));
    EXPECT_EQ(short_way_kit::offered_windows(*b), 0x1Fu) << "after a battery load";
  }
}

TEST(ConversionsState, EveryBoardType) {
  const kit::Kind kinds[] = {
      {"347", [] { return make(347); }, 24}, {"368", [] { return make(368); }, 13},
      {"415", [] { return make(415); }, 8},  {"418", [] { return make(418); }, 2},
      {"557", [] { return make(557); }, 2},  {"535", [] { return make(535); }, 18},
      {"538", [] { return make(538); }, 8},  {"539", [] { return make(539); }, 8},
      {"548", [] { return make(548); }, 18}, {"549", [] { return make(549); }, 8},
      {"554", [] { return make(554); }, 8},
  };
  for (const auto& k : kinds) kit::check_record(k);
}

TEST(ConversionsState, RecordBytes) {
  // The bytes after the core, written out from the record layout.
  struct Row {
    const char* name;
    std::uint16_t mapper;
    std::uint64_t prg_kib;
    Writes writes;
    Bytes tail;
  };
  const Row rows[] = {
      // bank7000, bank_c000, then fixed = 16 KiB - 32 KiB as a signed value.
      {"347 on 16 KiB", 347, 16, {}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  //
                                     0x00, 0xC0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"347 on 256 KiB", 347, 256, {{0x9003, 0}, {0x8FF5, 0}},
       {5, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x80, 0x03, 0, 0, 0, 0, 0}},
      {"539 bank6000", 539, 256, {}, {0x0D, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    BoardPtr a = make(row.mapper, 0, row.prg_kib);
    LoadContextScope scope(context_of(*a));
    write(*a, row.writes);
    const Bytes saved = a->save_state();
    ASSERT_EQ(saved.size(), banked_size(*a) + row.tail.size());
    EXPECT_EQ(Bytes(saved.begin() + static_cast<std::ptrdiff_t>(banked_size(*a)), saved.end()), row.tail);
    BoardPtr b = make(row.mapper, 0, row.prg_kib);
    ASSERT_TRUE(b->load_state(saved));
    EXPECT_EQ(b->save_state(), saved);
  }
  BoardPtr small = make(347, 0, 16);
  EXPECT_EQ(as<Ks7030>(small).fixed, -16384);
}

TEST(ConversionsState, Ks7030FixedOffsetFromTheRecordWrapsBelowZero) {
  // Any stored offset loads; the three ROM reads take it modulo the PRG
  // length, negative values included, on power-of-two and other lengths.
  struct Row {
    std::uint64_t prg_kib;
    std::int64_t fixed;
    std::uint64_t at_8000, at_ffff;  // PRG offsets read there
  };
  const Row rows[] = {
      {256, -1, 256 * 1024 - 1, 0x7FFE},
      {24, -8192, 16384, 16384 + 0x7FFF - 24576},
      {24, -1, 24575, 0x7FFE - 24576},
      {24, INT64_MIN, 16384, 16384 + 0x7FFF - 24576},
      {24, INT64_MAX, 8191, 8191 + 0x7FFF - 24576},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.prg_kib) + " KiB, " + std::to_string(r.fixed));
    BoardPtr a = make_hashed(347, r.prg_kib);
    LoadContextScope scope(context_of(*a));
    Bytes rec = a->save_state();
    for (int i = 0; i < 8; ++i)
      rec[rec.size() - 8 + i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(r.fixed) >> (8 * i));
    BoardPtr b = make_hashed(347, r.prg_kib);
    ASSERT_TRUE(b->load_state(rec));
    EXPECT_EQ(as<Ks7030>(b).fixed, r.fixed);
    EXPECT_EQ(b->save_state(), rec);
    EXPECT_EQ(cpu(*b, 0x8000), hashed(r.at_8000));
    EXPECT_EQ(cpu(*b, 0xFFFF), hashed(r.at_ffff));
  }
  // Built on 24 KiB, the offset is -8 KiB: $8000 shows PRG offset 16 KiB.
  BoardPtr built = make_hashed(347, 24);
  EXPECT_EQ(as<Ks7030>(built).fixed, -8192);
  EXPECT_EQ(cpu(*built, 0x8000), hashed(16384));
}

TEST(ConversionsState, DamagedValuesAreRefused) {
  // With the load context set the core starts with the cycle length (8),
  // the PRG marker (1), the CHR-RAM flag (1), the CHR marker (1), then the
  // PRG-RAM's length: the board RAM's length is a count of the same kind.
  const char* ram = "a state with 4096 bytes of board RAM instead of 8192";
  kit::check_patches(
      {
          {"418 mirroring bit", 418, 0, {9}, "a state with mirroring bit 9"},
          {"539 RAM", 539, 11, {0x00, 0x10}, ram, kit::Patch::Start},
          {"535 RAM", 535, 11, {0x00, 0x10}, ram, kit::Patch::Start},
          {"347 RAM", 347, 11, {0x00, 0x10}, ram, kit::Patch::Start},
      },
      [](std::uint16_t m) { return make(m); });
}

TEST(ConversionsState, ResetChangesNothing) {
  for (std::uint16_t m : conversions::kMappers) {
    SCOPED_TRACE(m);
    BoardPtr b = make(m);
    kit::expect_reset_changes_nothing(*b);
  }
}
