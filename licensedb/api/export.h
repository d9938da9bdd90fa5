// VERDAXIS_EXPORT marks the library's public interface. The library is compiled with hidden
// visibility, so a shared libverdaxis exports what carries the mark and nothing else.
#pragma once

#define VERDAXIS_EXPORT __attribute__((visibility("default")))
