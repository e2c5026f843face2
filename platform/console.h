// The console interface: text at the cursor, the column it stands in, line ends.
#pragma once

#include <string>
#include <string_view>

namespace dupsweep {

// The program's screen: text is written at the cursor, and the console keeps
// track of the column the cursor stands in (0 at the start of a line), as the
// text screen the program was written for did. Implementations provide the
// raw output and the width.
class Console {
 public:
  virtual ~Console() = default;

  // Writes text at the cursor; a text longer than the rest of the line runs on
  // over the following lines. On a terminal each control character shows as
  // "?", so that no name can steer the screen.
  void Write(std::string_view text);
  // Ends the line: the cursor goes to column 1 of the next line. The bytes
  // are the system's own line end.
  void LineEnd();
  // Moves the cursor to column 1 of the line it stands on.
  void ToColumnOne();
  // Erases the character left of the cursor (the line editor's echo), also
  // when the echo has wrapped onto a new row. Only text the program wrote
  // itself on the current line may be erased.
  void EraseLeft();

  int Column() const { return column_; }
  virtual int Width() const = 0;
  virtual bool IsTerminal() const = 0;
  // Makes everything written so far visible.
  virtual void Flush() = 0;

  // The terminal the user types at, when this console is not it (standard
  // output redirected, standard input and standard error a terminal): the
  // prompt and the typed answer are shown there too, so that the user sees
  // what is asked. nullptr when this console is where the user looks.
  Console* PromptEcho() const { return prompt_echo_; }
  void SetPromptEcho(Console* echo) { prompt_echo_ = echo; }

 protected:
  virtual void Emit(std::string_view bytes) = 0;
  virtual std::string_view LineEndBytes() const { return "\n"; }

 private:
  int column_ = 0;
  Console* prompt_echo_ = nullptr;
};

}  // namespace dupsweep
