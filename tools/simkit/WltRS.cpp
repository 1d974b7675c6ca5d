// Simulated photo decoder under the type "3" kit: the card's photo is already a bitmap,
// so decoding is a copy to the file the kit names.
#include "SimKitCommon.h"

extern "C" __attribute__((visibility("default"))) int WltRS_WritePhoto(const char *source, const char *target)
{
    return source && target && simkit::copyFile(source, target) ? 1 : -1;
}
