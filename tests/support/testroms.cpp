/*
 * Resolves ROM paths against a root worked out anew on each call, reading files whole in binary.
 */
#include "testroms.hpp"

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace testroms {

std::filesystem::path root() {
  // An empty NES_TEST_ROMS counts as unset; a set one is used without checking that it exists.
  if (const char* env = std::getenv("NES_TEST_ROMS"); env && *env) return env;
  return std::filesystem::path(KORVANE_SOURCE_DIR) / ".." / "shared" / "testroms";
}

bool in_ci() {
  const char* ci = std::getenv("CI");
  return ci && std::string(ci) == "true";
}

std::optional<tessaron::Bytes> load(const std::string& relative) {
  std::ifstream f(root() / relative, std::ios::binary);
  if (!f) return std::nullopt;
  return tessaron::Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

}  // namespace testroms
