#pragma once

// The rendering engine's own result codes. They have the same values as the
// matching codes of the SDK's public header, so the back-ends pass them
// through unchanged, but the engine does not depend on that header.
namespace qnc {

constexpr int eCoreInvalidOperation = -92;
constexpr int eCoreSequenceAlreadyPlaying = -93;
constexpr int eCorePatternInUse = -94;
constexpr int eCorePatternNotAllocated = -95;
constexpr int eCoreSequenceNotAllocated = -96;
constexpr int eCoreInstanceAllocated = -97;
constexpr int eCoreInvalidLayout = -98;
constexpr int eCoreInvalidKvx = -99;
constexpr int eCoreInvalidArgument = -100;

} // namespace qnc
