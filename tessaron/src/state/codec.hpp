#pragma once
// The one byte encoding of every state record.
//
// A record type lists its saved fields once, in declaration order:
//
//     template <class A> void fields(A& a) { a(b, bus_conflicts, latch); }
//
// and three walkers go over that list: Sizer adds up the exact encoded size,
// Writer writes the bytes, Reader decodes them into a fresh value. A field
// therefore cannot be written one way and read another.
//
// Encoding: little-endian fixed-width integers, doubles as their bit
// pattern, bool as one byte 0/1, optional as a tag byte then the value,
// byte strings, texts and lists as a u64 count then the elements, fixed
// arrays, pairs and tuples as their elements, nested records in place,
// variants as a u32 index then the payload.

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/types.hpp"

namespace tessaron::state {

// Which cartridge ROM a ROM-backed byte vector is compared with.
enum class RomKind { Prg, Chr };

// A byte vector that is written as the single byte 0 while it equals the
// cartridge ROM image of its kind held by the load context.
struct RomBytes {
  Bytes& bytes;
  RomKind kind;
};
inline RomBytes rom_bytes(Bytes& b, RomKind k) { return {b, k}; }

// A value stored as a u32 variant index below `count` (an enumeration or a
// small integer with a fixed set of meanings).
template <class T>
struct Variant {
  T& value;
  std::uint32_t count;
};
template <class T>
Variant<T> variant(T& v, std::uint32_t count) {
  return {v, count};
}

// The ROM image a ROM-backed vector of this kind equals when unchanged, from
// the load context of this thread (empty without one).
Bytes rom_image(RomKind kind);
// Whether the load context is set and `bytes` equals its image of `kind`.
bool matches_rom_image(const Bytes& bytes, RomKind kind);

namespace detail {
template <class T, class = void>
struct has_fields : std::false_type {};
template <class T>
struct has_fields<T, std::void_t<decltype(std::declval<T&>().fields(std::declval<int&>()))>>
    : std::true_type {};
template <class T>
struct is_vector : std::false_type {};
template <class T, class A>
struct is_vector<std::vector<T, A>> : std::true_type {};
template <class T>
struct is_array : std::false_type {};
template <class T, std::size_t N>
struct is_array<std::array<T, N>> : std::true_type {};
template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class T>
struct is_pair : std::false_type {};
template <class A, class B>
struct is_pair<std::pair<A, B>> : std::true_type {};
template <class T>
struct is_tuple : std::false_type {};
template <class... T>
struct is_tuple<std::tuple<T...>> : std::true_type {};
template <class T>
struct is_variant_field : std::false_type {};
template <class T>
struct is_variant_field<Variant<T>> : std::true_type {};
template <class T>
inline constexpr bool is_scalar_v = std::is_integral_v<T> || std::is_enum_v<T> || std::is_floating_point_v<T>;
// Elements whose encoding is their little-endian memory image on this host,
// so runs of them are copied as one block.
template <class T>
inline constexpr bool is_block_v =
    std::endian::native == std::endian::little &&
    ((std::is_integral_v<T> && !std::is_same_v<T, bool>) || std::is_same_v<T, double>);
}  // namespace detail

// Adds up the exact encoded size.
class Sizer {
 public:
  template <class... T>
  void operator()(T&&... f) {
    (add(f), ...);
  }
  std::uint64_t size() const { return n_; }

 private:
  template <class T>
  void add(const T& f);
  std::uint64_t n_ = 0;
};

// Writes into a buffer sized by a Sizer pass.
class Writer {
 public:
  explicit Writer(std::uint8_t* out) : p_(out) {}
  template <class... T>
  void operator()(T&&... f) {
    (put(f), ...);
  }
  std::uint8_t* position() const { return p_; }

 private:
  template <class T>
  void put(const T& f);
  void raw(const void* src, std::size_t n) {
    if (n) std::memcpy(p_, src, n);
    p_ += n;
  }
  template <class U>
  void num(U v) {
    if constexpr (std::is_same_v<U, bool>) {
      *p_++ = v ? 1 : 0;
    } else if constexpr (std::is_floating_point_v<U>) {
      num(std::bit_cast<std::uint64_t>(static_cast<double>(v)));
    } else {
      using Un = std::make_unsigned_t<U>;
      Un u = static_cast<Un>(v);
      for (std::size_t i = 0; i < sizeof(U); ++i) *p_++ = static_cast<std::uint8_t>(u >> (8 * i));
    }
  }
  std::uint8_t* p_;
};

// Decodes from the front of a byte string; the first failure ends the walk
// and is kept as the error text.
class Reader {
 public:
  explicit Reader(ByteView in) : p_(in.data()), left_(in.size()) {}
  template <class... T>
  void operator()(T&&... f) {
    (get(f), ...);
  }
  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  void fail(std::string text) {
    if (error_.empty()) error_ = std::move(text);
  }
  std::size_t remaining() const { return left_; }

 private:
  template <class T>
  void get(T& f);
  template <class T>
  void get(Variant<T>&& f) {
    get(f);
  }
  template <class T>
  void get(Variant<T>& f);
  void get(RomBytes&& f) { get(f); }
  void get(RomBytes& f);
  bool take(void* dst, std::size_t n);
  template <class U>
  bool num(U& v);
  bool count(std::uint64_t& n) { return num(n); }

  const std::uint8_t* p_;
  std::size_t left_;
  std::string error_;
};

inline constexpr const char* kEndOfData = "io error: unexpected end of file";
std::string bad_bool_text(unsigned byte);
std::string bad_tag_text(unsigned tag);
std::string bad_variant_text(std::uint64_t index, std::uint64_t count);
// Empty when the bytes are valid UTF-8, else the error text.
std::string utf8_error(const std::string& s);

// ---- Sizer ----

template <class T>
void Sizer::add(const T& f) {
  using D = std::remove_cvref_t<T>;
  if constexpr (std::is_same_v<D, RomBytes>) {
    n_ += matches_rom_image(f.bytes, f.kind) ? 1 : 9 + f.bytes.size();
  } else if constexpr (detail::is_variant_field<D>::value) {
    n_ += 4;
  } else if constexpr (detail::is_scalar_v<D>) {
    n_ += std::is_same_v<D, bool> ? 1 : std::is_floating_point_v<D> ? 8 : sizeof(D);
  } else if constexpr (std::is_same_v<D, std::string> || std::is_same_v<D, ByteView>) {
    n_ += 8 + f.size();
  } else if constexpr (detail::is_vector<D>::value) {
    n_ += 8;
    if constexpr (detail::is_block_v<typename D::value_type>) {
      n_ += f.size() * sizeof(typename D::value_type);
    } else {
      for (const auto& e : f) add(e);
    }
  } else if constexpr (detail::is_array<D>::value) {
    if constexpr (detail::is_block_v<typename D::value_type>) {
      n_ += f.size() * sizeof(typename D::value_type);
    } else {
      for (const auto& e : f) add(e);
    }
  } else if constexpr (detail::is_optional<D>::value) {
    n_ += 1;
    if (f) add(*f);
  } else if constexpr (detail::is_pair<D>::value) {
    add(f.first);
    add(f.second);
  } else if constexpr (detail::is_tuple<D>::value) {
    std::apply([this](const auto&... e) { (add(e), ...); }, f);
  } else {
    static_assert(detail::has_fields<D>::value, "a state field needs a fields() list");
    const_cast<D&>(f).fields(*this);
  }
}

// ---- Writer ----

template <class T>
void Writer::put(const T& f) {
  using D = std::remove_cvref_t<T>;
  if constexpr (std::is_same_v<D, RomBytes>) {
    if (matches_rom_image(f.bytes, f.kind)) {
      *p_++ = 0;
    } else {
      *p_++ = 1;
      num<std::uint64_t>(f.bytes.size());
      raw(f.bytes.data(), f.bytes.size());
    }
  } else if constexpr (detail::is_variant_field<D>::value) {
    num<std::uint32_t>(static_cast<std::uint32_t>(f.value));
  } else if constexpr (std::is_enum_v<D>) {
    num(static_cast<std::underlying_type_t<D>>(f));
  } else if constexpr (detail::is_scalar_v<D>) {
    num(f);
  } else if constexpr (std::is_same_v<D, std::string> || std::is_same_v<D, ByteView>) {
    num<std::uint64_t>(f.size());
    raw(f.data(), f.size());
  } else if constexpr (detail::is_vector<D>::value) {
    num<std::uint64_t>(f.size());
    if constexpr (detail::is_block_v<typename D::value_type>) {
      raw(f.data(), f.size() * sizeof(typename D::value_type));
    } else {
      for (const auto& e : f) put(e);
    }
  } else if constexpr (detail::is_array<D>::value) {
    if constexpr (detail::is_block_v<typename D::value_type>) {
      raw(f.data(), f.size() * sizeof(typename D::value_type));
    } else {
      for (const auto& e : f) put(e);
    }
  } else if constexpr (detail::is_optional<D>::value) {
    *p_++ = f ? 1 : 0;
    if (f) put(*f);
  } else if constexpr (detail::is_pair<D>::value) {
    put(f.first);
    put(f.second);
  } else if constexpr (detail::is_tuple<D>::value) {
    std::apply([this](const auto&... e) { (put(e), ...); }, f);
  } else {
    static_assert(detail::has_fields<D>::value, "a state field needs a fields() list");
    const_cast<D&>(f).fields(*this);
  }
}

// ---- Reader ----

inline bool Reader::take(void* dst, std::size_t n) {
  if (!ok()) return false;
  if (left_ < n) {
    fail(kEndOfData);
    return false;
  }
  if (n) std::memcpy(dst, p_, n);
  p_ += n;
  left_ -= n;
  return true;
}

template <class U>
bool Reader::num(U& v) {
  if constexpr (std::is_same_v<U, bool>) {
    std::uint8_t b;
    if (!take(&b, 1)) return false;
    if (b > 1) {
      fail(bad_bool_text(b));
      return false;
    }
    v = b == 1;
    return true;
  } else if constexpr (std::is_floating_point_v<U>) {
    std::uint64_t bits;
    if (!num(bits)) return false;
    v = static_cast<U>(std::bit_cast<double>(bits));
    return true;
  } else if constexpr (std::is_enum_v<U>) {
    std::underlying_type_t<U> u;
    if (!num(u)) return false;
    v = static_cast<U>(u);
    return true;
  } else {
    std::uint8_t b[sizeof(U)];
    if (!take(b, sizeof(U))) return false;
    std::make_unsigned_t<U> u = 0;
    for (std::size_t i = 0; i < sizeof(U); ++i) u |= static_cast<std::make_unsigned_t<U>>(b[i]) << (8 * i);
    v = static_cast<U>(u);
    return true;
  }
}

template <class T>
void Reader::get(Variant<T>& f) {
  std::uint32_t index;
  if (!num(index)) return;
  if (index >= f.count) {
    fail(bad_variant_text(index, f.count));
    return;
  }
  f.value = static_cast<T>(index);
}

template <class T>
void Reader::get(T& f) {
  using D = std::remove_cvref_t<T>;
  if (!ok()) return;
  if constexpr (detail::is_scalar_v<D>) {
    num(f);
  } else if constexpr (std::is_same_v<D, std::string>) {
    std::uint64_t n;
    if (!count(n)) return;
    if (n > left_) {
      fail(kEndOfData);
      return;
    }
    f.assign(reinterpret_cast<const char*>(p_), static_cast<std::size_t>(n));
    p_ += n;
    left_ -= n;
    if (auto e = utf8_error(f); !e.empty()) fail(e);
  } else if constexpr (std::is_same_v<D, ByteView>) {
    // Read in place: the view points into the input.
    std::uint64_t n;
    if (!count(n)) return;
    if (n > left_) {
      fail(kEndOfData);
      return;
    }
    f = ByteView(p_, static_cast<std::size_t>(n));
    p_ += n;
    left_ -= n;
  } else if constexpr (detail::is_vector<D>::value) {
    std::uint64_t n;
    if (!count(n)) return;
    f.clear();
    if constexpr (detail::is_block_v<typename D::value_type>) {
      // The count is checked against the input before anything is reserved.
      constexpr std::size_t size = sizeof(typename D::value_type);
      if (n > left_ / size) {
        fail(kEndOfData);
        return;
      }
      f.resize(static_cast<std::size_t>(n));
      take(f.data(), static_cast<std::size_t>(n) * size);
    } else {
      using E = typename D::value_type;
      constexpr std::uint64_t cap = (1u << 20) / (sizeof(E) ? sizeof(E) : 1);
      f.reserve(static_cast<std::size_t>(n < cap ? n : cap));
      for (std::uint64_t i = 0; i < n && ok(); ++i) {
        if (left_ == 0) {
          fail(kEndOfData);
          return;
        }
        E e{};
        get(e);
        if (ok()) f.push_back(std::move(e));
      }
    }
  } else if constexpr (detail::is_array<D>::value) {
    if constexpr (detail::is_block_v<typename D::value_type>) {
      take(f.data(), f.size() * sizeof(typename D::value_type));
    } else {
      for (auto& e : f) get(e);
    }
  } else if constexpr (detail::is_optional<D>::value) {
    std::uint8_t tag;
    if (!take(&tag, 1)) return;
    if (tag == 0) {
      f.reset();
    } else if (tag == 1) {
      typename D::value_type v{};
      get(v);
      if (ok()) f = std::move(v);
    } else {
      fail(bad_tag_text(tag));
    }
  } else if constexpr (detail::is_pair<D>::value) {
    get(f.first);
    get(f.second);
  } else if constexpr (detail::is_tuple<D>::value) {
    std::apply([this](auto&... e) { (get(e), ...); }, f);
  } else {
    static_assert(detail::has_fields<D>::value, "a state field needs a fields() list");
    f.fields(*this);
  }
}

// ---- whole records ----

// Ends the program on a condition that consistent values never cause.
[[noreturn]] void stop(const char* message);

// Encodes a record into a new vector of exactly its encoded size (one
// allocation; std::bad_alloc when memory runs out). A writer that does not
// end where the size pass said stops the program with `failure`.
template <class T>
Bytes encode_state(const T& record, const char* failure = "a state serializes");

// Encodes a record into `out`, resized to exactly its encoded size; storage
// that `out` already has is reused.
template <class T>
void encode_state_into(const T& record, Bytes& out, const char* failure = "a state serializes") {
  Sizer s;
  s(record);
  out.resize(static_cast<std::size_t>(s.size()));
  Writer w(out.data());
  w(record);
  if (w.position() != out.data() + out.size()) stop(failure);
}

template <class T>
Bytes encode_state(const T& record, const char* failure) {
  Bytes out;
  encode_state_into(record, out, failure);
  return out;
}

template <class T>
std::uint64_t encoded_size(const T& record) {
  Sizer s;
  s(record);
  return s.size();
}

// Decodes a record from the front of `bytes` into `out` (which the caller
// starts from a fresh value); bytes after the record are ignored.
template <class T>
Status decode_state(ByteView bytes, T& out) {
  Reader r(bytes);
  r(out);
  if (!r.ok()) return Error{r.error()};
  return {};
}

}  // namespace tessaron::state
