#pragma once
// The pieces boards with reads of their own build their short-way windows
// from (Board::direct_read_windows): 8 KiB of PRG shown whole, and the copy
// of a window that shows pieces of several memories.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "cartridge/banked.hpp"

namespace tessaron {

// The 8 KiB of PRG from `offset` (reduced modulo the PRG length, as prg_at
// reduces it) as a window, when all of it lies inside the PRG; no bytes
// otherwise.
inline CpuReadWindow prg_window(const Banked& b, std::uint64_t offset) {
  return b.whole_prg_window(b.wrap_prg(offset));
}

// A copy of one 8 KiB window of the CPU's space for a window that shows
// pieces of several memories (RAM laid over ROM, ROM banks smaller than
// 8 KiB), which the short way then reads as one. The board refills the
// addresses a write changes from its own reads there, which must have no
// effects, and the whole copy when it is built or loaded; the copy is no
// part of the record. It is a window only while every byte of it is
// driven in full.
class WindowCopy {
 public:
  explicit WindowCopy(std::uint16_t base) : base_(base) {}

  // Refills the addresses from `first` to `last` (inside the window) with
  // `read(addr)`, an answer as Board::cpu_read gives it; the whole window
  // when a byte of it was not driven.
  template <class Read>
  void fill(std::uint16_t first, std::uint16_t last, const Read& read) {
    if (!whole_) first = base_, last = static_cast<std::uint16_t>(base_ | 0x1FFF);
    whole_ = true;
    for (std::uint32_t a = first; a <= last; ++a) {
      const std::optional<std::uint16_t> v = read(static_cast<std::uint16_t>(a));
      if (!v || (*v >> 8) != 0) whole_ = false;
      bytes_[a & 0x1FFF] = static_cast<std::uint8_t>(v.value_or(0));
    }
  }
  template <class Read>
  void fill(const Read& read) {
    whole_ = false;
    fill(base_, base_, read);
  }
  std::uint16_t base() const { return base_; }
  CpuReadWindow window() const { return whole_ ? CpuReadWindow{bytes_.data(), 0x1FFF} : CpuReadWindow{}; }
  // Its place among the windows of $6000-$FFFF.
  std::size_t index() const { return (base_ - 0x6000u) >> 13; }

 private:
  std::array<std::uint8_t, 0x2000> bytes_{};
  std::uint16_t base_;
  bool whole_ = false;
};

// The copies of N windows of one board, named by their base addresses.
template <std::size_t N>
class WindowCopies {
 public:
  template <class... Bases>
  explicit WindowCopies(Bases... bases) : copies_{WindowCopy(static_cast<std::uint16_t>(bases))...} {}

  // Every copy refilled whole.
  template <class Read>
  void fill(const Read& read) {
    for (WindowCopy& c : copies_) c.fill(read);
  }
  // The addresses from `first` to `last` refilled in the copies that hold
  // them.
  template <class Read>
  void fill(std::uint16_t first, std::uint16_t last, const Read& read) {
    for (WindowCopy& c : copies_) {
      const std::uint16_t base = c.base();
      const std::uint16_t top = static_cast<std::uint16_t>(base | 0x1FFF);
      if (first <= top && last >= base) c.fill(std::max(first, base), std::min(last, top), read);
    }
  }
  // Each copy's window in its place.
  void offer(std::span<CpuReadWindow, 5> windows) const {
    for (const WindowCopy& c : copies_) windows[c.index()] = c.window();
  }

 private:
  std::array<WindowCopy, N> copies_;
};

}  // namespace tessaron
