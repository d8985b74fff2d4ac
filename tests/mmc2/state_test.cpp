// The MMC2 and MMC4 records: the common record checks, and damaged records
// refused or run safely.

#include <gtest/gtest.h>

#include "board_kit.hpp"
#include "cartridge/mmc2.hpp"
#include "state/load_context.hpp"

using namespace tessaron;
using kit::context_of;

namespace {

// The MMC2 record after its Banked: 30 bytes.
std::vector<kit::Kind> kinds() {
  return {
      {"mmc2", [] { return kit::make(9, 0, 512, 128); }, 30},
      {"mmc4", [] { return kit::make(10, 0, 512, 128); }, 30},
  };
}

// PPU fetches that hit the latch rows often.
const kit::Mix kMix{.fetches = 30,
                    .write_at = {{0x6000, 0xFFFF}},
                    .fetch_at = {{0x0000, 0x2FFF, 12},
                                 {0x0FD0, 0x0FDF, 1},
                                 {0x0FF0, 0x0FFF, 1},
                                 {0x1FD0, 0x1FDF, 1},
                                 {0x1FF0, 0x1FFF, 1}}};

}  // namespace

TEST(Mmc2State, EveryBoardType) {
  for (const kit::Kind& k : kinds()) kit::check_record(k, kMix);
}

TEST(Mmc2State, OutOfRangeValuesAreRefused) {
  struct Case {
    const char* name;
    std::uint16_t mapper;
    void (*damage)(Mmc2&);
  };
  const Case cases[] = {
      {"latch", 9, [](Mmc2& m) { m.latches[1] = 2; }},
      {"bank size", 10, [](Mmc2& m) { m.prg_bank_kib = 0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BoardPtr good = kit::make(c.mapper, 0, 512, 128);
    LoadContextScope scope(context_of(*good));
    BoardPtr damaged = kit::make(c.mapper, 0, 512, 128);
    c.damage(dynamic_cast<Mmc2&>(*damaged));
    kit::expect_refused(*good, damaged->save_state());
  }
}

TEST(Mmc2State, DamagedRecordsNeverReachOutside) {
  for (const kit::Kind& k : kinds()) kit::check_damaged_records(k, 5, kMix);
}
