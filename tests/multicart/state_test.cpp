// The state records of the multicart boards: sizes, round trips, restored
// boards continuing like the originals, cut records refused with the board
// unchanged, and decoded values that would index or wrap refused.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "cartridge/mmc1.hpp"
#include "cartridge/multicart_irq.hpp"
#include "cartridge/multicart_latch.hpp"
#include "cartridge/multicart_registers.hpp"
#include "cartridge/multicart_reset.hpp"
#include "fixture.hpp"
#include "state/codec.hpp"
#include "state/load_context.hpp"

using namespace tessaron;
using namespace tessaron::multicart;
using kit::as;
using mcfix::make;
using mcfix::with_battery;

namespace {

// The bytes of the MMC3 core after its Banked core.
constexpr std::uint64_t kMmc3Extra = 25;


}  // namespace

TEST(MulticartState, EveryBoardType) {
  // The number closing each row is the count of bytes the board's record holds after the Banked
  // core, so a board with no state of its own has 0. For mapper 359 that is the 25 bytes of the
  // MMC3 core plus 23 of its own, 48 in all. A field added to a board's record has to be counted
  // here too.
  const kit::Kind kinds[] = {
      {"15", [] { return make(15, 0, 256, 0); }, 0},
      {"57", [] { return make(57); }, 2},
      {"58", [] { return make(58); }, 0},
      {"59", [] { return make(59); }, 2},
      {"60", [] { return make(60, 0, 64, 32); }, 8},
      {"61", [] { return make(61); }, 2},
      {"62", [] { return make(62); }, 0},
      {"63", [] { return make(63, 0, 336); }, 17},
      {"81", [] { return make(81); }, 0},
      {"122", [] { return make(122); }, 0},
      {"212", [] { return make(212); }, 0},
      {"221", [] { return make(221, 0, 256, 0); }, 4},
      {"225", [] { return make(225); }, 4},
      {"226", [] { return make(226, 0, 256, 0); }, 2},
      {"227", [] { return make(227, 0, 256, 0); }, 9},
      {"227 battery", [] { return with_battery(227, 1, 256, 0); }, 9},
      {"229", [] { return make(229); }, 0},
      {"234", [] { return make(234); }, 3},
      {"235", [] { return make(235); }, 1},
      {"242 two chips", [] { return make(242, 0, 640, 0); }, 9},
      {"285", [] { return make(285, 1); }, 1},
      {"286", [] { return make(286); }, 0},
      {"289", [] { return make(289, 0, 256, 0); }, 3},
      {"290", [] { return make(290); }, 0},
      {"299", [] { return make(299); }, 0},
      {"314", [] { return make(314); }, 7},
      {"319", [] { return make(319); }, 0},
      {"332", [] { return make(332); }, 3},
      {"359", [] { return make(359, 0, 512, 256); }, kMmc3Extra + 23},
      {"359 chr-ram", [] { return make(359, 4, 512, 0); }, kMmc3Extra + 23},
      {"374", [] { return make(374, 0, 512, 512); }, 33 + 8},
      {"380", [] { return make(380, 0, 512, 0); }, 2},
      {"389", [] { return make(389); }, 6},
      {"396", [] { return make(396, 3, 1024); }, 17},
      {"400", [] { return make(400); }, 3},
      {"409", [] { return make(409); }, 0},
      {"471", [] { return make(471, 0, 64, 16); }, 2},
      {"493", [] { return make(493); }, 2},
      {"519", [] { return make(519); }, 4},
      {"540", [] { return make(540, 0, 512, 256); }, kMmc3Extra + 23},
      {"541", [] { return make(541); }, 0},
  };
  for (const auto& k : kinds) kit::check_record(k);
}

// Each row puts one bad value into a live board and saves it, so the record is well formed and
// complete, and only the decoded value can be the ground for refusing it.
TEST(MulticartState, DecodedIndicesAreChecked) {
  struct Row {
    const char* name;
    std::function<BoardPtr()> make;
    std::function<void(BoardPtr&)> damage;
    std::string error;
  };
  // The first three rows use 4, the first value past a range of 0 to 3. The last row damages a
  // window offset in the Banked core instead: 1 << 30 is 1 GiB, far beyond the PRG.
  const Row rows[] = {
      {"314 register mask", [] { return make(314); }, [](BoardPtr& b) { as<NoRepeat314>(b).register_mask = 4; },
       "a state with a register mask above 3"},
      {"60 game", [] { return make(60, 0, 64, 32); }, [](BoardPtr& b) { as<ResetMulticart60>(b).game = 4; },
       "a state with game 4 of 4"},
      {"359 PRG size index", [] { return make(359, 0, 512, 256); }, [](BoardPtr& b) { as<Sb5013>(b).prg_size = 4; },
       "a state with a PRG size index above 3"},
      {"window past PRG", [] { return make(58); }, [](BoardPtr& b) { b->banked_mut()->prg_offsets[1] = 1 << 30; },
       "a state with a PRG window outside PRG memory"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    BoardPtr bad = row.make();
    // Declared in the loop body so that it is still alive when load_state runs below. The target
    // comes from the same factory, so the cloned cartridge matches it.
    LoadContextScope scope(LoadContext{bad->banked()->cartridge.clone()});
    row.damage(bad);
    const Bytes damaged = bad->save_state();
    BoardPtr target = row.make();
    // Moves boards that latch this write away from power-on, so a refused load that reset the
    // target would show up in the comparison below.
    kit::write(*target, {{0x8123, 0x45}});
    const Bytes before = target->save_state();
    Status s = target->load_state(damaged);
    // The error text is read next, which makes sense only after a failure, so a load that succeeds
    // has to end the test here.
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error(), row.error);
    // Comparing whole records also catches a load that copied some fields before it reached the
    // bad one.
    EXPECT_EQ(target->save_state(), before);
  }
}

TEST(MulticartState, Sb5013RestoresTheRomAt6000) {
  BoardPtr a = make(359, 0, 512, 256);
  LoadContextScope scope(LoadContext{a->banked()->cartridge.clone()});
  kit::write(*a, {{0x8003, 0x11}});
  // Checked on the source first: a fresh board reads bank 0 here, so 0x11 (bank 17 of 64) on the
  // second board can come only from the record.
  ASSERT_EQ(mcfix::raw(*a, 0x6000), 0x11);
  BoardPtr b = make(359, 0, 512, 256);
  ASSERT_TRUE(b->load_state(a->save_state()));
  EXPECT_EQ(mcfix::raw(*b, 0x6000), 0x11);
}
