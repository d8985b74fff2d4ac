// A program spinning in a wait loop (a read of a byte and a branch back)
// has its repeated turns counted instead of run while nothing can change
// the byte or see the difference; the result must be exactly that of
// running every turn. A table of loops, each in a small game that plays
// every sound channel (the DMC's DMA stealing cycles), renders, copies
// sprites and changes the polled byte in its NMI or IRQ handler, runs on
// two machines, one with `wait_loops_enabled` off; they are compared at
// many stopping points, odd step counts and frame ends: the clock, the
// CPU's record, the instruction count, the machine's record, the picture
// and the sound; at each frame end the skipping machine takes up the other's
// saved state. The games also run on the boards whose counters and sound
// run in spans (a VRC6 playing its three channels, its IRQ counter in
// either mode changing the byte, and the Disk System playing its wave, its
// timer IRQ changing the byte and the disk changer watching). The loops the machine must run turn by turn (reads of registers
// and of open bus, a page-crossing branch, a write in the loop) must not
// be skipped at all.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "asm6502.hpp"
#include "board/machine.hpp"
#include "build_kind.hpp"
#include "cartridge/fds.hpp"
#include "cartridge/fds_disk.hpp"
#include "same_runs.hpp"

namespace {

using tessaron::Bytes;
using tessaron::ConsoleModel;
using tessaron::Machine;

// Where a loop's code lies: in the ROM, in work RAM or in the board's
// PRG-RAM (copied there at reset), or in the ROM across a page boundary
// (the branch at $F0FF-$F100 goes back to $F0FD).
enum class Place { Rom, WorkRam, PrgRam, PageCross };

// What changes the polled byte: the NMI handler, or the IRQ handler for
// the APU's frame IRQ, the DMC's IRQ (a short sample, restarted by the
// handler), the MMC3's scanline IRQ, the VRC6's IRQ counter counting
// scanlines (every 32) or CPU cycles (every 256), or the Disk System's
// timer IRQ (every 3072 cycles).
enum class Changer { Nmi, FrameIrq, DmcIrq, Mmc3Irq, Vrc6ScanlineIrq, Vrc6CycleIrq, DiskTimerIrq };

struct Loop {
  const char* name;
  std::vector<std::uint8_t> code;  // ends in the branch back to its first byte
  std::uint16_t flag;              // the byte the handler decrements from 0
  bool skipped;                    // the machine takes its turns as a wait loop
  Place place = Place::Rom;
  Changer changer = Changer::Nmi;
  bool leaves = true;  // the loop ends when the handler changes the byte
};

const Loop kLoops[] = {
    {"LdaZpBeq", {0xA5, 0x10, 0xF0, 0xFC}, 0x0010, true},
    {"LdaAbsBeq", {0xAD, 0x10, 0x03, 0xF0, 0xFB}, 0x0310, true},
    {"BitZpBpl", {0x24, 0x10, 0x10, 0xFC}, 0x0010, true},
    {"BitAbsBvc", {0x2C, 0x10, 0x03, 0x50, 0xFB}, 0x0310, true},
    {"LdaZpCmpBne", {0xA5, 0x10, 0xC9, 0xFF, 0xD0, 0xFA}, 0x0010, true},
    {"LdaAbsAndBeq", {0xAD, 0x10, 0x03, 0x29, 0x80, 0xF0, 0xF9}, 0x0310, true},
    {"LdxZpCpxBne", {0xA6, 0x10, 0xE0, 0xFF, 0xD0, 0xFA}, 0x0010, true},
    {"LdyAbsBeq", {0xAC, 0x10, 0x03, 0xF0, 0xFB}, 0x0310, true},
    {"LdaAbsXBeq", {0xBD, 0x10, 0x03, 0xF0, 0xFB}, 0x0310, true},  // X is 0
    {"LdaZpOraZpBeq", {0xA5, 0x10, 0x05, 0x14, 0xF0, 0xFA}, 0x0010, true},
    {"RamMirror", {0xAD, 0x10, 0x08, 0xF0, 0xFB}, 0x0010, true},  // $0810 is $0010
    {"PrgRamByte", {0xAD, 0x10, 0x60, 0xF0, 0xFB}, 0x6010, true},
    {"RomByte", {0x2C, 0x00, 0xE0, 0x10, 0xFB}, 0x0010, true, Place::Rom, Changer::Nmi, false},  // $E000 is $78
    {"BranchToItself", {0xB8, 0x50, 0xFE}, 0x0010, true, Place::Rom, Changer::Nmi, false},  // CLV; BVC *
    {"InWorkRam", {0xA5, 0x10, 0xF0, 0xFC}, 0x0010, true, Place::WorkRam},
    {"InPrgRam", {0xA5, 0x10, 0xF0, 0xFC}, 0x0010, true, Place::PrgRam},
    {"FrameIrq", {0xA5, 0x10, 0xF0, 0xFC}, 0x0010, true, Place::Rom, Changer::FrameIrq},
    {"DmcIrq", {0xA5, 0x10, 0xF0, 0xFC}, 0x0010, true, Place::Rom, Changer::DmcIrq},
    {"Mmc3Nmi", {0xA5, 0x10, 0xF0, 0xFC}, 0x0010, true, Place::Rom, Changer::Nmi},
    {"Mmc3Irq", {0xA5, 0x10, 0xF0, 0xFC}, 0x0010, true, Place::Rom, Changer::Mmc3Irq},
    {"Vrc6Nmi", {0xA5, 0x10, 0xF0, 0xFC}, 0x0010, true, Place::Rom, Changer::Nmi},
    {"Vrc6ScanlineIrq", {0xAD, 0x10, 0x03, 0xF0, 0xFB}, 0x0310, true, Place::Rom, Changer::Vrc6ScanlineIrq},
    {"Vrc6CycleIrq", {0xA5, 0x10, 0xF0, 0xFC}, 0x0010, true, Place::Rom, Changer::Vrc6CycleIrq},
    {"DiskSystemNmi", {0x24, 0x10, 0x10, 0xFC}, 0x0010, true, Place::Rom, Changer::Nmi},
    {"DiskSystemTimerIrq", {0xA5, 0x10, 0xF0, 0xFC}, 0x0010, true, Place::Rom, Changer::DiskTimerIrq},
    // Turn by turn.
    {"PpuStatus", {0x2C, 0x02, 0x20, 0x10, 0xFB}, 0x0010, false},  // BIT $2002; BPL
    {"ApuStatus", {0xAD, 0x15, 0x40, 0x29, 0x10, 0xD0, 0xF9}, 0x0010, false, Place::Rom, Changer::Nmi, false},
    // Open bus holds the operand's high byte; the loop ends when a DMC fetch
    // lands on its read and leaves the sample byte there.
    {"OpenBus", {0xAD, 0x00, 0x50, 0xC9, 0x50, 0xF0, 0xF9}, 0x0010, false, Place::Rom, Changer::Nmi, false},
    {"PageCrossing", {0xA5, 0x10, 0xF0, 0xFC}, 0x0010, false, Place::PageCross},
    {"StoreInLoop", {0x85, 0x20, 0xA5, 0x10, 0xF0, 0xFA}, 0x0010, false},
};

void PrintTo(const Loop& loop, std::ostream* os) { *os << loop.name; }

bool on_mmc3(const Loop& loop) { return std::string(loop.name).starts_with("Mmc3"); }
bool on_vrc6(const Loop& loop) { return std::string(loop.name).starts_with("Vrc6"); }
// The game's last 8 KiB are the BIOS of the Disk System's RAM adapter.
bool on_disk_system(const Loop& loop) { return std::string(loop.name).starts_with("DiskSystem"); }

constexpr std::uint16_t kAfter = 0xF800, kNmi = 0xF900, kIrq = 0xFA00;

// LDA #v; STA a.
asm6502::Asm& store(asm6502::Asm& a, std::uint16_t addr, std::uint8_t v) { return a.lda(v).sta(addr); }

// 32 KiB of PRG (mapper 0, mapper 4 with its banks in order, or mapper 24)
// and 8 KiB of CHR; the program lives in the last 8 KiB.
Bytes game(const Loop& loop) {
  const bool mmc3 = on_mmc3(loop);
  const bool vrc6 = on_vrc6(loop);
  const bool disk = on_disk_system(loop);
  const std::uint16_t at = loop.place == Place::WorkRam     ? 0x0300
                           : loop.place == Place::PrgRam    ? 0x6000
                           : loop.place == Place::PageCross ? 0xF0FD
                                                            : 0xF000;
  // The loop, then a jump to the code after it.
  asm6502::Asm body(at);
  for (std::uint8_t byte : loop.code) body.b({byte});
  body.op_abs(0x4C, kAfter);
  const std::vector<std::uint8_t> body_code = body.finish();

  asm6502::Asm reset(0xE000);
  reset.b({0x78, 0xD8, 0xA2, 0xFF, 0x9A});  // SEI CLD LDX #$FF TXS
  for (int i = 0; i < 2; ++i) {
    const std::string w = "vbl" + std::to_string(i);
    reset.label(w).op_abs(0x2C, 0x2002).branch(0x10, w);  // BIT $2002; BPL: the PPU warms up
  }
  if (mmc3) {
    for (auto [addr, v] : {std::pair<std::uint16_t, std::uint8_t>{0x8000, 6}, {0x8001, 0}, {0x8000, 7}, {0x8001, 1},
                           {0xA000, 0}, {0xA001, 0x80}, {0xC000, 0x1F}, {0xC001, 0}})
      store(reset, addr, v);  // PRG banks in order, mirroring, PRG-RAM on, an IRQ every 32 lines
    if (loop.changer == Changer::Mmc3Irq) store(reset, 0xE001, 0);
  }
  if (vrc6) {
    // The three channels: the first pulse at duty 5, the second constant,
    // the saw at rate 42.
    for (auto [addr, v] : {std::pair<std::uint16_t, std::uint8_t>{0x9000, 0x4F}, {0x9001, 0x40}, {0x9002, 0x81},
                           {0xA000, 0x8A}, {0xA001, 0x70}, {0xA002, 0x80},
                           {0xB000, 0x2A}, {0xB001, 0xA0}, {0xB002, 0x80}})
      store(reset, addr, v);
    // The counter reloads from the latch, the acknowledge keeps it on.
    if (loop.changer == Changer::Vrc6ScanlineIrq) store(reset, 0xF000, 0xE0).lda(0x03).sta(0xF001);
    if (loop.changer == Changer::Vrc6CycleIrq) store(reset, 0xF000, 0x00).lda(0x07).sta(0xF001);
  }
  if (disk) {
    store(reset, 0x4023, 0x83);  // disk and sound registers on, the watchdog on
    // The wave: 64 varying samples, full master volume, volume gain $20;
    // the modulation unit running.
    reset.lda(0x80).sta(0x4089).b({0xA2, 0x00});
    reset.label("wave").b({0x8A, 0x0A, 0x49, 0x35}).op_abs(0x9D, 0x4040).b({0xE8, 0xE0, 0x40}).branch(0xD0, "wave");
    store(reset, 0x4089, 0x00);
    store(reset, 0x4080, 0xA0);
    store(reset, 0x4087, 0x80).b({0xA2, 0x20});
    reset.label("mod").b({0x8A}).sta(0x4088).b({0xCA}).branch(0xD0, "mod");
    for (auto [addr, v] : {std::pair<std::uint16_t, std::uint8_t>{0x4086, 0x05}, {0x4087, 0x00}, {0x4084, 0x48},
                           {0x408A, 0x20}, {0x4082, 0x00}, {0x4083, 0x02}})
      store(reset, addr, v);
    // The timer, repeating from $0C00.
    if (loop.changer == Changer::DiskTimerIrq) store(store(reset, 0x4020, 0x00), 0x4021, 0x0C).lda(0x03).sta(0x4022);
  }
  // Sprites from $0200: 256 varying bytes.
  reset.b({0xA2, 0x00}).label("oam").b({0x8A, 0x0A, 0x9D, 0x00, 0x02, 0xE8}).branch(0xD0, "oam");
  if (at < 0x8000) {
    for (std::size_t i = 0; i < body_code.size(); ++i) store(reset, static_cast<std::uint16_t>(at + i), body_code[i]);
  }
  // Sound: every channel audible, the DMC playing from $C000 at its fastest
  // rate, looping or (for its IRQ) 17 bytes at a time.
  const std::uint8_t sound[] = {0xBF, 0x00, 0x40, 0x08, 0x5F, 0x00, 0x93, 0x08,
                                0xFF, 0x00, 0x30, 0x08, 0x3F, 0x00, 0x04, 0x08};
  for (std::uint16_t i = 0; i < 16; ++i) store(reset, static_cast<std::uint16_t>(0x4000 + i), sound[i]);
  const bool dmc_irq = loop.changer == Changer::DmcIrq;
  store(reset, 0x4010, dmc_irq ? 0x8F : 0x4F);
  store(reset, 0x4012, 0x00);
  store(reset, 0x4013, dmc_irq ? 0x01 : 0xFF);
  store(reset, 0x4015, 0x1F);
  store(reset, 0x4017, loop.changer == Changer::FrameIrq ? 0x00 : 0x40);
  store(reset, 0x2000, 0x88);  // NMI on, sprites from $1000
  store(reset, 0x2001, 0x1E);  // rendering on
  reset.b({0x58, 0xA2, 0x00}).op_abs(0x4C, at);  // CLI LDX #0 JMP loop

  // After the loop: count the exit, a new pulse pitch, the byte back to 0, the loop again.
  asm6502::Asm after(kAfter);
  after.b({0xE6, 0x11}).lda_zp(0x11).sta(0x4002);
  store(after, loop.flag, 0).b({0xA2, 0x00}).op_abs(0x4C, at);

  // The NMI handler: the frame count, OAM DMA, the scroll, and the byte.
  asm6502::Asm nmi(kNmi);
  nmi.b({0x48, 0xE6, 0x12});  // PHA INC $12
  store(nmi, 0x4014, 0x02).lda_zp(0x12).sta(0x2005).sta(0x2005);
  if (loop.changer == Changer::Nmi) nmi.op_abs(0xCE, loop.flag);  // DEC
  nmi.b({0x68, 0x40});                                             // PLA RTI
  // The IRQ handler acknowledges every source (restarting a finished DMC
  // sample), changes the byte and counts the IRQ.
  asm6502::Asm irq(kIrq);
  irq.b({0x48}).op_abs(0xAD, 0x4015);
  store(irq, 0x4015, 0x1F);
  if (mmc3) irq.sta(0xE000).sta(0xE001);
  if (vrc6) irq.sta(0xF002);
  if (disk) irq.op_abs(0xAD, 0x4030);
  irq.op_abs(0xCE, loop.flag).b({0xE6, 0x13, 0x68, 0x40});  // DEC; INC $13 PLA RTI

  Bytes img(16 + 0x8000 + 0x2000, 0);
  const std::uint8_t header[16] = {
      'N', 'E', 'S', 0x1A, 2, 1, static_cast<std::uint8_t>(mmc3 ? 0x41 : vrc6 ? 0x81 : 0x01), static_cast<std::uint8_t>(vrc6 ? 0x10 : 0)};
  std::copy(header, header + 16, img.begin());
  std::uint8_t* prg = img.data() + 16;
  for (std::size_t i = 0; i < 0x6000; ++i) prg[i] = static_cast<std::uint8_t>(i * 37 + (i >> 8));
  auto put = [&](std::uint16_t origin, const std::vector<std::uint8_t>& code) {
    std::copy(code.begin(), code.end(), prg + (origin - 0x8000));
  };
  const std::vector<std::uint8_t> reset_code = reset.finish();
  // Clear of the disk changer's entry point on the Disk System.
  EXPECT_LT(reset_code.size(), disk ? tessaron::FdsAuto::kCheckDiskEntry - 0xE000u : 0x1000u);
  put(0xE000, reset_code);
  put(kAfter, after.finish());
  put(kNmi, nmi.finish());
  put(kIrq, irq.finish());
  if (at >= 0x8000) put(at, body_code);
  const std::uint16_t vectors[3] = {kNmi, 0xE000, kIrq};
  for (int i = 0; i < 3; ++i) {
    prg[0x7FFA + 2 * i] = static_cast<std::uint8_t>(vectors[i]);
    prg[0x7FFB + 2 * i] = static_cast<std::uint8_t>(vectors[i] >> 8);
  }
  for (std::size_t i = 0; i < 0x2000; ++i) img[16 + 0x8000 + i] = static_cast<std::uint8_t>(i * 13 + (i >> 5));
  if (disk) return Bytes(prg + 0x6000, prg + 0x8000);
  return img;
}

// A one-sided disk in the headed "fds" form: the information block and no files.
Bytes disk_image() {
  Bytes side = {1, '*', 'N', 'I', 'N', 'T', 'E', 'N', 'D', 'O', '-', 'H', 'V', 'C', '*', 0x01, 'W', 'A', 'I', 'T', ' '};
  side.resize(56, 0);
  side.insert(side.end(), {2, 0});
  side.resize(tessaron::kFdsSideBytes, 0);
  Bytes image = {'F', 'D', 'S', 0x1A, 1};
  image.resize(16, 0);
  image.insert(image.end(), side.begin(), side.end());
  return image;
}

// The console around the game's board, or for an 8 KiB BIOS around the
// Disk System's RAM adapter with disk_image() and the disk changer on.
std::unique_ptr<Machine> build(const Bytes& image, const ConsoleModel& model, bool wait_loops) {
  std::unique_ptr<Machine> m;
  if (image.size() == 0x2000) {
    tessaron::Cartridge cart;
    cart.prg = image;
    cart.misc = disk_image();
    cart.info.mapper = 20;
    cart.info.prg_ram = 32768;
    cart.info.chr_ram = 8192;
    m = std::make_unique<Machine>(model, std::make_unique<tessaron::Fds>(cart, model.timing.cpu_divider));
    m->cartridge = cart;
    m->fds_auto.emplace(*m->board().fds());
  } else {
    m = same_runs::machine(image, model, true);
  }
  if (m) m->wait_loops_enabled = wait_loops;
  return m;
}

void expect_same(Machine& skipping, Machine& every, const std::string& where) {
  ASSERT_EQ(skipping.t, every.t) << where;
  ASSERT_EQ(skipping.instructions, every.instructions) << where;
  ASSERT_TRUE(skipping.cpu_fields() == every.cpu_fields()) << where;
  ASSERT_TRUE(skipping.snapshot() == every.snapshot()) << where;
  ASSERT_TRUE(std::equal(skipping.picture().begin(), skipping.picture().end(), every.picture().begin())) << where;
  ASSERT_TRUE(skipping.take_audio() == every.take_audio()) << where;
}

class WaitLoop : public ::testing::TestWithParam<Loop> {};

TEST_P(WaitLoop, RunsAsEveryTurnRun) {
  const Loop& loop = GetParam();
  const Bytes image = game(loop);
  const std::pair<const char*, ConsoleModel> models[] = {
      {"NES", ConsoleModel::nes()}, {"Famicom", ConsoleModel::famicom()}, {"PAL", ConsoleModel::pal_nes()},
      {"Dendy", ConsoleModel::dendy()}};
  for (const auto& [name, model] : models) {
    auto skipping = build(image, model, true);
    auto every = build(image, model, false);
    ASSERT_TRUE(skipping && every);
    // Stops after odd step counts, single steps among them, and at frame ends.
    const int frames = build_kind::pick(8, 3);
    for (int f = 0; f < frames; ++f) {
      for (int k = 0; k < 12; ++k) {
        const std::uint32_t r = same_runs::mix(static_cast<std::uint64_t>(f) * 977 + static_cast<std::uint64_t>(k));
        const std::uint64_t steps = r % 4 == 0 ? r % 5 + 1 : r % 1500 + 1;
        skipping->run_steps(steps);
        every->run_steps(steps);
        expect_same(*skipping, *every, std::string(name) + ": frame " + std::to_string(f) + ", stop " + std::to_string(k));
        if (HasFatalFailure()) return;
      }
      skipping->run_frames(1);
      every->run_frames(1);
      expect_same(*skipping, *every, std::string(name) + ": end of frame " + std::to_string(f));
      if (HasFatalFailure()) return;
      // A state saved without the shortcut, in the loop or out of it, runs
      // on with it as before.
      auto saved = every->save_state();
      ASSERT_TRUE(saved.ok());
      ASSERT_TRUE(skipping->load_state(*saved).ok()) << name;
    }
    EXPECT_EQ(every->wait_loop_turns, 0u);
    if (loop.skipped) {
      EXPECT_GT(skipping->wait_loop_turns, static_cast<std::uint64_t>(frames) * 200) << name;
    } else {
      EXPECT_EQ(skipping->wait_loop_turns, 0u) << name;
    }
    // The handler reached the loop, and the loop was left for it.
    EXPECT_GE(skipping->ram[0x12], frames - 3) << name << ": frames";
    if (loop.leaves) {
      EXPECT_GE(skipping->ram[0x11], frames / 2) << name << ": exits";
    }
    if (loop.changer != Changer::Nmi) {
      EXPECT_GE(skipping->ram[0x13], frames / 2) << name << ": IRQs";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, WaitLoop, ::testing::ValuesIn(kLoops),
                         [](const ::testing::TestParamInfo<Loop>& info) { return std::string(info.param.name); });

}  // namespace
