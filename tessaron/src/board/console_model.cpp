/*
 * Builds the descriptions of the supported consoles, which BasicMachine's constructor copies into
 * its chips and flags. Each model starts from shared defaults in base, takes one of three shared
 * timing tables, then overrides what differs. Lookup by name builds the models in turn until one
 * matches.
 */
#include "board/console_model.hpp"

namespace tessaron {

const ConsoleTiming& ConsoleTiming::ntsc() {
  // Values are matched to fields by position, so their order must follow the struct's declaration.
  static const ConsoleTiming t{"NTSC", "2C02G_U_wiki.pal", 236.25e6 / 11.0, 12, 4, 8, 262, 241,
                               std::nullopt, true, false, false, false};
  return t;
}

const ConsoleTiming& ConsoleTiming::pal() {
  static const ConsoleTiming t{"PAL", "2C07_wiki.pal", 26601712.0, 16, 5, 9, 312, 241,
                               std::pair<std::uint32_t, std::uint32_t>{265, 310}, false, true, true, true};
  return t;
}

const ConsoleTiming& ConsoleTiming::dendy() {
  static const ConsoleTiming t{"Dendy", "2C07_wiki.pal", 26601712.0, 15, 5, 8, 312, 291,
                               std::nullopt, false, true, true, true};
  return t;
}

namespace {

ConsoleModel base(const char* name, const char* cpu, const char* ppu, const ConsoleTiming& timing) {
  ConsoleModel m;
  m.name = name;
  m.cpu_chip = cpu;
  m.ppu_chip = ppu;
  m.timing = timing;
  m.palette_power_on = {0x09, 0x01, 0x00, 0x01, 0x00, 0x02, 0x02, 0x0D, 0x08, 0x10, 0x08,
                        0x24, 0x00, 0x00, 0x04, 0x2C, 0x09, 0x01, 0x34, 0x03, 0x00, 0x04,
                        0x00, 0x14, 0x08, 0x3A, 0x00, 0x02, 0x00, 0x20, 0x2C, 0x08};
  m.low_pass_hz = 14000.0;
  m.high_pass_hz = {90.0, 440.0};
  return m;
}

}  // namespace

ConsoleModel ConsoleModel::famicom() {
  ConsoleModel m = base("Famicom HVC-001", "RP2A03G", "RP2C02G", ConsoleTiming::ntsc());
  // Drops the 14000 Hz low-pass from base; the next line replaces both high-pass corners with one.
  m.low_pass_hz.reset();
  m.high_pass_hz = {37.0};
  // The machine ORs this with 0xE0, giving 0xF8: reads of $4016 take bits 3-7 from the open bus.
  m.port1_float_bits = 0x18;
  m.each_read_clocks_port = true;
  m.expansion_audio = true;
  m.has_microphone = true;
  m.fc_expansion_port = true;
  return m;
}

ConsoleModel ConsoleModel::nes() {
  ConsoleModel m = base("NES-001", "RP2A03G", "RP2C02G", ConsoleTiming::ntsc());
  m.ppu_reset_with_console = true;
  return m;
}

ConsoleModel ConsoleModel::pal_nes() {
  ConsoleModel m = base("PAL NES", "RP2A07", "RP2C07", ConsoleTiming::pal());
  m.ppu_reset_with_console = true;
  m.pal_apu_tables = true;
  // Pending DMA waits through operand and data reads until an opcode fetch.
  m.dma_on_opcode_only = true;
  return m;
}

ConsoleModel ConsoleModel::dendy() {
  ConsoleModel m = base("Dendy", "UA6527P", "UA6538", ConsoleTiming::dendy());
  m.each_read_clocks_port = true;
  m.dmc_unexpected_reload = true;
  m.dmc_late_stop = true;
  return m;
}

// The match is exact: "NES-001" is found, while "NES" gives nullopt.
std::optional<ConsoleModel> ConsoleModel::by_name(const std::string& name) {
  for (auto make : {&ConsoleModel::famicom, &ConsoleModel::nes, &ConsoleModel::pal_nes, &ConsoleModel::dendy}) {
    ConsoleModel m = make();
    if (m.name == name) return m;
  }
  return std::nullopt;
}

}  // namespace tessaron
