// The container's checks and their order, what a refused state leaves
// behind, the generic record round trip, and the size of ROM-heavy states.

#include <gtest/gtest.h>

#include <memory>

#include "board/machine.hpp"
#include "board/machine_record.hpp"
#include "cartridge/banked.hpp"
#include "cartridge/connector.hpp"
#include "peripherals/pads.hpp"
#include "peripherals/peripheral_set.hpp"
#include "state/codec.hpp"
#include "state/load_context.hpp"
#include "support.hpp"

using namespace tessaron;
using namespace state_test;

namespace {

// The generic record check: the size pass gives the encoded length, and a
// decoded record encodes to the same bytes.
template <class T>
void expect_round_trip(const T& value, T fresh, const char* what) {
  // An ASSERT inside this helper returns only from the helper, so one failing record does not stop
  // the caller's later checks. The trace names the record that failed.
  SCOPED_TRACE(what);
  const Bytes bytes = state::encode_state(value);
  EXPECT_EQ(bytes.size(), state::encoded_size(value));
  ASSERT_TRUE(state::decode_state(bytes, fresh).ok());
  EXPECT_EQ(state::encode_state(fresh), bytes);
}

// The fixture keeps a running machine, the image it was built from and a state taken at that
// moment. Until a test moves `m`, saving it again gives `state` byte for byte, so a test that runs
// the machine first has to take its own `before`.
class Container : public ::testing::Test {
 protected:
  void SetUp() override {
    img = image(0, 2, kLoop);
    m = machine(img);
    ASSERT_TRUE(m);
    m->run_frames(3);
    // Stepping on past the frame's end puts the save between two instructions inside a frame,
    // where more of the machine is in progress than at a frame boundary.
    for (int i = 0; i < 123; ++i) m->step_instruction();
    state = save(*m);
  }
  Bytes img;
  std::unique_ptr<Machine> m;
  Bytes state;
};

}  // namespace

TEST_F(Container, SavesTwiceIdenticallyAndRestoresIntoAFreshMachine) {
  EXPECT_EQ(save(*m), state);
  EXPECT_EQ(std::string(state.begin(), state.begin() + 8), "KVNSTATE");
  // Header: 8 magic + 20 + 40-digit digest + "Famicom HVC-001".
  EXPECT_EQ(header_end(state), 8u + 75u);
  auto fresh = machine(img);
  ASSERT_EQ(load_error(*fresh, state), "");
  EXPECT_EQ(save(*fresh), state);
  EXPECT_EQ(fresh->instructions, m->instructions);
  // Bytes after the stream, and after the body inside it, change nothing.
  Bytes padded = state;
  padded.insert(padded.end(), 100, 0xA5);
  auto other = machine(img);
  ASSERT_EQ(load_error(*other, padded), "");
  EXPECT_EQ(save(*other), state);
  // This time the extra bytes are compressed together with the body, so they lie inside the
  // stream. The load must stop at the end of the last record, not at the end of the inflated data.
  Bytes body = inflate_body(state);
  body.insert(body.end(), 64, 0x5A);
  auto third = machine(img);
  ASSERT_EQ(load_error(*third, with_body(state, body)), "");
  EXPECT_EQ(save(*third), state);
}

// The containers made by with_header are wrong in every field after the one under test, so the
// error text shows which check ran first. With version 2, an empty digest and another model, only
// the version may be reported.
TEST_F(Container, RefusalsInTheOrderTheyAreChecked) {
  const std::string sha = m->rom_sha1();
  // The digest is compared exactly: the same digits in lower case count as another cartridge.
  std::string lower = sha;
  for (char& c : lower) c = static_cast<char>(std::tolower(c));
  Bytes bad_magic = state;
  bad_magic[3] = 'x';
  Bytes cut_body = state;
  // The header stays whole and 20 bytes of the stream remain, so every header check passes and the
  // failure comes from inflating.
  cut_body.resize(header_end(state) + 20);
  struct Case {
    const char* what;
    Bytes container;
    std::string text;
  };
  const Case cases[] = {
      {"7 bytes", Bytes(state.begin(), state.begin() + 7), "not a save state"},
      {"wrong magic", bad_magic, "not a save state"},
      {"magic alone", Bytes(state.begin(), state.begin() + 8), "io error: unexpected end of file"},
      {"header cut short", Bytes(state.begin(), state.begin() + 30), "io error: unexpected end of file"},
      {"version first", with_header(state, 2, "", "Dendy"), "a state of version 2, not 1"},
      {"digest next", with_header(state, 1, lower, "Dendy"), "a state of another cartridge"},
      {"empty digest", with_header(state, 1, "", "Famicom HVC-001"), "a state of another cartridge"},
      {"model last", with_header(state, 1, sha, "NES-001"), "a state of the NES-001, not the Famicom HVC-001"},
      {"body cut short", cut_body, "io error: unexpected end of file"},
  };
  // Saved once ahead of the loop: if a refusal altered anything, the comparison for that case and
  // for the ones after it fails.
  const Bytes before = save(*m);
  for (const Case& c : cases) {
    EXPECT_EQ(load_error(*m, c.container), c.text) << c.what;
    EXPECT_EQ(save(*m), before) << c.what;
  }
  // A damaged deflate stream carries the decompressor's text.
  Bytes damaged = state;
  // The first two bytes, the zlib header, are kept so that the error comes from the deflate data.
  // The low three bits of 0xFF mark a last block of type 3, which deflate reserves, so inflating
  // fails at once.
  for (std::size_t i = header_end(state) + 2; i < header_end(state) + 40; ++i) damaged[i] = 0xFF;
  EXPECT_EQ(load_error(*m, damaged).rfind("io error: ", 0), 0u);
  EXPECT_EQ(save(*m), before);
}

TEST_F(Container, AStateOfAnotherModelIsRefused) {
  // Built from the same image, so the digest matches and the check gets as far as the model.
  auto nes = machine(img, ConsoleModel::nes());
  nes->run_frames(1);
  EXPECT_EQ(load_error(*m, save(*nes)), "a state of the NES-001, not the Famicom HVC-001");
}

TEST_F(Container, ARefusedCpuStatusChangesNothing) {
  // The body starts with the CPU record: A X Y S, PC, then P.
  m->run_frames(2);
  const Bytes before = save(*m);
  // 0x34 has bit 5 set but also bit 4, and 0x04 has neither, so each breaks one half of the rule.
  // 0x24 below has bit 5 without bit 4 and is accepted.
  for (std::uint8_t p : {std::uint8_t{0x34}, std::uint8_t{0x04}}) {
    Bytes body = inflate_body(state);
    // Four one-byte registers take offsets 0 to 3 and PC takes 4 and 5, which puts P at 6.
    body[6] = p;
    EXPECT_EQ(load_error(*m, with_body(state, body)), "p must have bit 5 set and B (bit 4) clear");
    EXPECT_EQ(save(*m), before);
  }
  Bytes body = inflate_body(state);
  body[6] = 0x24;
  EXPECT_EQ(load_error(*m, with_body(state, body)), "");
}

TEST_F(Container, OtherDevicesPluggedChangeNothing) {
  auto with_pads = machine(img);
  with_pads->ports.expansion = std::make_unique<ExpansionPads>();
  with_pads->run_frames(1);
  const Bytes expansion_state = save(*with_pads);
  const Bytes before = save(*m);
  EXPECT_EQ(load_error(*m, expansion_state), "a state with other devices plugged");
  EXPECT_EQ(save(*m), before);
  // The refusal has to hold in both directions: a machine with an extra device may not take a
  // state without it either.
  const Bytes plugged_before = save(*with_pads);
  EXPECT_EQ(load_error(*with_pads, state), "a state with other devices plugged");
  EXPECT_EQ(save(*with_pads), plugged_before);
}

TEST_F(Container, DamagedPartsChangeNothing) {
  // Offsets inside the body of the machine record's fields.
  // The machine record is the body's last field: find it by its count (the
  // CPU record before it takes 15 to 18 bytes).
  const Bytes body = inflate_body(state);
  // Tries each possible CPU record length. After the record come 8 bytes of another field, then
  // the little-endian count, and the right length is the one where the count reaches exactly to
  // the end of the body. If none fits, p leaves the loop as 19 and the assertion below stops the
  // test.
  std::size_t p = 15;
  for (; p <= 18; ++p) {
    std::uint64_t n = 0;
    for (int k = 0; k < 8; ++k) n |= static_cast<std::uint64_t>(body[p + 8 + k]) << (8 * k);
    if (p + 16 + n == body.size()) break;
  }
  ASSERT_LE(p, 18u);
  const std::size_t record = p + 16;
  // Skips the 2048 bytes that open the machine record, then one count and its bytes for each
  // earlier record. Index 6 gives the offset just behind the last nested record.
  auto field_at = [&](int index) {  // start of the count of nested record `index` (0 ppu ... 5 pad 2)
    std::size_t q = record + 2048;
    for (int i = 0; i < index; ++i) {
      std::uint64_t n = 0;
      for (int k = 0; k < 8; ++k) n |= static_cast<std::uint64_t>(body[q + k]) << (8 * k);
      q += 8 + n;
    }
    return q;
  };
  m->run_frames(1);
  const Bytes before = save(*m);
  struct Case {
    const char* what;
    std::size_t offset;
    std::uint8_t value;
  };
  const std::size_t after_pads = field_at(6);
  // The offsets add 8 to step over a record's own count. Multi-byte values are little-endian, so
  // 0x40 in the eighth byte of a count adds 2^62, and 0x80 in the fourth byte of pad_oe gives
  // 0x80000000.
  const Case cases[] = {
      {"PPU record: a bool of 2", field_at(0) + 8 + 4 + 8 + 2048 + 32 + 256 + 32 + 8 + 61440 * 2 + 8 + 4 + 4 + 8 + 8, 2},
      {"APU record: a bool of 2", field_at(1) + 8, 2},
      {"filter record: a huge count", field_at(2) + 8 + 7, 0x40},
      {"board record: a bad marker tag", field_at(3) + 8 + 8, 7},
      {"pad 1 record: a bool of 2", field_at(4) + 8 + 2, 2},
      {"pad 2 record: a bool of 2", field_at(5) + 8 + 2, 2},
      {"pad_oe of 2", after_pads + 1 + 1 + 8 + 3, 2},
      {"pad_oe of 0x80000000", after_pads + 1 + 1 + 8 + 3 + 3, 0x80},
  };
  for (const Case& c : cases) {
    // Each case starts from the undamaged body, so only one byte is wrong at a time.
    Bytes b = body;
    ASSERT_LT(c.offset, b.size()) << c.what;
    b[c.offset] = c.value;
    EXPECT_NE(load_error(*m, with_body(state, b)), "") << c.what;
    EXPECT_EQ(save(*m), before) << c.what;
  }
}

TEST_F(Container, EveryRecordRoundTrips) {
  // Decoding the sound record needs a load context, so the scope must outlive every decode in this
  // test.
  LoadContextScope scope(LoadContext{m->cartridge->clone(), m->model.timing, &ApuTables::ntsc()});
  expect_round_trip(m->cpu_fields(), CpuFields{}, "CpuFields");
  expect_round_trip(m->ppu, Ppu::placeholder(m->model.timing), "Ppu");
  expect_round_trip(m->apu, m->apu, "Apu");
  expect_round_trip(m->apu.pulse1, Pulse{}, "Pulse");
  expect_round_trip(m->apu.triangle, Triangle{}, "Triangle");
  expect_round_trip(m->apu.noise, Noise{}, "Noise");
  expect_round_trip(m->apu.dmc, Dmc{}, "Dmc");
  expect_round_trip(m->apu.noise.envelope, Envelope{}, "Envelope");
  expect_round_trip(m->apu.noise.length, LengthCounter{}, "LengthCounter");
  expect_round_trip(m->analogue, AnalogueStage{}, "AnalogueStage");
  expect_round_trip(*m->board().banked(), Banked{}, "Banked");
  expect_round_trip(PadRecord{0x5A, 0x12, true}, PadRecord{}, "PadRecord");
  // The machine record, whose nested records are read in place.
  const Bytes record = m->snapshot();
  BoardFields fields;
  ASSERT_TRUE(state::decode_state(record, fields).ok());
  EXPECT_EQ(state::encoded_size(fields), record.size());
  EXPECT_EQ(state::encode_state(fields), record);
  // The constant is the 2048 leading bytes, six 8-byte counts (48) and 22 bytes of other fields.
  // Each optional value adds one byte when present.
  EXPECT_EQ(record.size(), 2118u + fields.ppu.size() + fields.apu.size() + fields.analogue.size() +
                               fields.cart.size() + fields.pads[0].size() + fields.pads[1].size() +
                               (fields.oam_dma_page ? 1 : 0) + (fields.strobe ? 1 : 0));
  // A PPU record without events or optional values is 125921 bytes.
  Ppu quiet = Ppu::placeholder(m->model.timing);
  EXPECT_EQ(state::encoded_size(quiet), 125921u);
}

TEST(ContainerSize, RomImagesStayOutOfTheState) {
  const Bytes img = image(2, 32, kLoop);  // 512 KiB of PRG on UxROM
  auto m = machine(img);
  ASSERT_TRUE(m);
  m->run_frames(2);
  const Bytes state = save(*m);
  // An eighth of the 512 KiB PRG image.
  EXPECT_LT(state.size(), 64u * 1024);
  // The bound counts the images in full.
  EXPECT_GT(m->state_size_bound(), 3u * 512 * 1024);
  auto fresh = machine(img);
  ASSERT_EQ(load_error(*fresh, state), "");
  EXPECT_EQ(save(*fresh), state);
  // The PRG is not in the state, so the restored board must still get it from its own cartridge.
  EXPECT_EQ(fresh->board().banked()->prg, m->board().banked()->prg);
}

TEST(ContainerCpu, InterruptStateSurvivesARestore) {
  cpu6502::Cpu c;
  c.p = 0x24;
  c.state.lines = cpu6502::kLineIrq;
  c.state.poll_override = cpu6502::kLineFrozen;  // after an interrupt sequence, IRQ raised since
  c.state.i_delay = true;
  CpuFields f = CpuFields::of(c);
  EXPECT_TRUE(f.irq_line);
  // An empty optional means no latch is held. A latch held with IRQ low is a different state, so
  // it must be stored as false and not as absent.
  EXPECT_EQ(f.latched_irq, std::optional<bool>(false));
  EXPECT_FALSE(f.latched_nmi);
  EXPECT_TRUE(f.latch_hold);
  EXPECT_EQ(state::encode_state(f).size(), 17u);
  cpu6502::Cpu back;
  ASSERT_TRUE(f.apply_to(back).ok());
  EXPECT_EQ(back.state.lines, c.state.lines);
  EXPECT_EQ(back.state.poll_override, c.state.poll_override);
  EXPECT_EQ(back.state.i_delay, c.state.i_delay);
  // A latch equal to the live lines comes back released.
  c.state.poll_override = cpu6502::kLineIrq;
  // `back` still holds the frozen latch of the first restore, so apply_to must clear it and not
  // just leave it alone.
  ASSERT_TRUE(CpuFields::of(c).apply_to(back).ok());
  EXPECT_FALSE(back.state.poll_override);
  EXPECT_EQ(state::encode_state(CpuFields::of(c)).size(), 16u);
  f.p = 0x34;
  EXPECT_EQ(f.apply_to(back).error(), "p must have bit 5 set and B (bit 4) clear");
}

TEST(ContainerDigest, AMachineWithoutACartridgeRecordUsesAnEmptyDigest) {
  const Bytes img = image(0, 2, kLoop);
  auto m = machine(img);
  ASSERT_TRUE(m);
  const Bytes with_cart = save(*m);
  auto bare = machine(img);
  bare->cartridge.reset();
  EXPECT_EQ(bare->rom_sha1(), "");
  const Bytes state = save(*bare);
  EXPECT_EQ(header_end(state), 8u + 20u + 15u);
  EXPECT_EQ(load_error(*bare, state), "");
  // An empty digest is not a wildcard: it matches only a state whose digest is empty too.
  EXPECT_EQ(load_error(*bare, with_cart), "a state of another cartridge");
}

TEST_F(Container, InflatingStopsAtTheCap) {
  // A body claiming a huge machine record and inflating far past what a
  // state of this game can hold.
  Bytes body = inflate_body(state);
  body.resize(15 + 8);
  // The count claims 2^40 bytes while only 20 MiB of zeros follow. Inflating must stop at the
  // bound for this game, and the record then reads as cut short.
  const Bytes count = le64(std::uint64_t{1} << 40);
  body.insert(body.end(), count.begin(), count.end());
  body.resize(body.size() + (std::size_t{20} << 20), 0);
  const Bytes before = save(*m);
  EXPECT_EQ(load_error(*m, with_body(state, body)), "io error: unexpected end of file");
  EXPECT_EQ(save(*m), before);
}

// Every device type and every board type: a record restores into a new
// value that encodes to the same bytes.
TEST(EveryRecord, DevicesRestoreTheirOwnBytes) {
  int checked = 0;
  for (unsigned code = 0; code < 64; ++code) {
    for (bool famicom : {false, true}) {
      DevicePorts ports = DevicePorts::standard();
      (void)attach_devices(ports, static_cast<std::uint8_t>(code), famicom);
      // Checks the record twice: in the new value made by prepare_state, then in the live device
      // after commit_state. The new value is compared first because the commit moves it away.
      auto check = [&](auto& device) {
        const Bytes bytes = device.save_state();
        auto fresh = device.prepare_state(bytes);
        ASSERT_TRUE(fresh.ok()) << "code " << code << ": " << fresh.error();
        // Success with an empty value means there is nothing to restore, so the device is not
        // counted.
        if (!fresh.value()) return;
        EXPECT_EQ(fresh.value()->save_state(), bytes) << "code " << code;
        device.commit_state(std::move(*fresh.value()));
        EXPECT_EQ(device.save_state(), bytes) << "code " << code;
        ++checked;
      };
      for (auto& pad : ports.pads) check(*pad);
      if (ports.expansion) check(*ports.expansion);
    }
  }
  // Guards against a loop that passes because it skipped nearly everything.
  EXPECT_GT(checked, 100);
}

TEST(EveryRecord, BoardsRestoreTheirOwnBytes) {
  int checked = 0;
  // NES 2.0: 256 KiB of PRG, 128 KiB of CHR, 8 KiB of PRG-RAM.
  Bytes img = {'N', 'E', 'S', 0x1A, 16, 16, 0, 0x08, 0, 0, 0x07, 0, 0, 0, 0, 0};
  // Fills each 8 KiB of ROM with its own number, 0 to 47, so that banks differ.
  for (unsigned i = 0; i < 16 * 0x4000 + 16 * 0x2000; ++i) img.push_back(static_cast<std::uint8_t>(i >> 13));
  for (unsigned mapper = 0; mapper < 560; ++mapper) {
    // The mapper number is split over three header bytes. Mapper 325 (0x145) gives 0x50 here, 0x48
    // in byte 7, where 0x08 marks NES 2.0, and 0x01 in byte 8.
    img[6] = static_cast<std::uint8_t>((mapper & 0xF) << 4);
    img[7] = static_cast<std::uint8_t>((mapper & 0xF0) | 0x08);
    img[8] = static_cast<std::uint8_t>(mapper >> 8);
    auto loaded = load_cartridge(img, 12, std::nullopt, false);
    // Mapper numbers that have no board are passed over.
    if (!loaded) continue;
    Board& board = *loaded->board;
    LoadContextScope scope(LoadContext{loaded->cartridge.clone()});
    // Register writes move the board away from its initial state where it decodes these addresses.
    // On MMC3 they select a bank register and enable PRG-RAM.
    board.cpu_write(0x8000, 0x01, 0);
    board.cpu_write(0xA001, 0x80, 0);
    const Bytes bytes = board.save_state();
    auto fresh = board.prepare_state(bytes);
    ASSERT_TRUE(fresh.ok()) << "mapper " << mapper << ": " << fresh.error();
    ASSERT_TRUE(fresh.value()) << "mapper " << mapper;
    EXPECT_EQ(fresh.value()->save_state(), bytes) << "mapper " << mapper;
    board.commit_state(std::move(*fresh.value()));
    EXPECT_EQ(board.save_state(), bytes) << "mapper " << mapper;
    ++checked;
  }
  EXPECT_GT(checked, 10);
}

TEST(ContainerContext, TheSoundRecordIsDecodedOnlyInsideALoad) {
  auto m = machine(image(0, 2, kLoop));
  ASSERT_TRUE(m);
  const Bytes record = m->snapshot();
  // No LoadContextScope is alive here, so the decode must abort. The death test runs the call in a
  // child process, and the text is matched against its error output.
  EXPECT_DEATH((void)m->restore_board_fields(record), "a state decoded outside load_state");
}
