// The mapper-355 record: its size and bytes, round trips, a restored board
// continuing exactly like the original, cut and damaged records refused
// with the board unchanged.

#include <gtest/gtest.h>

#include <functional>

#include "cartridge/pic16c54.hpp"
#include "fixture.hpp"
#include "state/codec.hpp"
#include "state/load_context.hpp"

using namespace tessaron;
using namespace picasm;
using kit::as;

namespace {

// The extra ROM is held as a function, so a test can build the bytes again for another board.
struct Kind {
  const char* name;
  // May return no bytes at all, and then the program can be empty, which is why a test that reads
  // the first word has to look at the count first.
  std::function<Bytes()> extra_rom;
};

std::vector<Kind> kinds() {
  return {
      {"bus watcher", [] { return rom(fix355::watcher()); }},
      {"random program", [] { return rom(fix355::random_program(3)); }},
      {"odd short extra ROM", [] { return Bytes{0x05, 0x0C, 0x26}; }},
      {"no extra ROM", [] { return Bytes{}; }},
  };
}

using kit::banked_size;
using kit::context_of;

// Reads and writes anywhere (the board latches them all), runs of CPU
// cycles and console resets.
const kit::Mix kMix{.writes = 30,
                    .reads = 40,
                    .fetches = 0,
                    .ppu_writes = 0,
                    .clock_runs = 29,
                    .resets = 1,
                    .write_at = {{0x0000, 0xFFFF}},
                    .read_at = {{0x0000, 0xFFFF}},
                    .run = 25};

// The cast is to a reference, so a board of another type throws std::bad_cast instead of yielding
// a null pointer.
const Block355& block(const Board& b) { return dynamic_cast<const Block355&>(b); }

// The offset of the microcontroller's file registers in a record.
std::size_t registers_at(const Board& b) { return banked_size(b) + 8 + 2 * block(b).pic.program.size(); }

// Takes the record by value, so the caller's copy stays intact, and overwrites in place, so the
// length stays the same. Nothing checks the range: at + bytes.size() must not exceed the size of
// the record.
Bytes patched(Bytes record, std::size_t at, const Bytes& bytes) {
  std::copy(bytes.begin(), bytes.end(), record.begin() + static_cast<std::ptrdiff_t>(at));
  return record;
}

}  // namespace

TEST(Block355State, EveryBoardType) {
  for (const Kind& k : kinds()) {
    // The lambda copies k, so the board factory does not depend on the loop's reference. The size
    // function counts what follows the banked part: 185 bytes plus the program words for the
    // microcontroller, then 4 for the board.
    kit::check_record({k.name, [k] { return fix355::board(k.extra_rom()); }, kit::kAnyLength,
                       [](const Board& b) { return 189 + 2 * block(b).pic.program.size(); }},
                      kMix);
  }
}

TEST(Block355State, SizeAndBytes) {
  for (const Kind& k : kinds()) {
    SCOPED_TRACE(k.name);
    BoardPtr b = fix355::board(k.extra_rom());
    LoadContextScope scope(context_of(*b));
    kit::Traffic(1, kMix).run(*b, 300);
    Block355& m = as<Block355>(b);
    // Set after the traffic, which could change them again. The values differ from one another, so
    // swapped fields or swapped address bytes would show in the last four bytes.
    m.address = 0xC123;
    m.divider = 2;
    m.irq_line = true;
    const Bytes saved = b->save_state();
    const std::size_t words = m.pic.program.size();
    // An assertion, because the checks below index the record at offsets that rely on this size.
    ASSERT_EQ(saved.size(), banked_size(*b) + 189 + 2 * words);
    // 185 is 8 for the word count, 32 * 4 for the file registers, 12 * 4 for the fields from W to
    // the fetch delay, and 1 for the skip flag.
    EXPECT_EQ(state::encoded_size(m.pic), 185 + 2 * words);
    // The program: a u64 count, then the words as little-endian pairs.
    const std::size_t base = banked_size(*b);
    std::uint64_t count = 0;
    // Goes from the highest byte down, as the count is little-endian: bytes 00 02 and six zeros
    // give 2 at i = 1 and 512 at i = 0.
    for (int i = 7; i >= 0; --i) count = count << 8 | saved[base + static_cast<std::size_t>(i)];
    EXPECT_EQ(count, words);
    if (words) {
      EXPECT_EQ(saved[base + 8] | saved[base + 9] << 8, m.pic.program[0]);
    }
    // Each file register takes four bytes; pc follows W.
    const std::size_t r = registers_at(*b);
    EXPECT_EQ(saved[r + 4 * 4], m.pic.registers[4]);
    // 132 is 32 registers of four bytes plus four for W. The program counter stays within 511, so
    // its upper two bytes are zero.
    EXPECT_EQ(Bytes(saved.begin() + r + 132, saved.begin() + r + 136),
              (Bytes{static_cast<std::uint8_t>(m.pic.pc), static_cast<std::uint8_t>(m.pic.pc >> 8), 0, 0}));
    // The board's own fields close the record.
    EXPECT_EQ(Bytes(saved.end() - 4, saved.end()), (Bytes{0x23, 0xC1, 2, 1}));
  }
}

TEST(Block355State, TheProgramComesWithTheRecord) {
  // The state's program replaces the one the other board was built with,
  // and the board goes on as the original.
  for (const Kind& k : kinds()) {
    SCOPED_TRACE(k.name);
    BoardPtr a = fix355::board(k.extra_rom());
    LoadContextScope scope(context_of(*a));
    kit::Traffic(11, kMix).run(*a, 2000);
    // Built with a different program, so the comparison below fails if loading leaves the old one
    // in place.
    BoardPtr b = fix355::board(rom(fix355::random_program(99)));
    kit::expect_loads(*b, a->save_state());
    EXPECT_EQ(as<Block355>(b).pic.program, as<Block355>(a).pic.program);
    // Equal seeds give both boards the same accesses, so a difference in the results comes from
    // the boards.
    kit::Traffic ta(23, kMix), tb(23, kMix);
    EXPECT_EQ(ta.run(*a, 4000), tb.run(*b, 4000));
    // Also catches a difference in inner state that the traffic's results did not reveal.
    EXPECT_EQ(a->save_state(), b->save_state());
  }
}

TEST(Block355State, OutOfRangeValuesAreRefused) {
  BoardPtr a = fix355::board(rom(fix355::watcher()));
  LoadContextScope scope(context_of(*a));
  kit::Traffic(7, kMix).run(*a, 500);
  const Bytes saved = a->save_state();
  // prog is the first program word, just past the eight-byte count, so prog - 8 is the count
  // itself.
  const std::size_t p = registers_at(*a), prog = banked_size(*a) + 8;
  const std::string bad_bool = "invalid u8 while decoding bool, expected 0 or 1, found 2";
  struct Damage {
    const char* name;
    std::size_t at;
    Bytes bytes;
    bool loads;
    std::string error;  // checked when not empty
  };
  // Values are little-endian: {0x00, 0x02, 0, 0} is 512, the first value past 511, while {0, 0, 0,
  // 1} is 0x01000000, which a check of the low bytes alone would miss.
  const Damage rows[] = {
      {"program word above 12 bits", prog, {0x00, 0x10}, false, ""},
      {"program word of 12 bits", prog, {0xFF, 0x0F}, true, ""},
      {"file register above 8 bits", p + 4 * 7, {0x00, 0x01, 0, 0}, false, ""},
      {"INDF entry above 8 bits", p, {0, 0, 0, 0x80}, false, ""},
      {"FSR without bits 5-7", p + 4 * 4, {0x1F, 0, 0, 0}, false, ""},
      {"FSR of 0xFF", p + 4 * 4, {0xFF, 0, 0, 0}, true, ""},
      {"STATUS of 0xFF", p + 4 * 3, {0xFF, 0, 0, 0}, true, ""},
      {"W above 8 bits", p + 128, {0, 1, 0, 0}, false, ""},
      {"pc beyond 511", p + 132, {0x00, 0x02, 0, 0}, false,
       "a state with microcontroller program counter 512, above 511"},
      {"pc of 511", p + 132, {0xFF, 0x01, 0, 0}, true, ""},
      {"top of stack beyond 511", p + 136, {0, 0, 0, 1}, false, ""},
      {"lower stack level beyond 511", p + 140, {0x00, 0x02, 0, 0}, false, ""},
      {"port A direction above 4 bits", p + 144, {0x10, 0, 0, 0}, false, ""},
      {"port B direction above 8 bits", p + 148, {0, 1, 0, 0}, false, ""},
      {"OPTION above 6 bits", p + 152, {0x40, 0, 0, 0}, false, ""},
      {"prescaler count above 8 bits", p + 156, {0, 1, 0, 0}, false, ""},
      {"prescaler count of 255", p + 156, {0xFF, 0, 0, 0}, true, ""},
      {"TMR0 hold of 3", p + 160, {3, 0, 0, 0}, false, ""},
      {"port A input above 4 bits", p + 164, {0x10, 0, 0, 0}, false, ""},
      {"port B input above 8 bits", p + 168, {0, 1, 0, 0}, false, ""},
      {"fetch delay of 2", p + 172, {2, 0, 0, 0}, false, ""},
      {"skip byte 2", p + 176, {2}, false, bad_bool},
      {"address 0xFFFF", p + 177, {0xFF, 0xFF}, true, ""},
      {"divider of 4", p + 179, {4}, false, "a state with a CPU cycle divider of 4"},
      {"irq byte 2", p + 180, {2}, false, bad_bool},
  };
  // Starts with another program and other traffic than the saved board, so a refused record that
  // was partly applied would show.
  BoardPtr b = fix355::board(rom(fix355::random_program(4)));
  kit::Traffic(8, kMix).run(*b, 500);
  for (const Damage& d : rows) {
    SCOPED_TRACE(d.name);
    // Taken anew for each row, since an accepted row and the traffic after it change the board.
    const Bytes before = b->save_state();
    const Bytes damaged = patched(saved, d.at, d.bytes);
    Status s = b->load_state(damaged);
    EXPECT_EQ(static_cast<bool>(s), d.loads);
    if (d.loads) {
      // Saving must give back the very bytes loaded, so an accepted edge value was neither masked
      // nor clamped.
      EXPECT_EQ(b->save_state(), damaged);
      // A board restored from the edge values keeps running inside its memory.
      kit::Traffic(9, kMix).run(*b, 300);
    } else {
      EXPECT_EQ(b->save_state(), before);
      if (!d.error.empty()) {
        EXPECT_EQ(s.error(), d.error);
      }
    }
  }
  // Ties the offsets above to the layout: the irq byte at p + 180 is the last one.
  EXPECT_EQ(saved.size(), p + 181);

  // A program longer than 512 words, and a count the bytes cannot hold.
  Bytes longer(saved.begin(), saved.begin() + static_cast<std::ptrdiff_t>(prog));
  // The low count bytes 01 02 read as 0x0201 = 513; the higher ones stay as saved.
  longer[prog - 8] = 0x01;
  longer[prog - 7] = 0x02;  // 513 words
  longer.insert(longer.end(), saved.begin() + static_cast<std::ptrdiff_t>(prog),
                saved.begin() + static_cast<std::ptrdiff_t>(p));
  // One zero word goes between the program and the registers, so a saved program of 512 words now
  // matches the count and the refusal comes from the limit, not from missing bytes.
  longer.push_back(0);
  longer.push_back(0);
  longer.insert(longer.end(), saved.begin() + static_cast<std::ptrdiff_t>(p), saved.end());
  const Bytes before = b->save_state();
  Status s = b->load_state(longer);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), "a state with 513 microcontroller program words");
  // The count becomes 2^63 - 1, far more words than the record holds, and the error expected is
  // the end of the data rather than the word limit.
  Bytes huge = patched(saved, prog - 8, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F});
  s = b->load_state(huge);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), "io error: unexpected end of file");
  // One snapshot serves both loads, as neither may change the board.
  EXPECT_EQ(b->save_state(), before);
}
