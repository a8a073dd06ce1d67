#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace zarn {

// The telnet protocol as a client's tests see it on the wire, written out by hand so that it
// checks the program's own telnet rather than sharing it.
namespace telnet {

inline constexpr char kIac = '\xFF';
inline constexpr char kDont = '\xFE';
inline constexpr char kDo = '\xFD';
inline constexpr char kWont = '\xFC';
inline constexpr char kWill = '\xFB';
inline constexpr char kSb = '\xFA';
inline constexpr char kSe = '\xF0';
inline constexpr char kBinary = '\x00';
inline constexpr char kEcho = '\x01';
inline constexpr char kSuppressGoAhead = '\x03';
inline constexpr char kTerminalType = '\x18';
inline constexpr char kWindowSize = '\x1F';
inline constexpr char kCompress2 = '\x56';  // MCCP2: what follows its subnegotiation is zlib

// One option command: IAC WILL/WONT/DO/DONT option.
inline std::string Command(char verb, char option) {
  return {kIac, verb, option};
}
// A subnegotiation: IAC SB option bytes IAC SE, with each 0xFF in the bytes doubled.
inline std::string Sub(char option, std::string_view bytes) {
  std::string out{kIac, kSb, option};
  for (const char c : bytes) {
    out += c;
    if (c == kIac) out += kIac;
  }
  return out + std::string{kIac, kSe};
}

// `bytes` as a zlib stream (RFC 1950) of one stored deflate block, up to 64 KiB less one: what
// an inflater makes `bytes` of, written out without a compressor.
inline std::string Compressed(std::string_view bytes) {
  const auto size = static_cast<std::uint16_t>(bytes.size());
  std::string out{'\x78', '\x01', '\x01'};  // the header, then the last block, stored
  for (const std::uint16_t field : {size, static_cast<std::uint16_t>(~size)})
    out += {static_cast<char>(field & 0xFF), static_cast<char>(field >> 8)};
  out += bytes;
  std::uint32_t a = 1;
  std::uint32_t b = 0;
  for (const char c : bytes) {
    a = (a + static_cast<std::uint8_t>(c)) % 65521;
    b = (b + a) % 65521;
  }
  const std::uint32_t adler = b << 16 | a;
  for (const int shift : {24, 16, 8, 0}) out += static_cast<char>(adler >> shift & 0xFF);
  return out;
}

// The data in what a telnet server sends, as a client that has not agreed binary transfer reads
// it: every command taken out, IAC IAC as one 0xFF, CR NUL as CR. Fed piece by piece; a command
// split between pieces is taken out all the same.
class DataReader {
 public:
  std::string take(std::string_view wire) {
    std::string data;
    for (const char c : wire) {
      switch (state_) {
        case State::Data:
          if (c == kIac) {
            state_ = State::Iac;
          } else if (c != '\0' || !afterCr_) {
            data += c;
          }
          afterCr_ = c == '\r';
          break;
        case State::Iac:
          if (c == kIac) {
            data += c;
            state_ = State::Data;
          } else if (c == kSb) {
            state_ = State::Sub;
          } else {
            const auto verb = static_cast<std::uint8_t>(c);
            state_ = verb >= 0xFB ? State::Option : State::Data;  // WILL, WONT, DO, DONT
          }
          break;
        case State::Option:
          state_ = State::Data;
          break;
        case State::Sub:
          if (c == kIac) state_ = State::SubIac;
          break;
        case State::SubIac:
          state_ = c == kSe ? State::Data : State::Sub;
          break;
      }
    }
    return data;
  }

 private:
  enum class State { Data, Iac, Option, Sub, SubIac };
  State state_ = State::Data;
  bool afterCr_ = false;  // the last data byte was CR
};

}  // namespace telnet

}  // namespace zarn
