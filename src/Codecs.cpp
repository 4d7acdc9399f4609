// The codecs: our own for UTF-8, UTF-16 and UTF-32, iconv for other codesets, 7-bit ASCII as
// the fallback; the codec of the process, and the conversions that keep undecodable bytes.
#include <iconv.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <bit>
#include <bitset>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "TextStream.hpp"
#include "TextStreamInternal.hpp"

namespace TextStream {

using tavik::Text;
using tavik::TextView;

namespace {

bool isSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }
bool isScalar(char32_t c) { return c <= 0x10FFFF && !isSurrogate(c); }
// ---- Own codecs ----------------------------------------------------------------------------

// Appends up to `capacity` elements through a raw pointer, then trims `out` to what was used.
template <class String>
class Appender {
 public:
  using Char = typename String::value_type;
  Appender(String& out, std::size_t capacity) : out_(out), base_(out.size()) {
    out.resize(base_ + capacity);
    next = out.data() + base_;
  }
  ~Appender() { out_.resize(static_cast<std::size_t>(next - out_.data())); }
  Appender(const Appender&) = delete;
  Appender& operator=(const Appender&) = delete;
  void operator()(char32_t c) { *next++ = static_cast<Char>(c); }

  Char* next;

 private:
  String& out_;
  std::size_t base_;
};

// Widens the run of ASCII bytes at the start of p[0..n) to characters at `to` and returns its
// length. It stores whole groups of 16, so `to` needs room for n characters.
std::size_t widenAscii(const unsigned char* p, std::size_t n, char32_t* to) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  for (; i + 16 <= n; i += 16) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    __m128i low = _mm_unpacklo_epi8(bytes, zero);
    __m128i high = _mm_unpackhi_epi8(bytes, zero);
    auto* at = reinterpret_cast<__m128i*>(to + i);
    _mm_storeu_si128(at, _mm_unpacklo_epi16(low, zero));
    _mm_storeu_si128(at + 1, _mm_unpackhi_epi16(low, zero));
    _mm_storeu_si128(at + 2, _mm_unpacklo_epi16(high, zero));
    _mm_storeu_si128(at + 3, _mm_unpackhi_epi16(high, zero));
    if (int nonAscii = _mm_movemask_epi8(bytes)) {
      return i + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(nonAscii)));
    }
  }
#endif
  for (; i < n && p[i] < 0x80; ++i) to[i] = p[i];
  return i;
}

class Utf8Decoder : public Decoder {
 public:
  Step decode(std::string_view bytes, Text& out) override {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    Appender put(out, n);
    std::size_t i = 0;
    while (i < n) {
      std::size_t run = widenAscii(p + i, n - i, put.next);
      put.next += run;
      i += run;
      if (i == n) break;
      std::size_t length = sequenceLength(p + i, n - i);
      if (length == 0) return {i, true};
      if (length > n - i) return {i, false};
      put(scalarOf(p + i, length));
      i += length;
    }
    return {n, false};
  }

 private:
  static constexpr std::size_t kIncomplete = ~std::size_t{0};

  // The length of the well-formed sequence at p (which starts with a byte >= 0x80): 0 when it is
  // invalid, more than `available` when its valid beginning is cut off.
  static std::size_t sequenceLength(const unsigned char* p, std::size_t available) {
    unsigned lead = p[0];
    std::size_t length;
    unsigned low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      return 0;
    }
    for (std::size_t k = 1; k < length; ++k) {
      if (k == available) return kIncomplete;
      if (p[k] < low || p[k] > high) return 0;
      low = 0x80;
      high = 0xBF;
    }
    return length;
  }

  static char32_t scalarOf(const unsigned char* p, std::size_t length) {
    static constexpr unsigned kLeadMask[] = {0, 0, 0x1F, 0x0F, 0x07};
    char32_t c = p[0] & kLeadMask[length];
    for (std::size_t k = 1; k < length; ++k) c = (c << 6) | (p[k] & 0x3F);
    return c;
  }
};

class Utf8Encoder : public Encoder {
 public:
  std::size_t encode(TextView chars, std::string& out) override {
    const std::size_t n = chars.size();
    Appender put(out, 4 * n);
    std::size_t i = 0;
    while (i < n) {
      std::size_t run = detail::narrowAscii(chars.data() + i, n - i, put.next);
      put.next += run;
      i += run;
      if (i == n) break;
      if (!putMultiByte(put, chars[i])) return i;
      ++i;
    }
    return n;
  }
  bool writesAsciiAsBytes() const override { return true; }

 private:
  static bool putMultiByte(Appender<std::string>& put, char32_t c) {
    if (c < 0x800) {
      put(0xC0 | (c >> 6));
      put(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      if (isSurrogate(c)) return false;
      put(0xE0 | (c >> 12));
      put(0x80 | ((c >> 6) & 0x3F));
      put(0x80 | (c & 0x3F));
    } else if (c <= 0x10FFFF) {
      put(0xF0 | (c >> 18));
      put(0x80 | ((c >> 12) & 0x3F));
      put(0x80 | ((c >> 6) & 0x3F));
      put(0x80 | (c & 0x3F));
    } else {
      return false;
    }
    return true;
  }
};

enum class Order { Big, Little, ByMark };

// Reads code units of `width` bytes; ByMark decides on the first unit: a little-endian
// byte-order mark chooses little-endian, anything else big-endian. The mark stays in the text.
class UnitOrder {
 public:
  UnitOrder(Order order, std::size_t width) : order_(order), width_(width) {}

  // False while too few bytes have come to decide.
  bool decide(std::string_view bytes) {
    if (order_ != Order::ByMark) return true;
    if (bytes.size() < width_) return false;
    order_ = unit(bytes.data(), Order::Little) == 0xFEFF ? Order::Little : Order::Big;
    return true;
  }

  char32_t unit(const char* p) const { return unit(p, order_); }

 private:
  char32_t unit(const char* p, Order order) const {
    char32_t value = 0;
    for (std::size_t k = 0; k < width_; ++k) {
      std::size_t at = order == Order::Little ? width_ - 1 - k : k;
      value = (value << 8) | static_cast<unsigned char>(p[at]);
    }
    return value;
  }

  Order order_;
  std::size_t width_;
};

void putUnit(Appender<std::string>& put, char32_t unit, std::size_t width, Order order) {
  for (std::size_t k = 0; k < width; ++k) {
    std::size_t shift = 8 * (order == Order::Little ? k : width - 1 - k);
    put((unit >> shift) & 0xFF);
  }
}

class Utf16Decoder : public Decoder {
 public:
  explicit Utf16Decoder(Order order) : order_(order, 2) {}
  Step decode(std::string_view bytes, Text& out) override {
    if (!order_.decide(bytes)) return {0, false};
    const std::size_t n = bytes.size();
    Appender put(out, n / 2);
    std::size_t i = 0;
    for (; i + 2 <= n; i += 2) {
      char32_t unit = order_.unit(bytes.data() + i);
      if (!isSurrogate(unit)) {
        put(unit);
        continue;
      }
      if (unit >= 0xDC00) return {i, true};
      if (i + 4 > n) return {i, false};
      char32_t low = order_.unit(bytes.data() + i + 2);
      if (low < 0xDC00 || low > 0xDFFF) return {i, true};
      put(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
      i += 2;
    }
    return {i, false};
  }

 private:
  UnitOrder order_;
};

class Utf16Encoder : public Encoder {
 public:
  explicit Utf16Encoder(Order order) : order_(order == Order::Little ? order : Order::Big) {}
  std::size_t encode(TextView chars, std::string& out) override {
    Appender put(out, 4 * chars.size());
    for (std::size_t i = 0; i < chars.size(); ++i) {
      char32_t c = chars[i];
      if (!isScalar(c)) return i;
      if (c < 0x10000) {
        putUnit(put, c, 2, order_);
      } else {
        putUnit(put, 0xD800 + ((c - 0x10000) >> 10), 2, order_);
        putUnit(put, 0xDC00 + ((c - 0x10000) & 0x3FF), 2, order_);
      }
    }
    return chars.size();
  }

 private:
  Order order_;
};

class Utf32Decoder : public Decoder {
 public:
  explicit Utf32Decoder(Order order) : order_(order, 4) {}
  Step decode(std::string_view bytes, Text& out) override {
    if (!order_.decide(bytes)) return {0, false};
    const std::size_t n = bytes.size();
    Appender put(out, n / 4);
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
      char32_t c = order_.unit(bytes.data() + i);
      if (!isScalar(c)) return {i, true};
      put(c);
    }
    return {i, false};
  }

 private:
  UnitOrder order_;
};

class Utf32Encoder : public Encoder {
 public:
  explicit Utf32Encoder(Order order) : order_(order == Order::Little ? order : Order::Big) {}
  std::size_t encode(TextView chars, std::string& out) override {
    Appender put(out, 4 * chars.size());
    for (std::size_t i = 0; i < chars.size(); ++i) {
      if (!isScalar(chars[i])) return i;
      putUnit(put, chars[i], 4, order_);
    }
    return chars.size();
  }

 private:
  Order order_;
};

class AsciiDecoder : public Decoder {
 public:
  Step decode(std::string_view bytes, Text& out) override {
    Appender put(out, bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      auto byte = static_cast<unsigned char>(bytes[i]);
      if (byte >= 0x80) return {i, true};
      put(byte);
    }
    return {bytes.size(), false};
  }
};

class AsciiEncoder : public Encoder {
 public:
  std::size_t encode(TextView chars, std::string& out) override {
    Appender put(out, chars.size());
    for (std::size_t i = 0; i < chars.size(); ++i) {
      if (chars[i] >= 0x80) return i;
      put(chars[i]);
    }
    return chars.size();
  }
  bool writesAsciiAsBytes() const override { return true; }
};

template <class Dec, class Enc, class... Args>
class OwnCodec : public Codec {
 public:
  OwnCodec(std::string name, Args... args) : name_(std::move(name)), args_(args...) {}
  std::string name() const override { return name_; }
  std::unique_ptr<Decoder> decoder() const override {
    return std::apply([](auto... a) { return std::make_unique<Dec>(a...); }, args_);
  }
  std::unique_ptr<Encoder> encoder() const override {
    return std::apply([](auto... a) { return std::make_unique<Enc>(a...); }, args_);
  }

 private:
  std::string name_;
  std::tuple<Args...> args_;
};

using Utf8Codec = OwnCodec<Utf8Decoder, Utf8Encoder>;
using Utf16Codec = OwnCodec<Utf16Decoder, Utf16Encoder, Order>;
using Utf32Codec = OwnCodec<Utf32Decoder, Utf32Encoder, Order>;
using AsciiCodec = OwnCodec<AsciiDecoder, AsciiEncoder>;

// ---- iconv ---------------------------------------------------------------------------------

constexpr const char* kNativeUtf32 =
    std::endian::native == std::endian::little ? "UTF-32LE" : "UTF-32BE";

class Converter {
 public:
  Converter(const std::string& to, const std::string& from)
      : cd_(iconv_open(to.c_str(), from.c_str())) {}
  ~Converter() {
    if (opened()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  bool opened() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // Converts as much of the input as it can into out (grown as needed); returns errno of the
  // stop (EILSEQ, EINVAL) or 0 when all was converted. With no input, ends the shift state.
  int convert(const char*& in, std::size_t& inLeft, std::string& out, bool endShift = false) {
    for (;;) {
      std::size_t base = out.size();
      std::size_t room = 4 * inLeft + 32;
      out.resize(base + room);
      char* outPtr = out.data() + base;
      std::size_t outLeft = room;
      char* inPtr = const_cast<char*>(in);
      std::size_t result = endShift ? iconv(cd_, nullptr, nullptr, &outPtr, &outLeft)
                                    : iconv(cd_, &inPtr, &inLeft, &outPtr, &outLeft);
      int stop = result == static_cast<std::size_t>(-1) ? errno : 0;
      in = inPtr;
      out.resize(static_cast<std::size_t>(outPtr - out.data()));
      if (stop != E2BIG) return stop;
    }
  }

  // Ends the input: appends what the conversion held back and goes back to the initial state.
  int end(std::string& out) {
    const char* none = nullptr;
    std::size_t nothing = 0;
    return convert(none, nothing, out, true);
  }

 private:
  iconv_t cd_;
};

class IconvDecoder : public Decoder {
 public:
  explicit IconvDecoder(const std::string& codeset) : converter_(kNativeUtf32, codeset) {}
  Step decode(std::string_view bytes, Text& out) override {
    const char* in = bytes.data();
    std::size_t inLeft = bytes.size();
    bool invalid = converter_.convert(in, inLeft, units_) == EILSEQ;
    // glibc still holds a letter back for a combining mark when an invalid sequence follows it.
    if (invalid) converter_.end(units_);
    moveUnits(out);
    return {bytes.size() - inLeft, invalid};
  }

  void finish(Text& out) override {
    converter_.end(units_);
    moveUnits(out);
  }

 private:
  void moveUnits(Text& out) {
    std::size_t count = units_.size() / 4;
    std::size_t base = out.size();
    out.resize(base + count);
    std::memcpy(out.data() + base, units_.data(), 4 * count);
    units_.clear();
  }

  Converter converter_;
  std::string units_;
};

// Converts the whole input and goes back to the initial state; whether nothing stopped it.
bool convertWhole(Converter& converter, const char* in, std::size_t size, std::string& out) {
  bool whole = converter.convert(in, size, out) == 0;
  return converter.end(out) == 0 && whole;
}

// Whether a character, encoded alone from the initial state, decodes back to itself alone. glibc
// writes some characters that a codeset cannot hold as others (U+00A5 as 5C in EUC-JP), and drops
// the tag characters (U+E0000 to U+E007F), instead of stopping at them.
class RoundTrip {
 public:
  explicit RoundTrip(const std::string& codeset)
      : encoder_(codeset, kNativeUtf32), decoder_(kNativeUtf32, codeset) {}

  bool holds(char32_t c) {
    if (!isScalar(c)) return false;
    bytes_.clear();
    units_.clear();
    return convertWhole(encoder_, reinterpret_cast<const char*>(&c), sizeof c, bytes_) &&
           convertWhole(decoder_, bytes_.data(), bytes_.size(), units_) &&
           units_.size() == sizeof c && std::memcmp(units_.data(), &c, sizeof c) == 0;
  }
  // The bytes of the last character asked about.
  std::string_view written() const { return bytes_; }

 private:
  Converter encoder_, decoder_;
  std::string bytes_, units_;
};

// The ASCII characters that hold their round trip in a codeset: most codesets keep all of them,
// but not all do (5C and 7E in SHIFT_JIS, the escape character in ISO-2022-JP); and whether the
// codeset writes ASCII as its own bytes (not so in EBCDIC, UTF-16 or UTF-7).
struct AsciiTable {
  std::bitset<0x80> roundTrips;
  bool asBytes = false;
};

// ASCII is written as its own bytes when every character holds its round trip and, written
// alone or all at once from the initial state, comes out as its own byte.
AsciiTable asciiTableOf(const std::string& codeset) {
  RoundTrip roundTrip(codeset);
  AsciiTable table;
  std::u32string all;
  std::string bytes;
  bool eachAsByte = true;
  for (char32_t c = 0; c < 0x80; ++c) {
    table.roundTrips[c] = roundTrip.holds(c);
    eachAsByte = eachAsByte && roundTrip.written() == std::string(1, static_cast<char>(c));
    all += c;
    bytes += static_cast<char>(c);
  }
  if (!table.roundTrips.all() || !eachAsByte) return table;
  Converter encoder(codeset, kNativeUtf32);
  std::string written;
  table.asBytes =
      convertWhole(encoder, reinterpret_cast<const char*>(all.data()), 4 * all.size(), written) &&
      written == bytes;
  return table;
}

class IconvEncoder : public Encoder {
 public:
  IconvEncoder(const std::string& codeset, const AsciiTable& ascii)
      : codeset_(codeset), ascii_(ascii), converter_(codeset, kNativeUtf32) {}
  // Encodes the characters up to the first that does not hold its round trip. Every hand-over
  // ends in the initial shift state, so each stands on its own.
  std::size_t encode(TextView chars, std::string& out) override {
    std::size_t holding = 0;
    while (holding < chars.size() && representable(chars[holding])) ++holding;
    const char* in = reinterpret_cast<const char*>(chars.data());
    std::size_t inLeft = 4 * holding;
    converter_.convert(in, inLeft, out);
    converter_.end(out);
    return holding - inLeft / 4;
  }
  bool writesAsciiAsBytes() const override { return ascii_.asBytes; }

 private:
  // ASCII by the codec's table; any other character by its round trip, asked once.
  bool representable(char32_t c) {
    if (c < 0x80) return ascii_.roundTrips[c];
    auto [verdict, fresh] = verdicts_.try_emplace(c, false);
    if (fresh) {
      if (!roundTrip_) roundTrip_ = std::make_unique<RoundTrip>(codeset_);
      verdict->second = roundTrip_->holds(c);
    }
    return verdict->second;
  }

  std::string codeset_;
  AsciiTable ascii_;
  Converter converter_;
  std::unique_ptr<RoundTrip> roundTrip_;
  std::unordered_map<char32_t, bool> verdicts_;
};

class IconvCodec : public Codec {
 public:
  explicit IconvCodec(std::string codeset)
      : codeset_(std::move(codeset)), ascii_(asciiTableOf(codeset_)) {}
  static bool opens(const std::string& codeset) {
    return Converter(kNativeUtf32, codeset).opened() && Converter(codeset, kNativeUtf32).opened();
  }
  std::string name() const override { return "iconv " + codeset_; }
  std::unique_ptr<Decoder> decoder() const override {
    return std::make_unique<IconvDecoder>(codeset_);
  }
  std::unique_ptr<Encoder> encoder() const override {
    return std::make_unique<IconvEncoder>(codeset_, ascii_);
  }

 private:
  std::string codeset_;
  AsciiTable ascii_;
};

std::shared_ptr<const Codec> ownCodecFor(std::string_view codeset) {
  std::string normal;
  for (char c : codeset) {
    if (c != '-') normal += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  if (normal == "UTF8") return std::make_shared<Utf8Codec>("UTF-8");
  if (normal == "UTF16") return std::make_shared<Utf16Codec>("UTF-16", Order::ByMark);
  if (normal == "UTF16LE") return std::make_shared<Utf16Codec>("UTF-16LE", Order::Little);
  if (normal == "UTF16BE") return std::make_shared<Utf16Codec>("UTF-16BE", Order::Big);
  if (normal == "UTF32") return std::make_shared<Utf32Codec>("UTF-32", Order::ByMark);
  if (normal == "UTF32LE") return std::make_shared<Utf32Codec>("UTF-32LE", Order::Little);
  if (normal == "UTF32BE") return std::make_shared<Utf32Codec>("UTF-32BE", Order::Big);
  return nullptr;
}

std::shared_ptr<const Codec>& currentCodec() {
  static std::shared_ptr<const Codec> codec = std::make_shared<Utf8Codec>("UTF-8");
  return codec;
}

}  // namespace

// Decodes bytes keeping each undecodable byte b as the character U+DC00 + b.
Text detail::decodeKeeping(Decoder& decoder, std::string_view bytes) {
  Text out;
  while (!bytes.empty()) {
    bytes.remove_prefix(decoder.decode(bytes, out).consumed);
    // What is left is undecodable or cut off at the end: the decoding before it is complete.
    decoder.finish(out);
    if (bytes.empty()) break;
    out += static_cast<char32_t>(0xDC00 + static_cast<unsigned char>(bytes[0]));
    bytes.remove_prefix(1);
  }
  return out;
}
// ---- Codecs --------------------------------------------------------------------------------

std::shared_ptr<const Codec> asciiCodec() { return std::make_shared<AsciiCodec>("ASCII"); }

// A codeset that neither our codecs nor iconv know falls back to 7-bit ASCII as well: it
// decodes no byte wrongly.
std::shared_ptr<const Codec> codecFor(std::string_view codeset) {
  if (auto own = ownCodecFor(codeset)) return own;
  std::string name(codeset);
  if (IconvCodec::opens(name)) return std::make_shared<IconvCodec>(name);
  return asciiCodec();
}

const Codec& localeCodec() { return *currentCodec(); }

void useCodec(std::shared_ptr<const Codec> codec) { currentCodec() = std::move(codec); }

Text decodeKeepingBytes(std::string_view bytes) {
  return detail::decodeKeeping(*localeCodec().decoder(), bytes);
}

std::optional<std::string> encodeKeepingBytes(TextView text) {
  std::string out;
  auto encoder = localeCodec().encoder();
  while (!text.empty()) {
    text.remove_prefix(encoder->encode(text, out));
    if (text.empty()) break;
    if (text[0] < 0xDC00 || text[0] > 0xDCFF) return std::nullopt;
    out += static_cast<char>(text[0] - 0xDC00);
    text.remove_prefix(1);
  }
  return out;
}

Text fromUtf8(std::string_view bytes) {
  Utf8Decoder decoder;
  return detail::decodeKeeping(decoder, bytes);
}

std::string toUtf8(TextView text) {
  std::string out;
  Utf8Encoder encoder;
  while (!text.empty()) {
    text.remove_prefix(encoder.encode(text, out));
    if (text.empty()) break;
    out += '?';
    text.remove_prefix(1);
  }
  return out;
}

}  // namespace TextStream
