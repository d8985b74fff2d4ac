// The serial EEPROMs driven pin by pin as a board drives them.

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "cartridge/eeprom.hpp"

using namespace tessaron;

namespace {

// A master on the two-wire bus.
struct TwoWire {
  Eeprom& e;
  void set(bool c, bool d) { e.write_pins(c, d); }
  void start() {
    set(0, 1);
    set(1, 1);
    set(1, 0);
    set(0, 0);
  }
  void stop() {
    set(0, 0);
    set(1, 0);
    set(1, 1);
  }
  // Sends a byte; true when the chip acknowledged it.
  bool send(std::uint8_t v) {
    bool bit = false;
    for (int i = 7; i >= 0; --i) {
      bit = (v >> i) & 1;
      set(0, bit);
      set(1, bit);
    }
    set(0, bit);  // the chip drives its acknowledge
    const bool acked = e.output == 0;
    set(0, 1);
    set(1, 1);
    set(0, 1);
    return acked;
  }
  // Reads a byte, then acknowledges it (more follow) or not (the last).
  std::uint8_t read(bool more) {
    std::uint8_t v = 0;
    for (int i = 0; i < 8; ++i) {
      set(1, 1);
      v = static_cast<std::uint8_t>((v << 1) | e.output);
      set(0, 1);
    }
    set(0, !more);
    set(1, !more);
    set(0, !more);
    return v;
  }
};

}  // namespace

TEST(Eeprom, X24c02WriteWrapsInsideItsPageAndReadsBack) {
  Eeprom e = Eeprom::x24c02_chip();
  TwoWire m{e};
  m.start();
  EXPECT_TRUE(m.send(0xA0));
  EXPECT_TRUE(m.send(0x16));
  for (std::uint8_t v : {1, 2, 3, 4}) EXPECT_TRUE(m.send(v));
  m.stop();
  EXPECT_EQ(e.state, 0);
  EXPECT_EQ(e.memory[0x16], 1);
  EXPECT_EQ(e.memory[0x17], 2);
  EXPECT_EQ(e.memory[0x10], 3);  // wrapped inside the 8-byte page
  EXPECT_EQ(e.memory[0x11], 4);
  EXPECT_EQ(e.memory[0x18], 0);
  // Random read: start, $A0, address, start, $A1, bytes.
  m.start();
  EXPECT_TRUE(m.send(0xA0));
  EXPECT_TRUE(m.send(0x16));
  m.start();
  EXPECT_TRUE(m.send(0xA1));
  EXPECT_EQ(m.read(true), 1);
  EXPECT_EQ(m.read(true), 2);
  EXPECT_EQ(m.read(false), 0);  // sequential reads cross the page
  EXPECT_EQ(e.state, 0);
  EXPECT_EQ(e.output, 1);
  m.stop();
}

TEST(Eeprom, SequentialReadsWrapToByteZero) {
  Eeprom e = Eeprom::x24c02_chip();
  e.memory[255] = 0x55;
  e.memory[0] = 0x66;
  TwoWire m{e};
  m.start();
  m.send(0xA0);
  m.send(0xFF);
  m.start();
  m.send(0xA1);
  EXPECT_EQ(m.read(true), 0x55);
  EXPECT_EQ(m.read(false), 0x66);
}

TEST(Eeprom, X24c02OtherDeviceIsNotAcknowledged) {
  Eeprom e = Eeprom::x24c02_chip();
  TwoWire m{e};
  m.start();
  EXPECT_FALSE(m.send(0xA2));
  EXPECT_EQ(e.state, 0);
  EXPECT_EQ(e.output, 1);
}

TEST(Eeprom, X24c01AddressInTheFirstByteAndPagesOfFour) {
  Eeprom e = Eeprom::x24c01_chip();
  TwoWire m{e};
  m.start();
  EXPECT_TRUE(m.send(0x05 << 1));
  for (std::uint8_t v : {9, 8, 7, 6}) EXPECT_TRUE(m.send(v));
  m.stop();
  EXPECT_EQ((std::vector<int>{e.memory[4], e.memory[5], e.memory[6], e.memory[7]}), (std::vector<int>{6, 9, 8, 7}));
  m.start();
  EXPECT_TRUE(m.send((0x05 << 1) | 1));
  EXPECT_EQ(m.read(true), 9);
  EXPECT_EQ(m.read(false), 8);
}

TEST(Eeprom, StopMidByteAndDataChangesWithTheClockLow) {
  Eeprom e = Eeprom::x24c02_chip();
  TwoWire m{e};
  m.start();
  m.set(0, 1);
  m.set(1, 1);  // one bit in
  m.set(0, 1);
  EXPECT_EQ(e.clock, 1);
  m.stop();
  EXPECT_EQ(e.state, 0);
  EXPECT_EQ(e.output, 1);
  // With the clock low the data line may toggle freely.
  for (int i = 0; i < 4; ++i) {
    m.set(0, i & 1);
    EXPECT_EQ(e.state, 0);
  }
  m.start();
  EXPECT_EQ(e.clock, 0);
  EXPECT_EQ(e.state, 1);
  for (int i = 0; i < 4; ++i) m.set(0, i & 1);
  EXPECT_EQ(e.state, 1);
  EXPECT_TRUE(m.send(0xA0));
}

TEST(Eeprom, DamagedChipsAreRefused) {
  Eeprom e = Eeprom::x24c02_chip();
  EXPECT_TRUE(e.validate());
  const std::pair<const char*, std::function<void(Eeprom&)>> rows[] = {
      {"page 0", [](Eeprom& x) { x.page = 0; }},
      {"page 3", [](Eeprom& x) { x.page = 3; }},
      {"state 5", [](Eeprom& x) { x.state = 5; }},
      {"clock 10", [](Eeprom& x) { x.clock = 10; }},
      {"address 256", [](Eeprom& x) { x.address = 256; }},
      {"empty", [](Eeprom& x) { x.memory.clear(); }},
      {"24c01 of 256", [](Eeprom& x) { x.x24c01 = true; }},
  };
  for (const auto& [name, edit] : rows) {
    Eeprom bad = e;
    edit(bad);
    EXPECT_FALSE(bad.validate()) << name;
  }
}

TEST(Eeprom, PinBytesAreLevelsInTheirLowBit) {
  // A state may hold any byte in a pin field: it is kept as it is, and only
  // its low bit is the level. A falling data line with the clock high is a
  // start only when both were high before.
  struct Row {
    std::uint8_t scl, sda;
    bool start;
  };
  const Row rows[] = {
      {1, 1, true}, {7, 0xFF, true}, {3, 0x81, true}, {2, 1, false}, {0xFE, 0xFF, false}, {1, 2, false},
  };
  for (const Row& r : rows) {
    Eeprom e = Eeprom::x24c02_chip();
    e.scl = r.scl;
    e.sda = r.sda;
    e.output = 0xFE;
    EXPECT_TRUE(e.validate()) << int{r.scl} << " " << int{r.sda};
    e.write_pins(true, false);
    EXPECT_EQ(e.state, r.start ? 1 : 0) << int{r.scl} << " " << int{r.sda};
    EXPECT_EQ(e.scl, 1);
    EXPECT_EQ(e.sda, 0);
  }
}

namespace {

// A master on the three-wire bus: `bits` sent most significant first.
void command(Microwire& w, std::uint32_t value, unsigned count) {
  for (int i = static_cast<int>(count) - 1; i >= 0; --i) {
    const bool d = (value >> i) & 1;
    w.write_pins(true, false, d);
    w.write_pins(true, true, d);
  }
}

std::uint32_t read_word(Microwire& w, unsigned bits) {
  std::uint32_t v = 0;
  for (unsigned i = 0; i < bits; ++i) {
    w.write_pins(true, false, false);
    w.write_pins(true, true, false);
    v = (v << 1) | w.output;
  }
  return v;
}

void deselect(Microwire& w) { w.write_pins(false, false, false); }

}  // namespace

TEST(Microwire, CommandsOnSixteenBitWords) {
  Microwire w(128, 8, 16);
  ASSERT_TRUE(w.validate());
  EXPECT_EQ(w.memory.size(), 256u);
  // WRITE before any enable changes nothing but ends the command.
  command(w, (0b101u << 24) | (5u << 16) | 0x1234, 27);
  EXPECT_EQ(w.output, 1);
  EXPECT_EQ(w.bits, 0u);
  EXPECT_EQ(w.memory[10], 0xFF);
  deselect(w);
  command(w, (0b100u << 8) | 0xC0, 11);  // EWEN
  EXPECT_TRUE(w.write_enabled);
  deselect(w);
  command(w, (0b101u << 24) | (5u << 16) | 0x1234, 27);
  command(w, (0b101u << 24) | (6u << 16) | 0xABCD, 27);
  EXPECT_EQ(w.memory[10], 0x12);
  EXPECT_EQ(w.memory[11], 0x34);
  deselect(w);
  // READ: a dummy zero, then words as long as the clock runs.
  command(w, (0b110u << 8) | 5, 11);
  EXPECT_EQ(w.output, 0);
  EXPECT_EQ(read_word(w, 16), 0x1234u);
  EXPECT_EQ(read_word(w, 16), 0xABCDu);
  EXPECT_EQ(read_word(w, 16), 0xFFFFu);
  deselect(w);
  EXPECT_FALSE(w.reading);
  EXPECT_EQ(w.output, 1);
  // ERASE one word, then EWDS makes ERAL and WRAL do nothing.
  command(w, (0b111u << 8) | 5, 11);
  EXPECT_EQ(w.memory[10], 0xFF);
  EXPECT_EQ(w.memory[11], 0xFF);
  deselect(w);
  command(w, (0b100u << 8) | 0x00, 11);  // EWDS
  EXPECT_FALSE(w.write_enabled);
  command(w, (0b100u << 8) | 0x80, 11);  // ERAL
  EXPECT_EQ(w.memory[12], 0xAB);
  command(w, (0b100u << 24) | (0x40u << 16) | 0x5555, 27);  // WRAL
  EXPECT_EQ(w.memory[12], 0xAB);
  EXPECT_EQ(w.output, 1);
  // Enabled: WRAL fills every word, ERAL empties it again.
  command(w, (0b100u << 8) | 0xC0, 11);
  command(w, (0b100u << 24) | (0x40u << 16) | 0x5AA5, 27);
  EXPECT_EQ(w.memory[0], 0x5A);
  EXPECT_EQ(w.memory[255], 0xA5);
  command(w, (0b100u << 8) | 0x80, 11);
  EXPECT_EQ(w.memory[0], 0xFF);
  EXPECT_EQ(w.memory[255], 0xFF);
}

TEST(Microwire, EightBitWordsAndDamage) {
  Microwire w(512, 9, 8);
  command(w, (0b100u << 9) | 0x180, 12);  // EWEN
  command(w, (0b101u << 17) | (300u << 8) | 0x42, 20);
  EXPECT_EQ(w.memory[300], 0x42);
  command(w, (0b110u << 9) | 300, 12);
  EXPECT_EQ(read_word(w, 8), 0x42u);
  EXPECT_TRUE(w.validate());
  Microwire bad = w;
  bad.word_bits = 12;
  EXPECT_FALSE(bad.validate());
  bad = w;
  bad.address_bits = 30;
  EXPECT_FALSE(bad.validate());
  bad = w;
  bad.words = 0;
  EXPECT_FALSE(bad.validate());
  bad = w;
  bad.address = 512;
  EXPECT_FALSE(bad.validate());
}

TEST(Microwire, PinBytesAreLevelsInTheirLowBit) {
  // A clock byte with its low bit clear was low: the next high clock is a
  // rise and takes the start bit.
  for (std::uint8_t clk : {0, 1, 2, 3, 0x80, 0xFE, 0xFF}) {
    Microwire w(512, 9, 8);
    w.cs = 0xFE;
    w.clk = clk;
    w.output = 0x80;
    EXPECT_TRUE(w.validate()) << int{clk};
    w.write_pins(true, true, true);
    EXPECT_EQ(w.bits, (clk & 1) ? 0u : 1u) << int{clk};
    EXPECT_EQ(w.cs, 1);
    EXPECT_EQ(w.clk, 1);
  }
}
