/*
 * Builds the power-on VRC2/VRC4 core from the wiring table and checks stored states; the lookup
 * serves both the constructor and the status check.
 */
#include "cartridge/vrc24.hpp"

#include <string>

namespace tessaron {

const VrcWiring* find_vrc_wiring(std::uint16_t mapper, std::uint8_t submapper) {
  for (const VrcWiring& w : VRC_WIRING)
    if (w.mapper == mapper && w.submapper == submapper) return &w;
  return nullptr;
}

Status check_vrc_wiring(std::uint16_t mapper, std::uint8_t submapper) {
  if (find_vrc_wiring(mapper, submapper)) return {};
  return Error{"VRC_WIRING has no wiring for (" + std::to_string(mapper) + ", " + std::to_string(submapper) + ")"};
}

Vrc24::Vrc24(Cartridge cart, std::uint64_t ticks) {
  // Both numbers are read before cart is moved into the banking core.
  const std::uint16_t mapper = cart.info.mapper;
  const std::uint8_t sub = cart.info.submapper;
  if (const VrcWiring* w = find_vrc_wiring(mapper, sub)) {
    // Only count entries are copied: the unused second one is 0 and would otherwise add A0 to the
    // index.
    lines0.assign(w->lines0.begin(), w->lines0.begin() + w->count);
    lines1.assign(w->lines1.begin(), w->lines1.begin() + w->count);
  }
  vrc2 = mapper == 22 || sub == 3;
  counts_m2 = !vrc2;
  halve_chr = mapper == 22;
  b = Banked(std::move(cart), ticks);
  // A VRC2 has no PRG-RAM switch: its RAM, when it has any, is always on.
  b.prg_ram_enabled = vrc2 && !b.prg_ram.empty();
}

Status Vrc24::validate() const {
  for (const auto* lines : {&lines0, &lines1})
    for (std::uint32_t line : *lines)
      if (line > 15) return Error{"a state with a VRC wiring line above A15"};
  return b.validate();
}

}  // namespace tessaron
