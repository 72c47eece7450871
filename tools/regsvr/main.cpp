// kovo-regsvr /REG
//
// The registration program (see regsvr.h), run from RunOnce by the machine's
// start (kovo-machine boot). It shows nothing: each file that cannot be
// registered is reported on standard error.

#include <iostream>
#include <string>

#include "platform/host_process.h"
#include "platform/paths.h"
#include "regsvr.h"

int main(int argc, char** argv) {
  if (argc != 2 || std::string(argv[1]) != "/REG") {
    std::cerr << "usage: kovo-regsvr /REG\n";
    return regsvr::kRefused;
  }
  try {
    const std::filesystem::path host = platform::OwnExecutablePath();
    const std::string self = host.empty() ? std::string() : platform::WindowsPathOfHost(host);
    if (self.empty()) {
      std::cerr << "kovo-regsvr: this program runs inside a machine, started by its boot\n";
      return regsvr::kRefused;
    }
    const regsvr::TResult result = regsvr::RegisterList(regsvr::ListFileOf(self));
    for (const std::string& e : result.errors) std::cerr << "kovo-regsvr: " << e << "\n";
    return result.code;
  } catch (const std::exception& e) {
    std::cerr << "kovo-regsvr: " << e.what() << "\n";
    return regsvr::kRefused;
  }
}
