// A terminal emulator (libvterm) of a given size: what a user would see of
// the bytes fed to it, cells and cursor counted from 1 as on the screen.
// Header only, so that tests, benchmarks and fuzz targets can all use it.
#pragma once

#include <vterm.h>

#include <string>

class VtermScreen {
 public:
  VtermScreen(int columns, int rows) : vt_(vterm_new(rows, columns)) {
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_reset(screen_, 1);
    vterm_screen_set_callbacks(screen_, &callbacks_, this);
  }
  ~VtermScreen() { vterm_free(vt_); }
  VtermScreen(const VtermScreen&) = delete;
  VtermScreen& operator=(const VtermScreen&) = delete;

  void feed(const std::string& bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }

  VTermScreenCell cell(int column, int row) const {
    VTermScreenCell c;
    vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &c);
    return c;
  }
  // Where the cursor stands, counted from 0 as libvterm does.
  VTermPos cursor() const {
    VTermPos pos;
    vterm_state_get_cursorpos(state(), &pos);
    return pos;
  }
  bool cursor_visible() const { return visible_; }
  VTermState* state() const { return vterm_obtain_state(vt_); }

 private:
  static int settermprop(VTermProp prop, VTermValue* value, void* user) {
    if (prop == VTERM_PROP_CURSORVISIBLE) {
      static_cast<VtermScreen*>(user)->visible_ = value->boolean != 0;
    }
    return 1;
  }

  VTerm* vt_;
  VTermScreen* screen_;
  VTermScreenCallbacks callbacks_ = {nullptr, nullptr, nullptr, settermprop,
                                     nullptr, nullptr, nullptr, nullptr};
  bool visible_ = true;
};
