#pragma once
// The outer registers of a multi-chip board as each chip it holds sees them.
//
// A board carrying several mapper chips keeps a copy of its outer banking
// registers in every chip; the chip hands each bank it would map to
// `set_prg_banks` / `set_chr_banks`, which combine the chip's bank number
// with the outer bank of that board type.

#include <array>
#include <cstdint>
#include <type_traits>
#include <variant>

#include "cartridge/banked.hpp"
#include "state/codec.hpp"

namespace tessaron {

// Mapper 394: the mode and outer registers, and whether the chip sits in
// the JY Company slot.
struct HostHsk007 {
  std::uint8_t submapper = 0;
  std::uint8_t mode_register = 0;
  std::uint8_t outer = 0;
  bool jy = false;
  template <class A>
  void fields(A& a) {
    a(submapper, mode_register, outer, jy);
  }
};

// Mapper 351: the three registers at $5000-$5002.
struct HostTechline351 {
  std::array<std::uint8_t, 3> registers{};
  template <class A>
  void fields(A& a) {
    a(registers);
  }
};

// Mapper 446: the outer bank, its mask, the flags and the outer CHR bank.
struct HostMindkids446 {
  std::uint8_t submapper = 0;
  std::uint8_t mask = 0;
  std::uint16_t outer = 0;
  std::uint8_t flags = 0;
  std::uint8_t chr_outer = 0;
  template <class A>
  void fields(A& a) {
    a(submapper, mask, outer, flags, chr_outer);
  }
};

struct Host {
  std::variant<HostHsk007, HostTechline351, HostMindkids446> outer;

  // Maps size_kib / 8 consecutive 8 KiB windows from `window` (nothing for a
  // size below 8 KiB): window + j gets the 8 KiB bank the host derives from
  // bank x (size_kib / 8) + j, modulo the PRG size.
  void set_prg_banks(Banked& b, unsigned window, std::uint64_t size_kib, std::uint64_t bank) const;
  // Maps `count` consecutive 1 KiB windows from `window`: window + j gets the
  // 1 KiB bank the host derives from bank x count + j, modulo the CHR size.
  void set_chr_banks(Banked& b, unsigned window, std::uint64_t count, std::uint64_t bank) const;

  // The record: the variant index, then that variant's fields.
  template <class A>
  void fields(A& a) {
    std::uint32_t index = static_cast<std::uint32_t>(outer.index());
    a(state::variant(index, 3));
    if constexpr (std::is_same_v<A, state::Reader>) {
      if (!a.ok()) return;
      if (index == 0) outer.template emplace<0>();
      if (index == 1) outer.template emplace<1>();
      if (index == 2) outer.template emplace<2>();
    }
    std::visit([&a](auto& v) { a(v); }, outer);
  }
};

}  // namespace tessaron
