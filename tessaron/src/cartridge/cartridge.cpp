/*
 * Compares two records of board facts and turns their disagreements into readable lines.
 * diff_notes hands pairs of fields to note, which stays silent on equal values and otherwise
 * formats both through the shown overload that fits their type.
 */
#include "cartridge/cartridge.hpp"

namespace tessaron {

namespace {

// The plain overloads win over the template on an exact type match, so mirroring prints as a
// letter; through the template 'H' would come out as 72.
std::string shown(char c) { return std::string(1, c); }
std::string shown(bool v) { return v ? "true" : "false"; }
template <class T>
std::string shown(T v) {
  return std::to_string(static_cast<std::uint64_t>(v));
}

template <class T>
void note(std::vector<std::string>& out, const char* field, std::string_view label, const T& other,
          const T& chosen) {
  if (other == chosen) return;
  std::string s = field;
  s += ": ";
  s += label;
  s += " says ";
  s += shown(other);
  s += ", using ";
  s += shown(chosen);
  out.push_back(std::move(s));
}

}  // namespace

std::vector<std::string> CartridgeInfo::diff_notes(const CartridgeInfo& chosen, const CartridgeInfo& other,
                                                   std::string_view label) {
  std::vector<std::string> out;
  note(out, "mapper", label, other.mapper, chosen.mapper);
  note(out, "submapper", label, other.submapper, chosen.submapper);
  note(out, "mirroring", label, other.mirroring, chosen.mirroring);
  note(out, "battery", label, other.battery, chosen.battery);
  note(out, "prg_ram", label, other.prg_ram, chosen.prg_ram);
  note(out, "prg_nvram", label, other.prg_nvram, chosen.prg_nvram);
  note(out, "chr_ram", label, other.chr_ram, chosen.chr_ram);
  note(out, "chr_nvram", label, other.chr_nvram, chosen.chr_nvram);
  note(out, "timing", label, other.timing, chosen.timing);
  note(out, "console", label, other.console, chosen.console);
  // Only other is tested for 0: with chosen 0 and other 5 a note is still added.
  if (other.expansion != 0) note(out, "expansion", label, other.expansion, chosen.expansion);
  return out;
}

}  // namespace tessaron
