// The keyboard interface: the decoded keys of the line editor.
#pragma once

namespace dupsweep {

// One key of the line editor, already decoded from what the input delivered.
struct Key {
  enum class Kind {
    kChar,         // a byte of the typed text
    kErase,        // Backspace or Left arrow: remove the last character
    kClear,        // Esc: remove every typed character
    kEnter,        // the line is complete (also the end of the input)
    kEndOfInput,   // Ctrl-D: no answer when nothing is typed; else ignored
    kInterrupted,  // a signal arrived while waiting
    kRedraw,       // stopped and continued: the screen may have changed
  };
  Kind kind = Kind::kEnter;
  char ch = 0;
};

class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // Prepares for one typed line (a terminal goes into raw mode).
  virtual void BeginLine() {}
  // Ends it (a terminal gets its own mode back).
  virtual void EndLine() {}
  virtual Key ReadKey() = 0;
  // Whether the keys are typed at a terminal (a console), rather than read
  // from a pipe or a file.
  virtual bool IsTerminal() const { return false; }
};

}  // namespace dupsweep
