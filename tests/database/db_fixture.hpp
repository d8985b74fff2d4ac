#pragma once
// Small fixtures for the game database tests: temporary folders, files,
// programs standing in for the archive tool, environment variables set for
// one scope, game images and database texts built in code.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "cartridge/cartridge.hpp"
#include "cartridge/sha1.hpp"
#include "common/types.hpp"

namespace dbfix {

namespace fs = std::filesystem;

// A fresh folder, removed again with the value.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "korvane-db-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    path_ = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

inline void write_file(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// An executable shell script.
inline void write_program(const fs::path& path, const std::string& body) {
  write_file(path, "#!/bin/sh\n" + body + "\n");
  ::chmod(path.c_str(), 0755);
}

// Sets (or with nullopt unsets) an environment variable until the scope ends.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// Bytes counting up from `seed`, so images built with different seeds differ.
inline tessaron::Bytes pattern(std::size_t n, std::uint8_t seed) {
  tessaron::Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(seed + i * 7 + (i >> 8));
  return b;
}

// A cartridge record with just the ROM contents a lookup looks at.
inline tessaron::Cartridge cart(tessaron::Bytes prg, tessaron::Bytes chr, tessaron::Bytes misc = {}) {
  tessaron::Cartridge c;
  c.prg = std::move(prg);
  c.chr = std::move(chr);
  c.misc = std::move(misc);
  return c;
}

inline std::string digest(const tessaron::Bytes& a, const tessaron::Bytes& b = {}, const tessaron::Bytes& c = {}) {
  tessaron::Bytes all = a;
  all.insert(all.end(), b.begin(), b.end());
  all.insert(all.end(), c.begin(), c.end());
  return tessaron::sha1_hex(all);
}

// One game in the database's layout; `inner` holds its elements.
inline std::string game(const std::string& inner) { return "<game>" + inner + "</game>\n"; }

inline std::string database(const std::string& games) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<nes20db date=\"2026-09-26\">\n" + games + "</nes20db>\n";
}

// A game keyed by its whole-ROM digest with the given mapper.
inline std::string rom_game(const std::string& sha1, int mapper, const std::string& extra = "") {
  return game("<rom size=\"1\" sha1=\"" + sha1 + "\"/><pcb mapper=\"" + std::to_string(mapper) +
              "\" submapper=\"0\" mirroring=\"H\" battery=\"0\"/><console type=\"0\" region=\"0\"/>" + extra);
}

// Runs `body` in a new process of this test program, so the process-wide
// database starts unbuilt; passes when `body` gives true.
#define EXPECT_IN_FRESH_PROCESS(body)                                          \
  do {                                                                         \
    GTEST_FLAG_SET(death_test_style, "threadsafe");                            \
    EXPECT_EXIT(std::exit((body)() ? 0 : 1), ::testing::ExitedWithCode(0), ""); \
  } while (0)

}  // namespace dbfix
