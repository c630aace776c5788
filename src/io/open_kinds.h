// The fixed ways in which Quilbor opens files. Each kind is an access, a
// sharing, a creation rule, whether the open resets the file's attributes,
// and what besides a regular file it takes; every open Quilbor makes is of
// one of them.
#pragma once

#include "platform/platform.h"

namespace quilbor::io {

// Containers are made writable before they are opened, also by the kind that
// only reads them, and also when the open then fails. Every kind but Script
// refuses FIFOs and sockets at once, rather than wait for their other end.
enum class FileAccessKind {
  // The script: read, others may only read; must exist; may be a pipe or a
  // FIFO, read to its end.
  Script,
  // An external file read by a command: read, others may only read; must
  // exist.
  Source,
  // A container written in place: write, others may read and write; must
  // exist, never truncated.
  Target,
  // A container written in place or made: write, others may read and write;
  // made empty when missing, never truncated.
  TargetOrCreate,
  // A container's own bytes, read by a line that writes them through
  // another handle: read, others may read and write; must exist.
  TargetBytes,
  // A container read by a rip: read, others may read and write; must exist.
  RipSource,
  // A file a rip writes: write, others may read and write; made empty when
  // missing, never truncated (the rip cuts it to its length).
  RipOutput,
  // A level file read back into a container: read, others may read and
  // write; must exist.
  LevelInput,
  // A file an Expect line checks: read, others may only read; must exist,
  // its attributes kept.
  Checked,
  // A journal, made new for its owner alone: write, others may only read.
  Journal,
  // A version a script is made from: read, others may only read; must
  // exist, its attributes kept.
  Version,
  // A script made from two versions, or its data file: write, others may
  // only read; made new.
  MadeScript,
  // A file read for what it holds now, changing nothing: the old bytes a
  // journal saves, a journal played back. Read, others may read and write;
  // must exist.
  AsItIs,
  // A file an undo makes again where its run removed it: write, others may
  // only read; made new.
  Remade,
  // A file an undo writes old bytes back into, or a journal it marks: write,
  // others may read and write; must exist, its attributes kept.
  WrittenBack,
};

platform::OpenRule rule_of(FileAccessKind kind);

}  // namespace quilbor::io
