// Linked into every program of the build (orvo_add_program in cmake/Orvo.cmake), so that
// none of them can leave a core file behind: a core holds the database credential and the
// operators' session in the clear. The limit is set before main() runs, hard limit
// included, so nothing later in the process can raise it again.
//
// The process stays "dumpable" on purpose: the process list of the platform layer reads
// /proc/<pid>/exe of the user's other programs, which a non-dumpable process would hide.
#include <sys/resource.h>

namespace {

const bool s_coreDumpsOff = [] {
    const rlimit none{0, 0};
    return ::setrlimit(RLIMIT_CORE, &none) == 0;
}();

} // namespace
