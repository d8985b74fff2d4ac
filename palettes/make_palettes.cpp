// Computes the picture palettes of the console models from the composite
// video signal of their picture processors, as a television decodes it.
//
// Usage: make_palettes NTSC_FILE PAL_FILE
// Each file gets 512 RGB triples: entry = emphasis bits × 64 + colour, the
// emphasis bits in the order red (bit 6), green (bit 7), blue (bit 8).

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <string>

namespace {

// The picture processor steps through twelve phases per period of the
// colour subcarrier (both edges of its master clock, six clocks to the
// period) and holds one level through each phase. A colour is a square wave:
// six phases at the row's high level, six at its low one.
using Wave = std::array<double, 12>;

// Output levels in volts: the low and the high level of the four luma rows,
// and the two levels of the colour burst.
constexpr double kLow[4] = {0.350, 0.518, 0.962, 1.550};
constexpr double kHigh[4] = {1.094, 1.506, 1.962, 1.962};
constexpr double kBurstLow = 0.148, kBurstHigh = 0.884;
// Black is the level of colours $0E/$0F (row 1's low level), white that of
// $20; a television maps the range between them onto its picture.
constexpr double kBlack = 0.518, kWhite = 1.962;
// An emphasis bit pulls the signal towards ground by this factor in the six
// phases of the hue opposite its colour: red darkens hue 12's phases
// (cyan), green hue 4's (magenta), blue hue 8's (yellow).
constexpr double kAttenuation = 0.746;
constexpr int kDarkened[3] = {12, 4, 8};

// Whether phase p lies in the high half of hue h's wave; hue h + 1 starts
// its high half one phase (30 degrees) earlier than hue h.
bool in_high_half(int hue, int p) { return (hue + p) % 12 < 6; }

// The signal of one palette entry over one subcarrier period.
Wave entry_signal(unsigned entry) {
  const int hue = static_cast<int>(entry & 0x0F);
  int row = static_cast<int>((entry >> 4) & 3);
  const unsigned emphasis = entry >> 6;
  if (hue >= 14) row = 1;  // colours 14 and 15 are black in every row
  double low = kLow[row], high = kHigh[row];
  if (hue == 0) low = high;  // hue 0 is a grey at the high level
  if (hue >= 13) high = low;  // hues 13-15 are greys at the low level
  Wave w{};
  for (int p = 0; p < 12; ++p) {
    w[p] = in_high_half(hue, p) ? high : low;
    for (int bit = 0; bit < 3; ++bit)
      if (((emphasis >> bit) & 1) && in_high_half(kDarkened[bit], p)) w[p] *= kAttenuation;
  }
  return w;
}

// The burst: a wave of hue `hue` between the burst levels.
Wave burst_signal(int hue) {
  Wave w{};
  for (int p = 0; p < 12; ++p) w[p] = in_high_half(hue, p) ? kBurstHigh : kBurstLow;
  return w;
}

// The same line with the subcarrier's phases mirrored (V inverted).
Wave mirrored(const Wave& w) {
  Wave m{};
  for (int p = 0; p < 12; ++p) m[p] = w[11 - p];
  return m;
}

double luma(const Wave& w) {
  double sum = 0;
  for (double s : w) sum += s;
  return (sum / 12 - kBlack) / (kWhite - kBlack);
}

// The subcarrier component of a wave: amplitude A and e^(-i·phase) of the
// A·cos(t − phase) it carries, each level taken at the middle of its phase.
std::complex<double> subcarrier(const Wave& w) {
  std::complex<double> c;
  for (int p = 0; p < 12; ++p) c += w[p] * std::polar(1.0, -std::numbers::pi / 6 * (p + 0.5));
  return c * (2.0 / 12) / (kWhite - kBlack);
}

// The television locks its colour oscillator to the burst and reads the
// chroma as a point (U, V): the burst stands at `burst_degrees`, and a wave
// that lags the burst by an angle lies that angle clockwise of it.
std::complex<double> chroma(const Wave& signal, const Wave& burst, double burst_degrees) {
  const std::complex<double> b = subcarrier(burst);
  return std::polar(1.0, burst_degrees * std::numbers::pi / 180) * subcarrier(signal) * std::conj(b) / std::abs(b);
}

struct Colour {
  std::uint8_t r, g, b;
};

Colour to_rgb(double y, std::complex<double> uv) {
  // U = 0.492 (B − Y), V = 0.877 (R − Y).
  const double r = y + uv.imag() / 0.877, b = y + uv.real() / 0.492;
  const double g = (y - 0.299 * r - 0.114 * b) / 0.587;
  const auto byte = [](double v) {
    return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255));
  };
  return {byte(r), byte(g), byte(b)};
}

// NTSC (2C02): the burst is hue 8's wave and stands on the −U axis.
Colour ntsc_colour(unsigned entry) {
  const Wave s = entry_signal(entry);
  return to_rgb(luma(s), chroma(s, burst_signal(8), 180));
}

// PAL (2C07): the V component is inverted on every other line, and the
// burst swings with it to 45 degrees either side of −U: hue 7's wave at
// 135 degrees on the plain lines, its mirror at 225 degrees on the inverted
// ones. The hues keep their 30-degree steps, so they sit halfway between
// the NTSC ones. The television inverts V back on the inverted lines and
// averages each line with the one before, which cancels phase errors.
Colour pal_colour(unsigned entry) {
  const Wave plain = entry_signal(entry), inverted = mirrored(plain);
  const Wave burst = burst_signal(7);
  const std::complex<double> a = chroma(plain, burst, 135);
  const std::complex<double> b = std::conj(chroma(inverted, mirrored(burst), 225));
  return to_rgb((luma(plain) + luma(inverted)) / 2, (a + b) / 2.0);
}

bool write_palette(const std::string& path, Colour (*colour)(unsigned)) {
  std::string bytes;
  for (unsigned entry = 0; entry < 512; ++entry) {
    const Colour c = colour(entry);
    bytes += static_cast<char>(c.r);
    bytes += static_cast<char>(c.g);
    bytes += static_cast<char>(c.b);
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) std::fprintf(stderr, "make_palettes: cannot write %s\n", path.c_str());
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_palettes NTSC_FILE PAL_FILE\n");
    return 2;
  }
  return write_palette(argv[1], ntsc_colour) && write_palette(argv[2], pal_colour) ? 0 : 1;
}
