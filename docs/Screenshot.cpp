// Pictures of the running program for the README. The program runs in a pseudo-terminal of
// 80x25, is walked to a screen with the example applicant's keys, and the terminal's cells are
// drawn with a VGA console font into a PNG of 640x400, as an ANSI editor shows them (8-pixel
// cells: the ninth column a VGA adds would stripe the shade glyphs).
//
//   zarn_screenshot <zarnapp binary> <PSF font, gzipped> <output directory>
//
// writes title.png (the title with the first key banner) and closing.png (the closing screen
// with the third one), each once the terminal shows its golden screen (tests/golden/).

#include <zlib.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/Cp437.h"
#include "tests/support/GoldenScreen.h"
#include "tests/support/PtyScreen.h"

namespace zarn {

namespace {

constexpr int kCellWidth = 8;
constexpr int kCellHeight = 16;

// An 8-pixel-wide console font: one bitmap per glyph, a byte per pixel row.
struct Font {
  std::vector<std::uint8_t> bitmaps;
  std::size_t glyphCount = 0;  // 256 or 512
  // Glyph of each character, from the font's own table; empty: the glyphs are in CP437 order.
  std::unordered_map<char32_t, std::size_t> glyphOf;

  const std::uint8_t* glyph(std::uint8_t cp437) const {
    std::size_t index = cp437;
    if (!glyphOf.empty()) {
      const auto found = glyphOf.find(Cp437::codePoint(cp437));
      if (found == glyphOf.end()) {
        throw std::runtime_error("the font has no glyph for " + std::string(Cp437::utf8(cp437)));
      }
      index = found->second;
    }
    return &bitmaps[index * kCellHeight];
  }
};

std::vector<std::uint8_t> Gunzip(const std::filesystem::path& path) {
  gzFile in = gzopen(path.c_str(), "rb");
  if (in == nullptr) throw std::runtime_error("cannot open " + path.string());
  std::vector<std::uint8_t> out;
  std::array<std::uint8_t, 16384> chunk;
  int n = 0;
  while ((n = gzread(in, chunk.data(), chunk.size())) > 0) {
    out.insert(out.end(), chunk.begin(), chunk.begin() + n);
  }
  gzclose(in);
  if (n < 0) throw std::runtime_error("cannot decompress " + path.string());
  return out;
}

// A PSF 1 font (the form of the 8x16 VGA fonts of console-setup): 256 or 512 glyphs, then
// optionally a table of little-endian UCS-2 units. Each glyph's entry lists its characters,
// then sequences after 0xFFFE, and ends with 0xFFFF; only single characters matter here.
Font LoadFont(const std::filesystem::path& path) {
  const std::vector<std::uint8_t> d = Gunzip(path);
  if (d.size() < 4 || d[0] != 0x36 || d[1] != 0x04) {
    throw std::runtime_error(path.string() + " is not a PSF 1 font");
  }
  if (d[3] != kCellHeight) throw std::runtime_error(path.string() + " is not 8x16");
  Font font;
  font.glyphCount = d[2] & 1 ? 512 : 256;
  const std::size_t table = 4 + font.glyphCount * kCellHeight;
  if (d.size() < table) throw std::runtime_error(path.string() + " is cut short");
  font.bitmaps.assign(d.begin() + 4, d.begin() + table);
  if ((d[2] & 6) == 0) return font;

  std::size_t glyph = 0;
  bool inSequences = false;
  for (std::size_t at = table; at + 1 < d.size() && glyph < font.glyphCount; at += 2) {
    const char32_t unit = d[at] | d[at + 1] << 8;
    if (unit == 0xFFFF) {
      ++glyph;
      inSequences = false;
    } else if (unit == 0xFFFE) {
      inSequences = true;
    } else if (!inSequences) {
      font.glyphOf.emplace(unit, glyph);
    }
  }
  return font;
}

struct Image {
  static constexpr int kWidth = PtyScreen::kCols * kCellWidth;
  static constexpr int kHeight = PtyScreen::kRows * kCellHeight;
  std::vector<std::uint8_t> rgb = std::vector<std::uint8_t>(kWidth * kHeight * 3);

  void set(int x, int y, const Colour& c) {
    std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * kWidth + x) * 3];
    p[0] = c.red;
    p[1] = c.green;
    p[2] = c.blue;
  }
};

// The CP437 byte shown in a cell, from the glyph the terminal holds there.
std::uint8_t ByteOf(const TerminalCell& cell) {
  static const std::map<std::string_view, std::uint8_t> bytes = [] {
    std::map<std::string_view, std::uint8_t> m{{" ", 0x20}};
    for (int b = 0; b < 256; ++b) m.emplace(Cp437::utf8(static_cast<std::uint8_t>(b)), b);
    return m;
  }();
  const auto found = bytes.find(cell.text);
  if (found == bytes.end()) throw std::runtime_error("a cell holds \"" + cell.text + "\"");
  return found->second;
}

Image Draw(const ScreenImage& screen, const Font& font) {
  Image image;
  for (int row = 1; row <= PtyScreen::kRows; ++row) {
    for (int col = 1; col <= PtyScreen::kCols; ++col) {
      const TerminalCell& cell = screen.at(row, col);
      if (cell.fg.kind != Colour::Kind::Rgb || cell.bg.kind != Colour::Kind::Rgb) {
        throw std::runtime_error("a cell without 24-bit colours at row " + std::to_string(row) +
                                 ", column " + std::to_string(col));
      }
      const std::uint8_t* bitmap = font.glyph(ByteOf(cell));
      for (int y = 0; y < kCellHeight; ++y) {
        for (int x = 0; x < kCellWidth; ++x) {
          const bool on = (bitmap[y] & (0x80 >> x)) != 0;
          image.set((col - 1) * kCellWidth + x, (row - 1) * kCellHeight + y,
                    on ? cell.fg : cell.bg);
        }
      }
    }
  }
  return image;
}

void PutBigEndian32(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(v >> shift & 0xFF);
}

void PutChunk(std::string& out, std::string_view type, std::string_view data) {
  PutBigEndian32(out, static_cast<std::uint32_t>(data.size()));
  const std::string body = std::string(type) + std::string(data);
  out += body;
  PutBigEndian32(out, static_cast<std::uint32_t>(
                          crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size())));
}

void WritePng(const std::filesystem::path& path, const Image& image) {
  std::string rows;  // each row with filter type 0 in front
  constexpr std::size_t kStride = Image::kWidth * 3;
  for (int y = 0; y < Image::kHeight; ++y) {
    rows += '\0';
    rows.append(reinterpret_cast<const char*>(&image.rgb[y * kStride]), kStride);
  }
  uLongf packedSize = compressBound(rows.size());
  std::string packed(packedSize, '\0');
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize,
                reinterpret_cast<const Bytef*>(rows.data()), rows.size(),
                Z_BEST_COMPRESSION) != Z_OK) {
    throw std::runtime_error("cannot compress the picture");
  }
  packed.resize(packedSize);

  std::string header;
  PutBigEndian32(header, Image::kWidth);
  PutBigEndian32(header, Image::kHeight);
  header += std::string{8, 2, 0, 0, 0};  // 8 bits per sample, RGB, deflate, no interlace

  std::string png = "\x89PNG\r\n\x1a\n";
  PutChunk(png, "IHDR", header);
  PutChunk(png, "IDAT", packed);
  PutChunk(png, "IEND", "");
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << png;
  if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

void Require(const PtyScreen& pty, const ::testing::AssertionResult& reached) {
  if (!reached) throw std::runtime_error(std::string(reached.message()) + "\n" + pty.dump());
}

// Waits until the terminal shows the golden screen and the program waits for a key there, then
// draws it: the pictures show exactly what the tests expect.
void Capture(PtyScreen& pty, const Font& font, const GoldenScreen& golden,
             const std::filesystem::path& path) {
  (void)pty.waitFor([&] { return static_cast<bool>(ScreenMatches(golden, pty.image())); },
                    golden.stage);
  Require(pty, ScreenMatches(golden, pty.image()));
  Require(pty, pty.waitBlockedOnInput());
  WritePng(path, Draw(pty.image(), font));
  std::cout << "wrote " << path.string() << "\n";
}

}  // namespace

}  // namespace zarn

int main(int argc, char** argv) {
  using namespace zarn;
  if (argc != 4) {
    std::cerr << "usage: " << argv[0] << " <zarnapp> <font.psf.gz> <output directory>\n";
    return 2;
  }
  try {
    const Font font = LoadFont(argv[2]);
    const std::filesystem::path out = argv[3];
    PtyScreen pty(std::filesystem::absolute(argv[1]));  // it runs in a directory of its own
    // In 24-bit colour the terminal gets the program's own VGA palette.
    Launch launch;
    launch.env = {"COLORTERM=truecolor"};
    pty.start(launch);
    Capture(pty, font, Golden("title"), out / "title.png");

    // The rest of the example run up to the third key wait, typed ahead: all its keys but the
    // last, which ends that wait.
    std::string keys = RedirectedRun();
    keys.pop_back();
    pty.type(keys);
    Capture(pty, font, Golden("closing"), out / "closing.png");

    pty.type(" ");
    if (const ExitResult end = pty.waitExit(); !end.ended || end.code != 0) {
      throw std::runtime_error("after the sign-off: " + end.describe());
    }
  } catch (const std::exception& e) {
    std::cerr << argv[0] << ": " << e.what() << "\n";
    return 1;
  }
  return 0;
}
