// The state records of the multi-chip boards: the common record checks,
// record bytes, and damaged records refused with the board unchanged.

#include <gtest/gtest.h>

#include "board_kit.hpp"
#include "cartridge/multiasic.hpp"
#include "state/codec.hpp"
#include "state/load_context.hpp"

using namespace tessaron;
using kit::as;
using kit::write;

namespace {

struct Kind {
  const char* name;
  std::uint16_t mapper;
  std::uint8_t sub;
};

const Kind kKinds[] = {{"351", 351, 0},   {"394", 394, 0},   {"394/1", 394, 1}, {"446/0", 446, 0},
                       {"446/1", 446, 1}, {"446/2", 446, 2}, {"446/3", 446, 3}};

BoardPtr make(const Kind& k) { return kit::make(k.mapper, k.sub, 128, 64); }

using kit::context_of;

}  // namespace

TEST(MultiAsicState, EveryBoardType) {
  // Writes mostly where the boards and their chips decode: the outer
  // registers and the chips' registers, which decode few address lines.
  const kit::Mix mix{.ppu_writes = 5,
                     .clock_runs = 15,
                     .write_at = {{0x5000, 0x500F, 35}, {0x4025, 0x4025, 5}, {0x6000, 0xFFFF, 100, 0x0807}},
                     .run = 300};
  for (const Kind& k : kKinds) kit::check_record({k.name, [k] { return make(k); }}, mix);
}

TEST(MultiAsicState, RecordBytes) {
  // Host copies: variant 2 with outer $0102, variant 1 with its registers.
  Host h{HostMindkids446{2, 0x0F, 0x0102, 0x30, 0x07}};
  EXPECT_EQ(state::encode_state(h), (Bytes{2, 0, 0, 0, 2, 0x0F, 0x02, 0x01, 0x30, 0x07}));
  h = Host{HostTechline351{{1, 2, 3}}};
  EXPECT_EQ(state::encode_state(h), (Bytes{1, 0, 0, 0, 1, 2, 3}));
  h = Host{HostHsk007{1, 0x0F, 0x90, true}};
  EXPECT_EQ(state::encode_state(h), (Bytes{0, 0, 0, 0, 1, 0x0F, 0x90, 1}));
  // A chip with no PRG bank placed ends with four absent banks.
  HostH3001 fresh;
  const Bytes empty = fresh.save_state();
  EXPECT_EQ(Bytes(empty.end() - 4, empty.end()), (Bytes{0, 0, 0, 0}));

  BoardPtr b = make(kKinds[1]);
  LoadContextScope scope(context_of(*b));
  write(*b, {{0x5009, 0x00}});
  Bytes saved = b->save_state();
  EXPECT_EQ(Bytes(saved.end() - 2, saved.end()), (Bytes{0, 0}));
  write(*b, {{0x5009, 0x10}});
  saved = b->save_state();
  EXPECT_EQ(Bytes(saved.end() - 10, saved.end()), (Bytes{1, 1, 0, 0, 0, 0, 0, 0, 0, 0}));

  // Chip records under an unchanged CHR ROM carry markers only.
  BoardPtr t = make(kKinds[0]);
  const std::uint64_t banked = state::encoded_size(*t->banked());
  const Bytes tech = t->save_state();
  EXPECT_EQ(tech[banked], 0) << "rom as the marker";
  std::uint64_t chips = 0;
  for (const Asic* a : {&as<Techline351>(t).mmc3, &as<Techline351>(t).mmc1, &as<Techline351>(t).vrc4})
    chips += state::encoded_size(*a);
  EXPECT_EQ(tech.size(), banked + 1 + 8 + 8192 + 5 + chips + 1);

  struct Damage {
    const char* name;
    std::size_t from_end;
    std::uint8_t byte;
    std::string error;
  };
  const Damage rows[] = {
      {"irq 2", 1, 2, "invalid u8 while decoding bool, expected 0 or 1, found 2"},
      {"active tag 2", 10, 2, "tag for enum is not valid, found 2"},
      {"active 2", 9, 2, "a state with a chip index above 1"},
  };
  const Bytes before = b->save_state();
  for (const Damage& d : rows) {
    SCOPED_TRACE(d.name);
    Bytes bad = saved;
    bad[bad.size() - d.from_end] = d.byte;
    Status s = b->load_state(bad);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error(), d.error);
    EXPECT_EQ(b->save_state(), before);
  }
  // An Asic index of 5 and a Host index of 3.
  Bytes bad_asic = saved;
  bad_asic[state::encoded_size(*b->banked()) + 3] = 5;
  EXPECT_EQ(b->load_state(bad_asic).error(), "invalid value: integer `5`, expected variant index 0 <= i < 5");
  Asic asic;
  const std::uint64_t host_at = 4 + state::encoded_size(std::get<HostMmc3>(asic.chip).m);
  Bytes bad_host = state::encode_state(asic);
  bad_host[host_at] = 3;
  Asic into;
  EXPECT_EQ(state::decode_state(bad_host, into).error(),
            "invalid value: integer `3`, expected variant index 0 <= i < 3");
}
