#include "board_traffic.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>

#include "asm6502.hpp"
#include "cartridge/connector.hpp"
#include "cartridge/cony.hpp"
#include "cartridge/mmc1.hpp"
#include "same_runs.hpp"

namespace board_traffic {

using asm6502::Asm;
using same_runs::mix;
using tessaron::Bytes;

// ---- the boards ----

namespace {

// The submappers that make the factory or the board's constructor choose
// another variant: another board type, another IRQ counter, other CHR or
// nametable wiring or other register decoding. Submappers that only add
// bus conflicts are left out.
constexpr BoardType kVariants[] = {
    {1, 5},                                                                   // fixed 32 KiB PRG
    {4, 1},   {4, 2},   {4, 3},   {4, 4},                                     // MMC6, fixed mirroring, MC-ACC, NEC IRQ
    {16, 4},  {16, 5},                                                        // FCG-1/2, LZ93D50
    {21, 1},  {21, 2},  {23, 1},  {23, 2},  {23, 3},  {25, 1},  {25, 2},  {25, 3},  // VRC2/4 wirings
    {30, 1},  {30, 3},  {30, 4},                                              // one screen, four screens, flash
    {32, 1},  {34, 1},  {34, 2},  {40, 1},  {42, 2},  {61, 1},  {63, 1},  {68, 1},  {71, 1},  {78, 3},
    {83, 1},  {83, 2},  {83, 3},  {85, 1},  {85, 2},  {91, 1},                // 91: the cycle-counting IRQ
    {108, 1}, {108, 3}, {108, 4}, {114, 1}, {116, 1}, {116, 2}, {116, 3}, {176, 1}, {176, 2}, {176, 3},
    {176, 4}, {176, 5}, {177, 1}, {185, 4}, {185, 5}, {185, 6}, {185, 7}, {191, 1}, {196, 1},
    {196, 3}, {197, 1}, {197, 2}, {206, 1}, {208, 1}, {210, 1}, {210, 2}, {222, 2}, {224, 1}, {227, 1},
    {227, 2}, {232, 1}, {268, 1}, {268, 8}, {268, 9}, {285, 1}, {313, 1}, {313, 2}, {313, 3}, {380, 1},
    {394, 1}, {396, 1}, {396, 2}, {396, 3}, {406, 1}, {417, 1}, {446, 1}, {446, 2}, {446, 3},
};

}  // namespace

std::vector<BoardType> all_board_types() {
  std::vector<BoardType> types;
  for (std::uint16_t m : tessaron::connector::kOwnMappers) types.push_back({m, 0});
  for (const tessaron::connector::ChainLink& link : tessaron::connector::chain())
    for (std::uint16_t m : link.mappers) types.push_back({m, 0});
  for (const BoardType& v : kVariants) types.push_back(v);
  return types;
}

namespace {

// A PIC16C54 program for mapper 355: port A pin 0 made an output, then
// pulses of the IRQ whose spacing follows the CPU address lines on port B.
Bytes pic_program() {
  const std::uint16_t words[] = {
      0xCFE,  // 0: MOVLW $FE
      0x005,  // 1: TRIS PORTA
      0x505,  // 2: BSF PORTA,0 (IRQ off)
      0x206,  // 3: MOVF PORTB,W
      0x030,  // 4: MOVWF $10
      0x2F0,  // 5: DECFSZ $10,F
      0xA05,  // 6: GOTO 5
      0x405,  // 7: BCF PORTA,0 (IRQ on)
      0xC40,  // 8: MOVLW $40
      0x031,  // 9: MOVWF $11
      0x2F1,  // 10: DECFSZ $11,F
      0xA0A,  // 11: GOTO 10
      0xA02,  // 12: GOTO 2
  };
  Bytes rom(1024, 0xFF);
  for (std::size_t i = 0; i < std::size(words); ++i) {
    rom[2 * i] = static_cast<std::uint8_t>(words[i]);
    rom[2 * i + 1] = static_cast<std::uint8_t>(words[i] >> 8);
  }
  rom[2 * 0x1FF] = 0x00;  // the reset vector: GOTO 0
  rom[2 * 0x1FF + 1] = 0x0A;
  return rom;
}

// Boards with CHR-RAM (KiB) and no CHR ROM.
struct ChrRam {
  std::uint16_t mapper;
  std::uint32_t kib;
};
constexpr ChrRam kChrRam[] = {
    {2, 8},   {7, 8},   {13, 16}, {15, 8},  {28, 32}, {29, 32}, {30, 32}, {31, 8},  {63, 8},  {71, 8},
    {94, 8},  {104, 8}, {111, 32}, {168, 64}, {180, 8}, {199, 8}, {226, 8}, {227, 8}, {232, 8}, {235, 8},
    {242, 8}, {289, 8}, {301, 8}, {380, 8}, {470, 8}, {517, 8}, {519, 8},
};

// Where the registers of some boards are that the general patterns reach
// too seldom (base, mask): IRQ registers, and the VRC7's synthesizer.
struct Hint {
  std::uint16_t mapper;
  std::array<std::pair<std::uint16_t, std::uint16_t>, 4> patterns;
};
constexpr std::pair<std::uint16_t, std::uint16_t> kVrcIrq[] = {{0xF000, 0x00CF}, {0xF000, 0x000F}};
constexpr Hint kHints[] = {
    {5, {{{0x5203, 0}, {0x5204, 0}, {0x5200, 0x0007}}}},
    {16, {{{0x800A, 0x0003}, {0x600A, 0x0003}, {0x8000, 0x000F}}}},
    {153, {{{0x800A, 0x0003}, {0x8000, 0x000F}}}},
    {157, {{{0x800A, 0x0003}, {0x8000, 0x000F}}}},
    {159, {{{0x800A, 0x0003}, {0x8000, 0x000F}}}},
    {18, {{{0xE000, 0x0003}, {0xF000, 0x0003}}}},
    {21, {{kVrcIrq[0], kVrcIrq[1]}}},
    {23, {{kVrcIrq[0], kVrcIrq[1]}}},
    {25, {{kVrcIrq[0], kVrcIrq[1]}}},
    {252, {{kVrcIrq[0], kVrcIrq[1]}}},
    {253, {{kVrcIrq[0], kVrcIrq[1]}}},
    {298, {{kVrcIrq[0], kVrcIrq[1]}}},
    {530, {{kVrcIrq[0], kVrcIrq[1]}}},
    {35, {{{0xC000, 0x0007}}}},
    {90, {{{0xC000, 0x0007}}}},
    {209, {{{0xC000, 0x0007}}}},
    {211, {{{0xC000, 0x0007}}}},
    {65, {{{0x9000, 0x0007}, {0x9003, 0}, {0x9004, 0}, {0x9004, 0}}}},  // the enable, the reload twice as often
    {69, {{{0x8001, 0x1FF0}, {0xA001, 0x1FF0}}}},  // the IRQ control, as the value rule has it
    {43, {{{0x4022, 0}, {0x4122, 0}, {0x8122, 0}}}},
    {303, {{{0x4020, 0x0007}}}},
    {368, {{{0x4022, 0}, {0x4122, 0}}}},
    {117, {{{0xC000, 0x0003}, {0xE000, 0}}}},
    {83, {{{0x8200, 0x0001}, {0x8000, 0x03FF}}}},
    {264, {{{0x8200, 0x0001}, {0x8000, 0x03FF}}}},
    {116, {{{0x4100, 0x00FF}, {0xC000, 0x0001}, {0xE000, 0x0001}}}},
    {64, {{{0xC000, 0x0001}, {0xE000, 0x0001}}}},
    {158, {{{0xC000, 0x0001}, {0xE000, 0x0001}}}},
    {91, {{{0x7002, 0x0005}, {0x6004, 0x0003}}}},
    {14, {{{0xA131, 0}, {0xC000, 0x0001}, {0xE000, 0x0001}}}},  // $A131 bit 1: the MMC3
    {82, {{{0x7EFD, 0}, {0x7EFE, 0}, {0x7EFF, 0}}}},            // the latch, control and acknowledge
    {552, {{{0x7EFD, 0}, {0x7EFE, 0}, {0x7EFF, 0}}}},
    {105, {{{0xA000, 0x1FFF}}}},                                  // CHR register 0: the timer's hold and lock
    {183, {{kVrcIrq[0], kVrcIrq[1]}}},
    {266, {{kVrcIrq[0], kVrcIrq[1]}}},
    {529, {{kVrcIrq[0], kVrcIrq[1]}}},
    {544, {{{0xF000, 0x0C00}}}},                  // the VRC4's index from A10 and A11
    {222, {{{0xF000, 0x0003}}}},                  // load, start, acknowledge
    {308, {{{0xF000, 0x0003}}}},
    {547, {{{0xD600, 0x01FF}, {0xD800, 0x01FF}}}},  // the latch, acknowledge and control
    // The H3001's enable, reload and short reload values ($9005, the high
    // byte, left to the other patterns), and the MMC3's IRQ.
    {446, {{{0x9003, 0}, {0x9004, 0x0002}, {0xC000, 0x0001}, {0xE000, 0x0001}}}},
    {359, {{{0xC000, 0x0003}}}},
    {540, {{{0xC000, 0x0003}}}},
    {351, {{{0x5000, 0x0003}, {0xF000, 0x0006}, {0xC000, 0x0001}, {0xE000, 0x0001}}}},  // the chip, VRC4 and MMC3 IRQs
    {394, {{{0x5009, 0x0002}, {0xC000, 0x0007}, {0xC001, 0}, {0xE000, 0x0001}}}},  // the chip, JY and MMC3 IRQs
    {330, {{{0x8400, 0x1BFF}, {0xA400, 0x1BFF}}}},  // the counter's low byte, high byte and start
    {417, {{{0x8030, 0x7F8F}, {0x8040, 0x7F8F}}}},  // enable, disable and acknowledge
    {264, {{{0x8800, 0x0001}, {0x8400, 0x00FF}}}},  // the counter and the mode as A10-A11 decode them
    {85, {{{0x9010, 0x0008}, {0x9030, 0x0008}}}},  // the synthesizer's address and data: A4 or A3, and A5
};

// The mapper numbers whose boards have no IRQ line of their own (every
// submapper): the MMC1 boards but the timer of mapper 105, the VRC2 of
// mapper 22, the discrete and latch boards, and the multicarts and pirate
// boards without a counter. Any other board must take an IRQ in its run.
constexpr std::uint16_t kWithoutIrq[] = {
    0,   1,   2,   3,   7,   9,   10,  11,  13,  15,  22,  27,  28,  29,  30,  31,  32,  33,  34,  36,
    38,  41,  46,  57,  58,  59,  60,  61,  62,  63,  66,  68,  70,  71,  72,  75,  76,  77,  78,  79,
    80,  81,  86,  87,  88,  89,  92,  93,  94,  95,  96,  97,  103, 104, 107, 108, 111, 112, 113, 120,
    122, 125, 132, 133, 136, 137, 138, 139, 140, 141, 143, 144, 145, 147, 148, 149, 150, 152, 154, 155,
    156, 162, 163, 164, 167, 170, 172, 173, 177, 178, 180, 184, 185, 188, 190, 193, 206, 207, 210, 212,
    213, 216, 218, 221, 225, 226, 227, 228, 229, 232, 234, 235, 240, 241, 242, 243, 244, 246, 255, 285,
    286, 289, 290, 299, 301, 302, 304, 305, 306, 307, 309, 312, 314, 319, 326, 328, 332, 346, 347, 374,
    380, 389, 396, 400, 409, 415, 418, 470, 487, 493, 515, 517, 518, 519, 521, 522, 525, 533, 538, 539,
    541, 549, 551, 553, 554, 557, 558,
};

// And the variants without one of mappers whose other boards have one: the
// VRC2 wirings, Green Beret's board, the Mindkids board whose only chip is
// an MMC1.
constexpr BoardType kVariantsWithoutIrq[] = {{23, 3}, {25, 3}, {42, 2}, {446, 0}};

// The Cony counter counting CPU cycles up from $C000: its first IRQ comes
// within the set-up's first frame, before the traffic moves the counter,
// and is taken at the set-up's end.
void cony_counting(tessaron::Board& b) {
  auto& c = dynamic_cast<tessaron::Cony&>(b);
  c.a12_clock = false;
  c.counting = true;
  c.counter = 0xC000;
}

}  // namespace

bool without_irq(const BoardType& type) {
  return std::find(std::begin(kWithoutIrq), std::end(kWithoutIrq), type.mapper) != std::end(kWithoutIrq) ||
         std::any_of(std::begin(kVariantsWithoutIrq), std::end(kVariantsWithoutIrq), [&](const BoardType& v) {
           return v.mapper == type.mapper && v.submapper == type.submapper;
         });
}

Profile profile_for(const BoardType& type) {
  Profile p;
  for (const ChrRam& r : kChrRam)
    if (r.mapper == type.mapper) p.chr_kib = 0, p.chr_ram_kib = r.kib;
  if (type.mapper == 34 && type.submapper == 2) p.chr_kib = 0, p.chr_ram_kib = 8;
  for (const Hint& h : kHints)
    if (h.mapper == type.mapper)
      for (const auto& pattern : h.patterns)
        if (pattern.first) p.hints.push_back(pattern);
  switch (type.mapper) {
    case 5:  // two 32 KiB RAM chips
      p.prg_ram_kib = 64;
      break;
    case 74:  // CHR ROM and 8 KiB of CHR-RAM side by side
    case 191:
    case 192:
    case 194:
    case 195:
    case 512:
      p.chr_ram_kib = 8;
      break;
    case 63:  // banks past the ROM read as open bus: 16 KiB banks 0-15 only
      p.keep = 0xFC3F;
      break;
    case 235:  // the same with 32 KiB banks 0-7
      p.keep = 0xFCE7;
      break;
    case 227:  // on submapper 1 A10 shows the solder pads
      p.keep = 0xFBFF;
      break;
    case 242:  // A8 shows the solder pads in place of the ROM
    case 301:
    case 380:
      p.keep = 0xFEFF;
      break;
    case 519:  // A6 shows the pads, A8 locks the latch
      p.keep = 0xFEBF;
      break;
    case 59:  // A8 reads a jumper in place of the ROM, A9 locks the latch
      p.keep = 0xFCFF;
      break;
    case 134:  // bit 6 of the first outer register at $6000 mutes PRG, bit 7 locks it
      p.value_rules = {{0xE003, 0x6000, 0xBF, 0}};
      break;
    case 83:  // the counter's clock: A12 rises for a value of 1, CPU cycles for 0
      p.value_rules = {{0x8318, 0x8318, 0x01, 0}};
      p.prepare = cony_counting;
      break;
    case 264:  // the same register, A10-A11 decoded as A8-A9
      p.value_rules = {{0x8C18, 0x8C18, 0x01, 0}};
      p.prepare = cony_counting;
      break;
    case 65:  // reloads of the H3001 counter below $1000: its IRQ comes within a frame
      p.value_rules = {{0xF007, 0x9005, 0x0F, 0x00}};
      break;
    case 69:
      // At $8001, $8011 ... the command picks the IRQ control, and at
      // $A001, $A011 ... the parameter starts the counter with its IRQ
      // enabled.
      p.value_rules = {{0xC00F, 0x8001, 0x00, 0x8D}};
      break;
    case 446:  // $5000 picks chip 1 (3, 5 or 7 on some submappers) and never locks the registers
      p.value_rules = {{0xFFFF, 0x5000, 0x07, 0x01}};
      // The chip is there from the start, its IRQ within the first frames:
      // on submapper 3 every $9003 write enables the H3001's, and the
      // writes of $5000 are left random, since nearly none of them builds a
      // new chip.
      p.prepare = [](tessaron::Board& b) { b.cpu_write(0x5000, 0x01, 0); };
      if (type.submapper == 3) p.value_rules = {{0xF007, 0x9003, 0xFF, 0x80}};
      break;
    case 85:
      // Writes at $9000-$9FFF keep bits 0, 1, 4 and 5: the synthesizer's
      // address reaches the instrument and channel registers of channels 0-3
      // (never its test register), so that keys, instruments and pitches
      // meet often. The control register never silences the sound.
      p.value_rules = {{0xF000, 0x9000, 0x33, 0x00}, {0xF000, 0xE000, 0xBF, 0x00}};
      break;
    case 105:
      // The timer's shortest period (all DIP switches off) is 2^29 cycles;
      // this one ends within a frame or two.
      p.prepare = [](tessaron::Board& b) { dynamic_cast<tessaron::Mmc1&>(b).kind.event.target = 0x8000; };
      break;
    case 351:  // CHR ROM can follow PRG in the CPU's space
      p.chr_like_prg = true;
      break;
    case 355:
      p.misc = pic_program();
      break;
    case 413:
      p.misc.resize(65536);
      for (std::size_t i = 0; i < p.misc.size(); ++i) p.misc[i] = static_cast<std::uint8_t>(mix(i + 413));
      break;
    default:
      break;
  }
  return p;
}

namespace {

// ---- the program ----

// Zero page.
constexpr std::uint8_t kSum = 0x0C;                                      // every byte read, folded in
constexpr std::uint8_t kFrameSeen = 0x0D;                                // the NMI count a wait started at
constexpr std::uint8_t kPtrMain = 0x10, kPtrNmi = 0x12, kPtrIrq = 0x14;  // addresses, two bytes each
constexpr std::uint8_t kBits = 0x16, kFill = 0x17;
// Work RAM: the sprites, the program and the table of address patterns.
constexpr std::uint16_t kOam = 0x0200, kCode = 0x0300, kPatterns = 0x0600;
constexpr std::uint16_t kCodeEnd = 0x0700;
// In every 2 KiB of PRG (so that boards with 2 KiB windows find them too):
// the program's image at its start, the copy loop at $700 and the vectors
// at its end; the rest differs from bank to bank.
constexpr std::uint16_t kPage = 0x0800, kBootOffset = 0x0700;

// op (zp),Y and friends.
constexpr std::uint8_t LDA_IND_Y = 0xB1, STA_IND_Y = 0x91, AND_ABS_X = 0x3D, ORA_ABS_X = 0x1D, STA_ABS_X = 0x9D,
                       LDA_ABS_X = 0xBD, JSR = 0x20, JMP = 0x4C;

// The 16-bit xorshift of `state`: A = the new high byte. X and Y are kept.
void emit_rng(Asm& a, const std::string& name, std::uint8_t state) {
  const std::uint8_t s0 = state, s1 = static_cast<std::uint8_t>(state + 1);
  a.label(name);
  a.b({0xA5, s1, 0x4A, 0xA5, s0, 0x6A, 0x45, s1, 0x85, s1, 0x6A, 0x45, s0, 0x85, s0, 0x45, s1, 0x85, s1, 0x60});
}

// An address from a random entry of the pattern table (base | random &
// mask, per byte) into `ptr`. X is lost.
void emit_pick(Asm& a, const std::string& name, const std::string& rng, std::uint8_t ptr) {
  a.label(name);
  a.jump(JSR, rng).b({0x29, 0x3F, 0x0A, 0x0A, 0xAA});  // AND #$3F ASL ASL TAX
  a.jump(JSR, rng).op_abs(AND_ABS_X, kPatterns + 2).op_abs(ORA_ABS_X, kPatterns).b({0x85, ptr});
  a.jump(JSR, rng).op_abs(AND_ABS_X, kPatterns + 3).op_abs(ORA_ABS_X, kPatterns + 1).b({0x85, static_cast<std::uint8_t>(ptr + 1)});
  a.b({0x60});
}

// A random wait of 5 cycles a turn, up to `mask` + 1 turns.
void emit_wait(Asm& a, const std::string& rng, std::uint8_t mask) {
  a.jump(JSR, rng).b({0x29, mask, 0xAA, 0xE8});  // AND TAX INX
  const std::string l = "wait" + std::to_string(a.pc());
  a.label(l).b({0xCA}).branch(0xD0, l);
}

// A random value written to the board at `ptr`, as the value rules have
// it. X and Y are lost.
void emit_store(Asm& a, const std::string& rng, std::uint8_t ptr, const std::vector<ValueRule>& rules) {
  a.jump(JSR, rng);
  if (!rules.empty()) {
    a.b({0xAA});  // TAX
    for (const ValueRule& r : rules) {
      const std::string l = "store" + std::to_string(a.pc());
      const auto hi = [](std::uint16_t v) { return static_cast<std::uint8_t>(v >> 8); };
      const auto lo = [](std::uint16_t v) { return static_cast<std::uint8_t>(v); };
      a.b({0xA5, static_cast<std::uint8_t>(ptr + 1), 0x29, hi(r.mask), 0xC9, hi(r.match)}).branch(0xD0, l);  // LDA AND CMP
      if (lo(r.mask)) a.b({0xA5, ptr, 0x29, lo(r.mask), 0xC9, lo(r.match)}).branch(0xD0, l);
      a.b({0x8A, 0x29, r.keep, 0x09, r.set, 0xAA});  // TXA AND ORA TAX
      a.label(l);
    }
    a.b({0x8A});  // TXA
  }
  a.b({0xA0, 0x00, STA_IND_Y, ptr});
}

// A = A ^ sum -> sum.
void emit_fold(Asm& a) { a.b({0x45, kSum, 0x85, kSum}); }

struct Program {
  std::vector<std::uint8_t> code;  // for kCode..kCodeEnd
  std::uint16_t nmi, irq;
};

Program program(const Profile& p, std::uint32_t seed) {
  Asm a(kCode);
  // ---- start-up ----
  a.label("init");
  a.lda(0x40).sta(0x4017);  // no frame IRQ
  a.lda(0x00).sta(0x2000).sta(0x2001);
  for (std::uint8_t z : {kRngMain, kRngNmi, kRngIrq}) {
    a.lda(static_cast<std::uint8_t>(seed | 1)).b({0x85, z});
    a.lda(static_cast<std::uint8_t>(seed >> 8)).b({0x85, static_cast<std::uint8_t>(z + 1)});
    seed = mix(seed);
  }
  a.lda(0).b({0x85, kSum});
  for (std::uint8_t z = kFrames; z < kSum; ++z) a.b({0x85, z});
  for (int i = 0; i < 2; ++i) {
    const std::string w = "vbl" + std::to_string(i);
    a.label(w).op_abs(0x2C, 0x2002).branch(0x10, w);  // BIT $2002; BPL
  }
  // The pattern tables when they are RAM, then the nametables ($2000-$2FFF):
  // each page a random value, the bytes in it from the index.
  auto fill = [&](std::uint8_t from, std::uint8_t pages, const std::string& l) {
    a.lda(from).sta(0x2006).lda(0x00).sta(0x2006).b({0xA0, 0x00, 0xA2, pages});
    a.label(l).jump(JSR, "rng_main").b({0x85, kFill});
    a.label(l + "b");
    for (int i = 0; i < 4; ++i) a.b({0x98, 0x45, kFill}).sta(0x2007).b({0xC8});  // TYA EOR STA INY
    a.branch(0xD0, l + "b");
    a.b({0xCA}).branch(0xD0, l);
  };
  if (p.chr_kib == 0) fill(0x00, 0x20, "fill_chr");
  fill(0x20, 0x10, "fill_nt");
  // The palette, and the sprites.
  a.lda(0x3F).sta(0x2006).lda(0x00).sta(0x2006).b({0xA2, 0x20});
  a.label("pal").jump(JSR, "rng_main").sta(0x2007).b({0xCA}).branch(0xD0, "pal");
  a.b({0xA2, 0x00}).label("oam").jump(JSR, "rng_main").op_abs(STA_ABS_X, kOam).b({0xE8}).branch(0xD0, "oam");
  // The DMC: looping, fast, from a random place at $C000 and up.
  a.lda(0x4F).sta(0x4010).jump(JSR, "rng_main").sta(0x4012).lda(0xFF).sta(0x4013).lda(0x10).sta(0x4015);
  a.lda(0x80).sta(0x2000).lda(0x1E).sta(0x2001).b({0x58});  // NMI on, rendering on, CLI

  // ---- the main loop ----
  a.label("main").b({0xE6, kTurns, 0xD0, 0x02, 0xE6, static_cast<std::uint8_t>(kTurns + 1)});
  emit_wait(a, "rng_main", 0x3F);
  // A board write (half the turns), then a board read.
  a.jump(JSR, "rng_main").b({0x4A}).branch(0x90, "no_write");  // LSR BCC
  a.jump(JSR, "pick_main");
  emit_store(a, "rng_main", kPtrMain, p.value_rules);
  a.label("no_write");
  emit_wait(a, "rng_main", 0x0F);
  if (p.waits_for_nmi) {
    // One turn in 64 waits for the next NMI. The wait reads only work RAM,
    // and A, X (0 from the delay), Y (0 from the board accesses) and the
    // flags (carry cleared) are the same in every turn of every wait,
    // whatever road led there.
    a.jump(JSR, "rng_main").b({0x29, 0x3F}).branch(0xD0, "no_nmi_wait");      // AND #$3F BNE
    a.b({0xA5, kFrames, 0x85, kFrameSeen, 0x18});                              // LDA STA CLC
    a.label("nmi_wait").b({0xA5, kFrames, 0x45, kFrameSeen}).branch(0xF0, "nmi_wait");  // LDA EOR BEQ
    a.label("no_nmi_wait");
  }
  a.jump(JSR, "pick_main").b({0xA0, 0x00, LDA_IND_Y, kPtrMain});
  emit_fold(a);
  a.jump(JSR, "rng_main").b({0x85, kBits});
  // Bit 0: two reads of the PPU's memory ($0000-$3FFF).
  a.b({0x46, kBits}).branch(0x90, "no_ppu_read");  // LSR zp BCC
  a.jump(JSR, "rng_main").b({0x29, 0x3F}).sta(0x2006).jump(JSR, "rng_main").sta(0x2006);
  a.op_abs(0xAD, 0x2007);
  emit_fold(a);
  a.op_abs(0xAD, 0x2007);
  emit_fold(a);
  a.label("no_ppu_read");
  // Bit 1: $2000 (pattern tables, sprite size, increment, nametable).
  a.b({0x46, kBits}).branch(0x90, "no_ctrl");
  a.jump(JSR, "rng_main").b({0x29, 0x3F, 0x09, 0x80}).sta(0x2000);
  a.label("no_ctrl");
  // Bit 2: A12 high and low again through $2006.
  a.b({0x46, kBits}).branch(0x90, "no_a12");
  a.lda(0x10).sta(0x2006).sta(0x2006);
  emit_wait(a, "rng_main", 0x07);
  a.lda(0x00).sta(0x2006).sta(0x2006);
  a.label("no_a12");
  // Bit 3: a write of the PPU's memory.
  a.b({0x46, kBits}).branch(0x90, "no_ppu_write");
  a.jump(JSR, "rng_main").b({0x29, 0x3F}).sta(0x2006).jump(JSR, "rng_main").sta(0x2006);
  a.jump(JSR, "rng_main").sta(0x2007);
  a.label("no_ppu_write");
  a.b({0x58}).jump(JMP, "main");  // CLI: an IRQ still asserted is taken now

  // ---- NMI ----
  a.label("nmi").b({0x48, 0x8A, 0x48, 0x98, 0x48});  // PHA TXA PHA TYA PHA
  a.b({0xE6, kFrames, 0xD0, 0x02, 0xE6, static_cast<std::uint8_t>(kFrames + 1)});
  a.lda(0x02).sta(0x4014);
  // A pattern byte and a nametable byte read back.
  a.jump(JSR, "rng_nmi").b({0x29, 0x1F}).sta(0x2006).jump(JSR, "rng_nmi").sta(0x2006);
  a.op_abs(0xAD, 0x2007).op_abs(0xAD, 0x2007);
  emit_fold(a);
  a.jump(JSR, "rng_nmi").b({0x29, 0x0F, 0x09, 0x20}).sta(0x2006).jump(JSR, "rng_nmi").sta(0x2006);
  a.op_abs(0xAD, 0x2007).op_abs(0xAD, 0x2007);
  emit_fold(a);
  a.jump(JSR, "pick_nmi");
  emit_store(a, "rng_nmi", kPtrNmi, p.value_rules);
  a.jump(JSR, "rng_nmi").sta(0x2005).jump(JSR, "rng_nmi").sta(0x2005);
  a.jump(JSR, "rng_nmi").b({0x29, 0x3B, 0x09, 0x80}).sta(0x2000);
  a.b({0x68, 0xA8, 0x68, 0xAA, 0x68, 0x40});  // PLA TAY PLA TAX PLA RTI

  // ---- IRQ ----
  a.label("irq").b({0x48, 0x8A, 0x48, 0x98, 0x48});
  a.b({0xE6, kIrqs, 0xD0, 0x02, 0xE6, static_cast<std::uint8_t>(kIrqs + 1)});
  a.jump(JSR, "pick_irq");
  emit_store(a, "rng_irq", kPtrIrq, p.value_rules);
  a.jump(JSR, "pick_irq").b({0xA0, 0x00, LDA_IND_Y, kPtrIrq});
  emit_fold(a);
  a.jump(JSR, "rng_irq").sta(0x2005).sta(0x2005);  // the scroll moves mid-frame
  // The status byte on the stack gets I set: the main loop lets IRQs in again.
  a.b({0xBA}).op_abs(LDA_ABS_X, 0x0104).b({0x09, 0x04}).op_abs(STA_ABS_X, 0x0104);  // TSX LDA ORA STA
  a.b({0x68, 0xA8, 0x68, 0xAA, 0x68, 0x40});

  emit_rng(a, "rng_main", kRngMain);
  emit_rng(a, "rng_nmi", kRngNmi);
  emit_rng(a, "rng_irq", kRngIrq);
  emit_pick(a, "pick_main", "rng_main", kPtrMain);
  emit_pick(a, "pick_nmi", "rng_nmi", kPtrNmi);
  emit_pick(a, "pick_irq", "rng_irq", kPtrIrq);
  Program out{a.finish(), a.at("nmi"), a.at("irq")};
  EXPECT_LE(out.code.size(), kPatterns - kCode) << "the program outgrew its room";
  return out;
}

// The address patterns: 64 entries of base and mask, weighted towards the
// register layouts boards use (a register every $1000 or $800 bytes with a
// few low address bits, the usual places in $4020-$5FFF, $6000-$7FFF) and
// plain random addresses of every range. Addresses at $8000 and up keep
// only the bits of `keep`.
Bytes patterns(std::mt19937& rng, const Profile& p) {
  const std::uint16_t keep = p.keep;
  Bytes t;
  auto add = [&](std::uint16_t base, std::uint16_t mask) {
    if (base >= 0x8000) base &= keep, mask &= keep;
    t.push_back(static_cast<std::uint8_t>(base));
    t.push_back(static_cast<std::uint8_t>(base >> 8));
    t.push_back(static_cast<std::uint8_t>(mask));
    t.push_back(static_cast<std::uint8_t>(mask >> 8));
  };
  for (std::uint16_t k = 0; k < 8; ++k) {
    add(static_cast<std::uint16_t>(0x8000 + k * 0x1000), 0x0003);
    add(static_cast<std::uint16_t>(0x8000 + k * 0x1000), 0x000F);
    add(static_cast<std::uint16_t>(0x8800 + k * 0x1000), 0x0003);
    add(0x8000, 0x7FFF);
  }
  for (int i = 0; i < 4; ++i) add(0x6000, 0x1FFF);
  for (int i = 0; i < 4; ++i) add(static_cast<std::uint16_t>(0x6000 + (rng() % 4) * 0x800), 0x0003);
  const std::pair<std::uint16_t, std::uint16_t> low[] = {
      {0x4020, 0x001F}, {0x4100, 0x00FF}, {0x4100, 0x0003}, {0x4200, 0x00FF}, {0x4800, 0x0007}, {0x5000, 0x0007},
      {0x5000, 0x00FF}, {0x5100, 0x003F}, {0x5200, 0x0007}, {0x5300, 0x00FF}, {0x5800, 0x0007}, {0x5F00, 0x00FF},
      {0x5FF0, 0x000F}, {0x4400, 0x03FF}, {0x5000, 0x0FFF}, {0x4020, 0x1FDF}};
  for (const auto& [base, mask] : low) add(base, mask);
  while (t.size() < 256) add(static_cast<std::uint16_t>(0x4020 + rng() % 0xBFE0), static_cast<std::uint16_t>(rng() & 0x0F0F));
  if (!p.hints.empty()) {
    t.resize(192);
    for (std::size_t i = 0; t.size() < 256; ++i) add(p.hints[i % p.hints.size()].first, p.hints[i % p.hints.size()].second);
  }
  return t;
}

// The copy loop every 2 KiB of PRG holds at kBootOffset: the program and
// the pattern table from the start of the 2 KiB at $F800 into work RAM.
std::vector<std::uint8_t> boot() {
  Asm a(0xF800 + kBootOffset);
  a.b({0x78, 0xD8, 0xA2, 0xFF, 0x9A, 0xA2, 0x00});  // SEI CLD LDX #$FF TXS LDX #0
  a.label("copy");
  for (std::uint16_t page = 0; page < (kCodeEnd - kCode) / 256; ++page)
    a.op_abs(LDA_ABS_X, static_cast<std::uint16_t>(0xF800 + page * 256))
        .op_abs(STA_ABS_X, static_cast<std::uint16_t>(kCode + page * 256));
  a.b({0xE8}).branch(0xD0, "copy").op_abs(JMP, kCode);
  return a.finish();
}

// The image of a board of `type` whose every 2 KiB of PRG (and of CHR,
// where the board can map CHR into the CPU's space) `lay_out` fills in part;
// the rest of PRG and CHR differs from bank to bank.
template <class LayOut>
Bytes image_around(const BoardType& type, const Profile& p, std::uint32_t seed, LayOut lay_out) {
  const std::size_t prg_bytes = std::size_t{p.prg_kib} * 1024, chr_bytes = std::size_t{p.chr_kib} * 1024;
  auto shift = [](std::uint32_t kib) -> std::uint8_t {
    std::uint8_t s = 0;
    while (kib && (64u << s) < kib * 1024) ++s;
    return kib ? s : 0;
  };
  Bytes img = {'N',
               'E',
               'S',
               0x1A,
               static_cast<std::uint8_t>(prg_bytes / 16384),
               static_cast<std::uint8_t>(chr_bytes / 8192),
               static_cast<std::uint8_t>(((type.mapper & 0x0F) << 4) | 0x01),
               static_cast<std::uint8_t>((type.mapper & 0xF0) | 0x08),
               static_cast<std::uint8_t>((type.submapper << 4) | (type.mapper >> 8)),
               0,
               shift(p.prg_ram_kib),
               shift(p.chr_ram_kib),
               0,
               0,
               static_cast<std::uint8_t>(p.misc.empty() ? 0 : 1),
               0};
  img.resize(16 + prg_bytes + chr_bytes, 0);
  std::uint8_t* prg = img.data() + 16;
  for (std::size_t i = 0; i < prg_bytes; ++i) prg[i] = static_cast<std::uint8_t>(mix(i + seed));
  for (std::size_t page = 0; page < prg_bytes / kPage; ++page) lay_out(prg + page * kPage);
  std::uint8_t* chr = prg + prg_bytes;
  for (std::size_t i = 0; i < chr_bytes; ++i) chr[i] = static_cast<std::uint8_t>(mix(i * 7 + seed) ^ (i >> 10));
  if (p.chr_like_prg)
    for (std::size_t page = 0; page < chr_bytes / kPage; ++page) lay_out(chr + page * kPage);
  img.insert(img.end(), p.misc.begin(), p.misc.end());
  return img;
}

// The vectors at the end of a 2 KiB page.
void put_vectors(std::uint8_t* page, std::uint16_t nmi, std::uint16_t reset, std::uint16_t irq) {
  const std::uint16_t vectors[3] = {nmi, reset, irq};
  for (int v = 0; v < 3; ++v) {
    page[kPage - 6 + 2 * v] = static_cast<std::uint8_t>(vectors[v]);
    page[kPage - 5 + 2 * v] = static_cast<std::uint8_t>(vectors[v] >> 8);
  }
}

constexpr std::uint8_t kGameSum = 0x10;  // every byte the game program sums

// A program that runs in place from the 2 KiB at $F800, as a game runs
// from ROM: rendering and a pulse channel on, three passes a frame over 256
// bytes of each 8 KiB of $8000-$FFFF, then a wait for the NMI, which runs
// OAM DMA and sets the scroll. It writes no board register.
std::vector<std::uint8_t> game_program() {
  Asm a(0xF800);
  a.label("reset").b({0x78, 0xD8, 0xA2, 0xFF, 0x9A});  // SEI CLD LDX #$FF TXS
  a.lda(0x40).sta(0x4017).lda(0x00).sta(0x2000).sta(0x2001);
  a.b({0xA9, 0x00, 0x85, kGameSum, 0x85, kGameFrames, 0x85, kGameTurns, 0x85, static_cast<std::uint8_t>(kGameTurns + 1)});
  for (int i = 0; i < 2; ++i) {
    const std::string w = "vbl" + std::to_string(i);
    a.label(w).op_abs(0x2C, 0x2002).branch(0x10, w);  // BIT $2002; BPL
  }
  a.lda(0x3F).sta(0x2006).lda(0x00).sta(0x2006).b({0xA2, 0x00});
  a.label("pal").op_abs(LDA_ABS_X, 0xFC00).sta(0x2007).b({0xE8, 0xE0, 0x20}).branch(0xD0, "pal");  // INX CPX BNE
  a.label("oam").op_abs(LDA_ABS_X, 0xFD00).op_abs(STA_ABS_X, kOam).b({0xE8}).branch(0xD0, "oam");
  a.lda(0x01).sta(0x4015).lda(0xBF).sta(0x4000).lda(0xFF).sta(0x4002).lda(0x03).sta(0x4003);
  a.lda(0x80).sta(0x2000).lda(0x1E).sta(0x2001);
  a.label("main").b({0xA0, 0x03});  // LDY #3
  a.label("pass").b({0xA2, 0x00, 0x18});  // LDX #0 CLC
  a.label("sum").op_abs(LDA_ABS_X, 0x8000).op_abs(0x7D, 0xA000).op_abs(0x7D, 0xC000).op_abs(0x7D, 0xE000);  // ADC abs,X
  a.b({0x65, kGameSum, 0x85, kGameSum, 0xE8}).branch(0xD0, "sum");  // ADC zp STA zp INX BNE
  a.b({0x88}).branch(0xD0, "pass");  // DEY BNE
  a.b({0xE6, kGameTurns, 0xD0, 0x02, 0xE6, static_cast<std::uint8_t>(kGameTurns + 1)});
  a.b({0xA5, kGameFrames});  // LDA frames
  a.label("wait").b({0xC5, kGameFrames}).branch(0xF0, "wait");  // CMP BEQ
  a.jump(JMP, "main");
  a.label("nmi").b({0x48}).lda(0x02).sta(0x4014).lda(0x00).sta(0x2005).sta(0x2005);
  a.b({0xE6, kGameFrames, 0x68, 0x40});  // INC PLA RTI
  a.label("irq").b({0x40});
  std::vector<std::uint8_t> code = a.finish();
  EXPECT_LE(code.size(), 0x400u) << "the game program outgrew its room";
  code.push_back(static_cast<std::uint8_t>(a.at("nmi")));
  code.push_back(static_cast<std::uint8_t>(a.at("nmi") >> 8));
  code.push_back(static_cast<std::uint8_t>(a.at("irq")));
  code.push_back(static_cast<std::uint8_t>(a.at("irq") >> 8));
  return code;
}

}  // namespace

Bytes image_for(const BoardType& type, const Profile& p, std::uint32_t seed) {
  std::mt19937 rng(seed);
  const Program prog = program(p, seed);
  Bytes ram_image(kCodeEnd - kCode, 0);
  std::copy(prog.code.begin(), prog.code.end(), ram_image.begin());
  const Bytes table = patterns(rng, p);
  std::copy(table.begin(), table.end(), ram_image.begin() + (kPatterns - kCode));
  const std::vector<std::uint8_t> copier = boot();
  return image_around(type, p, seed, [&](std::uint8_t* q) {
    std::copy(ram_image.begin(), ram_image.end(), q);
    std::copy(copier.begin(), copier.end(), q + kBootOffset);
    put_vectors(q, prog.nmi, static_cast<std::uint16_t>(0xF800 + kBootOffset), prog.irq);
  });
}

Bytes game_image_for(const BoardType& type, const Profile& p) {
  std::vector<std::uint8_t> code = game_program();
  const std::uint16_t irq = static_cast<std::uint16_t>(code[code.size() - 2] | (code[code.size() - 1] << 8));
  const std::uint16_t nmi = static_cast<std::uint16_t>(code[code.size() - 4] | (code[code.size() - 3] << 8));
  code.resize(code.size() - 4);
  return image_around(type, p, 0x6A3E, [&](std::uint8_t* q) {
    std::copy(code.begin(), code.end(), q);
    // The palette at $FC00 and the sprites at $FD00: the same in every page.
    for (int i = 0; i < 32; ++i) q[0x400 + i] = static_cast<std::uint8_t>((i * 5 + 1) & 0x3F);
    for (int i = 0; i < 256; ++i) q[0x500 + i] = static_cast<std::uint8_t>(mix(i + 77));
    put_vectors(q, nmi, 0xF800, irq);
  });
}

std::string type_name(const BoardType& t) {
  return "Mapper" + std::to_string(t.mapper) + (t.submapper ? "Sub" + std::to_string(t.submapper) : "");
}

void PrintTo(const BoardType& t, std::ostream* os) { *os << type_name(t); }

}  // namespace board_traffic
