// Shared by the fuzz targets (targets/fuzz_*.cpp), under libFuzzer and in the replay.
//
// A target feeds one input to a parser, then checks what must hold for every input with
// ORVO_FUZZ_CHECK: a failed check aborts, so libFuzzer keeps the input as a crash and the
// replay test fails on it. Call OrvoFuzz::setUp() first in every target.
#pragma once

#include "ZARNPublic.h"

#include <QByteArray>
#include <QList>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace OrvoFuzz {

[[noreturn]] inline void fail(const char *what, const char *file, int line)
{
    std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", what, file, line);
    std::abort();
}

// Once per process. Parsers log what they refuse; a daily log under /dev/null cannot be
// created, so millions of inputs leave no files behind.
inline void setUp()
{
    static const bool done = [] {
        TSysOper::SetExePath(QStringLiteral("/dev/null/"));
        return true;
    }();
    (void)done;
}

inline QByteArray bytes(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

// Targets that take several texts cut the input at this marker: "text1\0\xff" "text2"...
// Missing parts are empty.
inline QList<QByteArray> parts(const QByteArray &input, int count)
{
    static const QByteArray marker("\0\xff", 2);
    QList<QByteArray> out;
    qsizetype from = 0;
    while (out.size() < count - 1) {
        const qsizetype at = input.indexOf(marker, from);
        if (at < 0)
            break;
        out.append(input.mid(from, at - from));
        from = at + marker.size();
    }
    out.append(input.mid(from));
    while (out.size() < count)
        out.append(QByteArray());
    return out;
}

} // namespace OrvoFuzz

#define ORVO_FUZZ_CHECK(condition)                                                               \
    do {                                                                                         \
        if (!(condition))                                                                        \
            OrvoFuzz::fail(#condition, __FILE__, __LINE__);                                      \
    } while (false)
