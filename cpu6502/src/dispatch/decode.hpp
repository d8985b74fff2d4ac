/*
 * Describes each opcode as data, so that the core can build one specialised instruction body per
 * opcode at compile time. Cpu::Exec::execute takes its entry as a constant, runs the operand
 * sequence the mode selects, which leaves an effective address for the modes that have one, and
 * then performs the operation on that address or on the registers. The entry's cycle count is what
 * execute returns; instruction() then adds the extras found at run time. The three parts of an
 * entry therefore have to agree with each other and with the bus calls execute makes.
 */
#pragma once
// The 6502's decode table: for each of the 256 opcodes its addressing mode,
// its operation and its base cycle count, unofficial opcodes included.

#include <array>
#include <cstdint>

namespace cpu6502 {

// The operations, official and unofficial. `Usbc` is the unofficial copy of
// SBC at $EB; `NopRead` is a NOP that still reads its operand.
enum class Op : std::uint8_t {
  // Enumerators have no explicit values, so their position is their number, and op_name indexes
  // its names by it. A new operation needs the same place in that list, a larger kOpCount and a
  // case in execute. The forms ending in A, such as AslA, are separate operations because they
  // change the accumulator after a dummy read, where Asl reads memory, writes the old value back
  // and then writes the result.
  Adc, Alr, Anc, And, Ane, Arr, Asl, AslA, Bcc, Bcs, Beq, Bit, Bmi, Bne, Bpl, Brk, Bvc, Bvs, Clc,
  // Jmp and JmpInd both use Mode::Imp and read their own address bytes. JmpInd takes the target's
  // high byte from the same page as the low byte: a pointer of $12FF reads $12FF and then $1200.
  Cld, Cli, Clv, Cmp, Cpx, Cpy, Dcp, Dec, Dex, Dey, Eor, Inc, Inx, Iny, Isc, Jam, Jmp, JmpInd, Jsr,
  // NopRead reads the effective address, so its entries need a mode that sets one; with Mode::Imp
  // it would read address 0. Nop makes the dummy read at pc instead.
  Las, Lax, Lda, Ldx, Ldy, Lsr, LsrA, Lxa, Nop, NopRead, Ora, Pha, Php, Pla, Plp, Rla, Rol, RolA,
  // Sha, Shx, Shy and Tas also use the address before indexing, which only the indexed modes
  // record, so their entries have to be AbxW, AbyW or IzyW.
  Ror, RorA, Rra, Rti, Rts, Sax, Sbc, Sbx, Sec, Sed, Sei, Sha, Shx, Shy, Slo, Sre, Sta, Stx, Sty,
  Tas, Tax, Tay, Tsx, Txa, Txs, Tya, Usbc
};

// One more than the value of Usbc, the last enumerator. It sizes the name table and bounds the
// lookup in op_name, so it has to change whenever an operation is added or removed.
inline constexpr int kOpCount = 83;

// Addressing modes. `Imp` covers the implied, accumulator, stack, jump and
// branch forms, which fetch their own operands. The `W` forms of the indexed
// modes are the write and read-modify-write forms: their fix-up read always
// happens, where the read forms make it only on a page cross.
enum class Mode : std::uint8_t { Imp, Imm, Zp, Zpx, Zpy, Abs, Abx, Aby, AbxW, AbyW, Izx, Izy, IzyW };

// The cycle count includes the opcode fetch and should equal the bus calls of the shortest path,
// since step reports this number and does not count the calls. LDA absolute,X is 4: opcode, two
// address bytes and the data; a page cross adds the fix-up read and makes it 5. STA absolute,X is
// 5 from the start, because AbxW makes that read every time and adds no extra.
struct Decode {
  Mode mode;
  Op op;
  std::uint8_t cycles;  // base cycles, before page-cross and branch extras
};

// Indexed by opcode, four entries to a row, with the row's first opcode in hex at its end: in row
// 4C the third entry is $4E, LSR absolute with 6 cycles. Position is the only link to the opcode.
// A dropped entry still compiles, moves every later opcode down by one and leaves $FF zero-filled
// as Imp, Adc, 0 cycles. Stores and read-modify-write operations take the W modes when indexed by
// absolute or indirect Y addressing, while reads take the plain ones. Jam's 11 cycles are the
// fetch plus the ten reads execute makes before it sets jammed.
inline constexpr std::array<Decode, 256> kDecodeTable = {{
    {Mode::Imp, Op::Brk, 7}, {Mode::Izx, Op::Ora, 6}, {Mode::Imp, Op::Jam, 11}, {Mode::Izx, Op::Slo, 8},  // 00
    {Mode::Zp, Op::NopRead, 3}, {Mode::Zp, Op::Ora, 3}, {Mode::Zp, Op::Asl, 5}, {Mode::Zp, Op::Slo, 5},  // 04
    {Mode::Imp, Op::Php, 3}, {Mode::Imm, Op::Ora, 2}, {Mode::Imp, Op::AslA, 2}, {Mode::Imm, Op::Anc, 2},  // 08
    {Mode::Abs, Op::NopRead, 4}, {Mode::Abs, Op::Ora, 4}, {Mode::Abs, Op::Asl, 6}, {Mode::Abs, Op::Slo, 6},  // 0C
    {Mode::Imp, Op::Bpl, 2}, {Mode::Izy, Op::Ora, 5}, {Mode::Imp, Op::Jam, 11}, {Mode::IzyW, Op::Slo, 8},  // 10
    {Mode::Zpx, Op::NopRead, 4}, {Mode::Zpx, Op::Ora, 4}, {Mode::Zpx, Op::Asl, 6}, {Mode::Zpx, Op::Slo, 6},  // 14
    {Mode::Imp, Op::Clc, 2}, {Mode::Aby, Op::Ora, 4}, {Mode::Imp, Op::Nop, 2}, {Mode::AbyW, Op::Slo, 7},  // 18
    {Mode::Abx, Op::NopRead, 4}, {Mode::Abx, Op::Ora, 4}, {Mode::AbxW, Op::Asl, 7}, {Mode::AbxW, Op::Slo, 7},  // 1C
    {Mode::Imp, Op::Jsr, 6}, {Mode::Izx, Op::And, 6}, {Mode::Imp, Op::Jam, 11}, {Mode::Izx, Op::Rla, 8},  // 20
    {Mode::Zp, Op::Bit, 3}, {Mode::Zp, Op::And, 3}, {Mode::Zp, Op::Rol, 5}, {Mode::Zp, Op::Rla, 5},  // 24
    {Mode::Imp, Op::Plp, 4}, {Mode::Imm, Op::And, 2}, {Mode::Imp, Op::RolA, 2}, {Mode::Imm, Op::Anc, 2},  // 28
    {Mode::Abs, Op::Bit, 4}, {Mode::Abs, Op::And, 4}, {Mode::Abs, Op::Rol, 6}, {Mode::Abs, Op::Rla, 6},  // 2C
    {Mode::Imp, Op::Bmi, 2}, {Mode::Izy, Op::And, 5}, {Mode::Imp, Op::Jam, 11}, {Mode::IzyW, Op::Rla, 8},  // 30
    {Mode::Zpx, Op::NopRead, 4}, {Mode::Zpx, Op::And, 4}, {Mode::Zpx, Op::Rol, 6}, {Mode::Zpx, Op::Rla, 6},  // 34
    {Mode::Imp, Op::Sec, 2}, {Mode::Aby, Op::And, 4}, {Mode::Imp, Op::Nop, 2}, {Mode::AbyW, Op::Rla, 7},  // 38
    {Mode::Abx, Op::NopRead, 4}, {Mode::Abx, Op::And, 4}, {Mode::AbxW, Op::Rol, 7}, {Mode::AbxW, Op::Rla, 7},  // 3C
    {Mode::Imp, Op::Rti, 6}, {Mode::Izx, Op::Eor, 6}, {Mode::Imp, Op::Jam, 11}, {Mode::Izx, Op::Sre, 8},  // 40
    {Mode::Zp, Op::NopRead, 3}, {Mode::Zp, Op::Eor, 3}, {Mode::Zp, Op::Lsr, 5}, {Mode::Zp, Op::Sre, 5},  // 44
    {Mode::Imp, Op::Pha, 3}, {Mode::Imm, Op::Eor, 2}, {Mode::Imp, Op::LsrA, 2}, {Mode::Imm, Op::Alr, 2},  // 48
    {Mode::Imp, Op::Jmp, 3}, {Mode::Abs, Op::Eor, 4}, {Mode::Abs, Op::Lsr, 6}, {Mode::Abs, Op::Sre, 6},  // 4C
    {Mode::Imp, Op::Bvc, 2}, {Mode::Izy, Op::Eor, 5}, {Mode::Imp, Op::Jam, 11}, {Mode::IzyW, Op::Sre, 8},  // 50
    {Mode::Zpx, Op::NopRead, 4}, {Mode::Zpx, Op::Eor, 4}, {Mode::Zpx, Op::Lsr, 6}, {Mode::Zpx, Op::Sre, 6},  // 54
    {Mode::Imp, Op::Cli, 2}, {Mode::Aby, Op::Eor, 4}, {Mode::Imp, Op::Nop, 2}, {Mode::AbyW, Op::Sre, 7},  // 58
    {Mode::Abx, Op::NopRead, 4}, {Mode::Abx, Op::Eor, 4}, {Mode::AbxW, Op::Lsr, 7}, {Mode::AbxW, Op::Sre, 7},  // 5C
    {Mode::Imp, Op::Rts, 6}, {Mode::Izx, Op::Adc, 6}, {Mode::Imp, Op::Jam, 11}, {Mode::Izx, Op::Rra, 8},  // 60
    {Mode::Zp, Op::NopRead, 3}, {Mode::Zp, Op::Adc, 3}, {Mode::Zp, Op::Ror, 5}, {Mode::Zp, Op::Rra, 5},  // 64
    {Mode::Imp, Op::Pla, 4}, {Mode::Imm, Op::Adc, 2}, {Mode::Imp, Op::RorA, 2}, {Mode::Imm, Op::Arr, 2},  // 68
    {Mode::Imp, Op::JmpInd, 5}, {Mode::Abs, Op::Adc, 4}, {Mode::Abs, Op::Ror, 6}, {Mode::Abs, Op::Rra, 6},  // 6C
    {Mode::Imp, Op::Bvs, 2}, {Mode::Izy, Op::Adc, 5}, {Mode::Imp, Op::Jam, 11}, {Mode::IzyW, Op::Rra, 8},  // 70
    {Mode::Zpx, Op::NopRead, 4}, {Mode::Zpx, Op::Adc, 4}, {Mode::Zpx, Op::Ror, 6}, {Mode::Zpx, Op::Rra, 6},  // 74
    {Mode::Imp, Op::Sei, 2}, {Mode::Aby, Op::Adc, 4}, {Mode::Imp, Op::Nop, 2}, {Mode::AbyW, Op::Rra, 7},  // 78
    {Mode::Abx, Op::NopRead, 4}, {Mode::Abx, Op::Adc, 4}, {Mode::AbxW, Op::Ror, 7}, {Mode::AbxW, Op::Rra, 7},  // 7C
    {Mode::Imm, Op::NopRead, 2}, {Mode::Izx, Op::Sta, 6}, {Mode::Imm, Op::NopRead, 2}, {Mode::Izx, Op::Sax, 6},  // 80
    {Mode::Zp, Op::Sty, 3}, {Mode::Zp, Op::Sta, 3}, {Mode::Zp, Op::Stx, 3}, {Mode::Zp, Op::Sax, 3},  // 84
    {Mode::Imp, Op::Dey, 2}, {Mode::Imm, Op::NopRead, 2}, {Mode::Imp, Op::Txa, 2}, {Mode::Imm, Op::Ane, 2},  // 88
    {Mode::Abs, Op::Sty, 4}, {Mode::Abs, Op::Sta, 4}, {Mode::Abs, Op::Stx, 4}, {Mode::Abs, Op::Sax, 4},  // 8C
    {Mode::Imp, Op::Bcc, 2}, {Mode::IzyW, Op::Sta, 6}, {Mode::Imp, Op::Jam, 11}, {Mode::IzyW, Op::Sha, 6},  // 90
    {Mode::Zpx, Op::Sty, 4}, {Mode::Zpx, Op::Sta, 4}, {Mode::Zpy, Op::Stx, 4}, {Mode::Zpy, Op::Sax, 4},  // 94
    {Mode::Imp, Op::Tya, 2}, {Mode::AbyW, Op::Sta, 5}, {Mode::Imp, Op::Txs, 2}, {Mode::AbyW, Op::Tas, 5},  // 98
    {Mode::AbxW, Op::Shy, 5}, {Mode::AbxW, Op::Sta, 5}, {Mode::AbyW, Op::Shx, 5}, {Mode::AbyW, Op::Sha, 5},  // 9C
    {Mode::Imm, Op::Ldy, 2}, {Mode::Izx, Op::Lda, 6}, {Mode::Imm, Op::Ldx, 2}, {Mode::Izx, Op::Lax, 6},  // A0
    {Mode::Zp, Op::Ldy, 3}, {Mode::Zp, Op::Lda, 3}, {Mode::Zp, Op::Ldx, 3}, {Mode::Zp, Op::Lax, 3},  // A4
    {Mode::Imp, Op::Tay, 2}, {Mode::Imm, Op::Lda, 2}, {Mode::Imp, Op::Tax, 2}, {Mode::Imm, Op::Lxa, 2},  // A8
    {Mode::Abs, Op::Ldy, 4}, {Mode::Abs, Op::Lda, 4}, {Mode::Abs, Op::Ldx, 4}, {Mode::Abs, Op::Lax, 4},  // AC
    {Mode::Imp, Op::Bcs, 2}, {Mode::Izy, Op::Lda, 5}, {Mode::Imp, Op::Jam, 11}, {Mode::Izy, Op::Lax, 5},  // B0
    {Mode::Zpx, Op::Ldy, 4}, {Mode::Zpx, Op::Lda, 4}, {Mode::Zpy, Op::Ldx, 4}, {Mode::Zpy, Op::Lax, 4},  // B4
    {Mode::Imp, Op::Clv, 2}, {Mode::Aby, Op::Lda, 4}, {Mode::Imp, Op::Tsx, 2}, {Mode::Aby, Op::Las, 4},  // B8
    {Mode::Abx, Op::Ldy, 4}, {Mode::Abx, Op::Lda, 4}, {Mode::Aby, Op::Ldx, 4}, {Mode::Aby, Op::Lax, 4},  // BC
    {Mode::Imm, Op::Cpy, 2}, {Mode::Izx, Op::Cmp, 6}, {Mode::Imm, Op::NopRead, 2}, {Mode::Izx, Op::Dcp, 8},  // C0
    {Mode::Zp, Op::Cpy, 3}, {Mode::Zp, Op::Cmp, 3}, {Mode::Zp, Op::Dec, 5}, {Mode::Zp, Op::Dcp, 5},  // C4
    {Mode::Imp, Op::Iny, 2}, {Mode::Imm, Op::Cmp, 2}, {Mode::Imp, Op::Dex, 2}, {Mode::Imm, Op::Sbx, 2},  // C8
    {Mode::Abs, Op::Cpy, 4}, {Mode::Abs, Op::Cmp, 4}, {Mode::Abs, Op::Dec, 6}, {Mode::Abs, Op::Dcp, 6},  // CC
    {Mode::Imp, Op::Bne, 2}, {Mode::Izy, Op::Cmp, 5}, {Mode::Imp, Op::Jam, 11}, {Mode::IzyW, Op::Dcp, 8},  // D0
    {Mode::Zpx, Op::NopRead, 4}, {Mode::Zpx, Op::Cmp, 4}, {Mode::Zpx, Op::Dec, 6}, {Mode::Zpx, Op::Dcp, 6},  // D4
    {Mode::Imp, Op::Cld, 2}, {Mode::Aby, Op::Cmp, 4}, {Mode::Imp, Op::Nop, 2}, {Mode::AbyW, Op::Dcp, 7},  // D8
    {Mode::Abx, Op::NopRead, 4}, {Mode::Abx, Op::Cmp, 4}, {Mode::AbxW, Op::Dec, 7}, {Mode::AbxW, Op::Dcp, 7},  // DC
    {Mode::Imm, Op::Cpx, 2}, {Mode::Izx, Op::Sbc, 6}, {Mode::Imm, Op::NopRead, 2}, {Mode::Izx, Op::Isc, 8},  // E0
    {Mode::Zp, Op::Cpx, 3}, {Mode::Zp, Op::Sbc, 3}, {Mode::Zp, Op::Inc, 5}, {Mode::Zp, Op::Isc, 5},  // E4
    {Mode::Imp, Op::Inx, 2}, {Mode::Imm, Op::Sbc, 2}, {Mode::Imp, Op::Nop, 2}, {Mode::Imm, Op::Usbc, 2},  // E8
    {Mode::Abs, Op::Cpx, 4}, {Mode::Abs, Op::Sbc, 4}, {Mode::Abs, Op::Inc, 6}, {Mode::Abs, Op::Isc, 6},  // EC
    {Mode::Imp, Op::Beq, 2}, {Mode::Izy, Op::Sbc, 5}, {Mode::Imp, Op::Jam, 11}, {Mode::IzyW, Op::Isc, 8},  // F0
    {Mode::Zpx, Op::NopRead, 4}, {Mode::Zpx, Op::Sbc, 4}, {Mode::Zpx, Op::Inc, 6}, {Mode::Zpx, Op::Isc, 6},  // F4
    {Mode::Imp, Op::Sed, 2}, {Mode::Aby, Op::Sbc, 4}, {Mode::Imp, Op::Nop, 2}, {Mode::AbyW, Op::Isc, 7},  // F8
    {Mode::Abx, Op::NopRead, 4}, {Mode::Abx, Op::Sbc, 4}, {Mode::AbxW, Op::Inc, 7}, {Mode::AbxW, Op::Isc, 7},  // FC
}};

// The operation's name as text ("Adc", "NopRead", ...).
const char* op_name(Op op);

}  // namespace cpu6502
