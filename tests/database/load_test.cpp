// Finding and reading the database file: the path from the environment, the
// direct read of ".xml" files, and the archive tools with their order, the
// success-only rule, the output cap and the argument handling.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "cartridge/database.hpp"
#include "db_fixture.hpp"

using namespace tessaron;
using dbfix::ScopedEnv;
using dbfix::TempDir;
namespace fs = std::filesystem;

namespace {

constexpr const char* kSuffix = "reference/docs/nes20db-2026-09-26.7z";

// A database text with one game per key, each with mapper 1.
std::string db_text(std::initializer_list<const char*> keys) {
  std::string games;
  for (const char* k : keys) games += dbfix::rom_game(k, 1);
  return dbfix::database(games);
}

std::vector<std::string> keys(const GameDatabase& db) {
  std::vector<std::string> out;
  for (const auto& [k, v] : db.whole_rom) out.push_back(k);
  std::sort(out.begin(), out.end());
  return out;
}

// A folder of stand-in archive tools, used as the whole PATH; every tool
// appends its name and arguments to "log".
class FakeTools {
 public:
  // `behaviour` is the shell text run after logging.
  void add(const std::string& name, const std::string& behaviour) {
    dbfix::write_program(dir_ / name, "printf '%s|' " + name + " \"$@\" >> '" + log().string() +
                                          "'\nprintf '\\n' >> '" + log().string() + "'\n" + behaviour);
  }
  fs::path log() const { return dir_ / "log"; }
  std::string runs() const { return fs::exists(log()) ? dbfix::read_file(log()) : ""; }
  const fs::path& dir() const { return dir_.path(); }
  fs::path operator/(const std::string& name) const { return dir_ / name; }

 private:
  TempDir dir_;
};

bool have_real_7z() { return std::system("command -v 7z >/dev/null 2>&1") == 0; }

#define REQUIRE_7Z()                                                        \
  if (!have_real_7z()) {                                                    \
    if (std::getenv("CI") && std::string(std::getenv("CI")) == "true")      \
      FAIL() << "7z is missing (scripts/setup installs p7zip-full)";        \
    GTEST_SKIP() << "7z is missing";                                        \
  }

}  // namespace

TEST(Nes20dbPath, FromTheEnvironment) {
  struct Case {
    std::optional<std::string> nes20db, reference;
    std::string want;  // empty: the built-in reference directory
  };
  const Case cases[] = {
      {"/games/db.xml", "/r", "/games/db.xml"},
      {"relative.7z", std::nullopt, "relative.7z"},
      {"", "/r", ""},  // set but empty still counts as set
      {std::nullopt, "/r", std::string("/r/") + kSuffix},
      {std::nullopt, "/r/", std::string("/r/") + kSuffix},
      // Values that are not UTF-8 count as unset.
      {"/bad\xFF.xml", "/r", std::string("/r/") + kSuffix},
      {"/bad\xC0\xAF.xml", "/r", std::string("/r/") + kSuffix},
      {std::nullopt, "/bad\xFF", ""},
      {std::nullopt, std::nullopt, ""},
      // Valid multi-byte text is kept.
      {"/sp\xC3\xA9\x63ial.xml", std::nullopt, "/sp\xC3\xA9\x63ial.xml"},
  };
  for (const Case& c : cases) {
    ScopedEnv a("KORVANE_NES20DB", c.nes20db), b("KORVANE_REFERENCE", c.reference);
    const std::string path = nes20db_path();
    if (!c.want.empty() || (c.nes20db && c.nes20db->empty())) {
      EXPECT_EQ(path, c.want);
    } else {
      EXPECT_TRUE(path.ends_with(std::string("/") + kSuffix)) << path;
      EXPECT_EQ(path.find("/bad"), std::string::npos) << path;
      EXPECT_EQ(path.find("/r/"), std::string::npos) << path;
    }
  }
}

TEST(DatabaseLoad, XmlInAnyCaseIsReadDirectly) {
  TempDir dir;
  FakeTools tools;  // no tools at all: only a direct read can find games
  tools.add("7z", "exit 1");
  ScopedEnv path("PATH", tools.dir().string());
  const std::string text = db_text({"A", "B"});
  for (const char* name : {"db.xml", "db.XML", "db.Xml", "nes20db.xML", "a.b.xml"}) {
    dbfix::write_file(dir / name, text);
    ScopedEnv env("KORVANE_NES20DB", (dir / name).string());
    EXPECT_EQ(keys(GameDatabase::load()), (std::vector<std::string>{"A", "B"})) << name;
  }
  EXPECT_EQ(tools.runs(), "");
}

TEST(DatabaseLoad, UnusableFilesGiveAnEmptyDatabase) {
  TempDir dir;
  FakeTools tools;
  tools.add("7z", "exit 1");
  ScopedEnv path("PATH", tools.dir().string());
  dbfix::write_file(dir / "bad.xml", db_text({"A"}) + "<!-- \xFF -->");
  fs::create_directory(dir / "folder.xml");
  const std::string huge = (dir / "huge.xml").string();
  {
    const int fd = ::open(huge.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(kMaxDatabaseBytes) + 1), 0);
    ::close(fd);
  }
  struct Case {
    std::string path;
    bool tool_runs;
  };
  const Case cases[] = {
      {(dir / "missing.xml").string(), false},
      {(dir / "missing.7z").string(), false},  // no metadata: no tool is started
      {(dir / "bad.xml").string(), false},     // not UTF-8
      {(dir / "folder.xml").string(), false},
      {huge, false},
  };
  for (const Case& c : cases) {
    std::error_code ec;
    fs::remove(tools.log(), ec);
    ScopedEnv env("KORVANE_NES20DB", c.path);
    const GameDatabase db = GameDatabase::load();
    EXPECT_TRUE(db.whole_rom.empty() && db.pairs.empty()) << c.path;
    EXPECT_EQ(tools.runs().empty(), !c.tool_runs) << c.path;
  }
}

TEST(DatabaseLoad, OtherExtensionsGoThroughTheTool) {
  TempDir dir;
  FakeTools tools;
  const std::string text = db_text({"T"});
  dbfix::write_file(tools / "fixture", text);
  tools.add("7z", "/bin/cat '" + (tools / "fixture").string() + "'");
  ScopedEnv path("PATH", tools.dir().string());
  // XML text under another name is still handed to the tool.
  for (const char* name : {"db.7z", "db", ".xml", "db.xml.7z", "db.xmlx"}) {
    dbfix::write_file(dir / name, db_text({"DIRECT"}));
    std::error_code ec;
    fs::remove(tools.log(), ec);
    ScopedEnv env("KORVANE_NES20DB", (dir / name).string());
    EXPECT_EQ(keys(GameDatabase::load()), std::vector<std::string>{"T"}) << name;
    EXPECT_EQ(tools.runs(), "7z|x|-so|" + (dir / name).string() + "|nes20db.xml|\n") << name;
  }
}

TEST(DatabaseLoad, ToolsInOrderFirstSuccessWins) {
  TempDir dir;
  dbfix::write_file(dir / "db.7z", "not really an archive");
  ScopedEnv env("KORVANE_NES20DB", (dir / "db.7z").string());
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> tools;
    std::vector<std::string> want;
    std::string runs;
  };
  const std::string arg = "|x|-so|" + (dir / "db.7z").string() + "|nes20db.xml|\n";
  const Case cases[] = {
      {"first fails, second prints",
       {{"7z", "exit 1"}, {"7za", "/bin/cat \"${0%/*}/fixture_a\""}, {"7zr", "/bin/cat \"${0%/*}/fixture_r\""}},
       {"A"},
       "7z" + arg + "7za" + arg},
      // Output of an unsuccessful run is dropped.
      {"output with a failing status",
       {{"7z", "/bin/cat \"${0%/*}/fixture_a\"; exit 2"}, {"7za", "/bin/cat \"${0%/*}/fixture_r\""}},
       {"R"},
       "7z" + arg + "7za" + arg},
      {"killed by a signal",
       {{"7z", "/bin/cat \"${0%/*}/fixture_a\"; kill -9 $$"}, {"7zr", "/bin/cat \"${0%/*}/fixture_r\""}},
       {"R"},
       "7z" + arg + "7zr" + arg},
      {"only the last exists", {{"7zr", "/bin/cat \"${0%/*}/fixture_r\""}}, {"R"}, "7zr" + arg},
      {"a success with no output", {{"7z", "exit 0"}, {"7za", "/bin/cat \"${0%/*}/fixture_a\""}}, {}, "7z" + arg},
      {"all fail", {{"7z", "exit 1"}, {"7za", "exit 1"}, {"7zr", "exit 3"}}, {}, "7z" + arg + "7za" + arg + "7zr" + arg},
      {"none installed", {}, {}, ""},
  };
  for (const Case& c : cases) {
    FakeTools tools;
    dbfix::write_file(tools / "fixture_a", db_text({"A"}));
    dbfix::write_file(tools / "fixture_r", db_text({"R"}));
    for (const auto& [name, body] : c.tools) tools.add(name, body);
    // Where no "7z" is given, a file of that name that is not executable
    // cannot be started and is skipped.
    if (!fs::exists(tools / "7z")) dbfix::write_file(tools / "7z", "#!/bin/sh\nexit 0\n");
    ScopedEnv path("PATH", tools.dir().string());
    EXPECT_EQ(keys(GameDatabase::load()), c.want) << c.name;
    EXPECT_EQ(tools.runs(), c.runs) << c.name;
  }
}

TEST(DatabaseLoad, PathStartingWithDashIsNoSwitch) {
  TempDir dir;
  FakeTools tools;
  dbfix::write_file(tools / "fixture", db_text({"D"}));
  tools.add("7z", "/bin/cat '" + (tools / "fixture").string() + "'");
  ScopedEnv path("PATH", tools.dir().string());
  dbfix::write_file(dir / "-so.7z", "x");
  const fs::path old = fs::current_path();
  fs::current_path(dir.path());
  {
    ScopedEnv env("KORVANE_NES20DB", "-so.7z");
    EXPECT_EQ(keys(GameDatabase::load()), std::vector<std::string>{"D"});
  }
  fs::current_path(old);
  EXPECT_EQ(tools.runs(), "7z|x|-so|./-so.7z|nes20db.xml|\n");
}

TEST(DatabaseLoad, ToolOutputIsDrainedCappedAndDecodedLossily) {
  TempDir dir;
  dbfix::write_file(dir / "db.7z", "x");
  ScopedEnv env("KORVANE_NES20DB", (dir / "db.7z").string());

  // Far more than a pipe holds on both streams, interleaved: reading one
  // stream while the tool blocks on the other would never end.
  {
    FakeTools tools;
    std::string games;
    for (int i = 0; i < 4000; ++i) games += dbfix::rom_game(std::string("K").append(std::to_string(i)), 1);
    dbfix::write_file(tools / "fixture", dbfix::database(games));
    tools.add("7z", "/usr/bin/head -c 300000 /dev/zero >&2\n/bin/cat '" + (tools / "fixture").string() +
                        "'\n/usr/bin/head -c 300000 /dev/zero >&2");
    ScopedEnv path("PATH", tools.dir().string());
    EXPECT_EQ(GameDatabase::load().whole_rom.size(), 4000u);
  }
  // A tool that never stops writing is stopped at the cap; its output is
  // not used.
  {
    FakeTools tools;
    tools.add("7z", "exec /usr/bin/yes '<game><pcb mapper=\"1\"/><console /><rom sha1=\"Y\"/></game>'");
    ScopedEnv path("PATH", tools.dir().string());
    EXPECT_TRUE(GameDatabase::load().whole_rom.empty());
  }
  // Invalid UTF-8 in the tool's output becomes U+FFFD and the rest is read.
  {
    FakeTools tools;
    dbfix::write_file(tools / "fixture", dbfix::database("<!-- \xFF\xFE -->" + dbfix::rom_game("A\xC3(B", 1) +
                                                         dbfix::rom_game("\xE2\x82", 2)));
    tools.add("7z", "/bin/cat '" + (tools / "fixture").string() + "'");
    ScopedEnv path("PATH", tools.dir().string());
    EXPECT_EQ(keys(GameDatabase::load()), (std::vector<std::string>{"A\xEF\xBF\xBD(B", "\xEF\xBF\xBD"}));
  }
}

TEST(DatabaseLoad, ToolSeesNoInput) {
  TempDir dir;
  dbfix::write_file(dir / "db.7z", "x");
  ScopedEnv env("KORVANE_NES20DB", (dir / "db.7z").string());
  FakeTools tools;
  dbfix::write_file(tools / "fixture", db_text({"I"}));
  // The tool copies whatever its standard input gives; it must end at once.
  tools.add("7z", "/bin/cat > '" + (tools / "stdin").string() + "'\n/bin/cat '" + (tools / "fixture").string() + "'");
  ScopedEnv path("PATH", tools.dir().string());

  // Give this process a standard input that would never end.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ASSERT_EQ(::write(fds[1], "typed", 5), 5);
  const int saved = ::dup(0);
  ::dup2(fds[0], 0);
  const GameDatabase db = GameDatabase::load();
  ::dup2(saved, 0);
  ::close(saved);
  ::close(fds[0]);
  ::close(fds[1]);
  EXPECT_EQ(keys(db), std::vector<std::string>{"I"});
  EXPECT_EQ(dbfix::read_file(tools / "stdin"), "");
}

TEST(DatabaseLoad, RealToolsOnARealArchive) {
  REQUIRE_7Z();
  TempDir dir;
  dbfix::write_file(dir / "nes20db.xml", db_text({"REAL1", "REAL2"}));
  dbfix::write_file(dir / "other.xml", db_text({"OTHER"}));
  const std::string in_dir = "cd '" + dir.path().string() + "' && ";
  ASSERT_EQ(std::system((in_dir + "7z a -bd -y db.7z nes20db.xml >/dev/null 2>&1").c_str()), 0);
  ASSERT_EQ(std::system((in_dir + "7z a -bd -y -- -db.7z nes20db.xml >/dev/null 2>&1").c_str()), 0);
  ASSERT_EQ(std::system((in_dir + "7z a -bd -y wrong.7z other.xml >/dev/null 2>&1").c_str()), 0);
  const std::vector<std::string> both = {"REAL1", "REAL2"};
  {
    ScopedEnv env("KORVANE_NES20DB", (dir / "db.7z").string());
    EXPECT_EQ(keys(GameDatabase::load()), both);
  }
  {
    // The archive found through the reference directory.
    fs::create_directories(dir / "reference/docs");
    fs::copy_file(dir / "db.7z", dir / kSuffix);
    ScopedEnv env("KORVANE_NES20DB", std::nullopt), ref("KORVANE_REFERENCE", dir.path().string());
    EXPECT_EQ(keys(GameDatabase::load()), both);
  }
  {
    // An archive without the member makes every tool fail.
    ScopedEnv env("KORVANE_NES20DB", (dir / "wrong.7z").string());
    EXPECT_TRUE(GameDatabase::load().whole_rom.empty());
  }
  {
    const fs::path old = fs::current_path();
    fs::current_path(dir.path());
    ScopedEnv env("KORVANE_NES20DB", "-db.7z");
    const GameDatabase db = GameDatabase::load();
    fs::current_path(old);
    EXPECT_EQ(keys(db), both);
  }
}
