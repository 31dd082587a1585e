/*
 * Writes a GUID as upper-case hex in braces: 38 characters plus the terminating zero fill the 39
 * of out.
 */
#include "compat/mediahost/mediahost.h"

#include <cstdio>

namespace orv::mediahost {

void formatGuid(const GUID& g, char out[39]) {
  std::snprintf(out, 39, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", static_cast<unsigned>(g.Data1), g.Data2,
                g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6],
                g.Data4[7]);
}

}  // namespace orv::mediahost
