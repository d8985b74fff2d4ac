// The save-state container: the magic "KVNSTATE", an uncompressed header
// (format version, cartridge digest, console model) and a zlib stream
// holding the body (the CPU record, the instruction count and the machine
// record).

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "board/machine.hpp"
#include "cartridge/banked.hpp"
#include "cartridge/sha1.hpp"
#include "state/codec.hpp"
#include "state/load_context.hpp"

namespace tessaron {

namespace {

constexpr std::uint8_t kMagic[8] = {'K', 'V', 'N', 'S', 'T', 'A', 'T', 'E'};
constexpr std::uint32_t kVersion = 1;
constexpr int kLevel = 6;
constexpr const char* kOutOfMemory = "out of memory";
constexpr std::uint64_t kInflateFloor = std::uint64_t{16} << 20;

struct Header {
  std::uint32_t version = 0;
  std::string rom_sha1;
  std::string machine;
  template <class A>
  void fields(A& f) {
    f(version, rom_sha1, machine);
  }
};

struct Body {
  CpuFields cpu;
  std::uint64_t instructions = 0;
  ByteView board;  // the machine record
  template <class A>
  void fields(A& f) {
    f(cpu, instructions, board);
  }
};

// What the records of this machine leave out: the cartridge of its board,
// its console timing and its region's sound tables.
LoadContext context_for(const Machine& m) {
  LoadContext c;
  if (const Banked* b = m.board().banked())
    c.cartridge = b->cartridge;
  else
    c.cartridge = LoadContext::cartridge_copy();
  c.timing = m.model.timing;
  c.tables = &ApuTables::select(m.model.pal_apu_tables);
  return c;
}

// The compressor keeps its match-finder tables between saves (allocated on
// the first save of each thread).
struct Compressor {
  libdeflate_compressor* c = libdeflate_alloc_compressor(kLevel);
  Compressor() = default;
  Compressor(const Compressor&) = delete;
  Compressor& operator=(const Compressor&) = delete;
  ~Compressor() { libdeflate_free_compressor(c); }
};

// The container: the magic, the header and the zlib stream of the body
// (level 6), compressed in one call straight into the output.
Bytes container(ByteView header, ByteView body) {
  thread_local Compressor z;
  if (!z.c) throw std::bad_alloc();
  const std::size_t start = sizeof kMagic + header.size();
  const std::size_t bound = libdeflate_zlib_compress_bound(z.c, body.size());
  Bytes out(start + bound);
  std::memcpy(out.data(), kMagic, sizeof kMagic);
  std::memcpy(out.data() + sizeof kMagic, header.data(), header.size());
  const std::size_t written = libdeflate_zlib_compress(z.c, body.data(), body.size(), out.data() + start, bound);
  if (written == 0) state::stop("compression in memory");
  out.resize(start + written);
  return out;
}

// The last body saved on this thread and its zlib stream. Run-ahead loads
// the state it has just saved, every frame: a stream that begins with these
// bytes inflates to exactly this body (the decompressor stops at the
// stream's end), so the body is taken from here instead. An empty stream
// means nothing is kept.
struct LastSave {
  Bytes stream;
  Bytes body;
};
thread_local LastSave last_save;

void remember_save(ByteView stream, Bytes& body) noexcept {
  last_save.stream.clear();  // nothing kept until both parts are in place
  last_save.body.swap(body);
  try {
    last_save.stream.assign(stream.begin(), stream.end());
  } catch (const std::bad_alloc&) {
    last_save.stream.clear();
  }
}

bool is_last_save(ByteView stream) {
  const Bytes& s = last_save.stream;
  return !s.empty() && stream.size() >= s.size() && std::memcmp(stream.data(), s.data(), s.size()) == 0;
}

// Inflates `in` into `out`, at most `cap` bytes. A stream that ends early
// (or is cut short) leaves what it gave; a failing decompressor also leaves
// its text in `error`. Nothing after the point where `cap` is reached is
// looked at.
void inflate_prefix(ByteView in, std::size_t cap, std::size_t first, Bytes& out, std::string& error) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) {
    error = "the decompressor could not start";
    return;
  }
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(std::min<std::size_t>(in.size(), 0xFFFFFFFFu));
  out.resize(std::min(first, cap));
  std::size_t have = 0;
  while (true) {
    if (have == out.size()) {
      if (out.size() >= cap) break;
      out.resize(std::min(cap, out.size() * 2));
    }
    z.next_out = out.data() + have;
    z.avail_out = static_cast<uInt>(out.size() - have);
    const int r = inflate(&z, Z_NO_FLUSH);
    have = out.size() - z.avail_out;
    if (r == Z_STREAM_END) break;
    if (r == Z_BUF_ERROR && z.avail_in == 0) break;  // the input ran dry
    if (r != Z_OK && r != Z_BUF_ERROR) {
      error = z.msg ? z.msg : "the compressed data is damaged";
      break;
    }
  }
  inflateEnd(&z);
  out.resize(have);
}

}  // namespace

const std::string& Machine::rom_sha1() const {
  if (!rom_sha1_) rom_sha1_ = cartridge ? ::tessaron::rom_sha1(*cartridge) : std::string();
  return *rom_sha1_;
}

std::uint64_t Machine::state_size_bound() const {
  // Measured without a load context, so the ROM images are in it once.
  std::uint64_t n = snapshot().size() + 65544;
  if (cartridge) n += 2 * (std::max<std::uint64_t>(cartridge->prg.size(), 8192) + cartridge->chr.size());
  size_bound_ = n;
  return n;
}

Result<Bytes> Machine::save_state() const {
  try {
    const Header header{kVersion, rom_sha1(), model.name};
    Bytes record;
    {
      LoadContextScope scope(context_for(*this));
      record = snapshot();
    }
    const Body body{cpu_fields(), instructions, record};
    const Bytes header_bytes = state::encode_state(header);
    Bytes body_bytes = state::encode_state(body);
    Bytes out = container(header_bytes, body_bytes);
    remember_save(ByteView(out).subspan(sizeof kMagic + header_bytes.size()), body_bytes);
    return out;
  } catch (const std::bad_alloc&) {
    return Error{kOutOfMemory};
  }
}

Status Machine::load_state(ByteView in) {
  try {
    if (in.size() < sizeof kMagic || std::memcmp(in.data(), kMagic, sizeof kMagic) != 0)
      return Error{"not a save state"};
    state::Reader header_reader(in.subspan(sizeof kMagic));
    Header header;
    header_reader(header);
    if (!header_reader.ok()) return Error{header_reader.error()};
    if (header.version != kVersion)
      return Error{"a state of version " + std::to_string(header.version) + ", not " + std::to_string(kVersion)};
    if (header.rom_sha1 != rom_sha1()) return Error{"a state of another cartridge"};
    if (header.machine != model.name) return Error{"a state of the " + header.machine + ", not the " + model.name};

    // The body is inflated only as far as a state of this game can reach
    // (with room for a sound buffer that nobody drained for a while).
    const ByteView stream = in.last(header_reader.remaining());
    if (!size_bound_) (void)state_size_bound();
    const std::size_t cap = static_cast<std::size_t>(
        std::min<std::uint64_t>(std::max<std::uint64_t>(4 * *size_bound_, kInflateFloor), SIZE_MAX / 2));
    Bytes inflated;
    ByteView body_bytes;
    std::string inflate_error;
    if (is_last_save(stream)) {
      body_bytes = ByteView(last_save.body).first(std::min(cap, last_save.body.size()));
    } else {
      inflate_prefix(stream, cap, static_cast<std::size_t>(*size_bound_), inflated, inflate_error);
      body_bytes = inflated;
    }
    state::Reader body_reader(body_bytes);
    Body body;
    body_reader(body);
    if (!body_reader.ok()) {
      if (!inflate_error.empty() && body_reader.error() == state::kEndOfData) return Error{"io error: " + inflate_error};
      return Error{body_reader.error()};
    }
    // Checked before anything is applied, so that a refused status byte
    // leaves the whole machine as it was.
    if (!cpu6502::Cpu::valid_status(body.cpu.p)) return Error{kBadStatusText};

    {
      LoadContextScope scope(context_for(*this));
      if (Status s = restore_board_fields(body.board); !s) return s;
    }
    (void)restore_cpu(body.cpu);
    instructions = body.instructions;
    return {};
  } catch (const std::bad_alloc&) {
    return Error{kOutOfMemory};
  }
}

}  // namespace tessaron
