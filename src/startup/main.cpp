// The program entry of Setup: the application object first, then the
// services the engine runs on, filled in this one place.
#include "scripting/script_glue.h"
#include "scripting/script_host.h"
#include "startup/services.h"
#include "startup/setup_main.h"
#include "vcl/application.h"
#include "wizard/new_disk.h"
#include "wizard/setup_windows.h"

int main(int argc, char** argv) {
  vcl::TApplication app(argc, argv);
  app.SetTitle("Setup");
  setup::TQtWindowSystem windows(app);
  // The script glue loads the setup's script when it has one; without one
  // every event gives its default.
  setup::TBuiltInScriptHost script_host;
  setup::TSetupScriptGlue script(script_host);
  // The insert-disk dialog, or unattended the folders of KOVO_DISKS.
  setup::TNewDiskPrompt disks;
  return setup::RunSetup(argc, argv, {windows, script, disks});
}
