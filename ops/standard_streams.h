// SPDX-License-Identifier: MIT
// A program started with a standard descriptor closed (`prog >&- 2>&-`) gives that number to the
// next file it opens, a board's socket included, and then writes its messages or its trace into
// that file. Every program makes sure of its descriptors before anything else.
#pragma once

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed.
void OpenClosedStandardStreams();
