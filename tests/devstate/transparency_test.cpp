// A game that talks to its port devices all frame long gives the same reads
// whether or not its state was saved and restored in between: with every
// device code plugged, at random points mid-frame. Once with only the
// device records restored into fresh devices, once with the whole console
// saved and restored into a fresh one.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "board/console_model.hpp"
#include "board/machine.hpp"
#include "cartridge/connector.hpp"
#include "common/types.hpp"
#include "peripherals/keyboards.hpp"
#include "peripherals/light_guns.hpp"
#include "peripherals/mice.hpp"
#include "peripherals/paddles.hpp"
#include "peripherals/pads.hpp"
#include "peripherals/peripheral_set.hpp"
#include "port_traffic_rom.hpp"

using namespace tessaron;

namespace {

std::unique_ptr<Machine> build(const ConsoleModel& model) {
  static const Bytes rom = testroms::port_traffic_rom(0x0200, 0);
  auto loaded = load_cartridge(rom, model.timing.cpu_divider, std::nullopt, false);
  if (!loaded) return nullptr;
  auto m = std::make_unique<Machine>(model, std::move(loaded->board));
  m->cartridge = std::move(loaded->cartridge);
  return m;
}

// What a host would write into the devices before frame `frame`: buttons,
// aim and trigger, knob, motion, keys, tape, all from the frame number.
class Host {
 public:
  void feed(Machine& m, const PeripheralSet& set, std::uint64_t frame) {
    std::mt19937 rng(static_cast<std::uint32_t>(frame * 2654435761u));
    for (PadRecord* p : pad_buttons(m.ports, set)) p->buttons = static_cast<std::uint8_t>(rng());
    for (auto& d : m.ports.pads) feed_device(d.get(), m, rng, frame);
    feed_device(m.ports.expansion.get(), m, rng, frame);
  }

 private:
  template <class T>
  void feed_device(T* d, Machine& m, std::mt19937& rng, std::uint64_t frame) {
    if (!d) return;
    auto gun = [&](Zapper& z) {
      if (rng() % 5 == 0) {
        z.aim.reset();
      } else {
        z.aim = std::pair<std::uint64_t, std::uint64_t>{rng() % 270, rng() % 250};
      }
      bool pull = rng() % 3 == 0;
      if (!pull && z.trigger) z.released_at = m.ppu.time;
      z.trigger = pull;
    };
    auto paddle = [&](Vaus& v) {
      v.position = static_cast<std::int64_t>(rng() % 256);
      v.fire = rng() & 1;
    };
    auto pointer = [&](PointerState& p) {
      p.left = rng() & 1;
      p.right = rng() & 1;
      // Sometimes more than one report carries.
      std::int64_t scale = rng() % 4 == 0 ? 400 : 9;
      p.add_motion(static_cast<std::int64_t>(rng() % (2 * scale + 1)) - scale,
                   static_cast<std::int64_t>(rng() % (2 * scale + 1)) - scale);
    };
    auto keys = [&](KeySet& k, std::initializer_list<const char*> labels) {
      k.clear();
      for (const char* l : labels)
        if (rng() % 3 == 0) k.insert(l);
    };
    if (auto* z = dynamic_cast<Zapper*>(d)) gun(*z);
    if (auto* z = dynamic_cast<ExpansionZapper*>(d)) gun(z->gun);
    if (auto* z = dynamic_cast<BandaiHyperShot*>(d)) gun(z->zapper);
    if (auto* v = dynamic_cast<PortVaus*>(d)) paddle(v->vaus);
    if (auto* v = dynamic_cast<ExpansionVaus*>(d)) {
      paddle(v->first);
      if (v->second) paddle(*v->second);
    }
    if (auto* p = dynamic_cast<PowerPad*>(d)) p->buttons = rng() & 0xFFF;
    if (auto* p = dynamic_cast<FamilyTrainerMat*>(d)) p->buttons = rng() & 0xFFF;
    if (auto* p = dynamic_cast<HyperShot*>(d)) p->buttons = rng() & 0xF;
    if (auto* p = dynamic_cast<NibbleButtons*>(d)) p->buttons = static_cast<std::uint8_t>(rng());
    if (auto* p = dynamic_cast<Partytap*>(d)) p->buttons = rng() & 0x3F;
    if (auto* p = dynamic_cast<SnesController*>(d)) p->buttons = rng() & 0xFFF;
    if (auto* p = dynamic_cast<SnesMouse*>(d)) pointer(p->pointer);
    if (auto* p = dynamic_cast<SuborMouse*>(d)) pointer(p->pointer);
    if (auto* p = dynamic_cast<YuxingMouse*>(d)) pointer(p->pointer);
    if (auto* p = dynamic_cast<MacroWinnersMouse*>(d)) pointer(p->pointer);
    if (auto* p = dynamic_cast<HoriTrack*>(d)) {
      pointer(p->pointer);
      p->pad.buttons = static_cast<std::uint8_t>(rng());
      p->rotation_l = rng() & 1;
      p->slow = rng() & 1;
    }
    if (auto* p = dynamic_cast<CoconutsPachinko*>(d)) p->dial = static_cast<std::int64_t>(rng() % 160) - 10;
    if (auto* p = dynamic_cast<OekaKidsTablet*>(d)) {
      p->x = static_cast<std::int64_t>(rng() % 260);
      p->y = static_cast<std::int64_t>(rng() % 260);
      p->touching = rng() & 1;
      p->click = rng() & 1;
    }
    if (auto* k = dynamic_cast<FamilyBasicKeyboard*>(d)) {
      keys(k->keys, {"A", "RETURN", "KANA", "F1", "SPACE", "M", "]", "DOWN"});
      // The tape records from frame 2 and plays back from frame 9.
      if (k->recorder && frame == 2) k->recorder->start_recording(m.ppu.time);
      if (k->recorder && frame == 9) k->recorder->start_playing(m.ppu.time);
    }
    if (auto* k = dynamic_cast<SuborKeyboard*>(d)) keys(k->keys, {"4", "G", "F12", "SPACE2", "ENTER", "KP0", "`"});
    if (auto* k = dynamic_cast<JissenMahjong*>(d)) keys(k->keys, {"A", "N", "KAN", "RON", "START", "H"});
    if (auto* t = dynamic_cast<TurboFile*>(d)) t->locked = rng() % 4 == 0;
  }
};

// What the game read, and what the devices hold.
struct Observed {
  std::array<std::uint8_t, 2048> ram;
  std::vector<Bytes> devices;
  bool operator==(const Observed&) const = default;
};
Observed observe(const Machine& m) {
  Observed o{m.ram, {}};
  for (const auto& d : m.ports.pads) o.devices.push_back(d->save_state());
  if (m.ports.expansion) o.devices.push_back(m.ports.expansion->save_state());
  return o;
}

struct Plug {
  std::uint8_t code;
  bool famicom;
};

// Every code that plugs a device, and code 0 for the standard pads.
const Plug kPlugs[] = {{0, true},  {2, false},  {3, true},  {8, true},  {8, false}, {9, false},  {10, true},
                       {11, false}, {12, false}, {13, true}, {14, true}, {15, false}, {16, true},  {17, true},
                       {18, true},  {19, true},  {20, true}, {21, true}, {22, true},  {23, true},  {26, true},
                       {29, true},  {32, true},  {33, true}, {35, true}, {38, true},  {39, true},  {40, true},
                       {41, false}, {43, false}, {54, true}, {55, false}, {67, false}, {68, true}, {72, false},
                       {73, false}, {79, true},  {80, true}};

void PrintTo(const Plug& p, std::ostream* os) { *os << "code " << int(p.code) << (p.famicom ? " on a Famicom" : " on a NES"); }

class Transparency : public ::testing::TestWithParam<Plug> {};

}  // namespace

// Two consoles run the same game with the same host input. At a random
// point (a frame count and some instructions into the next frame) the
// second console's devices are unplugged, fresh ones of the same kinds are
// plugged and given the first console's device records. From then on
// both consoles must read and hold exactly the same.
TEST_P(Transparency, ReadsAreTheSameAfterTheDevicesAreRestored) {
  const Plug plug = GetParam();
  const ConsoleModel model = plug.famicom ? ConsoleModel::famicom() : ConsoleModel::nes();
  std::mt19937 rng(plug.code * 31u + plug.famicom);
  for (int trial = 0; trial < 2; ++trial) {
    auto a = build(model), b = build(model);
    ASSERT_TRUE(a && b);
    const PeripheralSet set_a = attach_devices(a->ports, plug.code, plug.famicom);
    const PeripheralSet set_b = attach_devices(b->ports, plug.code, plug.famicom);
    Host host;
    std::uint64_t frames = 1 + rng() % 8;
    for (std::uint64_t f = 0; f < frames; ++f) {
      host.feed(*a, set_a, f);
      host.feed(*b, set_b, f);
      a->run_frames(1);
      b->run_frames(1);
    }
    std::uint32_t steps = rng() % 12000;
    host.feed(*a, set_a, frames);
    host.feed(*b, set_b, frames);
    for (std::uint32_t i = 0; i < steps; ++i) {
      a->step_instruction();
      b->step_instruction();
    }

    // The restore: fresh devices given the saved records.
    attach_devices(b->ports, plug.code, plug.famicom);
    for (std::size_t p = 0; p < 2; ++p) ASSERT_TRUE(b->ports.pads[p]->load_state(a->ports.pads[p]->save_state()).ok());
    ASSERT_EQ(a->ports.expansion == nullptr, b->ports.expansion == nullptr);
    if (a->ports.expansion) {
      ASSERT_TRUE(b->ports.expansion->load_state(a->ports.expansion->save_state()).ok());
    }
    ASSERT_EQ(observe(*a), observe(*b));

    for (std::uint64_t f = frames + 1; f < frames + 12; ++f) {
      a->run_frames(1);
      b->run_frames(1);
      ASSERT_TRUE(observe(*a) == observe(*b)) << "code " << int(plug.code) << ", frame " << f << ", trial " << trial;
      host.feed(*a, set_a, f);
      host.feed(*b, set_b, f);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EveryDeviceCode, Transparency, ::testing::ValuesIn(kPlugs), [](const auto& info) {
  return "Code" + std::to_string(info.param.code) + (info.param.famicom ? "Famicom" : "Nes");
});

namespace {

// Frames of the game from power-on, the console saved and restored into a
// freshly built one with the same devices plugged, a varying number of
// instructions into each frame for which `hop` says so.
std::vector<Observed> hop_trace(const Plug& plug, const std::vector<bool>& hop) {
  const ConsoleModel model = plug.famicom ? ConsoleModel::famicom() : ConsoleModel::nes();
  auto m = build(model);
  EXPECT_TRUE(m);
  PeripheralSet set = attach_devices(m->ports, plug.code, plug.famicom);
  Host host;
  std::vector<Observed> out;
  std::uint32_t seed = plug.code;
  for (std::size_t f = 0; f < hop.size(); ++f) {
    host.feed(*m, set, f);
    const std::uint64_t start = m->ppu.frame;
    if (hop[f]) {
      seed = seed * 1103515245u + 12345u;
      const unsigned steps = (seed >> 8) % 12000;
      for (unsigned i = 0; i < steps && m->ppu.frame == start; ++i) m->step_instruction();
      Result<Bytes> saved = m->save_state();
      EXPECT_TRUE(saved.ok());
      auto fresh = build(model);
      set = attach_devices(fresh->ports, plug.code, plug.famicom);
      Status s = fresh->load_state(saved.value());
      EXPECT_TRUE(s.ok()) << s.error();
      if (!s.ok()) return out;
      m = std::move(fresh);
    }
    while (m->ppu.frame == start) m->step_instruction();
    out.push_back(observe(*m));
  }
  return out;
}

class MachineHop : public ::testing::TestWithParam<Plug> {};

}  // namespace

// The whole console saved and restored into a fresh one at random points:
// the game reads the same and the devices hold the same, frame by frame, as
// in a run without the hops.
TEST_P(MachineHop, ReadsAreTheSameAfterTheConsoleIsRestored) {
  const Plug plug = GetParam();
  std::mt19937 rng(plug.code * 17u + plug.famicom);
  std::vector<bool> none(14, false), hops(14, false);
  for (std::size_t i = 1; i < hops.size(); ++i) hops[i] = rng() % 3 == 0;
  hops[2] = true;
  const std::vector<Observed> plain = hop_trace(plug, none);
  const std::vector<Observed> hopped = hop_trace(plug, hops);
  ASSERT_EQ(plain.size(), hopped.size());
  for (std::size_t i = 0; i < plain.size(); ++i)
    ASSERT_TRUE(plain[i] == hopped[i]) << "code " << int(plug.code) << ", frame " << i;
}

INSTANTIATE_TEST_SUITE_P(EveryDeviceCode, MachineHop, ::testing::ValuesIn(kPlugs), [](const auto& info) {
  return "Code" + std::to_string(info.param.code) + (info.param.famicom ? "Famicom" : "Nes");
});
