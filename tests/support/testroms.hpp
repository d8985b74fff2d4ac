#pragma once
// Finds the public test ROMs: $NES_TEST_ROMS, else ../shared/testroms beside
// the source tree. Without them a test skips, except under CI=true, where a
// missing ROM is a failure.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "common/types.hpp"

namespace testroms {

std::filesystem::path root();
// The bytes of a ROM below the root, e.g. "nestest/nestest.nes"; nullopt
// when it is missing (the caller then uses SKIP_IF_MISSING).
std::optional<tessaron::Bytes> load(const std::string& relative);
bool in_ci();

}  // namespace testroms

// Loads `rel` into `var` or skips (fails under CI) when it is missing.
#define LOAD_TEST_ROM_OR_SKIP(var, rel)                                          \
  auto var##_opt = ::testroms::load(rel);                                        \
  if (!var##_opt) {                                                              \
    if (::testroms::in_ci()) FAIL() << "test ROM missing: " << (rel);            \
    GTEST_SKIP() << "test ROM missing: " << (rel) << " (set NES_TEST_ROMS)";     \
  }                                                                              \
  tessaron::Bytes var = std::move(*var##_opt)
