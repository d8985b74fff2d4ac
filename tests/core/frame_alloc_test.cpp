// A steady frame through the core allocates nothing: the program's global
// allocation functions are replaced by counting ones, and a few hundred
// frames of a game with rendering, sprites, every sound channel and a pad
// read each frame must not call them.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "programs.hpp"
#include "test_host.hpp"

namespace {

std::atomic<bool> counting{false};
std::atomic<std::size_t> allocations{0};

void* counted(std::size_t n) {
  if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(n ? n : 1);
}

void* counted_aligned(std::size_t n, std::align_val_t al) {
  if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
  const auto a = static_cast<std::size_t>(al);
  const std::size_t rounded = (n + a - 1) / a * a;
  return std::aligned_alloc(a, rounded != 0 ? rounded : a);
}

}  // namespace

// The core library finds these before the standard library's own, so its
// allocations are counted too. Every one of them ends in malloc and free.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
  if (void* p = counted(n)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return counted(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return counted(n); }
void* operator new(std::size_t n, std::align_val_t a) {
  if (void* p = counted_aligned(n, a)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n, std::align_val_t a) { return operator new(n, a); }
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return counted_aligned(n, a);
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return counted_aligned(n, a);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

using namespace op;

// Sound on all five channels (the DMC looping), background and sprites on,
// and every frame an OAM DMA and eight reads of the pad.
tessaron::Bytes busy_game() {
  Asm a(0x8000);
  programs::start(a);
  const std::uint8_t sound[20] = {0xBF, 0, 0, 0x08, 0x7F, 0, 0x80, 0x08, 0xFF, 0,
                                  0x40, 0x08, 0x3F, 0, 0x05, 0x08, 0x4F, 0x40, 0xF0, 0x10};
  for (std::uint16_t i = 0; i < 20; ++i) a.op(LDA_IMM, sound[i]).op16(STA_ABS, static_cast<std::uint16_t>(0x4000 + i));
  a.op(LDA_IMM, 0x1F).op16(STA_ABS, 0x4015);
  a.op(LDA_IMM, 0x1E).op16(STA_ABS, 0x2001);
  programs::wait_vblank(a, "frame");
  a.op(LDA_IMM, 0x02).op16(STA_ABS, 0x4014);
  a.op(LDA_IMM, 1).op16(STA_ABS, 0x4016).op(LDA_IMM, 0).op16(STA_ABS, 0x4016);
  a.op(LDX_IMM, 8).label("bits").op16(LDA_ABS, 0x4016).op(LSR_A).op16(ROR_ABS, 0x0010).op(DEX).branch(BNE, "bits");
  a.op16(INC_ABS, 0x0200).op16(INC_ABS, 0x0203);
  a.jmp("frame");
  tessaron::Bytes chr(8192);
  for (std::size_t i = 0; i < chr.size(); ++i) chr[i] = static_cast<std::uint8_t>(i * 37);
  return nrom_image(a.finish(), chr, false);
}

// Host callbacks that allocate nothing themselves.
bool RETRO_CALLCONV lean_environment(unsigned cmd, void* data) {
  if (cmd == RETRO_ENVIRONMENT_GET_VARIABLE_UPDATE) {
    *static_cast<bool*>(data) = false;
    return true;
  }
  return cmd == RETRO_ENVIRONMENT_SET_PIXEL_FORMAT;
}
void RETRO_CALLCONV lean_video(const void*, unsigned, unsigned, size_t) {}
size_t RETRO_CALLCONV lean_audio(const int16_t*, size_t frames) { return frames; }
void RETRO_CALLCONV lean_poll() {}
int frame_number = 0;
int16_t RETRO_CALLCONV lean_input(unsigned port, unsigned device, unsigned, unsigned id) {
  // A and Right held in turns, so the pad's bits change; a keyboard key
  // held all along.
  if (device == RETRO_DEVICE_KEYBOARD) return port == 0 && id == RETROK_q;
  return port == 0 && device == RETRO_DEVICE_JOYPAD && id == static_cast<unsigned>(frame_number / 4 % 2 ? 0 : 7);
}

TEST(FrameAllocation, SteadyFramesThroughTheCoreAllocateNothing) {
  REQUIRE_CORE();
  TestHost host;
  const tessaron::Bytes game = busy_game();
  ASSERT_TRUE(host.load(game));
  const CoreApi& api = host.api();
  api.set_environment(lean_environment);
  api.set_video_refresh(lean_video);
  api.set_audio_sample_batch(lean_audio);
  api.set_input_poll(lean_poll);
  api.set_input_state(lean_input);

  // The counter sees the core's allocations (a game load makes many).
  counting = true;
  const std::size_t before = allocations;
  ASSERT_TRUE(host.load(game));
  EXPECT_GT(allocations - before, 0u) << "the counting allocator does not see the core";
  counting = false;

  for (frame_number = 0; frame_number < 120; ++frame_number) api.run();
  allocations = 0;
  counting = true;
  for (; frame_number < 420; ++frame_number) api.run();
  counting = false;
  EXPECT_EQ(allocations.load(), 0u) << "allocations in 300 steady frames";
}

}  // namespace
