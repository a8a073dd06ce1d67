#include "tests/support/VirtualTerminal.h"

#include <vterm.h>

#include <cstdio>
#include <utility>

namespace zarn {

namespace {

Colour FromVterm(const VTermColor& c, bool isBackground) {
  if (isBackground ? VTERM_COLOR_IS_DEFAULT_BG(&c) : VTERM_COLOR_IS_DEFAULT_FG(&c)) return {};
  if (VTERM_COLOR_IS_INDEXED(&c)) return Colour::indexed(c.indexed.idx);
  Colour out;
  out.kind = Colour::Kind::Rgb;
  out.red = c.rgb.red;
  out.green = c.rgb.green;
  out.blue = c.rgb.blue;
  return out;
}

}  // namespace

std::string Colour::describe() const {
  switch (kind) {
    case Kind::Default:
      return "default";
    case Kind::Indexed:
      return "index " + std::to_string(index);
    case Kind::Rgb:
      break;
  }
  char text[16];
  std::snprintf(text, sizeof text, "#%02X%02X%02X", red, green, blue);
  return text;
}

void PrintTo(const Colour& c, std::ostream* os) {
  *os << c.describe();
}

struct VirtualTerminal::Emulator {
  Emulator(int rows, int cols, Answer answer) : answer(std::move(answer)) {
    vt = vterm_new(rows, cols);
    vterm_set_utf8(vt, 1);
    screen = vterm_obtain_screen(vt);
    state = vterm_obtain_state(vt);
    callbacks.settermprop = [](VTermProp prop, VTermValue* value, void* user) {
      auto* self = static_cast<Emulator*>(user);
      if (prop == VTERM_PROP_CURSORVISIBLE) {
        self->cursorVisible = value->boolean != 0;
      } else if (prop == VTERM_PROP_CURSORSHAPE) {
        self->cursorShape = static_cast<CursorState::Shape>(value->number);
      }
      return 1;
    };
    vterm_screen_set_callbacks(screen, &callbacks, this);
    vterm_output_set_callback(
        vt,
        [](const char* bytes, std::size_t length, void* user) {
          const Answer& answer = static_cast<Emulator*>(user)->answer;
          if (answer) answer({bytes, length});
        },
        this);
    vterm_screen_reset(screen, 1);
  }
  ~Emulator() { vterm_free(vt); }
  Emulator(const Emulator&) = delete;
  Emulator& operator=(const Emulator&) = delete;

  Answer answer;
  VTerm* vt = nullptr;
  VTermScreen* screen = nullptr;
  VTermState* state = nullptr;
  VTermScreenCallbacks callbacks{};
  bool cursorVisible = true;
  CursorState::Shape cursorShape = CursorState::Shape::Block;
};

VirtualTerminal::VirtualTerminal(int rows, int cols, Answer answer)
    : emulator_(std::make_unique<Emulator>(rows, cols, std::move(answer))) {}
VirtualTerminal::~VirtualTerminal() = default;

void VirtualTerminal::feed(std::string_view bytes) {
  vterm_input_write(emulator_->vt, bytes.data(), bytes.size());
  vterm_screen_flush_damage(emulator_->screen);
}

void VirtualTerminal::showBoldAsBright() {
  vterm_state_set_bold_highbright(emulator_->state, 1);
}

void VirtualTerminal::resize(int rows, int cols) {
  vterm_set_size(emulator_->vt, rows, cols);
}

VirtualTerminal::Cell VirtualTerminal::cell(int row, int col) const {
  Cell out;
  VTermScreenCell c{};
  if (vterm_screen_get_cell(emulator_->screen, VTermPos{row - 1, col - 1}, &c) == 0) return out;
  for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && c.chars[i] != 0; ++i) out.chars += c.chars[i];
  out.fg = FromVterm(c.fg, false);
  out.bg = FromVterm(c.bg, true);
  out.bold = c.attrs.bold != 0;
  out.blink = c.attrs.blink != 0;
  out.reverse = c.attrs.reverse != 0;
  return out;
}

CursorState VirtualTerminal::cursor() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(emulator_->state, &pos);
  return {pos.row + 1, pos.col + 1, emulator_->cursorVisible, emulator_->cursorShape};
}

bool VirtualTerminal::penIsDefault() const {
  VTermValue fg{}, bg{};
  vterm_state_get_penattr(emulator_->state, VTERM_ATTR_FOREGROUND, &fg);
  vterm_state_get_penattr(emulator_->state, VTERM_ATTR_BACKGROUND, &bg);
  if (!VTERM_COLOR_IS_DEFAULT_FG(&fg.color) || !VTERM_COLOR_IS_DEFAULT_BG(&bg.color)) return false;
  for (VTermAttr attr : {VTERM_ATTR_BOLD, VTERM_ATTR_UNDERLINE, VTERM_ATTR_ITALIC, VTERM_ATTR_BLINK,
                         VTERM_ATTR_REVERSE}) {
    VTermValue v{};
    vterm_state_get_penattr(emulator_->state, attr, &v);
    if (attr == VTERM_ATTR_UNDERLINE ? v.number != 0 : v.boolean != 0) return false;
  }
  return true;
}

}  // namespace zarn
