/* What a library of the machine may call back into the machine with: the
 * registry functions a self-registering library needs. A Windows DLL gets them
 * by importing ADVAPI32; a library of this machine exports
 *   void KovoBindImports(const struct KovoMachineImports*)
 * and LoadLibraryA calls it once the library is loaded, before anything else
 * of it runs. The table stays valid while the library is loaded. Plain C, so
 * libraries written in C can use it. */
#ifndef KOVO_PLATFORM_LIBRARY_IMPORTS_H
#define KOVO_PLATFORM_LIBRARY_IMPORTS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct KovoMachineImports {
  uint32_t size; /* sizeof(struct KovoMachineImports) of the machine's build */
  int32_t (*RegCreateKeyA)(uintptr_t key, const char* sub_key, uintptr_t* result);
  int32_t (*RegSetValueExA)(uintptr_t key, const char* value_name, uint32_t reserved, uint32_t type,
                            const uint8_t* data, uint32_t size);
  int32_t (*RegDeleteValueA)(uintptr_t key, const char* value_name);
  int32_t (*RegDeleteKeyA)(uintptr_t key, const char* sub_key);
  int32_t (*RegCloseKey)(uintptr_t key);
};

typedef void (*KovoBindImportsProc)(const struct KovoMachineImports*);

#ifdef __cplusplus
}
#endif

#endif
