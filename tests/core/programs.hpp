#pragma once
// The small test programs the core tests run.

#include "rom_builder.hpp"

namespace programs {

using namespace op;

// Waits for the start of vertical blank by polling $2002.
inline void wait_vblank(Asm& a, const std::string& name) {
  a.label(name).op16(BIT_ABS, 0x2002).branch(BPL, name);
}

inline void start(Asm& a) {
  a.op(SEI).op(CLD).op(LDX_IMM, 0xFF).op(TXS);
  a.op16(BIT_ABS, 0x2002);
  wait_vblank(a, "warm1");
  wait_vblank(a, "warm2");
}

// Left half of the screen in colour $20, right half in $0F: tile 1 (solid
// colour 3) fills the left 16 columns of every row.
inline tessaron::Bytes half_picture() {
  Asm a(0x8000);
  start(a);
  auto set_address = [&](std::uint16_t addr) {
    a.op(LDA_IMM, static_cast<std::uint8_t>(addr >> 8)).op16(STA_ABS, 0x2006);
    a.op(LDA_IMM, static_cast<std::uint8_t>(addr)).op16(STA_ABS, 0x2006);
  };
  set_address(0x3F00);
  for (std::uint8_t c : {0x0F, 0x00, 0x10, 0x20}) a.op(LDA_IMM, c).op16(STA_ABS, 0x2007);
  set_address(0x2000);
  a.op(LDY_IMM, 30).label("row");
  a.op(LDX_IMM, 16).op(LDA_IMM, 1).label("left").op16(STA_ABS, 0x2007).op(DEX).branch(BNE, "left");
  a.op(LDX_IMM, 16).op(LDA_IMM, 0).label("right").op16(STA_ABS, 0x2007).op(DEX).branch(BNE, "right");
  a.op(DEY).branch(BNE, "row");
  a.op(LDX_IMM, 64).op(LDA_IMM, 0).label("attr").op16(STA_ABS, 0x2007).op(DEX).branch(BNE, "attr");
  a.op(LDA_IMM, 0).op16(STA_ABS, 0x2005).op16(STA_ABS, 0x2005).op16(STA_ABS, 0x2000);
  a.op(LDA_IMM, 0x0A).op16(STA_ABS, 0x2001);
  a.label("forever").jmp("forever");
  tessaron::Bytes chr(8192, 0);
  for (int i = 16; i < 32; ++i) chr[static_cast<std::size_t>(i)] = 0xFF;
  return nrom_image(a.finish(), chr, false);
}

// Colours $00-$3F as 64 bands of three lines each, top to bottom. Rendering
// stays off: the picture processor then shows the palette entry its address
// points at, so each band writes its colour to $3F01 and points there again.
// The first band starts about 21 lines after vertical blank begins.
inline tessaron::Bytes colour_bands() {
  Asm a(0x8000);
  start(a);
  wait_vblank(a, "frame");
  a.op(LDX_IMM, 5).label("blank").op(LDY_IMM, 95).label("blank_y").op(DEY).branch(BNE, "blank_y");
  a.op(DEX).branch(BNE, "blank");
  a.op(LDX_IMM, 0).label("band");
  auto point_at_entry_1 = [&] {
    a.op(LDA_IMM, 0x3F).op16(STA_ABS, 0x2006).op(LDA_IMM, 0x01).op16(STA_ABS, 0x2006);
  };
  point_at_entry_1();
  a.op16(STX_ABS, 0x2007);
  point_at_entry_1();
  // 343 cycles a band, three lines of 113.67.
  a.op(LDY_IMM, 61).label("line").op(DEY).branch(BNE, "line");
  a.op(INX).op(CPX_IMM, 64).branch(BNE, "band");
  a.jmp("frame");
  return nrom_image(a.finish(), {}, false);
}

// Every frame: the eight bits of $4016 into $6000 and of $4017 into $6001
// (first bit read in bit 0), $6003 copied to $6004, and $6002 counted up.
// The battery bit makes $6000-$7FFF the save RAM.
inline tessaron::Bytes pad_reader() {
  Asm a(0x8000);
  start(a);
  wait_vblank(a, "frame");
  a.op(LDA_IMM, 1).op16(STA_ABS, 0x4016).op(LDA_IMM, 0).op16(STA_ABS, 0x4016);
  for (std::uint16_t port : {0x4016, 0x4017}) {
    std::string l = "bits" + std::to_string(port);
    a.op(LDX_IMM, 8).label(l).op16(LDA_ABS, port).op(LSR_A).op16(ROR_ABS, static_cast<std::uint16_t>(0x6000 + (port - 0x4016)));
    a.op(DEX).branch(BNE, l);
  }
  a.op16(LDA_ABS, 0x6003).op16(STA_ABS, 0x6004).op16(INC_ABS, 0x6002);
  a.jmp("frame");
  return nrom_image(a.finish(), {}, true);
}

// Every frame: 24 reads of each port after a strobe. Data line D0 of the
// reads goes to $6000-$6002 ($4016) and $6010-$6012 ($4017), D1 to
// $6008-$600A and $6018-$601A, eight reads per byte, the first in bit 0.
inline tessaron::Bytes port_reader() {
  Asm a(0x8000);
  start(a);
  wait_vblank(a, "frame");
  a.op(LDA_IMM, 1).op16(STA_ABS, 0x4016).op(LDA_IMM, 0).op16(STA_ABS, 0x4016);
  for (std::uint16_t port = 0; port < 2; ++port) {
    std::string b = "byte" + std::to_string(port), r = "read" + std::to_string(port);
    auto base = static_cast<std::uint16_t>(0x6000 + port * 0x10);
    a.op(LDX_IMM, 0).label(b).op(LDY_IMM, 8).label(r);
    a.op16(LDA_ABS, static_cast<std::uint16_t>(0x4016 + port)).op(LSR_A).op16(ROR_ABS_X, base);
    a.op(LSR_A).op16(ROR_ABS_X, static_cast<std::uint16_t>(base + 8)).op(DEY).branch(BNE, r);
    a.op(INX).op(CPX_IMM, 3).branch(BNE, b);
  }
  a.jmp("frame");
  return nrom_image(a.finish(), {}, true);
}

}  // namespace programs
