/* Loaded into rorora-render with LD_PRELOAD: when the renderer makes the folder
 * RORORA_MKDIR_RACE names, the folder appears just before its own mkdir, as when
 * another share of the same batch, started at the same moment, made it first. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>

int mkdir (const char* path, mode_t mode)
{
    int (*next) (const char*, mode_t) = (int (*) (const char*, mode_t)) dlsym (RTLD_NEXT, "mkdir");
    const char* raced = getenv ("RORORA_MKDIR_RACE");
    if (raced != NULL && strcmp (path, raced) == 0)
        next (path, mode);
    return next (path, mode);
}
