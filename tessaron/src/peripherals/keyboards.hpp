#pragma once
// The devices that read a matrix of named keys: the Family BASIC keyboard
// (which also carries the data recorder), the Subor keyboard and the
// mahjong controller. Each holds the labels of the keys currently held; the
// game selects a row and reads its keys as data bits.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <type_traits>

#include "common/types.hpp"
#include "peripherals/data_recorder.hpp"
#include "peripherals/device.hpp"
#include "peripherals/record_device.hpp"
#include "state/codec.hpp"

namespace tessaron {

using KeySet = std::set<std::string>;

// A key set is saved as a count and its labels in the set's sorted order,
// so one state always gives the same bytes; a restore accepts the labels in
// any order and a label given twice once. Labels are inserted as they
// arrive, so a false count reserves nothing.
template <class A>
void key_set_field(A& a, KeySet& keys) {
  if constexpr (std::is_same_v<A, state::Reader>) {
    std::uint64_t n = 0;
    a(n);
    KeySet fresh;
    for (std::uint64_t i = 0; i < n && a.ok(); ++i) {
      std::string label;
      a(label);
      if (a.ok()) fresh.insert(std::move(label));
    }
    if (a.ok()) keys = std::move(fresh);
  } else {
    a(static_cast<std::uint64_t>(keys.size()));
    for (const std::string& label : keys) a(label);
  }
}

class FamilyBasicKeyboard final : public RecordDevice<FamilyBasicKeyboard, ExpansionDevice> {
 public:
  KeySet keys;
  std::optional<DataRecorder> recorder = DataRecorder{};
  std::uint64_t row = 0;     // 0-9; row 9 has no keys
  std::uint64_t column = 0;  // 0 or 1
  bool enabled = false;

  void write(std::uint8_t latch, const Ppu& ppu) override;
  std::uint8_t read(unsigned port, const Ppu& ppu) override;
  void after_read(unsigned, const Ppu&) override {}
  Status validate() const;

  template <class A>
  void fields(A& a) {
    key_set_field(a, keys);
    a(recorder, row, column, enabled);
  }
};

class SuborKeyboard final : public RecordDevice<SuborKeyboard, ExpansionDevice> {
 public:
  KeySet keys;
  std::uint64_t row = 0;   // 0-12; row 9 has no keys
  std::uint64_t high = 0;  // the half of the row, 0 or 1

  void write(std::uint8_t latch, const Ppu&) override;
  std::uint8_t read(unsigned port, const Ppu&) override;
  void after_read(unsigned, const Ppu&) override {}
  Status validate() const;

  template <class A>
  void fields(A& a) {
    key_set_field(a, keys);
    a(row, high);
  }
};

class JissenMahjong final : public RecordDevice<JissenMahjong, ExpansionDevice> {
 public:
  KeySet keys;
  bool strobe = false;
  std::uint64_t row = 0;  // key group 0-3; 0 reads groups 1 and 2 together
  std::uint32_t shift = 0xFF;

  void write(std::uint8_t latch, const Ppu&) override;
  std::uint8_t read(unsigned port, const Ppu&) override;
  void after_read(unsigned port, const Ppu&) override;
  Status validate() const;

  template <class A>
  void fields(A& a) {
    key_set_field(a, keys);
    a(strobe, row, shift);
  }

 private:
  std::uint8_t scan() const;
};

}  // namespace tessaron
