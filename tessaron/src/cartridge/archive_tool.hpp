#pragma once
// Running an outside program (the archive tool) and collecting what it
// writes to its standard output.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "common/types.hpp"

namespace tessaron {

// Runs `argv[0]`, looked up on PATH, with exactly the arguments given and no
// shell. Its standard input is at end of file from the start; its standard
// output and standard error are read together as they come, so a program
// that fills one pipe while we wait on the other cannot stall. Standard
// error is discarded. Gives the standard output when the program could be
// started, wrote at most `output_cap` bytes and ended with exit status 0;
// none otherwise (a program that writes more is killed).
std::optional<Bytes> run_tool(const std::vector<std::string>& argv, std::size_t output_cap);

}  // namespace tessaron
