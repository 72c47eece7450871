#include "platform/environment.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>

#include "platform/last_error.h"
#include "platform/machine.h"
#include "platform/names.h"

namespace platform {

namespace {

// The environment of this process, loaded from the profile of the machine it
// belongs to; a switch to another machine starts again from that profile.
struct Environment {
  std::string machine_root;
  std::vector<std::pair<std::string, std::string>> variables;
};

std::mutex environment_mutex;
Environment environment;

// REQUIRES: environment_mutex is held. `m` is fetched before taking it, as
// fetching may create the machine, which resets the environment.
std::vector<std::pair<std::string, std::string>>& Variables(Machine& m) {
  if (environment.machine_root != m.root().string()) {
    environment.machine_root = m.root().string();
    environment.variables.clear();
    for (const std::string& key : m.SettingKeys("Environment"))
      environment.variables.emplace_back(key, m.Setting("Environment", key));
  }
  return environment.variables;
}

// REQUIRES: environment_mutex is held.
const std::string* Find(Machine& m, const std::string& name) {
  for (auto& [key, value] : Variables(m))
    if (EqualNoCase(key, name)) return &value;
  return nullptr;
}

}  // namespace

DWORD GetEnvironmentVariableA(const char* name, char* buffer, DWORD size) {
  Machine& m = CurrentMachine();
  std::lock_guard<std::mutex> lock(environment_mutex);
  const std::string* value = name ? Find(m, name) : nullptr;
  if (!value) {
    SetLastError(ERROR_ENVVAR_NOT_FOUND);
    return 0;
  }
  if (!buffer || value->size() + 1 > size) return static_cast<DWORD>(value->size() + 1);
  std::memcpy(buffer, value->c_str(), value->size() + 1);
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(value->size());
}

BOOL SetEnvironmentVariableA(const char* name, const char* value) {
  if (!name || !*name || std::strchr(name, '=')) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  Machine& m = CurrentMachine();
  std::lock_guard<std::mutex> lock(environment_mutex);
  auto& vars = Variables(m);
  auto it =
      std::find_if(vars.begin(), vars.end(), [&](auto& v) { return EqualNoCase(v.first, name); });
  if (!value) {
    if (it == vars.end()) {
      SetLastError(ERROR_ENVVAR_NOT_FOUND);
      return 0;
    }
    vars.erase(it);
    return 1;
  }
  if (it != vars.end())
    it->second = value;
  else
    vars.emplace_back(name, value);
  return 1;
}

DWORD ExpandEnvironmentStringsA(const char* source, char* destination, DWORD size) {
  std::string in = source ? source : "";
  std::string out;
  {
    Machine& m = CurrentMachine();
    std::lock_guard<std::mutex> lock(environment_mutex);
    for (size_t i = 0; i < in.size();) {
      size_t close = in[i] == '%' ? in.find('%', i + 1) : std::string::npos;
      if (close == std::string::npos) {
        out += in[i++];
        continue;
      }
      const std::string* value = close > i + 1 ? Find(m, in.substr(i + 1, close - i - 1)) : nullptr;
      if (value) {
        out += *value;
        i = close + 1;
      } else {
        // Not a variable: keep the '%' and look again from the next one, as
        // Windows does ("%x%y%" with y set gives "%x" + y's value).
        out += in.substr(i, close - i);
        i = close;
      }
    }
  }
  if (destination && out.size() + 1 <= size) std::memcpy(destination, out.c_str(), out.size() + 1);
  return static_cast<DWORD>(out.size() + 1);
}

std::string GetEnvironmentString(const std::string& name) {
  Machine& m = CurrentMachine();
  std::lock_guard<std::mutex> lock(environment_mutex);
  const std::string* value = Find(m, name);
  return value ? *value : "";
}

std::vector<std::pair<std::string, std::string>> EnvironmentBlock() {
  Machine& m = CurrentMachine();
  std::lock_guard<std::mutex> lock(environment_mutex);
  return Variables(m);
}

void ResetEnvironment() {
  std::lock_guard<std::mutex> lock(environment_mutex);
  environment = Environment();
}

}  // namespace platform
