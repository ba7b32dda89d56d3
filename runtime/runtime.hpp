// The composition root: the one place that sees every part of the runtime and
// puts them together for a run of the program. A Runtime owns one instance of
// each part's state and makes them current for its lifetime; deep code never
// sees this file, it asks its own part (memvars(), ui(), files(), workarea(),
// clock(), speaker()). The program makes one in main(); tests make a fresh one
// with RuntimeScope.
#pragma once

#include <memory>

#include "runtime/dbf/workarea.hpp"
#include "runtime/files/handles.hpp"
#include "runtime/lang/clock.hpp"
#include "runtime/lang/current.hpp"
#include "runtime/lang/fields.hpp"
#include "runtime/lang/memvar.hpp"
#include "runtime/lang/text_page.hpp"
#include "runtime/sound/sound.hpp"
#include "runtime/ui/ui.hpp"

namespace rt {

// Each part is made current right after it is made, so that the parts made
// later (the speaker records on the clock) find the ones before; they end in
// the reverse order, each while the parts it builds on are still current.
class Runtime {
 public:
  Runtime();
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

 private:
  Memvars vars_;
  Current<Memvars> vars_current_{vars_};
  TextPage text_page_;
  Current<TextPage> text_page_current_{text_page_};
  ClockSlot clock_;
  Current<ClockSlot> clock_current_{clock_};
  Ui ui_;
  Current<Ui> ui_current_{ui_};
  FileTable files_;
  Current<FileTable> files_current_{files_};
  SpeakerSlot speaker_;
  Current<SpeakerSlot> speaker_current_{speaker_};
  WorkArea workarea_;
  Current<WorkArea> workarea_current_{workarea_};
  // The expression evaluator reads fields through the work area.
  Current<FieldAccess> fields_current_{workarea_};
};

// Makes a fresh runtime current for its lifetime, then puts the previous back.
class RuntimeScope {
 public:
  RuntimeScope() : own_(std::make_unique<Runtime>()) {}
  RuntimeScope(const RuntimeScope&) = delete;
  RuntimeScope& operator=(const RuntimeScope&) = delete;

 private:
  std::unique_ptr<Runtime> own_;
};

}  // namespace rt
