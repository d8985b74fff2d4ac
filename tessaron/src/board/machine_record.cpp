#include "board/machine_record.hpp"

#include <memory>

#include "board/machine.hpp"
#include "state/codec.hpp"
#include "state/load_context.hpp"

namespace tessaron {

using cpu6502::kLineFrozen;
using cpu6502::kLineIrq;
using cpu6502::kLineNmi;

CpuFields CpuFields::of(const cpu6502::Cpu& c) {
  CpuFields f;
  f.a = c.a;
  f.x = c.x;
  f.y = c.y;
  f.s = c.s;
  f.pc = c.pc;
  f.p = c.p;
  const cpu6502::InterruptState& st = c.state;
  f.jammed = st.jammed;
  f.reset_pending = st.reset_pending;
  f.irq_line = (st.lines & kLineIrq) != 0;
  f.nmi_pending = (st.lines & kLineNmi) != 0;
  f.delayed_i = st.i_delay;
  // The latch the next boundary decides on: the poll latch while it is in
  // use, else the live lines.
  const std::uint8_t latch = st.poll_override ? *st.poll_override : static_cast<std::uint8_t>(st.lines & 3);
  const bool irq = (latch & kLineIrq) != 0, nmi = (latch & kLineNmi) != 0;
  if (irq != f.irq_line) f.latched_irq = irq;
  if (nmi != f.nmi_pending) f.latched_nmi = nmi;
  f.latch_hold = (latch & kLineFrozen) != 0;
  return f;
}

Status CpuFields::apply_to(cpu6502::Cpu& c) const {
  if (!cpu6502::Cpu::valid_status(p)) return Error{kBadStatusText};
  c.a = a;
  c.x = x;
  c.y = y;
  c.s = s;
  c.pc = pc;
  c.p = p;
  cpu6502::InterruptState& st = c.state;
  const auto lines = static_cast<std::uint8_t>((irq_line ? kLineIrq : 0) | (nmi_pending ? kLineNmi : 0));
  std::uint8_t latch = lines;
  if (latched_irq) latch = static_cast<std::uint8_t>((latch & ~kLineIrq) | (*latched_irq ? kLineIrq : 0));
  if (latched_nmi) latch = static_cast<std::uint8_t>((latch & ~kLineNmi) | (*latched_nmi ? kLineNmi : 0));
  if (latch_hold) latch |= kLineFrozen;
  st.lines = lines;
  // A latch equal to the live lines decides the next boundary as they do.
  st.poll_override = latch != lines ? std::optional<std::uint8_t>(latch) : std::nullopt;
  st.reset_pending = reset_pending;
  st.jammed = jammed;
  st.i_delay = delayed_i;
  st.line_change.reset();
  st.dma_poll.reset();
  st.dma_poll_prev.reset();
  st.dma_halted = false;
  c.extra_cycles = 0;
  return {};
}

namespace {

// Master-clock times a state may hold: far beyond any session, and far
// enough from the ends of the type that no difference of two overflows.
constexpr Time kMaxTime = Time{1} << 60;
// How far the PPU may be from the CPU's clock at an instruction boundary.
constexpr Time kPpuLead = Time{1} << 16;

}  // namespace

Bytes Machine::snapshot() const {
  const Bytes ppu_record = state::encode_state(ppu);
  const Bytes apu_record = state::encode_state(apu);
  const Bytes analogue_record = state::encode_state(analogue);
  const Bytes cart = board().save_state();
  const Bytes pad1 = ports.pads[0]->save_state();
  const Bytes pad2 = ports.pads[1]->save_state();
  std::optional<Bytes> expansion;
  if (ports.expansion) expansion = ports.expansion->save_state();

  BoardFields f;
  f.ram = ram;
  f.ppu = ppu_record;
  f.apu = apu_record;
  f.analogue = analogue_record;
  f.cart = cart;
  f.pads = {ByteView(pad1), ByteView(pad2)};
  if (expansion) f.expansion = ByteView(*expansion);
  f.microphone = microphone;
  f.t = t;
  f.data_bus = data_bus;
  f.internal_bus = internal_bus;
  f.undriven = undriven;
  f.pad_oe = pad_oe;
  f.oam_dma_page = oam_dma_page;
  f.opcode_read = opcode_read;
  f.strobe = strobe;
  f.irq = irq;
  f.nmi = nmi;
  return state::encode_state(f);
}

Status Machine::restore_board_fields(ByteView bytes) {
  // Every part is decoded and checked first; nothing of the machine changes
  // until all of them are.
  BoardFields f;
  if (Status s = state::decode_state(bytes, f); !s) return s;
  if (f.pad_oe < -1 || f.pad_oe > 1) return Error{"a state with an unknown controller port"};
  if (f.t < 0 || f.t > kMaxTime) return Error{"a state with a clock out of range"};
  if (f.strobe && *f.strobe > 7) return Error{"a state with an unknown controller strobe"};

  Ppu new_ppu = Ppu::placeholder(LoadContext::model());
  if (Status s = state::decode_state(f.ppu, new_ppu); !s) return s;
  if (Status s = new_ppu.validate(); !s) return s;
  // The decay of the I/O latch belongs to the console model, like the timing.
  if (new_ppu.latch_decay_ticks != ppu.latch_decay_ticks) return Error{"a PPU state of another console timing"};
  if (new_ppu.time < f.t - kPpuLead || new_ppu.time > f.t + kPpuLead)
    return Error{"a state whose picture processor and clock disagree"};

  const ApuTables* tables = LoadContext::apu_tables();
  if (!tables) state::stop("a state decoded outside load_state");
  Apu new_apu = apu;  // every saved field is decoded over the copy
  if (Status s = state::decode_state(f.apu, new_apu); !s) return s;
  if (Status s = new_apu.validate(); !s) return s;
  if (new_apu.cpu_hz != apu.cpu_hz || new_apu.sample_rate != apu.sample_rate)
    return Error{"an APU state of another sound output"};
  new_apu.restore_tables(*tables);

  AnalogueStage new_analogue;
  if (Status s = state::decode_state(f.analogue, new_analogue); !s) return s;
  if (Status s = new_analogue.validate(); !s) return s;

  if (f.expansion.has_value() != (ports.expansion != nullptr)) return Error{"a state with other devices plugged"};

  Result<BoardPtr> new_board = board().prepare_state(f.cart);
  if (!new_board) return Error{new_board.error()};
  std::array<DevicePtr, 2> new_pads;
  for (std::size_t i = 0; i < 2; ++i) {
    Result<DevicePtr> d = ports.pads[i]->prepare_state(f.pads[i]);
    if (!d) return Error{d.error()};
    new_pads[i] = std::move(d.value());
  }
  ExpansionDevicePtr new_expansion;
  if (ports.expansion) {
    Result<ExpansionDevicePtr> d = ports.expansion->prepare_state(*f.expansion);
    if (!d) return Error{d.error()};
    new_expansion = std::move(d.value());
  }

  // Apply. The board and the devices keep their identities: they take over
  // the prepared values in place.
  new_ppu.cart = std::move(ppu.cart);
  if (new_board.value()) new_ppu.cart->commit_state(std::move(*new_board.value()));
  new_ppu.watch = new_ppu.cart->wants_ppu_addresses();
  new_ppu.fast_path_enabled = ppu.fast_path_enabled;
  new_ppu.idle_skip_enabled = ppu.idle_skip_enabled;
  ppu = std::move(new_ppu);
  for (std::size_t i = 0; i < 2; ++i)
    if (new_pads[i]) ports.pads[i]->commit_state(std::move(*new_pads[i]));
  if (new_expansion) ports.expansion->commit_state(std::move(*new_expansion));
  apu = std::move(new_apu);
  analogue = std::move(new_analogue);
  ram = f.ram;
  microphone = f.microphone;
  t = f.t;
  data_bus = f.data_bus;
  internal_bus = f.internal_bus;
  undriven = f.undriven;
  pad_oe = f.pad_oe;
  oam_dma_page = f.oam_dma_page;
  opcode_read = f.opcode_read;
  strobe = f.strobe;
  irq = f.irq;
  nmi = f.nmi;
  return {};
}

}  // namespace tessaron
