// The save-state container: the magic "KVNSTATE", an uncompressed header
// (format version, cartridge digest, console model) and a zlib stream
// holding the body (the CPU record, the instruction count and the machine
// record).

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>

#include "board/machine.hpp"
#include "cartridge/banked.hpp"
#include "cartridge/sha1.hpp"
#include "state/codec.hpp"
#include "state/deflate.hpp"
#include "state/load_context.hpp"

namespace tessaron {

namespace {

constexpr std::uint8_t kMagic[8] = {'K', 'V', 'N', 'S', 'T', 'A', 'T', 'E'};
constexpr std::uint32_t kVersion = 1;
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

// The container of `body`: the magic, the header and the zlib stream of the
// body (level 6); the pair is kept in `k` for the next load.
template <class B>
Bytes container(ByteView header, const B& body, state::SaveCache& k) {
  k.stream_size = 0;  // nothing kept until the new pair is in place
  state::encode_state_into(body, k.spare);
  const std::size_t written = k.deflater.zlib_level6(k.spare, k.stream);
  if (written == 0) state::stop("compression in memory");
  Bytes out(sizeof kMagic + header.size() + written);
  std::memcpy(out.data(), kMagic, sizeof kMagic);
  std::memcpy(out.data() + sizeof kMagic, header.data(), header.size());
  std::memcpy(out.data() + sizeof kMagic + header.size(), k.stream.data(), written);
  k.body.swap(k.spare);
  k.stream_size = written;
  return out;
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
    const Bytes header_bytes = state::encode_state(header, "a header serializes");
    return container(header_bytes, body, save_cache_);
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
    if (std::optional<ByteView> kept = save_cache_.kept_body(stream)) {
      body_bytes = kept->first(std::min(cap, kept->size()));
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
