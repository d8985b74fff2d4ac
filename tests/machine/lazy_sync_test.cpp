// The PPU may run behind the CPU between the points that can see it, and
// most read cycles take a short way; both must give exactly what running
// the PPU on every CPU cycle and every step of every cycle give. Pairs of
// machines, one with the catch-up and the short reads switched off, run
// scripted games and public test ROMs side by side; their whole records
// and pictures are compared after every frame and at odd instruction
// boundaries.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "asm6502.hpp"
#include "board/machine.hpp"
#include "build_kind.hpp"
#include "cartridge/connector.hpp"
#include "cartridge/fds.hpp"
#include "cartridge/fds_disk.hpp"
#include "rom_harness.hpp"
#include "same_runs.hpp"

namespace {

using tessaron::Bytes;
using tessaron::ConsoleModel;
using tessaron::Machine;

// The Disk System's RAM adapter in the slot: the scripted game is its BIOS.
constexpr unsigned kDiskSystem = 20;

using asm6502::Asm;
using same_runs::expect_same_runs;
using same_runs::mix;

// A game of 32 KiB PRG and 8 KiB CHR on `mapper` (0, 1, 2, 4; the VRC6 and
// VRC7 boards 24 and 85 and the Namco 163 board 19, whose sound and IRQ run
// on CPU cycles, and the Kaiser board 142, whose IRQ counter does; the Namco
// 108 boards 154 and 206 and mapper 210), or with
// kDiskSystem the 8 KiB BIOS of a Disk System game that fills CHR-RAM, runs
// its main loop from the adapter's RAM, streams the disk with a byte IRQ
// (or, with `motor` false, polls the stopped drive), and runs the timer
// IRQ and the wave and modulation units. Its NMI handler runs OAM DMA, sets
// the scroll and a varying $2000 (pattern tables, 8x16 sprites), then
// spends the frame switching rendering off and on, rewriting $2006 / $2005
// / $2000 / $2003, writing $2004, reading $2007 / $2004 and switching the
// board's banks and mirroring and reading its registers at moments that
// move from frame to frame. The MMC3's and the Namco 163's IRQs fire
// mid-frame and move the scroll, as does the Disk System's timer IRQ. The
// DMC plays throughout; the main loop reads the pad port.
Bytes scripted_game(unsigned mapper, bool motor = true) {
  const std::uint8_t frame = 0x10;
  const bool fds = mapper == kDiskSystem;
  // The drive's control byte: motor on (or off), read mode, transfer and byte IRQ on.
  const std::uint8_t control = motor ? 0xC5 : 0xC4;
  Asm a(0xE000);
  // Mapper hooks: A holds a varying value.
  auto mapper_write = [&](bool in_nmi) {
    if (mapper == 1) {
      // Five serial writes to the CHR bank 0 register; a wide value also
      // switches the mirroring through the control register.
      for (int i = 0; i < 5; ++i) {
        a.sta(0xA000);
        a.b({0x4A});  // LSR A
      }
      a.lda_zp(frame).b({0x29, 0x01, 0x09, 0x1E});  // AND #1 ORA #$1E: 4 KiB CHR, mirroring
      for (int i = 0; i < 5; ++i) {
        a.sta(0x8000);
        a.b({0x4A});
      }
    } else if (mapper == 24) {
      a.sta(0xD000);                                     // CHR bank 0
      if (!in_nmi) a.sta(0x9001).sta(0xB001);            // a pulse's and the saw's pitch
      a.lda_zp(frame).b({0x29, 0x0C, 0x09, 0x80}).sta(0xB003);  // mirroring, RAM on
      if (in_nmi) {
        // The IRQ counter from a latch of $80-$FF, counting scanlines on
        // even frames and cycles on odd ones; the handler stops it.
        a.lda_zp(frame).b({0x09, 0x80}).sta(0xF000);                          // ORA #$80
        a.lda_zp(frame).b({0x29, 0x01, 0x0A, 0x0A, 0x09, 0x02}).sta(0xF001);  // AND #1 ASL ASL ORA #2
      } else {
        a.lda_zp(frame).b({0x29, 0x06}).sta(0x9003);  // the frequency shift
      }
    } else if (mapper == 85) {
      a.sta(0xA000);  // CHR bank 0
      if (!in_nmi) {
        // Channel 0's frequency, low byte; the chip takes each write over in its own time.
        a.b({0x48}).lda(0x10).sta(0x9010).delay(8).b({0x68}).sta(0x9030).delay(8);  // PHA ... PLA
      }
      a.lda_zp(frame).b({0x29, 0x03}).sta(0xE000);  // mirroring, the sound on
      if (in_nmi) {
        // The IRQ counter as on the VRC6.
        a.lda_zp(frame).b({0x09, 0x80}).sta(0xE010);
        a.lda_zp(frame).b({0x29, 0x01, 0x0A, 0x0A, 0x09, 0x02}).sta(0xF000);
      }
    } else if (mapper == 4) {
      a.b({0x48}).lda(0x02).sta(0x8000).b({0x68}).sta(0x8001);  // CHR register 2 (or 6 with inversion)
      a.lda_zp(frame).sta(0xA000);                               // mirroring
      if (in_nmi) {
        a.lda_zp(frame).b({0x29, 0x7F, 0x09, 0x08}).sta(0xC000);  // latch 8-127
        a.sta(0xC001).sta(0xE001);
      }
    } else if (mapper == 19) {
      a.sta(0x8000);                                     // CHR bank 0
      a.lda_zp(frame).b({0x29, 0xE1}).sta(0xC800);       // nametable 1: a CIRAM page or a CHR page
      if (in_nmi) {
        // The IRQ counter from $58xx-$5Fxx: it reaches $7FFF mid-frame.
        a.lda_zp(frame).sta(0x5000).b({0x29, 0x07, 0x09, 0xD8}).sta(0x5800);
      } else {
        // The chip RAM port, stepping, and the counter read back.
        a.lda_zp(frame).b({0x29, 0x3F, 0x09, 0x80}).sta(0xF800);
        a.op_abs(0xAD, 0x4800).op_abs(0x99, 0x0320).op_abs(0xAD, 0x4800).op_abs(0x99, 0x0322);  // LDA, STA abs,Y
        a.b({0x98}).sta(0x4800);
        a.op_abs(0xAD, 0x5000).op_abs(0x99, 0x0324).op_abs(0xAD, 0x5800).op_abs(0x99, 0x0326);
      }
    } else if (mapper == 142) {
      a.b({0x48}).lda(0x04).sta(0xE000).b({0x68}).sta(0xF000);  // the ROM bank at $6000
      a.b({0x48}).lda(0x01).sta(0xE000).b({0x68}).sta(0xF000);  // the PRG bank at $8000
      if (in_nmi) {
        // The counter from a reload of $D800-$D8F0: it overflows mid-frame.
        a.lda(0x00).sta(0x8000).lda_zp(frame).sta(0x9000).lda(0x08).sta(0xA000).lda(0x0D).sta(0xB000);
        a.lda(0x02).sta(0xC000);
      } else {
        a.op_abs(0xAD, 0x6123).op_abs(0x99, 0x0328);  // the $6000 bank read back: LDA abs; STA abs,Y
      }
    } else if (mapper == 154) {
      a.sta(0x8000).sta(0x8001);  // a bank register, and the one-screen page from bit 6
    } else if (mapper == 206) {
      a.b({0x48}).lda(0x02).sta(0x8000).b({0x68}).sta(0x8001);  // CHR register 2
    } else if (mapper == 210) {
      a.sta(0x8000);                // CHR bank 0
      a.lda_zp(frame).sta(0xE000);  // mirroring and PRG bank 0
    } else if (fds) {
      a.b({0x0A, 0x0A, 0x29, 0x08, 0x09, control}).sta(0x4025);  // mirroring from bit 1: ASL ASL AND ORA
      if (in_nmi) {
        // The timer restarts from a reload of $08xx-$0Fxx; the wave's pitch.
        a.lda_zp(frame).sta(0x4020).b({0x29, 0x0F, 0x09, 0x08}).sta(0x4021).lda(0x03).sta(0x4022);
        a.lda_zp(frame).sta(0x4082);
      } else {
        // The sound unit's state read back; the modulation counter and the
        // volume gain written.
        for (std::uint16_t r : {0x4090, 0x4091, 0x4094, 0x4096, 0x4097})
          a.op_abs(0xAD, r).op_abs(0x99, static_cast<std::uint16_t>(0x0320 + 2 * (r - 0x4090)));
        a.lda_zp(frame).sta(0x4085).b({0x09, 0x80}).sta(0x4080);  // ORA #$80: the gain itself
      }
    }
  };

  a.label("reset").b({0x78, 0xD8, 0xA2, 0xFF, 0x9A});  // SEI CLD LDX #$FF TXS
  for (int i = 0; i < 2; ++i) {
    const std::string w = "vbl" + std::to_string(i);
    a.label(w).op_abs(0x2C, 0x2002).branch(0x10, w);  // BIT $2002; BPL
  }
  if (fds) a.lda(0x83).sta(0x4023);  // disk and sound registers on, the watchdog on
  // Nametables and palette: 4 KiB of varying bytes from $2000; on the
  // Disk System 12 KiB from $0000, CHR-RAM included.
  a.lda(fds ? 0x00 : 0x20).sta(0x2006).lda(0x00).sta(0x2006).b({0xA0, 0x00, 0xA2, static_cast<std::uint8_t>(fds ? 0x30 : 0x10)});
  a.label("fill").b({0x98, 0x45, 0x12}).sta(0x2007).b({0xE6, 0x12, 0xC8}).branch(0xD0, "fill");
  a.b({0xE6, 0x12, 0xCA}).branch(0xD0, "fill");  // INC $12 DEX: each page differs from the last
  // Sprites at $0200: 256 varying bytes.
  a.b({0xA2, 0x00}).label("oam").b({0x8A, 0x45, 0x12, 0x0A, 0x45, 0x13, 0x9D, 0x00, 0x02, 0xE6, 0x13, 0xE8}).branch(
      0xD0, "oam");
  if (mapper == 1) a.lda(0x80).sta(0x8000);  // reset the serial port
  if (mapper == 19) {
    // Chip RAM: 128 varying bytes (the channels' registers, three channels
    // on); PRG bank 0 with the sound on.
    a.lda(0x80).sta(0xF800).b({0xA2, 0x00});
    a.label("chip").b({0x8A, 0x0A, 0x49, 0x5A}).sta(0x4800).b({0xE8}).branch(0x10, "chip");  // TXA ASL EOR; INX BPL
    a.lda(0x00).sta(0xE000);
  }
  if (mapper == 24) {
    // The three channels on: the first pulse at duty 5, the second constant,
    // the saw at rate 42.
    const std::pair<std::uint16_t, std::uint8_t> regs[] = {{0x9000, 0x4F}, {0x9001, 0x40}, {0x9002, 0x81},
                                                           {0xA000, 0x8A}, {0xA001, 0x70}, {0xA002, 0x80},
                                                           {0xB000, 0x2A}, {0xB001, 0xA0}, {0xB002, 0x80}};
    for (const auto& [r, v] : regs) a.lda(v).sta(r);
  }
  if (mapper == 85) {
    // FM channels 0-2: a built-in instrument at full volume, a frequency,
    // block 4 keyed on.
    for (std::uint8_t ch = 0; ch < 3; ++ch) {
      const std::pair<std::uint8_t, std::uint8_t> regs[] = {
          {0x30 + ch, static_cast<std::uint8_t>((ch + 1) << 4)}, {0x10 + ch, static_cast<std::uint8_t>(0x58 + ch * 0x20)}, {0x20 + ch, 0x19}};
      for (const auto& [r, v] : regs) a.lda(r).sta(0x9010).delay(8).lda(v).sta(0x9030).delay(8);
    }
  }
  if (fds) {
    // The wave: 64 varying samples.
    a.lda(0x80).sta(0x4089).b({0xA2, 0x00});
    a.label("wave").b({0x8A, 0x45, 0x12}).op_abs(0x9D, 0x4040).b({0xE8, 0xE0, 0x40}).branch(0xD0, "wave");
    a.lda(0x00).sta(0x4089).lda(0xA0).sta(0x4080);  // full master volume; volume gain $20
    // The modulation table, then the unit running with a rising depth.
    a.lda(0x80).sta(0x4087).b({0xA2, 0x20});
    a.label("mod").b({0x8A}).sta(0x4088).b({0xCA}).branch(0xD0, "mod");
    a.lda(0x05).sta(0x4086).lda(0x00).sta(0x4087).lda(0x48).sta(0x4084).lda(0x20).sta(0x408A);
    a.lda(0x00).sta(0x4082).lda(0x02).sta(0x4083);
    // The timer (repeating), the drive.
    a.lda(0x00).sta(0x4020).lda(0x0C).sta(0x4021).lda(0x03).sta(0x4022);
    a.lda(control).sta(0x4025);
    // The main loop, copied to the adapter's RAM at $6000: INC $11; LDA $6123;
    // LDA $4032; AND #1; BEQ +3; INC $0331 (counts reads without a disk); JMP $6000.
    const std::uint8_t loop[] = {0xE6, 0x11, 0xAD, 0x23, 0x61, 0xAD, 0x32, 0x40, 0x29, 0x01,
                                 0xF0, 0x03, 0xEE, 0x31, 0x03, 0x4C, 0x00, 0x60};
    for (std::size_t i = 0; i < sizeof loop; ++i) a.lda(loop[i]).sta(static_cast<std::uint16_t>(0x6000 + i));
  }
  a.lda(0).b({0x85, frame});
  mapper_write(true);
  // DMC: looping, fast, from $C000.
  a.lda(0x40).sta(0x4017);  // no frame IRQ
  a.lda(0x4F).sta(0x4010).lda(0x00).sta(0x4012).lda(0xFF).sta(0x4013).lda(0x10).sta(0x4015);
  a.lda(0x80).sta(0x2000).lda(0x1E).sta(0x2001).b({0x58});  // NMI on, rendering on, CLI
  // The main loop also reads an address no cartridge here answers. It
  // switches the PRG bank at $8000 and the PRG-RAM on and off (mappers 1, 2
  // and 4) and sums what it reads there right after, writes the sum to
  // PRG-RAM, and stores with SHX, whose value depends on whether a DMA
  // stall delayed the read before it.
  if (fds) {
    a.op_abs(0x4C, 0x6000);
  } else {
    a.label("main").b({0xE6, 0x11});
    if (mapper == 1) {
      a.lda_zp(0x11).b({0x29, 0x11});  // AND #$11: 16 KiB bank 0 or 1, PRG-RAM on or off
      for (int i = 0; i < 5; ++i) a.sta(0xE000).b({0x4A});
    } else if (mapper == 2) {
      a.lda_zp(0x11).b({0x29, 0x01}).sta(0x8000);  // 16 KiB bank 0 or 1 (ANDed with the ROM byte there)
    } else if (mapper == 4) {
      a.lda(0x06).sta(0x8000).lda_zp(0x11).sta(0x8001);  // 8 KiB bank at $8000
      a.lda_zp(0x11).b({0x0A, 0x29, 0x80}).sta(0xA001);  // ASL AND #$80: PRG-RAM on or off
    }
    a.op_abs(0xAD, 0x8000 + 0x123).b({0x18}).op_abs(0x6D, 0x0341).sta(0x0341);  // CLC ADC abs
    a.op_abs(0xAD, 0x6123).b({0x18}).op_abs(0x6D, 0x0342).sta(0x0342).op_abs(0xAD, 0x0341).sta(0x6123);
    a.b({0xA2, 0xFF, 0xA4, 0x11}).op_abs(0x9E, 0x0400);  // LDX #$FF LDY $11 SHX $0400,Y
    a.op_abs(0xAD, 0x4123).jump(0x4C, "main");
  }

  // The handler lets the scanline IRQ in while it runs.
  a.label("nmi").b({0x48, 0x8A, 0x48, 0x98, 0x48, 0x58});  // PHA TXA PHA TYA PHA CLI
  a.b({0xE6, frame}).lda(0x02).sta(0x4014).op_abs(0xAD, 0x4016);
  a.lda_zp(frame).sta(0x2005).sta(0x2005);
  a.lda_zp(frame).b({0x29, 0x39, 0x09, 0x80}).sta(0x2000);  // AND #$39 ORA #$80
  a.lda_zp(frame);
  mapper_write(true);
  a.delay_zp(frame);
  a.b({0xA0, 0x03});  // LDY #3
  a.label("mid");
  a.delay_zp(frame).delay(0xC0);
  a.lda_zp(frame).b({0x29, 0x1E}).sta(0x2001);  // rendering bits of the frame number
  a.delay(0x03).lda(0x1E).sta(0x2001);
  a.lda(0x21).sta(0x2006).lda_zp(frame).sta(0x2006);
  a.lda_zp(frame).sta(0x2005).b({0x98}).sta(0x2005);
  a.op_abs(0xAD, 0x2007).op_abs(0xAD, 0x2002);
  a.lda_zp(frame).sta(0x2003).sta(0x2004).op_abs(0xAD, 0x2004);  // OAM address, data, read
  a.b({0x98, 0x45, frame}).b({0x29, 0x39, 0x09, 0x80}).sta(0x2000);
  a.delay(0x30);              // the board write comes long after the last PPU access
  a.b({0x98, 0x65, frame});  // TYA ADC frame
  mapper_write(false);
  a.b({0x88}).branch(0xF0, "mid_done").jump(0x4C, "mid").label("mid_done");  // DEY BEQ; JMP: the loop is long
  a.b({0x68, 0xA8, 0x68, 0xAA, 0x68, 0x40});  // PLA TAY PLA TAX PLA RTI

  // The IRQ handler turns the IRQ off until the next frame and moves the
  // scroll; on the Disk System it acknowledges the timer and the drive, and
  // only the timer moves the scroll.
  a.label("irq").b({0x48, 0xE6, 0x14});
  if (mapper == 19) {
    a.op_abs(0xAD, 0x5000).sta(0x0310).op_abs(0xAD, 0x5800).sta(0x0311).lda(0x00).sta(0x5800);
  } else if (fds) {
    a.op_abs(0xAD, 0x4030).sta(0x0310).b({0x4A}).branch(0x90, "no_timer");  // LSR A; BCC
    a.b({0xE6, 0x15, 0xD0, 0x02, 0xE6, 0x16});  // the timer IRQs counted in $15-$16
    a.lda_zp(frame).sta(0x2005).sta(0x2005);
    a.label("no_timer").op_abs(0xAD, 0x4031).sta(0x0311).op_abs(0xAD, 0x4032).sta(0x0312);
    a.b({0x68, 0x40});
  } else if (mapper == 24) {
    a.sta(0xF002);  // acknowledged, the counter stops
  } else if (mapper == 85) {
    a.sta(0xF010);
  } else if (mapper == 142) {
    a.lda(0x00).sta(0xC000);  // acknowledged, the counter stops
  } else {
    a.sta(0xE000);
  }
  if (!fds) a.lda_zp(frame).sta(0x2005).sta(0x2005).b({0x68, 0x40});
  const std::vector<std::uint8_t> code = a.finish();
  if (fds) {
    // Clear of the changer's disk-check entry point.
    EXPECT_LT(code.size(), tessaron::FdsAuto::kCheckDiskEntry - 0xE000u);
    Bytes bios(8192, 0xEA);
    std::copy(code.begin(), code.end(), bios.begin());
    const std::uint16_t vectors[3] = {a.at("nmi"), a.at("reset"), a.at("irq")};
    for (int i = 0; i < 3; ++i) {
      bios[0x1FFA + 2 * i] = static_cast<std::uint8_t>(vectors[i]);
      bios[0x1FFB + 2 * i] = static_cast<std::uint8_t>(vectors[i] >> 8);
    }
    return bios;
  }

  Bytes img(16 + 0x8000 + 0x2000, 0);
  const std::uint8_t header[16] = {'N',
                                   'E',
                                   'S',
                                   0x1A,
                                   2,
                                   1,
                                   static_cast<std::uint8_t>(((mapper & 0xF) << 4) | 1),
                                   static_cast<std::uint8_t>(mapper & 0xF0)};
  std::copy(header, header + 16, img.begin());
  std::uint8_t* prg = img.data() + 16;
  for (std::size_t i = 0; i < 0x8000; ++i) prg[i] = static_cast<std::uint8_t>(mix(i));
  std::copy(code.begin(), code.end(), prg + 0x6000);
  const std::uint16_t vectors[3] = {a.at("nmi"), a.at("reset"), a.at("irq")};
  for (int i = 0; i < 3; ++i) {
    prg[0x7FFA + 2 * i] = static_cast<std::uint8_t>(vectors[i]);
    prg[0x7FFB + 2 * i] = static_cast<std::uint8_t>(vectors[i] >> 8);
  }
  for (std::size_t i = 0; i < 0x2000; ++i) img[16 + 0x8000 + i] = static_cast<std::uint8_t>(mix(i + 99) & mix(i + 7));
  return img;
}

// A one-sided disk in the headed "fds" form: the information block, the
// file count and one file of 300 varying bytes.
Bytes disk_image() {
  Bytes side = {1, '*', 'N', 'I', 'N', 'T', 'E', 'N', 'D', 'O', '-', 'H', 'V', 'C', '*', 0x01, 'L', 'A', 'Z', 'Y', ' '};
  side.resize(56, 0);
  const std::uint8_t files[] = {2, 1, 3, 0, 0, 'L', 'A', 'Z', 'Y', ' ', ' ', ' ', ' ', 0x00, 0x60, 0x2C, 0x01, 0, 4};
  side.insert(side.end(), std::begin(files), std::end(files));
  for (std::uint32_t i = 0; i < 300; ++i) side.push_back(static_cast<std::uint8_t>(mix(i + 3)));
  side.resize(tessaron::kFdsSideBytes, 0);
  Bytes image = {'F', 'D', 'S', 0x1A, 1};
  image.resize(16, 0);
  image.insert(image.end(), side.begin(), side.end());
  return image;
}

// The console with the RAM adapter, `bios` and disk_image(), with the
// automatic disk changer on.
std::unique_ptr<Machine> build_disk_system(const Bytes& bios, const ConsoleModel& model, bool lazy) {
  tessaron::Cartridge cart;
  cart.prg = bios;
  cart.misc = disk_image();
  cart.info.mapper = kDiskSystem;
  cart.info.prg_ram = 32768;
  cart.info.chr_ram = 8192;
  auto m = std::make_unique<Machine>(model, std::make_unique<tessaron::Fds>(cart, model.timing.cpu_divider));
  m->cartridge = cart;
  m->fds_auto.emplace(*m->board().fds());
  m->lazy_ppu_enabled = lazy;
  m->quick_reads_enabled = lazy;
  m->board_spans_enabled = lazy;
  return m;
}

std::unique_ptr<Machine> build(const Bytes& image, const ConsoleModel& model, bool lazy) {
  if (image.size() == 8192) return build_disk_system(image, model, lazy);
  return same_runs::machine(image, model, lazy);
}

// One scripted game per board, on each of the three timings. Under the
// sanitizers each runs 30 frames instead of 40 (and 3 instead of 5 after
// the reset).
class LazyPpuGame : public ::testing::TestWithParam<unsigned> {};

TEST_P(LazyPpuGame, RunsAsWithThePpuOnEveryCycle) {
  const unsigned mapper = GetParam();
  const std::pair<const char*, ConsoleModel> models[] = {
      {"Famicom", ConsoleModel::famicom()}, {"PAL", ConsoleModel::pal_nes()}, {"Dendy", ConsoleModel::dendy()}};
  const Bytes image = scripted_game(mapper);
  for (const auto& [name, model] : models) {
    auto lazy = build(image, model, true);
    auto eager = build(image, model, false);
    ASSERT_TRUE(lazy && eager);
    const std::string what = "mapper " + std::to_string(mapper) + " on " + name;
    expect_same_runs(*lazy, *eager, build_kind::pick(40, 30), what);
    if (::testing::Test::HasFatalFailure()) return;
    if (mapper == 4 || mapper == 19 || mapper == 24 || mapper == 85 || mapper == 142) {
      EXPECT_GE(lazy->ram[0x14], build_kind::pick(15, 10)) << what << ": IRQs taken";
    }
    if (mapper == 24 || mapper == 85 || mapper == 19 || mapper == 142 || mapper == kDiskSystem) {
      // Most cycles ran in spans; on the Disk System a good part, its main
      // loop running from the adapter's RAM, whose reads take every step.
      const std::uint64_t cycles = static_cast<std::uint64_t>(lazy->t) / lazy->cpu_cycle_ticks;
      EXPECT_GT(lazy->board_span_cycles, cycles / (mapper == kDiskSystem ? 4 : 2)) << what;
      EXPECT_EQ(eager->board_span_cycles, 0u) << what;
    }
    if (mapper == kDiskSystem) {
      const tessaron::Fds& drive = *lazy->board().fds();
      EXPECT_TRUE(drive.head && *drive.head > tessaron::kFdsLeadIn) << what << ": the disk streams";
      EXPECT_GE(lazy->ram[0x15] | (lazy->ram[0x16] << 8), build_kind::pick(200, 150)) << what << ": timer IRQs taken";
      EXPECT_NE(lazy->board().audio_sample(), 0.0) << what << ": the wave plays";
    }
    lazy->reset();
    eager->reset();
    expect_same_runs(*lazy, *eager, build_kind::pick(5, 3), what + " after reset");
  }
}

INSTANTIATE_TEST_SUITE_P(LazyPpu, LazyPpuGame,
                         ::testing::Values(0u, 1u, 2u, 4u, 24u, 85u, 19u, 142u, 154u, 206u, 210u, kDiskSystem),
                         [](const ::testing::TestParamInfo<unsigned>& info) {
                           return info.param == kDiskSystem ? std::string("DiskSystem")
                                                            : "Mapper" + std::to_string(info.param);
                         });

// The boards whose counters and sound run in spans: a state saved at an
// odd point of every frame loads into a fresh machine, which runs the next
// frame on exactly as the machine that takes every cycle whole.
TEST(LazyPpu, StatesOfBoardsInSpansLoadAndRunOn) {
  const ConsoleModel model = ConsoleModel::famicom();
  for (unsigned mapper : {24u, 85u, 19u, 142u, kDiskSystem}) {
    const Bytes image = scripted_game(mapper);
    auto lazy = build(image, model, true);
    auto eager = build(image, model, false);
    ASSERT_TRUE(lazy && eager);
    const std::string what = "mapper " + std::to_string(mapper);
    for (int f = 0; f < build_kind::pick(20, 12); ++f) {
      const std::uint64_t steps = mix(static_cast<std::uint64_t>(f) * 17 + 3) % 5000 + 1;
      lazy->run_steps(steps);
      eager->run_steps(steps);
      const tessaron::Result<Bytes> saved = lazy->save_state();
      ASSERT_TRUE(saved.ok()) << what;
      auto loaded = build(image, model, true);
      const tessaron::Status s = loaded->load_state(saved.value());
      ASSERT_TRUE(s.ok()) << what << ": " << s.error();
      ASSERT_TRUE(loaded->snapshot() == eager->snapshot()) << what << ": loaded after frame " << f;
      loaded->run_frames(1);
      eager->run_frames(1);
      ASSERT_TRUE(loaded->cpu_fields() == eager->cpu_fields()) << what << ": frame " << f;
      ASSERT_TRUE(loaded->snapshot() == eager->snapshot()) << what << ": frame " << f;
      lazy = std::move(loaded);
    }
    EXPECT_GT(lazy->board_span_cycles, 0u) << what;
  }
}

// With the motor off the BIOS polls a stopped drive: the disk changer
// ejects the disk at the first poll of frame 180, puts a placeholder in at
// the first poll 60 frames later and, the drive still idle, ejects it
// again, counting frames as the PPU does.
TEST(LazyPpu, TheDiskChangerCountsFramesAsWithThePpuOnEveryCycle) {
  const Bytes bios = scripted_game(kDiskSystem, false);
  auto lazy = build(bios, ConsoleModel::famicom(), true);
  auto eager = build(bios, ConsoleModel::famicom(), false);
  expect_same_runs(*lazy, *eager, 250, "the stopped drive");
  const std::vector<std::string> messages = lazy->fds_auto->take_messages();
  EXPECT_EQ(messages, (std::vector<std::string>{"FDS: no disk (ejected)", "FDS: disk 1 side A (placeholder)",
                                                "FDS: no disk (ejected)"}));
  EXPECT_EQ(eager->fds_auto->take_messages(), messages);
  EXPECT_EQ(lazy->fds_auto->eject_frame, 240u);
  EXPECT_EQ(lazy->fds_auto->idle_polls, eager->fds_auto->idle_polls);
  EXPECT_FALSE(lazy->board().fds()->side);
  EXPECT_GT(lazy->ram[0x331], 0) << "polls without a disk";
}

// Test ROMs that time the PPU to the dot, 90 frames each (30 under the
// sanitizers).
class LazyPpuRom : public ::testing::TestWithParam<const char*> {};

TEST_P(LazyPpuRom, RunsAsWithThePpuOnEveryCycle) {
  const char* rel = GetParam();
  LOAD_TEST_ROM_OR_SKIP(rom, rel);
  BUILD_TEST_MACHINE_OR_SKIP(lazy, rom, ConsoleModel::nes());
  BUILD_TEST_MACHINE_OR_SKIP(eager, rom, ConsoleModel::nes());
  eager->lazy_ppu_enabled = false;
  eager->quick_reads_enabled = false;
  expect_same_runs(*lazy, *eager, build_kind::pick(90, 30), rel);
}

INSTANTIATE_TEST_SUITE_P(
    LazyPpu, LazyPpuRom,
    ::testing::Values("mmc3_test_2/rom_singles/3-A12_clocking.nes", "mmc3_test_2/rom_singles/4-scanline_timing.nes",
                      "mmc3_test_2/rom_singles/5-MMC3.nes", "MMC1_A12/mmc1_a12.nes",
                      "ppu_vbl_nmi/rom_singles/05-nmi_timing.nes", "ppu_vbl_nmi/rom_singles/08-nmi_off_timing.nes",
                      "ppu_vbl_nmi/rom_singles/10-even_odd_timing.nes",
                      "sprite_hit_tests_2005.10.05/09.timing_basics.nes",
                      "cpu_interrupts_v2/rom_singles/4-irq_and_dma.nes"));

// A board whose IRQ line the test raises between runs and a write to
// $8000 lowers; it answers $8000-$FFFF from a small ROM and lets the PPU
// run behind.
class LineBoard final : public tessaron::Board {
 public:
  bool line = false;
  std::array<std::uint8_t, 0x8000> rom{};

  tessaron::PpuCoupling ppu_coupling() const override { return tessaron::PpuCoupling::CpuSide; }
  bool irq() const override { return line; }
  Bytes save_state() const override { return {}; }
  tessaron::Status load_state(tessaron::ByteView) override { return {}; }
  std::optional<std::uint16_t> cpu_read(std::uint16_t addr, tessaron::Time) override {
    if (addr >= 0x8000) return rom[addr - 0x8000];
    return std::nullopt;
  }
  void cpu_write(std::uint16_t addr, std::uint8_t, tessaron::Time) override {
    if (addr >= 0x8000) line = false;
  }
  std::optional<std::uint8_t> nametable(std::uint16_t a) override { return static_cast<std::uint8_t>((a >> 10) & 1); }
  std::optional<std::uint8_t> ppu_read(std::uint16_t, tessaron::Time) override { return std::nullopt; }
  void ppu_write(std::uint16_t, std::uint8_t, tessaron::Time) override {}
  std::optional<tessaron::ByteView> battery_data() override { return std::nullopt; }
  void set_battery_ram(tessaron::ByteView) override {}
  bool load_battery(tessaron::ByteView) override { return false; }
};

// An IRQ raised from outside between two runs reaches the CPU on the next
// cycle, while the program spins in work RAM where reads take the short
// way: the handler counts it and lowers the line.
TEST(QuickReads, SeeALineRaisedBetweenRuns) {
  std::array<std::unique_ptr<Machine>, 2> machines;
  std::array<LineBoard*, 2> boards{};
  for (int i = 0; i < 2; ++i) {
    auto board = std::make_unique<LineBoard>();
    boards[i] = board.get();
    const std::uint8_t reset[] = {0x58, 0x4C, 0x00, 0x03};                    // CLI; JMP $0300
    const std::uint8_t handler[] = {0xE6, 0x10, 0x8D, 0x00, 0x80, 0x40};      // INC $10; STA $8000; RTI
    std::copy(std::begin(reset), std::end(reset), board->rom.begin());
    std::copy(std::begin(handler), std::end(handler), board->rom.begin() + 0x10);
    const std::uint8_t vectors[] = {0x20, 0x80, 0x00, 0x80, 0x10, 0x80};  // NMI $8020, reset $8000, IRQ $8010
    std::copy(std::begin(vectors), std::end(vectors), board->rom.begin() + 0x7FFA);
    board->rom[0x20] = 0x40;  // RTI
    machines[i] = std::make_unique<Machine>(ConsoleModel::nes(), std::move(board));
    const std::uint8_t spin[] = {0xA5, 0x00, 0x4C, 0x00, 0x03};  // LDA $00; JMP $0300
    std::copy(std::begin(spin), std::end(spin), machines[i]->ram.begin() + 0x300);
  }
  Machine& quick = *machines[0];
  Machine& full = *machines[1];
  full.lazy_ppu_enabled = full.quick_reads_enabled = false;
  for (int round = 0; round < 3; ++round) {
    quick.run_steps(500);
    full.run_steps(500);
    boards[0]->line = boards[1]->line = true;
    for (int k = 0; k < 12; ++k) {
      quick.run_steps(1);
      full.run_steps(1);
      ASSERT_EQ(quick.t, full.t) << "round " << round << ", step " << k;
      ASSERT_TRUE(quick.cpu_fields() == full.cpu_fields()) << "round " << round << ", step " << k;
      ASSERT_TRUE(quick.snapshot() == full.snapshot()) << "round " << round << ", step " << k;
    }
    EXPECT_EQ(quick.ram[0x10], round + 1);
  }
}

}  // namespace
