/*
 * Turns the labels of the held keys into the data bits a game reads, for three devices. Latch
 * writes move a stored row and column selection, and a later read looks up the labels at that
 * place in a table. The two keyboards answer with four keys at once on D1-D4, a held key being
 * low. The mahjong controller instead loads a whole group into a shift register and gives one bit
 * per read on D1.
 */
#include "peripherals/keyboards.hpp"

#include <array>

#include "ppu/ppu.hpp"

namespace tessaron {

namespace {

using KeyRow = std::array<const char*, 4>;

// Family BASIC keyboard: [row][column], places 0-3 on D4, D3, D2, D1.
constexpr KeyRow kFamilyBasic[9][2] = {
    {{"]", "[", "RETURN", "F8"}, {"STOP", "YEN", "RSHIFT", "KANA"}},
    {{";", ":", "@", "F7"}, {"^", "-", "/", "_"}},
    {{"K", "L", "O", "F6"}, {"0", "P", ",", "."}},
    {{"J", "U", "I", "F5"}, {"8", "9", "N", "M"}},
    {{"H", "G", "Y", "F4"}, {"6", "7", "V", "B"}},
    {{"D", "R", "T", "F3"}, {"4", "5", "C", "F"}},
    {{"A", "S", "W", "F2"}, {"3", "E", "Z", "X"}},
    {{"CTR", "Q", "ESC", "F1"}, {"2", "1", "GRPH", "LSHIFT"}},
    {{"LEFT", "RIGHT", "UP", "CLR"}, {"INS", "DEL", "SPACE", "DOWN"}},
};

// Subor keyboard: [row][high], places 0-3 on D1, D2, D3, D4; row 9 empty.
constexpr KeyRow kSubor[13][2] = {
    {{"4", "G", "F", "C"}, {"F2", "E", "5", "V"}},
    {{"2", "D", "S", "END"}, {"F1", "W", "3", "X"}},
    {{"INSERT", "BACKSPACE", "PAGEDOWN", "RIGHT"}, {"F8", "PAGEUP", "DELETE", "HOME"}},
    {{"9", "I", "L", ","}, {"F5", "O", "0", "."}},
    {{"]", "ENTER", "UP", "LEFT"}, {"F7", "[", "\\", "DOWN"}},
    {{"Q", "CAPSLOCK", "Z", "TAB"}, {"ESC", "A", "1", "LCTRL"}},
    {{"7", "Y", "K", "M"}, {"F4", "U", "8", "J"}},
    {{"-", ";", "'", "/"}, {"F6", "P", "=", "LSHIFT"}},
    {{"T", "H", "N", "SPACE"}, {"F3", "R", "6", "B"}},
    {{nullptr, nullptr, nullptr, nullptr}, {nullptr, nullptr, nullptr, nullptr}},
    {{"LALT", "KP4", "KP7", "F11"}, {"F12", "KP1", "KP2", "KP8"}},
    {{"KP-", "KP+", "KP*", "KP9"}, {"F10", "KP5", "KP/", "NUMLOCK"}},
    {{"`", "KP6", "PAUSE", "SPACE2"}, {"F9", "KP3", "KP.", "KP0"}},
};

// Mahjong controller groups 1-3, place k giving bit k.
constexpr std::array<const char*, 8> kMahjong[3] = {
    {nullptr, nullptr, "N", "M", "L", "K", "J", "I"},
    {"H", "G", "F", "E", "D", "C", "B", "A"},
    {nullptr, "RON", "RIICHI", "CHII", "PON", "KAN", "START", "SELECT"},
};

// The null test must come first: empty places in the tables are null, and a string cannot be built
// from a null pointer.
bool held(const KeySet& keys, const char* name) { return name && keys.count(name) != 0; }

}  // namespace

// ---- Family BASIC keyboard ----

void FamilyBasicKeyboard::write(std::uint8_t latch, const Ppu& ppu) {
  if (recorder) recorder->record(latch & 1, ppu.time);
  // Bit 0 returns to row 0; otherwise the row advances when bit 1 falls from 1 to 0. `column`
  // still holds the previous write's bit here, so it must be updated after this test.
  if (latch & 1) {
    row = 0;
  } else if (!(latch & 2) && column == 1) {
    row = (row + 1) % 10;
  }
  column = (latch >> 1) & 1;
  enabled = (latch >> 2) & 1;
}

std::uint8_t FamilyBasicKeyboard::read(unsigned port, const Ppu& ppu) {
  if (!enabled) return 0;
  if (port == 0) return recorder ? recorder->playback_bit(ppu.time) : 0;
  // The table ends at row 8, so this also keeps the index inside it.
  if (row >= 9) return 0x1E;
  const KeyRow& keys_here = kFamilyBasic[row][column & 1];
  std::uint8_t bits = 0;
  for (int k = 0; k < 4; ++k)
    if (held(keys, keys_here[k])) bits |= static_cast<std::uint8_t>(0x10 >> k);
  // With RETURN held at row 0, column 0, k is 2, bits is 0x04 and the result is 0x1A.
  return bits ^ 0x1E;  // a held key reads 0
}

Status FamilyBasicKeyboard::validate() const {
  if (row > 9 || column > 1) return Error{"a keyboard row or column is out of range"};
  return {};
}

// ---- Subor keyboard ----

void SuborKeyboard::write(std::uint8_t latch, const Ppu&) {
  if (!(latch & 4)) return;
  // The step needs the old `high` to see bit 1 fall, so it comes before the update. The reset
  // comes last and wins over a step in the same write.
  if (!(latch & 2) && high) row = row < 12 ? row + 1 : 0;
  high = (latch >> 1) & 1;
  if (latch & 1) row = 0;
}

std::uint8_t SuborKeyboard::read(unsigned port, const Ppu&) {
  if (port != 1) return 0;
  if (row > 12) return 0x1E;
  const KeyRow& keys_here = kSubor[row][high ? 1 : 0];
  std::uint8_t bits = 0;
  for (int k = 0; k < 4; ++k)
    if (held(keys, keys_here[k])) bits |= static_cast<std::uint8_t>(0x02 << k);
  return bits ^ 0x1E;
}

Status SuborKeyboard::validate() const {
  // A row above 12 is a state of its own (it reads as no key).
  if (high > 1) return Error{"a keyboard row or column is out of range"};
  return {};
}

// ---- mahjong controller ----

std::uint8_t JissenMahjong::scan() const {
  auto group = [&](std::size_t g) {
    std::uint8_t v = 0;
    for (int k = 0; k < 8; ++k)
      if (held(keys, kMahjong[g][k])) v |= static_cast<std::uint8_t>(1 << k);
    return v;
  };
  // With row 2 and only A held, the result is 0x80, so A arrives on the eighth read.
  switch (row) {
    case 0: return group(0) | group(1);
    case 1: return group(0);
    case 2: return group(1);
    case 3: return group(2);
    default: return 0;
  }
}

void JissenMahjong::write(std::uint8_t latch, const Ppu&) {
  row = (latch >> 1) & 3;
  // The row is already the new one, so the scan takes the newly selected group. The old strobe
  // counts too: the write that lowers it still captures the keys held at that moment.
  if ((latch & 1) || strobe) shift = scan();
  strobe = latch & 1;
}

std::uint8_t JissenMahjong::read(unsigned port, const Ppu&) {
  if (port != 1) return 0;
  if (strobe) shift = scan();
  return static_cast<std::uint8_t>((shift & 1) << 1);  // a held key reads 1
}

void JissenMahjong::after_read(unsigned port, const Ppu&) {
  // Ones enter from the top, so once eight bits are read out, further reads give 1.
  if (port == 1 && !strobe) shift = ((shift >> 1) | 0x80) & 0xFF;
}

Status JissenMahjong::validate() const {
  if (row > 3) return Error{"a keyboard row or column is out of range"};
  return {};
}

}  // namespace tessaron
