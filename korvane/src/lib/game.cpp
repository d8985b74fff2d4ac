#include "lib/game.hpp"

#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <utility>

#include "lib/core.hpp"
#include "lib/host.hpp"
#include "lib/input.hpp"
#include "lib/options.hpp"
#include "lib/picture.hpp"
#include "lib/savestate.hpp"
#include "peripherals/pads.hpp"

namespace korvane {

using namespace tessaron;

CoreSlot& core_slot() {
  static CoreSlot slot;
  return slot;
}

DiskIndex& disk_index() {
  static DiskIndex d;
  return d;
}

namespace {

// The joypad buttons of ports 1 and 2 as the host should label them.
const retro_input_descriptor kInputDescriptors[] = {
    {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_LEFT, "Left"},
    {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_UP, "Up"},
    {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_DOWN, "Down"},
    {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_RIGHT, "Right"},
    {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_B, "B"},
    {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_A, "A"},
    {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_SELECT, "Select"},
    {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_START, "Start"},
    {1, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_LEFT, "Left"},
    {1, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_UP, "Up"},
    {1, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_DOWN, "Down"},
    {1, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_RIGHT, "Right"},
    {1, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_B, "B"},
    {1, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_A, "A"},
    {1, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_SELECT, "Select"},
    {1, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_START, "Start"},
    {0, 0, 0, 0, nullptr},
};

bool regular_file(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::is_regular_file(p, ec);
}

// Points a variable of the cartridge core at a file, unless the user set it.
void offer_path(const char* variable, const std::filesystem::path& p) {
  if (std::getenv(variable) == nullptr && regular_file(p)) setenv(variable, p.c_str(), 0);
}

PeripheralSet attach_peripherals(Machine& m, std::uint8_t code, bool fc_expansion_port, const Palette& palette) {
  if (fc_expansion_port && code == 15) code = 16;  // the Famicom's own paddle
  DevicePorts& p = ports(m);
  PeripheralSet set = attach_devices(p, code, fc_expansion_port, model_of(m).timing, palette);
  if (fc_expansion_port && !p.expansion) p.expansion = std::make_unique<ExpansionPads>();
  return set;
}

// The Turbo File and tape of a game that is going away are written first.
void retire(std::optional<Core>& core) {
  if (!core) return;
  flush(core->storage, ports(*core->machine));
  core.reset();
}

}  // namespace

// Without branches or library calls, so that a frame's sound converts in
// one straight loop. Limiting before rounding gives the same value as
// rounding first: both bounds are integers.
std::int16_t to_sample(double x) {
  double s = x * 32767.0;
  s = std::isnan(s) ? 0.0 : s;
  s = s > 32767.0 ? 32767.0 : s;
  s = s < -32768.0 ? -32768.0 : s;
  // Adding and taking away 1.5 * 2^52 leaves no fraction bits: the sum is
  // rounded to an integer in the default mode, to nearest with ties to even.
  constexpr double kRound = 6755399441055744.0;
  const double r = (s + kRound) - kRound;
  return static_cast<std::int16_t>(static_cast<std::int32_t>(r));
}

namespace {

// Mono samples as 16-bit stereo frames, the same value left and right.
void convert_sound(const double* __restrict in, std::size_t n, std::int16_t* __restrict out) {
  for (std::size_t i = 0; i < n; ++i) {
    const std::int16_t s = to_sample(in[i]);
    out[2 * i] = s;
    out[2 * i + 1] = s;
  }
}

}  // namespace

bool load_game(const retro_game_info* info) {
  if (!info || !info->data) return false;
  Bytes image(static_cast<const std::uint8_t*>(info->data),
              static_cast<const std::uint8_t*>(info->data) + info->size);
  std::optional<std::string> path;
  if (info->path) path = text_from_host(info->path);

  // Without an environment callback the pixel format was never agreed on.
  retro_environment_t env = callbacks().environment;
  if (!env) return false;
  retro_pixel_format format = RETRO_PIXEL_FORMAT_XRGB8888;
  if (!env(RETRO_ENVIRONMENT_SET_PIXEL_FORMAT, &format)) return false;
  env(RETRO_ENVIRONMENT_SET_INPUT_DESCRIPTORS, const_cast<retro_input_descriptor*>(kInputDescriptors));

  std::optional<std::string> system = get_directory(RETRO_ENVIRONMENT_GET_SYSTEM_DIRECTORY);
  if (system) {
    std::filesystem::path dir(*system);
    offer_path("KORVANE_FDS_BIOS", dir / "disksys.rom");
    offer_path("KORVANE_NES20DB", dir / "korvane" / "nes20db.xml");
  }

  Result<ConsoleModel> model = choose_model(image);
  if (!model) return false;
  Result<MachinePtr> built = build_machine(image, *model);
  if (!built) return false;
  MachinePtr machine = std::move(built.value());
  Machine& m = *machine;

  set_sample_rate(m, 44100);
  set_auto_disk(m, auto_disk_setting(get_variable(kAutoDiskKey)));
  std::uint8_t code = device_code(get_variable(kDeviceKey)).value_or(cartridge_expansion(m));

  Core core;
  core.palette = picture_palette(system, *model);
  for (std::uint16_t c = 0; c < core.xrgb.size(); ++c) core.xrgb[c] = core.palette.xrgb(c);
  core.peripherals = attach_peripherals(m, code, model->fc_expansion_port, core.palette);
  std::optional<std::string> save_dir = get_directory(RETRO_ENVIRONMENT_GET_SAVE_DIRECTORY);

  CoreSlot& slot = core_slot();
  std::lock_guard<std::mutex> g(slot.lock);
  // The game going away writes its Turbo File and tape before the new one
  // reads them: the Turbo File is shared by every game, and the same game
  // loaded again reads its own tape. Read before that, the new game would
  // take the files as they were and later write them back over the changes.
  if (slot.core) flush(slot.core->storage, ports(*slot.core->machine));
  core.storage = load_storage(ports(m), save_dir, path);
  {
    DiskIndex& d = disk_index();
    std::lock_guard<std::mutex> gd(d.lock);
    d.index = 0;
  }
  if (std::optional<ByteView> battery = board(m).battery_data())
    core.save_ram.assign(battery->begin(), battery->end());
  core.state_size = state_size_bound(m) + 4;
  core.video.assign(kWidth * kHeight, 0);
  core.machine = std::move(machine);
  slot.core = std::move(core);  // the old game's files are written already
  return true;
}

void unload_game() {
  CoreSlot& slot = core_slot();
  std::lock_guard<std::mutex> g(slot.lock);
  retire(slot.core);
}

void run_frame() {
  Callbacks cb = callbacks();
  std::optional<bool> auto_disk;
  // Only the flag the host writes counts: some hosts report a change and
  // still answer the command with false.
  bool updated = false;
  if (cb.environment) (void)cb.environment(RETRO_ENVIRONMENT_GET_VARIABLE_UPDATE, &updated);
  if (updated) auto_disk = auto_disk_setting(get_variable(kAutoDiskKey));

  CoreSlot& slot = core_slot();
  std::lock_guard<std::mutex> g(slot.lock);
  if (!slot.core) return;
  Core& core = *slot.core;
  Machine& m = *core.machine;

  if (auto_disk) set_auto_disk(m, *auto_disk);
  if (!core.sram_restored) {
    core.sram_restored = true;
    if (!core.save_ram.empty()) (void)board(m).load_battery(core.save_ram);
  }

  if (cb.input_poll) cb.input_poll();
  if (cb.input_state) {
    InputFrame& frame = core.input;
    poll_input(cb.input_state, frame);
    bool microphone = false;
    apply_input(ports(m), core.peripherals, frame, 98, ppu_time(m), microphone);
    set_microphone(m, microphone);
    if (std::optional<std::string> msg = tick(core.storage, ports(m), ppu_time(m), frame))
      show_message(cb.environment, *msg);
  }

  run_frame(m);
  // The robot watches the finished picture.
  if (auto* rob = std::get_if<plugged::Rob>(&core.peripherals)) {
    if (std::optional<std::string_view> command = rob->rob.observe(picture(m)))
      show_message(cb.environment, "R.O.B.: " + std::string(*command));
  }
  for (const std::string& msg : take_disk_messages(m)) show_message(cb.environment, msg);

  std::span<const std::uint16_t> pic = picture(m);
  convert_picture(pic.data(), std::min(pic.size(), core.video.size()), core.xrgb.data(), core.video.data());
  if (cb.video_refresh) cb.video_refresh(core.video.data(), kWidth, kHeight, kWidth * 4);

  // The sound lists keep their capacity: a steady frame allocates nothing.
  take_audio(m, core.samples);
  core.audio.resize(2 * core.samples.size());
  convert_sound(core.samples.data(), core.samples.size(), core.audio.data());
  if (cb.audio_sample_batch && core.audio.size() >= 2) {
    std::size_t frames = core.audio.size() / 2, w = 0;
    while (w < frames) {
      std::size_t taken = cb.audio_sample_batch(core.audio.data() + 2 * w, frames - w);
      if (taken == 0) break;
      w += taken;
    }
  }

  std::optional<ByteView> battery = board(m).battery_data();
  if (battery && battery->size() == core.save_ram.size() && !battery->empty())
    std::copy(battery->begin(), battery->end(), core.save_ram.begin());
}

void reset_game() {
  CoreSlot& slot = core_slot();
  std::lock_guard<std::mutex> g(slot.lock);
  if (slot.core) reset(*slot.core->machine);
}

bool serialize(void* data, std::size_t size) {
  CoreSlot& slot = core_slot();
  std::lock_guard<std::mutex> g(slot.lock);
  if (!slot.core || !data) return false;
  std::optional<Bytes> container = save_state(*slot.core->machine);
  return container && frame_state(*container, data, size);
}

bool unserialize(const void* data, std::size_t size) {
  CoreSlot& slot = core_slot();
  std::lock_guard<std::mutex> g(slot.lock);
  if (!slot.core) return false;
  std::optional<ByteView> container = unframe_state(data, size);
  if (!container) return false;
  Core& core = *slot.core;
  if (!load_state(*core.machine, *container)) return false;
  // The restored board holds the battery data of the state: the first frame
  // must not overwrite it with the save RAM of the load, and the host's
  // region shows the restored data.
  core.sram_restored = true;
  std::optional<ByteView> battery = board(*core.machine).battery_data();
  if (battery && battery->size() == core.save_ram.size() && !battery->empty())
    std::copy(battery->begin(), battery->end(), core.save_ram.begin());
  return true;
}

}  // namespace korvane
