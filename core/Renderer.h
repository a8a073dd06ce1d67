#pragma once
#include <array>
#include <bitset>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "core/TextScreen.h"

namespace zarn {

// One picture of the emulated screen, as the renderer shows it: a view of the screen's cells,
// which it must not outlive, and the rows that may differ from the last picture shown.
struct Frame {
  const TextScreen::Cells& cells;
  Position cursor{};
  bool cursorVisible = false;
  CursorShape cursorShape = CursorShape::Underline;
  TextScreen::Rows changed = TextScreen::Rows().set();
};

// The screen as it is; with `shownVersion`, the screen's version when it was last shown, only
// the rows changed since then count as changed.
[[gnu::hot]] Frame FrameOf(const TextScreen& screen,
                            std::optional<std::uint64_t> shownVersion = std::nullopt);

// How colours are sent: as the 16 ANSI colours, which each terminal's palette shows its own
// way; as the entries of the 256-colour palette nearest the VGA colours; or as the exact VGA
// colours in 24 bits.
enum class ColourMode { Ansi16, Palette256, TrueColour };

// The terminals the renderer speaks to; each is a row of the profile table.
enum class Profile : std::uint8_t {
  Modern,        // a terminal emulator: xterm and those after it
  LinuxConsole,  // the modern one with the Linux console's own cursor-shape sequence too
  Bbs,           // a BBS caller's terminal: only what BBS terminals understand
  kCount,
};

// What a terminal of a profile takes, as the renderer reads it.
struct ProfileRow {
  Profile profile;
  // A backspace moves the cursor left (some BBS terminals erase with it).
  bool backspaceMoves;
  // A line feed alone moves the cursor down (some BBS terminals take it as CR LF too); else one
  // is sent only in a line end, CR LF.
  bool bareLineFeed;
  // A carriage return alone moves the cursor to the start of its row; else one is sent only in
  // a line end, CR LF (a telnet connection sends a CR alone as CR NUL, which some BBS terminals
  // draw as a glyph).
  bool bareCarriageReturn;
  // A scroll region can be set (DECSTBM), so scrolls are replayed in it.
  bool scrollRegion;
  // The cursor's shape can be set (DECSCUSR); `linuxCursorShape`: the Linux console's own
  // sequence is sent too.
  bool cursorShape;
  bool linuxCursorShape;
  // Autowrap can be turned off while painting. Else it is taken as on, eager or deferred: a
  // glyph in the last column leaves the cursor where only an absolute move finds it, and the
  // bottom-right cell is never written with a glyph, which would scroll a terminal that wraps
  // eagerly; it is erased in its background instead, so a glyph there shows as a blank.
  bool autowrapOff;
  // Erase in display homes the cursor too (ANSI.SYS and the BBS terminals after it).
  bool eraseHomes;
  // A bright foreground is its colour in bold (SGR 1, which ends only with a reset), not SGR
  // 90-97.
  bool brightAsBold;
  // The most colours it is sent, whatever the rendering asks for.
  ColourMode deepestColour;
  // On a CP437 terminal, 0xFF shows as its glyph (a telnet connection doubles it), not as a
  // blank.
  bool lastGlyph;
  // The charset it is spoken in unless something says otherwise.
  bool utf8;
  // What gives the terminal back as the renderer found it: the default rendition and the cursor
  // shown, and what else of the terminal the profile changes (the scroll region, with the
  // cursor kept where it is; the cursor's shape; autowrap).
  std::string_view giveBack;
};

// One row for each profile, in its order. The scroll region's reset homes the cursor, so the
// cursor is saved around it.
inline constexpr std::array<ProfileRow, static_cast<std::size_t>(Profile::kCount)> kProfiles{{
    {.profile = Profile::Modern,
     .backspaceMoves = true,
     .bareLineFeed = true,
     .bareCarriageReturn = true,
     .scrollRegion = true,
     .cursorShape = true,
     .linuxCursorShape = false,
     .autowrapOff = true,
     .eraseHomes = false,
     .brightAsBold = false,
     .deepestColour = ColourMode::TrueColour,
     .lastGlyph = false,
     .utf8 = true,
     .giveBack = "\x1b"
                 "7\x1b[r\x1b"
                 "8\x1b[0m\x1b[0 q\x1b[?25h\x1b[?7h"},
    {.profile = Profile::LinuxConsole,
     .backspaceMoves = true,
     .bareLineFeed = true,
     .bareCarriageReturn = true,
     .scrollRegion = true,
     .cursorShape = true,
     .linuxCursorShape = true,
     .autowrapOff = true,
     .eraseHomes = false,
     .brightAsBold = false,
     .deepestColour = ColourMode::TrueColour,
     .lastGlyph = false,
     .utf8 = true,
     .giveBack = "\x1b"
                 "7\x1b[r\x1b"
                 "8\x1b[0m\x1b[0 q\x1b[?25h\x1b[?7h\x1b[?0c"},
    // Cursor position and moves, erase in display and line, SGR 0, 1, 30-37 and 40-47, cursor
    // hide and show, CR LF for a line end and never a CR or an LF alone.
    {.profile = Profile::Bbs,
     .backspaceMoves = false,
     .bareLineFeed = false,
     .bareCarriageReturn = false,
     .scrollRegion = false,
     .cursorShape = false,
     .linuxCursorShape = false,
     .autowrapOff = false,
     .eraseHomes = true,
     .brightAsBold = true,
     .deepestColour = ColourMode::Ansi16,
     .lastGlyph = true,
     .utf8 = false,
     .giveBack = "\x1b[0m\x1b[?25h"},
}};
static_assert(kProfiles.size() == static_cast<std::size_t>(Profile::kCount));
static_assert([] {
  for (std::size_t i = 0; i < kProfiles.size(); ++i)
    if (kProfiles[i].profile != static_cast<Profile>(i)) return false;
  return true;
}());

constexpr const ProfileRow& RowOf(Profile profile) {
  return kProfiles[static_cast<std::size_t>(profile)];
}

struct RenderOptions {
  bool utf8 = true;                        // glyphs as UTF-8, else as raw CP437 bytes
  ColourMode colour = ColourMode::Ansi16;  // at most the profile's deepest
  Profile profile = Profile::Modern;
};

std::string GiveBack(const RenderOptions& options);

// Turns frames into the bytes that make a terminal show them. It does no I/O: it only keeps
// what it knows the terminal shows (cells, rendition, cursor), so each update sends just the
// difference, in what the profile's row says the terminal takes.
class Renderer {
 public:
  explicit Renderer(RenderOptions options);

  // Everything, on a terminal in any state: it is cleared in explicit black first.
  std::string repaint(const Frame& next);
  // Only what changed since the last frame, looking only at the rows the frame says changed;
  // `scrolls` are the scrolls made since then, replayed
  // when that is cheaper than painting their rows again: in a scroll region, or where the
  // profile has none as scrolls of the whole screen. The bytes are appended to `out`, so that a
  // caller's buffer kept from frame to frame serves every update (a key's echo allocates
  // nothing).
  [[gnu::hot]] void update(const Frame& next, std::span<const ScrollEvent> scrolls,
                           std::string& out);
  // In place of the screen, one line asking for a terminal of at least 80x25 on a terminal of
  // cols x rows. What the terminal shows is then unknown, so a repaint must follow.
  std::string enlargeRequest(int cols, int rows);

  // Where the terminal's cursor stands. After a glyph in the last column with autowrap off,
  // terminals differ in the column they leave it in: then only its row is known (where
  // autowrap stays on, nothing is).
  struct Cursor {
    int row = 1;
    std::optional<int> col;
    bool operator==(const Position& p) const { return row == p.row && col == p.col; }
  };
  // A cell the terminal shows is kept with the attribute bits it shows; bit 7, which is never
  // shown, marks one whose look is unknown.
  static constexpr Cell kUnknownCell{0x80, 0x80};
  // What the renderer knows of the terminal; an empty optional is unknown, and so is a cell
  // marked unknown (where nothing is known yet, each cell is kUnknownCell). What every frame
  // looks at comes before the cells, of which a frame looks at a few rows.
  struct Shown {
    Shown();
    // Rows whose cells look as the last frame's do, so a row the next frame has unchanged
    // needs no look at its cells.
    std::bitset<TextScreen::kRows> inStep;
    std::optional<Cursor> cursor;
    std::optional<std::uint8_t> pen;  // attribute the terminal draws with
    std::optional<bool> cursorVisible;
    std::optional<CursorShape> cursorShape;
    std::optional<ScrollEvent> region;  // the scroll region set on the terminal
    TextScreen::Cells cells;
  };

 private:
  using Row = std::array<Cell, TextScreen::kCols>;
  // The columns of a row that may need painting.
  struct Span {
    int first, last;
  };
  // A cell to paint: its column, its glyph, the attribute bits the glyph shows and the bits of
  // its attribute that can be shown.
  struct CellToPaint {
    std::uint8_t column, glyph, shows, attr;
  };
  // Cells of a row to paint, in order.
  struct CellsToPaint {
    std::array<CellToPaint, TextScreen::kCols> cells;
    int count = 0;
  };
  // What painting one row changes of what is shown.
  struct RowState {
    Row cells;
    std::optional<std::uint8_t> pen;
    std::optional<Cursor> cursor;
    void restore(Shown& shown, int r) const {
      shown.cells[r - 1] = cells;
      shown.pen = pen;
      shown.cursor = cursor;
    }
  };
  using RowSet = std::bitset<TextScreen::kRows>;
  // Room for a Shown, made by each assignment of one: nothing of it is written before the
  // first, and nothing may read it before. What it holds belongs to the update that made it, so
  // a renderer copied or assigned has nothing in it.
  class ShownRoom {
   public:
    ShownRoom() {}  // leaves the room as it is
    ShownRoom(const ShownRoom&) {}
    ShownRoom& operator=(const ShownRoom&) { return *this; }
    ShownRoom& operator=(const Shown& shown) {
      std::construct_at(reinterpret_cast<Shown*>(room_), shown);
      return *this;
    }
    Shown& operator*() { return *std::launder(reinterpret_cast<Shown*>(room_)); }
    const Shown& operator*() const { return *std::launder(reinterpret_cast<const Shown*>(room_)); }

   private:
    static_assert(std::is_trivially_copyable_v<Shown> && std::is_trivially_destructible_v<Shown>);
    alignas(Shown) unsigned char room_[sizeof(Shown)];
  };
  // Nothing is known of what the terminal shows; shown_ made afresh in place, with no 4 KB
  // copy of it made on the stack first.
  void forget();
  // What a repaint or the enlarge request starts with: autowrap off and the whole scroll
  // region, where the profile has them.
  std::string takeOver() const;
  // `unchanged`: the rows the next frame has as the last one had them.
  [[gnu::hot]] void paintCells(Shown& shown, const Frame& next, RowSet unchanged,
                               std::string& out) const;
  // The cells of the span that the terminal, showing `shown`, does not show as `row` has them.
  [[gnu::hot]] static CellsToPaint ToPaint(const Row& shown, const Row& row, Span span);
  // Cells of row r, more than one: in order, or one pen at a time where that is shorter, with
  // `byPen` the room for trying it. Apart from paintCells(), whose one cell a key's echo paints.
  [[gnu::noinline]] void paintSeveral(Shown& shown, int r, const Row& row, Span span,
                                      const CellsToPaint& toPaint, std::string& byPen,
                                      std::string& out) const;
  // What painting the cells `toPaint` of row r in order takes, found before it is painted.
  struct InOrder {
    std::optional<int> eraseFrom;  // one erase paints the row from this column on
    int penChanges = 0;
    std::size_t leastBytes = 0;  // what it sends is at least this long
  };
  InOrder planInOrder(const Shown& shown, int r, const Row& row, Span span,
                      const CellsToPaint& toPaint) const;
  // Each paints the cells `toPaint` of row r, columns of the span whose cells the terminal does
  // not show as the row has them.
  [[gnu::hot]] void paintInOrder(Shown& shown, int r, const Row& row, const CellsToPaint& toPaint,
                                std::optional<int> eraseFrom, std::string& out) const;
  void paintByPen(Shown& shown, int r, const Row& row, const CellsToPaint& toPaint,
                  std::string& out) const;
  // Paints the cells first..last of row r, from the first on as long as each needs no other pen
  // than the one before; returns the last column painted.
  [[gnu::hot]] int paintRun(Shown& shown, int r, const Row& row, int first, int last,
                            std::string& out) const;
  void replay(Shown& shown, std::span<const ScrollEvent> scrolls, std::string& out) const;
  // Another way for an update: from what was shown before it, the scrolls replayed or the
  // terminal erased, then the frame painted; kept when it takes fewer bytes than the update's.
  // The update's bytes are `out` from `from` on, which the other way replaces if it wins.
  enum class Start : std::uint8_t { Replay, Erase };
  void tryFromBefore(Start start, const Frame& next, std::span<const ScrollEvent> scrolls,
                     RowSet unchanged, std::string& out, std::size_t from);
  [[gnu::hot]] void showCursor(Shown& shown, const Frame& next, std::string& out) const;
  // Where the profile sets it; apart from showCursor(), since the shape changes with the insert
  // mode, not with a typed key.
  [[gnu::noinline]] void setCursorShape(Shown& shown, CursorShape shape, std::string& out) const;
  // Each checks first whether anything needs sending: most cells are painted where the cursor
  // stands, in the pen as it is. `Painted`: the cell arrived at is painted (or erased) next.
  enum class Arrival : std::uint8_t { Kept, Painted };
  [[gnu::hot]] void moveCursor(Shown& shown, Position to, std::string& out,
                               Arrival arrival = Arrival::Kept) const;
  void jumpCursor(Shown& shown, Position to, std::string& out, Arrival arrival) const;
  [[gnu::hot]] void setPen(Shown& shown, std::uint8_t attr, std::string& out) const;
  // The length of the SGR that changes the pen to attr, written only when `out` is given.
  int changePen(std::optional<std::uint8_t> pen, std::uint8_t attr, std::string* out) const;
  // What is sent for a cell's byte: its UTF-8, or on a CP437 terminal the byte itself.
  struct Glyph {
    std::array<char, 3> bytes{};
    std::uint8_t length = 0;
    std::string_view view() const { return {bytes.data(), length}; }
  };
  static Glyph GlyphOf(std::uint8_t byte, const RenderOptions& options);
  // A byte's glyph, from the table, where it is put the first time it is needed: a frame has
  // few of the 256, and finding all of them at the start costs more than painting it.
  [[gnu::hot]] const Glyph& glyph(std::uint8_t byte) const;

  // What an update looks at first, together: a key's echo then touches few cache lines and
  // pages of the renderer (these, and the row it paints in shown_.cells and in last_).
  RenderOptions options_;
  ProfileRow row_;
  mutable std::array<Glyph, 256> glyphs_{};  // those not needed yet have no length
  Shown shown_;
  TextScreen::Cells last_{};  // the cells of the last frame shown
  // The SGR parameters that select each VGA colour as the foreground, and as the background.
  std::array<std::string_view, 16> foregroundParameters_;
  std::array<std::string_view, 8> backgroundParameters_;
  // While an update tries more than one way: the bytes of the way being tried, what was shown
  // before it, and that way's. The last two are made by the update that needs them, and come
  // last, so a start shows its first frame without writing to their 8 KB (two pages of memory
  // never touched).
  std::string trialOut_;
  ShownRoom before_;
  ShownRoom trial_;
};

}  // namespace zarn
