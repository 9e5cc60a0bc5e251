#pragma once

// Clears the upper halves of the AVX registers when the processor has them. Code on the
// main thread leaves them in use (Qt's QSettings does; so does something orlenza-convert's
// main thread runs before its engine starts), and threads inherit that state; on Intel
// cores every later SSE instruction (LAME, SoX, libm are SSE code) then waits on the
// stale halves, which made LAME's set-up take ten times as long and slowed its encoding
// and the filters with it. Every thread of ours calls this first.
void ClearUpperVectorState();
