// Starts libvips in a test that makes photos with it, every module loaded. libvips sets
// VIPSHOME for itself as it starts; the tools the test runs see the environment a user
// gives them instead, without it.
#pragma once

#include <vips/vips.h>

inline bool start_vips_for_making_photos(const char* program)
{
    const bool given = g_getenv("VIPSHOME") != nullptr;
    const bool started = VIPS_INIT(program) == 0;
    if (!given) {
        g_unsetenv("VIPSHOME");
    }
    return started;
}
