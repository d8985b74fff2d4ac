// The machine's bus cycle with stand-in parts: DMA lengths, the PPU access
// point, open bus, $4015 and the controller ports.

#include <gtest/gtest.h>

#include <set>

#include "stand_ins.hpp"
#include "state/codec.hpp"

namespace {

using namespace machinetest;
using tessaron::ConsoleModel;

// LDA #page; STA $4014 with 0, 1 cycles of offset before it: the DMA takes
// 513 cycles on one parity and 514 on the other.
TEST(OamDma, Takes513Or514Cycles) {
  std::set<std::int64_t> seen;
  for (int offset = 0; offset < 2; ++offset) {
    SCOPED_TRACE("offset " + std::to_string(offset));
    Rig rig;
    for (int i = 0; i < 256; ++i) rig.board->mem[0x0700 + i] = 0;
    for (int i = 0; i < 256; ++i) rig.m->ram[0x700 + i] = static_cast<std::uint8_t>(i ^ 0x5A);
    // A 2- or 3-cycle first instruction puts the DMA on either parity.
    if (offset)
      rig.board->load(0x8000, {0xA5, 0x00, 0xA9, 0x07, 0x8D, 0x14, 0x40, 0xEA});
    else
      rig.board->load(0x8000, {0xEA, 0xA9, 0x07, 0x8D, 0x14, 0x40, 0xEA});
    EXPECT_EQ(rig.step(), 2 + offset);
    EXPECT_EQ(rig.step(), 2);  // LDA #
    EXPECT_EQ(rig.step(), 4);  // STA $4014
    const auto dma = rig.step() - 2;  // the NOP after it, halted
    seen.insert(dma);
    // 256 writes of the page, in order, through the PPU and the board.
    std::vector<std::uint8_t> oam;
    for (const auto& a : rig.m->ppu.accesses)
      if (a.write && a.reg == 4) {
        EXPECT_FALSE(a.from_cpu);
        oam.push_back(a.value);
      }
    ASSERT_EQ(oam.size(), 256u);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(oam[i], i ^ 0x5A);
    int board_writes = 0;
    for (const auto& c : rig.board->calls) board_writes += c.kind == 'w' && c.addr == 0x2004;
    EXPECT_EQ(board_writes, 256);
  }
  EXPECT_EQ(seen, (std::set<std::int64_t>{513, 514}));
}

// A lone DMC fetch: halt, dummy, an alignment cycle when needed, the fetch.
TEST(DmcDma, FetchTakesThreeOrFourCycles) {
  std::set<std::int64_t> seen;
  for (int offset = 0; offset < 2; ++offset) {
    Rig rig;
    rig.board->mem[0xC123] = 0x77;
    for (int i = 0; i < offset; ++i) rig.m->apu.step();  // shift the APU parity
    rig.m->apu.dmc.address = 0xC123;
    rig.m->apu.dmc.remaining = 1;
    rig.m->apu.dmc_request = true;
    rig.board->calls.clear();
    const auto stalls = rig.step() - 2;  // a NOP
    seen.insert(stalls);
    EXPECT_EQ(rig.m->apu.dmc.buffer, std::optional<std::uint8_t>(0x77));
    EXPECT_FALSE(rig.m->apu.dmc_request);
    EXPECT_EQ(rig.m->apu.dmc.address, 0xC124);
    // The halted read repeats at the opcode address; the fetch comes last.
    ASSERT_GE(rig.board->calls.size(), 2u);
    EXPECT_EQ(rig.board->calls[rig.board->calls.size() - 3].addr, 0xC123);
  }
  EXPECT_EQ(seen, (std::set<std::int64_t>{3, 4}));
}

// A DMC fetch due during an OAM DMA takes a read slot in place of an OAM
// read: two cycles more, and the OAM bytes still arrive in order.
TEST(DmcDma, FetchInsideOamDma) {
  for (int offset = 0; offset < 2; ++offset) {
    SCOPED_TRACE("offset " + std::to_string(offset));
    std::int64_t plain = 0, with_dmc = 0;
    for (bool dmc : {false, true}) {
      Rig rig;
      for (int i = 0; i < offset; ++i) rig.m->apu.step();
      rig.board->mem[0xC040] = 0x99;
      rig.board->load(0x8000, {0xA9, 0x07, 0x8D, 0x14, 0x40, 0xEA});
      int writes = 0;
      auto* m = rig.m.get();
      if (dmc)
        rig.board->on_write = [&, m](const BusCall& c) {
          if (c.addr == 0x2004 && ++writes == 100) {
            m->apu.dmc.address = 0xC040;
            m->apu.dmc.remaining = 1;
            m->apu.dmc_request = true;
          }
        };
      rig.step();
      rig.step();
      (dmc ? with_dmc : plain) = rig.step() - 2;
      if (dmc) {
        EXPECT_EQ(rig.m->apu.dmc.buffer, std::optional<std::uint8_t>(0x99));
        int n = 0;
        for (const auto& a : rig.m->ppu.accesses) {
          if (!a.write || a.reg != 4) continue;
          EXPECT_EQ(a.value, rig.m->ram[0x700 + n]);
          ++n;
        }
        EXPECT_EQ(n, 256);
      }
    }
    EXPECT_EQ(with_dmc, plain + 2);
  }
}

// Where inside the CPU cycle a PPU register access reaches the PPU, counted
// back from the cycle's end.
TEST(PpuRegisters, AccessPointOfEachModel) {
  struct Row {
    ConsoleModel model;
    std::uint16_t addr;
    bool write;
    Time before_end;
  };
  const std::vector<Row> rows = {
      {ConsoleModel::nes(), 0x2003, true, 12},    {ConsoleModel::famicom(), 0x2003, true, 12},
      {ConsoleModel::nes(), 0x2000, true, 4},     {ConsoleModel::nes(), 0x2007, true, 4},
      {ConsoleModel::nes(), 0x3FFE, true, 4},     {ConsoleModel::nes(), 0x2002, false, 4},
      {ConsoleModel::pal_nes(), 0x2003, true, 7}, {ConsoleModel::dendy(), 0x2003, true, 7},
      {ConsoleModel::pal_nes(), 0x2001, true, 7}, {ConsoleModel::dendy(), 0x2002, false, 7},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.model.name + " $" + std::to_string(row.addr));
    Rig rig(row.model);
    if (row.write)
      rig.board->load(0x8000, {0x8D, std::uint8_t(row.addr), std::uint8_t(row.addr >> 8)});
    else
      rig.board->load(0x8000, {0xAD, std::uint8_t(row.addr), std::uint8_t(row.addr >> 8)});
    rig.m->ppu.accesses.clear();
    rig.step();
    ASSERT_EQ(rig.m->ppu.accesses.size(), 1u);
    const auto& a = rig.m->ppu.accesses[0];
    EXPECT_EQ(a.reg, row.addr & 7u);
    EXPECT_EQ(a.write, row.write);
    EXPECT_EQ(rig.m->t - a.time, row.before_end);
    EXPECT_EQ(rig.m->ppu.time, rig.m->t) << "the PPU runs on to the cycle's end";
  }
}

TEST(PpuRegisters, StatusBitsFiveAndSixAsOfTheCycleEnd) {
  Rig rig;
  rig.board->load(0x8000, {0xAD, 0x02, 0x20});
  rig.m->ppu.read_value = 0x80;
  const Time end = rig.m->t + 4 * 12;
  rig.m->ppu.status_change_at = end - 2;  // after the access point, before the end
  rig.m->ppu.status_after = 0x60;
  rig.step();
  EXPECT_EQ(rig.m->cpu.a, 0xE0);
  EXPECT_EQ(rig.m->data_bus, 0xE0);
}

// The cartridge's answer: low byte data, high byte the bits taken from the
// open bus.
TEST(OpenBus, CartridgeMaskMerges) {
  struct Row {
    const char* name;
    std::optional<std::uint16_t> answer;
    std::uint8_t want;
    bool undriven;
  };
  const std::vector<Row> rows = {
      {"masked", 0x3F40, 0x55, false},
      {"whole byte", 0x0040, 0x40, false},
      {"no answer", std::nullopt, 0x95, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Rig rig;
    rig.board->silent = !row.answer;
    rig.board->forced_answer = row.answer;
    rig.m->data_bus = 0x95;
    rig.m->undriven = false;
    EXPECT_EQ(rig.m->read_decode(0x6000, rig.m->t), row.want);
    EXPECT_EQ(rig.m->data_bus, row.want);
    EXPECT_EQ(rig.m->undriven, row.undriven);
  }
}

TEST(OpenBus, UnmappedRegistersAndUndecodedReads) {
  Rig rig;
  rig.board->load(0x8000, {0xAD, 0x18, 0x40, 0xAD, 0x00, 0x40});
  rig.step();
  EXPECT_EQ(rig.m->cpu.a, 0x40) << "$4018 reads the last byte on the bus: the operand's high byte";
  rig.step();
  EXPECT_EQ(rig.m->cpu.a, 0x40);
}

TEST(Apu, StatusReadLeavesTheDataBusAlone) {
  Rig rig;
  rig.m->data_bus = 0x5A;
  rig.m->internal_bus = 0x20;
  const std::uint8_t v = rig.m->read_decode(0x4015, rig.m->t);
  EXPECT_EQ(v & 0x20, 0x20) << "bit 5 comes from the internal bus";
  EXPECT_EQ(rig.m->data_bus, 0x5A);
  EXPECT_TRUE(rig.m->apu.frame_irq_clear);
  // LDA $4015 then LDA $4018: the open bus still holds the operand byte $40.
  rig.board->load(0x8000, {0xAD, 0x15, 0x40, 0xAD, 0x18, 0x40});
  rig.step();
  rig.step();
  EXPECT_EQ(rig.m->cpu.a, 0x40);
}

// $4018-$401F are not APU registers: a write there leaves the APU as a RAM
// write does.
TEST(Apu, WritesPastTheApuRegistersDoNotReachIt) {
  for (std::uint16_t a = 0x4018; a <= 0x401F; ++a) {
    Rig reg, ram;
    cpu6502::InterruptState st;
    reg.m->cpu_write(a, 0xFF, st);
    ram.m->cpu_write(0x0000, 0xFF, st);
    EXPECT_EQ(tessaron::state::encode_state(reg.m->apu), tessaron::state::encode_state(ram.m->apu));
  }
}

// Requests a DMC fetch of `from` when the CPU reads `at`, so that the next
// read is the one the DMA halts.
void arm_dmc_at(Rig& rig, std::uint16_t at, std::uint16_t from) {
  auto* m = rig.m.get();
  rig.board->on_read = [m, at, from](const BusCall& c) {
    if (c.addr != at || m->apu.dmc.remaining) return;
    m->apu.dmc.address = from;
    m->apu.dmc.remaining = 1;
    m->apu.dmc_request = true;
  };
}

// On NES-001 a run of reads of one port clocks the pad once, after the run;
// on the Famicom and the Dendy every read clocks it. A DMC fetch halting an
// LDA $4016 repeats the read; a fetch from an address whose low bits are not
// $16 ends the run.
TEST(Ports, ReadRunsAndNotices) {
  struct Row {
    ConsoleModel model;
    std::uint16_t from;
    int notices;  // -1: one per read
  };
  const std::vector<Row> rows = {
      {ConsoleModel::nes(), 0xC000, 2},      {ConsoleModel::nes(), 0xC016, 1},
      {ConsoleModel::famicom(), 0xC000, -1}, {ConsoleModel::famicom(), 0xC016, -1},
      {ConsoleModel::dendy(), 0xC000, -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.model.name + " fetching from " + std::to_string(row.from));
    Rig rig(row.model);
    rig.board->load(0x8000, {0xAD, 0x16, 0x40, 0xEA});
    arm_dmc_at(rig, 0x8002, row.from);
    rig.step();
    rig.step();
    const auto& pad = *rig.m->ports.pads[0];
    EXPECT_GE(pad.count('r'), 3);
    EXPECT_EQ(pad.count('n'), row.notices < 0 ? pad.count('r') : row.notices);
  }
}

TEST(Ports, OpenBusBitsAndStrobeDelivery) {
  struct Row {
    ConsoleModel model;
    std::uint16_t addr;
    std::uint8_t want;
  };
  // The high address byte $40 floats in bits 5-7 (and 3-4 on the Famicom's port 1).
  const std::vector<Row> rows = {
      {ConsoleModel::nes(), 0x4016, 0x41},
      {ConsoleModel::nes(), 0x4017, 0x41},
      {ConsoleModel::famicom(), 0x4016, 0x41},
      {ConsoleModel::famicom(), 0x4017, 0x41},
  };
  for (const Row& row : rows) {
    Rig rig(row.model);
    rig.board->load(0x8000, {0xAD, std::uint8_t(row.addr), 0x40});
    rig.step();
    EXPECT_EQ(rig.m->cpu.a, row.want);
  }
  // The Famicom's port 1 also floats bits 3 and 4: LDA $5816 style address.
  Rig fc(ConsoleModel::famicom());
  fc.m->data_bus = 0xFF;
  EXPECT_EQ(fc.m->read_decode(0x4016, fc.m->t), 0xF9);
  Rig nes;
  nes.m->data_bus = 0xFF;
  EXPECT_EQ(nes.m->read_decode(0x4016, nes.m->t), 0xE1);

  // A $4016 write reaches both pads on the next put cycle.
  Rig rig;
  rig.board->load(0x8000, {0x8D, 0x16, 0x40, 0xEA, 0xEA});
  rig.step();
  rig.step();
  EXPECT_EQ(rig.m->ports.pads[0]->count('w'), 1);
  EXPECT_EQ(rig.m->ports.pads[1]->count('w'), 1);
  EXPECT_FALSE(rig.m->strobe);
}

// Devices are read with the PPU run up to the moment of the read, on the DMA
// conflict path too.
TEST(Ports, PpuRunsUpToEveryDeviceRead) {
  Rig rig;
  rig.board->load(0x8000, {0xAD, 0x16, 0x40});
  arm_dmc_at(rig, 0x8002, 0xC016);  // its low bits select $4016 while the CPU is halted there
  rig.step();
  const auto& pad = *rig.m->ports.pads[0];
  ASSERT_GE(pad.count('r'), 2);
  // Every read happened at the end of a distinct cycle, the PPU there already.
  Time last = -1;
  for (const auto& e : pad.events)
    if (e.kind == 'r') {
      EXPECT_EQ(e.ppu_time % 12, 0);
      EXPECT_GT(e.ppu_time, last);
      last = e.ppu_time;
    }
  EXPECT_EQ(last, rig.m->t);
}

// On the PAL NES the DMA unit halts the CPU only on an opcode fetch: a DMC
// request during LDA $4016 waits for the next instruction.
TEST(DmcDma, PalWaitsForTheOpcodeFetch) {
  struct Row {
    ConsoleModel model;
    int pad_reads;
  };
  for (const Row& row : {Row{ConsoleModel::nes(), 3}, Row{ConsoleModel::pal_nes(), 1}}) {
    SCOPED_TRACE(row.model.name);
    Rig rig(row.model);
    rig.board->load(0x8000, {0xAD, 0x16, 0x40, 0xEA});
    arm_dmc_at(rig, 0x8002, 0xC000);
    rig.step();
    EXPECT_GE(rig.m->ports.pads[0]->count('r'), row.pad_reads);
    EXPECT_LE(rig.m->ports.pads[0]->count('r'), row.pad_reads + 1);
    EXPECT_EQ(rig.m->apu.dmc_request, row.pad_reads == 1);
    const auto nop = rig.step() - 2;
    if (row.pad_reads == 1) {
      EXPECT_TRUE(nop == 3 || nop == 4) << nop;  // the fetch halts the opcode read
    } else {
      EXPECT_EQ(nop, 0);
    }
    EXPECT_FALSE(rig.m->apu.dmc_request);
  }
}

// OAM DMA from page $40: the DMA cannot read the 2A03's registers and gets
// the open bus, which holds the byte it wrote last.
TEST(OamDma, RegisterPageReadsOpenBus) {
  Rig rig;
  for (int i = 0x20; i < 0x100; ++i) rig.board->mem[0x4000 + i] = static_cast<std::uint8_t>(i);
  rig.board->load(0x8000, {0xA9, 0x40, 0x8D, 0x14, 0x40, 0xEA});
  rig.step();
  rig.step();
  rig.step();
  std::vector<std::uint8_t> oam;
  for (const auto& a : rig.m->ppu.accesses)
    if (a.write && a.reg == 4) oam.push_back(a.value);
  ASSERT_EQ(oam.size(), 256u);
  for (int i = 0; i < 0x20; ++i) EXPECT_EQ(oam[i], 0xEA) << i;  // the halted opcode read's byte
  for (int i = 0x20; i < 0x100; ++i) EXPECT_EQ(oam[i], i);
}

// What the board sees: every write after the console handled it, reads
// below $4020 only when it snoops (its answer ignored), read values and
// cycle clocks only when it asks.
TEST(Board, CallsFollowItsCapabilities) {
  for (bool asks : {false, true}) {
    SCOPED_TRACE(asks ? "asking board" : "plain board");
    Rig rig(ConsoleModel::nes(), [&](FlatBoard& b) { b.snoops = b.wants_clock = b.wants_values = asks; });
    rig.board->mem[0x2002] = 0x11;  // a snooped answer must not reach the CPU
    rig.board->mem[0x0123] = 0x22;
    auto* m = rig.m.get();
    bool ram_first = false;
    rig.board->on_write = [&, m](const BusCall& c) {
      if (c.addr == 0x0123) ram_first = m->ram[0x123] == 0x5A;
    };
    rig.m->ppu.read_value = 0x80;
    // LDA #$5A; STA $0123; LDA $2002; LDA $0123
    rig.board->load(0x8000, {0xA9, 0x5A, 0x8D, 0x23, 0x01, 0xAD, 0x02, 0x20, 0xAD, 0x23, 0x01});
    rig.step();
    rig.step();
    EXPECT_TRUE(ram_first);
    rig.board->calls.clear();
    rig.step();
    EXPECT_EQ(rig.m->cpu.a, 0xA0);  // the register's $80 with bit 5 of the PPU's status
    rig.step();
    EXPECT_EQ(rig.m->cpu.a, 0x5A);
    int low_reads = 0;
    for (const auto& c : rig.board->calls) low_reads += c.kind == 'r' && c.addr < 0x4020;
    EXPECT_EQ(low_reads, asks ? 2 : 0);
    EXPECT_EQ(rig.board->clocks > 0, asks);
    EXPECT_EQ(rig.board->observed.empty(), !asks);
  }
}

TEST(Interrupts, PpuNmiAndBoardIrqReachTheCpu) {
  Rig rig;
  rig.m->ppu.nmi_at = rig.m->t + 12 * 3;
  for (int i = 0; i < 4 && rig.m->cpu.pc != 0x9000; ++i) rig.step();
  EXPECT_EQ(rig.m->cpu.pc, 0x9000);
  // A board IRQ with I clear.
  Rig b;
  b.board->load(0x8000, {0x58, 0xEA, 0xEA, 0xEA});
  b.step();
  b.m->apu.irq = true;  // the APU's line
  for (int i = 0; i < 4 && b.m->cpu.pc != 0xA000; ++i) b.step();
  EXPECT_EQ(b.m->cpu.pc, 0xA000);
}

TEST(Reset, ResetsApuBoardAndPpuAsTheModelSays) {
  struct Row {
    ConsoleModel model;
    int ppu_resets;
  };
  for (const Row& row : {Row{ConsoleModel::nes(), 1}, Row{ConsoleModel::pal_nes(), 1},
                         Row{ConsoleModel::famicom(), 0}, Row{ConsoleModel::dendy(), 0}}) {
    SCOPED_TRACE(row.model.name);
    Rig rig(row.model);
    rig.step();
    rig.m->ram[5] = 0x42;
    rig.m->reset();
    EXPECT_EQ(rig.m->ppu.soft_resets, row.ppu_resets);
    EXPECT_EQ(rig.board->resets, 1);
    EXPECT_EQ(rig.step(), 7);
    EXPECT_EQ(rig.m->cpu.pc, 0x8000);
    EXPECT_EQ(rig.m->ram[5], 0x42);
  }
}

TEST(Frames, RunFramesStopsAtTheNextFrame) {
  Rig rig;
  rig.m->run_frames(2);
  EXPECT_EQ(rig.m->ppu.frame, 2u);
  EXPECT_LT(rig.m->ppu.time - 2 * rig.m->ppu.frame_ticks, 12 * 8);
  EXPECT_GT(rig.m->instructions, 10000u);
}

}  // namespace
