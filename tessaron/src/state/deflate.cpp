// Level-6 zlib streams made of independently deflated pieces.
//
// A deflate stream is a chain of blocks, the last one marked by its first
// header bit (BFINAL). The compressor ends every piece with a final block
// padded to a byte. To chain a piece to the next, that bit is cleared and
// an empty stored block follows: its three header bits (all zero) take the
// padding if there is room for them, then come LEN = 0 and NLEN = 0xFFFF
// on the next byte boundary. The bit where the final block begins is found
// by inflating the piece block by block (zlib's Z_BLOCK), which reports
// each block boundary to the bit.

#include "state/deflate.hpp"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

namespace tessaron::state {

namespace {

constexpr int kLevel = 6;
constexpr std::uint8_t kZlibHeader[2] = {0x78, 0x9C};  // deflate, 32 KiB window, default level class
constexpr std::uint8_t kEmptyStored[4] = {0x00, 0x00, 0xFF, 0xFF};
constexpr unsigned kMostWorkers = 3;  // beside the calling thread

// What one thread needs to deflate pieces: a compressor with its match
// tables, an inflater to walk a piece's blocks, and room for the piece it
// gives back.
struct Lane {
  libdeflate_compressor* compressor = libdeflate_alloc_compressor(kLevel);
  z_stream walker{};
  bool walker_ready = false;
  Bytes scratch;

  Lane() {
    walker_ready = inflateInit2(&walker, -15) == Z_OK;
    scratch.resize(kDeflatePiece);
  }
  Lane(const Lane&) = delete;
  Lane& operator=(const Lane&) = delete;
  ~Lane() {
    if (walker_ready) inflateEnd(&walker);
    libdeflate_free_compressor(compressor);
  }
  bool ok() const { return compressor && walker_ready; }
};

struct Piece {
  Bytes data;  // room for the deflated piece and the stored block behind it
  std::size_t size = 0;
  std::uint32_t adler = 1;
  bool ok = false;
};

// The pieces of one body, shared by the threads deflating them.
struct Job {
  ByteView body;
  std::vector<Piece>& pieces;
  std::size_t count;
  std::atomic<std::size_t> next{0};
};

ByteView piece_of(ByteView body, std::size_t k) {
  const std::size_t at = k * kDeflatePiece;
  return body.subspan(at, std::min(kDeflatePiece, body.size() - at));
}

// Deflates `in` into `p`; a piece that is not the last ends in an empty
// stored block instead of a final block.
bool deflate_piece(Lane& lane, ByteView in, bool last, Piece& p) {
  constexpr std::size_t kTail = 1 + sizeof kEmptyStored;
  const std::size_t n = libdeflate_deflate_compress(lane.compressor, in.data(), in.size(), p.data.data(),
                                                    p.data.size() - kTail);
  if (n == 0) return false;
  p.adler = libdeflate_adler32(1, in.data(), in.size());
  p.size = n;
  if (last) return true;

  z_stream& z = lane.walker;
  if (inflateReset(&z) != Z_OK || lane.scratch.size() < in.size()) return false;
  z.next_in = p.data.data();
  z.avail_in = static_cast<uInt>(n);
  z.next_out = lane.scratch.data();
  z.avail_out = static_cast<uInt>(lane.scratch.size());
  std::size_t final_header = 0;  // bit where the block being read began
  int padding = -1;              // bits left in the last byte after the final block
  std::size_t final_end = 0;
  while (true) {
    const int r = inflate(&z, Z_BLOCK);
    if (r == Z_STREAM_END) break;
    if (r != Z_OK) return false;
    if (z.data_type & 128) {  // just after a block's end
      const unsigned unused = static_cast<unsigned>(z.data_type) & 7;
      if (z.data_type & 64) {
        padding = static_cast<int>(unused);
        final_end = z.total_in;
      } else {
        final_header = z.total_in * 8 - unused;
      }
    }
  }
  if (padding < 0 || final_end != n || z.total_in != n || z.total_out != in.size()) return false;
  std::uint8_t& header = p.data[final_header / 8];
  const auto bfinal = static_cast<std::uint8_t>(1u << (final_header % 8));
  if (!(header & bfinal)) return false;
  header &= static_cast<std::uint8_t>(~bfinal);

  // The stored block's header bits must read as zero.
  p.data[n - 1] &= static_cast<std::uint8_t>(0xFF >> padding);
  std::size_t size = n;
  if (padding < 3) p.data[size++] = 0;  // its header runs into a byte of its own
  std::memcpy(p.data.data() + size, kEmptyStored, sizeof kEmptyStored);
  p.size = size + sizeof kEmptyStored;
  return true;
}

void work(Job& job, Lane& lane) {
  if (!lane.ok()) return;
  for (std::size_t k; (k = job.next.fetch_add(1, std::memory_order_relaxed)) < job.count;) {
    Piece& p = job.pieces[k];
    p.ok = deflate_piece(lane, piece_of(job.body, k), k + 1 == job.count, p);
  }
}

// A few threads that wait for bodies to deflate. They live as long as the
// library is loaded and sleep between saves.
class Workers {
 public:
  explicit Workers(unsigned n) {
    for (unsigned i = 0; i < n; ++i) {
      try {
        auto lane = std::make_unique<Lane>();
        if (!lane->ok()) break;
        threads_.emplace_back(&Workers::loop, this, lane.get());
        lanes_.push_back(std::move(lane));
      } catch (...) {
        break;  // fewer helpers, or none: the caller deflates alone
      }
    }
  }
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;
  ~Workers() {
    {
      std::lock_guard<std::mutex> l(m_);
      stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
  }

  // Deflates `job` with the workers and the caller's `own` lane; false
  // (nothing done) when another thread is using the workers.
  bool try_run(Job& job, Lane& own) {
    std::unique_lock<std::mutex> use(use_, std::try_to_lock);
    if (!use.owns_lock() || threads_.empty()) return false;
    {
      std::lock_guard<std::mutex> l(m_);
      job_ = &job;
      running_ = static_cast<unsigned>(threads_.size());
      ++generation_;
    }
    wake_.notify_all();
    work(job, own);
    std::unique_lock<std::mutex> l(m_);
    idle_.wait(l, [&] { return running_ == 0; });
    job_ = nullptr;
    return true;
  }

 private:
  void loop(Lane* lane) {
    std::uint64_t seen = 0;
    while (true) {
      Job* job;
      {
        std::unique_lock<std::mutex> l(m_);
        wake_.wait(l, [&] { return stop_ || generation_ != seen; });
        if (stop_) return;
        seen = generation_;
        job = job_;
      }
      work(*job, *lane);
      std::lock_guard<std::mutex> l(m_);
      if (--running_ == 0) idle_.notify_one();
    }
  }

  std::mutex use_;  // one body at a time
  std::mutex m_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  Job* job_ = nullptr;
  std::uint64_t generation_ = 0;
  unsigned running_ = 0;
  bool stop_ = false;
  std::vector<std::unique_ptr<Lane>> lanes_;
  std::vector<std::thread> threads_;
};

Workers& workers() {
  static Workers w([] {
    const unsigned hw = std::thread::hardware_concurrency();
    return hw <= 1 ? 0u : std::min(hw - 1, kMostWorkers);
  }());
  return w;
}

// The calling thread's own lane and pieces, kept from one save to the next.
struct Caller {
  Lane lane;
  std::vector<Piece> pieces;
};
thread_local std::unique_ptr<Caller> caller;

Caller& caller_state() {
  if (!caller) caller = std::make_unique<Caller>();
  if (!caller->lane.compressor) throw std::bad_alloc();
  return *caller;
}

std::size_t prepare(Caller& c, ByteView body) {
  const std::size_t count = std::max<std::size_t>(1, (body.size() + kDeflatePiece - 1) / kDeflatePiece);
  if (c.pieces.size() < count) c.pieces.resize(count);
  const std::size_t room = libdeflate_deflate_compress_bound(c.lane.compressor, kDeflatePiece) + 1 + sizeof kEmptyStored;
  for (std::size_t k = 0; k < count; ++k) {
    if (c.pieces[k].data.size() < room) c.pieces[k].data.resize(room);
    c.pieces[k].ok = false;
  }
  return count;
}

// The header, the pieces and the Adler-32 of the body; the body in one
// piece should a piece have failed.
std::size_t join(Caller& c, ByteView body, std::size_t count, Bytes& out) {
  std::size_t total = sizeof kZlibHeader + 4;
  for (std::size_t k = 0; k < count; ++k) {
    if (!c.pieces[k].ok) {
      const std::size_t bound = libdeflate_zlib_compress_bound(c.lane.compressor, body.size());
      if (out.size() < bound) out.resize(bound);
      return libdeflate_zlib_compress(c.lane.compressor, body.data(), body.size(), out.data(), bound);
    }
    total += c.pieces[k].size;
  }
  if (out.size() < total) out.resize(total);
  std::uint8_t* at = out.data();
  std::memcpy(at, kZlibHeader, sizeof kZlibHeader);
  at += sizeof kZlibHeader;
  uLong adler = c.pieces[0].adler;
  for (std::size_t k = 0; k < count; ++k) {
    const Piece& p = c.pieces[k];
    std::memcpy(at, p.data.data(), p.size);
    at += p.size;
    if (k > 0) adler = adler32_combine(adler, p.adler, static_cast<z_off_t>(piece_of(body, k).size()));
  }
  for (int shift = 24; shift >= 0; shift -= 8) *at++ = static_cast<std::uint8_t>(adler >> shift);
  return total;
}

std::size_t deflate_alone(Caller& c, ByteView body, std::size_t count, Bytes& out) {
  std::vector<Piece>& pieces = c.pieces;
  Job job{body, pieces, count};
  work(job, c.lane);
  return join(c, body, count, out);
}

}  // namespace

std::size_t zlib_level6_serial(ByteView body, Bytes& out) {
  Caller& c = caller_state();
  return deflate_alone(c, body, prepare(c, body), out);
}

std::size_t zlib_level6(ByteView body, Bytes& out) {
  Caller& c = caller_state();
  const std::size_t count = prepare(c, body);
  if (count == 1) return deflate_alone(c, body, count, out);
  Job job{body, c.pieces, count};
  if (!workers().try_run(job, c.lane)) return deflate_alone(c, body, count, out);
  return join(c, body, count, out);
}

}  // namespace tessaron::state
