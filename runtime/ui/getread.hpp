// The field editor: entries for variables named by the program (__GET), the
// modal read that edits them in turn (READMODAL), and what a hot-key handler
// may ask or do while a read runs (READVAR, __KILLREAD). The edit text and its
// keys are getread_buffer's; how each type of value edits is getread_field's.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "runtime/lang/value.hpp"

namespace rt {

// One pending entry: the variable it edits, by name, its picture, and where its
// value shows.
struct GetEntry {
  std::string name;  // as the program gave it, in upper case: "M->V1"
  std::string picture;
  int row = 0;
  int col = 0;
  int columns = 0;  // the screen columns it takes, from its value when it was made
};

// What the routines a hot key runs can see of the read in progress.
struct ReadState {
  std::string current;  // the name of the entry being edited
  bool killed = false;  // __KILLREAD: the read ends after the key in hand
};

// GETLIST: the entries waiting for the next read, and the reads in progress
// (a hot-key handler may run a read of its own inside another).
class GetList {
 public:
  void add(GetEntry entry) { pending_.push_back(std::move(entry)); }
  const std::vector<GetEntry>& pending() const { return pending_; }
  // The pending entries, for a read to take; the list is left empty.
  std::vector<GetEntry> take();
  // __KILLREAD: the pending entries go, and the innermost read in progress
  // ends after the key it is handling.
  void kill();

  // The innermost read in progress, or nullptr.
  ReadState* active() const { return reads_.empty() ? nullptr : reads_.back(); }
  void begin_read(ReadState& read) { reads_.push_back(&read); }
  void end_read() { reads_.pop_back(); }

  // Rung when a typed key finds no room in a full entry, or types a character
  // the text page cannot hold; the entry stays as it is. The ui knows neither
  // the speaker nor the terminal: whoever sets up the run may give the bell;
  // without one the console backend's bell rings (Backend::bell).
  std::function<void()> bell;
  // Told, after the bell, of a typed character the text page (rt::text_page())
  // cannot hold, so that the program can say why nothing was typed.
  std::function<void(char32_t)> refused_character;

 private:
  std::vector<GetEntry> pending_;
  std::vector<ReadState*> reads_;
};

// The current runtime's list.
GetList& getlist();

// What a hot-key handler is told about where its key was read.
struct ReadCaller {
  std::string routine = "READMODAL";
  int line = 0;
};

// The modal read over the pending entries (READMODAL's core): true when it
// changed a variable. The caller is what hot-key handlers are given.
bool read_modal(const ReadCaller& caller = {});

// __GET(block, name, picture, valid, when): an entry for the variable named,
// at the output position, its value shown there in the unselected colour; the
// output position moves past it. The block, valid and when arguments are not
// used. A name no variable has, or a variable whose value cannot be edited
// (array, block, NIL), raises an error.
Value __GET(const Args& args);
// READMODAL(getlist): edits the pending entries in turn and writes each
// entry's value into its variable when the cursor leaves it; afterwards the
// list is empty. The argument is the program's name for the list and is not
// read: the list is the runtime's. True when a variable was changed.
Value READMODAL(const Args& args);
// __KILLREAD(): the pending entries go; a read in progress ends after the key
// it is handling.
Value __KILLREAD(const Args& args);
// READVAR(): the name of the entry being edited ("M->V1"); "" when no read runs.
Value READVAR(const Args& args);

}  // namespace rt
