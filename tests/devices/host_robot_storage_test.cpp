#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "host_support.hpp"
#include "peripherals/data_recorder.hpp"
#include "storage/storage.hpp"

using namespace devices_test;
namespace fs = std::filesystem;

namespace {

// Shows the whole picture bright or dark, one entry of `flashes` per frame,
// by setting the backdrop colour from the vertical-blank interrupt while
// rendering is off.
tessaron::Bytes flashing_program(const std::vector<int>& flashes) {
  using namespace op;
  constexpr std::uint8_t LDA_ABS_X = 0xBD, RTI = 0x40;
  constexpr std::uint16_t kHandler = 0x8800, kTable = 0x9000;
  Asm a(0x8000);
  a.op(SEI).op(CLD).op(LDX_IMM, 0xFF).op(TXS).op16(BIT_ABS, 0x2002);
  for (const char* l : {"warm1", "warm2"}) a.label(l).op16(BIT_ABS, 0x2002).branch(BPL, l);
  a.op(LDA_IMM, 0).op16(STA_ABS, 0x2001).op(LDX_IMM, 0).op(LDA_IMM, 0x80).op16(STA_ABS, 0x2000);
  a.label("idle").jmp("idle");
  tessaron::Bytes code = a.finish();
  Asm nmi(kHandler);
  nmi.op(LDA_IMM, 0x3F).op16(STA_ABS, 0x2006).op(LDA_IMM, 0x00).op16(STA_ABS, 0x2006);
  nmi.op16(LDA_ABS_X, kTable).op16(STA_ABS, 0x2007);
  nmi.op(LDA_IMM, 0).op16(STA_ABS, 0x2006).op16(STA_ABS, 0x2006);
  nmi.op(INX).op(RTI);
  code.resize(kHandler - 0x8000, 0xEA);
  tessaron::Bytes handler = nmi.finish();
  code.insert(code.end(), handler.begin(), handler.end());
  code.resize(kTable - 0x8000, 0xEA);
  for (std::size_t i = 0; i < 256; ++i) code.push_back(i < flashes.size() && flashes[i] ? 0x30 : 0x0F);
  tessaron::Bytes image = nrom_image(code, {}, false);
  image[16 + 0x7FFA] = static_cast<std::uint8_t>(kHandler);
  image[16 + 0x7FFB] = static_cast<std::uint8_t>(kHandler >> 8);
  return image;
}

// The flashes of command number n: the sync pattern around its bits.
std::vector<int> command(int n) {
  int c = n + 1;
  int old = 0x155 | ((c >> 3) & 1) << 5 | ((c >> 2) & 1) << 3 | ((c >> 1) & 1) << 1;
  std::vector<int> out;
  for (int i = 11; i >= 0; --i) out.push_back((old >> i) & 1);
  out.push_back(c & 1);
  for (int i = 0; i < 4; ++i) out.push_back(0);
  return out;
}

// Toggles the tape signal (latch bit 0) as fast as the processor can,
// with the keyboard enabled, from reset on.
tessaron::Bytes toggling_program() {
  using namespace op;
  constexpr std::uint8_t STX_ABS = 0x8E, STY_ABS = 0x8C;
  Asm a(0x8000);
  a.op(SEI).op(CLD).op(LDX_IMM, 0x05).op(LDY_IMM, 0x04).label("loop");
  for (int i = 0; i < 16; ++i) a.op16(STX_ABS, 0x4016).op16(STY_ABS, 0x4016);
  a.jmp("loop");
  return nrom_image(a.finish(), {}, false);
}

std::string contents(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

TEST(HostRobot, CommandsFlashedOnTheScreenAreShown) {
  REQUIRE_CORE();
  std::vector<int> flashes(8, 0);
  for (int n : {0, 3, 2, 8, 12, 11}) {  // 2 names no command
    std::vector<int> c = command(n);
    flashes.insert(flashes.end(), c.begin(), c.end());
  }
  struct Plug {
    const char* option;
    std::optional<std::uint8_t> code;
  } const plugs[] = {{"rob", std::nullopt}, {"auto", 46}, {"auto", 31}};
  for (const Plug& p : plugs) {
    SCOPED_TRACE(p.option);
    TestHost host;
    host.variables["korvane_device"] = p.option;
    tessaron::Bytes image = flashing_program(flashes);
    ASSERT_TRUE(host.load(p.code ? with_device(image, *p.code) : image));
    host.run(static_cast<int>(flashes.size()) + 8);
    EXPECT_EQ(host.messages, (std::vector<std::string>{"R.O.B.: reset", "R.O.B.: left", "R.O.B.: LED on",
                                                        "R.O.B.: down 2", "R.O.B.: up 1"}));
  }
  // Without the robot nothing is shown.
  TestHost host;
  ASSERT_TRUE(host.load(flashing_program(flashes)));
  host.run(static_cast<int>(flashes.size()) + 8);
  EXPECT_TRUE(host.messages.empty());
}

TEST(HostStorage, TurboFileWrittenSixtyFramesAfterTheGameChangesIt) {
  REQUIRE_CORE();
  // Every frame: rewind, then clock the bits of 0xA5 into the first byte.
  std::vector<Step> script = {latch(0), latch(2)};
  for (int i = 0; i < 8; ++i) {
    std::uint8_t bit = (0xA5 >> i) & 1;
    script.push_back(latch(static_cast<std::uint8_t>(6 | bit)));
    script.push_back(latch(static_cast<std::uint8_t>(2 | bit)));
  }
  TestHost host;
  host.save_dir = host.temp() / "saves";
  fs::create_directories(*host.save_dir);
  const fs::path file = *host.save_dir / "turbo-file.sav";
  std::ofstream(file, std::ios::binary) << std::string(100, '\x11');
  host.variables["korvane_device"] = "turbo-file";
  ASSERT_TRUE(host.load(script_program(script), (host.temp() / "game.nes").c_str()));
  host.run(30);
  EXPECT_EQ(contents(file), std::string(100, '\x11'));  // not yet
  host.run(40);
  std::string written = contents(file);
  ASSERT_EQ(written.size(), 8192u);
  EXPECT_EQ(static_cast<std::uint8_t>(written[0]), 0xA5);
  EXPECT_EQ(written.substr(1, 99), std::string(99, '\x11'));
  EXPECT_EQ(written.substr(100), std::string(8092, '\0'));
}

TEST(HostStorage, AGameLoadedOverAnotherReadsTheTurboFileTheOtherLeft) {
  REQUIRE_CORE();
  // The first game clocks $AB into the first byte every frame; the second
  // only rewinds and reads the first bit.
  std::vector<Step> store = {latch(0), latch(2)};
  for (int i = 0; i < 8; ++i) {
    std::uint8_t bit = (0xAB >> i) & 1;
    store.push_back(latch(static_cast<std::uint8_t>(6 | bit)));
    store.push_back(latch(static_cast<std::uint8_t>(2 | bit)));
  }
  TestHost host;
  host.variables["korvane_device"] = "turbo-file";
  const fs::path file = *host.save_dir / "turbo-file.sav";
  ASSERT_TRUE(host.load(script_program(store), (host.temp() / "first.nes").c_str()));
  host.run(10);  // too early for the periodic write
  ASSERT_FALSE(fs::exists(file));
  ASSERT_TRUE(host.load(script_program({latch(0), latch(2), reads(1)}), (host.temp() / "second.nes").c_str()));
  host.run(8);
  Reads r = reads_of(host, 1);
  ASSERT_EQ(r.port2.size(), 1u);
  EXPECT_EQ(r.port2[0] & 0x04, 0x04);  // bit 0 of $AB
  host.api().unload_game();
  std::string written = contents(file);
  ASSERT_EQ(written.size(), 8192u);
  EXPECT_EQ(static_cast<std::uint8_t>(written[0]), 0xAB);
}

TEST(HostStorage, AGameLoadedOverItselfPlaysTheTapeItWasRecording) {
  REQUIRE_CORE();
  const std::vector<Step> script = {latch(5), reads(1), latch(4), reads(1)};
  const tessaron::Bytes image = script_program(script);
  TestHost host;
  const std::string path = (host.temp() / "basic.nes").string();
  host.variables["korvane_device"] = "keyboard";
  HostInput in;
  host.input = [&](unsigned port, unsigned dev, unsigned idx, unsigned id) { return in.answer(port, dev, idx, id); };
  auto press = [&](unsigned key) {
    in.keys = {key};
    host.run();
    in.keys.clear();
    host.run(10);
  };
  ASSERT_TRUE(host.load(image, path.c_str()));
  host.run(3);
  press(RETROK_F10);  // recording, and still recording at the next load
  ASSERT_TRUE(host.load(image, path.c_str()));
  host.run(3);
  press(RETROK_F9);
  EXPECT_EQ(host.messages, (std::vector<std::string>{"tape: recording", "tape: playing"}));
  Reads r = reads_of(host, 2);
  ASSERT_EQ(r.port1.size(), 2u);
  EXPECT_EQ(r.port1[0] & 0x02, 0x02);  // the recorded 1 plays back
}

TEST(HostStorage, TapeKeysRecordAndPlayWithMessages) {
  REQUIRE_CORE();
  // The game writes a tape signal that follows the frame count's bit 0 and
  // reads the tape back on $4016 D1.
  const std::vector<Step> script = {latch(5), reads(1), latch(4), reads(1)};
  TestHost host;
  host.save_dir = host.temp();
  HostInput in;
  host.input = [&](unsigned port, unsigned dev, unsigned idx, unsigned id) { return in.answer(port, dev, idx, id); };
  ASSERT_TRUE(host.load(script_program(script), (host.temp() / "basic.nes").c_str()));
  host.run(3);
  struct Press {
    unsigned key;
    const char* message;
  };
  auto press = [&](unsigned key) {
    host.messages.clear();
    in.keys = {key};
    host.run();
    in.keys.clear();
    host.run();
    return host.messages;
  };
  // The cartridge names no keyboard: the tape keys do nothing.
  EXPECT_TRUE(press(RETROK_F10).empty());

  TestHost kb;
  kb.save_dir = kb.temp();
  kb.variables["korvane_device"] = "keyboard";
  kb.input = host.input;
  ASSERT_TRUE(kb.load(script_program(script), (kb.temp() / "basic.nes").c_str()));
  kb.run(3);
  auto press_kb = [&](std::set<unsigned> keys) {
    kb.messages.clear();
    in.keys = keys;
    kb.run();
    in.keys.clear();
    kb.run(10);
    return kb.messages;
  };
  using Messages = std::vector<std::string>;
  EXPECT_EQ(press_kb({RETROK_F10}), Messages{"tape: recording"});
  EXPECT_EQ(press_kb({RETROK_F9}), Messages{"tape: stopped"});
  const fs::path tape = kb.temp() / "basic.tape";
  std::string text = contents(tape);
  // Two changes per frame, 1 then 0, in rising time.
  auto events = korvane::parse_tape_text(text);
  ASSERT_TRUE(events);
  ASSERT_GE(events->size(), 20u);
  for (std::size_t i = 0; i < events->size(); ++i) {
    EXPECT_EQ((*events)[i].second, i % 2 == 0 ? 1 : 0);
    if (i) {
      EXPECT_GT((*events)[i].first, (*events)[i - 1].first);
    }
  }
  EXPECT_EQ(press_kb({RETROK_F9, RETROK_F10}), Messages{"tape: playing"});
  Reads r = reads_of(kb, 2);
  EXPECT_EQ(r.port1[0] & 0x02, 0x02);  // the recorded 1 plays back while the level is high
  EXPECT_EQ(press_kb({RETROK_F10}), Messages{"tape: stopped"});
  EXPECT_EQ(contents(tape), text);  // playing recorded nothing new
}

TEST(HostStorage, TheOptionValuesPlugTheirDevices) {
  REQUIRE_CORE();
  // Reads that tell the devices apart after a strobe, with nothing pressed.
  struct Case {
    const char* option;
    std::uint8_t port1_mask, port1, port2_mask, port2;
  } const cases[] = {
      {"famicom-four-players", 0x02, 0x00, 0x02, 0x00},  // expansion pads, released
      {"turbo-file", 0x00, 0x00, 0x04, 0x00},            // an empty Turbo File
      {"rob", 0x1E, 0x00, 0x1E, 0x00},                   // nothing on the ports
      {"zapper", 0x00, 0x00, 0x18, 0x08},                // no light, no trigger
      {"power-pad", 0x00, 0x00, 0x18, 0x00},
      {"keyboard", 0x00, 0x00, 0x1E, 0x00},  // disabled: reads 0
  };
  for (const Case& c : cases) {
    Reads r = drive({c.option}, HostInput{}, strobe_then(1), 1);
    ASSERT_EQ(r.port1.size(), 1u) << c.option;
    EXPECT_EQ(r.port1[0] & c.port1_mask, c.port1) << c.option;
    EXPECT_EQ(r.port2[0] & c.port2_mask, c.port2) << c.option;
  }
}

TEST(HostStorage, AFullTapeStopsTheRecordingWithAMessage) {
  REQUIRE_CORE();
  TestHost host;
  host.save_dir = host.temp();
  host.variables["korvane_device"] = "keyboard";
  HostInput in;
  host.input = [&](unsigned port, unsigned dev, unsigned idx, unsigned id) { return in.answer(port, dev, idx, id); };
  ASSERT_TRUE(host.load(toggling_program(), (host.temp() / "basic.nes").c_str()));
  in.keys = {RETROK_F10};
  host.run();
  in.keys.clear();
  // About 7000 changes a frame: the tape is full after some 600 frames.
  int frames = 0;
  while (host.messages.size() < 2 && frames < 2000) host.run(), ++frames;
  EXPECT_EQ(host.messages, (std::vector<std::string>{"tape: recording", "tape: stopped"}));
  EXPECT_GT(frames, 500);
  host.run(10);
  EXPECT_EQ(host.messages.size(), 2u);
  // What was kept is in the file.
  auto events = korvane::parse_tape_text(contents(host.temp() / "basic.tape"));
  ASSERT_TRUE(events);
  EXPECT_EQ(events->size(), tessaron::DataRecorder::kMaxEvents);
}
