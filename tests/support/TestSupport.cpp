#include "TestSupport.h"

#include <QDir>

namespace OrvoTest {

QString sourceDir()
{
    return QDir::fromNativeSeparators(qEnvironmentVariable("ORVO_SOURCE_DIR"));
}

QString programDir()
{
    return QDir::fromNativeSeparators(qEnvironmentVariable("ORVO_PROGRAM_DIR"));
}

} // namespace OrvoTest
