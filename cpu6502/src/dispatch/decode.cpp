/*
 * Turns an operation into printable text by using its numeric value as an index into a fixed table
 * of names.
 */
#include "dispatch/decode.hpp"

namespace cpu6502 {

const char* op_name(Op op) {
  // Must follow the order of the Op enumerators, from Adc at 0 to Usbc at 82. A name left out
  // still compiles: later names shift and the last slot is null.
  static constexpr const char* kNames[kOpCount] = {
      "Adc", "Alr", "Anc", "And", "Ane", "Arr", "Asl", "AslA", "Bcc", "Bcs", "Beq", "Bit", "Bmi",
      "Bne", "Bpl", "Brk", "Bvc", "Bvs", "Clc", "Cld", "Cli", "Clv", "Cmp", "Cpx", "Cpy", "Dcp",
      "Dec", "Dex", "Dey", "Eor", "Inc", "Inx", "Iny", "Isc", "Jam", "Jmp", "JmpInd", "Jsr", "Las",
      "Lax", "Lda", "Ldx", "Ldy", "Lsr", "LsrA", "Lxa", "Nop", "NopRead", "Ora", "Pha", "Php",
      "Pla", "Plp", "Rla", "Rol", "RolA", "Ror", "RorA", "Rra", "Rti", "Rts", "Sax", "Sbc", "Sbx",
      "Sec", "Sed", "Sei", "Sha", "Shx", "Shy", "Slo", "Sre", "Sta", "Stx", "Sty", "Tas", "Tax",
      "Tay", "Tsx", "Txa", "Txs", "Tya", "Usbc"};
  const auto i = static_cast<unsigned>(op);
  // Values from 83 up give "?" rather than an index past the table.
  return i < kOpCount ? kNames[i] : "?";
}

}  // namespace cpu6502
