#pragma once
// A cycle-exact NMOS 6502 with the unofficial opcodes and without decimal
// arithmetic (the 2A03's core), generic over its bus.
//
// Every bus access the core makes, dummy reads and writes included, is one
// call of the bus and one CPU cycle:
//
//   std::uint8_t bus.cpu_read(std::uint16_t addr, InterruptState& state);
//   void bus.cpu_write(std::uint16_t addr, std::uint8_t value, InterruptState& state);
//
// The bus keeps the interrupt lines in `state` up to date after each cycle
// (set_irq / raise_nmi below) and the core decides at each instruction
// boundary whether an interrupt is taken. All state is in plain fields.

#include <array>
#include <concepts>
#include <cstdint>
#include <optional>

#include "dispatch/decode.hpp"

namespace cpu6502 {

inline constexpr std::uint8_t kFlagC = 0x01;
inline constexpr std::uint8_t kFlagZ = 0x02;
inline constexpr std::uint8_t kFlagI = 0x04;
inline constexpr std::uint8_t kFlagD = 0x08;
inline constexpr std::uint8_t kFlagB = 0x10;
inline constexpr std::uint8_t kFlagU = 0x20;
inline constexpr std::uint8_t kFlagV = 0x40;
inline constexpr std::uint8_t kFlagN = 0x80;

// Bits of `InterruptState::lines` and of the poll records.
inline constexpr std::uint8_t kLineIrq = 0x01;     // IRQ line level
inline constexpr std::uint8_t kLineNmi = 0x02;     // NMI edge latched
inline constexpr std::uint8_t kLineFrozen = 0x04;  // the override is frozen: the bus leaves it alone

// The interrupt state the core hands to every bus call.
struct InterruptState {
  bool reset_pending = false;
  std::uint8_t lines = 0;
  // `lines` as it was before its first change during the current bus cycle.
  std::optional<std::uint8_t> line_change;
  // The lines the next instruction boundary decides on instead of `lines`.
  std::optional<std::uint8_t> poll_override;
  // The I flag in force for the next boundary's IRQ decision (after CLI, SEI, PLP).
  std::optional<bool> i_delay;
  // `lines` at the end of the last and last-but-one DMA stall cycle of the current read.
  std::optional<std::uint8_t> dma_poll;
  std::optional<std::uint8_t> dma_poll_prev;
  bool jammed = false;
  bool dma_halted = false;  // the last read was delayed by a DMA stall

  // Bus side: the IRQ line now has level `high` (call only on a change).
  void set_irq(bool high) {
    record_change();
    lines = static_cast<std::uint8_t>(high ? (lines | kLineIrq) : (lines & ~kLineIrq));
    if (poll_override && !(*poll_override & kLineFrozen))
      *poll_override = static_cast<std::uint8_t>(high ? (*poll_override | kLineIrq) : (*poll_override & ~kLineIrq));
  }
  // Bus side: the NMI input rose; the edge stays latched until the core takes it.
  void raise_nmi() {
    record_change();
    lines |= kLineNmi;
    if (poll_override && !(*poll_override & kLineFrozen)) *poll_override |= kLineNmi;
  }
  // Bus side: after each DMA stall cycle of a read.
  void advance_dma_poll() {
    dma_poll_prev = dma_poll;
    dma_poll = lines;
    line_change.reset();
  }

 private:
  void record_change() {
    if (!line_change) line_change = lines;
  }
};

template <class B>
concept Bus = requires(B& b, std::uint16_t addr, std::uint8_t v, InterruptState& s) {
  { b.cpu_read(addr, s) } -> std::convertible_to<std::uint8_t>;
  b.cpu_write(addr, v, s);
};

// Everything that decides what the core does next, given the bytes its
// reads return: the registers and the interrupt state, packed into two
// words for a quick comparison.
struct Course {
  std::uint64_t registers = 0;   // pc, a, x, y, s, p
  std::uint64_t interrupts = 0;  // every field of the interrupt state
  bool operator==(const Course&) const = default;
};

struct Cpu {
  std::uint16_t pc = 0;
  std::uint8_t a = 0, x = 0, y = 0;
  std::uint8_t s = 0;        // the stack is $0100 + s
  std::uint8_t p = 0x24;     // NV-BDIZC; bit 5 set and B clear in the register itself
  std::uint8_t ane_constant = 0xEE, lxa_constant = 0xFF;
  std::uint32_t extra_cycles = 0;
  InterruptState state;

  // The course the core is on now.
  Course course() const {
    Course c;
    c.registers = pc | static_cast<std::uint64_t>(a) << 16 | static_cast<std::uint64_t>(x) << 24 |
                  static_cast<std::uint64_t>(y) << 32 | static_cast<std::uint64_t>(s) << 40 |
                  static_cast<std::uint64_t>(p) << 48;
    static_assert(sizeof(InterruptState) == 14, "a new field of the interrupt state belongs in the course");
    // An optional byte as 9 bits: whether it holds one, and the byte.
    auto held = [](const std::optional<std::uint8_t>& v) -> std::uint64_t { return v ? 0x100u | *v : 0u; };
    const InterruptState& st = state;
    c.interrupts = st.lines | static_cast<std::uint64_t>(st.reset_pending) << 8 |
                   static_cast<std::uint64_t>(st.jammed) << 9 | static_cast<std::uint64_t>(st.dma_halted) << 10 |
                   static_cast<std::uint64_t>(st.i_delay ? 2u | *st.i_delay : 0u) << 11 | held(st.line_change) << 13 |
                   held(st.poll_override) << 22 | held(st.dma_poll) << 31 | held(st.dma_poll_prev) << 40;
    return c;
  }

  // The power-on state: the first step runs the reset sequence.
  void power_on(std::uint8_t a0 = 0, std::uint8_t x0 = 0, std::uint8_t y0 = 0) {
    *this = Cpu{};
    a = a0;
    x = x0;
    y = y0;
    state.reset_pending = true;
  }

  // Whether a byte can be held by the status register: bit 5 set, B clear.
  static constexpr bool valid_status(std::uint8_t p) { return (p & (kFlagU | kFlagB)) == kFlagU; }

  // One instruction, interrupt or reset sequence, or jammed cycle; returns its cycles.
  template <Bus B>
  std::uint32_t step(B& bus);
  // Steps for as long as `more()` answers true, asking before each step:
  // the same as calling step in a loop, without a call per step.
  template <Bus B, class More>
  void run(B& bus, More&& more);

 private:
  template <Bus B>
  struct Exec;
};

// A bus may also let the core skip the repeated turns of a wait loop, the
// few instructions a program spins in until an interrupt or another part of
// the machine changes a byte it reads (LDA $10 / BEQ back, BIT $0300 / BPL
// back, LDA $10 / CMP #3 / BNE back). It then offers
//
//   void bus.wait_loop_turn(const Cpu& core);
//
// which the core calls at the end of every taken branch back that stays in
// its page. When the core's course is the one of an earlier call, and every
// cycle since that call was a read of memory that nothing changes and
// nothing sees, the core's state is a fixed point of the turn: the next
// turns make the same reads, get the same bytes and end in the same state.
// The bus may then count as many of them as done, cycles and instructions,
// as its stopping conditions allow, without the core running them; the
// cycles `step` returns leave those turns out.
template <class B>
concept WaitLoopBus = Bus<B> && requires(B& b, const Cpu& c) { b.wait_loop_turn(c); };

// ---------------------------------------------------------------------------

// The instruction bodies and their helpers are forced inline in optimised
// builds (see Exec::execute). Sanitizer builds leave it to the compiler: one
// function of 256 instrumented bodies takes minutes to compile.
#if defined(__OPTIMIZE__) && !defined(__SANITIZE_ADDRESS__)
#define CPU6502_INLINE [[gnu::always_inline]] inline
#else
#define CPU6502_INLINE inline
#endif

namespace detail {

// N and Z of each byte: its bit 7, plus bit 1 when it is zero.
inline constexpr auto kNz = [] {
  std::array<std::uint8_t, 256> t{};
  for (int v = 0; v < 256; ++v) t[v] = static_cast<std::uint8_t>((v & 0x80) | (v == 0 ? kFlagZ : 0));
  return t;
}();

}  // namespace detail

template <Bus B>
struct Cpu::Exec {
  Cpu& c;
  B& bus;

  std::uint8_t rd(std::uint16_t addr) {
    c.state.line_change.reset();
    return bus.cpu_read(addr, c.state);
  }
  // The same, built into the caller: for the opcode fetch, the one read
  // every instruction makes.
  CPU6502_INLINE std::uint8_t rd_here(std::uint16_t addr) {
    c.state.line_change.reset();
    return bus.cpu_read(addr, c.state);
  }
  void wr(std::uint16_t addr, std::uint8_t v) {
    c.state.line_change.reset();
    bus.cpu_write(addr, v, c.state);
  }
  // Stack addresses always stay inside page 1.
  CPU6502_INLINE std::uint16_t stack(int k) const { return static_cast<std::uint16_t>(0x100 | ((c.s + k) & 0xFF)); }

  CPU6502_INLINE void nz(std::uint8_t v) {
    c.p = static_cast<std::uint8_t>((c.p & ~(kFlagN | kFlagZ)) | detail::kNz[v]);
  }
  CPU6502_INLINE void carry(bool on) { c.p = static_cast<std::uint8_t>(on ? (c.p | kFlagC) : (c.p & ~kFlagC)); }
  CPU6502_INLINE void overflow(bool on) { c.p = static_cast<std::uint8_t>(on ? (c.p | kFlagV) : (c.p & ~kFlagV)); }

  CPU6502_INLINE void adc(std::uint8_t m) {
    const unsigned sum = c.a + m + (c.p & kFlagC);
    overflow(~(c.a ^ m) & (c.a ^ sum) & 0x80);
    carry(sum > 0xFF);
    c.a = static_cast<std::uint8_t>(sum);
    nz(c.a);
  }
  CPU6502_INLINE void sbc(std::uint8_t m) { adc(static_cast<std::uint8_t>(~m)); }
  CPU6502_INLINE void compare(std::uint8_t r, std::uint8_t m) {
    carry(r >= m);
    nz(static_cast<std::uint8_t>(r - m));
  }
  CPU6502_INLINE std::uint8_t asl(std::uint8_t m) {
    carry(m & 0x80);
    m = static_cast<std::uint8_t>(m << 1);
    nz(m);
    return m;
  }
  CPU6502_INLINE std::uint8_t lsr(std::uint8_t m) {
    carry(m & 1);
    m = static_cast<std::uint8_t>(m >> 1);
    nz(m);
    return m;
  }
  CPU6502_INLINE std::uint8_t rol(std::uint8_t m) {
    const std::uint8_t r = static_cast<std::uint8_t>((m << 1) | (c.p & kFlagC));
    carry(m & 0x80);
    nz(r);
    return r;
  }
  CPU6502_INLINE std::uint8_t ror(std::uint8_t m) {
    const std::uint8_t r = static_cast<std::uint8_t>((m >> 1) | ((c.p & kFlagC) << 7));
    carry(m & 1);
    nz(r);
    return r;
  }

  // The IRQ/BRK push: an NMI latched by the time the return address is on
  // the stack takes the sequence over.
  void interrupt_push(std::uint8_t status) {
    wr(stack(0), static_cast<std::uint8_t>(c.pc >> 8));
    wr(stack(-1), static_cast<std::uint8_t>(c.pc));
    std::uint16_t vector = 0xFFFE;
    if (c.state.lines & kLineNmi) {
      c.state.lines &= static_cast<std::uint8_t>(~kLineNmi);
      vector = 0xFFFA;
    }
    wr(stack(-2), status);
    c.s = static_cast<std::uint8_t>(c.s - 3);
    c.p |= kFlagI;
    const std::uint8_t lo = rd(vector);
    c.pc = static_cast<std::uint16_t>(lo | (rd(static_cast<std::uint16_t>(vector + 1)) << 8));
    c.state.line_change = kLineFrozen;  // the handler's first instruction always runs
  }

  std::uint32_t reset() {
    auto& st = c.state;
    st.reset_pending = false;
    st.jammed = false;
    st.i_delay.reset();
    rd(c.pc);
    rd(c.pc);
    rd(stack(0));
    rd(stack(-1));
    rd(stack(-2));
    c.s = static_cast<std::uint8_t>(c.s - 3);
    c.p |= kFlagI;
    const std::uint8_t lo = rd(0xFFFC);
    c.pc = static_cast<std::uint16_t>(lo | (rd(0xFFFD) << 8));
    st.poll_override = kLineFrozen;
    return 7;
  }

  std::uint32_t nmi() {
    auto& st = c.state;
    st.i_delay.reset();
    rd(c.pc);
    rd(c.pc);
    st.lines &= static_cast<std::uint8_t>(~kLineNmi);
    wr(stack(0), static_cast<std::uint8_t>(c.pc >> 8));
    wr(stack(-1), static_cast<std::uint8_t>(c.pc));
    wr(stack(-2), static_cast<std::uint8_t>((c.p & 0xCF) | kFlagU));
    c.s = static_cast<std::uint8_t>(c.s - 3);
    c.p |= kFlagI;
    const std::uint8_t lo = rd(0xFFFA);
    c.pc = static_cast<std::uint16_t>(lo | (rd(0xFFFB) << 8));
    st.poll_override = kLineFrozen;
    return 7;
  }

  std::uint32_t irq() {
    c.state.i_delay.reset();
    rd(c.pc);
    rd(c.pc);
    interrupt_push(static_cast<std::uint8_t>((c.p & 0xCF) | kFlagU));
    c.state.poll_override = kLineFrozen;
    return 7;
  }

  CPU6502_INLINE void branch(bool taken) {
    auto& st = c.state;
    std::uint8_t b = st.lines;
    if (st.dma_poll || st.dma_poll_prev) [[unlikely]] {
      st.dma_poll.reset();
      st.dma_poll_prev.reset();
    }
    const std::uint8_t offset = rd(c.pc);
    c.pc = static_cast<std::uint16_t>(c.pc + 1);
    if (st.dma_poll) {
      b = *st.dma_poll;
      st.dma_poll.reset();
      st.dma_poll_prev.reset();
    }
    if (!taken) return;
    rd(c.pc);
    if (st.dma_poll_prev) {
      b |= *st.dma_poll_prev;
      st.dma_poll.reset();
      st.dma_poll_prev.reset();
    }
    const std::uint16_t target = static_cast<std::uint16_t>(c.pc + static_cast<std::int8_t>(offset));
    const bool same_page = (target & 0xFF00) == (c.pc & 0xFF00);
    if (same_page) {
      c.extra_cycles = 1;
    } else {
      rd(static_cast<std::uint16_t>((c.pc & 0xFF00) | (target & 0xFF)));
      b |= st.line_change ? *st.line_change : st.lines;
      c.extra_cycles = 2;
    }
    st.line_change = b;
    c.pc = target;
    if constexpr (WaitLoopBus<B>) {
      // A branch back may close a wait loop; the page-crossing form is left
      // to run every turn.
      if (same_page && (offset & 0x80)) bus.wait_loop_turn(c);
    }
  }

  // SHA, SHX, SHY, TAS: the value is ANDed with the base's high byte plus
  // one, and on a page cross that value also replaces the address's high byte.
  void store_high(std::uint16_t ea, std::uint16_t base, std::uint8_t src) {
    const std::uint8_t h = static_cast<std::uint8_t>(base >> 8);
    const std::uint8_t k = static_cast<std::uint8_t>(src & (h + 1));
    if ((ea & 0xFF00) != (base & 0xFF00)) ea = static_cast<std::uint16_t>((k << 8) | (ea & 0xFF));
    wr(ea, c.state.dma_halted ? src : k);
  }

  // One instruction after its opcode fetch, with the mode and the operation
  // of `Opcode` fixed at compile time; returns its base cycles.
  //
  // In optimised builds the instruction bodies and the small helpers above
  // are built into `step`: one call per instruction instead of three, and the bus access
  // stays the only call of a cycle. (Left to itself, the compiler stops
  // inlining once the 256 bodies are in and calls even `nz` out of line.)
  template <std::uint8_t Opcode>
  CPU6502_INLINE std::uint32_t execute();
  CPU6502_INLINE std::uint32_t instruction();
  CPU6502_INLINE std::uint32_t step();
};

template <Bus B>
template <std::uint8_t Opcode>
std::uint32_t Cpu::Exec<B>::execute() {
  constexpr Decode d = kDecodeTable[Opcode];

  // Operand sequence: the effective address, and for the indexed forms the
  // address before indexing.
  std::uint16_t ea = 0, base = 0;
  auto absolute = [&] {
    const std::uint8_t lo = rd(c.pc);
    const std::uint8_t hi = rd(static_cast<std::uint16_t>(c.pc + 1));
    c.pc = static_cast<std::uint16_t>(c.pc + 2);
    return static_cast<std::uint16_t>(lo | (hi << 8));
  };
  auto indexed = [&](std::uint16_t from, std::uint8_t index, bool always) {
    base = from;
    ea = static_cast<std::uint16_t>(from + index);
    if (always || (ea & 0xFF00) != (from & 0xFF00)) {
      rd(static_cast<std::uint16_t>((from & 0xFF00) | (ea & 0xFF)));
      if (!always) c.extra_cycles = 1;
    }
  };
  auto indirect_y = [&](bool always) {
    const std::uint8_t z = rd(c.pc);
    c.pc = static_cast<std::uint16_t>(c.pc + 1);
    const std::uint8_t lo = rd(z);
    const std::uint8_t hi = rd(static_cast<std::uint8_t>(z + 1));
    indexed(static_cast<std::uint16_t>(lo | (hi << 8)), c.y, always);
  };
  switch (d.mode) {
    case Mode::Imp:
      break;
    case Mode::Imm:
      ea = c.pc;
      c.pc = static_cast<std::uint16_t>(c.pc + 1);
      break;
    case Mode::Zp:
      ea = rd(c.pc);
      c.pc = static_cast<std::uint16_t>(c.pc + 1);
      break;
    case Mode::Zpx:
    case Mode::Zpy: {
      const std::uint8_t z = rd(c.pc);
      c.pc = static_cast<std::uint16_t>(c.pc + 1);
      rd(z);
      ea = static_cast<std::uint8_t>(z + (d.mode == Mode::Zpx ? c.x : c.y));
      break;
    }
    case Mode::Abs:
      ea = absolute();
      break;
    case Mode::Abx:
      indexed(absolute(), c.x, false);
      break;
    case Mode::Aby:
      indexed(absolute(), c.y, false);
      break;
    case Mode::AbxW:
      indexed(absolute(), c.x, true);
      break;
    case Mode::AbyW:
      indexed(absolute(), c.y, true);
      break;
    case Mode::Izx: {
      const std::uint8_t z = rd(c.pc);
      c.pc = static_cast<std::uint16_t>(c.pc + 1);
      rd(z);
      const std::uint8_t lo = rd(static_cast<std::uint8_t>(z + c.x));
      const std::uint8_t hi = rd(static_cast<std::uint8_t>(z + c.x + 1));
      ea = static_cast<std::uint16_t>(lo | (hi << 8));
      break;
    }
    case Mode::Izy:
      indirect_y(false);
      break;
    case Mode::IzyW:
      indirect_y(true);
      break;
  }

  auto implied = [&] { rd(c.pc); };
  auto rmw = [&](auto&& f) {
    const std::uint8_t m = rd(ea);
    wr(ea, m);
    const std::uint8_t r = f(m);
    wr(ea, r);
    return r;
  };

  switch (d.op) {
    // Reads.
    case Op::Lda: c.a = rd(ea); nz(c.a); break;
    case Op::Ldx: c.x = rd(ea); nz(c.x); break;
    case Op::Ldy: c.y = rd(ea); nz(c.y); break;
    case Op::Lax: c.a = c.x = rd(ea); nz(c.a); break;
    case Op::Las: c.a = c.x = c.s = static_cast<std::uint8_t>(rd(ea) & c.s); nz(c.a); break;
    case Op::Adc: adc(rd(ea)); break;
    case Op::Sbc:
    case Op::Usbc: sbc(rd(ea)); break;
    case Op::And: c.a &= rd(ea); nz(c.a); break;
    case Op::Ora: c.a |= rd(ea); nz(c.a); break;
    case Op::Eor: c.a ^= rd(ea); nz(c.a); break;
    case Op::Cmp: compare(c.a, rd(ea)); break;
    case Op::Cpx: compare(c.x, rd(ea)); break;
    case Op::Cpy: compare(c.y, rd(ea)); break;
    case Op::Bit: {
      const std::uint8_t m = rd(ea);
      c.p = static_cast<std::uint8_t>((c.p & ~(kFlagN | kFlagV | kFlagZ)) | (m & (kFlagN | kFlagV)) |
                                      ((c.a & m) ? 0 : kFlagZ));
      break;
    }
    case Op::Anc: c.a &= rd(ea); nz(c.a); carry(c.a & 0x80); break;
    case Op::Alr: {
      const std::uint8_t t = static_cast<std::uint8_t>(c.a & rd(ea));
      carry(t & 1);
      c.a = static_cast<std::uint8_t>(t >> 1);
      nz(c.a);
      break;
    }
    case Op::Arr: {
      const std::uint8_t r = static_cast<std::uint8_t>(((c.a & rd(ea)) >> 1) | ((c.p & kFlagC) << 7));
      c.a = r;
      nz(r);
      carry(r & 0x40);
      overflow(((r >> 6) ^ (r >> 5)) & 1);
      break;
    }
    case Op::Ane: c.a = static_cast<std::uint8_t>((c.a | c.ane_constant) & c.x & rd(ea)); nz(c.a); break;
    case Op::Lxa: c.a = c.x = static_cast<std::uint8_t>((c.a | c.lxa_constant) & rd(ea)); nz(c.a); break;
    case Op::Sbx: {
      const std::uint8_t t = static_cast<std::uint8_t>(c.a & c.x);
      const std::uint8_t m = rd(ea);
      carry(t >= m);
      c.x = static_cast<std::uint8_t>(t - m);
      nz(c.x);
      break;
    }
    case Op::NopRead: rd(ea); break;

    // Stores.
    case Op::Sta: wr(ea, c.a); break;
    case Op::Stx: wr(ea, c.x); break;
    case Op::Sty: wr(ea, c.y); break;
    case Op::Sax: wr(ea, static_cast<std::uint8_t>(c.a & c.x)); break;
    case Op::Sha: store_high(ea, base, static_cast<std::uint8_t>(c.a & c.x)); break;
    case Op::Shx: store_high(ea, base, c.x); break;
    case Op::Shy: store_high(ea, base, c.y); break;
    case Op::Tas:
      c.s = static_cast<std::uint8_t>(c.a & c.x);
      store_high(ea, base, c.s);
      break;

    // Read-modify-write.
    case Op::Asl: rmw([&](std::uint8_t m) { return asl(m); }); break;
    case Op::Lsr: rmw([&](std::uint8_t m) { return lsr(m); }); break;
    case Op::Rol: rmw([&](std::uint8_t m) { return rol(m); }); break;
    case Op::Ror: rmw([&](std::uint8_t m) { return ror(m); }); break;
    case Op::Inc: rmw([&](std::uint8_t m) { m = static_cast<std::uint8_t>(m + 1); nz(m); return m; }); break;
    case Op::Dec: rmw([&](std::uint8_t m) { m = static_cast<std::uint8_t>(m - 1); nz(m); return m; }); break;
    case Op::Slo: c.a |= rmw([&](std::uint8_t m) { return asl(m); }); nz(c.a); break;
    case Op::Sre: c.a ^= rmw([&](std::uint8_t m) { return lsr(m); }); nz(c.a); break;
    case Op::Rla: c.a &= rmw([&](std::uint8_t m) { return rol(m); }); nz(c.a); break;
    case Op::Rra: adc(rmw([&](std::uint8_t m) { return ror(m); })); break;
    case Op::Dcp: compare(c.a, rmw([](std::uint8_t m) { return static_cast<std::uint8_t>(m - 1); })); break;
    case Op::Isc: sbc(rmw([](std::uint8_t m) { return static_cast<std::uint8_t>(m + 1); })); break;

    // One-byte register forms.
    case Op::AslA: implied(); c.a = asl(c.a); break;
    case Op::LsrA: implied(); c.a = lsr(c.a); break;
    case Op::RolA: implied(); c.a = rol(c.a); break;
    case Op::RorA: implied(); c.a = ror(c.a); break;
    case Op::Clc: implied(); c.p &= static_cast<std::uint8_t>(~kFlagC); break;
    case Op::Sec: implied(); c.p |= kFlagC; break;
    case Op::Cld: implied(); c.p &= static_cast<std::uint8_t>(~kFlagD); break;
    case Op::Sed: implied(); c.p |= kFlagD; break;
    case Op::Clv: implied(); c.p &= static_cast<std::uint8_t>(~kFlagV); break;
    case Op::Cli:
    case Op::Sei:
      implied();
      c.state.i_delay = (c.p & kFlagI) != 0;
      c.p = static_cast<std::uint8_t>(d.op == Op::Sei ? (c.p | kFlagI) : (c.p & ~kFlagI));
      break;
    case Op::Tax: implied(); c.x = c.a; nz(c.x); break;
    case Op::Tay: implied(); c.y = c.a; nz(c.y); break;
    case Op::Txa: implied(); c.a = c.x; nz(c.a); break;
    case Op::Tya: implied(); c.a = c.y; nz(c.a); break;
    case Op::Tsx: implied(); c.x = c.s; nz(c.x); break;
    case Op::Txs: implied(); c.s = c.x; break;
    case Op::Inx: implied(); ++c.x; nz(c.x); break;
    case Op::Iny: implied(); ++c.y; nz(c.y); break;
    case Op::Dex: implied(); --c.x; nz(c.x); break;
    case Op::Dey: implied(); --c.y; nz(c.y); break;
    case Op::Nop: implied(); break;

    // Stack, jumps and interrupts.
    case Op::Pha:
    case Op::Php:
      implied();
      wr(stack(0), d.op == Op::Pha ? c.a : static_cast<std::uint8_t>(c.p | kFlagB | kFlagU));
      c.s = static_cast<std::uint8_t>(c.s - 1);
      break;
    case Op::Pla:
      implied();
      rd(stack(0));
      c.s = static_cast<std::uint8_t>(c.s + 1);
      c.a = rd(stack(0));
      nz(c.a);
      break;
    case Op::Plp:
      implied();
      rd(stack(0));
      c.state.i_delay = (c.p & kFlagI) != 0;
      c.s = static_cast<std::uint8_t>(c.s + 1);
      c.p = static_cast<std::uint8_t>((rd(stack(0)) & 0xCF) | kFlagU);
      break;
    case Op::Jsr: {
      const std::uint8_t lo = rd(c.pc);
      rd(stack(0));
      const std::uint16_t ret = static_cast<std::uint16_t>(c.pc + 1);
      wr(stack(0), static_cast<std::uint8_t>(ret >> 8));
      wr(stack(-1), static_cast<std::uint8_t>(ret));
      c.s = static_cast<std::uint8_t>(c.s - 2);
      const std::uint8_t hi = rd(ret);
      c.pc = static_cast<std::uint16_t>(lo | (hi << 8));
      break;
    }
    case Op::Rts: {
      implied();
      rd(stack(0));
      const std::uint8_t lo = rd(stack(1));
      const std::uint8_t hi = rd(stack(2));
      c.s = static_cast<std::uint8_t>(c.s + 2);
      const std::uint16_t ret = static_cast<std::uint16_t>(lo | (hi << 8));
      rd(ret);
      c.pc = static_cast<std::uint16_t>(ret + 1);
      break;
    }
    case Op::Rti: {
      implied();
      rd(stack(0));
      c.p = static_cast<std::uint8_t>((rd(stack(1)) & 0xCF) | kFlagU);
      const std::uint8_t lo = rd(stack(2));
      const std::uint8_t hi = rd(stack(3));
      c.s = static_cast<std::uint8_t>(c.s + 3);
      c.pc = static_cast<std::uint16_t>(lo | (hi << 8));
      break;
    }
    case Op::Brk:
      rd(c.pc);
      c.pc = static_cast<std::uint16_t>(c.pc + 1);
      interrupt_push(static_cast<std::uint8_t>(c.p | kFlagB | kFlagU));
      break;
    case Op::Jmp:
      c.pc = absolute();
      break;
    case Op::JmpInd: {
      const std::uint16_t ptr = absolute();
      const std::uint8_t lo = rd(ptr);
      const std::uint8_t hi = rd(static_cast<std::uint16_t>((ptr & 0xFF00) | ((ptr + 1) & 0xFF)));
      c.pc = static_cast<std::uint16_t>(lo | (hi << 8));
      break;
    }
    case Op::Jam:
      rd(c.pc);
      rd(0xFFFF);
      rd(0xFFFE);
      rd(0xFFFE);
      for (int i = 0; i < 6; ++i) rd(0xFFFF);
      c.state.jammed = true;
      break;

    // Branches.
    case Op::Bpl: branch(!(c.p & kFlagN)); break;
    case Op::Bmi: branch(c.p & kFlagN); break;
    case Op::Bvc: branch(!(c.p & kFlagV)); break;
    case Op::Bvs: branch(c.p & kFlagV); break;
    case Op::Bcc: branch(!(c.p & kFlagC)); break;
    case Op::Bcs: branch(c.p & kFlagC); break;
    case Op::Bne: branch(!(c.p & kFlagZ)); break;
    case Op::Beq: branch(c.p & kFlagZ); break;
  }

  return d.cycles;
}

// The decode is one jump through a dense switch: each case is the
// instruction of that opcode, its addressing and operation already chosen.
#define CPU6502_OPCODE(n) \
  case n:                 \
    cycles = execute<n>(); \
    break;
#define CPU6502_OPCODES4(n) CPU6502_OPCODE(n) CPU6502_OPCODE(n + 1) CPU6502_OPCODE(n + 2) CPU6502_OPCODE(n + 3)
#define CPU6502_OPCODES16(n) \
  CPU6502_OPCODES4(n) CPU6502_OPCODES4(n + 4) CPU6502_OPCODES4(n + 8) CPU6502_OPCODES4(n + 12)
#define CPU6502_OPCODES64(n) \
  CPU6502_OPCODES16(n) CPU6502_OPCODES16(n + 16) CPU6502_OPCODES16(n + 32) CPU6502_OPCODES16(n + 48)

template <Bus B>
std::uint32_t Cpu::Exec<B>::instruction() {
  const std::uint8_t opcode = rd_here(c.pc);
  c.pc = static_cast<std::uint16_t>(c.pc + 1);
  std::uint32_t cycles = 0;
  switch (opcode) {
    CPU6502_OPCODES64(0)
    CPU6502_OPCODES64(64)
    CPU6502_OPCODES64(128)
    CPU6502_OPCODES64(192)
  }
  cycles += c.extra_cycles;
  c.extra_cycles = 0;
  // Lines that changed during the last cycle are seen one instruction later.
  if (c.state.line_change) {
    c.state.poll_override = c.state.line_change;
    c.state.line_change.reset();
  }
  return cycles;
}

#undef CPU6502_OPCODES64
#undef CPU6502_OPCODES16
#undef CPU6502_OPCODES4
#undef CPU6502_OPCODE

template <Bus B>
std::uint32_t Cpu::step(B& bus) {
  Exec<B> e{*this, bus};
  return e.step();
}

template <Bus B, class More>
void Cpu::run(B& bus, More&& more) {
  Exec<B> e{*this, bus};
  while (more()) e.step();
}

template <Bus B>
std::uint32_t Cpu::Exec<B>::step() {
  auto& state = c.state;
  Exec& e = *this;
  if (state.reset_pending) return e.reset();
  if (state.jammed) {
    e.rd(0xFFFF);
    return 1;
  }
  if (state.lines || state.poll_override || state.i_delay) {
    const std::uint8_t lines = state.poll_override ? *state.poll_override : state.lines;
    state.poll_override.reset();
    if (lines & kLineNmi) return e.nmi();
    const bool i = state.i_delay ? *state.i_delay : (c.p & kFlagI) != 0;
    state.i_delay.reset();
    if (!i && (lines & kLineIrq)) return e.irq();
  }
  return e.instruction();
}

}  // namespace cpu6502
