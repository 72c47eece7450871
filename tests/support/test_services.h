// Services for tests of the engine without the program's main: a script glue
// whose calls the test chooses, a disk prompt and a window system of
// functions, installed for the lifetime of the object.
#pragma once

#include <functional>
#include <string>

#include "startup/services.h"

namespace kovo_test {

class TestScriptGlue : public setup::TNoScriptGlue {
 public:
  std::function<bool(const std::string&)> load;
  std::function<bool()> initialize_setup;
  std::function<void()> deinitialize_setup;
  std::function<void(setup::TCurStep)> cur_step_changed;
  std::function<bool(const std::string&)> check;
  std::function<std::string(const std::string&, const std::string&)> code_const;
  // True: the program behaves as inside a script call.
  bool running = false;

  bool Load(const std::string& code) override { return load ? load(code) : false; }
  bool InitializeSetup() override { return initialize_setup ? initialize_setup() : true; }
  void DeInitializeSetup() override {
    if (deinitialize_setup) deinitialize_setup();
  }
  void CurStepChanged(setup::TCurStep step) override {
    if (cur_step_changed) cur_step_changed(step);
  }
  bool CheckFunction(const std::string& name) override { return check ? check(name) : true; }
  std::string CodeConst(const std::string& f, const std::string& p) override {
    return code_const ? code_const(f, p) : p;
  }
  bool Running() const override { return running; }
};

class TestDiskPrompt : public setup::TDiskPrompt {
 public:
  std::function<bool(int, const std::string&, std::string&)> select;
  bool SelectDisk(int disk, const std::string& name, std::string& path) override {
    return select ? select(disk, name, path) : false;
  }
};

class TestWindowSystem : public setup::TWindowSystem {
 public:
  // True: start-up in normal mode goes on as if someone could answer.
  bool can_ask = true;
  std::function<setup::TRunOutcome()> run;
  std::function<void(std::int32_t, std::uint32_t, std::uint32_t, std::int32_t)> loader_message;

  bool FontExists(const std::string&) override { return false; }
  bool CanAskTheUser() override { return can_ask; }
  setup::TRunOutcome Run() override { return run ? run() : setup::TRunOutcome::Installed; }
  void PostLoaderMessage(std::int32_t w, std::uint32_t m, std::uint32_t wp,
                         std::int32_t lp) override {
    if (loader_message) loader_message(w, m, wp, lp);
  }
};

// All three, installed while the object lives.
struct TestServices {
  TestWindowSystem windows;
  TestScriptGlue script;
  TestDiskPrompt disks;
  setup::TSetupServices services{windows, script, disks};
  setup::TServicesScope scope{services};
};

}  // namespace kovo_test
