// SPDX-License-Identifier: MIT
// A program started with a standard descriptor closed (`prog >&- 2>&-`) gives that number to the
// next file it opens, a board's socket included, and then writes its messages or its trace into
// that file. Every program makes sure of its descriptors before anything else.
#pragma once

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed.
void OpenClosedStandardStreams();

// A message to a standard error nobody reads (a full pipe, a stopped terminal) is dropped, not
// waited on: descriptor 2 gets a non-blocking description of this process's own, so the one it
// shares with its shell and other programs keeps its flags. A file never waits; a socket cannot
// be opened again and stays as it is. For a program's main, not for a module loaded into
// someone else's process (its own writes to descriptor 2 would start failing).
void DropUnreadMessages();
