#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

namespace zarn {

// A colour as a terminal cell or its pen holds it.
struct Colour {
  enum class Kind { Default, Indexed, Rgb };
  Kind kind = Kind::Default;
  int index = 0;                              // Indexed
  std::uint8_t red = 0, green = 0, blue = 0;  // Rgb

  static constexpr Colour indexed(int i) { return {Kind::Indexed, i}; }
  bool operator==(const Colour&) const = default;
  std::string describe() const;
};
void PrintTo(const Colour& c, std::ostream* os);

struct CursorState {
  enum class Shape { Block = 1, Underline = 2, Bar = 3 };  // as DECSCUSR selects them
  int row = 1, col = 1;                                    // 1-based
  bool visible = true;
  Shape shape = Shape::Block;
};

// A terminal emulator (libvterm) in UTF-8 mode: fed bytes, it tells what it shows.
class VirtualTerminal {
 public:
  struct Cell {
    std::u32string chars;  // the code points shown; empty where nothing was written
    Colour fg, bg;
    bool bold = false, blink = false, reverse = false;
  };
  // Gets the terminal's answers to queries in the bytes fed, as a real terminal sends them.
  using Answer = std::function<void(std::string_view)>;

  VirtualTerminal(int rows, int cols, Answer answer = {});
  ~VirtualTerminal();
  VirtualTerminal(const VirtualTerminal&) = delete;
  VirtualTerminal& operator=(const VirtualTerminal&) = delete;

  void feed(std::string_view bytes);
  // As a BBS terminal does: SGR 1 with a colour of 30-37 shows the bright one (8-15).
  void showBoldAsBright();
  void resize(int rows, int cols);

  // 1-based; a blank cell in the default colours outside the screen.
  Cell cell(int row, int col) const;
  CursorState cursor() const;
  // The pen has the default colours and no attributes.
  bool penIsDefault() const;

 private:
  struct Emulator;
  std::unique_ptr<Emulator> emulator_;
};

}  // namespace zarn
