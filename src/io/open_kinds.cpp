/*
 * Turns each kind of open into the platform's rule for it: an access, a sharing, a creation rule
 * and whether attributes are reset, with the stream and reader settings spelled out only where a
 * kind needs them.
 */
#include "io/open_kinds.h"

namespace quilbor::io {

using platform::Access;
using platform::Attributes;
using platform::Creation;
using platform::Readers;
using platform::Share;
using platform::Streams;

// Kinds that fall through to one case share one rule, so changing that rule changes every kind
// listed with it.
platform::OpenRule rule_of(FileAccessKind kind) {
  switch (kind) {
    case FileAccessKind::Script:
      // Script is the only kind that names Streams::Accept; the other rules either say Refuse or
      // leave the setting out.
      return {Access::Read, Share::Read, Creation::OpenExisting, Attributes::Keep, Streams::Accept};
    case FileAccessKind::Source:
    case FileAccessKind::Checked:
    case FileAccessKind::Version:
      return {Access::Read, Share::Read, Creation::OpenExisting, Attributes::Keep};
    case FileAccessKind::Target:
      return {Access::Write, Share::ReadWrite, Creation::OpenExisting, Attributes::Reset};
    case FileAccessKind::TargetOrCreate:
      return {Access::Write, Share::ReadWrite, Creation::OpenAlways, Attributes::Reset};
    case FileAccessKind::RipSource:
      return {Access::Read, Share::ReadWrite, Creation::OpenExisting, Attributes::Reset};
    case FileAccessKind::RipOutput:
      return {Access::Write, Share::ReadWrite, Creation::OpenAlways, Attributes::Keep};
    case FileAccessKind::TargetBytes:
    case FileAccessKind::LevelInput:
    case FileAccessKind::AsItIs:
      return {Access::Read, Share::ReadWrite, Creation::OpenExisting, Attributes::Keep};
    case FileAccessKind::Journal:
      // Journal is the only kind that names a Readers setting.
      return {Access::Write,    Share::Read,     Creation::CreateNew,
              Attributes::Keep, Streams::Refuse, Readers::Owner};
    case FileAccessKind::MadeScript:
    case FileAccessKind::Remade:
      return {Access::Write, Share::Read, Creation::CreateNew, Attributes::Keep};
    case FileAccessKind::WrittenBack:
      return {Access::Write, Share::ReadWrite, Creation::OpenExisting, Attributes::Keep};
  }
  // A value no case matches, as from a cast, lands here and gets the read-only rule that Source
  // has.
  return {Access::Read, Share::Read, Creation::OpenExisting, Attributes::Keep};
}

}  // namespace quilbor::io
