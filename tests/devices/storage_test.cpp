/*
 * Checks how Turbo File contents and keyboard tapes are kept in files between sessions.
 * load_storage works out the paths and fills the plugged device, tick runs once per frame to write
 * changes and obey the tape keys, and flush writes without waiting. The Storage value carries the
 * frame counter and the last saved contents from call to call, so the order of calls within a test
 * matters. Much of the rest guards files that must survive: unreadable ones, malformed or overlong
 * tapes and the targets of links. Each test that touches the disk works in its own temporary
 * directory.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "peripherals/keyboards.hpp"
#include "peripherals/paddles.hpp"
#include "peripherals/peripheral_set.hpp"
#include "storage/storage.hpp"

using namespace korvane;
using namespace tessaron;
namespace fs = std::filesystem;

namespace {

// A fresh directory standing for the host's save directory.
struct TempDir {
  // The directory exists as long as this object does, so it must outlive every path made from it
  // that is still in use.
  fs::path path;
  TempDir() {
    // mkdtemp replaces the X characters in place, so it needs a writable string of its own and not
    // a literal.
    std::string pattern = (fs::temp_directory_path() / "korvane-storage-XXXXXX").string();
    path = mkdtemp(pattern.data());
  }
  ~TempDir() {
    // The overload with an error code does not report a failed removal by throwing, which would
    // end the program from within a destructor.
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  fs::path operator/(const char* name) const { return path / name; }
};

// A file that cannot be opened gives an empty string. That is why callers assert the size before
// they index into the result.
std::string contents(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}
// The temporary stream is closed at the end of the statement, so the file is complete on return.
// Any earlier contents are replaced.
void put(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }

// Builds the standard ports and plugs in the device for a code. In these tests 33 gives a Turbo
// File and both 32 and 35 a Family BASIC keyboard; the reference casts on ports.expansion throw
// std::bad_cast if another device is there.
DevicePorts plugged_with(std::uint8_t code) {
  DevicePorts ports = DevicePorts::standard();
  (void)attach_devices(ports, code, true);
  return ports;
}

// An InputFrame holds the keys that are down during one frame, so a name missing from the list
// counts as released.
InputFrame keys(std::initializer_list<const char*> names) {
  InputFrame f;
  for (const char* n : names) f.keys.insert(n);
  return f;
}

using Events = std::vector<std::pair<std::int64_t, std::uint8_t>>;

}  // namespace

TEST(TurboFileStorage, FileIsCutOrPaddedTo8192Bytes) {
  // The lengths lie below, at and above the device's size: 100 bytes are followed by zeros, and of
  // 10000 the last 1808 are dropped.
  struct Case {
    std::size_t length;
  } const cases[] = {{100}, {8192}, {10000}};
  for (const Case& c : cases) {
    TempDir dir;
    std::string bytes(c.length, '\0');
    // Since 7 is odd, the pattern repeats only after 256 bytes, so data shifted by a few places
    // would be noticed.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + 1);
    put(dir / "turbo-file.sav", bytes);
    DevicePorts ports = plugged_with(33);
    Storage s = load_storage(ports, dir.path.string(), std::nullopt);
    const Bytes& data = dynamic_cast<TurboFile&>(*ports.expansion).data;
    ASSERT_EQ(data.size(), 8192u);
    for (std::size_t i = 0; i < data.size(); ++i)
      ASSERT_EQ(data[i], i < c.length ? static_cast<std::uint8_t>(i * 7 + 1) : 0) << c.length << " at " << i;
    // The remembered copy is the padded or cut data, not the raw file, so it matches the device
    // right after loading.
    EXPECT_EQ(s.saved_turbo, data);
  }
}

TEST(TurboFileStorage, WrittenSixtyFramesAfterAChangeAndAtFlush) {
  TempDir dir;
  DevicePorts ports = plugged_with(33);
  // With no save directory given, the file goes beside the game.
  Storage s = load_storage(ports, std::nullopt, (dir / "game.nes").string());
  EXPECT_EQ(s.saved_turbo, Bytes(8192, 0));
  auto& tf = dynamic_cast<TurboFile&>(*ports.expansion);
  tf.data[5] = 0x42;
  // The counter starts at 0 and the check comes with the 60th frame, so 59 frames must leave no
  // file even though the data has changed.
  for (int i = 0; i < 59; ++i) EXPECT_FALSE(tick(s, ports, 0, InputFrame{}));
  EXPECT_FALSE(fs::exists(dir / "turbo-file.sav"));
  (void)tick(s, ports, 0, InputFrame{});
  std::string written = contents(dir / "turbo-file.sav");
  ASSERT_EQ(written.size(), 8192u);
  EXPECT_EQ(written[5], 0x42);
  EXPECT_EQ(s.saved_turbo, tf.data);
  // Nothing but the file itself is left in the directory.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator{}), 1);
  // This change is written at once by flush, with no further frames.
  tf.data[6] = 1;
  flush(s, ports);
  EXPECT_EQ(contents(dir / "turbo-file.sav")[6], 1);
}

TEST(TurboFileStorage, WithoutATurboFileFramesCountAndNothingIsWritten) {
  TempDir dir;
  DevicePorts ports = plugged_with(0);
  Storage s = load_storage(ports, dir.path.string(), std::nullopt);
  for (int i = 0; i < 61; ++i) (void)tick(s, ports, 0, InputFrame{});
  // The counter starts over at the 60th frame, so the 61st leaves it at 1, with or without a
  // device to save.
  EXPECT_EQ(s.frame_count, 1u);
  flush(s, ports);
  EXPECT_TRUE(fs::is_empty(dir.path));
}

TEST(TurboFileStorage, NoDirectoryMeansNoFiles) {
  DevicePorts ports = plugged_with(33);
  Storage s = load_storage(ports, std::nullopt, std::nullopt);
  // Both paths stay empty, and flush must cope with that while a Turbo File is plugged in.
  EXPECT_FALSE(s.turbo_path);
  EXPECT_FALSE(s.tape_path);
  flush(s, ports);  // nothing to write to
}

TEST(TurboFileStorage, AnUnreadableFileIsNeverOverwritten) {
  // Something that exists at the path but is not a readable file.
  struct Case {
    const char* what;
  } const cases[] = {{"directory"}, {"fifo"}};
  for (const Case& c : cases) {
    TempDir dir;
    fs::path p = dir / "turbo-file.sav";
    if (std::string(c.what) == "directory") fs::create_directory(p);
    else ASSERT_EQ(mkfifo(p.c_str(), 0600), 0);
    DevicePorts ports = plugged_with(33);
    Storage s = load_storage(ports, dir.path.string(), std::nullopt);
    auto& tf = dynamic_cast<TurboFile&>(*ports.expansion);
    EXPECT_EQ(tf.data, Bytes(8192, 0));
    // The change gives flush a reason to write; without it the test would pass even if nothing
    // guarded the path.
    tf.data[0] = 1;
    flush(s, ports);
    // Checking the kind of the entry catches a write that renames a new file over it, and the
    // count below catches a temporary file left behind.
    EXPECT_EQ(fs::is_directory(p), std::string(c.what) == "directory") << c.what;
    EXPECT_EQ(fs::is_fifo(p), std::string(c.what) == "fifo") << c.what;
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator{}), 1) << c.what;
  }
}

TEST(TapeText, ParsesOrLeavesTheTapeUnchanged) {
  // An absent value means the text was refused, which differs from an empty list, a valid tape
  // with no changes. The numbers are taken in pairs of time and level whatever the brackets
  // between them, but the text must open with a bracket, the count must be even and each level
  // must lie in 0-255.
  struct Case {
    const char* text;
    std::optional<Events> events;
  } const cases[] = {
      {"  [ ]  \n", Events{}},
      {"[]", Events{}},
      {"[1 2 3 4]", Events{{1, 2}, {3, 4}}},
      {"[[0, 1], [1790, 0]]", Events{{0, 1}, {1790, 0}}},
      {"[[+5,0],[-9223372036854775808,255]]", Events{{5, 0}, {INT64_MIN, 255}}},
      {"\u3000[[1,\u00A01]]\u2028", Events{{1, 1}}},
      {"[1, 2, 3]", std::nullopt},
      {"[[1, 256]]", std::nullopt},
      {"[[1, -1]]", std::nullopt},
      {"[[9223372036854775808, 1]]", std::nullopt},
      {"[[1, +]]", std::nullopt},
      {"[[1, -]]", std::nullopt},
      {"[[1, 0x1]]", std::nullopt},
      {"[[1, 1]", Events{{1, 1}}},  // the nesting of brackets does not matter
      {"[", std::nullopt},
      {"", std::nullopt},
      {"1, 1", std::nullopt},
      {"[[1, \xff]]", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_tape_text(c.text), c.events) << c.text;
  EXPECT_EQ(format_tape_events({{0, 1}, {-1790, 0}}), "[[0, 1], [-1790, 0]]");
  EXPECT_EQ(format_tape_events({}), "[]");
  // The extreme times must survive the trip through text, including INT64_MIN, whose digits
  // without the sign do not fit in 64 bits.
  Events round{{INT64_MAX, 255}, {INT64_MIN, 0}};
  EXPECT_EQ(parse_tape_text(format_tape_events(round)), round);
}

TEST(TapeFile, LoadedAtStartAndLeftAloneWhenMalformed) {
  struct Case {
    const char* text;
    Events events;
  } const cases[] = {{"[[10, 1], [20, 0]]", {{10, 1}, {20, 0}}}, {"[1, 2, 3]", {{7, 7}}}, {"[[1, 256]]", {{7, 7}}}};
  for (const Case& c : cases) {
    TempDir dir;
    put(dir / "basic.tape", c.text);
    DevicePorts ports = plugged_with(35);
    auto& kb = dynamic_cast<FamilyBasicKeyboard&>(*ports.expansion);
    // This event marks the tape as it was before loading. A refused file has to leave it in place,
    // while a valid one replaces it.
    kb.recorder->events = {{7, 7}};
    (void)load_storage(ports, std::nullopt, (dir / "basic.nes").string());
    EXPECT_EQ(kb.recorder->events, c.events) << c.text;
  }
}

TEST(TapeFile, KeysPlayRecordAndStop) {
  TempDir dir;
  put(dir / "basic.tape", "[[5, 1]]");
  DevicePorts ports = plugged_with(32);
  // The save directory says where the tape lies and the game's path gives its name, basic.nes
  // becoming basic.tape.
  Storage s = load_storage(ports, dir.path.string(), (dir / "basic.nes").string());
  auto& rec = *dynamic_cast<FamilyBasicKeyboard&>(*ports.expansion).recorder;
  // The steps build on each other, because a key acts only in the frame in which it goes down.
  // F10, held from 400 to 500, has to be absent at 550 before the press at 600 can start a
  // recording.
  struct Step {
    std::vector<const char*> held;
    Time now;
    std::optional<std::string> message;
    TapeMode mode;
  };
  const Step steps[] = {
      {{"K_F9", "K_F10"}, 100, "tape: playing", TapeMode::Playing},  // F9 wins
      {{"K_F9", "K_F10"}, 200, std::nullopt, TapeMode::Playing},     // still held
      {{"K_F9"}, 250, std::nullopt, TapeMode::Playing},
      {{}, 300, std::nullopt, TapeMode::Playing},
      {{"K_F10"}, 400, "tape: stopped", TapeMode::Stopped},  // either key stops
      {{"K_F10"}, 500, std::nullopt, TapeMode::Stopped},     // must be pressed again
      {{"K_a"}, 550, std::nullopt, TapeMode::Stopped},
      {{"K_F10"}, 600, "tape: recording", TapeMode::Recording},
      {{}, 700, std::nullopt, TapeMode::Recording},
      {{"K_F9"}, 800, "tape: stopped", TapeMode::Stopped},
  };
  for (const Step& st : steps) {
    InputFrame f;
    for (const char* k : st.held) f.keys.insert(k);
    EXPECT_EQ(tick(s, ports, st.now, f), st.message) << st.now;
    EXPECT_EQ(rec.mode, st.mode) << st.now;
    if (st.now == 100) {
      EXPECT_EQ(rec.start, 100);
    }
  }
  // The empty recording was not written: the old tape stays.
  EXPECT_EQ(contents(dir / "basic.tape"), "[[5, 1]]");
  // A recording with events is written when stopped.
  (void)tick(s, ports, 900, keys({"K_F10"}));
  // Events are stored relative to the start of the recording at 900: 1000 becomes 100 and 2790
  // becomes 1890. The event loaded from the old tape is gone.
  rec.record(true, 1000);
  rec.record(false, 2790);
  (void)tick(s, ports, 3000, InputFrame{});
  // F10 was let go in the frame before, so this counts as a new press even though the time is the
  // same.
  EXPECT_EQ(tick(s, ports, 3000, keys({"K_F10"})), "tape: stopped");
  EXPECT_EQ(contents(dir / "basic.tape"), "[[100, 1], [1890, 0]]");
}

TEST(TapeFile, AnUnreadableTapeIsNeverOverwritten) {
  TempDir dir;
  fs::create_directory(dir / "basic.tape");
  DevicePorts ports = plugged_with(35);
  // Only the name is taken from the game's path; its directory gives way to the save directory.
  Storage s = load_storage(ports, dir.path.string(), "/games/basic.nes");
  auto& rec = *dynamic_cast<FamilyBasicKeyboard&>(*ports.expansion).recorder;
  // The tape now holds something to save, so it is the directory at its path that has to keep
  // flush from writing.
  rec.events = {{1, 1}};
  flush(s, ports);
  EXPECT_TRUE(fs::is_directory(dir / "basic.tape"));
}

namespace {

// The names the writer's temporary files get in the next test, in turn:
// the one a link is planted at, then a free one.
std::uint64_t next_names() {
  // The count carries over from one case to the next. Each case is expected to ask for two names,
  // the taken one and the free one, so the next begins at 0x1111 again.
  static std::uint64_t n = 0;
  return ++n % 2 == 1 ? 0x1111 : 0x2222;
}

}  // namespace

TEST(TurboFileStorage, APlantedLinkIsNeverFollowed) {
  // A link waiting at the very name the write is about to use, to a file
  // of someone else's.
  struct Case {
    const char* what;
    void (*plant)(const fs::path& target, const fs::path& link);
  } const cases[] = {
      {"a symbolic link", [](const fs::path& t, const fs::path& l) { fs::create_symlink(t, l); }},
      {"a hard link", [](const fs::path& t, const fs::path& l) { fs::create_hard_link(t, l); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const fs::path target = dir / "elsewhere", file = dir / "turbo-file.sav";
    put(target, "keep me");
    // The name ends in the number as sixteen hex digits, so 0x1111 must be padded with zeros to
    // collide with the writer's first choice.
    const fs::path link = dir / "turbo-file.sav.tmp-0000000000001111";
    c.plant(target, link);
    DevicePorts ports = plugged_with(33);
    Storage s = load_storage(ports, dir.path.string(), std::nullopt);
    dynamic_cast<TurboFile&>(*ports.expansion).data[0] = 0x5A;
    // The name source is shared by the whole program, so it is put back right after the flush,
    // before an assertion can leave the test early.
    temporary_name_source = next_names;
    flush(s, ports);
    temporary_name_source = random_temporary_name;
    // A hard link shares its contents with the target, so writing through either kind of link
    // would show here.
    EXPECT_EQ(contents(target), "keep me");
    // symlink_status looks at the link itself, so this asks whether the link remains and not
    // whether its target does.
    EXPECT_TRUE(fs::exists(fs::symlink_status(link)));
    EXPECT_FALSE(fs::is_symlink(file));
    std::string written = contents(file);
    ASSERT_EQ(written.size(), 8192u);
    EXPECT_EQ(written[0], 0x5A);
    // The target, the link and the new file make three; a fourth entry would be the second
    // temporary file left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator{}), 3);
  }
}

TEST(TapeFile, AFullTapeReadsBackAndALongerOneIsLeftAlone) {
  // Changes at their widest make the longest text a tape can be written as.
  const std::pair<std::int64_t, std::uint8_t> widest{INT64_MIN, 255}, narrow{0, 0};
  // The limit is tested from both sides. The short events matter because their text is far smaller
  // than that of a full tape, so the length of the file alone cannot give away that there is one
  // change too many.
  struct Case {
    const char* what;
    std::size_t count;
    std::pair<std::int64_t, std::uint8_t> event;
    bool read_back;
  } const cases[] = {
      {"a full tape", DataRecorder::kMaxEvents, widest, true},
      {"one change more, written wide", DataRecorder::kMaxEvents + 1, widest, false},
      {"one change more, written short", DataRecorder::kMaxEvents + 1, narrow, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const fs::path tape = dir / "basic.tape";
    {
      // A full tape is written by the core itself; a longer one stands for
      // a file from elsewhere.
      Events events(c.count, c.event);
      if (c.read_back) {
        DevicePorts ports = plugged_with(35);
        Storage s = load_storage(ports, dir.path.string(), "basic.nes");
        // The events are set after loading, so they differ from what was found on disk and flush
        // has something to write.
        dynamic_cast<FamilyBasicKeyboard&>(*ports.expansion).recorder->events = std::move(events);
        flush(s, ports);
        ASSERT_TRUE(fs::exists(tape));
      } else {
        put(tape, format_tape_events(events));
      }
    }
    // The inode number and size are noted before loading, to compare with once the flush is done.
    struct stat before;
    ASSERT_EQ(::stat(tape.c_str(), &before), 0);

    DevicePorts ports = plugged_with(35);
    auto& rec = *dynamic_cast<FamilyBasicKeyboard&>(*ports.expansion).recorder;
    rec.events = {{7, 7}};
    Storage s = load_storage(ports, dir.path.string(), "basic.nes");
    if (c.read_back) {
      // A full tape must come back whole, with neither its first nor its last event lost.
      ASSERT_EQ(rec.events.size(), c.count);
      EXPECT_EQ(rec.events.front(), c.event);
      EXPECT_EQ(rec.events.back(), c.event);
      continue;
    }
    EXPECT_EQ(rec.events, (Events{{7, 7}}));
    // Not even a new recording replaces it.
    rec.start_recording(0);
    // Now the recorder holds an event of its own, which would normally be saved, so the refusal at
    // load time has to last until the flush.
    rec.record(true, 10);
    flush(s, ports);
    struct stat after;
    ASSERT_EQ(::stat(tape.c_str(), &after), 0);
    // A new file renamed over the tape would have another inode, so this notices a replacement
    // even if the sizes were equal.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_size, before.st_size);
  }
}
