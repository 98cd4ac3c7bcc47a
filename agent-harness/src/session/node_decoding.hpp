// The strict reading of one stored journal node, as restore walks the chain back from its head.
//
// The decoder accepts exactly the node and record shapes of the journal, checks every link's
// profile as it reads it (raw-material identifiers are refused everywhere in a journal node), and
// refuses unknown kinds, keys outside a record's fields, repeated keys and absent fields. It
// leaves canonical form to the checks around it: keys in any order, wide integer heads, repeated
// set members, unknown node keys (read over) and configuration keys left out (defaults) all
// decode, and restore's re-encoding comparison refuses them.
//
// Nesting: 256 levels, of which the node's own map takes the first; every further map, array and
// enumeration word takes one while it is read (a link takes none).
#pragma once

#include "agent-harness/src/codec/journal_records.hpp"

namespace agent_harness::session {

using codec::JournalNode;

// The node, or CodecError Decode carrying the first fault ("failed to decode value from
// canonical dag-cbor: {}"). Nothing is kept between calls.
codec::CodecResult<JournalNode> decode_journal_record(content_codec::ByteView bytes);

}  // namespace agent_harness::session
