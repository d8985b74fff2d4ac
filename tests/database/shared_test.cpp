// The process-wide database and the loader that consults it. Each test runs
// its work in a new process, where the database is not built yet.

#include <gtest/gtest.h>

#include <iostream>
#include <latch>
#include <sstream>
#include <thread>

#include "cartridge/connector.hpp"
#include "cartridge/database.hpp"
#include "cartridge/discrete.hpp"
#include "db_fixture.hpp"

using namespace tessaron;
using dbfix::ScopedEnv;
using dbfix::TempDir;

namespace {

// Collects mismatches and writes them to standard error, which the parent
// test shows when the child fails.
struct Checks {
  // Goes from true to false and never back. A mismatch does not stop the child, so one run can
  // report several before the child returns this flag.
  bool ok = true;
  template <class A, class B>
  void eq(const A& got, const B& want, const char* what) {
    // Equal values leave no trace. The values are turned into text only on a mismatch, so what
    // `show` prints has no influence on the outcome.
    if (got == want) return;
    ok = false;
    std::cerr << what << ": got " << show(got) << ", want " << show(want) << "\n";
  }
  template <class T>
  static std::string show(const T& v) {
    std::ostringstream s;
    // Strings have `begin()` too. Without the second condition they would be printed as a braced
    // list of single characters instead of as one text.
    if constexpr (requires { v.begin(); } && !std::is_convertible_v<T, std::string_view>) {
      s << "{";
      for (const auto& x : v) s << " \"" << x << "\"";
      s << " }";
    } else {
      s << v;
    }
    return s.str();
  }
};

// An image file: `prg16` × 16 KiB of PRG and `chr8` × 8 KiB of CHR, bytes
// from `seed`, with the given header bytes 6 and 7, NES 2.0 expansion byte.
Bytes image(std::uint8_t seed, std::uint8_t b6, bool nes2, std::uint8_t expansion = 0) {
  // The header is 16 bytes: four of signature, the two sizes, bytes 6 and 7, seven zeros, and the
  // expansion device in byte 15. The sizes are fixed and must agree with the data appended below:
  // 2 × 16 KiB is 32768 bytes of PRG, 1 × 8 KiB is 8192 bytes of CHR.
  Bytes out = {'N', 'E', 'S', 0x1A, 2, 1, b6, static_cast<std::uint8_t>(nes2 ? 0x08 : 0), 0, 0, 0, 0, 0, 0, 0,
               expansion};
  // CHR takes the next seed. The sum is an int, so the cast brings it back to a byte, and seed 255
  // would give CHR seed 0.
  const Bytes prg = dbfix::pattern(32768, seed), chr = dbfix::pattern(8192, static_cast<std::uint8_t>(seed + 1));
  out.insert(out.end(), prg.begin(), prg.end());
  out.insert(out.end(), chr.begin(), chr.end());
  return out;
}

// Hashes PRG followed by CHR and skips the 16-byte header, so changing header bytes does not
// change which database entry an image matches.
std::string whole_digest(const Bytes& file) { return sha1_hex(ByteView(file).subspan(16)); }

// `inner` follows the rom element, so each test spells out just the fields it wants the entry to
// have.
std::string entry(const std::string& sha1, const std::string& inner) {
  return dbfix::game("<rom sha1=\"" + sha1 + "\"/>" + inner);
}

}  // namespace

// The fake tool appends a line to `runs` each time it starts, which makes the number of builds
// visible from outside. The header says mapper 0, the tool's output says 3 and the later file says
// 7, so the mapper found tells which source was used.
TEST(SharedDatabase, BuiltOnceEvenWhenTwoThreadsLoadAtOnce) {
  auto child = [] {
    Checks c;
    TempDir dir;
    const Bytes file = image(5, 0, false);
    dbfix::write_file(dir / "fixture", dbfix::database(dbfix::rom_game(whole_digest(file), 3)));
    // The content does not matter: the fake tool ignores its arguments and prints `fixture`.
    dbfix::write_file(dir / "db.7z", "x");
    dbfix::write_file(dir / "other.xml", dbfix::database(dbfix::rom_game(whole_digest(file), 7)));
    // A slow tool, so the second thread arrives while the first one builds.
    dbfix::write_program(dir / "7z", "echo run >> '" + (dir / "runs").string() + "'\n/bin/sleep 0.3\n/bin/cat '" +
                                         (dir / "fixture").string() + "'");
    // The temporary directory becomes the whole search path, so the fake `7z` is the one that gets
    // found. This is also why its script calls sleep and cat by absolute path.
    ScopedEnv path("PATH", dir.path().string());
    ScopedEnv env("KORVANE_NES20DB", (dir / "db.7z").string());

    std::optional<CartridgeInfo> found[2];
    // Holds both threads until the second has arrived, so the two loads start together.
    std::latch start(2);
    auto work = [&](int i) {
      start.arrive_and_wait();
      Result<LoadedCartridge> r = load_cartridge(file, 12, std::nullopt, true);
      // Each thread writes its own element, and the elements are read after both joins, so no lock
      // is needed. A failed load leaves the element empty, which the checks below report as -1.
      if (r) found[i] = r->cartridge.info;
    };
    std::thread a(work, 0), b(work, 1);
    a.join();
    b.join();
    c.eq(found[0] ? int(found[0]->mapper) : -1, 3, "first thread's mapper");
    c.eq(found[1] ? int(found[1]->mapper) : -1, 3, "second thread's mapper");
    // The script appends, so a second build would leave two lines here.
    c.eq(dbfix::read_file(dir / "runs"), std::string("run\n"), "tool runs");

    // Never rebuilt: a new path in the environment changes nothing.
    ScopedEnv later("KORVANE_NES20DB", (dir / "other.xml").string());
    // The load itself leaves the database out, and the direct lookup then asks the shared value. A
    // rebuild from the new path would answer 7 instead of 3.
    const std::optional<CartridgeInfo> again = database::lookup(load_cartridge(file, 12, std::nullopt, false)->cartridge);
    c.eq(again ? int(again->mapper) : -1, 3, "mapper after the path changed");
    // Compares addresses, not contents: both calls have to return a reference to the same object.
    c.eq(&database::shared(), &database::shared(), "one value");
    c.eq(dbfix::read_file(dir / "runs"), std::string("run\n"), "tool runs afterwards");
    return c.ok;
  };
  EXPECT_IN_FRESH_PROCESS(child);
}

// Loads five prepared images in turn against one database file. Comparing the whole vector of
// notes pins the wording, the order and the absence of extra notes at once.
TEST(SharedDatabase, LoaderNotesAgainstTheDatabaseInFieldOrder) {
  auto child = [] {
    Checks c;
    TempDir dir;
    const Bytes ines = image(1, 0, false);             // mapper 0, 'H', 8 KiB PRG-RAM
    const Bytes nes2 = image(2, 0x01, true, 1);       // mapper 0, 'V', expansion 1
    const Bytes agrees = image(3, 0x01, true, 2);     // the entry says the same
    const Bytes unknown = image(4, 0, false);
    const Bytes exp_from_db = image(5, 0x01, true, 0);  // header leaves the device open
    // Matches what the loader reads from a header with byte 6 set to 0x01: mapper 0, vertical
    // mirroring, no battery. Entries built on it can differ from their image in the expansion
    // device alone.
    const std::string same = "<pcb mapper=\"0\" submapper=\"0\" mirroring=\"V\" battery=\"0\"/>";
    dbfix::write_file(
        dir / "nes20db.xml",
        dbfix::database(
            entry(whole_digest(ines),
                  "<prgnvram size=\"8192\"/><chrram size=\"2048\"/><chrnvram size=\"1024\"/>"
                  "<pcb mapper=\"3\" submapper=\"1\" mirroring=\"V\" battery=\"1\"/>"
                  "<console type=\"1\" region=\"2\"/><expansion type=\"5\"/>") +
            entry(whole_digest(nes2), same + "<console type=\"0\" region=\"0\"/>") +
            entry(whole_digest(agrees), same + "<console type=\"0\" region=\"0\"/><expansion type=\"2\"/>") +
            entry(whole_digest(exp_from_db), same + "<console type=\"0\" region=\"0\"/><expansion type=\"1\"/>")));
    // Has to be set before the first load that consults the database, because the shared value is
    // built once and later changes to the path are ignored.
    ScopedEnv env("KORVANE_NES20DB", (dir / "nes20db.xml").string());

    Result<LoadedCartridge> r = load_cartridge(ines, 12, std::nullopt, true);
    if (!r) {
      std::cerr << r.error() << "\n";
      return false;
    }
    c.eq(r->source, std::string_view("nes20db"), "source");
    // The entry names no plain PRG-RAM, so that field becomes 0 against the header's 8192. Its
    // expansion device 5 produces no note here and is checked separately below.
    c.eq(r->notes,
         std::vector<std::string>{
             "mapper: iNES header says 0, using 3", "submapper: iNES header says 0, using 1",
             "mirroring: iNES header says H, using V", "battery: iNES header says false, using true",
             "prg_ram: iNES header says 8192, using 0", "prg_nvram: iNES header says 0, using 8192",
             "chr_ram: iNES header says 0, using 2048", "chr_nvram: iNES header says 0, using 1024",
             "timing: iNES header says 0, using 2", "console: iNES header says 0, using 1"},
         "notes against an iNES header");
    c.eq(r->cartridge.info.expansion, 5, "expansion from the database");
    // Mapper 3 leads to this board, so the cast shows that the board was built from the database's
    // values and not from the header's mapper 0.
    c.eq(dynamic_cast<CnRom*>(r->board.get()) != nullptr, true, "the database's board");

    // This entry has no expansion element, which counts as 0 and replaces the header's 1, with a
    // note.
    r = load_cartridge(nes2, 12, std::nullopt, true);
    c.eq(r->notes, std::vector<std::string>{"expansion: NES 2.0 header says 1, using 0"}, "expansion note");
    r = load_cartridge(agrees, 12, std::nullopt, true);
    c.eq(r->source, std::string_view("nes20db"), "source of an agreeing entry");
    c.eq(r->notes.size(), 0u, "notes of an agreeing entry");
    r = load_cartridge(exp_from_db, 12, std::nullopt, true);
    c.eq(r->notes.size(), 0u, "no note for an unspecified header device");
    c.eq(r->cartridge.info.expansion, 1, "device from the database");
    r = load_cartridge(unknown, 12, std::nullopt, true);
    c.eq(r->source, std::string_view("iNES header"), "source without an entry");
    c.eq(r->notes.size(), 0u, "notes without an entry");
    r = load_cartridge(ines, 12, std::nullopt, false);
    c.eq(r->source, std::string_view("iNES header"), "source without the database");
    c.eq(r->notes.size(), 0u, "notes without the database");

    // An override is noted against the database first, then the header.
    CartridgeInfo over;
    // Fields not set here keep their defaults and still replace the database's values, as the
    // submapper going from 1 to 0 shows. Mirroring V equals the entry and is noted against the
    // header alone; 8192 bytes of PRG-RAM equal the header and are noted against the database
    // alone.
    over.mapper = 2;
    over.mirroring = 'V';
    over.prg_ram = 8192;
    r = load_cartridge(ines, 12, over, true);
    c.eq(r->source, std::string_view("override"), "source with an override");
    c.eq(r->notes,
         std::vector<std::string>{
             "mapper: nes20db says 3, using 2", "submapper: nes20db says 1, using 0",
             "battery: nes20db says true, using false", "prg_ram: nes20db says 0, using 8192",
             "prg_nvram: nes20db says 8192, using 0", "chr_ram: nes20db says 2048, using 0",
             "chr_nvram: nes20db says 1024, using 0", "timing: nes20db says 2, using 0",
             "console: nes20db says 1, using 0", "expansion: nes20db says 5, using 0",
             "mapper: iNES header says 0, using 2", "mirroring: iNES header says H, using V"},
         "notes with an override");
    return c.ok;
  };
  EXPECT_IN_FRESH_PROCESS(child);
}

TEST(SharedDatabase, WithoutAToolLoadingGoesOnFromTheHeader) {
  auto child = [] {
    Checks c;
    TempDir dir;
    dbfix::write_file(dir / "db.7z", "x");
    ScopedEnv path("PATH", dir.path().string());  // no archive tool anywhere
    ScopedEnv env("KORVANE_NES20DB", (dir / "db.7z").string());
    // Byte 6 is 0x01, so the V expected below comes from the header. The archive cannot be
    // unpacked, yet the load must still succeed.
    Result<LoadedCartridge> r = load_cartridge(image(9, 0x01, false), 12, std::nullopt, true);
    if (!r) {
      std::cerr << r.error() << "\n";
      return false;
    }
    c.eq(r->source, std::string_view("iNES header"), "source");
    c.eq(r->cartridge.info.mirroring, 'V', "mirroring from the header");
    // Both sizes are unsigned, so their sum is 0 only when both tables are empty.
    c.eq(database::shared().whole_rom.size() + database::shared().pairs.size(), 0u, "database entries");
    return c.ok;
  };
  EXPECT_IN_FRESH_PROCESS(child);
}
