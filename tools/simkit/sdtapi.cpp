// Simulated port layer under the type "3" kit: every port opens (a plugged-in reader).
// Results as the kit's low layer reports them: 0x90 = done.
#include <set>

namespace {
std::set<int> g_open;
}

extern "C" {

__attribute__((visibility("default"))) int SDT_OpenPort(int port)
{
    g_open.insert(port);
    return 0x90;
}

__attribute__((visibility("default"))) int SDT_ClosePort(int port)
{
    g_open.erase(port);
    return 0x90;
}

__attribute__((visibility("default"))) int SDT_IsPortOpen(int port)
{
    return g_open.count(port) ? 1 : 0;
}

} // extern "C"
