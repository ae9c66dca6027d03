// lzma_member.h - reading an LZMA payload member as the sample runtime
// does: the stub's decoder gives the stored blocks' content, the payload
// stream, which lzma/ (the runtime's own decoder) decodes on the way to
// the sink; the script's decoded length and CRC-32 are checked.
#ifndef TARN_TOOLS_PACKAGE_LZMA_MEMBER_H
#define TARN_TOOLS_PACKAGE_LZMA_MEMBER_H

#include <optional>
#include <string>

#include "tools/package/decoder.h"
#include "tools/script.h"

namespace tarn {

// DecodeToSink for a payload member: a Deflate member as it is, an LZMA one
// (`lzma` set) decoded into `sink`.  The outcome's bytes and crc are those
// of the bytes the sink got; *pProblem is "" or what is wrong with the
// LZMA stream (damaged, truncated, another length or CRC-32 than the
// script's).
MemberOutcome DecodePayloadToSink(HFILE hIn, uint32_t stored,
                                  const std::optional<RuntimeScript::Lzma> &lzma,
                                  const OutputSink &sink, std::string *pProblem);

}  // namespace tarn

#endif
